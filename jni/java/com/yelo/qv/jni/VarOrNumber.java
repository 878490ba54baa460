package com.yelo.qv.jni;

/** Numbers and variable names as the user types them. */
public final class VarOrNumber {
  private VarOrNumber() {}

  public static native int nParseNumber(String text);
  public static native String nGetVariableFromIndex(int index);
  public static native int nGetVariableIndex(String name);
}
