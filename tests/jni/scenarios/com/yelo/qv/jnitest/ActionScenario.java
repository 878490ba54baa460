package com.yelo.qv.jnitest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import com.yelo.qv.jni.QVHighLevel;
import com.yelo.qv.jni.TTransAction;
import com.yelo.qv.jni.TTransChangePresetAction;
import com.yelo.qv.jni.TTransMidiAction;
import com.yelo.qv.jni.TTransMsg;
import com.yelo.qv.jni.TTransNoneAction;
import com.yelo.qv.jni.TTransSpecialAction;
import com.yelo.qv.jni.TTransTimerAction;
import com.yelo.qv.jni.TTransUnknownAction;
import com.yelo.qv.jni.TranslatorJNI;
import java.util.function.Supplier;
import org.junit.Test;

/**
 * The action classes from Java: every kind read through its handle, the
 * delay of an outgoing action written and stored, and handles that are
 * zero, stale or of another kind.
 */
public class ActionScenario extends EngineScenario {
  private static final String PROJECT =
      "[Project]\nVersion=2\n"
          + "[Preset.0]\nName=Verse\nActive=1\n"
          + "Name0=Echo\nIncoming0=MID1MIDD0005Hello903Cpp\nOutgoing0=MID180ppqq\n"
          + "Options0=Actv01Stop00OutO01Dlay250:Millis\n"
          + "Name1=Blink\nIncoming1=EnDi02\nOutgoing1=Tim0TimS0005Blink5:100:ga\n"
          + "Options1=Actv01Stop00OutO01\n"
          + "Name2=Next\nIncoming2=Tim0TimT0005Blink\nOutgoing2=Pres05gb\n"
          + "Options2=Actv01Stop00OutO01\n"
          + "Name3=Named\nIncoming3=Pres080000\nOutgoing3=Pres040005Intro\n"
          + "Options3=Actv01Stop00OutO01\n"
          + "Name4=Off\nIncoming4=MID1B0077F\nOutgoing4=EnDi00\nOptions4=Actv01Stop00OutO01\n"
          + "Name5=Odd\nIncoming5=Zzzzsomething\nOutgoing5=None\nOptions5=Actv01Stop00OutO01\n"
          + "[Preset.1]\nName=Intro\nActive=0\n";

  public ActionScenario() {
    super(PROJECT, false);
  }

  @Test
  public void eachKindIsReadThroughItsHandle() {
    long trigger = TTransMidiAction.nInit(0, 0, true);
    assertEquals("Hello", TTransMidiAction.__getDescription(trigger));
    assertEquals("90 3C pp", TTransMidiAction.__getMidiString(trigger));

    long start = TTransTimerAction.nInit(0, 1, false);
    assertEquals("Blink", TTransTimerAction.__getName(start));
    assertEquals("100", TTransTimerAction.__getInitialDelay(start));
    assertEquals("ga", TTransTimerAction.__getDelay(start));
    assertEquals("5", TTransTimerAction.__getRepetitions(start));
    assertEquals(0, TTransTimerAction.__getType(start));
    assertEquals(2, TTransTimerAction.__getType(TTransTimerAction.nInit(0, 2, true)));

    // gb is the global with index 11.
    long numbered = TTransChangePresetAction.nInit(0, 2, false);
    assertEquals(5, TTransChangePresetAction.__getType(numbered));
    assertTrue(TTransChangePresetAction.__isVar(numbered));
    assertEquals(11, TTransChangePresetAction.__getIndex(numbered));
    assertEquals("", TTransChangePresetAction.__getPresetName(numbered));
    long named = TTransChangePresetAction.nInit(0, 3, false);
    assertEquals(4, TTransChangePresetAction.__getType(named));
    assertFalse(TTransChangePresetAction.__isVar(named));
    assertEquals("Intro", TTransChangePresetAction.__getPresetName(named));
    assertEquals(8, TTransChangePresetAction.__getType(TTransChangePresetAction.nInit(0, 3, true)));

    assertEquals(2, TTransSpecialAction.__getType(TTransSpecialAction.nInit(0, 1, true)));
    assertEquals(0, TTransSpecialAction.__getType(TTransSpecialAction.nInit(0, 4, false)));

    assertEquals("Zzzzsomething",
                 TTransUnknownAction.__getExportString(TTransUnknownAction.nInit(0, 5, true)));
    // The unknown class takes an action of any kind and gives its stored form.
    assertEquals("MID180ppqq",
                 TTransUnknownAction.__getExportString(TTransUnknownAction.nInit(0, 0, false)));
    assertNotEquals(0, TTransNoneAction.nInit(0, 5, false));
    assertNotEquals(0, TTransAction.nInit(0, 5, true));
  }

  @Test
  public void nInitChecksTheKindAndTheSide() {
    assertEquals("java.lang.Exception: Internal Error: 0.0: TransAction of type 4 requested, "
                     + "but got type 1!",
                 Failure.of(() -> TTransTimerAction.nInit(0, 0, true)));
    assertEquals("java.lang.Exception: Internal Error: 0.4: TransAction of type 7 requested, "
                     + "but got type 6!",
                 Failure.of(() -> TTransNoneAction.nInit(0, 4, false)));
    assertEquals("java.lang.Exception: Internal error: index out of bounds (translator=-2, "
                     + "preset=0)",
                 Failure.of(() -> TTransAction.nInit(0, -2, true)));
    assertEquals("java.lang.Exception: internal error: Translator with index '6' not found "
                     + "[getTransMsgFromPreset]",
                 Failure.of(() -> TTransMidiAction.nInit(0, 6, true)));
    // A translator without actions gives no handle and no exception.
    QVHighLevel.addTranslator(1, "Empty");
    assertEquals(0, TTransAction.nInit(1, 0, true));
    assertEquals(0, TTransMidiAction.nInit(1, 0, false));
  }

  @Test
  public void theDelayIsWrittenCheckedAndStored() {
    long echo = TTransAction.nInit(0, 0, false);
    assertEquals(2, TTransAction.nGetActionDelayType(echo));
    assertEquals(250, TTransAction.nGetActionDelayValue(echo));
    assertFalse(TTransAction.nGetActionDelayIsVar(echo));

    TTransAction.nSetActionDelay(echo, true, 12);
    TTransAction.nSetActionDelayType(echo, 1);
    assertEquals(12, TTransAction.nGetActionDelayValue(echo));
    assertTrue(TTransAction.nGetActionDelayIsVar(echo));
    assertEquals(1, TTransAction.nGetActionDelayType(echo));

    assertEquals("java.lang.IllegalArgumentException: Internal error: delay unit 3 is not 0, 1 "
                     + "or 2",
                 Failure.of(() -> TTransAction.nSetActionDelayType(echo, 3)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: delay unit -1 is not 0, 1 "
                     + "or 2",
                 Failure.of(() -> TTransAction.nSetActionDelayType(echo, -1)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: variable index 370 is not "
                     + "0 to 369",
                 Failure.of(() -> TTransAction.nSetActionDelay(echo, true, 370)));
    assertEquals(1, TTransAction.nGetActionDelayType(echo));
    assertEquals(12, TTransAction.nGetActionDelayValue(echo));

    String file = Engine.file("delayed.yqvp");
    assertTrue(QVHighLevel.saveProject(file));
    QVHighLevel.closeProject();
    QVHighLevel.openProject(file, false);
    assertEquals("Options=Actv01Stop00OutO01Dlaygc:Seconds",
                 TranslatorJNI.getClipboardData(0, 0)[3]);
    long reloaded = TTransAction.nInit(0, 0, false);
    assertEquals(1, TTransAction.nGetActionDelayType(reloaded));
    assertEquals(12, TTransAction.nGetActionDelayValue(reloaded));
    assertTrue(TTransAction.nGetActionDelayIsVar(reloaded));
  }

  private static void assertNeutral(Object expected, Supplier<Object> getter) {
    assertEquals(expected, getter.get());
  }

  @Test
  public void handleZeroGivesTheNeutralValues() {
    assertNeutral(0, () -> TTransAction.nGetActionDelayType(0));
    assertNeutral(0, () -> TTransAction.nGetActionDelayValue(0));
    assertNeutral(false, () -> TTransAction.nGetActionDelayIsVar(0));
    assertNeutral("", () -> TTransUnknownAction.__getExportString(0));
    assertNeutral("", () -> TTransMidiAction.__getDescription(0));
    assertNeutral("", () -> TTransMidiAction.__getMidiString(0));
    assertNeutral("", () -> TTransTimerAction.__getName(0));
    assertNeutral("", () -> TTransTimerAction.__getInitialDelay(0));
    assertNeutral("", () -> TTransTimerAction.__getDelay(0));
    assertNeutral("", () -> TTransTimerAction.__getRepetitions(0));
    assertNeutral(0, () -> TTransTimerAction.__getType(0));
    assertNeutral(0, () -> TTransChangePresetAction.__getType(0));
    assertNeutral(false, () -> TTransChangePresetAction.__isVar(0));
    assertNeutral(0, () -> TTransChangePresetAction.__getIndex(0));
    assertNeutral("", () -> TTransChangePresetAction.__getPresetName(0));
    assertNeutral(0, () -> TTransSpecialAction.__getType(0));
    // The setters do nothing with it.
    TTransAction.nSetActionDelayType(0, 9);
    TTransAction.nSetActionDelay(0, true, 1000);
  }

  @Test
  public void staleAndForeignHandlesAreRejected() {
    long trigger = TTransMidiAction.nInit(0, 0, true);
    long translator = TTransMsg.nInit(0, 0);
    assertEquals("java.lang.IllegalArgumentException: Internal error: the handle names an "
                     + "action of type 1, not of type 4",
                 Failure.of(() -> TTransTimerAction.__getName(trigger)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: the handle names no "
                     + "action of the project",
                 Failure.of(() -> TTransAction.nGetActionDelayType(translator)));
    long start = TTransTimerAction.nInit(0, 1, false);
    QVHighLevel.deleteTranslator(0, 1);
    assertEquals("java.lang.IllegalArgumentException: Internal error: the handle names no "
                     + "action of the project",
                 Failure.of(() -> TTransAction.nSetActionDelayType(start, 1)));
    QVHighLevel.closeProject();
    assertEquals("java.lang.IllegalArgumentException: Internal error: the handle names no "
                     + "action of the project",
                 Failure.of(() -> TTransMidiAction.__getMidiString(trigger)));
  }
}
