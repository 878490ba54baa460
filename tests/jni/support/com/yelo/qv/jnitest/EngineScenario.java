package com.yelo.qv.jnitest;

import com.yelo.qv.jni.QVHighLevel;
import org.junit.AfterClass;
import org.junit.Before;
import org.junit.BeforeClass;

/**
 * The set-up the scenarios share: the engine started once for the class,
 * without arguments, and deleted after its last test; and, where the
 * scenario gives one, its project written and opened afresh before each
 * test, so that no test sees another's edits. The scenario's own @Before
 * methods run after the project is open.
 *
 * A scenario whose engine needs simulated devices or arguments first
 * declares a static startEngine() of its own: JUnit runs that one instead
 * of this, which it shadows (the name must be the same).
 */
public abstract class EngineScenario {
  private final String project;
  private final boolean startsProject;

  /** No project before the tests. */
  protected EngineScenario() {
    this(null, false);
  }

  /** The project's text, opened before each test; started with it when asked. */
  protected EngineScenario(String project, boolean startsProject) {
    this.project = project;
    this.startsProject = startsProject;
  }

  @BeforeClass
  public static void startEngine() throws Exception {
    Engine.start();
  }

  @AfterClass
  public static void deleteEngine() {
    QVHighLevel.delete();
  }

  @Before
  public void openProject() throws Exception {
    if (project != null) Engine.openProject(project, startsProject);
  }
}
