// Fakes of the device layer for the MIDI tests: a factory whose devices come
// from plain records, input and output devices that record what the layer
// asks of them, and a data listener that records every message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "midi/EMidiError.h"
#include "midi/MidiDevice.h"
#include "midi/MidiDeviceFactory.h"

namespace midi_fakes {

// 'TEST' spelled by the little-endian bytes.
inline constexpr uint32_t kFakeType = 0x54534554;

// The empty defaults let a test name just the leading fields: {"Keys"} is a device without ids or
// public name.
struct DeviceSpec {
  std::string name{};
  std::string serialId{};
  std::string interfaceId{};
  std::string publicName{};
};

// Tests edit the records directly. The edits have no effect on a cache already built until a query
// finds it stale or its stamp has been set to 0.
class FakeFactory : public MidiDeviceFactory {
 public:
  std::vector<DeviceSpec> inputs;
  std::vector<DeviceSpec> outputs;
  int rebuilds = 0;  // recreateCache calls for outputs (one per rebuild)
  // Works once, and only if a direction has at least two records, because the throw comes at index
  // 1. With fewer it stays armed for a later rebuild.
  bool failNextRebuild = false;

  uint32_t GetType() const override { return kFakeType; }
  std::string GetTypeName(bool input) const override { return input ? "Fake In" : "Fake Out"; }
  TMidiDeviceBase* CreateDevice(const MidiDeviceDescriptor* descriptor) override;

  using MidiDeviceFactory::requireCache;

 protected:
  // Gives each descriptor its position as index and this factory as maker. Names go in as written;
  // the numbering is left to the base class.
  void recreateCache(bool input, YOwnedList<MidiDeviceDescriptor*>& list) override {
    if (!input) ++rebuilds;
    list.clear();
    const std::vector<DeviceSpec>& specs = input ? inputs : outputs;
    for (size_t i = 0; i < specs.size(); ++i) {
      // A failure half-way leaves a partly filled cache behind.
      if (failNextRebuild && i == 1) {
        // Disarmed before the throw, so the retry after the failure succeeds.
        failNextRebuild = false;
        throw Exception("system device list unavailable");
      }
      const DeviceSpec& wanted = specs[i];
      list.add(new MidiDeviceDescriptor(this, input, static_cast<int32_t>(i), wanted.name,
                                        wanted.serialId, wanted.interfaceId, wanted.publicName));
    }
  }
};

// Opens with handle 0x100 + descriptor index unless told otherwise.
class FakeInput : public TMidiInputBase {
 public:
  using TMidiInputBase::TMidiInputBase;
  // Closes here because CloseImpl of this class can no longer be reached once the base destructor
  // runs. A destructor may not let an exception out, so a test that sets throwOnClose has to close
  // the device or reset the flag before it ends.
  ~FakeInput() override { Close(); }

  int opens = 0;
  std::vector<uint32_t> closedHandles;
  bool openedDuringClose = false;
  bool throwOnOpen = false;
  bool throwOnClose = false;
  bool openWithoutHandle = false;
  bool started = false;

  void Start() override { started = true; }
  void Stop() override { started = false; }
  bool IsStarted() override { return started; }

  using TMidiDeviceBase::SetHandle;

 protected:
  void OpenImpl() override {
    // Counted before a possible throw, so this is the number of attempts, not of successful opens.
    ++opens;
    if (throwOnOpen) throw EMidiError("Cannot open MIDI input device \"X\":");
    if (!openWithoutHandle) {
      SetHandle(0x100 + static_cast<uint32_t>(GetDescriptor()->GetIndex()));
    }
  }
  void CloseImpl(uint32_t handle) override {
    // Both records are taken before the throw, so they are there for a failing close too.
    openedDuringClose = IsOpen();
    closedHandles.push_back(handle);
    if (throwOnClose) throw EMidiError("close failed");
  }
};

struct SentShort {
  uint8_t byte1, byte2, byte3;
};

class FakeOutput : public TMidiOutputBase {
 public:
  using TMidiOutputBase::SendShort;
  using TMidiOutputBase::TMidiOutputBase;
  ~FakeOutput() override { Close(); }

  // Sent data is copied into these three lists in call order; entry i of callbacks belongs to
  // entry i of longs.
  std::vector<SentShort> shorts;
  std::vector<std::vector<uint8_t>> longs;
  std::vector<TMidiOutWaitCallback*> callbacks;

  // This override would hide the base overload that takes a packed message, which is why the class
  // also names SendShort in a using declaration.
  int SendShort(uint8_t byte1, uint8_t byte2, uint8_t byte3) override {
    shorts.push_back({byte1, byte2, byte3});
    return 1;
  }
  // Copies the bytes, so the caller's buffer may go away after the call. The callback is stored
  // but never called.
  int SendLongWait(const uint8_t* data, int length, TMidiOutWaitCallback* callback) override {
    longs.emplace_back(data, data + length);
    callbacks.push_back(callback);
    return 1;
  }

 protected:
  void OpenImpl() override { SetHandle(0x200); }
  void CloseImpl(uint32_t) override {}
};

// Defined down here because it needs the complete types of both fake devices. The caller owns the
// result, and a null descriptor gives null.
inline TMidiDeviceBase* FakeFactory::CreateDevice(const MidiDeviceDescriptor* descriptor) {
  if (descriptor == nullptr) return nullptr;
  if (descriptor->IsInput()) return new FakeInput(*descriptor);
  return new FakeOutput(*descriptor);
}

class RecordingDataListener : public TMidiDeviceDataListener {
 public:
  struct Message {
    TMidiInputBase* device;
    uint64_t time;
    std::vector<uint8_t> bytes;
  };
  std::vector<Message> messages;

  void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t time, const uint8_t* bytes,
                           int length) override {
    // The bytes are copied, as the buffer belongs to the sender and may be reused after the call.
    messages.push_back({device, time, std::vector<uint8_t>(bytes, bytes + length)});
  }

  // Leaves out device and time, so a test can compare the record with a plain list of expected
  // messages.
  std::vector<std::vector<uint8_t>> bytes() const {
    std::vector<std::vector<uint8_t>> result;
    for (const Message& message : messages) result.push_back(message.bytes);
    return result;
  }
};

}  // namespace midi_fakes
