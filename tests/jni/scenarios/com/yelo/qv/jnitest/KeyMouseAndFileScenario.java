package com.yelo.qv.jnitest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import com.yelo.qv.jni.GUIEvents;
import com.yelo.qv.jni.QVHighLevel;
import com.yelo.qv.jni.TTransExecuteFileAction;
import com.yelo.qv.jni.TTransKeyAction;
import com.yelo.qv.jni.TTransMouseAction;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.function.Supplier;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Key, mouse and execute-file actions from Java: built through QVHighLevel
 * and TTransMouseAction, read through their classes' handles, saved and read
 * back; the key output switch seen in the log while MIDI from Keys plays a
 * keystroke.
 */
public class KeyMouseAndFileScenario extends EngineScenario {
  // "Type" types A on note 3C; "Echo" has MIDI on both sides; "Open",
  // "Point" and "Keys" have only a trigger.
  private static final String PROJECT =
      "[Project]\nVersion=2\n"
          + "[Preset.0]\nName=Verse\nActive=1\n"
          + "Name0=Type\nIncoming0=MID1903C7F\nOutgoing0=KAM10000KSQ10001041\n"
          + "Options0=Actv01Stop00OutO01\n"
          + "Name1=Echo\nIncoming1=MID190ppqq\nOutgoing1=MID180ppqq\n"
          + "Options1=Actv01Stop00OutO01Dlay250:Millis\n"
          + "Name2=Open\nIncoming2=MID190407F\nOutgoing2=\nOptions2=Actv01Stop00OutO01\n"
          + "Name3=Point\nIncoming3=MID190417F\nOutgoing3=\nOptions3=Actv01Stop00OutO01\n"
          + "Name4=Keys\nIncoming4=MID190427F\nOutgoing4=\nOptions4=Actv01Stop00OutO01\n";

  private static final int TYPE = 0;
  private static final int ECHO = 1;
  private static final int OPEN = 2;
  private static final int POINT = 3;
  private static final int KEYS = 4;

  private static final int JAVA_SHIFT = 16;
  private static final int RELEASE = 1;

  private static long keys;
  private static int pp;

  public KeyMouseAndFileScenario() {
    super(PROJECT, true);
  }

  @BeforeClass
  public static void startEngine() throws Exception {
    Engine.load();
    keys = SimulatedSystem.addSource("Keys");
    assertNotEquals(0, keys);
    Engine.start("-midiin", "Keys");
    pp = Arrays.asList(QVHighLevel.nGetAllVariableNames()).indexOf("pp");
  }

  private static long key(int translator) {
    return TTransKeyAction.nInit(0, translator, false);
  }

  @Test
  public void keySequencesAreBuiltFromJavaKeyCodesAndReadBack() throws Exception {
    assertEquals("Shift",
                 QVHighLevel.nCreateKeyTranslation(0, KEYS, false, 0, JAVA_SHIFT, 0, false, 33, 500));
    assertEquals("Shift(H)",
                 QVHighLevel.nCreateKeyTranslation(0, KEYS, false, 0, 'H', 0, false, 33, 500));
    assertEquals("Shift(H )",
                 QVHighLevel.nCreateKeyTranslation(0, KEYS, false, RELEASE, 'H', 0, false, 33,
                                                   500));
    // The last key goes with its press and its release.
    assertEquals("Shift", QVHighLevel.removeLastKeySequence(0, KEYS, false));
    assertEquals("Shift(H)",
                 QVHighLevel.nCreateKeyTranslation(0, KEYS, false, 0, 'H', 0, false, 33, 500));
    assertEquals(0, TTransKeyAction.__getKeyType(key(KEYS)));
    assertEquals("Shift(H)", TTransKeyAction.__getKeyStroke(key(KEYS)));

    // A key down holds one key, with its repeat values.
    assertEquals("B", QVHighLevel.nCreateKeyTranslation(0, OPEN, false, 0, 'B', 1, true, 10, 250));
    long down = key(OPEN);
    assertEquals(1, TTransKeyAction.__getKeyType(down));
    assertTrue(TTransKeyAction.__getRepeatEnabled(down));
    assertEquals(10, TTransKeyAction.__getRepeatSpeed(down));
    assertEquals(250, TTransKeyAction.__getRepeatDelay(down));
    QVHighLevel.nCreateKeyTranslation(0, POINT, false, 0, 'C', 2, false, 33, 500);
    assertEquals(2, TTransKeyAction.__getKeyType(key(POINT)));

    String file = Engine.saveAndReopen();
    assertTrue(file, file.contains("Outgoing4=KAM10000KSQ10002010048\n"));
    assertEquals("Shift(H)", TTransKeyAction.__getKeyStroke(key(KEYS)));
    assertEquals(250, TTransKeyAction.__getRepeatDelay(key(OPEN)));

    QVHighLevel.clearKeyTranslation(0, KEYS, false);
    assertEquals("", TTransKeyAction.__getKeyStroke(key(KEYS)));
  }

  @Test
  public void anUnknownKeyTypeIsReportedAndAKeystrokeInstalled() {
    assertEquals("java.lang.Exception: Internal Error: invalid key action type: 3",
                 Failure.of(() -> QVHighLevel.nCreateKeyTranslation(0, KEYS, false, 0, 'A', 3,
                                                                   false, 33, 500)));
    assertEquals(0, TTransKeyAction.__getKeyType(key(KEYS)));
    assertEquals("A", TTransKeyAction.__getKeyStroke(key(KEYS)));
    // The installation's own failure comes first.
    assertEquals("java.lang.Exception: internal error: Translator with index '9' not found "
                     + "[getTransMsgFromPreset]",
                 Failure.of(() -> QVHighLevel.nCreateKeyTranslation(0, 9, false, 0, 'A', 3, false,
                                                                   33, 500)));
  }

  @Test
  public void keyEditsFailWithTheFacadesTexts() {
    assertEquals("java.lang.Exception: Key not recognized.",
                 Failure.of(() -> QVHighLevel.nCreateKeyTranslation(0, KEYS, false, 0, 0, 0,
                                                                   false, 33, 500)));
    assertEquals("java.lang.Exception: internal error: Not a key action [removeLastKeySequence]",
                 Failure.of(() -> QVHighLevel.removeLastKeySequence(0, ECHO, false)));
    assertEquals("java.lang.Exception: internal error: Not a key action [clearKeyTranslation]",
                 Failure.of(() -> QVHighLevel.clearKeyTranslation(0, ECHO, true)));
    assertEquals(0, TTransKeyAction.nInit(0, KEYS, false));
    assertEquals("java.lang.Exception: Internal Error: 0.1: TransAction of type 2 requested, "
                     + "but got type 1!",
                 Failure.of(() -> TTransKeyAction.nInit(0, ECHO, false)));
  }

  @Test
  public void anExecuteFileActionIsInstalledReadAndStored() throws Exception {
    QVHighLevel.createExecuteFileTranslation(0, OPEN, "notes/set list.txt", "-n %pp%");
    long open = TTransExecuteFileAction.nInit(0, OPEN, false);
    assertEquals("notes/set list.txt", TTransExecuteFileAction.__getFileName(open));
    assertEquals("-n %pp%", TTransExecuteFileAction.__getParams(open));
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument file is null",
                 Failure.of(() -> QVHighLevel.createExecuteFileTranslation(0, OPEN, null, "")));

    String file = Engine.saveAndReopen();
    assertTrue(file, file.contains("Outgoing2=ExF10012notes/set list.txt0007-n %pp%\n"));
    assertEquals("-n %pp%",
                 TTransExecuteFileAction.__getParams(TTransExecuteFileAction.nInit(0, OPEN, false)));
  }

  @Test
  public void mouseActionsAreCreatedReadAndStored() throws Exception {
    long position = TTransMouseAction.nCreateTranslation(0, POINT, false, 1, false, 100, true, pp,
                                                         0, false, 0);
    assertNotEquals(0, position);
    assertEquals(position, TTransMouseAction.nInit(0, POINT, false));
    assertEquals(1, TTransMouseAction.nGetActionType(position));
    assertEquals(100, TTransMouseAction.nVarOrNumberValue(position, 0));
    assertFalse(TTransMouseAction.nVarOrNumberIsVar(position, 0));
    assertEquals(pp, TTransMouseAction.nVarOrNumberValue(position, 1));
    assertTrue(TTransMouseAction.nVarOrNumberIsVar(position, 1));
    assertEquals(0, TTransMouseAction.nVarOrNumberValue(position, 3));
    assertFalse(TTransMouseAction.nVarOrNumberIsVar(position, 3));

    // A new action replaces the old, whose handle ends; the delay stays.
    // Button 2 is the middle one, stored as 1.
    long click = TTransMouseAction.nCreateTranslation(0, ECHO, false, 2, false, 0, false, 0, 2,
                                                      false, 0);
    assertEquals(2, TTransMouseAction.nGetButtonIndex(click));
    long wheel = TTransMouseAction.nCreateTranslation(0, POINT, false, 5, false, 0, false, 0, 0,
                                                      false, -3);
    assertEquals(-3, TTransMouseAction.nVarOrNumberValue(wheel, 2));
    assertEquals("java.lang.IllegalArgumentException: Internal error: the handle names no "
                     + "action of the project",
                 Failure.of(() -> TTransMouseAction.nGetActionType(position)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: the handle names an "
                     + "action of type 3, not of type 2",
                 Failure.of(() -> TTransKeyAction.__getKeyStroke(click)));

    String file = Engine.saveAndReopen();
    assertTrue(file, file.contains("Outgoing1=Mse10201\n"));
    assertTrue(file, file.contains("Options1=Actv01Stop00OutO01Dlay250:Millis\n"));
    assertTrue(file, file.contains("Outgoing3=Mse205-3\n"));
    assertEquals(5, TTransMouseAction.nGetActionType(TTransMouseAction.nInit(0, POINT, false)));
  }

  @Test
  public void aMouseCreationThatFailsInstallsNothing() {
    long before = TTransKeyAction.nInit(0, TYPE, false);
    String[][] cases = {
        {"java.lang.Exception: internal error: Translator with index '9' not found "
             + "[getTransMsgFromPreset]", "9", "0", "0", "0"},
        {"java.lang.IllegalArgumentException: Internal error: mouse action type 7 is not 0 to 6",
         "0", "7", "0", "0"},
        {"java.lang.IllegalArgumentException: Internal error: mouse button index 16 is not 0 to "
             + "15", "0", "2", "16", "0"},
        {"java.lang.IllegalArgumentException: Internal error: variable index 370 is not 0 to 369",
         "0", "0", "0", "370"},
    };
    for (String[] c : cases) {
      int translator = Integer.parseInt(c[1]);
      int type = Integer.parseInt(c[2]);
      int button = Integer.parseInt(c[3]);
      int x = Integer.parseInt(c[4]);
      assertEquals(c[0], Failure.of(() -> TTransMouseAction.nCreateTranslation(
                             0, translator, false, type, true, x, false, 0, button, false, 0)));
    }
    assertEquals(before, TTransKeyAction.nInit(0, TYPE, false));
    assertEquals("A", TTransKeyAction.__getKeyStroke(before));
  }

  private static void assertNeutral(Object expected, Supplier<Object> getter) {
    assertEquals(expected, getter.get());
  }

  @Test
  public void handleZeroGivesTheNeutralValues() {
    assertNeutral(0, () -> TTransKeyAction.__getKeyType(0));
    assertNeutral(false, () -> TTransKeyAction.__getRepeatEnabled(0));
    assertNeutral(1000, () -> TTransKeyAction.__getRepeatDelay(0));
    assertNeutral(1000, () -> TTransKeyAction.__getRepeatSpeed(0));
    assertNeutral("", () -> TTransKeyAction.__getKeyStroke(0));
    assertNeutral(0, () -> TTransMouseAction.nGetActionType(0));
    assertNeutral(0, () -> TTransMouseAction.nGetButtonIndex(0));
    assertNeutral(0, () -> TTransMouseAction.nVarOrNumberValue(0, 0));
    assertNeutral(false, () -> TTransMouseAction.nVarOrNumberIsVar(0, 1));
    assertNeutral("", () -> TTransExecuteFileAction.__getFileName(0));
    assertNeutral("", () -> TTransExecuteFileAction.__getParams(0));
    assertEquals(33, TTransKeyAction.__getDefaultKeyRepeatSpeed());
    assertTrue(TTransKeyAction.__getDefaultKeyRepeatInitialDelay() >= 1);
  }

  // The keystroke's line in the log after note 3C from Keys.
  private static String typedLine() throws Exception {
    assertTrue(SimulatedSystem.waitUntilIdle());
    Record.drain();
    SimulatedSystem.send(keys, new byte[] {(byte) 0x90, 0x3C, 0x7F});
    List<Record> skipped = new ArrayList<>();
    Record out = Record.await(r -> r.type == 7, skipped);
    assertNotNull(skipped.toString(), out);
    return out.text;
  }

  @Test
  public void keyOutputIsSuppressedWhileTheInterfaceSaysSo() throws Exception {
    GUIEvents.setEventTypeEnabled(7, true);
    GUIEvents.setLogTimeStamps(false);
    QVHighLevel.setKeyOutEnabled(true);
    String suppressed = typedLine();
    assertTrue(suppressed, suppressed.endsWith(" : keystroke suppressed (main window active)"));
    QVHighLevel.setKeyOutEnabled(false);
    String typed = typedLine();
    assertFalse(typed, typed.contains("suppressed"));
  }
}
