// The one-method interfaces between MIDI devices, their factories and the
// MIDI manager. The manager implements them; devices and factories hold
// pointers to it that they do not own. The interfaces are never deleted
// through, so their destructors are protected and not virtual.
#pragma once

#include <cstdint>
#include <string>

class TMidiDeviceBase;
class TMidiInputBase;

// Receives the messages of an input device, one complete message per call.
// Called on the back end's receive thread (the MIDI service's receive thread
// or a virtual input's reader thread) while none of the device layer's locks
// is held; bytes are valid only during the call. May throw `Exception`; the
// back end decides what becomes of it.
class TMidiDeviceDataListener {
 public:
  virtual void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t time, const uint8_t* bytes,
                                   int length) = 0;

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
