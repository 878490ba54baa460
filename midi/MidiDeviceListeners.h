// The one-method interfaces between MIDI devices, their factories and the
// MIDI manager. The manager implements them; devices and factories hold
// pointers to it that they do not own. The interfaces are never deleted
// through, so their destructors are protected and not virtual.
#pragma once

#include <cstdint>
#include <string>

class TMidiDeviceBase;
class TMidiInputBase;

// The messages of one received buffer, split before any of them is
// delivered, for a same-period delivery (TMidiInputBase::DispatchInCycle).
// Short messages are copies; system-exclusive parts point into the buffer.
// Valid during the delivery only.
struct TMidiCycleMessages {
  // A buffer with more messages, or with a longer part, is handed over.
  static constexpr int kMaxMessages = 16;
  static constexpr int kMaxLength = 600;

  struct Message {
    const uint8_t* bytes;
    int length;
  };
  Message messages[kMaxMessages];
  uint8_t copies[kMaxMessages][3];
  int count = 0;
};

// Receives the messages of an input device, one complete message per call.
// Called on the back end's receive thread (the MIDI service's receive thread
// or a virtual input's reader thread) while none of the device layer's locks
// is held; bytes are valid only during the call. May throw `Exception`; the
// back end decides what becomes of it.
//
// Same-period delivery: on the MIDI service's real-time thread, inside a
// YRealTimeSection (base/RealTimeSection.h), OnMidiDeviceCycleBegin is
// asked first whether all messages of a buffer can be handled there and
// then, without waiting for a lock, allocating or logging. On true the
// listener holds what that takes until OnMidiDeviceCycleEnd, which follows
// the OnMidiDeviceMessage call of each message on the same thread (also
// when one of them threw); on false it holds nothing and the buffer goes to
// the receive thread as usual. By default every buffer goes there.
class TMidiDeviceDataListener {
 public:
  virtual void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t time, const uint8_t* bytes,
                                   int length) = 0;
  virtual bool OnMidiDeviceCycleBegin(TMidiInputBase* /*device*/,
                                      const TMidiCycleMessages& /*messages*/) {
    return false;
  }
  virtual void OnMidiDeviceCycleEnd(TMidiInputBase* /*device*/) {}

 protected:
  ~TMidiDeviceDataListener() = default;
};

// Receives the error reports of devices (through their factory). Called on
// whichever thread the device hits the error, without device-layer locks.
class TMidiDeviceErrorListener {
 public:
  virtual void OnMidiDeviceError(TMidiDeviceBase* device, const std::string& text) = 0;

 protected:
  ~TMidiDeviceErrorListener() = default;
};

// Told that the list of devices changed. Called by the MIDI manager after a
// refresh, with the manager's refresh lock released.
class TMidiDeviceListListener {
 public:
  virtual void OnMidiDeviceListChanged() = 0;

 protected:
  ~TMidiDeviceListListener() = default;
};

// Completion callback of a waiting long send. No class implements it and
// every send passes none; only pointers to it exist.
class TMidiOutWaitCallback;
