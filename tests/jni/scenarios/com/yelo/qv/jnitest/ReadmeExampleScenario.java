package com.yelo.qv.jnitest;

import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.Test;

/**
 * The Java example of the README, built from it as it stands (PrintFeed, in
 * the unnamed package, so reached by name): it loads a project and prints
 * the engine's log feed.
 */
public class ReadmeExampleScenario {
  private static final Path HOME = Paths.get(System.getProperty("qv.home"));

  @Test
  public void theExampleLoadsAProjectAndPrintsTheLogFeed() throws Exception {
    Path project = HOME.resolve("transpose.yqvp");
    Files.write(project, ("[Preset.0]\nName=Live\nActive=1\nName0=C4 up a tone\n"
        + "Incoming0=MID1903Cpp\nOutgoing0=MID1903Epp\nOptions0=Actv01Stop00OutO00\n\n"
        + "[Project]\nVersion=2\n").getBytes(StandardCharsets.UTF_8));
    ByteArrayOutputStream printed = new ByteArrayOutputStream();
    PrintStream out = System.out;
    System.setOut(new PrintStream(printed, true, StandardCharsets.UTF_8));
    try {
      Class.forName("PrintFeed").getMethod("main", String[].class)
          .invoke(null, (Object) new String[] {project.toString()});
    } finally {
      System.setOut(out);
    }
    String lines = printed.toString(StandardCharsets.UTF_8);
    System.out.print(lines);
    assertTrue(lines, lines.contains("Activated preset: Live\n"));
    assertTrue(lines, lines.contains("Loaded Project file.\n"));
    assertTrue(lines, lines.contains(
        "Settings saved successfully to " + HOME.resolve(".Yelo/PrintFeed.yqvs") + ".\n"));
    assertFalse(lines, lines.contains("error: "));
  }
}
