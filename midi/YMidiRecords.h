// The records and codes of the virtual-port library (midi/YMidiLib.h): the
// port-info record, the message record, the result codes, the port and
// connection types and the speed the library puts on its endpoints.
// Plain data; no thread concerns of its own.
//
// Strings in the records are wide strings: 32-bit characters (UTF-32 in the
// machine's little-endian order), zero-terminated.
#pragma once

#include <cstdint>

static_assert(sizeof(wchar_t) == 4, "the port records hold 32-bit characters");

namespace ymidilib {

// Version of the library and of every port-info record it accepts.
inline constexpr int32_t kYMIDIVersion = 0x1001;

// Result codes of the YMIDI_ functions; negative values are MIDI service
// codes passed through (sys/midi/MidiService.h).
inline constexpr int32_t kYMIDINoError = 0;
inline constexpr int32_t kYMIDIInvalidParameter = 1;
inline constexpr int32_t kYMIDIAlreadyExists = 2;
inline constexpr int32_t kYMIDIPortDoesNotExist = 3;
inline constexpr int32_t kYMIDIStillConnected = 4;
inline constexpr int32_t kYMIDIInvalidHandle = 5;
inline constexpr int32_t kYMIDINotOpenForOutput = 6;
inline constexpr int32_t kYMIDINotOpenForInput = 7;
inline constexpr int32_t kYMIDINotEnoughResources = 8;
inline constexpr int32_t kYMIDIUnknownIOError = 9;
inline constexpr int32_t kYMIDINoMoreData = 10;

// Port types (YMIDI_PORT_INFO::type), bits.
inline constexpr int32_t kYMIDIPortSource = 1;       // the port has a source
inline constexpr int32_t kYMIDIPortDestination = 2;  // the port has a destination

// Connection types of YMIDI_Connect and YMIDI_Disconnect.
inline constexpr int32_t kYMIDIConnectOutput = 1;  // as writer, to the source
inline constexpr int32_t kYMIDIConnectInput = 2;   // as reader, of the destination
inline constexpr int32_t kYMIDIConnectBoth = 3;

// A connection handle is this base plus the port serial: it names one port
// for the port's life and is never given to another port.
inline constexpr uint32_t kYMIDIHandleBase = 0x00590000;

// Message types and flags (YMIDI_MESSAGE).
inline constexpr int32_t kYMIDIShortMessage = 1;
inline constexpr int32_t kYMIDILongMessage = 2;
inline constexpr int32_t kYMIDIMessageTruncated = 1;  // flag bit 0

// The maximum system-exclusive speed property of the library's endpoints
// (bytes per second); their manufacturer is the MIDI manager's
// kMidiVirtualPortManufacturer.
inline constexpr int32_t kYMIDIMaxSysExSpeed = 0x400000;

// Port-info record. YMIDI_GetPortInfo returns one heap block: this header,
// then the ID, the IN name and the OUT name as zero-terminated wide strings
// in that order, the whole block zero-filled; it is
// sizeof(YMIDI_PORT_INFO) + 4 x (characters of the three strings + 3) bytes.
// Only YMIDI_DestroyInfo frees it. For YMIDI_AddPort the caller fills a
// record of its own (version, type, ID and the optional names) and the
// library writes index and serial back.
struct YMIDI_PORT_INFO {
  int32_t version;         // kYMIDIVersion; any other value is refused
  int32_t type;            // kYMIDIPortSource | kYMIDIPortDestination
  const wchar_t* ID;       // identifier, unique among the ports
  const wchar_t* inName;   // name of the source; null when there is none
  const wchar_t* outName;  // name of the destination; null when there is none
  int32_t index;           // position of the port
  int32_t serial;          // serial of the port
};

// Message record filled by YMIDI_Receive and YMIDI_Receive_NB; the caller
// supplies buffer and bufferSize.
struct YMIDI_MESSAGE {
  int32_t type;           // kYMIDIShortMessage or kYMIDILongMessage
  int32_t flags;          // kYMIDIMessageTruncated
  uint32_t shortMessage;  // short: status in bits 0-7, data in 8-15 and 16-23
  uint8_t* buffer;        // the caller's buffer, for long messages
  int32_t length;         // bytes placed in the buffer (0 for a short message)
  int32_t bufferSize;     // size of the buffer
};

}  // namespace ymidilib
