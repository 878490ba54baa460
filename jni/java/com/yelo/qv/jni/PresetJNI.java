package com.yelo.qv.jni;

/** Presets as a whole, by their 0-based positions in the loaded project. */
public final class PresetJNI {
  private PresetJNI() {}

  public static native int getPresetCount();
  public static native String getPresetName(int preset);
  public static native String[] exportAsText(int preset);
  public static native String[] getClipboardData(int preset);
  public static native boolean addFromClipboardData(String[] lines, int position);
}
