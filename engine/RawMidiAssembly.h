// Assembly of MIDI messages from a stream of single bytes, with running
// status, system-exclusive messages and real-time bytes, for the engine's
// MIDI input path (TTransEngine hands every message it completes to
// HandleMidiInput with device index -1 and ExecuteContextTimer).
//
// Rules: a status byte ends the message being gathered (which is delivered
// as it stands) and starts the next; a channel message is delivered once it
// has the length of its status, and later data bytes reuse that status
// (running status); F0, F4 and F5 gather data bytes until F7 or the next
// status byte; F6 is delivered alone and ends running status; F7 completes
// what is gathered; the real-time bytes F8 to FF are delivered alone at
// once without disturbing the message being gathered. A data byte without a
// status to belong to is dropped, and a message stops growing at
// 1,048,576 bytes (further bytes are dropped).
//
// Ownership: the assembler owns its buffer; the receiver is not owned.
// Threads: none; one thread at a time feeds an assembler, and the receiver
// is called on that thread. The receiver must not feed the assembler that
// calls it.
// Errors: nothing here fails except by running out of memory (the
// exception passes); what the receiver throws passes too.
#pragma once

#include <cstdint>
#include <vector>

class TRawMidiReceiver {
 public:
  // One assembled message; handled is the delivering call's word.
  virtual void OnRawMidiMessage(const uint8_t* bytes, int length, int& handled) = 0;

 protected:
  ~TRawMidiReceiver() = default;
};

class TRawMidiAssembler {
 public:
  // A message holds at most this many bytes plus one.
  static constexpr int kMaxLength = 0xFFFFF;
  // The buffer grows by this many bytes beyond what it must hold.
  static constexpr int kGrowthStep = 1024;

  explicit TRawMidiAssembler(TRawMidiReceiver& receiver) : receiver_(receiver) {}

  // Appends the byte to the message being gathered (ignored once it holds
  // more than kMaxLength bytes).
  void AddByte(uint8_t byte);
  // Delivers the message being gathered, if any, and empties it.
  void Flush(int& handled);
  // Appends the byte and delivers the message; with nothing gathered the
  // byte is delivered alone.
  void AddAndFlush(uint8_t byte, int& handled);
  // One byte of the stream; each delivery has a handled word of its own.
  void HandleRawMidiData(uint8_t byte);
  // Forgets the running status; the next message needs its status byte.
  void ClearRunningStatus();

  int getLength() const { return length_; }
  int getCapacity() const { return static_cast<int>(buffer_.size()); }
  // -1 while the length is open (system exclusive, or no message yet).
  int getExpectedLength() const { return expected_; }

 private:
  void deliver(const uint8_t* bytes, int length, int& handled);
  void deliverAlone(uint8_t byte);
  bool holdsRunningStatus() const;

  TRawMidiReceiver& receiver_;
  std::vector<uint8_t> buffer_;  // its size is the capacity
  int length_ = 0;
  int expected_ = -1;
};
