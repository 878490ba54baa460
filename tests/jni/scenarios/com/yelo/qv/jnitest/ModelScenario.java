package com.yelo.qv.jnitest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.yelo.qv.jni.PresetJNI;
import com.yelo.qv.jni.QVHighLevel;
import com.yelo.qv.jni.RulesJNI;
import com.yelo.qv.jni.TTransMsg;
import com.yelo.qv.jni.TranslatorJNI;
import com.yelo.qv.jni.VarOrNumber;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.Test;

/**
 * The model classes from Java: presets and translators as a whole, a
 * translator's display texts through its handle, rules built, read back
 * through the callbacks and stored, and the number and variable texts.
 */
public class ModelScenario extends EngineScenario {
  private static final String PROJECT =
      "[Project]\nVersion=2\n"
          + "[Preset.0]\nName=Verse\nActive=1\n"
          + "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\nOptions0=Actv01Stop00OutO01\n"
          + "Name1=Quiet\nIncoming1=MID1B0077F\nOutgoing1=\nOptions1=Actv00Stop00OutO01\n"
          + "[Preset.1]\nName=Chorus\nActive=0\n"
          + "Name0=Tick\nIncoming0=Tim0TimT0005Blink\nOutgoing0=MID190407F\n"
          + "Options0=Actv01Stop00OutO01\n";

  public ModelScenario() {
    super(PROJECT, false);
  }

  @Test
  public void presetsAsAWhole() throws Exception {
    assertEquals(2, PresetJNI.getPresetCount());
    assertEquals("Verse", PresetJNI.getPresetName(0));
    assertNull(PresetJNI.getPresetName(2));
    assertNull(PresetJNI.getPresetName(-1));
    assertNull(PresetJNI.exportAsText(2));
    assertNull(PresetJNI.getClipboardData(-1));
    String text = String.join("\n", PresetJNI.exportAsText(1));
    assertTrue(text, text.contains("Chorus"));
    assertTrue(text, text.contains("Tick"));

    String[] clipboard = PresetJNI.getClipboardData(0);
    assertTrue(Arrays.asList(clipboard).contains("Name0=Echo"));
    assertTrue(PresetJNI.addFromClipboardData(clipboard, 1));
    assertEquals(3, PresetJNI.getPresetCount());
    assertNotEquals("Verse", PresetJNI.getPresetName(1));
    assertEquals("Echo", TranslatorJNI.getTranslatorName(1, 0));
    assertFalse(PresetJNI.addFromClipboardData(new String[0], 0));
    assertEquals(3, PresetJNI.getPresetCount());
    assertEquals("java.lang.IllegalArgumentException: Internal error: the string array is null",
                 Failure.of(() -> PresetJNI.addFromClipboardData(null, 0)));

    Engine.saveAndReopen();
    assertEquals(3, PresetJNI.getPresetCount());
    assertEquals(2, TranslatorJNI.getTranslatorCount(1));
  }

  @Test
  public void translatorsAsAWhole() throws Exception {
    assertEquals(2, TranslatorJNI.getTranslatorCount(0));
    assertEquals(0, TranslatorJNI.getTranslatorCount(-1));
    assertEquals(0, TranslatorJNI.getTranslatorCount(2));
    assertEquals("Quiet", TranslatorJNI.getTranslatorName(0, 1));
    assertEquals("java.lang.Exception: internal error: Translator with index '2' not found "
                     + "[getTransMsgFromPreset]",
                 Failure.of(() -> TranslatorJNI.getTranslatorName(0, 2)));
    assertEquals("java.lang.Exception: internal error: preset with index '4' not found "
                     + "[getTransMsgFromPreset]",
                 Failure.of(() -> TranslatorJNI.exportAsText(4, 0)));
    assertEquals(1, TranslatorJNI.nGetActionType(0, 0, true));
    assertEquals(1, TranslatorJNI.nGetActionType(0, 0, false));
    assertEquals(0, TranslatorJNI.nGetActionType(0, 1, false));
    assertEquals(4, TranslatorJNI.nGetActionType(1, 0, true));
    String text = String.join("\n", TranslatorJNI.exportAsText(1, 0));
    assertTrue(text, text.contains("Tick"));

    String[] clipboard = TranslatorJNI.getClipboardData(0, 0);
    assertArrayEquals(new String[] {"Name=Echo", "Incoming=MID190ppqq", "Outgoing=MID180ppqq",
                                    "Options=Actv01Stop00OutO01"},
                      clipboard);
    assertTrue(TranslatorJNI.addFromClipboardData(1, clipboard, 0));
    assertEquals(2, TranslatorJNI.getTranslatorCount(1));
    assertEquals("Tick", TranslatorJNI.getTranslatorName(1, 1));
    assertFalse(TranslatorJNI.addFromClipboardData(5, clipboard, 0));

    Engine.saveAndReopen();
    assertEquals(2, TranslatorJNI.getTranslatorCount(1));
    assertArrayEquals(new String[] {"Incoming=MID190ppqq", "Outgoing=MID180ppqq"},
                      Arrays.copyOfRange(TranslatorJNI.getClipboardData(1, 0), 1, 3));
  }

  @Test
  public void displayTextsThroughTheTranslatorsHandle() {
    long quiet = TTransMsg.nInit(0, 1);
    assertNotEquals(0, quiet);
    assertFalse(TTransMsg.nGetInDisplayString(quiet).isEmpty());
    assertEquals("", TTransMsg.nGetOutDisplayString(quiet));
    String options = TTransMsg.nGetOptionsDisplayString(quiet);
    assertTrue(options, options.contains("disabled"));
    assertEquals("", TTransMsg.nGetInDisplayString(0));
    assertEquals("", TTransMsg.nGetOutDisplayString(0));
    assertEquals("", TTransMsg.nGetRulesDisplayString(0));
    assertEquals("", TTransMsg.nGetOptionsDisplayString(0));

    assertEquals("java.lang.Exception: Internal error: index out of bounds (translator=0, "
                     + "preset=-1)",
                 Failure.of(() -> TTransMsg.nInit(-1, 0)));
    assertEquals("java.lang.Exception: internal error: preset with index '9' not found "
                     + "[getTransMsgFromPreset]",
                 Failure.of(() -> TTransMsg.nInit(9, 0)));

    QVHighLevel.deleteTranslator(0, 1);
    assertEquals("java.lang.IllegalArgumentException: Internal error: the handle names no "
                     + "translator of the project",
                 Failure.of(() -> TTransMsg.nGetInDisplayString(quiet)));
  }

  /** Collects the callbacks of nPopulateRule as texts. */
  public static final class RuleTarget {
    final List<String> calls = new ArrayList<>();

    public void callbackSetOperation(int operation) {
      calls.add("operation " + operation);
    }

    public void callbackSetLabel(String label) {
      calls.add("label " + label);
    }

    public void callbackSetOperands(boolean targetIsVar, int target, boolean firstIsVar, int first,
                                    boolean secondIsVar, int second) {
      calls.add("operands " + targetIsVar + " " + target + " " + firstIsVar + " " + first + " "
                + secondIsVar + " " + second);
    }

    public void callbackSetComparator(int comparator) {
      calls.add("comparator " + comparator);
    }

    public void callbackSetComparands(boolean leftIsVar, int left, boolean rightIsVar, int right,
                                      boolean thirdIsVar, int third) {
      calls.add("comparands " + leftIsVar + " " + left + " " + rightIsVar + " " + right + " "
                + thirdIsVar + " " + third);
    }
  }

  /** A target whose class lacks the label callback. */
  public static final class TargetWithoutLabel {
    int operations;

    public void callbackSetOperation(int operation) {
      ++operations;
    }
  }

  private static List<String> populate(int preset, int translator, int rule) {
    RuleTarget target = new RuleTarget();
    assertTrue(RulesJNI.nPopulateRule(target, preset, translator, rule));
    return target.calls;
  }

  @Test
  public void rulesBuiltReadThroughTheCallbacksAndStored() throws Exception {
    assertEquals(0, RulesJNI.getRuleCount(0, 0));
    assertNull(RulesJNI.getRuleDisplayText(0, 0, 0));
    assertNull(RulesJNI.parseCode(0, 0, "if pp>10 then qq=pp-10\nlabel \"end\"\n// note\n\ngoto \"end\""));
    assertEquals(3, RulesJNI.getRuleCount(0, 0));
    assertEquals("if pp>10 then qq=pp-10", RulesJNI.getRuleDisplayText(0, 0, 0));
    assertNull(RulesJNI.getRuleDisplayText(0, 0, 3));
    assertNull(RulesJNI.getRuleDisplayText(0, 0, -1));

    // The locals oo, pp and qq have the indexes 0, 1 and 2.
    assertEquals(Arrays.asList("operation 2", "operands true 2 true 1 false 10", "comparator 5",
                               "comparands true 1 false 10 false 0"),
                 populate(0, 0, 0));
    assertEquals(Arrays.asList("operation 9", "label end", "comparator 6"), populate(0, 0, 1));
    assertEquals(Arrays.asList("operation 8", "label end", "comparator 6"), populate(0, 0, 2));
    assertFalse(RulesJNI.nPopulateRule(new RuleTarget(), 0, 0, 3));

    // A missing callback ends the walk with false and leaves no exception.
    TargetWithoutLabel partial = new TargetWithoutLabel();
    assertFalse(RulesJNI.nPopulateRule(partial, 0, 0, 1));
    assertEquals(1, partial.operations);
    assertFalse(RulesJNI.nPopulateRule(new Object(), 0, 0, 0));
    assertEquals("java.lang.IllegalArgumentException: Internal error: the callback object is null",
                 Failure.of(() -> RulesJNI.nPopulateRule(null, 0, 0, 0)));

    assertTrue(RulesJNI.addRule(0, 0, 0, true, 0));
    assertEquals("if 0==0 then pp=0", RulesJNI.getRuleDisplayText(0, 0, 0));
    assertTrue(RulesJNI.addRule(0, 0, 99, false, 13));
    assertEquals(5, RulesJNI.getRuleCount(0, 0));
    assertFalse(RulesJNI.addRule(0, 0, 0, false, 14));
    assertFalse(RulesJNI.addRule(0, 0, 0, false, -1));
    assertEquals(5, RulesJNI.getRuleCount(0, 0));

    Engine.saveAndReopen();
    assertEquals(5, RulesJNI.getRuleCount(0, 0));
    assertEquals("if pp>10 then qq=pp-10", RulesJNI.getRuleDisplayText(0, 0, 1));
    assertEquals(Arrays.asList("operation 13", "comparator 6"), populate(0, 0, 4));
  }

  @Test
  public void linesParsedIntoRules() {
    assertTrue(RulesJNI.addRule(0, 1, 0, false, 0));
    RulesJNI.parseLine(0, 1, 3, "ga=ga+1");
    assertEquals(4, RulesJNI.getRuleCount(0, 1));
    assertEquals("pp=0", RulesJNI.getRuleDisplayText(0, 1, 1));
    assertEquals("pp=0", RulesJNI.getRuleDisplayText(0, 1, 2));
    assertEquals("ga=ga+1", RulesJNI.getRuleDisplayText(0, 1, 3));

    String failure = Failure.of(() -> RulesJNI.parseLine(0, 1, 5, "qq=pp+"));
    assertEquals("java.lang.Exception: second operand expected", failure);
    assertEquals(6, RulesJNI.getRuleCount(0, 1));
    assertEquals("java.lang.IllegalArgumentException: Internal error: no rule with index -1",
                 Failure.of(() -> RulesJNI.parseLine(0, 1, -1, "qq=1")));
    assertEquals(6, RulesJNI.getRuleCount(0, 1));

    String[] errors = RulesJNI.parseCode(0, 1, "pp=1\nnonsense\nqq=2");
    assertEquals(1, errors.length);
    assertTrue(errors[0], errors[0].startsWith("Line 2: parse error: "));
    assertEquals(2, RulesJNI.getRuleCount(0, 1));
    assertNull(RulesJNI.parseCode(0, 1, ""));
    assertEquals(0, RulesJNI.getRuleCount(0, 1));
    assertEquals("java.lang.Exception: internal error: Translator with index '7' not found "
                     + "[getTransMsgFromPreset]",
                 Failure.of(() -> RulesJNI.parseCode(0, 7, "pp=1")));
  }

  @Test
  public void numbersAndVariableNames() {
    assertEquals(0, VarOrNumber.nParseNumber(""));
    assertEquals(31, VarOrNumber.nParseNumber("$1F"));
    assertEquals(31, VarOrNumber.nParseNumber("0x1F"));
    assertEquals(-7, VarOrNumber.nParseNumber("-7"));
    assertEquals("java.lang.IllegalArgumentException: field is not a number",
                 Failure.of(() -> VarOrNumber.nParseNumber("12a")));
    assertEquals(10, VarOrNumber.nGetVariableIndex("Ga7"));
    assertEquals(1, VarOrNumber.nGetVariableIndex("pp"));
    assertEquals(-1, VarOrNumber.nGetVariableIndex("a"));
    assertEquals("oo", VarOrNumber.nGetVariableFromIndex(0));
    assertEquals("", VarOrNumber.nGetVariableFromIndex(370));
    assertEquals("", VarOrNumber.nGetVariableFromIndex(-1));
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument text is null",
                 Failure.of(() -> VarOrNumber.nParseNumber(null)));
  }
}
