package com.yelo.qv.jni.screens;

/**
 * The project's on-screen control panels. The library keeps no screens for
 * the interface: every native ignores its arguments and gives the answer of
 * an empty manager.
 */
public final class ScreenManager {
  private ScreenManager() {}

  public static native boolean hasScreens();
  public static native int nGetScreenCount();
  public static native int nGetScreenID(int index);
  public static native int nAdd();
  public static native boolean nRemoveByID(int screenID);
}
