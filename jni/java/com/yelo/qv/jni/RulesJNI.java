package com.yelo.qv.jni;

/**
 * The rules of a translator. nPopulateRule hands one rule to the target
 * through its methods callbackSetOperation(int), callbackSetLabel(String),
 * callbackSetOperands(boolean, int, boolean, int, boolean, int),
 * callbackSetComparator(int) and callbackSetComparands(boolean, int,
 * boolean, int, boolean, int).
 */
public final class RulesJNI {
  private RulesJNI() {}

  public static native int getRuleCount(int preset, int translator);
  public static native String getRuleDisplayText(int preset, int translator, int rule);
  public static native boolean nPopulateRule(Object target, int preset, int translator, int rule);
  public static native boolean addRule(int preset, int translator, int position,
                                       boolean conditional, int operation);
  public static native void parseLine(int preset, int translator, int rule, String line);
  public static native String[] parseCode(int preset, int translator, String code);
}
