/*
 * Opens and closes MIDI devices under a lock per device and turns received bytes into single
 * messages for a data listener. Open has the back end obtain a handle and then registers the
 * device's name; Close undoes both. Received buffers take one of two paths that share one splitter
 * state: SplitAndDispatchMidiMessage delivers while it splits, whereas DispatchInCycle collects
 * the whole buffer first and can refuse it with that state unchanged, leaving it for the other
 * path. An opening only raises a counter, and the receiving path resets the splitter when it sees
 * a new value.
 */
#include "midi/MidiDevice.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "base/RealTimeSection.h"
#include "base/YLock.h"
#include "midi/MidiDeviceFactory.h"
#include "midi/OpenMidiDevices.h"

namespace {

constexpr uint8_t kTimingClock = 0xF8;
constexpr uint8_t kActiveSensing = 0xFE;

// The device this thread closed last. A data listener may close the input
// from inside its delivery, and the device may then be destroyed by another
// thread at once: the delivery loop compares this address with its own and
// ends without touching the device again.
thread_local const TMidiDeviceBase* closedOnThisThread = nullptr;

}  // namespace

TMidiDeviceBase::TMidiDeviceBase(const MidiDeviceDescriptor& descriptor)
    : descriptor_(descriptor.Clone()) {}

// Does not call Close: the derived part is already destroyed here, so CloseImpl could no longer be
// reached.
TMidiDeviceBase::~TMidiDeviceBase() = default;

void TMidiDeviceBase::VerifyOpenState() {}

void TMidiDeviceBase::Open() {
  ScopedYLock hold(lock_);
  if (IsOpen()) return;
  OpenImpl();
  // A back end that returns without a handle left the device closed.
  if (!IsOpen()) return;
  OnOpened();
  // Kept because SetDescriptor may change the name while the device is open, and Close must remove
  // the entry made here.
  registeredName_ = GetName();
  AddOpenMidiDevice(descriptor_->IsInput() ? 1 : 0, registeredName_);
}

void TMidiDeviceBase::Close() {
  // Set before the lock and whether or not the device is open, so a delivery running further up
  // this thread's stack stops in either case.
  closedOnThisThread = this;
  ScopedYLock hold(lock_);
  const int direction = descriptor_->IsInput() ? 1 : 0;
  const std::string name = registeredName_.empty() ? GetName() : registeredName_;
  registeredName_.clear();
  // Zeroed before CloseImpl, so other threads already see the device as closed, and a second Close
  // finds 0 and skips the back end.
  const uint32_t handle = handle_.exchange(0);
  try {
    if (handle != 0) CloseImpl(handle);
  } catch (...) {
    // The handle is already 0, so a failed close still leaves the device closed and must not leave
    // its name registered.
    RemoveOpenMidiDevice(direction, name);
    throw;
  }
  RemoveOpenMidiDevice(direction, name);
}

std::string TMidiDeviceBase::GetName() const { return descriptor_->GetName(); }

void TMidiDeviceBase::SetDescriptor(const MidiDeviceDescriptor* descriptor) {
  if (descriptor == nullptr) return;
  ScopedYLock hold(lock_);
  // An equal descriptor keeps the present object, so pointers obtained from GetDescriptor stay
  // valid.
  if (descriptor_->IsEqual(descriptor)) return;
  descriptor_.reset(descriptor->Clone());
}

void TMidiDeviceBase::FireMidiErrorEvent(const std::string& text) {
  MidiDeviceFactory* factory = descriptor_->GetFactory();
  if (factory != nullptr) factory->FireMidiErrorEvent(this, text);
}

bool TMidiInputBase::GetActiveSensing() { return activeSensing_.load(); }
void TMidiInputBase::SetActiveSensing(bool pass) { activeSensing_.store(pass); }
bool TMidiInputBase::GetTimingClock() { return timingClock_.load(); }
void TMidiInputBase::SetTimingClock(bool pass) { timingClock_.store(pass); }

void TMidiInputBase::SetDataListener(TMidiDeviceDataListener* listener) {
  dataListener_.store(listener);
}

// Release pairs with the acquire loads in the two dispatch methods. After the first opening the
// counter is 1 against a splitterOpenings_ of 0, which makes the next buffer start a fresh stream.
void TMidiInputBase::OnOpened() { openings_.fetch_add(1, std::memory_order_release); }

int TMidiInputBase::SplitAndDispatchMidiMessage(uint64_t time, const uint8_t* bytes, int length) {
  TMidiDeviceDataListener* listener = dataListener_.load();
  if (listener == nullptr) return -1;
  const uint32_t openings = openings_.load(std::memory_order_acquire);
  if (openings != splitterOpenings_) {
    splitter_.Reset();
    splitterOpenings_ = openings;
  }
  const bool passTimingClock = timingClock_.load();
  const bool passActiveSensing = activeSensing_.load();
  int passed = 0;
  // The split runs on a copy, saved into the device before each delivery,
  // so that after a delivery nothing of the device is touched unless it is
  // still open.
  TMidiStreamSplitter stream = splitter_;
  // Clears a mark left by an earlier Close of this device, which would end the delivery after its
  // first message. The old value is put back afterwards for an outer delivery that may be running
  // on this thread.
  const TMidiDeviceBase* const closedBefore = std::exchange(closedOnThisThread, nullptr);
  const bool whole = stream.Split(bytes, length, [&](const uint8_t* message, int messageLength) {
    if (message[0] == kTimingClock && !passTimingClock) return true;
    if (message[0] == kActiveSensing && !passActiveSensing) return true;
    splitter_ = stream;
    ignoredBytes_.store(stream.IgnoredBytes(), std::memory_order_relaxed);
    ++passed;
    listener->OnMidiDeviceMessage(this, time, message, messageLength);
    // Compares addresses only, without reading the device, which may no longer exist. False ends
    // the split, and the code after it then skips the members as well.
    return closedOnThisThread != this;
  });
  if (whole) {
    splitter_ = stream;
    ignoredBytes_.store(stream.IgnoredBytes(), std::memory_order_relaxed);
    closedOnThisThread = closedBefore;
  }
  return passed;
}

bool TMidiInputBase::DispatchInCycle(uint64_t time, const uint8_t* bytes, int length) {
  const YRealTimeSection section;
  TMidiDeviceDataListener* listener = dataListener_.load();
  if (listener == nullptr) return true;
  const uint32_t openings = openings_.load(std::memory_order_acquire);
  TMidiStreamSplitter stream = splitter_;
  // Resets the copy only. If the buffer is refused, splitterOpenings_ still differs and the
  // receive thread makes the reset itself.
  if (openings != splitterOpenings_) stream.Reset();
  const bool passTimingClock = timingClock_.load();
  const bool passActiveSensing = activeSensing_.load();
  TMidiCycleMessages messages;
  const bool whole = stream.Split(bytes, length, [&](const uint8_t* message, int messageLength) {
    if (message[0] == kTimingClock && !passTimingClock) return true;
    if (message[0] == kActiveSensing && !passActiveSensing) return true;
    if (messages.count == TMidiCycleMessages::kMaxMessages ||
        messageLength > TMidiCycleMessages::kMaxLength) {
      return false;
    }
    TMidiCycleMessages::Message& entry = messages.messages[messages.count];
    // Points into the buffer or the splitter for now; only the latter case needs the copy below.
    entry = {message, messageLength};
    // A short message lies in the splitter, which the next one overwrites.
    if (std::less<>{}(message, bytes) || !std::less<>{}(message, bytes + length)) {
      std::copy(message, message + messageLength, messages.copies[messages.count]);
      entry.bytes = messages.copies[messages.count];
    }
    ++messages.count;
    return true;
  });
  if (!whole) return false;
  if (messages.count > 0 && !listener->OnMidiDeviceCycleBegin(this, messages)) return false;
  // Committed only once the listener has accepted, and before the deliveries, so a listener that
  // throws does not cause the bytes to be split again.
  splitter_ = stream;
  splitterOpenings_ = openings;
  ignoredBytes_.store(stream.IgnoredBytes(), std::memory_order_relaxed);
  if (messages.count == 0) return true;
  // A destructor makes the end call, so it also follows an exception. It is set up after the empty
  // case has returned, so no end comes without a begin.
  struct EndCycle {
    TMidiDeviceDataListener* listener;
    TMidiInputBase* device;
    ~EndCycle() { listener->OnMidiDeviceCycleEnd(device); }
  } end{listener, this};
  for (int i = 0; i < messages.count; ++i) {
    listener->OnMidiDeviceMessage(this, time, messages.messages[i].bytes,
                                  messages.messages[i].length);
  }
  return true;
}

int TMidiOutputBase::SendShort(uint32_t packed) {
  // For example, 0x7F3C90 is sent as 0x90, 0x3C, 0x7F: a note-on with the status in the lowest
  // byte.
  return SendShort(static_cast<uint8_t>(packed & 0xFF), static_cast<uint8_t>((packed >> 8) & 0xFF),
                   static_cast<uint8_t>((packed >> 16) & 0xFF));
}

int TMidiOutputBase::SendLong(const uint8_t* data, int length) {
  return SendLongWait(data, length, nullptr);
}

int TMidiOutputBase::QueuedLongMessages() { return 0; }
