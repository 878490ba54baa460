package com.yelo.qv.jni;

/** Switching processing on or off, or the trigger on a project opened. */
public final class TTransSpecialAction {
  private TTransSpecialAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);
  public static native int __getType(long handle);
}
