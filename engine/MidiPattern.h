// The MIDI pattern of a MIDI action: up to 600 bytes written as hexadecimal
// pairs, any of which may be a two-letter variable name instead
// (engine/VariableNames.h). As a trigger the pattern matches incoming
// messages, also a pattern gathered over several messages, and the bytes at
// variable positions are captured into those variables; as an action the
// variables' values are filled into the pattern.
//
// TMidiPattern holds the parsed pattern. TMidiPartialMatch holds the bytes
// gathered so far of a pattern spread over several messages; it belongs to
// one action (not to a port), and its lock is the action's partial-match
// lock.
//
// Threads: a TMidiPattern is set up while no thread matches or executes with
// it (under the project lock for writing) and is then only read, by any
// number of threads at once. TMidiPartialMatch::Match may run on several
// MIDI input threads at once; it takes the lock of its object. Neither
// matching nor filling allocates.
//
// Errors: Setup and CreateOutMapping throw `Exception` ("invalid MIDI
// message", "\"<pair>\" is not a valid variable.", "Too many variables !")
// and then leave the pattern empty. Nothing else throws.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Variables.h"

inline constexpr int MaxMidiPatternBytes = 600;
inline constexpr int MaxMidiPatternVariables = 200;

// A variable position of the pattern: the variable's index and the byte it
// is captured from or filled into.
struct TMidiOutMapEntry {
  int32_t varIndex;
  int32_t position;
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
  // any byte at a variable position, else only the fixed byte.
  bool accepts(int32_t position, uint8_t byte) const {
    return varIndex_[static_cast<size_t>(position)] >= 0 ||
           bytes_[static_cast<size_t>(position)] == byte;
  }

  // Writes the pattern's bytes to out (room for getByteCount bytes) with
  // each variable position set to the low 8 bits of its variable's value.
  // A null array reads as 0.
  void fill(uint8_t* out, const TLocalVars* locals, const TGlobalVars* globals) const;
  // Stores the byte at each variable position of a matched message (the
  // pattern's byte count long) into its variable. A null array is not
  // written.
  void capture(const uint8_t* message, TLocalVars* locals, TGlobalVars* globals) const;

 private:
  void clear();

  uint8_t bytes_[MaxMidiPatternBytes] = {};
  int32_t byteCount_ = 0;
  std::vector<int32_t> varIndex_;
  TMidiOutMapEntry outMap_[MaxMidiPatternVariables] = {};
  int32_t outMapCount_ = 0;
};

class TMidiPartialMatch {
 public:
  TMidiPartialMatch() = default;
  TMidiPartialMatch(const TMidiPartialMatch&) = delete;
  TMidiPartialMatch& operator=(const TMidiPartialMatch&) = delete;

  // Feeds one incoming message. When it completes the pattern (alone, or as
  // the last part of a pattern gathered over several messages) the whole
  // matched message is copied to matched (room for MaxMidiPatternBytes) and
  // its length, the pattern's byte count, is returned; otherwise 0.
  // A message that does not continue a partial match in progress abandons
  // it when it is a short message of 1 to 3 bytes whose first byte is below
  // F0 (system messages such as realtime bytes leave it as it is); the
  // abandoning message is not tried against the start of the pattern.
  int32_t Match(const TMidiPattern& pattern, const uint8_t* message, int32_t length,
                uint8_t* matched);
  // Forgets the bytes gathered so far.
  void Reset();
  // Bytes gathered so far, 0 when no partial match is in progress.
  int32_t getPartialCount() const;

 private:
  mutable std::mutex lock_;  // guards buffer_ and count_
  uint8_t buffer_[MaxMidiPatternBytes] = {};
  int32_t count_ = 0;
};
