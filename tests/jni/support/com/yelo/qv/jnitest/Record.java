package com.yelo.qv.jnitest;

import com.yelo.qv.jni.GUIEvents;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Predicate;

/** One record of the event feed, as getLogEvent hands it over. */
public final class Record {
  public final int type;
  public final int value1;
  public final int value2;
  public final int value3;
  public final int value4;
  public final String text;

  private Record(int[] header, String text) {
    type = header[0];
    value1 = header[1];
    value2 = header[2];
    value3 = header[3];
    value4 = header[4];
    this.text = text;
  }

  /** The oldest record, or null when none waits. */
  public static Record poll() {
    int[] header = new int[5];
    String text = GUIEvents.getLogEvent(header);
    return text == null ? null : new Record(header, text);
  }

  /** Every record waiting now, oldest first. */
  public static List<Record> drain() {
    List<Record> records = new ArrayList<>();
    for (Record record = poll(); record != null; record = poll()) records.add(record);
    return records;
  }

  /**
   * Polls until a record matches; the records before it are added to
   * skipped (when not null). Null after ten seconds without one.
   */
  public static Record await(Predicate<Record> wanted, List<Record> skipped)
      throws InterruptedException {
    long deadline = System.nanoTime() + 10_000_000_000L;
    while (System.nanoTime() < deadline) {
      Record record = poll();
      if (record == null) {
        Thread.sleep(1);
      } else if (wanted.test(record)) {
        return record;
      } else if (skipped != null) {
        skipped.add(record);
      }
    }
    return null;
  }

  @Override
  public String toString() {
    return type + ":" + value1 + "," + value2 + "," + value3 + "," + value4 + ":" + text;
  }
}
