package com.yelo.qv.jnitest;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertNotNull;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.yelo.qv.jni.MIDI;
import com.yelo.qv.jni.QVHighLevel;
import com.yelo.qv.jni.TranslatorJNI;
import java.util.Arrays;
import java.util.function.BooleanSupplier;
import org.junit.BeforeClass;
import org.junit.Test;

/**
 * Class MIDI from Java: the simulated devices Keys (an input) and Synth (an
 * output) listed, opened, unplugged while open and listed again; the
 * library's virtual ports; routes and aliases created, changed and
 * deleted; default ports of the project and its presets and the ports of
 * MIDI actions, stored and read back.
 */
public class MidiScenario extends EngineScenario {
  private static final String PROJECT =
      "[Project]\nVersion=2\n"
          + "[Preset.0]\nName=Verse\nActive=1\n"
          + "Name0=Echo\nIncoming0=MID190ppqq\nOutgoing0=MID180ppqq\nOptions0=Actv01Stop00OutO01\n"
          + "Name1=Tick\nIncoming1=Tim0TimT0005Blink\nOutgoing1=MID190407F\n"
          + "Options1=Actv01Stop00OutO01\n";

  private static long keysDevice;

  public MidiScenario() {
    super(PROJECT, false);
  }

  @BeforeClass
  public static void startEngine() throws Exception {
    Engine.load();
    keysDevice = SimulatedSystem.addDevice("Keys", true);
    assertNotEquals(0, SimulatedSystem.addDevice("Synth", false));
    Engine.start();
  }

  private static MIDI.Alias alias(String name, int type, boolean create) {
    return (MIDI.Alias) MIDI.nGetAliasByName(name, type, create);
  }

  private static int keys() {
    return alias("Keys", 1, false).index;
  }

  private static int synth() {
    return alias("Synth", 2, false).index;
  }

  /** Polls until the condition holds, at most ten seconds. */
  private static boolean await(BooleanSupplier condition) throws InterruptedException {
    long deadline = System.nanoTime() + 10_000_000_000L;
    while (System.nanoTime() < deadline) {
      // A forced refresh of the device list.
      QVHighLevel.nGetDeviceList(true, false, true);
      if (condition.getAsBoolean()) return true;
      Thread.sleep(5);
    }
    return false;
  }

  @Test
  public void devicesAreListedOpenedUnpluggedAndListedAgain() throws Exception {
    assertArrayEquals(new String[] {"Keys"}, MIDI.getMidiDevices(true));
    assertArrayEquals(new String[] {"Synth"}, MIDI.getMidiDevices(false));
    MIDI.Alias keys = alias("Keys", 1, false);
    assertEquals("Keys", keys.name);
    assertEquals("Keys", keys.device);
    assertEquals(1, keys.type);
    assertEquals(3, MIDI.nGetMidiDeviceState(keys.index));
    assertEquals(0, MIDI.nGetMidiDeviceState(-1));
    assertEquals(0, MIDI.nGetMidiDeviceState(MIDI.nGetAliasCount()));

    MIDI.nOpenMidiDevice(keys.index);
    assertEquals(4, MIDI.nGetMidiDeviceState(keys.index));
    assertArrayEquals(new String[] {"Keys"}, QVHighLevel.nGetDeviceList(true, true, false));

    SimulatedSystem.removeDevice(keysDevice);
    assertTrue(await(() -> MIDI.getMidiDevices(true).length == 0));
    // Still wanted open: it waits to appear again.
    assertEquals(5, MIDI.nGetMidiDeviceState(keys.index));
    keysDevice = SimulatedSystem.addDevice("Keys", true);
    assertTrue(await(() -> MIDI.nGetMidiDeviceState(keys.index) == 4));
    assertArrayEquals(new String[] {"Keys"}, MIDI.getMidiDevices(true));

    assertTrue(MIDI.nCloseMidiDevice(keys.index));
    assertEquals(3, MIDI.nGetMidiDeviceState(keys.index));
    assertFalse(MIDI.nCloseMidiDevice(-1));
  }

  @Test
  public void aliasesWithoutADeviceCannotBeOpened() throws Exception {
    MIDI.Alias piano = alias("Piano", 1, true);
    assertEquals("", piano.device);
    assertEquals(1, MIDI.nGetMidiDeviceState(piano.index));
    assertFalse(MIDI.nCloseMidiDevice(piano.index));
    assertEquals("java.lang.Exception: MIDI port alias is not assigned to a device",
                 Failure.of(() -> MIDI.nOpenMidiDevice(piano.index)));
    assertTrue(MIDI.nSetAliasDev(piano.index, "Nowhere"));
    assertEquals(2, MIDI.nGetMidiDeviceState(piano.index));
    // A device that is not there is wanted open and opens when it comes.
    MIDI.nOpenMidiDevice(piano.index);
    assertEquals(5, MIDI.nGetMidiDeviceState(piano.index));
    long nowhere = SimulatedSystem.addDevice("Nowhere", true);
    assertTrue(await(() -> MIDI.nGetMidiDeviceState(piano.index) == 4));
    assertTrue(MIDI.nCloseMidiDevice(piano.index));
    SimulatedSystem.removeDevice(nowhere);
    assertTrue(await(() -> MIDI.nGetMidiDeviceState(piano.index) == 2));

    assertTrue(MIDI.nDeleteAlias(piano.index));
    assertEquals(0, MIDI.nGetMidiDeviceState(piano.index));
    assertEquals("java.lang.Exception: Invalid MIDI port",
                 Failure.of(() -> MIDI.nOpenMidiDevice(piano.index)));
    // Nothing more to delete.
    assertFalse(MIDI.nDeleteAlias(piano.index));
    assertFalse(MIDI.nDeleteAlias(-1));
    assertFalse(MIDI.nDeleteAlias(MIDI.nGetAliasCount()));
  }

  @Test
  public void theLibrarysVirtualPorts() throws Exception {
    assertEquals(0, MIDI.getVirtualMidiPortCount());
    assertTrue(MIDI.setVirtualMidiPortCount(2));
    assertEquals(2, MIDI.getVirtualMidiPortCount());
    assertTrue(await(() -> MIDI.getMidiDevices(true).length == 3));
    // In slot order: the library's ports came after Keys.
    assertArrayEquals(
        new String[] {"Keys", "Yelo's Ovanti 1 Virtual In", "Yelo's Ovanti 2 Virtual In"},
        MIDI.getMidiDevices(true));
    assertFalse(MIDI.setVirtualMidiPortCount(6));
    assertFalse(MIDI.setVirtualMidiPortCount(-1));
    assertEquals(2, MIDI.getVirtualMidiPortCount());
    assertTrue(MIDI.setVirtualMidiPortCount(0));
    assertEquals(0, MIDI.getVirtualMidiPortCount());
    assertTrue(await(() -> MIDI.getMidiDevices(true).length == 1));
  }

  private static void assertRoute(int index, int in, int out, Object route) {
    assertNotNull(route);
    MIDI.Route found = (MIDI.Route) route;
    assertEquals(Arrays.asList(index, in, out),
                 Arrays.asList(found.index, found.inAlias, found.outAlias));
  }

  @Test
  public void routesAreCreatedChangedAndRemoved() throws Exception {
    MIDI.removeAllRoutes();
    int first = MIDI.nGetRouteCount();
    int keys = keys();
    int synth = synth();
    int lead = alias("Lead", 2, true).index;
    int route = MIDI.nCreateRoute(keys, synth);
    assertEquals(first, route);
    assertEquals(route, MIDI.nCreateRoute(keys, synth));
    assertEquals(-1, MIDI.nCreateRoute(-1, synth));
    assertEquals(-1, MIDI.nCreateRoute(keys, MIDI.nGetAliasCount()));
    assertEquals(-1, MIDI.nCreateRoute(synth, keys));
    assertRoute(route, keys, synth, MIDI.nGetRoute(route));
    int second = MIDI.nCreateRoute(keys, lead);
    assertEquals(route + 1, second);
    assertEquals(first + 2, MIDI.nGetRouteCount());

    assertTrue(MIDI.nModifyRoute(second, -1, 0));
    assertNull(MIDI.nGetRoute(second));
    assertEquals(first + 2, MIDI.nGetRouteCount());
    // The removed route is gone for good.
    assertFalse(MIDI.nModifyRoute(second, -1, 0));
    assertFalse(MIDI.nModifyRoute(second, keys, lead));
    assertNull(MIDI.nGetRoute(second));
    assertFalse(MIDI.nModifyRoute(first + 2, keys, lead));
    assertFalse(MIDI.nModifyRoute(-1, keys, lead));
    assertNull(MIDI.nGetRoute(-1));

    assertTrue(MIDI.nModifyRoute(route, keys, lead));
    assertRoute(route, keys, lead, MIDI.nGetRoute(route));

    Engine.saveAndReopen();
    int valid = 0;
    for (int i = 0; i < MIDI.nGetRouteCount(); ++i) {
      MIDI.Route loaded = (MIDI.Route) MIDI.nGetRoute(i);
      if (loaded == null) continue;
      ++valid;
      assertEquals(Arrays.asList(keys, lead), Arrays.asList(loaded.inAlias, loaded.outAlias));
    }
    assertEquals(1, valid);
    MIDI.removeAllRoutes();
    for (int i = 0; i < MIDI.nGetRouteCount(); ++i) assertNull(MIDI.nGetRoute(i));
  }

  @Test
  public void theAliasTableIsFilteredAndEdited() {
    int keys = keys();
    int count = MIDI.nGetAliasCount();
    // A device alias outside the project.
    assertNull(MIDI.nGetAlias(keys, true, false, false, true, false, false));
    assertNotNull(MIDI.nGetAlias(keys, true, false, false, true, true, false));
    assertNotNull(MIDI.nGetAlias(keys, true, false, false, true, false, true));
    assertNull(MIDI.nGetAlias(keys, false, true, true, true, true, true));
    assertNull(MIDI.nGetAlias(keys, true, false, true, false, true, true));
    assertNull(MIDI.nGetAliasUsedInProject(keys));
    assertTrue(MIDI.midiAliasExists("keys", true, true));
    assertFalse(MIDI.midiAliasExists("Keys", false, false));

    // A named alias, made and so used in the project.
    MIDI.Alias drums = alias("Drums", 1, true);
    assertEquals(count, drums.index);
    assertEquals(count + 1, MIDI.nGetAliasCount());
    assertNotNull(MIDI.nGetAlias(drums.index, true, false, true, false, false, false));
    assertNull(MIDI.nGetAlias(drums.index, true, false, false, true, true, true));
    assertNotNull(MIDI.nGetAliasUsedInProject(drums.index));
    assertTrue(MIDI.midiAliasExists("Drums", true, true));
    assertNull(alias("Bass", 2, false));
    assertEquals("java.lang.IllegalArgumentException: Internal error: alias type 4 is not 0 to 3",
                 Failure.of(() -> MIDI.nGetAliasByName("Bass", 4, true)));

    assertTrue(MIDI.nRenameAlias(drums.index, "Kit"));
    assertEquals("Kit", alias("Kit", 1, false).name);
    assertNull(alias("Drums", 1, false));
    assertTrue(MIDI.nSetAliasDevIndex(drums.index, keys));
    assertEquals("Keys", alias("Kit", 1, false).device);
    assertFalse(MIDI.nSetAliasDevIndex(drums.index, -1));
    assertFalse(MIDI.nRenameAlias(MIDI.nGetAliasCount(), "Nothing"));
    assertFalse(MIDI.nSetAliasDev(-1, "Keys"));
    assertTrue(MIDI.nDeleteAlias(drums.index));
    assertFalse(MIDI.nRenameAlias(drums.index, "Again"));
    assertEquals(count + 1, MIDI.nGetAliasCount());
  }

  @Test
  public void defaultPortsOfTheProjectAndItsPresets() throws Exception {
    int keys = keys();
    int synth = synth();
    assertTrue(MIDI.nSetProjectDefaultAlias(keys, true));
    assertTrue(MIDI.nSetProjectDefaultAlias(keys, true));
    assertTrue(MIDI.nSetProjectDefaultAlias(synth, true));
    assertTrue(MIDI.nIsProjectDefaultAlias(keys));
    assertEquals("Keys", MIDI.getProjectAliasesString(true));
    assertEquals("Synth", MIDI.getProjectAliasesString(false));
    assertFalse(MIDI.nSetProjectDefaultAlias(-1, true));

    assertTrue(MIDI.nSetPresetDefaultAlias(synth, true, 0));
    assertTrue(MIDI.presetHasSpecificPorts(false, 0));
    assertFalse(MIDI.presetHasSpecificPorts(true, 0));
    assertTrue(MIDI.nIsPresetDefaultAlias(synth, 0));
    assertFalse(MIDI.nIsPresetDefaultAlias(keys, 0));
    assertEquals("Synth", MIDI.getPresetAliasesString(false, 0));
    // Removing one that is not there changes nothing.
    assertTrue(MIDI.nSetPresetDefaultAlias(keys, false, 0));
    assertEquals("", MIDI.getPresetAliasesString(true, 0));
    assertFalse(MIDI.nSetPresetDefaultAlias(synth, true, 3));
    assertFalse(MIDI.presetHasSpecificPorts(false, 3));
    assertEquals("", MIDI.getPresetAliasesString(false, 3));

    Engine.saveAndReopen();
    assertEquals("Keys", MIDI.getProjectAliasesString(true));
    assertEquals("Synth", MIDI.getProjectAliasesString(false));
    assertEquals("Synth", MIDI.getPresetAliasesString(false, 0));

    assertTrue(MIDI.nSetProjectDefaultAlias(keys, false));
    assertFalse(MIDI.nIsProjectDefaultAlias(keys));
    MIDI.removeProjectAliases(false);
    assertEquals("", MIDI.getProjectAliasesString(false));
    MIDI.removePresetAliases(false, 0);
    assertFalse(MIDI.presetHasSpecificPorts(false, 0));
    MIDI.removePresetAliases(false, 3);
  }

  @Test
  public void portsOfAMidiAction() throws Exception {
    int keys = keys();
    int synth = synth();
    assertTrue(MIDI.nSetActionAlias(keys, true, 0, 0));
    assertTrue(MIDI.nSetActionAlias(synth, true, 0, 0));
    assertTrue(MIDI.nIsActionAlias(keys, 0, 0));
    assertTrue(MIDI.actionHasSpecificPorts(true, 0, 0));
    assertEquals("Keys", MIDI.getActionAliasesString(true, 0, 0));
    assertEquals("Synth", MIDI.getActionAliasesString(false, 0, 0));
    // Translator 1 has a timer trigger: no MIDI ports there.
    assertFalse(MIDI.nSetActionAlias(keys, true, 0, 1));
    assertFalse(MIDI.nIsActionAlias(keys, 0, 1));
    assertEquals("", MIDI.getActionAliasesString(true, 0, 1));
    assertFalse(MIDI.actionHasSpecificPorts(true, 0, 1));
    assertTrue(MIDI.nSetActionAlias(synth, true, 0, 1));
    assertFalse(MIDI.nSetActionAlias(keys, true, 0, 9));
    assertFalse(MIDI.nSetActionAlias(keys, true, 4, 0));

    Engine.saveAndReopen();
    assertTrue(TranslatorJNI.getClipboardData(0, 0)[1],
               TranslatorJNI.getClipboardData(0, 0)[1].startsWith("Incoming=MID2MIDA00010004Keys"));
    assertEquals("Synth", MIDI.getActionAliasesString(false, 0, 1));
    assertTrue(MIDI.nSetActionAlias(keys, false, 0, 0));
    assertFalse(MIDI.nIsActionAlias(keys, 0, 0));
    MIDI.removeActionAliases(false, 0, 0);
    assertFalse(MIDI.actionHasSpecificPorts(false, 0, 0));
  }
}
