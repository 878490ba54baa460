package com.yelo.qv.jnitest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertTrue;

import com.yelo.qv.jni.QVHighLevel;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Rules, incoming triggers, outgoing actions and timers edited from Java as
 * the interface's editors do, saved and read back; the facade's failures
 * raised in Java; a timer run by hand.
 */
public class RulesAndActionsScenario extends EngineScenario {
  // "Math" has four rules, "Plain" none; "Tick" starts the endless timer
  // Blink every 5 ms and "Count" counts its firings in the global ga.
  private static final String PROJECT =
      "[Project]\nVersion=2\n"
          + "[Preset.0]\nName=Verse\nActive=1\n"
          + "Name0=Math\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\n"
          + "Options0=Actv01Stop00OutO01StMa00000004pp=1if(qq>3)goto0003endlabel0003endgoto0003end\n"
          + "Name1=Plain\nIncoming1=MID190ppqq\nOutgoing1=\nOptions1=Actv01Stop00OutO01\n"
          + "Name2=Tick\nIncoming2=MID190407F\nOutgoing2=Tim0TimS0005Blink0:0:5\n"
          + "Options2=Actv01Stop00OutO01\n"
          + "Name3=Count\nIncoming3=Tim0TimT0005Blink\nOutgoing3=None\n"
          + "Options3=Actv01Stop00OutO01StMa00000001ga=ga+1\n";

  private static List<String> variables;

  public RulesAndActionsScenario() {
    super(PROJECT, false);
  }

  @BeforeClass
  public static void startEngine() throws Exception {
    Engine.start();
    variables = Arrays.asList(QVHighLevel.nGetAllVariableNames());
  }

  private static int variable(String name) {
    return variables.indexOf(name);
  }

  private static String saved() throws Exception {
    assertTrue(QVHighLevel.saveProject(Engine.file("saved.yqvp")));
    return new String(Engine.read("saved.yqvp"), StandardCharsets.ISO_8859_1);
  }

  @Test
  public void rulesEditedFromJavaAreSavedAndReadBack() throws Exception {
    int pp = variable("pp");
    int rr = variable("rr");
    int ga = variable("ga");
    // A null label is no label.
    QVHighLevel.setRuleConditional(0, 0, 0, 3, 2, true, pp, false, 64, true, rr, true, pp, false,
                                   64, null);
    QVHighLevel.setRuleExpression(0, 0, 1, true, rr, true, pp, false, 3, 1);
    QVHighLevel.setRuleLabel(0, 0, 2, "loop");
    QVHighLevel.setRuleJump(0, 0, 3, "loop");
    assertArrayEquals(new String[] {"if pp>=64 then rr=pp-64", "rr=pp+3", "Label \"loop\"",
                                    "Goto \"loop\""},
                      QVHighLevel.getRules(0, 0));
    assertArrayEquals(new String[] {"loop"}, QVHighLevel.getGoTos(0, 0));

    QVHighLevel.moveRule(0, 0, 1, true);
    QVHighLevel.deleteRule(0, 0, 3);
    QVHighLevel.setRuleExitAndExecute(0, 0, 2);
    assertEquals("exit rules, execute Outgoing Action", QVHighLevel.getRules(0, 0)[2]);
    QVHighLevel.setRuleExitAndIgnore(0, 0, 2);
    assertEquals("exit rules, skip Outgoing Action", QVHighLevel.getRules(0, 0)[2]);
    QVHighLevel.setRuleAssigment(0, 0, 2, true, ga, false, -7);
    QVHighLevel.setRuleDescription(0, 0, "Velocity split");
    String[] rules = {"rr=pp+3", "if pp>=64 then rr=pp-64", "ga=-7"};
    assertArrayEquals(rules, QVHighLevel.getRules(0, 0));
    saved();

    QVHighLevel.closeProject();
    QVHighLevel.openProject(Engine.file("saved.yqvp"), false);
    assertArrayEquals(rules, QVHighLevel.getRules(0, 0));
    assertEquals("Velocity split", QVHighLevel.getRuleDescription(0, 0));
    assertEquals(0, QVHighLevel.getRules(0, 1).length);
    assertEquals(0, QVHighLevel.getGoTos(0, 1).length);
    assertEquals("", QVHighLevel.getRuleDescription(0, 1));
  }

  @Test
  public void actionsInstalledFromJavaAreSavedAndReadBack() throws Exception {
    QVHighLevel.createMIDITranslation(0, 1, true, "b0 07 pp", "");
    QVHighLevel.createMIDITranslation(0, 1, false, "90 3C 7F", "Hit");
    QVHighLevel.addTranslator(0, "Switch");
    QVHighLevel.addTranslator(0, "Change");
    QVHighLevel.addTranslator(0, "Timer");
    // Processing switch types other than 1 and 2 are disable, preset change
    // kinds outside 1 to 9 the first kind.
    QVHighLevel.nCreateSpecialTranslation(0, 4, true, 7);
    QVHighLevel.createNoneTranslation(0, 4, false);
    QVHighLevel.nCreateSpecialTranslation(0, 5, true, 2);
    QVHighLevel.nCreateChangePresetTranslation(0, 5, false, 12, "", false, 0);
    QVHighLevel.nCreateChangePresetTranslation(0, 1, false, 4, "Intro", false, 0);
    QVHighLevel.createMIDITranslation(0, 6, true, "90 40 7F", "");
    QVHighLevel.nCreateTimerTranslation(0, 6, "Pulse", 0, false, 0, false, 250, true,
                                        variable("ga"));
    QVHighLevel.removeAction(0, 0, false);

    String file = saved();
    for (String line : new String[] {"Incoming1=MID1b007pp", "Outgoing1=Pres040005Intro",
                                     "Incoming4=EnDi00", "Outgoing4=None", "Incoming5=EnDi02",
                                     "Outgoing5=Pres00", "Incoming6=MID190407F",
                                     "Outgoing6=Tim0TimS0005Pulsega:0:250", "Outgoing0=\n"}) {
      assertTrue(line + " in\n" + file, file.contains(line));
    }
    QVHighLevel.closeProject();
    QVHighLevel.openProject(Engine.file("saved.yqvp"), false);
    assertArrayEquals(new String[] {"Switch", "true", "false"},
                      QVHighLevel.getTranslatorGeneralInfo(0, 4));
    assertTrue(Arrays.asList(QVHighLevel.getTimerNames()).contains("Pulse"));
  }

  @Test
  public void aTimerRunByHandFiresItsTriggerUntilStopped() throws Exception {
    assertTrue(QVHighLevel.startProject());
    QVHighLevel.executeTimer(0, 2, false, false);
    long deadline = System.nanoTime() + 20_000_000_000L;
    while (!Arrays.asList(QVHighLevel.getVariableValues(true, true)).stream()
                .anyMatch(line -> line.startsWith("ga="))) {
      assertTrue("the timer's trigger never counted", System.nanoTime() < deadline);
      Thread.sleep(1);
    }
    QVHighLevel.executeTimer(0, 3, true, true);
    assertEquals("java.lang.Exception: internal error: Timer not found in preset with name '0' "
                     + "in translator with index '1'",
                 Failure.of(() -> QVHighLevel.executeTimer(0, 1, false, false)));
  }

  @Test
  public void theFacadesFailuresArriveAsExceptionsAndChangeNothing() throws Exception {
    String before = saved();
    assertEquals("java.lang.Exception: rule index out of bounds",
                 Failure.of(() -> QVHighLevel.setRuleAssigment(0, 1, 0, true, 1, false, 0)));
    assertEquals("java.lang.Exception: rule index out of bounds",
                 Failure.of(() -> QVHighLevel.setRuleExitAndIgnore(0, 0, 4)));
    assertEquals("java.lang.Exception: internal error: variable index '370' is outside 0 to 369 "
                     + "[createTimerTranslation]",
                 Failure.of(() -> QVHighLevel.nCreateTimerTranslation(0, 1, "Pulse", 0, true, 370,
                                                                      false, 0, false, 0)));
    assertEquals("java.lang.Exception: internal error: Unknown timer type [getTimerType]",
                 Failure.of(() -> QVHighLevel.nCreateTimerTranslation(0, 1, "Pulse", 3, false, 0,
                                                                      false, 0, false, 0)));
    assertEquals("java.lang.Exception: internal error: preset with index '5' not found "
                     + "[getTransMsgFromPreset]",
                 Failure.of(() -> QVHighLevel.getRules(5, 0)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument midiText is null",
                 Failure.of(() -> QVHighLevel.createMIDITranslation(0, 0, true, null, "")));
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument label is null",
                 Failure.of(() -> QVHighLevel.setRuleJump(0, 0, 0, null)));
    assertEquals("java.lang.Exception: \"qz\" is not a valid variable.",
                 Failure.of(() -> QVHighLevel.createMIDITranslation(0, 0, false, "90 qz 7F", "")));
    assertEquals(before, saved());
  }
}
