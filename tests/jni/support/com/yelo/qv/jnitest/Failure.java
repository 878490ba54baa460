package com.yelo.qv.jnitest;

import static org.junit.Assert.assertThrows;

import org.junit.function.ThrowingRunnable;

/** What a call that must fail raised, in one line to compare. */
public final class Failure {
  private Failure() {}

  /** The exception the call raises: its exact class, then ": " and its message. */
  public static String of(ThrowingRunnable call) {
    Throwable thrown = assertThrows(Throwable.class, call);
    return thrown.getClass().getName() + ": " + thrown.getMessage();
  }
}
