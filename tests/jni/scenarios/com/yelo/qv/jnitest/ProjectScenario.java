package com.yelo.qv.jnitest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.yelo.qv.jni.QVHighLevel;
import java.io.File;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Arrays;
import org.junit.Before;
import org.junit.Test;

/**
 * The interface's road through the library: the engine created and started
 * from Java, a project built, saved, closed, reopened and read back, the
 * settings, the constants and the engine's lists.
 */
public class ProjectScenario extends EngineScenario {
  @Before
  public void emptyProject() {
    QVHighLevel.closeProject();
    Record.drain();
  }

  @Test
  public void constantsAndNames() {
    assertEquals("Yelo's Ovanti", QVHighLevel.nGetAppBaseName());
    assertEquals("Yelo's Ovanti Pro", QVHighLevel.nGetAppNameWithEdition());
    assertEquals("Yelo's Ovanti Pro", QVHighLevel.nGetAppFullName());
    assertEquals("Pro", QVHighLevel.nGetEdition());
    assertFalse(QVHighLevel.getCopyrightNotice().isEmpty());
    assertTrue(QVHighLevel.getApplicationURL().startsWith("https://"));
    assertTrue(QVHighLevel.getContactURL().startsWith("https://"));
    assertTrue(QVHighLevel.getForumURL().startsWith("https://"));
    assertEquals(5, QVHighLevel.getMaxVirtualMidiPortCount());
    assertEquals(2, QVHighLevel.getSupportedProjectFileVersion());
    assertEquals(16, QVHighLevel.getVersionFlags());
    assertEquals(Engine.programFile() + "/Contents/Resources/presets",
                 QVHighLevel.getInstalledPresetsDir());
    assertEquals(Engine.HOME + "/Documents/Yelo's Ovanti/Presets",
                 QVHighLevel.getDefaultPresetsDir());
    assertEquals(1, QVHighLevel.nGetActionTypeFromMagic("MID190ppqq"));
    assertEquals(4, QVHighLevel.nGetActionTypeFromMagic("Tim0TimT0005Blink"));
    assertEquals(0, QVHighLevel.nGetActionTypeFromMagic("XXXX"));
    assertFalse(QVHighLevel.getMidiStringName("90 3C 7F").isEmpty());
  }

  // One preset whose two translators echo and swallow MIDI.
  private static final String BASE_PROJECT =
      "[Project]\nVersion=2\n"
          + "[Preset.0]\nName=Verse\nActive=1\n"
          + "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\nOptions0=Actv01Stop00OutO01\n"
          + "Name1=Quiet\nIncoming1=MID1B0077F\nOutgoing1=\nOptions1=Actv01Stop00OutO01\n";

  @Test
  public void aProjectEditedFromJavaIsSavedAndReadBack() throws Exception {
    Engine.write("base.yqvp", BASE_PROJECT);
    assertArrayEquals(new String[] {"true", "Verse"},
                      QVHighLevel.openProject(Engine.file("base.yqvp"), false));
    // A character beyond U+FFFF and an accented letter pass through as the
    // bytes Java gives them.
    String author = "Zo\u00eb \uD83C\uDFB9";
    assertArrayEquals(new String[] {"true", "Chorus"}, QVHighLevel.addPreset("Chorus"));
    assertEquals(0, QVHighLevel.addPreset("Verse").length);
    QVHighLevel.setPresetEnabled(1, false);
    QVHighLevel.SetAlwaysActivePresetSwitchIgnore(1, true);
    QVHighLevel.renameTranslator(0, 1, "Silent");
    QVHighLevel.setTranslatorEnabled(0, 1, false);
    QVHighLevel.setEnableProcessing(0, 1, true);
    QVHighLevel.setTranslatorSwallow(0, 1, true);
    QVHighLevel.setAuthorName(author);
    QVHighLevel.setAuthorContact("ann@example.org");
    QVHighLevel.setAuthorComments("two presets");
    QVHighLevel.setAuthorWWW("https://example.org");
    QVHighLevel.setAuthorCopyright("(c) Ann");
    String file = Engine.file("edited.yqvp");
    assertTrue(QVHighLevel.saveProject(file));
    String saved = new String(Files.readAllBytes(Paths.get(file)), StandardCharsets.ISO_8859_1);
    assertTrue(saved, saved.contains("Author=Zo\u00c3\u00ab \u00ed\u00a0\u00bc\u00ed\u00be\u00b9"));

    QVHighLevel.closeProject();
    assertEquals(0, QVHighLevel.getPresetNames().length);
    assertEquals("", QVHighLevel.getAuthorName());

    assertArrayEquals(new String[] {"true", "Verse", "false", "Chorus"},
                      QVHighLevel.openProject(file, false));
    assertArrayEquals(new String[] {"Verse", "Chorus"}, QVHighLevel.getPresetNames());
    assertEquals(author, QVHighLevel.getAuthorName());
    assertEquals("ann@example.org", QVHighLevel.getAuthorContact());
    assertEquals("two presets", QVHighLevel.getAuthorComments());
    assertEquals("https://example.org", QVHighLevel.getAuthorWWW());
    assertEquals("(c) Ann", QVHighLevel.getAuthorCopyright());
    assertEquals(2, QVHighLevel.getLoadedProjectFileVersion());
    assertTrue(QVHighLevel.isPresetEnabled(0));
    assertFalse(QVHighLevel.isPresetEnabled(1));
    assertTrue(QVHighLevel.IsAlwaysActivePresetSwitchIgnore(1));
    assertEquals(2, QVHighLevel.getTranslatorCount(0));
    assertArrayEquals(new String[] {"Echo", "true", "false"},
                      QVHighLevel.getTranslatorGeneralInfo(0, 0));
    assertArrayEquals(new String[] {"Silent", "false", "true"},
                      QVHighLevel.getTranslatorGeneralInfo(0, 1));
    assertFalse(QVHighLevel.isTranslatorEnabled(0, 1));
    assertFalse(QVHighLevel.isOutputOriginal(0, 1));
    assertTrue(QVHighLevel.isOutputOriginal(0, 0));
    // Five display strings per translator: active, name, trigger, action, options.
    assertEquals(10, QVHighLevel.getTranslators(0).length);
    assertEquals("Echo", QVHighLevel.getTranslator(0, 0)[1]);
    assertEquals(0, QVHighLevel.nIsPreset("Verse", false));
    assertEquals(1, QVHighLevel.nIsPreset("", true));
    assertEquals(-1, QVHighLevel.nIsPreset("Bridge", false));
    assertTrue(QVHighLevel.startProject());
  }

  /** Polls the engine switch until it is off; false after ten seconds. */
  private static boolean engineSwitchesOff() throws InterruptedException {
    long deadline = System.nanoTime() + 10_000_000_000L;
    while (QVHighLevel.isEngineEnabled()) {
      if (System.nanoTime() > deadline) return false;
      Thread.sleep(1);
    }
    return true;
  }

  @Test
  public void aLoadedProjectStartsAndRestartsAClosedOneDoesNot() throws Exception {
    // Starting the project switches processing off.
    Engine.write("starts.yqvp",
                 "[Project]\nVersion=2\n[Preset.0]\nName=Verse\nActive=1\n"
                     + "Name0=Off\nIncoming0=EnDi02\nOutgoing0=EnDi00\n"
                     + "Options0=Actv01Stop00OutO01\n");
    assertArrayEquals(new String[] {"true", "Verse"},
                      QVHighLevel.openProject(Engine.file("starts.yqvp"), false));
    assertTrue(QVHighLevel.isEngineEnabled());
    assertTrue(QVHighLevel.startProject());
    assertTrue(engineSwitchesOff());
    QVHighLevel.setEngineEnabled(true);
    QVHighLevel.restartProject();
    assertTrue(engineSwitchesOff());

    QVHighLevel.setEngineEnabled(true);
    QVHighLevel.closeProject();
    assertFalse(QVHighLevel.startProject());
    QVHighLevel.restartProject();
    assertEquals(0, QVHighLevel.getPresetNames().length);
    assertTrue(QVHighLevel.isEngineEnabled());

    assertArrayEquals(new String[] {"true", "Verse"},
                      QVHighLevel.openProject(Engine.file("starts.yqvp"), true));
    assertTrue(engineSwitchesOff());
    QVHighLevel.setEngineEnabled(true);
  }

  @Test
  public void presetsAndTranslatorsMoveAndGo() {
    QVHighLevel.addPreset("A");
    QVHighLevel.addPreset("B");
    QVHighLevel.movePreset(0, 1);
    assertArrayEquals(new String[] {"B", "A"}, QVHighLevel.getPresetNames());
    QVHighLevel.renamePreset(1, "C");
    assertArrayEquals(new String[] {"true", "C"}, QVHighLevel.getPreset(1));
    assertEquals(0, QVHighLevel.getPreset(7).length);
    assertTrue(QVHighLevel.isPresetIndexValid(1));
    assertFalse(QVHighLevel.isPresetIndexValid(2));
    QVHighLevel.addTranslator(0, "One");
    QVHighLevel.addTranslator(0, "Two");
    assertEquals(0, QVHighLevel.moveTranslator(0, 0, 1));
    assertEquals("Two", QVHighLevel.getTranslatorGeneralInfo(0, 0)[0]);
    QVHighLevel.deleteTranslator(0, 0);
    assertEquals(1, QVHighLevel.getTranslatorCount(0));
    QVHighLevel.deletePreset(0);
    assertArrayEquals(new String[] {"C"}, QVHighLevel.getPresetNames());
  }

  @Test
  public void textExportsWriteTheirFiles() {
    QVHighLevel.addPreset("Verse");
    QVHighLevel.addTranslator(0, "Echo");
    String project = Engine.file("project.txt");
    String preset = Engine.file("preset.txt");
    QVHighLevel.saveProjectAsTextFile(project);
    QVHighLevel.savePresetAsTextFile(preset, 0);
    assertTrue(new File(project).length() > 0);
    assertTrue(new File(preset).length() > 0);
  }

  @Test
  public void settingsAreWrittenReadAndMoved() throws Exception {
    String writing = QVHighLevel.getSettingsFilenameForWriting();
    assertFalse(writing.isEmpty());
    assertEquals(writing, QVHighLevel.getSettingsFilenameForReading());
    QVHighLevel.setFriendlyDescription(false);
    QVHighLevel.saveSettings();
    assertTrue(writing, new File(writing).exists());
    String exported = Engine.file("exported.yqvs");
    QVHighLevel.exportSettings(exported);
    assertTrue(new File(exported).exists());
    QVHighLevel.importSettings(exported);
    QVHighLevel.setFriendlyDescription(true);
  }

  @Test
  public void theEnginesListsAndSwitches() {
    String[] locals = QVHighLevel.getVariableValues(false, false);
    assertEquals(10, locals.length);
    assertEquals("oo=0", locals[0]);
    assertEquals(0, QVHighLevel.getVariableValues(true, true).length);
    assertEquals(360, QVHighLevel.getVariableValues(true, false).length);
    String[] names = QVHighLevel.nGetAllVariableNames();
    assertEquals(370, names.length);
    assertEquals("oo", names[0]);
    assertNull(QVHighLevel.nGetDeviceList(true, false, true));
    assertNull(QVHighLevel.nGetDeviceList(false, true, false));
    assertNotNull(QVHighLevel.getTimerNames());
    assertEquals(0, QVHighLevel.getTimerNames().length);
    int[] outgoing = QVHighLevel.getOutgoingPlugins();
    int[] incoming = QVHighLevel.getIncomingPlugins();
    assertTrue(Arrays.toString(outgoing), Arrays.stream(outgoing).anyMatch(t -> t == 1));
    assertTrue(Arrays.toString(incoming), Arrays.stream(incoming).anyMatch(t -> t == 4));
    assertTrue(QVHighLevel.isEngineEnabled());
    QVHighLevel.setEngineEnabled(false);
    assertFalse(QVHighLevel.isEngineEnabled());
    QVHighLevel.setEngineEnabled(true);
    assertTrue(QVHighLevel.isEngineEnabled());
    QVHighLevel.panic();
    assertFalse(QVHighLevel.isEngineEnabled());
    QVHighLevel.setEngineEnabled(true);
  }
}
