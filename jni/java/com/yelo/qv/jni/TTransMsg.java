package com.yelo.qv.jni;

/** The display texts of one translator, through the handle nInit gives. */
public final class TTransMsg {
  private TTransMsg() {}

  public static native long nInit(int preset, int translator);
  public static native String nGetInDisplayString(long handle);
  public static native String nGetOutDisplayString(long handle);
  public static native String nGetRulesDisplayString(long handle);
  public static native String nGetOptionsDisplayString(long handle);
}
