package com.yelo.qv.jnitest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;

import com.yelo.qv.jni.TTransTabletAction;
import com.yelo.qv.jni.TabletJNI;
import com.yelo.qv.jni.screens.Screen;
import com.yelo.qv.jni.screens.ScreenAction;
import com.yelo.qv.jni.screens.ScreenControl;
import com.yelo.qv.jni.screens.ScreenManager;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The tablet and screen classes as the interface meets them: a tablet action
 * stored in a project loads as an unrecognised action, which the tablet
 * class's nInit refuses; the screen classes answer as for no screens,
 * whatever the project holds.
 */
public class TabletAndScreensScenario extends EngineScenario {
  // Echo's trigger is a stored tablet action; Quiet has no outgoing action.
  private static final String PROJECT =
      "[Project]\nVersion=2\n"
          + "[Preset.0]\nName=Verse\nActive=1\n"
          + "Name0=Echo\nIncoming0=TAB:<Incoming Action=\"Tablet\"><Type>ExpressButton</Type>"
          + "<ButtonIndex num=\"2\"/><ButtonType>Down</ButtonType></Incoming>\n"
          + "Outgoing0=MID180ppqq\nOptions0=Actv01Stop00OutO01\n"
          + "Name1=Quiet\nIncoming1=MID1B0077F\nOutgoing1=\nOptions1=Actv01Stop00OutO01\n";

  @BeforeClass
  public static void startEngine() throws Exception {
    Engine.start();
    Engine.openProject(PROJECT, false);
    Record.drain();
  }

  @Test
  public void aStoredTabletActionIsNoTabletAction() {
    assertEquals(
        "java.lang.Exception: Internal Error: 0.0: TransAction of type 12 requested, but got type 0!",
        Failure.of(() -> TTransTabletAction.nInit(0, 0, true)));
    assertEquals(0, TTransTabletAction.nInit(0, 1, false));
    // The getters with no handle.
    assertEquals(-1, TTransTabletAction.__getTabletType(0));
    assertFalse(TTransTabletAction.nIsButtonDown(0));
    assertNull(TTransTabletAction.__getPenDataVariables(0));
    assertNull(TTransTabletAction.nGetExpressButtonText(0));
    assertEquals("", TTransTabletAction.__getDescription(0));
  }

  @Test
  public void theTabletNamesAndNoTablet() {
    String[] parameters = TTransTabletAction.getAllPenDataParameters();
    assertEquals(11, parameters.length);
    assertEquals("tangent pressure", parameters[4]);
    String[] scales = TTransTabletAction.getAllPenDataScales();
    assertEquals(10, scales.length);
    assertEquals("MIDI 14-bit [0..16383]", scales[4]);
    assertFalse(TabletJNI.hasTablet());
  }

  @Test
  public void theScreenClassesAnswerAsForNoScreens() {
    assertFalse(ScreenManager.hasScreens());
    assertEquals(0, ScreenManager.nGetScreenCount());
    assertEquals(-1, ScreenManager.nGetScreenID(0));
    assertEquals(-1, ScreenManager.nAdd());
    assertFalse(ScreenManager.nRemoveByID(1));

    assertEquals(0, Screen.nGetControlCount(1));
    assertEquals(-1, Screen.nAddControl(1, 3));
    assertEquals(-1, Screen.nAddControlFromXMLString(1, "<ScreenControl Type=\"Button\"/>"));
    assertEquals(-1, Screen.nDuplicateControl(1, 0));
    assertFalse(Screen.nMoveControl(1, 0, 1));
    assertFalse(Screen.nRemoveControl(1, 0));
    assertNull(Screen.nGetName(1));
    assertNull(Screen.nGetBackgroundImage(1));
    Screen.nSetBackgroundImage(1, null);
    Screen.nFireChangeEvent(1);

    assertEquals(-1, ScreenControl.nGetID(1, 0));
    assertEquals(-1, ScreenControl.nGetType(1, 0));
    assertEquals(0, ScreenControl.nGetIntParam(1, 0, 8));
    assertEquals(0.0, ScreenControl.nGetDoubleParam(1, 0, 1), 0.0);
    assertEquals("", ScreenControl.nGetStringParam(1, 0, 0));
    assertEquals("", ScreenControl.nToXMLString(1, 0));
    assertFalse(ScreenControl.nSetIntParam(1, 0, 8, 5));
    assertFalse(ScreenControl.nSetDoubleParam(1, 0, 1, 2.5));
    assertFalse(ScreenControl.nSetStringParam(1, 0, 0, "Knob"));
    assertFalse(ScreenControl.nApplyXMLString(1, 0, null));
    ScreenControl.nFireChangeEvent(1, 0);
  }

  @Test
  public void noTranslatorHoldsAScreenAction() {
    assertEquals(0, ScreenAction.nGetInstance(0, 1, false));
    assertEquals(
        "java.lang.Exception: Internal Error: 0.1: TransAction of type 13 requested, but got type 1!",
        Failure.of(() -> ScreenAction.nGetInstance(0, 1, true)));
    assertEquals(0, ScreenAction.nGetType(0));
    assertEquals(0, ScreenAction.nGetControlParam(0));
    assertEquals("", ScreenAction.nGetControlName(0));
    assertEquals("", ScreenAction.nGetControlStrValue(0));
    assertEquals("", ScreenAction.nGetControlDisplayValue(0));
    assertEquals("", ScreenAction.nGetScreenName(0));
    assertEquals("", ScreenAction.nGetWindowName(0));
    assertArrayEquals(new String[0], ScreenAction.getProjectWindowNames());
    ScreenAction.nCreateShowTranslation(0, 1, false, "Main", "Window");
    ScreenAction.nCreateHideTranslation(0, 1, false, "Window");
    ScreenAction.nCreateSetControlIntValueTranslation(0, 1, false, "Main", "Fader", 8, 64);
    ScreenAction.nCreateSetControlStrValueTranslation(0, 1, false, "Main", "Label", 5, "Hi");
    // The project is as it was: Quiet still has no outgoing action.
    assertEquals(0, ScreenAction.nGetInstance(0, 1, false));
  }
}
