// A simulated keyboard (one source) and a simulated synth (one
// destination) of the in-process MIDI service, for tests that play into the
// one and hear what reaches the other: both opened in the MIDI manager,
// packets played and what the synth received since, or a thread that plays
// notes on the keyboard until it is stopped. Used from the test's thread;
// the player thread only sends. The devices stay in the service, which the
// test's process ends with.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "midi/MidiManager.h"
#include "sys/testing/MidiServiceControl.h"
#include "tests/support/WaitUntil.h"

class SimulatedKeysAndSynth {
 public:
  using Bytes = std::vector<uint8_t>;

  SimulatedKeysAndSynth() = default;
  ~SimulatedKeysAndSynth() { StopPlaying(); }
  SimulatedKeysAndSynth(const SimulatedKeysAndSynth&) = delete;
  SimulatedKeysAndSynth& operator=(const SimulatedKeysAndSynth&) = delete;

  // Adds both devices, each with one endpoint of its own name; false when
  // the service refused either.
  bool Add(const std::string& keysName = "Keys", const std::string& synthName = "Synth") {
    keysName_ = keysName;
    synthName_ = synthName;
    keys_ = sys::testing::AddDevice({.name = keysName, .entities = {{.sources = {{keysName}}}}});
    synth_ =
        sys::testing::AddDevice({.name = synthName, .entities = {{.destinations = {{synthName}}}}});
    return keys_.device != 0 && synth_.device != 0;
  }

  // Opens the keyboard as an input and the synth as an output of the MIDI
  // manager; false when the manager does not list both.
  bool OpenInMidiManager() const {
    MidiManager& manager = *MidiManager::instance();
    const int keys = manager.GetDevIndex(keysName_, true);
    const int synth = manager.GetDevIndex(synthName_, false);
    if (keys < 0 || synth < 0) return false;
    manager.Open(keys, true, true);
    manager.Open(synth, false, true);
    return true;
  }

  sys::MIDIEndpointRef Keys() const { return keys_.sources[0]; }
  sys::MIDIEndpointRef Synth() const { return synth_.destinations[0]; }

  // Plays the packets on the keyboard as one packet list, waits until the
  // service delivered everything, and returns what the synth received
  // since the last call, packet by packet.
  std::vector<Bytes> Play(const std::vector<Bytes>& packets) {
    std::vector<sys::testing::TimedPacket> list;
    for (const Bytes& bytes : packets) list.push_back({0, bytes});
    EXPECT_EQ(sys::kMidiOk, sys::testing::InjectFromSource(Keys(), list));
    EXPECT_TRUE(sys::testing::WaitUntilMidiServiceIdle());
    const std::vector<sys::testing::TimedPacket> sent = sys::testing::SentTo(Synth());
    std::vector<Bytes> heard;
    for (size_t i = heard_; i < sent.size(); ++i) heard.push_back(sent[i].bytes);
    heard_ = sent.size();
    return heard;
  }

  // How many packets the synth has received so far.
  size_t SynthReceived() const { return sys::testing::SentTo(Synth()).size(); }
  // Waits (bounded) until the synth has received at least count packets.
  bool WaitUntilSynthReceived(size_t count) const {
    return waitUntil([&] { return SynthReceived() >= count; });
  }

  // A thread that plays note-ons on the keyboard, one note number after the
  // other, until StopPlaying.
  void StartPlaying() {
    player_ = std::thread([this] {
      uint8_t note = 0;
      while (!stop_.load()) {
        sys::testing::InjectFromSource(Keys(), {{0, {0x90, note, 0x7F}}});
        note = static_cast<uint8_t>((note + 1) & 0x7F);
      }
    });
  }
  void StopPlaying() {
    stop_.store(true);
    if (player_.joinable()) player_.join();
  }

 private:
  std::string keysName_;
  std::string synthName_;
  sys::testing::AddedDevice keys_;
  sys::testing::AddedDevice synth_;
  size_t heard_ = 0;
  std::atomic<bool> stop_{false};
  std::thread player_;
};
