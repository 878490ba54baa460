package com.yelo.qv.jni.screens;

/**
 * One control of a screen, by the screen's ID and the control's index. Every
 * native ignores its arguments and gives the answer for a control that does
 * not exist.
 */
public final class ScreenControl {
  private ScreenControl() {}

  public static native int nGetID(int screenID, int controlIndex);
  public static native int nGetType(int screenID, int controlIndex);
  public static native int nGetIntParam(int screenID, int controlIndex, int param);
  public static native double nGetDoubleParam(int screenID, int controlIndex, int param);
  public static native String nGetStringParam(int screenID, int controlIndex, int param);
  public static native String nToXMLString(int screenID, int controlIndex);
  public static native boolean nSetIntParam(int screenID, int controlIndex, int param, int value);
  public static native boolean nSetDoubleParam(int screenID, int controlIndex, int param,
                                               double value);
  public static native boolean nSetStringParam(int screenID, int controlIndex, int param,
                                               String value);
  public static native boolean nApplyXMLString(int screenID, int controlIndex, String xml);
  public static native void nFireChangeEvent(int screenID, int controlIndex);
}
