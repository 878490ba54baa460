package com.yelo.qv.jni.screens;

/**
 * One screen of controls, by its ID. Every native ignores its arguments and
 * gives the answer for a screen that does not exist.
 */
public final class Screen {
  private Screen() {}

  public static native int nGetControlCount(int screenID);
  public static native int nAddControl(int screenID, int type);
  public static native int nAddControlFromXMLString(int screenID, String xml);
  public static native int nDuplicateControl(int screenID, int controlIndex);
  public static native boolean nMoveControl(int screenID, int from, int to);
  public static native boolean nRemoveControl(int screenID, int controlIndex);
  public static native String nGetName(int screenID);
  public static native String nGetBackgroundImage(int screenID);
  public static native void nSetBackgroundImage(int screenID, String file);
  public static native void nFireChangeEvent(int screenID);
}
