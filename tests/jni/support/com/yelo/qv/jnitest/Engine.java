package com.yelo.qv.jnitest;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;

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
