// The MIDI pattern of a MIDI action: up to 600 bytes written as hexadecimal
// pairs, any of which may be a two-letter variable name instead
// (engine/VariableNames.h). As a trigger the pattern matches incoming
// messages, also a pattern gathered over several messages, and the bytes at
// variable positions are captured into those variables; as an action the
// variables' values are filled into the pattern.
//
// Variables keep MIDI well formed. The bytes of a pattern are read as a MIDI
// 1.0 receiver reads a stream: a variable inside a message (after its
// status byte, within the length the status gives; running status
// included) or inside a run of data bytes (a system-exclusive body, or the
// pattern's leading data bytes, a later part of one) stands at a data
// position; elsewhere it stands where a message begins. At a data position a
// trigger takes only a data byte (00-7F) and an action sends its value
// limited to 0-127; where a message begins a trigger takes only a status
// byte that begins a message (80-FF but F7 and the undefined F4, F5, F9 and
// FD), and an action must not send its bytes when the value is none of
// them, or is one that the bytes after it do not fit: exactly the data
// bytes its status gives, without a real-time byte among them and with no
// data byte (no running status) nor F7 after them, or for F0 a body ended
// by F7 in the pattern.
// Where a message begins depends on the values before it once a variable
// stands there; fixed bytes are kept as written.
//
// TMidiPattern holds the parsed pattern. TMidiPartialMatch holds the bytes
// gathered so far of a pattern spread over several messages; it belongs to
// one action (not to a port), and its lock is the action's partial-match
// lock.
//
// Threads: a TMidiPattern is set up while no thread matches or executes with
// it (under the project lock for writing) and is then only read, by any
// number of threads at once. TMidiPartialMatch::Match may run on several
// MIDI input threads at once; it takes the lock of its object, except for a
// message that cannot begin the pattern while no partial match is in
// progress: that one fails whatever the state, changes nothing, and is
// turned away without the lock (Rejects). Neither matching nor filling
// allocates; setting up allocates room for the pattern's own length only.
//
// Memory: a pattern keeps its bytes, variable positions and output map in
// arrays of its own length, and the partial-match buffer is as long as the
// pattern it gathers for (TMidiPartialMatch::Resize), so that a project of
// thousands of short triggers stays small and its walk touches few cache
// lines.
//
// Errors: Setup and CreateOutMapping throw `Exception` ("invalid MIDI
// message", "\"<pair>\" is not a valid variable.", "Too many variables !")
// and then leave the pattern empty. Nothing else throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/Variables.h"
#include "midi/MidiMessage.h"
#include "primitives/YMutex.h"

inline constexpr int MaxMidiPatternBytes = 600;
inline constexpr int MaxMidiPatternVariables = 200;

// A variable position of the pattern: the variable's index and the byte it
// is captured from or filled into.
struct TMidiOutMapEntry {
  int32_t varIndex;
  int32_t position;
};

// What TMidiPattern::fill found in the variables' values: the first value
// outside 0-127 at a data position (sent limited to that range) and the
// first value where a message begins that is no status byte beginning one,
// or one that the bytes after it do not fit (unfit set); the bytes must
// then not be sent. A variable index of -1 when none.
struct TMidiFillReport {
  struct Value {
    int32_t varIndex = -1;
    int32_t value = 0;
  };
  Value limited;
  Value notStatus;
  bool unfit = false;
  bool sendable() const { return notStatus.varIndex < 0; }
};

class TMidiPattern {
 public:
  // An empty pattern: no bytes, no variables.
  TMidiPattern() = default;

  // Parses a text without blanks: pairs of hexadecimal digits (either case)
  // or variable names (case ignored), of which the first 600 are read.
  // Throws for an odd number of characters, a pair that is neither, and more
  // than 200 variables; the pattern is then empty.
  void Setup(const std::string& text);
  // Builds the output map from the variable positions in order. Throws
  // "Too many variables !" beyond 200, leaving the pattern empty.
  void CreateOutMapping();
  // Frees the variable-position table; the pattern becomes empty.
  void FreeVarIndex();

  int32_t getByteCount() const { return byteCount_; }
  // The fixed byte at the position; 0 at a variable position.
  uint8_t getByte(int32_t position) const { return bytes_[static_cast<size_t>(position)]; }
  // The variable index at the position, -1 for a fixed byte.
  int32_t getVarIndex(int32_t position) const { return varIndex_[static_cast<size_t>(position)]; }
  int32_t getOutMapCount() const { return outMapCount_; }
  const TMidiOutMapEntry& getOutMapEntry(int32_t index) const {
    return outMap_[static_cast<size_t>(index)];
  }

  // Whether the byte may stand at the position (0 to the byte count - 1):
  // at a fixed byte only that byte; at a variable a data byte where the
  // pattern's fixed bytes make it a data position, a status byte beginning a
  // message at the first variable where a message begins, and any byte
  // after that one, where fitsLayout decides.
  bool accepts(int32_t position, uint8_t byte) const {
    const auto at = static_cast<size_t>(position);
    if (varIndex_[at] < 0) return bytes_[at] == byte;
    if (position < layoutFrom_) return byte < kFirstStatus;
    return position > layoutFrom_ || beginsMessage(byte);
  }
  // Whether the bytes gathered so far (the pattern's first gatheredCount
  // bytes) and the message after them put a data byte at every variable
  // that stands at a data position, and a status byte beginning a message
  // at every other variable. Only patterns with a variable where a message
  // begins need more than accepts.
  bool fitsLayout(const uint8_t* gathered, int32_t gatheredCount, const uint8_t* message,
                  int32_t length) const;
  // Whether a message of length bytes (at least 1) may begin the pattern:
  // it is not longer than the pattern and accepts takes each of its bytes at
  // its position. Messages of up to four bytes are decided from the head
  // alone.
  bool canStartWith(const uint8_t* message, int32_t length) const {
    if (length > byteCount_) return false;
    if (length > kHeadLength) return canStartWithLong(message, length);
    for (int32_t i = 0; i < length; ++i) {
      if (((message[i] ^ headBytes_[i]) & headMask_[i]) != 0) return false;
    }
    return layoutFrom_ >= length || beginsMessage(message[layoutFrom_]);
  }

  // Writes the pattern's bytes to out (room for getByteCount bytes) with
  // each variable position set from its variable's value: at a data
  // position the value limited to 0-127 (0 for negatives); where a message
  // begins its low 8 bits, and the bytes must not be sent unless the value
  // is a status byte beginning a message that the bytes after it fit. A
  // null array reads as 0.
  // What was limited or held back goes to the report when one is given.
  void fill(uint8_t* out, const TLocalVars* locals, const TGlobalVars* globals,
            TMidiFillReport* report = nullptr) const;
  // Stores the byte at each variable position of a matched message (the
  // pattern's byte count long) into its variable. A null array is not
  // written.
  void capture(const uint8_t* message, TLocalVars* locals, TGlobalVars* globals) const;

 private:
  static constexpr int32_t kHeadLength = 4;
  static constexpr uint8_t kFirstStatus = 0x80;

  // Where the next byte of a MIDI byte stream stands as a receiver reads it:
  // at a data position (inside a message or a run of data bytes) or where a
  // message begins.
  class StreamPlace {
   public:
    bool dataDue() const { return missing_ > 0 || inDataRun_; }
    void step(uint8_t byte);

   private:
    int32_t missing_ = 0;        // data bytes still due in the message
    bool inDataRun_ = false;     // system exclusive, or data bytes without a status
    uint8_t runningStatus_ = 0;  // 0 when data bytes have no status to reuse
  };

  // A status byte that begins a message: 80 to FF but F7 and the undefined.
  static bool beginsMessage(uint8_t byte) {
    return byte >= kFirstStatus && byte != 0xF7 && !IsUndefinedMidiStatus(byte);
  }

  void clear();
  bool canStartWithLong(const uint8_t* message, int32_t length) const;
  // Whether the bytes after the position fit the status a value put there
  // (see the top of this file). Reads the pattern only: every variable
  // after it stands at a data position until the message is whole, and
  // one after that begins a message of its own.
  bool fitsStatusAt(int32_t position, uint8_t status) const;

  // Read by every walk first: the length and the first four positions
  // (mask 0xFF at a fixed byte, 0x80 at a variable up to the first where a
  // message begins, with the top bit it must have; 0 beyond it or beyond
  // the pattern) and the position of that first variable.
  int32_t byteCount_ = 0;
  uint8_t headMask_[kHeadLength] = {};
  uint8_t headBytes_[kHeadLength] = {};
  // The first variable where a message begins; the byte count when no
  // variable stands there. Every variable before it stands at a data
  // position; from it on, where a message begins depends on the values.
  int32_t layoutFrom_ = 0;
  StreamPlace layoutStart_;  // the place of the byte at layoutFrom_
  int32_t outMapCount_ = 0;
  std::vector<uint8_t> bytes_;
  std::vector<int32_t> varIndex_;
  std::vector<TMidiOutMapEntry> outMap_;
};

class TMidiPartialMatch {
 public:
  TMidiPartialMatch() = default;
  TMidiPartialMatch(const TMidiPartialMatch&) = delete;
  TMidiPartialMatch& operator=(const TMidiPartialMatch&) = delete;

  // Feeds one incoming message, which continues the pattern only where the
  // pattern accepts each of its bytes and they fit its layout (fitsLayout,
  // with the bytes gathered before it). When it completes the pattern
  // (alone, or as the last part of a pattern gathered over several
  // messages) the whole matched message is copied to matched (room for the
  // pattern's byte count) and its length, the pattern's byte count, is
  // returned; otherwise 0. A message that does not continue a partial
  // match in progress abandons it when it is a short message of 1 to 3
  // bytes whose first byte is below F0 (system messages such as realtime
  // bytes leave it as it is); the abandoning message is not tried against
  // the start of the pattern.
  // While the bytes gathered end inside an open system-exclusive message
  // (its start and parts so far, no F7 yet), a real-time byte is no part of
  // it and changes nothing, and a status byte other than F7 ends it: the
  // partial match is abandoned and the message, which begins anew, is tried
  // against the start of the pattern. So no status byte is ever gathered
  // where the open message's data bytes belong. A later part of a
  // system-exclusive message (led by a data byte, or its F7 alone)
  // continues only an open one. In a same-period delivery the lock is only
  // tried; found held (which the engine's walk gate rules out), the
  // message does not match.
  int32_t Match(const TMidiPattern& pattern, const uint8_t* message, int32_t length,
                uint8_t* matched);
  // True when Match would give 0 and change nothing because no partial
  // match is in progress and the message cannot begin the pattern; decided
  // without the lock. A false answer decides nothing.
  bool Rejects(const TMidiPattern& pattern, const uint8_t* message, int32_t length) const {
    return count_.load(std::memory_order_acquire) == 0 && !pattern.canStartWith(message, length);
  }
  // Forgets the bytes gathered so far.
  void Reset();
  // Forgets the bytes gathered so far and makes room for a pattern of the
  // byte count. While no thread matches (project lock held for writing).
  void Resize(int32_t byteCount);
  // Bytes gathered so far, 0 when no partial match is in progress.
  int32_t getPartialCount() const;

 private:
  // Takes lock_; in a same-period delivery only tries it (false: not
  // taken), since nothing may wait there.
  bool takeLock() Y_TRY_ACQUIRE(true, lock_);
  int32_t matchLocked(const TMidiPattern& pattern, const uint8_t* message, int32_t length,
                      uint8_t* matched) Y_REQUIRES(lock_);
  // Match's answer when the message does not continue the pattern: 0, and
  // the partial match is dropped when the message abandons it.
  int32_t noMatchLocked(int32_t gathered, const uint8_t* message, int32_t length) Y_REQUIRES(lock_);

  // Bytes gathered so far; changed only under lock_, read without it by
  // Rejects.
  std::atomic<int32_t> count_{0};
  // Held for the changes of count_.
  mutable YMutex lock_;
  std::vector<uint8_t> buffer_ Y_GUARDED_BY(lock_);
  // The gathered bytes end inside an open system-exclusive message.
  bool open_ Y_GUARDED_BY(lock_) = false;
};
