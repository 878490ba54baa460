// Fakes for the MIDI manager tests: a device factory of any type code whose
// devices are plain records that tests change from any thread, input and
// output devices that record what the manager asks of them, listeners that
// record what the manager tells them, and a fixture that sets up the MIDI
// singletons as the program does and tears them down at the end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/AutoDelete.h"
#include "midi/EMidiError.h"
#include "midi/MidiAliasManager.h"
#include "midi/MidiDevice.h"
#include "midi/MidiDeviceFactory.h"
#include "midi/MidiMacFactory.h"
#include "midi/MidiManager.h"
#include "midi/MidiRouter.h"

namespace mm_fakes {

struct Device {
  std::string name{};
  std::string serialId{};
  std::string interfaceId{};
  std::string publicName{};
};

class FakeInput : public TMidiInputBase {
 public:
  using TMidiInputBase::TMidiInputBase;
  ~FakeInput() override { Close(); }

  std::atomic<bool> failOpen{false};
  std::atomic<bool> started{false};
  std::atomic<int> opens{0};

  void Start() override { started = true; }
  void Stop() override { started = false; }
  bool IsStarted() override { return started; }

  // A buffer as the back end's receive thread delivers it.
  int Receive(const std::vector<uint8_t>& bytes, uint64_t time = 0) {
    return SplitAndDispatchMidiMessage(time, bytes.data(), static_cast<int>(bytes.size()));
  }
  // A buffer as the back end's real-time thread offers it; true when taken.
  bool ReceiveInCycle(const std::vector<uint8_t>& bytes, uint64_t time = 0) {
    return DispatchInCycle(time, bytes.data(), static_cast<int>(bytes.size()));
  }

 protected:
  void OpenImpl() override {
    ++opens;
    if (failOpen) throw EMidiError("input refused");
    SetHandle(0x100 + static_cast<uint32_t>(GetDescriptor()->GetIndex() + 1));
  }
  void CloseImpl(uint32_t) override {}
};

class FakeOutput : public TMidiOutputBase {
 public:
  using TMidiOutputBase::SendShort;
  using TMidiOutputBase::TMidiOutputBase;
  ~FakeOutput() override { Close(); }

  std::atomic<bool> openWithoutHandle{false};
  // Every send fails (returns 0) and records nothing, as a full queue does.
  std::atomic<bool> refuse{false};
  // Whether it claims to send in a same-period delivery.
  std::atomic<bool> servesCycle{false};
  // Off: sends are only counted (no lock, no allocation), not recorded.
  std::atomic<bool> record{true};
  std::atomic<int> sends{0};

  bool SendsInCycle() const override { return servesCycle; }
  int SendShort(uint8_t byte1, uint8_t byte2, uint8_t byte3) override {
    if (refuse) return 0;
    ++sends;
    if (!record) return 1;
    std::lock_guard<std::mutex> lock(mutex_);
    shorts_.push_back({byte1, byte2, byte3});
    return 1;
  }
  int SendLongWait(const uint8_t* data, int length, TMidiOutWaitCallback*) override {
    if (refuse) return 0;
    ++sends;
    if (!record) return 1;
    std::lock_guard<std::mutex> lock(mutex_);
    longs_.emplace_back(data, data + length);
    return 1;
  }
  std::vector<std::vector<uint8_t>> Shorts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shorts_;
  }
  std::vector<std::vector<uint8_t>> Longs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return longs_;
  }

 protected:
  void OpenImpl() override {
    if (!openWithoutHandle) SetHandle(0x200);
  }
  void CloseImpl(uint32_t) override {}

 private:
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> shorts_;
  std::vector<std::vector<uint8_t>> longs_;
};

// Deleted by the shutdown registry; removes itself from the manager then.
class FakeFactory : public MidiDeviceFactory {
 public:
  explicit FakeFactory(uint32_t type) : type_(type) {}
  ~FakeFactory() override {
    if (MidiManager::IsInstanceAllocated()) MidiManager::instance()->RemoveFactory(this, false);
  }

  void SetDevices(bool input, std::vector<Device> devices) {
    std::lock_guard<std::mutex> lock(mutex_);
    (input ? inputs_ : outputs_) = std::move(devices);
  }
  void AddDevice(bool input, Device device) {
    std::lock_guard<std::mutex> lock(mutex_);
    (input ? inputs_ : outputs_).push_back(std::move(device));
  }
  void RemoveDevice(bool input, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto& list = input ? inputs_ : outputs_;
    list.erase(
        std::remove_if(list.begin(), list.end(), [&](const Device& d) { return d.name == name; }),
        list.end());
  }

  std::atomic<int> rebuilds{0};
  std::atomic<int> countQueries{0};
  std::atomic<bool> failInputDevices{false};
  std::atomic<bool> outputsWithoutHandle{false};
  // Runs inside every GetNumDevs (with its direction), on the refreshing
  // thread, before the count is read.
  std::function<void(bool input)> onCountQuery;

  // The system's current count, as the back ends ask it directly.
  int32_t GetNumDevs(bool input) override {
    ++countQueries;
    if (onCountQuery) onCountQuery(input);
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int32_t>((input ? inputs_ : outputs_).size());
  }
  uint32_t GetType() const override { return type_; }
  std::string GetTypeName(bool input) const override { return input ? "Fake In" : "Fake Out"; }
  TMidiDeviceBase* CreateDevice(const MidiDeviceDescriptor* descriptor) override {
    if (descriptor == nullptr) return nullptr;
    if (descriptor->IsInput()) {
      auto* input = new FakeInput(*descriptor);
      input->failOpen = failInputDevices.load();
      return input;
    }
    auto* output = new FakeOutput(*descriptor);
    output->openWithoutHandle = outputsWithoutHandle.load();
    return output;
  }

 protected:
  void recreateCache(bool input, YOwnedList<MidiDeviceDescriptor*>& list) override {
    if (!input) ++rebuilds;
    list.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto& devices = input ? inputs_ : outputs_;
    for (size_t i = 0; i < devices.size(); ++i) {
      const Device& d = devices[i];
      list.add(new MidiDeviceDescriptor(this, input, static_cast<int32_t>(i), d.name, d.serialId,
                                        d.interfaceId, d.publicName));
    }
  }

 private:
  const uint32_t type_;
  std::mutex mutex_;
  std::vector<Device> inputs_;
  std::vector<Device> outputs_;
};

// Records every notice, in order, as text.
class RecordingControlListener : public MidiManagerDeviceControlListener {
 public:
  void OnBeforeOpenMidiDevice(int index, int isInput) override {
    Add("before open " + Where(index, isInput));
  }
  void OnAfterOpenMidiDevice(int index, int isInput) override {
    Add("after open " + Where(index, isInput));
  }
  void OnBeforeCloseMidiDevice(int index, int isInput) override {
    Add("before close " + Where(index, isInput));
  }
  void OnAfterCloseMidiDevice(int index, int isInput) override {
    Add("after close " + Where(index, isInput));
  }
  void OnMidiStringMessage(int index, int isInput, const std::string& text) override {
    Add("message " + Where(index, isInput) + " " + text);
  }
  void OnMidiErrorMessage(int index, int isInput, const std::string& text) override {
    Add("error " + Where(index, isInput) + " " + text);
  }

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
  }
  bool Has(const std::string& event) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(events_.begin(), events_.end(), event) != events_.end();
  }

 private:
  static std::string Where(int index, int isInput) {
    return std::string(isInput ? "in " : "out ") + std::to_string(index);
  }
  void Add(std::string event) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(event));
  }
  std::mutex mutex_;
  std::vector<std::string> events_;
};

class CountingListListener : public TMidiDeviceListListener {
 public:
  std::atomic<int> calls{0};
  void OnMidiDeviceListChanged() override { ++calls; }
};

// The engine's side: records messages; handles (swallows) them on request;
// takes buffers in their period when told to.
class RecordingEngine : public MidiManagerDataListener, public MidiManagerThruListener {
 public:
  std::atomic<bool> handle{false};
  std::atomic<int> thruCalls{0};
  std::atomic<bool> takesCycle{false};
  std::atomic<int> cycleBegins{0};
  std::atomic<int> cycleEnds{0};

  bool OnMidiCycleBegin(int, const TMidiCycleMessages&) override {
    ++cycleBegins;
    return takesCycle;
  }
  void OnMidiCycleEnd() override { ++cycleEnds; }

  void OnMidiMessage(int deviceIndex, uint64_t, const uint8_t* bytes, int length,
                     int& handled) override {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back({deviceIndex, std::vector<uint8_t>(bytes, bytes + length)});
    if (handle) handled = 1;
  }
  void OnMidiThru(const TMidiAliasList& thruList) override {
    ++thruCalls;
    std::lock_guard<std::mutex> lock(mutex_);
    lastThruCount_ = thruList.getCount();
  }

  struct Message {
    int device;
    std::vector<uint8_t> bytes;
  };
  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  int LastThruCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastThruCount_;
  }

 private:
  std::mutex mutex_;
  std::vector<Message> messages_;
  int lastThruCount_ = -1;
};

// Sets up the MIDI singletons in the program's order (router, alias manager,
// MIDI manager), adds a fake factory of type "TEST" and leaves the manager
// suspended; tears everything down through the shutdown registry.
class ManagerTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kFakeType = MidiTypeCode("TEST");

  void SetUp() override {
    TMidiRouter::instance();
    manager = MidiManager::instance();
    // Device changes are driven by hand here, with fake devices only.
    manager->StopDetectingMIDIDeviceChanges();
    manager->RemoveFactory(MidiMacFactory::instance(), false);
    factory = new FakeFactory(kFakeType);
    manager->AddFactory(factory, false);
    manager->AddDeviceControlListener(&control);
  }
  void TearDown() override {
    manager->RemoveDeviceControlListener(&control);
    YeloSystem::shutdown();
  }

  // A refresh that reads the devices as they are now (the factories'
  // caches would otherwise hide changes made within 1.5 s).
  int Refresh(bool force = false) {
    manager->ClearFactoryCaches();
    return manager->RefreshDevList(force, true);
  }
  void Resume() {
    manager->ClearFactoryCaches();
    manager->SetSuspended(false);
  }
  // The fake factory's inputs and outputs, in that order, each open in the
  // resumed manager.
  void OpenDevices(const std::vector<Device>& inputs, const std::vector<Device>& outputs) {
    factory->SetDevices(true, inputs);
    factory->SetDevices(false, outputs);
    Resume();
    for (int i = 0; i < static_cast<int>(inputs.size()); ++i) manager->Open(i, true, true);
    for (int i = 0; i < static_cast<int>(outputs.size()); ++i) manager->Open(i, false, true);
  }

  MMDevIn* In(int index) { return static_cast<MMDevIn*>(manager->GetDevDescriptor(index, true)); }
  MMDevOut* Out(int index) {
    return static_cast<MMDevOut*>(manager->GetDevDescriptor(index, false));
  }
  FakeInput* InDevice(int index) { return dynamic_cast<FakeInput*>(In(index)->GetDevice()); }
  FakeOutput* OutDevice(int index) { return dynamic_cast<FakeOutput*>(Out(index)->GetDevice()); }

  MidiManager* manager = nullptr;
  FakeFactory* factory = nullptr;
  RecordingControlListener control;
};

}  // namespace mm_fakes
