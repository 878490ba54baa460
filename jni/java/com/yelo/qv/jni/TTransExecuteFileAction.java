package com.yelo.qv.jni;

/** An outgoing action that opens a file, folder or program. */
public final class TTransExecuteFileAction {
  private TTransExecuteFileAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);
  public static native String __getFileName(long handle);
  public static native String __getParams(long handle);
}
