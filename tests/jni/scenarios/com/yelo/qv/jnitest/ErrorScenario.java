package com.yelo.qv.jnitest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import com.yelo.qv.jni.GUIEvents;
import com.yelo.qv.jni.QVHighLevel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.Before;
import org.junit.Test;

/**
 * Failures as the interface meets them: the library's texts raised as
 * java.lang.Exception, arguments the library cannot take raised as
 * IllegalArgumentException, and nothing changed by a failed call.
 */
public class ErrorScenario extends EngineScenario {
  private static final String PROJECT =
      "[Project]\nVersion=2\n"
          + "[Preset.0]\nName=Verse\nActive=1\n"
          + "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\nOptions0=Actv01Stop00OutO01\n";

  public ErrorScenario() {
    super(PROJECT, false);
  }

  @Before
  public void drainFeed() {
    Record.drain();
  }

  @Test
  public void theFacadesTextsArriveAsExceptions() {
    assertEquals("java.lang.Exception: internal error: preset with index '5' not found "
                     + "[getTransMsgFromPreset]",
                 Failure.of(() -> QVHighLevel.getTranslator(5, 0)));
    assertEquals("java.lang.Exception: internal error: Translator with index '3' not found "
                     + "[getTransMsgFromPreset]",
                 Failure.of(() -> QVHighLevel.getTranslatorGeneralInfo(0, 3)));
    assertEquals("java.lang.Exception: internal error: a translator needs a name "
                     + "[renameTranslator]",
                 Failure.of(() -> QVHighLevel.renameTranslator(0, 0, "")));
    assertEquals("java.lang.Exception: internal error: preset with index '9' not found "
                     + "[getPresetCount]",
                 Failure.of(() -> QVHighLevel.getTranslatorCount(9)));
    assertArrayEquals(new String[] {"Echo", "true", "false"},
                      QVHighLevel.getTranslatorGeneralInfo(0, 0));
  }

  @Test
  public void aProjectThatCannotBeOpenedLeavesTheOpenOne() {
    assertEquals("java.lang.Exception: Error loading project",
                 Failure.of(() -> QVHighLevel.openProject(Engine.file("missing.yqvp"), true)));
    assertArrayEquals(new String[] {"Verse"}, QVHighLevel.getPresetNames());
    assertEquals(1, QVHighLevel.getTranslatorCount(0));
  }

  @Test
  public void aFailedSaveIsReported() throws Exception {
    // A file where the folder would have to be.
    Engine.write("blocker", "");
    String file = Engine.file("blocker/p.yqvp");
    assertEquals("java.lang.Exception: Error saving project to file.",
                 Failure.of(() -> QVHighLevel.saveProject(file)));
  }

  @Test
  public void nullArgumentsAreIllegal() {
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument name is null",
                 Failure.of(() -> QVHighLevel.addPreset(null)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument file is null",
                 Failure.of(() -> QVHighLevel.openProject(null, false)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument text is null",
                 Failure.of(() -> QVHighLevel.setAuthorName(null)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: the string array is null",
                 Failure.of(() -> QVHighLevel.setCommandLineArgs(null)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: element 1 of the string "
                     + "array is null",
                 Failure.of(() -> QVHighLevel.setCommandLineArgs(new String[] {"-verbose", null})));
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument file is null",
                 Failure.of(() -> QVHighLevel.executeFile(null, null, null)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument code is null",
                 Failure.of(() -> QVHighLevel.nGetActionTypeFromMagic(null)));
    assertArrayEquals(new String[] {"Verse"}, QVHighLevel.getPresetNames());
  }

  @Test
  public void aHeaderThatCannotTakeTheRecordLeavesItQueued() {
    assertThrows(Exception.class, () -> QVHighLevel.openProject(Engine.file("gone.yqvp"), false));
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument header is null",
                 Failure.of(() -> GUIEvents.getLogEvent(null)));
    assertEquals("java.lang.IllegalArgumentException: Internal error: the header array holds "
                     + "fewer than 5 elements",
                 Failure.of(() -> GUIEvents.getLogEvent(new int[4])));
    Record error = Record.poll();
    assertEquals(1, error.type);
    assertTrue(error.text, error.text.contains("gone.yqvp"));
    assertNull(Record.poll());
  }

  @Test
  public void anEmptyFeedLeavesTheHeaderAsItWas() {
    int[] header = {7, 7, 7, 7, 7, 7};
    assertNull(GUIEvents.getLogEvent(header));
    assertArrayEquals(new int[] {7, 7, 7, 7, 7, 7}, header);
  }

  @Test
  public void executeFileOpensTheSameFileWhateverItsOtherArguments() throws Exception {
    Path stub = Engine.HOME.resolve("opener.sh");
    Path log = Engine.HOME.resolve("opened.txt");
    Files.write(stub, ("#!/bin/sh\necho \"$@\" >> '" + log + "'\n").getBytes());
    assertTrue(stub.toFile().setExecutable(true));
    SimulatedSystem.setDocumentOpener(stub.toString());
    String document = Engine.file("notes.txt");
    assertTrue(QVHighLevel.executeFile(document, null, null));
    assertTrue(QVHighLevel.executeFile(document, "-x", Engine.HOME.toString()));
    assertEquals(List.of(document, document), Files.readAllLines(log));
    assertEquals("java.lang.IllegalArgumentException: Internal error: argument directory is "
                     + "null",
                 Failure.of(() -> QVHighLevel.executeFile(document, "", null)));
  }
}
