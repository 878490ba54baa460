package com.yelo.qv.jni;

/** A keystroke, key down or key up action, or a key trigger. */
public final class TTransKeyAction {
  private TTransKeyAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);
  public static native int __getKeyType(long handle);
  public static native boolean __getRepeatEnabled(long handle);
  public static native int __getRepeatDelay(long handle);
  public static native int __getRepeatSpeed(long handle);
  public static native String __getKeyStroke(long handle);
  public static native int __getDefaultKeyRepeatSpeed();
  public static native int __getDefaultKeyRepeatInitialDelay();
}
