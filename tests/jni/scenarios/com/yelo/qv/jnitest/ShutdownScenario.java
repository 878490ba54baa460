package com.yelo.qv.jnitest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertThrows;
import static org.junit.Assert.assertTrue;

import com.yelo.qv.jni.GUIEvents;
import com.yelo.qv.jni.QVHighLevel;
import java.util.Arrays;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.Test;

/**
 * The interface's delete while the library's threads run: a periodic timer
 * sends to Synth, Keys plays notes that the engine echoes, the event monitor
 * posts its bits. Everything stops, and a native called afterwards fails
 * with an exception instead of touching what is gone.
 */
public class ShutdownScenario {
  private static final String PROJECT =
      "[Project]\nVersion=2\n"
          + "[Preset.0]\nName=Live\nActive=1\n"
          + "Name0=Start\nIncoming0=EnDi02\nOutgoing0=Tim0TimS0005Blink0:0:10\n"
          + "Options0=Actv01Stop00OutO01\n"
          + "Name1=Blink\nIncoming1=Tim0TimT0005Blink\nOutgoing1=MID1B00740\n"
          + "Options1=Actv01Stop00OutO01\n"
          + "Name2=Echo\nIncoming2=MID190ppqq\nOutgoing2=MID180ppqq\n"
          + "Options2=Actv01Stop00OutO01\n";

  /** Waits (at most ten seconds) until Synth has received the packet. */
  private static boolean synthReceives(long synth, String packet) throws InterruptedException {
    long deadline = System.nanoTime() + 10_000_000_000L;
    while (System.nanoTime() < deadline) {
      if (Arrays.asList(SimulatedSystem.received(synth)).contains(packet)) return true;
      Thread.sleep(1);
    }
    return false;
  }

  @Test
  public void deleteStopsTimersMidiAndTheMonitor() throws Exception {
    Engine.load();
    long keys = SimulatedSystem.addSource("Keys");
    long synth = SimulatedSystem.addDestination("Synth");
    Engine.start("-midiin", "Keys", "-midiout", "Synth");
    assertTrue(GUIEvents.setEventTypeEnabled(4, true));
    assertTrue(GUIEvents.setEventTypeEnabled(9, true));
    Engine.write("live.yqvp", PROJECT);
    QVHighLevel.openProject(Engine.file("live.yqvp"), true);
    assertArrayEquals(new String[] {"Blink"}, QVHighLevel.getTimerNames());
    assertTrue(synthReceives(synth, "B0 07 40"));

    AtomicBoolean stop = new AtomicBoolean();
    Thread player = new Thread(() -> {
      for (int note = 0; !stop.get(); note = (note + 1) % 128) {
        SimulatedSystem.send(keys, new byte[] {(byte) 0x90, (byte) note, 0x7F});
      }
    }, "player");
    player.start();
    assertTrue(synthReceives(synth, "80 01 7F"));
    assertNotNull(Record.await(r -> r.type == 4 && r.value1 != 0, null));

    QVHighLevel.delete();

    stop.set(true);
    player.join();
    assertTrue(SimulatedSystem.waitUntilIdle());
    int received = SimulatedSystem.received(synth).length;
    SimulatedSystem.send(keys, new byte[] {(byte) 0x90, 0x3C, 0x7F});
    assertTrue(SimulatedSystem.waitUntilIdle());
    assertEquals(received, SimulatedSystem.received(synth).length);

    Exception after = assertThrows(Exception.class, QVHighLevel::getPresetNames);
    assertEquals(Exception.class, after.getClass());
    assertNotEquals("", after.getMessage());
    // delete without an application object does nothing.
    QVHighLevel.delete();
  }
}
