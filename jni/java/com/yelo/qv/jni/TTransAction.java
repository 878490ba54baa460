package com.yelo.qv.jni;

/** Any incoming trigger or outgoing action, and the delay of an outgoing one. */
public final class TTransAction {
  private TTransAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);
  public static native int nGetActionDelayType(long handle);
  public static native int nGetActionDelayValue(long handle);
  public static native boolean nGetActionDelayIsVar(long handle);
  public static native void nSetActionDelayType(long handle, int unit);
  public static native void nSetActionDelay(long handle, boolean isVar, int value);
}
