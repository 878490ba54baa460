/*
 * A ring with one producer and one consumer. The Defer methods fill a free slot and then publish
 * it by raising written_; Flush works up to that count and frees each slot by raising taken_. Both
 * counters only grow: a slot's index is the counter modulo kCapacity, and their difference is the
 * number waiting.
 */
#include "engine/CycleReports.h"

#include "engine/ErrorMessage.h"
#include "engine/MidiAction.h"
#include "engine/PresetHandler.h"
#include "engine/TransMsg.h"

// With a null project Flush reports nothing and only drops the translator references.
TCycleReports::~TCycleReports() { Flush(nullptr); }

TCycleReports::Report* TCycleReports::nextFree() {
  const uint64_t written = written_.load(std::memory_order_relaxed);
  // The acquire pairs with the release in Flush, so a slot is refilled only after Flush has
  // finished with it. Written 40 and taken 8 means 32 waiting: full.
  if (written - taken_.load(std::memory_order_acquire) >= kCapacity) return nullptr;
  return &reports_[written % kCapacity];
}

void TCycleReports::publish() { written_.fetch_add(1, std::memory_order_release); }

bool TCycleReports::DeferValues(TTransMsg* translator, uint8_t kinds,
                                const TMidiFillReport& report) {
  Report* slot = nextFree();
  if (slot == nullptr || translator == nullptr) return false;
  // Keeps the translator alive until the RemoveRef in Flush.
  translator->AddRef();
  slot->translator = translator;
  slot->kinds = kinds;
  slot->values = report;
  publish();
  return true;
}

bool TCycleReports::DeferFailure(const char* text) {
  Report* slot = nextFree();
  if (slot == nullptr) return false;
  std::size_t length = 0;
  while (text[length] != '\0' && length + 1 < kTextSize) ++length;
  // Not inside a UTF-8 character.
  if (text[length] != '\0') {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  for (std::size_t i = 0; i < length; ++i) slot->text[i] = text[i];
  slot->text[length] = '\0';
  slot->translator = nullptr;
  publish();
  return true;
}

void TCycleReports::Flush(TPresetHandler* project) {
  const uint64_t written = written_.load(std::memory_order_acquire);
  for (uint64_t at = taken_.load(std::memory_order_relaxed); at < written; ++at) {
    Report& report = reports_[at % kCapacity];
    if (TTransMsg* translator = report.translator) {
      if (project != nullptr) {
        TTransMidiAction::ReportValues(translator, report.kinds, report.values, project);
      }
      report.translator = nullptr;
      translator->RemoveRef();
    } else if (project != nullptr) {
      ErrorMessage(report.text);
    }
    taken_.store(at + 1, std::memory_order_release);
  }
}
