// The process-wide registry of action classes: it maps each four-character
// type code, the start of every action string, to the class that reads it.
//
// Each action unit registers its codes from a static initialiser of its own
// source file, for example
//   namespace {
//   TTransAction* CreateNone(int incoming) { return new TTransNoneAction(incoming); }
//   const bool registered = [] {
//     RegisterTransAction({TransActionDescriptorSize, "None", &CreateNone, ttNone, 3});
//     return true;
//   }();
//   }
// The registry itself is a function-local static, so it exists before the
// first registration whatever order the units initialise in, and the one
// shared library keeps every registering unit.
//
// Threads: registrations happen while the library loads, before any thread
// of it runs; afterwards the registry is only read, from any thread, without
// a lock. Registering later is allowed only while no other thread uses it.
//
// Errors: nothing here throws on its own. CreateTransAction returns null for
// a code nobody registered; an exception from an action's constructor or
// init passes to the caller (the half-made action is freed).
#pragma once

#include <cstdint>
#include <string>

#include "engine/TransType.h"

class TTransAction;

// Creates a new action of the class; the argument is the incoming flag (1 an
// incoming trigger, 0 an outgoing action). The caller owns the result.
using TTransActionCreateProc = TTransAction* (*)(int incoming);

// The registration record. size counts the bytes the registering code fills
// in, in the record's packed layout of five 4-byte fields (size, magic,
// CreateProc, type, properties): TransActionDescriptorSize for a whole
// record. Fields that size does not cover are taken as 0.
struct _tagTTransActionDescriptor {
  int32_t size;
  const char* magic;  // NUL-terminated type code, e.g. "MID1"; not copied
  TTransActionCreateProc CreateProc;
  TTransType type;
  int32_t properties;
};
using TTransActionDescriptor = _tagTTransActionDescriptor;

inline constexpr int32_t TransActionDescriptorSize = 20;

// Stores a copy of the descriptor under its code; a second registration of
// the same code replaces the first. A descriptor whose size is 11 or less is
// ignored, and so is one without a code or a CreateProc.
void RegisterTransAction(const TTransActionDescriptor& descriptor);

// A new action of the class registered for the string's first four
// characters (fewer when it is shorter), after its init; null when no class
// is registered for them. The string is not imported: the caller does that.
TTransAction* CreateTransAction(const std::string& actionString, int incoming);

// The type registered for the string's first four characters; otherwise the
// type of a code known by name ("TAB:" 12, "Img1" 9, "SMsg" 8, ...), else 0.
TTransType getTransActionTypeFromMagic(const std::string& actionString);

// The distinct types of the registered classes that can serve as incoming
// triggers and as outgoing actions, in the order of their codes (byte-wise).
// A null array is skipped and its count stays 0. Each array needs room for
// one entry per distinct registered type (TransTypeCount suffices).
void getInstalledTransActionTypes(TTransType* incomingTypes, int& incomingCount,
                                  TTransType* outgoingTypes, int& outgoingCount);

// 1 when the first count elements of the array hold the type, else 0.
int typeExistsInArray(TTransType type, const TTransType* types, int count);
