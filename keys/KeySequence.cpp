/*
 * Edits an ordered list of key presses and releases and converts it to and from text. Events added
 * one at a time pass through AddKeyEvent, which supplies a missing press; imported groups are
 * stored exactly as written. Assign and Clone copy event by event, so two sequences never own the
 * same one. The listener is told once the list has settled, so it can read the sequence during its
 * call.
 */
#include "keys/KeySequence.h"

#include <memory>

#include "base/Exception.h"
#include "base/UString.h"

namespace {

constexpr char kSequenceCode[] = "KSQ1";
constexpr char kLegacyCode[] = "Key ";
constexpr size_t kCodeLength = 4;
constexpr size_t kHeaderLength = 8;  // code and four-digit count
constexpr size_t kGroupLength = 3;

constexpr char kNotASequence[] = "The String is not a Key Sequence!";

bool StartsWith(const std::string& text, const char* code) {
  return text.compare(0, kCodeLength, code) == 0;
}

}  // namespace

TKeyList::~TKeyList() { ClearFree(); }

void TKeyList::ClearFree() {
  for (int32_t i = 0; i < count_; ++i) {
    TKeyEvent* event = items_[i];
    items_[i] = nullptr;
    delete event;
  }
  YList::clear();
}

TKeyEvent* TKeySequence::getEvent(int index) const {
  if (index < 0 || index >= events_.getCount()) return nullptr;
  return events_[index];
}

void TKeySequence::Add(const KeyData& data) { AddKeyEvent(new TKeyEvent(data)); }

void TKeySequence::AddKeyEvent(TKeyEvent* event) {
  if (event == nullptr) return;
  // Holds the event until the list has it, so that a release dropped in one-key mode, or an
  // exception while adding, deletes it instead of leaking it.
  std::unique_ptr<TKeyEvent> owned(event);
  if (onlyOneChar_) {
    if (event->release) return;
    events_.ClearFree();
  }
  if (event->release) {
    // The newest event of this key decides: none, or a release, means the key is not down, and a
    // press goes in first. Releasing A on an empty list stores A down, A up. This relies on Equals
    // matching a press with a release of the same key.
    const TKeyEvent* latest = nullptr;
    for (int i = events_.getCount() - 1; i >= 0; --i) {
      if (events_[i]->Equals(event)) {
        latest = events_[i];
        break;
      }
    }
    if (latest == nullptr || latest->release) {
      std::unique_ptr<TKeyEvent> press(event->Clone());
      press->release = 0;
      events_.add(press.get());
      press.release();
    }
  }
  events_.add(event);
  owned.release();
  notifyChanged();
}

// With A down, B down, B up, A up, the last press is B at index 1. The scan from the end passes A
// up, removes B up at index 2, then B down goes, leaving A down, A up. Removing the release first
// keeps pressIndex valid.
void TKeySequence::RemoveLast() {
  int pressIndex = events_.getCount() - 1;
  while (pressIndex >= 0 && events_[pressIndex]->release) --pressIndex;
  if (pressIndex < 0) return;
  const TKeyEvent* press = events_[pressIndex];
  for (int i = events_.getCount() - 1; i > pressIndex; --i) {
    if (events_[i]->release && press->Equals(events_[i])) {
      events_.removeAndDelete(i);
      break;
    }
  }
  events_.removeAndDelete(pressIndex);
  notifyChanged();
}

void TKeySequence::Clear() {
  events_.ClearFree();
  notifyChanged();
}

void TKeySequence::setOnlyOneChar(int32_t onlyOneChar) {
  onlyOneChar_ = onlyOneChar;
  if (!onlyOneChar_ || events_.getCount() == 0) return;
  while (events_.getCount() > 1) events_.removeAndDelete(events_.getCount() - 1);
  events_[0]->release = 0;
  notifyChanged();
}

void TKeySequence::Assign(const TKeySequence* other) {
  // Assigning a sequence to itself would delete the events about to be copied.
  if (other == nullptr || other == this) return;
  onlyOneChar_ = other->onlyOneChar_;
  events_.ClearFree();
  for (int i = 0; i < other->events_.getCount(); ++i) {
    std::unique_ptr<TKeyEvent> copy(other->events_[i]->Clone());
    events_.add(copy.get());
    copy.release();
  }
  notifyChanged();
}

TKeySequence* TKeySequence::Clone() const {
  auto* copy = new TKeySequence();
  copy->Assign(this);
  return copy;
}

std::string TKeySequence::ExportToString() const {
  std::string text = kSequenceCode;
  text += IntToHexLen(events_.getCount(), 4, 4);
  for (int i = 0; i < events_.getCount(); ++i) text += events_[i]->EncodeToHex();
  return text;
}

int TKeySequence::ImportFromString(const std::string& text) {
  if (StartsWith(text, kLegacyCode)) {
    ImportFromStringOld(text.substr(kCodeLength));
    return static_cast<int>(text.size());
  }
  if (text.size() < kHeaderLength || !StartsWith(text, kSequenceCode))
    throw Exception(kNotASequence);
  const int count = HexToInt(text.substr(kCodeLength, 4));
  if (count < 0) throw Exception(kNotASequence);
  // A count of 2 needs 6 characters of groups, 14 in all; a shorter text is refused before any
  // event is touched.
  const size_t groupsLength = kGroupLength * static_cast<size_t>(count);
  if (kHeaderLength + groupsLength > text.size()) throw Exception(kNotASequence);
  if (count == 0) {
    events_.ClearFree();
    notifyChanged();
  } else {
    ImportFromStringOld(text.substr(kHeaderLength, groupsLength));
  }
  return static_cast<int>(kHeaderLength + groupsLength);
}

void TKeySequence::ImportFromStringOld(const std::string& text) {
  events_.ClearFree();
  // position advances only past a whole group, so the unsigned subtraction cannot wrap. Seven
  // characters give groups at 0 and 3 and leave one.
  for (size_t position = 0; text.size() - position >= kGroupLength; position += kGroupLength) {
    std::string group = text.substr(position, kGroupLength);
    std::unique_ptr<TKeyEvent> event(new TKeyEvent(group));
    events_.add(event.get());
    event.release();
  }
  notifyChanged();
}

std::string TKeySequence::DisplayText() const {
  std::string text;
  const TKeyEvent* previous = nullptr;
  int openGroups = 0;
  for (int i = 0; i < events_.getCount(); ++i) {
    const TKeyEvent* event = events_[i];
    if (!event->release) {
      if (previous != nullptr && !previous->release) {
        text += "(";
        ++openGroups;
      }
      text += event->name;
    } else if (previous != nullptr && previous->Equals(event)) {
      text += " ";
    } else {
      text += ")";
      --openGroups;
    }
    previous = event;
  }
  // Closes the groups whose keys were never released: Shift down, H down alone reads "Shift(H)".
  for (; openGroups > 0; --openGroups) text += ")";
  return text;
}

void TKeySequence::notifyChanged() {
  if (changeListener_ != nullptr) changeListener_->OnKeySequenceChanged(this);
}
