package com.yelo.qv.jni;

/**
 * A translator's tablet trigger or action. nInit gives the handle of the
 * translator's incoming trigger (incoming true) or outgoing action when it
 * is a tablet action, 0 for an empty side, and throws java.lang.Exception for
 * an action of another type. The getters read the action through the handle;
 * handle 0 gives -1 for the kind, tablet, pen, pen type and position, false,
 * 0, null or an empty string for the rest.
 */
public final class TTransTabletAction {
  private TTransTabletAction() {}

  public static native long nInit(int preset, int translator, boolean incoming);

  public static native int __getTabletType(long handle);
  public static native int __getMappedTabletIndex(long handle);
  public static native int __getPenIndex(long handle);
  public static native int __getPenType(long handle);
  public static native int nGetPenPosition(long handle);

  // The one state flag and the one control index of the action, under the
  // name of each kind.
  public static native boolean __isPenIn(long handle);
  public static native boolean nIsButtonDown(long handle);
  public static native boolean nIsExpressButtonDown(long handle);
  public static native int nGetButtonIndex(long handle);
  public static native int nGetExpressButtonIndex(long handle);
  public static native int nGetTouchRingIndex(long handle);
  public static native int nGetTouchStripIndex(long handle);
  public static native int nGetTouchRingVarIndex(long handle);
  public static native int nGetTouchStripVarIndex(long handle);

  // The pen-data entries: their number, and per entry its parameter, scale
  // and variable index.
  public static native int __getArrayLength(long handle);
  public static native int[] __getPenDataParameters(long handle);
  public static native int[] __getPenDataScales(long handle);
  public static native int[] __getPenDataVariables(long handle);

  public static native String nGetExpressButtonText(long handle);
  public static native String __getDescription(long handle);
  public static native int nGetRegionScreenIndex(long handle);
  public static native int nGetRegionScreenControlIndex(long handle);

  // The display names of the 11 pen-data parameters and of the 10 scales.
  public static native String[] getAllPenDataParameters();
  public static native String[] getAllPenDataScales();
}
