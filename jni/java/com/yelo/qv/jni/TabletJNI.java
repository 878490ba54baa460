package com.yelo.qv.jni;

/** Whether a graphics tablet is attached: never, in this system. */
public final class TabletJNI {
  private TabletJNI() {}

  public static native boolean hasTablet();
}
