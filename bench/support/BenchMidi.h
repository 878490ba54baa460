// MIDI devices for the benchmarks: a factory of type "BNCH" with one input
// ("Bench In") and one output ("Bench Out"). The output takes what it is
// sent without a system behind it: it counts the messages and notes the
// time of the last one and its bytes, so a benchmark can tell when the walk
// reached the output. Nothing here allocates on the send path.
//
// Ownership: the factory is a shutdown-registry object (AutoDelete) and
// removes itself from the MIDI manager when it goes; the devices belong to
// the manager's slots.
//
// Threads: the output's counters are atomics read by any thread; sends come
// from the translating thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "midi/MidiDevice.h"
#include "midi/MidiDeviceFactory.h"

namespace bench {

class BenchOutput : public TMidiOutputBase {
 public:
  using TMidiOutputBase::SendShort;
  using TMidiOutputBase::TMidiOutputBase;
  ~BenchOutput() override { Close(); }

  int SendShort(uint8_t byte1, uint8_t byte2, uint8_t byte3) override;
  int SendLongWait(const uint8_t* data, int length, TMidiOutWaitCallback* callback) override;

  // Messages sent so far, the NowNs time of the last one and its first
  // three bytes (byte 1 in bits 0-7).
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> lastSendNs{0};
  std::atomic<uint32_t> lastBytes{0};

 protected:
  void OpenImpl() override { SetHandle(0x4201); }
  void CloseImpl(uint32_t) override {}
};

class BenchInput : public TMidiInputBase {
 public:
  using TMidiInputBase::TMidiInputBase;
  ~BenchInput() override { Close(); }

  void Start() override { started_ = true; }
  void Stop() override { started_ = false; }
  bool IsStarted() override { return started_; }

 protected:
  void OpenImpl() override { SetHandle(0x4101); }
  void CloseImpl(uint32_t) override {}

 private:
  std::atomic<bool> started_{false};
};

class BenchMidiFactory : public MidiDeviceFactory {
 public:
  ~BenchMidiFactory() override;

  int32_t GetNumDevs(bool) override { return 1; }
  uint32_t GetType() const override;
  std::string GetTypeName(bool input) const override { return input ? "Bench In" : "Bench Out"; }
  TMidiDeviceBase* CreateDevice(const MidiDeviceDescriptor* descriptor) override;

 protected:
  void recreateCache(bool input, YOwnedList<MidiDeviceDescriptor*>& list) override;
};

}  // namespace bench
