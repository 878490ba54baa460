package com.yelo.qv.jni.screens;

/**
 * A translator's screen trigger or action. No action of that type exists:
 * nGetInstance gives 0 for an empty side and throws java.lang.Exception for
 * any action; the other natives ignore their arguments and give the answer
 * for no action.
 */
public final class ScreenAction {
  private ScreenAction() {}

  public static native long nGetInstance(int preset, int translator, boolean incoming);
  public static native int nGetType(long handle);
  public static native int nGetControlParam(long handle);
  public static native String nGetControlName(long handle);
  public static native String nGetControlStrValue(long handle);
  public static native String nGetControlDisplayValue(long handle);
  public static native String nGetScreenName(long handle);
  public static native String nGetWindowName(long handle);
  public static native String[] getProjectWindowNames();
  public static native void nCreateShowTranslation(int preset, int translator, boolean incoming,
                                                   String screenName, String windowName);
  public static native void nCreateHideTranslation(int preset, int translator, boolean incoming,
                                                   String windowName);
  public static native void nCreateSetControlIntValueTranslation(
      int preset, int translator, boolean incoming, String screenName, String controlName,
      int param, int value);
  public static native void nCreateSetControlStrValueTranslation(
      int preset, int translator, boolean incoming, String screenName, String controlName,
      int param, String value);
}
