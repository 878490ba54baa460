package com.yelo.qv.jni;

/** Translators as a whole, by preset and translator position. */
public final class TranslatorJNI {
  private TranslatorJNI() {}

  public static native int getTranslatorCount(int preset);
  public static native String getTranslatorName(int preset, int translator);
  public static native String[] exportAsText(int preset, int translator);
  public static native String[] getClipboardData(int preset, int translator);
  public static native boolean addFromClipboardData(int preset, String[] lines, int position);
  public static native int nGetActionType(int preset, int translator, boolean incoming);
}
