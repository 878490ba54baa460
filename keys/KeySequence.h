// TKeySequence: an ordered list of key presses and releases, as a key action
// plays or matches them, with its text forms: "KSQ1" followed by the event
// count as four hex digits and three hex digits per event, and the legacy
// "Key " form (three hex digits per event, no count). TKeyList is the list
// that holds the events and owns them.
//
// The sequence owns its events. A change listener, when one is set, is told
// after every change of the events; the sequence does not own it.
//
// No lock: the owner of a sequence decides who edits and who reads it; the
// playing operations read it like any other.
//
// Errors: ImportFromString throws Exception with "The String is not a Key
// Sequence!" for a text of neither form (the sequence unchanged) and with
// "Key wrong format" for a group that is not three hex digits (the events
// read before it stay; the listener is not told). Nothing else throws.
#pragma once

#include <cstdint>
#include <string>

#include "base/YList.h"
#include "keys/KeyData.h"
#include "keys/KeyEvent.h"

class TKeySequence;

// Told after a sequence's events changed; runs on the thread that changed
// them, with whatever locks that thread holds.
class TKeySequenceChangeListener {
 public:
  virtual ~TKeySequenceChangeListener() = default;
  virtual void OnKeySequenceChanged(TKeySequence* sequence) = 0;
};

// The events of a sequence, in playing order. Owns its events: destroying
// the list deletes every event in it.
class TKeyList : public YList<TKeyEvent*> {
 public:
  TKeyList() = default;
  ~TKeyList() override;

  // Deletes all events and empties the list.
  void ClearFree();
};

class TKeySequence {
 public:
  TKeySequence() = default;
  virtual ~TKeySequence() = default;

  TKeySequence(const TKeySequence&) = delete;
  TKeySequence& operator=(const TKeySequence&) = delete;

  // Copies the one-key flag and replaces the events by copies of the other
  // sequence's events. Null or this sequence itself changes nothing.
  virtual void Assign(const TKeySequence* other);
  // "KSQ1", the count as four hex digits, three hex digits per event.
  virtual std::string ExportToString() const;
  // Reads either text form; returns the characters consumed ("KSQ1" reads
  // only its counted groups, the rest belongs to the caller).
  virtual int ImportFromString(const std::string& text);
  // The keys as a user reads them: "Shift(H )E " for Shift down, H down,
  // H up, Shift up, E down, E up.
  virtual std::string DisplayText() const;
  // Plays the whole sequence (ExecuteKeybEvent); 1.
  virtual int Execute();
  // A new sequence without change listener, assigned from this one.
  virtual TKeySequence* Clone() const;

  // Not owned; null for none.
  void setChangeListener(TKeySequenceChangeListener* listener) { changeListener_ = listener; }

  int GetCount() const { return events_.getCount(); }
  int Count() const { return events_.getCount(); }
  // The event at index; null for an index out of range.
  TKeyEvent* getEvent(int index) const;

  // Makes an event from the record and adds it as AddKeyEvent does.
  void Add(const KeyData& data);
  // Takes ownership of the event (null is ignored). In one-key mode a press
  // replaces every event and a release is dropped. A release whose key has
  // no open press is preceded by a press of that key.
  void AddKeyEvent(TKeyEvent* event);
  // Removes the last press and the last release of the same key after it.
  void RemoveLast();
  // Deletes all events.
  void Clear();
  // When set on a non-empty sequence, keeps only the first event, as a
  // press.
  void setOnlyOneChar(int32_t onlyOneChar);

  // Reads the whole text as three-digit groups, replacing the events; one
  // or two characters left at the end are ignored.
  void ImportFromStringOld(const std::string& text);

  // ---- Playing, through keystroke output (keys/KeystrokeOutput.cpp).
  // Plays every event in order, then releases, last first, every key the
  // sequence pressed and did not release.
  void ExecuteKeybEvent();
  // Presses, or releases, the first key; nothing for an empty sequence. 1.
  int ExecuteFirstDown();
  int ExecuteFirstUp();
  // keybd_event with a VK of 256 or more as 255 and a scan code of 256 or
  // more as 0.
  static void SendKeyEvent(uint16_t vk, uint16_t scanCode, uint32_t flags, uint32_t extra);

 private:
  void notifyChanged();

  TKeySequenceChangeListener* changeListener_ = nullptr;
  TKeyList events_;
  int32_t onlyOneChar_ = 0;
};
