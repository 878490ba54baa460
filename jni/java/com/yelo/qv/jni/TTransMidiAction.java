package com.yelo.qv.jni;

/** A MIDI trigger or MIDI output action. */
public final class TTransMidiAction {
  private TTransMidiAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);
  public static native String __getDescription(long handle);
  public static native String __getMidiString(long handle);
}
