package com.yelo.qv.jnitest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;

import com.yelo.qv.jni.QVHighLevel;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * The scenarios' side of the engine: loads the libraries, starts the engine
 * the way the interface does, and keeps files in the test's home folder
 * (the temporary HOME that the runner made).
 */
public final class Engine {
  public static final Path HOME = Paths.get(System.getProperty("qv.home"));

  static {
    System.loadLibrary("qv");
    System.loadLibrary("qv_jnitest");
  }

  private Engine() {}

  /** Loads the libraries, when nothing else has yet. */
  public static void load() {}

  public static String programFile() {
    return HOME.resolve("Applications/Ovanti").toString();
  }

  public static String file(String name) {
    return HOME.resolve(name).toString();
  }

  public static void write(String name, String text) throws IOException {
    Files.write(HOME.resolve(name), text.getBytes(StandardCharsets.UTF_8));
  }

  public static byte[] read(String name) throws IOException {
    return Files.readAllBytes(HOME.resolve(name));
  }

  /** Writes the project's text to project.yqvp and opens it, started when asked. */
  public static void openProject(String text, boolean start) throws IOException {
    write("project.yqvp", text);
    QVHighLevel.openProject(file("project.yqvp"), start);
  }

  /**
   * Saves the project to saved.yqvp, closes it and opens the saved file
   * again; returns the file's text.
   */
  public static String saveAndReopen() throws IOException {
    String file = file("saved.yqvp");
    assertTrue(QVHighLevel.saveProject(file));
    QVHighLevel.closeProject();
    QVHighLevel.openProject(file, false);
    return new String(read("saved.yqvp"), StandardCharsets.ISO_8859_1);
  }

  /** Create, command line, init, settings and start, as the interface calls them. */
  public static void start(String... arguments) throws IOException {
    Files.createDirectories(HOME.resolve("Applications"));
    QVHighLevel.nCreate(programFile());
    QVHighLevel.setCommandLineArgs(arguments);
    assertEquals(0, QVHighLevel.nInit());
    assertFalse(QVHighLevel.hasCloseParam());
    assertEquals(0, QVHighLevel.parseCommandLineArgs());
    QVHighLevel.readSettings();
    QVHighLevel.start();
  }
}
