package com.yelo.qv.jni;

/** A pointer move, a click, a button press or release, or a wheel turn. */
public final class TTransMouseAction {
  private TTransMouseAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);
  public static native int nGetActionType(long handle);
  public static native int nGetButtonIndex(long handle);
  /** which: 0 the x value, 1 the y value, 2 the wheel delta. */
  public static native int nVarOrNumberValue(long handle, int which);
  public static native boolean nVarOrNumberIsVar(long handle, int which);
  public static native long nCreateTranslation(int preset, int translator, boolean incoming,
      int type, boolean xIsVar, int x, boolean yIsVar, int y, int button, boolean wheelIsVar,
      int wheel);
}
