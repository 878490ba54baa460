// Helpers of the MIDI service back end (midi/MidiMacFactory.h,
// midi/MidiMacPort.h): the process-wide client through which the back end's
// ports are made, the texts of service status codes, property reads, and the
// splitting of a buffer of MIDI messages into time-stamped packets, which the
// virtual-port library's long send uses as well.
//
// Threads: every function may run on any thread. GetGlobalMidiClientRef
// serialises the creation of the client; the others keep no state.
// SplitMessageIntoMIDIPacketList allocates nothing. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>

#include "sys/midi/MidiPacketList.h"
#include "sys/midi/MidiService.h"

// The wire time of one byte at the MIDI rate, in nanoseconds.
inline constexpr uint64_t kMidiByteTimeNanos = 320000;

// The process-wide client "Yelo's MIDI subsystem" of the back end's ports,
// created without a notification procedure on the first call; it is never
// disposed. 0 while the service refuses to create it (the next call tries
// again).
sys::MIDIClientRef GetGlobalMidiClientRef();

// The text of a service status code: the service's own text for the codes
// -10830 to -10843, otherwise "MIDI ERROR %d" with the code.
std::string midiGetErrorText(sys::MIDIStatus code);

// The string property as Mac Roman bytes; empty when it is missing.
std::string GetMidiStringProperty(sys::MIDIObjectRef object, sys::MidiProperty key);
// The integer property, or defaultValue when it cannot be read.
int32_t GetMidiIntegerProperty(sys::MIDIObjectRef object, sys::MidiProperty key,
                               int32_t defaultValue);

// Whether text contains part, ignoring the case of ASCII letters.
bool StrContains(const std::string& part, const std::string& text);

// Empties the list (listSize bytes) and fills it with the messages at data,
// one packet each (MidiMessageLengthAt), advancing data and consuming
// length as it goes. The first packet carries `time`; with a byteTime above
// 0 each further one the previous packet's time plus its length x byteTime.
// Returns true when every byte was placed; when a packet does not fit, the
// list keeps what fitted and the result says whether at least one packet was
// added.
bool SplitMessageIntoMIDIPacketList(sys::MIDIPacketList* list, std::size_t listSize,
                                    const uint8_t*& data, int& length, uint64_t time,
                                    uint64_t byteTime);
