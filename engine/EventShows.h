// The show-event bits: categories of activity that the engine reports to its
// show-events listener (the interface's activity lights). A report is a word
// of these bits or-ed together.
//
// Threads: constants and pure functions only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/TransType.h"

enum YEventShows : int32_t {
  esTranslating = 1,
  esMidiInput = 2,
  esMidiOutput = 4,
  esMidiTimeClock = 8,
  esMidiActiveSensing = 16,
  esTimerInput = 32,
  esTimerOutput = 64,
  esKeystrokeInput = 128,
  esKeystrokeOutput = 256,
  esMouseInput = 512,
  esMouseOutput = 1024,
  esMessageOutput = 2048,
  esMidiThru = 4096,
  esOtherIn = 8192,
  esOtherOut = 16384,
  esCustomIn = 32768,
  esCustomOut = 65536,
};

// The name of one bit ("Translating", "MIDI Input", ...); an empty text for
// any other value, combinations of bits included.
std::string EventShows2String(int32_t bit);

// The bit for an event (incoming non-zero) or action (incoming 0) of the
// type; 0 for types without one.
int32_t TransType2EventShows(TTransType type, int incoming);

// Any incoming bit (2, 32, 128, 8192, 32768) is set.
bool isIncomingState(int32_t bits);
// Any outgoing bit (4, 64, 256, 1024, 2048, 4096, 16384, 65536) is set.
bool isOutgoingState(int32_t bits);
