package com.yelo.qv.jni;

/** A preset change, or the trigger on one. */
public final class TTransChangePresetAction {
  private TTransChangePresetAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);
  public static native int __getType(long handle);
  public static native boolean __isVar(long handle);
  public static native int __getIndex(long handle);
  public static native String __getPresetName(long handle);
}
