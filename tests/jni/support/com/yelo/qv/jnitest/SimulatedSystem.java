package com.yelo.qv.jnitest;

/**
 * The world outside the engine, for the scenarios: simulated MIDI devices
 * of the in-process MIDI service and the stand-in document opener. Natives
 * of the test library libqv_jnitest.so, which drives libqv.so's test
 * controls.
 */
public final class SimulatedSystem {
  private SimulatedSystem() {}

  /** Adds a device with one source of that name; its source. */
  public static native long addSource(String name);
  /** Adds a device with one destination of that name; its destination. */
  public static native long addDestination(String name);
  /** The source sends the bytes as one packet. */
  public static native void send(long source, byte[] bytes);
  /** What the destination received, one "90 3C 7F" text per packet. */
  public static native String[] received(long destination);
  /** Waits (at most 10 s) until every delivery has been made. */
  public static native boolean waitUntilIdle();
  /** Adds a device with one source (source set) or destination of that name; the device. */
  public static native long addDevice(String name, boolean source);
  /** Removes the device, as unplugging it does. */
  public static native void removeDevice(long device);
  /** The program the engine starts to open documents. */
  public static native void setDocumentOpener(String program);
}
