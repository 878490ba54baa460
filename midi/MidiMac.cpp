/*
 * Wraps the MIDI service for the back end: one lazily created client, status texts, property reads
 * with fallbacks, and the packing of raw messages into packet lists. Only the client is shared
 * state; the other functions work on their arguments alone.
 */
#include "midi/MidiMac.h"

#include <atomic>

#include "base/UString.h"
#include "midi/MidiMessage.h"
#include "primitives/YMutex.h"

namespace {

std::atomic<sys::MIDIClientRef> globalClient{0};
constinit YMutex globalClientMutex;

// Bytes outside A to Z pass unchanged, so accented letters match only in the same case.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

sys::MIDIClientRef GetGlobalMidiClientRef() {
  if (const sys::MIDIClientRef client = globalClient.load(); client != 0) return client;
  YMutexLock hold(globalClientMutex);
  // Another thread may have created the client while this one waited for the mutex; without this
  // second look there would be two.
  if (const sys::MIDIClientRef client = globalClient.load(); client != 0) return client;
  sys::SystemStringRef name = CFStringFrom("Yelo's MIDI subsystem");
  sys::MIDIClientRef client = 0;
  if (sys::MIDIClientCreate(name, nullptr, nullptr, &client) != sys::kMidiOk) client = 0;
  sys::StringRelease(name);
  // After a failure this stores 0 again, which is what lets the next call retry.
  globalClient.store(client);
  return client;
}

std::string midiGetErrorText(sys::MIDIStatus code) {
  if (const char* text = sys::MIDIStatusText(code); text != nullptr) return text;
  return Format("MIDI ERROR %d", static_cast<int>(code));
}

std::string GetMidiStringProperty(sys::MIDIObjectRef object, sys::MidiProperty key) {
  sys::SystemStringRef value = nullptr;
  if (sys::MIDIObjectGetStringProperty(object, key, &value) != sys::kMidiOk) return "";
  std::string text = StringFrom(value);
  sys::StringRelease(value);
  return text;
}

int32_t GetMidiIntegerProperty(sys::MIDIObjectRef object, sys::MidiProperty key,
                               int32_t defaultValue) {
  int32_t value = 0;
  if (sys::MIDIObjectGetIntegerProperty(object, key, &value) != sys::kMidiOk) return defaultValue;
  return value;
}

bool StrContains(const std::string& part, const std::string& text) {
  if (part.size() > text.size()) return false;
  for (std::size_t start = 0; start + part.size() <= text.size(); ++start) {
    std::size_t i = 0;
    while (i < part.size() && asciiLower(text[start + i]) == asciiLower(part[i])) ++i;
    // An empty part matches at once, even in an empty text.
    if (i == part.size()) return true;
  }
  return false;
}

bool SplitMessageIntoMIDIPacketList(sys::MIDIPacketList* list, std::size_t listSize,
                                    const uint8_t*& data, int& length, uint64_t time,
                                    uint64_t byteTime) {
  sys::MIDIPacket* packet = sys::MIDIPacketListInit(list);
  if (data == nullptr) return length <= 0;
  while (length > 0) {
    const int messageLength = MidiMessageLengthAt(data, length);
    sys::MIDIPacket* added = sys::MIDIPacketListAdd(list, listSize, packet, time,
                                                    static_cast<std::size_t>(messageLength), data);
    // data and length still point at the message that did not fit, so the caller can send this
    // list and call again for the rest. The advanced time is not handed back, since it is passed
    // by value. False here means that not even the first message fitted.
    if (added == nullptr) return list->numPackets > 0;
    packet = added;
    data += messageLength;
    length -= messageLength;
    // With 320000 ns per byte, a three-byte message puts the next packet 960000 ns later. With a
    // byteTime of 0 all packets carry the same time.
    if (byteTime > 0) time += static_cast<uint64_t>(messageLength) * byteTime;
  }
  return true;
}
