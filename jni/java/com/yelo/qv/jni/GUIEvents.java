package com.yelo.qv.jni;

/**
 * The interface's poll of the engine's event feed. getLogEvent returns the
 * oldest record's text (an empty string for a record without text) and
 * writes its type and four values into header[0..4], or returns null when
 * no record waits.
 */
public final class GUIEvents {
  private GUIEvents() {}

  public static native void setLogTimeStamps(boolean on);
  public static native boolean isEventTypeEnabled(int type);
  public static native boolean setEventTypeEnabled(int type, boolean on);
  public static native String getLogEvent(int[] header);
}
