package com.yelo.qv.jni;

/** A timer start, a timer kill, or the trigger on a timer. */
public final class TTransTimerAction {
  private TTransTimerAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);
  public static native String __getName(long handle);
  public static native String __getInitialDelay(long handle);
  public static native String __getDelay(long handle);
  public static native String __getRepetitions(long handle);
  public static native int __getType(long handle);
}
