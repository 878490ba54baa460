package com.yelo.qv.jnitest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertTrue;

import com.yelo.qv.jni.GUIEvents;
import com.yelo.qv.jni.QVHighLevel;
import java.util.ArrayList;
import java.util.List;
import org.junit.Before;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * The interface's poll of the event feed while MIDI flows through simulated
 * devices: Keys plays into the engine, whose translator echoes every note-on
 * as a note-off to Synth.
 */
public class EventFeedScenario extends EngineScenario {
  private static final String PROJECT =
      "[Project]\nVersion=2\n"
          + "[Preset.0]\nName=Verse\nActive=1\n"
          + "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\nOptions0=Actv01Stop00OutO01\n";

  private static long keys;
  private static long synth;

  @BeforeClass
  public static void startEngine() throws Exception {
    Engine.load();
    keys = SimulatedSystem.addSource("Keys");
    synth = SimulatedSystem.addDestination("Synth");
    assertNotEquals(0, keys);
    assertNotEquals(0, synth);
    Engine.start("-midiin", "Keys", "-midiout", "Synth");
    Engine.openProject(PROJECT, true);
    assertArrayEquals(new String[] {"Keys"}, QVHighLevel.nGetDeviceList(true, true, false));
    assertArrayEquals(new String[] {"Synth"}, QVHighLevel.nGetDeviceList(false, true, false));
  }

  @Before
  public void emptyFeed() {
    for (int type = 2; type <= 10; ++type) GUIEvents.setEventTypeEnabled(type, false);
    GUIEvents.setLogTimeStamps(false);
    assertTrue(SimulatedSystem.waitUntilIdle());
    Record.drain();
  }

  private static void play(int status, int note, int velocity) {
    SimulatedSystem.send(keys, new byte[] {(byte) status, (byte) note, (byte) velocity});
  }

  @Test
  public void recordTypesAreSwitchedOnAndOff() {
    assertTrue(GUIEvents.isEventTypeEnabled(1));
    assertFalse(GUIEvents.isEventTypeEnabled(9));
    assertTrue(GUIEvents.setEventTypeEnabled(9, true));
    assertTrue(GUIEvents.isEventTypeEnabled(9));
    assertTrue(GUIEvents.setEventTypeEnabled(9, false));
    assertFalse(GUIEvents.isEventTypeEnabled(9));
    assertFalse(GUIEvents.setEventTypeEnabled(0, true));
    assertFalse(GUIEvents.setEventTypeEnabled(13, true));
    assertFalse(GUIEvents.isEventTypeEnabled(40));
    assertFalse(GUIEvents.isEventTypeEnabled(-1));
  }

  @Test
  public void aNoteInAndItsEchoOutArriveInOrderWithTheirFields() throws Exception {
    GUIEvents.setEventTypeEnabled(9, true);
    GUIEvents.setEventTypeEnabled(10, true);
    play(0x90, 0x3C, 0x7F);
    List<Record> before = new ArrayList<>();
    Record out = Record.await(r -> r.type == 10, before);
    assertNotNull(before.toString(), out);
    assertEquals("80 3C 7F", out.text);
    assertEquals(0, out.value4);
    Record in = before.stream().filter(r -> r.type == 9).findFirst().orElse(null);
    assertNotNull(before.toString(), in);
    assertEquals("90 3C 7F", in.text);
    assertEquals(0, in.value1);
    assertEquals(0, in.value2);
    assertEquals(0, in.value3);
    assertEquals(0, in.value4);
    assertTrue(SimulatedSystem.waitUntilIdle());
    String[] received = SimulatedSystem.received(synth);
    assertEquals("80 3C 7F", received[received.length - 1]);
  }

  @Test
  public void timeStampsFillTheLastValue() throws Exception {
    GUIEvents.setEventTypeEnabled(9, true);
    GUIEvents.setLogTimeStamps(true);
    play(0x90, 0x40, 0x10);
    Record in = Record.await(r -> r.type == 9, null);
    assertNotNull(in);
    assertEquals("90 40 10", in.text);
    assertNotEquals(0, in.value4);
  }

  @Test
  public void theTranslationLogsNameTypePresetAndTranslator() throws Exception {
    GUIEvents.setEventTypeEnabled(6, true);
    GUIEvents.setEventTypeEnabled(7, true);
    play(0x90, 0x41, 0x20);
    List<Record> before = new ArrayList<>();
    Record out = Record.await(r -> r.type == 7, before);
    assertNotNull(before.toString(), out);
    assertEquals(1, out.value1);
    assertEquals(0, out.value2);
    assertEquals(0, out.value3);
    assertFalse(out.text.isEmpty());
    assertTrue(before.toString(), before.stream().anyMatch(r -> r.type == 6 && r.value1 == 1));
  }

  @Test
  public void showEventBitsTellOfMidiInAndOut() throws Exception {
    GUIEvents.setEventTypeEnabled(4, true);
    play(0x90, 0x42, 0x30);
    // A record every 33 ms, with the bits gathered since the one before.
    int bits = 0;
    for (int i = 0; i < 100 && (bits & 6) != 6; ++i) {
      Record shows = Record.await(r -> r.type == 4, null);
      assertNotNull(shows);
      assertEquals("", shows.text);
      bits |= shows.value1;
    }
    assertEquals(6, bits & 6);
  }

  @Test
  public void projectChangesAndDeviceChangesAreRecorded() throws Exception {
    GUIEvents.setEventTypeEnabled(2, true);
    GUIEvents.setEventTypeEnabled(3, true);
    QVHighLevel.addPreset("Chorus");
    Record presets = Record.await(r -> r.type == 2 && r.value1 == 3, null);
    assertNotNull(presets);
    QVHighLevel.deletePreset(1);
    assertNotEquals(0, SimulatedSystem.addSource("Pads"));
    assertNotNull(Record.await(r -> r.type == 3, null));
  }

  @Test
  public void theFeedIsPolledWhileMidiFlows() throws Exception {
    GUIEvents.setEventTypeEnabled(9, true);
    GUIEvents.setEventTypeEnabled(10, true);
    final int notes = 500;
    int before = SimulatedSystem.received(synth).length;
    Thread player = new Thread(() -> {
      for (int i = 0; i < notes; ++i) play(0x90, i % 128, 0x01 + i % 100);
    }, "player");
    player.start();
    int ins = 0;
    int outs = 0;
    long deadline = System.nanoTime() + 20_000_000_000L;
    while ((ins < notes || outs < notes) && System.nanoTime() < deadline) {
      Record record = Record.poll();
      if (record == null) {
        Thread.sleep(1);
      } else if (record.type == 9) {
        ++ins;
      } else if (record.type == 10) {
        ++outs;
      }
    }
    player.join();
    assertEquals(notes, ins);
    assertEquals(notes, outs);
    assertTrue(SimulatedSystem.waitUntilIdle());
    assertEquals(before + notes, SimulatedSystem.received(synth).length);
  }
}
