package com.yelo.qv.jni;

/** The action that does nothing. */
public final class TTransNoneAction {
  private TTransNoneAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);
}
