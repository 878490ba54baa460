// Private to the MIDI service: the operations of sys/midi/MidiService.h as one
// interface that each back end implements (in-process, JACK), and the
// choice of the back end that serves the process. Only the service's own
// sources include this header; nothing outside sys/ knows which back end
// runs.
//
// Each operation has the contract of its namesake in sys/midi/MidiService.h,
// including its threads and its failures.
//
// Ownership: back ends are process-wide objects that are never destroyed
// (objects destroyed at process exit may still call the service); each stops
// its own threads when the process ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "sys/midi/MidiService.h"

namespace sys::backend {

class MidiServiceBackend {
 public:
  virtual ~MidiServiceBackend() = default;

  virtual MIDIStatus createClient(SystemStringRef name, MIDINotifyProc proc, void* refCon,
                                  MIDIClientRef* out) = 0;
  virtual MIDIStatus disposeClient(MIDIClientRef client) = 0;

  virtual uint32_t endpointCount(bool sources) = 0;
  virtual MIDIEndpointRef endpointAt(bool sources, uint32_t index) = 0;
  virtual MIDIStatus entityOf(MIDIEndpointRef endpoint, MIDIEntityRef* out) = 0;
  virtual MIDIStatus deviceOf(MIDIEntityRef entity, MIDIDeviceRef* out) = 0;

  virtual MIDIStatus getString(MIDIObjectRef object, MidiProperty key, SystemStringRef* out) = 0;
  virtual MIDIStatus getInteger(MIDIObjectRef object, MidiProperty key, int32_t* out) = 0;
  virtual MIDIStatus setString(MIDIObjectRef object, MidiProperty key, SystemStringRef value) = 0;
  virtual MIDIStatus setInteger(MIDIObjectRef object, MidiProperty key, int32_t value) = 0;

  virtual MIDIStatus createInputPort(MIDIClientRef client, SystemStringRef name,
                                     MIDIReadProc readProc, void* refCon, MIDIPortRef* out) = 0;
  virtual MIDIStatus createOutputPort(MIDIClientRef client, SystemStringRef name,
                                      MIDIPortRef* out) = 0;
  virtual MIDIStatus connectSource(MIDIPortRef port, MIDIEndpointRef source,
                                   void* connectionRefCon) = 0;
  virtual MIDIStatus disconnectSource(MIDIPortRef port, MIDIEndpointRef source) = 0;
  virtual MIDIStatus disposePort(MIDIPortRef port) = 0;

  virtual MIDIStatus send(MIDIPortRef port, MIDIEndpointRef destination,
                          const MIDIPacketList* list) = 0;
  virtual MIDIStatus prepareDestination(MIDIPortRef port, MIDIEndpointRef destination) = 0;
  virtual MIDIStatus sendSysex(MIDISysexSendRequest* request) = 0;
  virtual MIDIStatus flushOutput(MIDIEndpointRef endpoint) = 0;

  virtual MIDIStatus createSource(MIDIClientRef client, SystemStringRef name,
                                  MIDIEndpointRef* out) = 0;
  virtual MIDIStatus createDestination(MIDIClientRef client, SystemStringRef name,
                                       MIDIReadProc readProc, void* refCon,
                                       MIDIEndpointRef* out) = 0;
  virtual MIDIStatus received(MIDIEndpointRef source, const MIDIPacketList* list) = 0;
  virtual MIDIStatus disposeEndpoint(MIDIEndpointRef endpoint) = 0;

  virtual MIDIDropCounts dropCounts() = 0;

  virtual MIDIStatus setCycleReadProc(MIDIPortRef port, MIDICycleReadProc proc) = 0;
  virtual MIDICycleCounts cycleCounts() = 0;

  virtual bool reachesJack() = 0;
  virtual std::string jackClientName() = 0;
  virtual std::vector<MIDIOwnPort> ownPorts() = 0;
};

// What QV_MIDI_SERVICE asks for.
enum class MidiServiceChoice { kAuto, kInProcess, kJack };

// The choice a value of QV_MIDI_SERVICE names: "auto" (and an unset or
// empty variable), "inprocess" or "jack", in any letter case; nullopt for
// anything else.
std::optional<MidiServiceChoice> ParseMidiServiceChoice(const char* value);

// The back end in use: chosen on the first call from QV_MIDI_SERVICE (an
// unknown value is reported once on standard error and counts as auto) and
// kept for the life of the process. Auto takes JACK when a JACK server
// answers, else the in-process back end. MIDIGetServiceStartReport gives
// what the choice found.
MidiServiceBackend& MidiServiceInUse();

// Whether a value of QV_MIDI_SAME_PERIOD switches same-period delivery on:
// "on", "off" or unset/empty (on), in any letter case; nullopt for anything
// else.
std::optional<bool> ParseSamePeriodSwitch(const char* value);

// QV_MIDI_SAME_PERIOD as the process reads it, once (an unknown value is
// reported once on standard error and counts as on).
bool SamePeriodSwitchedOn();

// The preparation of a real-time thread that MIDISetRealTimeThreadInit set.
std::atomic<MIDIRealTimeThreadInit>& RealTimeThreadInit();

// The in-process back end (sys/midi/MidiServiceCore_inprocess.h).
MidiServiceBackend& InProcessMidiService();

// The JACK back end, connected to the server that JACK_DEFAULT_SERVER names
// (the default server without it). When no server answers: nullptr unless
// `required`; with `required`, a back end without a server whose operations
// that need one fail with kMidiServerStart. `answered` (may be null) tells
// whether a server answered.
MidiServiceBackend* ConnectJackMidiService(bool required, bool* answered = nullptr);

// What the user hears of the choice: `asked` is what QV_MIDI_SERVICE asked
// for, `jackAnswered` whether a JACK server answered (when one was asked
// for), `serverName` the value of JACK_DEFAULT_SERVER (null when unset).
MIDIServiceStartReport DescribeMidiServiceStart(MidiServiceChoice asked, bool jackAnswered,
                                                const char* serverName);

// What the user hears of the JACK server's loss (notice 5) or return
// (notice 6), `serverName` as for DescribeMidiServiceStart; empty for any
// other notice.
MIDIServiceReport DescribeServerNotice(int32_t messageId, const char* serverName);

}  // namespace sys::backend
