package com.yelo.qv.jni;

/**
 * The MIDI side: device lists and the devices behind aliases, the
 * library's virtual ports, thru routes, the alias table and the aliases
 * used as default ports or as ports of MIDI actions. The natives build
 * routes and aliases through the factories createRoute and createAlias.
 */
public final class MIDI {
  private MIDI() {}

  /** A thru route: its index and the alias indexes of its two ends. */
  public static final class Route {
    public final int index;
    public final int inAlias;
    public final int outAlias;

    Route(int index, int inAlias, int outAlias) {
      this.index = index;
      this.inAlias = inAlias;
      this.outAlias = outAlias;
    }
  }

  /** An alias: its index in the table, its name, device name and type. */
  public static final class Alias {
    public final int index;
    public final String name;
    public final String device;
    public final int type;

    Alias(int index, String name, String device, int type) {
      this.index = index;
      this.name = name;
      this.device = device;
      this.type = type;
    }
  }

  public static Object createRoute(int index, int inAlias, int outAlias) {
    return new Route(index, inAlias, outAlias);
  }

  public static Object createAlias(int index, String name, String device, int type) {
    return new Alias(index, name, device, type);
  }

  // Devices and virtual ports.
  public static native String[] getMidiDevices(boolean input);
  public static native int nGetMidiDeviceState(int alias);
  public static native void nOpenMidiDevice(int alias);
  public static native boolean nCloseMidiDevice(int alias);
  public static native int getVirtualMidiPortCount();
  public static native boolean setVirtualMidiPortCount(int count);

  // Routes.
  public static native int nGetRouteCount();
  public static native Object nGetRoute(int route);
  public static native int nCreateRoute(int inAlias, int outAlias);
  public static native boolean nModifyRoute(int route, int inAlias, int outAlias);
  public static native void removeAllRoutes();

  // The alias table.
  public static native int nGetAliasCount();
  public static native Object nGetAlias(int alias, boolean inputs, boolean outputs, boolean named,
                                        boolean deviceNamed, boolean deviceNamedOutsideProject,
                                        boolean all);
  public static native Object nGetAliasByName(String name, int type, boolean create);
  public static native Object nGetAliasUsedInProject(int alias);
  public static native boolean midiAliasExists(String name, boolean input, boolean usable);
  public static native boolean nDeleteAlias(int alias);
  public static native boolean nRenameAlias(int alias, String name);
  public static native boolean nSetAliasDev(int alias, String device);
  public static native boolean nSetAliasDevIndex(int alias, int deviceAlias);

  // Default ports of the project and of presets.
  public static native boolean nSetProjectDefaultAlias(int alias, boolean add);
  public static native boolean nIsProjectDefaultAlias(int alias);
  public static native String getProjectAliasesString(boolean input);
  public static native void removeProjectAliases(boolean input);
  public static native boolean nSetPresetDefaultAlias(int alias, boolean add, int preset);
  public static native boolean nIsPresetDefaultAlias(int alias, int preset);
  public static native String getPresetAliasesString(boolean input, int preset);
  public static native void removePresetAliases(boolean input, int preset);
  public static native boolean presetHasSpecificPorts(boolean input, int preset);

  // Ports of the MIDI action of a translator.
  public static native boolean nSetActionAlias(int alias, boolean add, int preset,
                                               int translator);
  public static native boolean nIsActionAlias(int alias, int preset, int translator);
  public static native String getActionAliasesString(boolean incoming, int preset,
                                                     int translator);
  public static native void removeActionAliases(boolean incoming, int preset, int translator);
  public static native boolean actionHasSpecificPorts(boolean incoming, int preset,
                                                      int translator);
}
