package com.yelo.qv.jni;

/** An action string that no action class of the library reads. */
public final class TTransUnknownAction {
  private TTransUnknownAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);
  public static native String __getExportString(long handle);
}
