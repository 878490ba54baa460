package com.yelo.qv.jni;

/**
 * The interface's main door into the engine library: creates, starts and
 * deletes the application object, reads and writes settings and projects,
 * edits presets, translators, rules and actions and queries the engine.
 * Every method is a native of libqv.so; a failing one throws
 * java.lang.Exception with the library's text.
 */
public final class QVHighLevel {
  private QVHighLevel() {}

  // Lifecycle, in the order the interface calls it.
  public static native void nCreate(String programFile);
  public static native void setCommandLineArgs(String[] args);
  public static native int nInit();
  public static native boolean hasCloseParam();
  public static native int parseCommandLineArgs();
  public static native void readSettings();
  public static native void start();
  public static native void delete();

  // Identity and constants.
  public static native String nGetAppBaseName();
  public static native String nGetAppNameWithEdition();
  public static native String nGetAppFullName();
  public static native String nGetEdition();
  public static native String getCopyrightNotice();
  public static native String getApplicationURL();
  public static native String getContactURL();
  public static native String getForumURL();
  public static native int getMaxVirtualMidiPortCount();
  public static native int getSupportedProjectFileVersion();
  public static native int getVersionFlags();
  public static native String getInstalledPresetsDir();
  public static native String getDefaultPresetsDir();

  // Settings.
  public static native String getSettingsFilenameForReading();
  public static native String getSettingsFilenameForWriting();
  public static native void saveSettings();
  public static native void importSettings(String file);
  public static native void exportSettings(String file);
  public static native void setFriendlyDescription(boolean on);

  // Engine and environment.
  public static native boolean isEngineEnabled();
  public static native void setEngineEnabled(boolean on);
  public static native void panic();
  public static native void setKeyOutEnabled(boolean on);
  public static native boolean executeFile(String file, String parameters, String directory);
  public static native int nGetActionTypeFromMagic(String code);
  public static native int[] getOutgoingPlugins();
  public static native int[] getIncomingPlugins();
  public static native String getMidiStringName(String midiText);

  // Variables, devices and timers.
  public static native String[] getVariableValues(boolean globals, boolean nonZeroOnly);
  public static native String[] nGetAllVariableNames();
  public static native String[] nGetDeviceList(boolean inputs, boolean openOnly, boolean refresh);
  public static native String[] getTimerNames();
  public static native void executeTimer(int preset, int translator, boolean incoming,
      boolean stop);

  // Rules of a translator.
  public static native String[] getRules(int preset, int translator);
  public static native String[] getGoTos(int preset, int translator);
  public static native String getRuleDescription(int preset, int translator);
  public static native void setRuleDescription(int preset, int translator, String text);
  public static native void moveRule(int preset, int translator, int rule, boolean up);
  public static native void deleteRule(int preset, int translator, int rule);
  public static native void setRuleAssigment(int preset, int translator, int rule,
      boolean targetIsVar, int target, boolean valueIsVar, int value);
  public static native void setRuleExpression(int preset, int translator, int rule,
      boolean resultIsVar, int result, boolean leftIsVar, int left, boolean rightIsVar,
      int right, int operator);
  public static native void setRuleConditional(int preset, int translator, int rule,
      int comparator, int kind, boolean condLeftIsVar, int condLeft, boolean condRightIsVar,
      int condRight, boolean op1IsVar, int op1, boolean op2IsVar, int op2, boolean op3IsVar,
      int op3, String label);
  public static native void setRuleLabel(int preset, int translator, int rule, String label);
  public static native void setRuleJump(int preset, int translator, int rule, String label);
  public static native void setRuleExitAndExecute(int preset, int translator, int rule);
  public static native void setRuleExitAndIgnore(int preset, int translator, int rule);

  // Incoming triggers and outgoing actions of a translator.
  public static native void createNoneTranslation(int preset, int translator, boolean incoming);
  public static native void nCreateSpecialTranslation(int preset, int translator,
      boolean incoming, int type);
  public static native void nCreateChangePresetTranslation(int preset, int translator,
      boolean incoming, int type, String presetName, boolean numberIsVar, int number);
  public static native void createMIDITranslation(int preset, int translator, boolean incoming,
      String midiText, String description);
  public static native void nCreateTimerTranslation(int preset, int translator, String timerName,
      int type, boolean delayIsVar, int delay, boolean intervalIsVar, int interval,
      boolean repeatsIsVar, int repeats);
  public static native void createExecuteFileTranslation(int preset, int translator, String file,
      String parameters);
  public static native String nCreateKeyTranslation(int preset, int translator, boolean incoming,
      int flags, int javaKeyCode, int type, boolean repeat, int repeatSpeed, int repeatDelay);
  public static native String removeLastKeySequence(int preset, int translator, boolean incoming);
  public static native void clearKeyTranslation(int preset, int translator, boolean incoming);
  public static native void removeAction(int preset, int translator, boolean incoming);

  // Presets.
  public static native String[] getPresetNames();
  public static native String[] getPreset(int preset);
  public static native boolean isPresetIndexValid(int preset);
  public static native int nIsPreset(String name, boolean alwaysActive);
  public static native String[] addPreset(String name);
  public static native void deletePreset(int preset);
  public static native void movePreset(int preset, int newIndex);
  public static native void renamePreset(int preset, String name);
  public static native boolean isPresetEnabled(int preset);
  public static native void setPresetEnabled(int preset, boolean active);
  public static native boolean IsAlwaysActivePresetSwitchIgnore(int preset);
  public static native void SetAlwaysActivePresetSwitchIgnore(int preset, boolean on);
  public static native int getTranslatorCount(int preset);

  // Translators.
  public static native String[] getTranslators(int preset);
  public static native String[] getTranslator(int preset, int translator);
  public static native String[] getTranslatorGeneralInfo(int preset, int translator);
  public static native String[] addTranslator(int preset, String name);
  public static native void deleteTranslator(int preset, int translator);
  public static native int moveTranslator(int preset, int from, int to);
  public static native String[] renameTranslator(int preset, int translator, String name);
  public static native boolean isTranslatorEnabled(int preset, int translator);
  public static native String[] setTranslatorEnabled(int preset, int translator, boolean active);
  public static native String[] setEnableProcessing(int preset, int translator, boolean stop);
  public static native boolean isOutputOriginal(int preset, int translator);
  public static native void setTranslatorSwallow(int preset, int translator, boolean swallow);

  // Project.
  public static native String[] openProject(String file, boolean start);
  public static native boolean startProject();
  public static native void restartProject();
  public static native void closeProject();
  public static native boolean saveProject(String file);
  public static native void saveProjectAsTextFile(String file);
  public static native void savePresetAsTextFile(String file, int preset);
  public static native int getLoadedProjectFileVersion();
  public static native String getAuthorName();
  public static native String getAuthorContact();
  public static native String getAuthorComments();
  public static native String getAuthorWWW();
  public static native String getAuthorCopyright();
  public static native void setAuthorName(String text);
  public static native void setAuthorContact(String text);
  public static native void setAuthorComments(String text);
  public static native void setAuthorWWW(String text);
  public static native void setAuthorCopyright(String text);
}
