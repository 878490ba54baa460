// The devices of the library's virtual MIDI ports (midi/YMidiLib.h), made by
// YMIDIFactory (midi/YMidiFactory.h) for the port of the descriptor's index:
// TVMidiInput reads what other programs send to the port's destination,
// through its reader thread TVMidiInputThread ("YMIDI Input"); TVMidiOutput
// writes to the port's source, which other programs receive from. The
// handle of an open device is its connection handle of the port library.
//
// Ownership: an input owns its port-info record while open and its reader
// thread; closing the input ends the thread. A thread that cannot end at
// once (it waits for data behind another reader of the same port, whom the
// disconnect does not wake) is left to delete itself when it ends; it no
// longer touches the input by then. Destroying a device closes it first.
//
// Threads:
// - Open, Close, Start and Stop run on the caller's thread (the MIDI
//   manager's, under the device lock for Open and Close).
// - The reader thread blocks in YMIDI_Receive and delivers each message to
//   the input's data listener (the MIDI manager) from its own buffer of
//   15,360 bytes, under the thread's delivery lock and nothing else; it
//   prints nothing and allocates only for an error report. A receive error
//   (the port was removed or lost its readers while the input was open)
//   ends the reader, reported once as "Error in virtual MIDI input: <text>";
//   the input stays open, reading nothing, until it is closed. A close waits
//   for a delivery in progress, however long it takes, so no delivery runs
//   after it returns and the input may be deleted at once. A close from
//   inside a delivery, on the reader thread itself, does not wait.
// - Sends run on the caller's thread; the port library serialises them.
//
// Opening finds the port by the descriptor's port ID (its interface id),
// also when the port has moved from the descriptor's index since; a port
// that is gone fails with kYMIDIPortDoesNotExist.
//
// Errors: OpenImpl throws EYMIDIError (midi/EYMIDIError.h) for port-library
// failures and EMidiError "Cannot open virtual MIDI port '<ID>'." for a port
// that is no input of this program; an output on such a port stays closed
// (handle 0). Start on a closed input throws EMidiError. An exception of the
// data listener is reported through FireMidiErrorEvent as "Error in virtual
// MIDI input: <text>" and the reader goes on. Sends return 0 on failure.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "base/YLock.h"
#include "base/YThread.h"
#include "midi/MidiDevice.h"
#include "midi/YMidiRecords.h"
#include "primitives/YMutex.h"

class TVMidiInputThread;

class TVMidiInput : public TMidiInputBase {
 public:
  explicit TVMidiInput(const MidiDeviceDescriptor& descriptor);
  ~TVMidiInput() override;

  // Sets started when open; otherwise throws EMidiError "Cannot start
  // virtual MIDI IN if port not opened.".
  void Start() override;
  void Stop() override;
  bool IsStarted() override { return started_.load(); }

  // What the port dropped since it was made because its queue was full
  // (other programs sent faster than the port is read): packets and bytes.
  // 0 while closed.
  uint64_t GetDroppedPacketCount();
  uint64_t GetDroppedByteCount();

  // Feeds one message record into the input's stream as the reader thread
  // does (SplitAndDispatchMidiMessage): a short message's
  // ShortMidiMessageLength bytes (low byte first), a long message's buffer;
  // what they complete goes to the data listener, except timing clock and
  // active sensing bytes whose pass flag is off. Nothing without a data
  // listener. Time 0. Throws what the listener throws.
  void DispatchMidiMessage(const ymidilib::YMIDI_MESSAGE& message);
  // Creates the reader thread when there is none (it starts at once).
  void EnsureFreshThread();
  // Ends the reader thread (see the top of this file); nothing when there
  // is none.
  void FreeThread();
  // Releases the port-info record.
  void FreePortInfo();

 protected:
  // Reads the port info of the descriptor's index, checks it is an input of
  // this program, connects as reader and starts the reader thread.
  void OpenImpl() override;
  // Stops, ends the reader thread, disconnects the reader (which wakes a
  // reader waiting alone on the port) and releases the port info.
  void CloseImpl(uint32_t handle) override;

 private:
  // Takes the reader thread from the device, requests its end and waits
  // until it no longer uses the device; null when there is none.
  TVMidiInputThread* DetachThread();

  // The reader never reads thread_.
  YMutex threadMutex_;
  TVMidiInputThread* thread_ Y_GUARDED_BY(threadMutex_) = nullptr;
  std::atomic<ymidilib::YMIDI_PORT_INFO*> portInfo_{nullptr};
  std::atomic<bool> started_{false};
};

// The reader of one open virtual input. Started at construction with the
// highest priority; ended by Close (Terminate, then the disconnect wakes it)
// or by Kill and the destructor.
class TVMidiInputThread : public YThread {
 public:
  static constexpr int32_t kBufferSize = 15360;

  explicit TVMidiInputThread(TVMidiInput* input);
  // Kill.
  ~TVMidiInputThread() override;

  void Execute() override;
  // Unless the thread deletes itself, requests termination and waits for
  // the end (waitFor); never cancels, so a reader waiting in receive is left
  // to the disconnect that wakes it. 1 when the thread has ended or will end
  // by itself, 0 when the wait ran out.
  virtual int Kill();

  // Stops every use of the input: waits for a delivery in progress (unless
  // called from inside it, on this thread), then the input is forgotten.
  // Called with termination requested.
  void DetachInput();
  // After DetachInput and the disconnect: waits for the end and deletes the
  // thread object, or, while the thread still waits in receive, makes it
  // delete itself when it ends.
  void Release();

 private:
  // Delivers under the delivery lock; nothing when the input is not started.
  void Deliver(const ymidilib::YMIDI_MESSAGE& message);
  // Reports a failed delivery through the input; the delivery lock is held.
  void Report(const char* text) Y_REQUIRES(deliveryMutex_);
  // Reports that a receive error ended the loop, unless a close asked for
  // the end.
  void ReportEnd(int32_t result);

  // Held while the input is used: its handle read, a message delivered.
  // Re-entrant: a close from inside the delivery detaches the input.
  YLock deliveryMutex_;
  // The input to read, null once detached.
  TVMidiInput* input_ Y_GUARDED_BY(deliveryMutex_);
  // Set when Execute has left its loop.
  bool loopLeft_ Y_GUARDED_BY(deliveryMutex_) = false;
  // Set once the thread object is to delete itself when it ends.
  std::atomic<bool> deletesItself_{false};
  std::array<uint8_t, kBufferSize> buffer_{};
};

class TVMidiOutput : public TMidiOutputBase {
 public:
  explicit TVMidiOutput(const MidiDeviceDescriptor& descriptor);
  ~TVMidiOutput() override;

  // Byte 1, byte 2 masked to 7 bits in bits 8-15, byte 3 masked to 7 bits in
  // bits 16-23, sent as one short message.
  int SendShort(uint8_t byte1, uint8_t byte2, uint8_t byte3) override;
  // The packed message as it is.
  int SendShort(uint32_t packed) override;
  int SendLong(const uint8_t* data, int length) override;
  // SendLong; the callback is not used.
  int SendLongWait(const uint8_t* data, int length, TMidiOutWaitCallback* callback) override;

 protected:
  // Connects as writer when the port of the descriptor's index is an output
  // of this program; otherwise the handle stays 0.
  void OpenImpl() override;
  // Disconnects the writer.
  void CloseImpl(uint32_t handle) override;
};
