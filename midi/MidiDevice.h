// The abstract MIDI device objects that the back ends implement:
// TMidiDeviceBase (open and close, descriptor, slot links), TMidiInputBase
// (start and stop, pass flags for timing clock and active sensing, and the
// splitting of received buffers into single messages) and TMidiOutputBase
// (short and long sends).
//
// Ownership: a device owns its copy of its descriptor. A MIDI manager slot
// creates the device through its descriptor, owns it and deletes it only
// when it is closed (the concrete devices close themselves in their
// destructors). The data listener and the slot are not owned.
//
// Threads: Open and Close run under the device lock, so one device is opened
// and closed by one thread at a time; the handle, the pass flags, the data
// listener and the slot links are atomic and may be read on any thread.
// Sends take no lock. SplitAndDispatchMidiMessage runs on the back end's
// receive thread and DispatchInCycle on its real-time thread, one call at a
// time per input (the back end hands each input's buffers from one thread
// to the other in order), and both call the data listener without any lock
// held.
//
// Errors: OpenImpl, CloseImpl and the sends of a back end throw EMidiError
// (or a subclass); Open and Close let it pass after leaving the device lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/YLock.h"
#include "midi/MidiDeviceDescriptor.h"
#include "midi/MidiDeviceListeners.h"
#include "midi/MidiStreamSplitter.h"

class MidiManagerDev;

class TMidiDeviceBase {
 public:
  // The device keeps a copy of the descriptor.
  explicit TMidiDeviceBase(const MidiDeviceDescriptor& descriptor);
  TMidiDeviceBase(const TMidiDeviceBase&) = delete;
  TMidiDeviceBase& operator=(const TMidiDeviceBase&) = delete;

 protected:
  // Opens the device in the system and sets a non-zero handle, or throws.
  // Runs under the device lock.
  virtual void OpenImpl() = 0;
  // Releases the device of the given (former) handle; the handle is 0
  // already. Runs under the device lock.
  virtual void CloseImpl(uint32_t handle) = 0;
  // Runs after OpenImpl has opened the device, under the device lock.
  virtual void OnOpened() {}

 public:
  // Expects the device to be closed already; deletes the descriptor.
  virtual ~TMidiDeviceBase();
  // Does nothing; back ends may check their system state here.
  virtual void VerifyOpenState();

  // Nothing when open; otherwise OpenImpl under the device lock, then, when
  // the device is open, its name enters the registry of open devices of its
  // direction. Throws what OpenImpl throws.
  void Open();
  // When open: the handle becomes 0, then CloseImpl with the old handle
  // under the device lock. In every case the name leaves the registry of
  // open devices. Throws what CloseImpl throws.
  void Close();
  bool IsOpen() const { return handle_.load() != 0; }
  uint32_t GetHandle() const { return handle_.load(); }

  // The device's own descriptor (never null); valid until SetDescriptor.
  const MidiDeviceDescriptor* GetDescriptor() const { return descriptor_.get(); }
  // The descriptor's GetName().
  std::string GetName() const;
  // Null and an IsEqual descriptor are ignored; otherwise the device replaces
  // its copy with a clone. Takes the device lock.
  void SetDescriptor(const MidiDeviceDescriptor* descriptor);

  // Reports through the descriptor's factory to its error listener; nothing
  // without a factory or listener. Any thread.
  void FireMidiErrorEvent(const std::string& text);

  // The index of the MIDI manager slot that holds the device, set by the slot.
  int32_t GetManagerIndex() const { return managerIndex_.load(); }
  void SetManagerIndex(int32_t index) { managerIndex_.store(index); }
  MidiManagerDev* GetSlot() const { return slot_.load(); }
  void SetSlot(MidiManagerDev* slot) { slot_.store(slot); }

 protected:
  void SetHandle(uint32_t handle) { handle_.store(handle); }

 private:
  YLock lock_;
  std::unique_ptr<MidiDeviceDescriptor> descriptor_;
  std::atomic<uint32_t> handle_{0};
  std::atomic<int32_t> managerIndex_{-1};
  std::atomic<MidiManagerDev*> slot_{nullptr};
  // The name entered in the registry at Open, removed at Close even when the
  // descriptor was renamed in between.
  std::string registeredName_ Y_GUARDED_BY(lock_);
};

class TMidiInputBase : public TMidiDeviceBase {
 public:
  using TMidiDeviceBase::TMidiDeviceBase;

  // Starts (stops) the delivery of received messages; throw EMidiError.
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsStarted() = 0;
  // Whether active sensing bytes (0xFE) are passed on; on at creation.
  virtual bool GetActiveSensing();
  virtual void SetActiveSensing(bool pass);
  // Whether timing clock bytes (0xF8) are passed on; on at creation.
  virtual bool GetTimingClock();
  virtual void SetTimingClock(bool pass);
  // The receiver of the messages (the MIDI manager); not owned, null at
  // creation.
  virtual void SetDataListener(TMidiDeviceDataListener* listener);

  // Delivers a received buffer: the buffers of the input are one MIDI byte
  // stream, split into single well-formed messages (midi/MidiStreamSplitter.h:
  // real-time bytes taken out wherever they stand, running status, a message
  // cut by the end of a buffer completed by the next one, an incomplete
  // message dropped, system exclusive in parts, undefined status bytes and
  // a lone F7 dropped and counted). Each goes to the data listener, except
  // timing clock and active sensing bytes whose pass flag is off. Returns the number of messages
  // passed, -1 without a data listener (the buffer is then not taken into the stream). A listener
  // that closes the input from inside its delivery ends the delivery of the buffer: the device is
  // not touched again, so it may be destroyed as soon as the listener returns. Allocates nothing;
  // for the back ends' receive threads, one call at a time.
  int SplitAndDispatchMidiMessage(uint64_t time, const uint8_t* bytes, int length);
  // The same for a same-period delivery, on the MIDI service's real-time
  // thread: the buffer is split first (at most TMidiCycleMessages::kMaxMessages
  // messages, none longer than kMaxLength), then the data listener's
  // OnMidiDeviceCycleBegin decides (midi/MidiDeviceListeners.h). True when
  // the buffer was taken: its messages delivered, or none to deliver (no
  // listener, only messages whose pass flag is off). False leaves the
  // device as it was, for SplitAndDispatchMidiMessage on the receive thread.
  // Holds a YRealTimeSection meanwhile; takes no lock and allocates nothing.
  // What a listener throws passes, after OnMidiDeviceCycleEnd.
  bool DispatchInCycle(uint64_t time, const uint8_t* bytes, int length);
  // The bytes received that MIDI 1.0 receivers ignore, since creation:
  // undefined status bytes, F7 outside system exclusive, data bytes without
  // a status, incomplete messages. Any thread.
  uint64_t GetIgnoredByteCount() const { return ignoredBytes_.load(std::memory_order_relaxed); }

 protected:
  // Every opening starts a fresh stream: what an earlier session left
  // unfinished is forgotten before the next buffer is split.
  void OnOpened() override;

 private:
  std::atomic<TMidiDeviceDataListener*> dataListener_{nullptr};
  // The stream state belongs to the receiving thread; an opening only asks
  // for a reset, which that thread makes before it splits the next buffer.
  TMidiStreamSplitter splitter_;
  std::atomic<uint32_t> openings_{0};
  uint32_t splitterOpenings_ = 0;
  // The splitter's count, published for other threads.
  std::atomic<uint64_t> ignoredBytes_{0};
  std::atomic<bool> activeSensing_{true};
  std::atomic<bool> timingClock_{true};
};

// Sends return non-zero when the message was handed to the system. A back
// end that overrides one SendShort form brings in the other with
// `using TMidiOutputBase::SendShort;`.
class TMidiOutputBase : public TMidiDeviceBase {
 public:
  using TMidiDeviceBase::TMidiDeviceBase;

  // Whether SendShort(packed) and SendLong of up to TMidiCycleMessages::
  // kMaxLength bytes may run inside a same-period delivery: without
  // waiting for a lock, allocating or logging. False here.
  virtual bool SendsInCycle() const { return false; }

  virtual int SendShort(uint8_t byte1, uint8_t byte2, uint8_t byte3) = 0;
  // Byte 1 in bits 0-7, byte 2 in bits 8-15, byte 3 in bits 16-23; calls
  // the three-byte form.
  virtual int SendShort(uint32_t packed);
  // SendLongWait without a callback.
  virtual int SendLong(const uint8_t* data, int length);
  virtual int SendLongWait(const uint8_t* data, int length, TMidiOutWaitCallback* callback) = 0;
  // The number of long messages still waiting to be sent; 0 here.
  virtual int QueuedLongMessages();
};
