// The interfaces through which the MIDI manager hands on MIDI data and
// reports on its devices: the engine's data and thru listeners, the in- and
// out-filters of the event feed, and the device-control listeners. The
// device-list listener (TMidiDeviceListListener) comes with the device
// layer, midi/MidiDeviceListeners.h.
//
// Ownership: the manager holds pointers it does not own. A listener is never
// deleted through these interfaces. After the manager's Remove... or Set...
// call has returned, no call to the old listener is in progress on another
// thread and none starts. To ensure that, removing a filter or setting the
// data or thru listener waits for the data-path calls in progress (filters,
// engine, sends), and removing a control or device-list listener waits for
// the calls to that list; the caller must not hold a lock that those calls
// take meanwhile (see base/RcuDomain.h). Called from inside such a call
// on the same path, the removal does not wait.
//
// Threads and locks at the call:
// - OnMidiMessage, OnMidiInDeviceFilter: on the receive thread of the input
//   device (the MIDI service's receive thread or a virtual input's reader
//   thread), no manager lock held; or on the service's real-time thread in
//   a same-period delivery (midi/MidiDeviceListeners.h), between the
//   engine's OnMidiCycleBegin and OnMidiCycleEnd, inside a
//   YRealTimeSection. There a filter runs only when it FiltersInCycle, and
//   the sends it leads to go to outputs that SendsInCycle.
// - OnMidiThru, OnMidiOutDeviceFilter: on the thread that sends (receive
//   threads for MIDI thru; engine, dispatcher, timer and Java threads for
//   actions), no manager lock held.
// - Device-control notices: on the thread that opens or closes (Java
//   threads, or a refresh, which holds the manager's refresh lock), and on
//   any thread for OnMidiErrorMessage of a device's own error report.
// Bytes are valid during the call only.
#pragma once

#include <cstdint>
#include <string>

#include "midi/MidiDeviceListeners.h"

class TMidiAliasList;

// The engine: receives every message of every input that no in-filter
// swallowed while the manager is not suspended. Setting handled keeps the
// message from the thru routes.
class MidiManagerDataListener {
 public:
  virtual void OnMidiMessage(int deviceIndex, uint64_t time, const uint8_t* bytes, int length,
                             int& handled) = 0;
  // Same-period delivery: whether the messages of one buffer of the input
  // can be walked there and then, on the real-time thread, without waiting
  // for a lock, allocating or logging; true holds what that needs until
  // OnMidiCycleEnd, after their OnMidiMessage calls. By default false: the
  // buffer goes to the receive thread.
  virtual bool OnMidiCycleBegin(int /*deviceIndex*/, const TMidiCycleMessages& /*messages*/) {
    return false;
  }
  virtual void OnMidiCycleEnd() {}

 protected:
  ~MidiManagerDataListener() = default;
};

// The engine: told the output aliases an incoming message was passed to,
// after at least one of them accepted it.
class MidiManagerThruListener {
 public:
  virtual void OnMidiThru(const TMidiAliasList& thruList) = 0;

 protected:
  ~MidiManagerThruListener() = default;
};

// May change an incoming message (time, bytes, length) or clear
// doContinue to swallow it. Filters run first to last.
class MidiInDeviceFilter {
 public:
  virtual void OnMidiInDeviceFilter(int deviceIndex, uint64_t& time, const uint8_t*& bytes,
                                    int& length, int& doContinue) = 0;
  // Whether the filter may run in a same-period delivery (no lock waited
  // for, nothing allocated, nothing logged there). False here.
  virtual bool FiltersInCycle() const { return false; }

 protected:
  ~MidiInDeviceFilter() = default;
};

// May change an outgoing message or clear doContinue to swallow it: the
// send operation then ends at once with result 1. Filters run last to first.
class MidiOutDeviceFilter {
 public:
  virtual void OnMidiOutDeviceFilter(int outputIndex, const uint8_t*& bytes, int& length,
                                     int& doContinue) = 0;
  // As MidiInDeviceFilter::FiltersInCycle.
  virtual bool FiltersInCycle() const { return false; }

 protected:
  ~MidiOutDeviceFilter() = default;
};

// Told about opening and closing and the manager's messages and errors.
// Every operation does nothing by default. Listeners are called last to
// first.
class MidiManagerDeviceControlListener {
 public:
  virtual void OnBeforeOpenMidiDevice(int index, int isInput);
  virtual void OnAfterOpenMidiDevice(int index, int isInput);
  virtual void OnBeforeCloseMidiDevice(int index, int isInput);
  virtual void OnAfterCloseMidiDevice(int index, int isInput);
  virtual void OnMidiStringMessage(int index, int isInput, const std::string& text);
  virtual void OnMidiErrorMessage(int index, int isInput, const std::string& text);

 protected:
  ~MidiManagerDeviceControlListener() = default;
};
