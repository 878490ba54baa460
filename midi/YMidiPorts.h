// The port functions of the virtual-port devices: the name prefixes and
// display suffixes of the library's virtual ports, the tests that tell this
// program's ports (by the identifier base, midi/YMidiFactory.h) and their
// names, the choice of a free port ID, counting and collecting ports, and
// SetVirtualMidiPortCount, which adds and removes ports to reach a wanted
// number.
//
// Port IDs are wide strings; names are 8-bit texts, converted to and from the
// wide names of the port records as Latin-1 (base/UString.h).
//
// Threads: every function may be called from any thread; the texts are
// guarded by a lock of their own. SetVirtualMidiPortCount and its two short
// forms run on the caller's thread (a Java thread or the command line) and
// close devices through the MIDI manager.
//
// Errors: nothing here throws of its own. SetVirtualMidiPortCount reports a
// port that cannot be added or removed on the debug channel
// (base/DebugOutput.h); only a failed addition shows in its result.
#pragma once

#include <cstdint>
#include <string>

#include "base/YList.h"
#include "midi/YMidiLib.h"

// Name texts of the ports (settable; localised at first use): the IN name
// prefix "From ", the OUT name prefix "To ", and the suffixes of the devices'
// internal names "Virtual In" and "Virtual Out".
std::string GetYMIDI_InputPortNamePrefix();
std::string GetYMIDI_OutputPortNamePrefix();
std::string GetYMIDI_VirtualInputPortNameSuffix();
std::string GetYMIDI_VirtualOutputPortNameSuffix();
void SetYMIDI_InputPortNamePrefix(const std::string& prefix);
void SetYMIDI_OutputPortNamePrefix(const std::string& prefix);
void SetYMIDI_VirtualInputPortNameSuffix(const std::string& suffix);
void SetYMIDI_VirtualOutputPortNameSuffix(const std::string& suffix);

// Whether the port record can serve as an input (a destination and a
// non-empty OUT name) or an output (a source and a non-empty IN name) of
// this program: false for null and for a library version below 0x1001; when
// the port ID and the factory's base port ID are both set, the ID must begin
// with the base (case-sensitive).
bool YMIDI_IsInfoValid(bool input, const ymidilib::YMIDI_PORT_INFO* info);

// The ID without the characters up to code 32 and ' \ / : * ? < > ", in
// place.
void MakeValidPortID(std::string& id);
void MakeValidPortID(std::wstring& id);

// The cleaned base followed by the first 4-digit number from 0100 upward
// whose ID no port of that base holds (compared ignoring case).
std::wstring YMIDI_GetAvailablePortID(const std::wstring& base);
// True for an empty base; otherwise whether the ID without its trailing
// decimal digits equals the base exactly.
bool isSameBasePortID(const std::wstring& base, const std::wstring& id);
// True for an empty name; otherwise the port name without its output and
// input prefixes must equal the name (when the name ends with a digit) or
// begin with it, ignoring case.
bool portNameStartsWith(const std::string& portName, const std::string& name);

// The name without the current input (output) prefix, case-sensitive; when
// that removed nothing and the current prefix is not "From " ("To ")
// ignoring case, without a leading "From " ("To ").
std::string RemoveVirtualInputPrefix(const std::string& name);
std::string RemoveVirtualOutputPrefix(const std::string& name);
// The name without the given prefix, when it begins with it.
std::string RemoveVirtualPrefix(const std::string& name, const std::string& prefix);

// Collects into list (when given; it owns the records) the records of the
// ports of that base (cleaned; isSameBasePortID) whose IN name, else OUT
// name, matches the name (portNameStartsWith; an empty trimmed name matches
// every port), in port order. Returns the number of ports counted as 2 for
// a port with source and destination and 1 otherwise, halved when the sum
// is 2 or more.
int32_t GetPortsByBasePortID(YOwnedList<ymidilib::ref_PYMIDI_PORT_INFO*>* list,
                             const std::wstring& base, const std::string& name);
// GetPortsByBasePortID without a list.
int32_t YMIDI_GetPortCountByID(const std::string& base);
int32_t YMIDI_GetPortCountByID(const std::wstring& base);
int32_t YMIDI_GetPortCountByIDAndName(const std::string& base, const std::string& name);
int32_t YMIDI_GetPortCountByIDAndName(const std::wstring& base, const std::string& name);

// 1: ports need no installation here.
int CanInstallVirtualMidiPorts();

// Makes the number of this program's ports whose names match the name
// equal to count (negative counts as 0). Surplus ports are removed last
// port first, after their open devices have been closed through the MIDI
// manager. Missing ports get a free ID each and the names
// [prefix] name [" " number]: numbered when numbered is set or the name is
// in use (by a matching port's IN name or a MIDI service input), the number
// counting up from 1 past the names in use; the prefixes only when prefixed
// is set. False only when a port could not be added (no more are added
// then).
bool SetVirtualMidiPortCount(const std::string& name, int count, bool numbered = true,
                             bool prefixed = true);
// SetVirtualMidiPortCount with count 1, prefixed.
bool AddVirtualMidiPort(const std::string& name, bool numbered);
// SetVirtualMidiPortCount with count 0.
bool RemoveVirtualMidiPort(const std::string& name);
