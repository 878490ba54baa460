// MidiManager: the process-wide MIDI device manager. It keeps two numbered
// lists of device slots (inputs, outputs; midi/MidiManagerDev.h) filled from
// the registered device factories; a slot keeps its index for the life of
// the process, so the index names the device for aliases, routes, the engine
// and the Java interface. It opens and closes devices, carries incoming
// messages through the in-filters to the engine and on to the MIDI-thru
// routes (the rest of a system-exclusive message where its head went,
// midi/MidiSysExThru.h), sends to alias lists, to one output or to all
// outputs through the out-filters, detects device changes
// (midi/MidiDevChangeNotifier.h) and reads and writes the settings sections
// "MIDI.in" and "MIDI.out".
//
// Ownership: the manager owns its slots (which own their device objects),
// the notifier and the initializers; factories, listeners and filters are
// not owned. It registers with the shutdown registry (AutoDelete) and must
// not be re-created after its destruction.
//
// Threads:
// - RefreshDevList runs on the requesting thread (Java threads, the
//   device-change timer). The re-entrant refresh lock is held for the whole
//   refresh; a request on the refreshing thread itself makes the running
//   refresh repeat its pass and returns 0; device-list listeners are told
//   after the lock is released. Lookups, opening and closing, the settings
//   and alias re-resolution take the refresh lock too.
// - OnMidiDeviceMessage (receive threads) and the sends (any thread) take no
//   lock: they read slots, listeners, filters, thru lists and device objects
//   inside a read section of the manager's domain (base/RcuDomain.h).
// - Same-period delivery (midi/MidiDeviceListeners.h) runs on the MIDI
//   service's real-time thread: OnMidiDeviceCycleBegin opens a read
//   section that OnMidiDeviceCycleEnd closes, takes the buffer only when
//   every in-filter, the input's thru outputs and the engine
//   (MidiManagerDataListener::OnMidiCycleBegin) can serve it there, and
//   keeps that engine for the buffer's messages. Inside it, filters that
//   do not FiltersInCycle are passed over and a send to an output that
//   does not SendsInCycle is counted as refused: both only when a list
//   changed after the buffer was taken.
// - Device-control listeners are called on the thread that opens or closes,
//   with the refresh lock held when that is a refresh, and on the drop
//   report's timer thread (midi/MidiDropReport.h) without it.
//
// Errors: Open, Close and FireErrorEvent throw `Exception` ("MIDI IN: ..." or
// "MIDI OUT: ...") when their throw flag is set and report to the control
// listeners otherwise. instance() after destruction throws `Exception`
// "Cannot re-instanciate MidiManager!". A factory's failure during a refresh
// propagates out of RefreshDevList. Lookups return -1 or null.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/AutoDelete.h"
#include "base/ProcessSingleton.h"
#include "base/RcuDomain.h"
#include "base/SlotTable.h"
#include "base/TStringList.h"
#include "base/YList.h"
#include "base/YLock.h"
#include "midi/MidiAlias.h"
#include "midi/MidiDeviceListeners.h"
#include "midi/MidiManagerDev.h"
#include "midi/MidiManagerListeners.h"
#include "midi/MidiRouter.h"
#include "primitives/YMutex.h"
#include "sys/midi/MidiService.h"

class MIDIDevChangeNotifier;
class MidiDropReport;
class MidiSingletons;
class MidiDeviceDescriptor;
class MidiDeviceFactory;
class TIniFile;
class TMidiDeviceBase;
class TMidiInputBase;
class TMidiOutputBase;

// Four-character device type codes: the 32-bit integer whose little-endian
// bytes spell the code.
constexpr uint32_t MidiTypeCode(const char (&code)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}
inline constexpr uint32_t kMidiTypeCoreMidi = MidiTypeCode("MIDI");  // 0x4944494D
inline constexpr uint32_t kMidiTypeVirtual = MidiTypeCode("YMID");
inline constexpr uint32_t kMidiTypeIntM = MidiTypeCode("IntM");  // 0x4D746E49

// The manufacturer property the virtual-port library sets on its own
// endpoints; the MIDI service back end shows it as the name suffix
// " (Yelo)", by which the manager recognises those endpoints.
inline constexpr const char* kMidiVirtualPortManufacturer = "Yelo";

// Hooks run while the manager is created and deleted; the factories' static
// initializers register one each (AddInitializer) to add their factory in
// OnMidiManagerInited. The manager deletes its initializers when it goes.
class MidiManagerInitializer {
 public:
  virtual void OnMidiManagerCreated() {}
  virtual void OnMidiManagerInited() {}
  virtual void OnMidiManagerToBeDeleted() {}
  virtual ~MidiManagerInitializer() = default;
};

class MidiManager : public TMidiDeviceDataListener,
                    public TMidiDeviceErrorListener,
                    public TMidiAliasChangeListener,
                    public TMidiRouteChangeListener,
                    public AutoDelete {
 public:
  static constexpr int kMaxFactories = 10;

  // ---- Singleton and set-up
  // The manager, created with the alias manager and the route table on
  // first use (midi/MidiSingletons.h). Throws `Exception` "Cannot
  // re-instanciate MidiManager!" after destruction.
  static MidiManager* instance();
  // Whether it exists now (also while the group is set up); never creates.
  static bool IsInstanceAllocated();
  // Appends the initializer unless present (static; before or after the
  // manager exists). The manager takes ownership.
  static void AddInitializer(MidiManagerInitializer* initializer);

  // Null and registered factories are ignored; a factory beyond the 10th
  // throws `Exception`. Sets the factory's error listener, then refreshes
  // (non-forced, notifying) when refresh is set and not suspended, else
  // clears the list-read flag.
  void AddFactory(MidiDeviceFactory* factory, bool refresh);
  // Removes the factory; its slots get exists 0; with notify, the device-list
  // listeners are told when a slot changed.
  void RemoveFactory(MidiDeviceFactory* factory, bool notify);
  // The factory of that type (searched from the last), null / -1 when none.
  MidiDeviceFactory* GetFactory(uint32_t typeCode);
  int GetFactoryIndex(uint32_t typeCode);
  // Every factory's next query rebuilds its cache.
  void ClearFactoryCaches();
  // Sets inited, registers with the alias manager and the router, runs the
  // initializers' OnMidiManagerInited (the set-up ends with it).
  void Init();

  // ---- Slots and lookups (each runs the first, forced refresh when the
  // list was never read and the manager is not suspended)
  int GetDevCount(bool isInput);
  // The slot, or null out of range.
  MidiManagerDev* GetDevDescriptor(int index, bool isInput);
  // The same into slot; whether it is not null.
  bool GetDevDescriptor(int index, bool isInput, MidiManagerDev*& slot);
  // The slot GetDevIndex(name, isInput) finds, or null.
  MidiManagerDev* GetDevDescriptor(const std::string& name, bool isInput);
  // The last slot whose name (GetName) equals the name ignoring case; -1.
  int GetDevIndex(const std::string& name, bool isInput);
  // The last slot of that name and type (see GetInDevIndexByName); with
  // create, a missing slot is appended for a non-empty name. -1 when none.
  int GetDevIndex(const std::string& name, bool isInput, uint32_t typeCode, bool create);
  int GetDevIndexByDescriptor(bool isInput, const MidiDeviceDescriptor* descriptor);
  // The last slot whose descriptor's interface id equals the name ignoring
  // case; -1.
  int GetDevIndexByInterfaceName(const std::string& name, bool isInput);
  int GetExistingDevCount(bool isInput);
  // The present slots of both directions whose device is open; runs no
  // refresh.
  int GetNumberOfOpenedDevices();
  // The slot's device object (may be null); throws `Exception` "Illegal MIDI
  // IN ID!" / "Illegal MIDI OUT ID!" out of range.
  TMidiInputBase* GetMidiInputByIndex(int index);
  TMidiOutputBase* GetMidiOutputByIndex(int index);

  // One line per slot of that direction in index order, appended under the
  // refresh lock: the device's name (GetName), or an empty text for an
  // absent device and, with openOnly, for one neither open nor pending.
  // Runs no refresh.
  void GetDeviceNames(bool isInput, bool openOnly, TStringList& names);

  // For the drop report: the messages each output's open device refused so
  // far (MMDevOut::GetDroppedCount), in index order; no lock, no refresh.
  std::vector<uint64_t> GetDroppedOutCounts() const;
  // The same into the caller's storage, which is only made larger when
  // outputs were added since the last call: nothing is allocated otherwise.
  void GetDroppedOutCounts(std::vector<uint64_t>& counts) const;
  // The output's name (GetName, also while its device is absent), read
  // under the refresh lock; empty out of range. Runs no refresh.
  std::string GetOutputName(int index);
  // The report of lost messages (midi/MidiDropReport.h).
  MidiDropReport& GetDropReport() { return *dropReport_; }

  // The name lookups without the first refresh; the refresh lock is taken.
  int GetInDevIndexByName(const std::string& name);
  int GetOutDevIndexByName(const std::string& name);
  // Matching name (ignoring case) and type; a "YMID" slot with a device
  // object also matches through the device's own descriptor name.
  int GetInDevIndexByName(const std::string& name, uint32_t typeCode, bool create);
  int GetOutDevIndexByName(const std::string& name, uint32_t typeCode, bool create);

  // ---- State
  // Leaving suspension refreshes (non-forced, notifying), which opens the
  // pending slots. Entering it closes nothing. The first time it is left,
  // what the MIDI service's start found (sys/midi/MidiService.h
  // MIDIGetServiceStartReport) is told to the control listeners before the
  // refresh: an error as OnMidiErrorMessage and OnMidiStringMessage, a
  // notice as OnMidiStringMessage (index -1, output).
  void SetSuspended(bool suspended);
  bool IsSuspended() const { return suspended_.load(); }
  // Tells the control listeners what the MIDI service reports (its start,
  // its server's loss and return): an error as OnMidiErrorMessage and
  // OnMidiStringMessage, a notice as OnMidiStringMessage (index -1,
  // output); an empty text tells nothing. Any thread.
  void TellServiceReport(const sys::MIDIServiceReport& report);
  // 1 when the device list or the slot states changed (a forced pass always
  // reports 1); 0 also when the request only made a running refresh repeat.
  // Throws what a factory throws, after the lock is released.
  int RefreshDevList(bool force, bool notify);

  void AddDevListChangeListener(TMidiDeviceListListener* listener);
  void RemoveDevListChangeListener(TMidiDeviceListListener* listener);
  void FireDevListChangeEvent();
  void AddDeviceControlListener(MidiManagerDeviceControlListener* listener);
  void RemoveDeviceControlListener(MidiManagerDeviceControlListener* listener);

  // The engine's listeners (one each; null clears). After the call the old
  // listener is not called any more (see midi/MidiManagerListeners.h).
  void SetMidiDataListener(MidiManagerDataListener* listener);
  void SetMidiThruListener(MidiManagerThruListener* listener);
  void AddInDeviceFilter(MidiInDeviceFilter* filter);
  void RemoveInDeviceFilter(MidiInDeviceFilter* filter);
  void AddOutDeviceFilter(MidiOutDeviceFilter* filter);
  void RemoveOutDeviceFilter(MidiOutDeviceFilter* filter);

  // The shared MIDI service client: created ("Yelo's MIDI") when none is
  // held; 0 when the service refuses.
  uint32_t getSharedMIDIClientRef();
  // A notifier exists and registered its message window.
  bool isDetectingMIDIDeviceChanges();
  // Does nothing: the device list is not printed on this platform.
  void debugPrintDeviceList();

  // ---- Opening and closing
  void Open(int index, bool isInput, bool throwErrors);
  void Close(int index, bool isInput, bool throwErrors, bool force);
  void OpenInDevice(int index, bool throwErrors);
  void OpenOutDevice(int index, bool throwErrors);
  void CloseInDevice(int index, bool throwErrors, bool force);
  void CloseOutDevice(int index, bool throwErrors, bool force);
  // Every output, then every input, last index first, without throwing;
  // nothing when no manager exists. Then, when incoming messages were
  // handed to the MIDI service's receive thread instead of being handled in
  // their own period since the last time (sys/midi/MidiService.h
  // MIDIGetCycleCounts), tells how many (HandOverText) to the control
  // listeners as OnMidiStringMessage (index -1, input) and on the debug
  // channel.
  static void CloseAll(bool force);
  void CloseAll(bool isInput, bool force);
  // Throws `Exception` "MIDI IN: " / "MIDI OUT: " + text with throwErrors,
  // else tells every control listener (last first) OnMidiErrorMessage.
  void FireErrorEvent(int index, bool isInput, const std::string& text, bool throwErrors);

  // ---- Data paths (no lock; 1 when a device accepted the message or an
  // out-filter swallowed it, else 0). Bytes that end in a short message cut
  // short (EndsWithIncompleteShortMessage) reach no device: nothing pads them.
  // A message an open device refuses is counted on its slot, for the drop
  // report.
  int SendMessageToAliasList(const TMidiAliasList& aliases, const uint8_t* bytes, int length);
  int SendMessageAllDevs(const uint8_t* bytes, int length);
  // 0 for an index out of range.
  int SendMessage(int outputIndex, const uint8_t* bytes, int length);

  // Whether a send to these aliases (to every output), made now inside a
  // same-period delivery, reaches only outputs and out-filters that serve
  // it there. No lock; any thread.
  bool CanSendInCycle(const TMidiAliasList& aliases);
  bool CanSendAllInCycle();
  // The text of the line that tells, at CloseAll, of messages handed to the
  // receive thread: `late` of `all`.
  static std::string HandOverText(uint64_t late, uint64_t all);

  // ---- Device-change detection
  // Stops the notifier (window and timer) and lets go of it. Not on the
  // timer's or the message-queue thread.
  void StopDetectingMIDIDeviceChanges();

  // ---- Settings sections "MIDI.in" and "MIDI.out"
  void saveToIniFile(TIniFile& ini);
  void loadFromIniFile(const TIniFile& ini);

  // ---- Pass flags of inputs (0 / nothing out of range)
  int IsInTimeCodeEnabled(int index);
  int IsInActiveSensingEnabled(int index);
  void EnableInTimeCode(int index, bool pass);
  void EnableInActiveSensing(int index, bool pass);

  // ---- Listener interfaces
  // The incoming path; on the input device's receive thread.
  void OnMidiDeviceMessage(TMidiInputBase* device, uint64_t time, const uint8_t* bytes,
                           int length) override;
  // Same-period delivery, on the MIDI service's real-time thread.
  bool OnMidiDeviceCycleBegin(TMidiInputBase* device, const TMidiCycleMessages& messages) override;
  void OnMidiDeviceCycleEnd(TMidiInputBase* device) override;
  // A device's error report, to the control listeners.
  void OnMidiDeviceError(TMidiDeviceBase* device, const std::string& text) override;
  // Re-resolves every alias to the slots, then the thru lists.
  void OnMidiAliasListChanged() override;
  // Rebuilds the thru lists.
  void OnMidiRouteListChanged() override;
  // Unregisters, empties the slots and lists, then retires the singleton.
  ~MidiManager() override;

  // ---- For the slots and the notifier
  YRcuDomain& GetReadDomain() { return domain_; }
  // Stores a client (the notifier's notification client).
  void SetClient(uint32_t client) { client_.store(client); }
  // The notifier, kept alive by the returned pointer; null when stopped.
  std::shared_ptr<MIDIDevChangeNotifier> GetNotifier();
  bool IsInited() const { return inited_.load(); }

 private:
  friend class MidiSingletons;
  // Owns its own state only; SetUp wires it to the others.
  MidiManager();
  // Starts device-change detection, runs the initializers'
  // OnMidiManagerCreated, then Init.
  void SetUp();

  static YSingleton<MidiManager> singleton_;

  void LazyRefresh();
  void RefreshPasses(bool forced, int& result);
  // The per-factory reconciliation of one direction; true when it changed
  // something.
  bool RefreshDevListPerFactory(MidiDeviceFactory* factory, int position, bool isInput, bool forced,
                                const TStringList& virtualPortNames);
  void NotifyDevListChanged();
  // The MIDI service start's report to the control listeners (SetSuspended).
  void TellServiceStart();
  template <typename Slot>
  int FindByName(const YSlotTable<Slot>& slots, const std::string& name);
  template <typename Slot>
  int FindByNameAndType(YSlotTable<Slot>& slots, const std::string& name, uint32_t typeCode,
                        bool create);
  // Appends a new slot; deletes it and rethrows when the table is full.
  template <typename Slot>
  static void AppendSlot(YSlotTable<Slot>& slots, Slot* slot) {
    try {
      slots.add(slot);
    } catch (...) {
      delete slot;
      throw;
    }
  }
  template <typename Slot>
  int FindByDescriptor(const YSlotTable<Slot>& slots, const MidiDeviceDescriptor* descriptor);
  template <typename Slot>
  void SweepDirection(YSlotTable<Slot>& slots, bool isInput, int& result);
  template <typename Slot>
  bool Reconcile(YSlotTable<Slot>& slots, MidiDeviceFactory* factory, int position, bool isInput,
                 bool forced, const TStringList& virtualPortNames);
  // The common send step for one output; swallowed is set when an
  // out-filter swallowed the message.
  int SendToSlot(const YRcuDomain::ReadGuard& guard, int outputIndex, const uint8_t*& bytes,
                 int& length, bool& swallowed);
  void OpenSlot(MidiManagerDev* slot, int index, bool isInput, bool throwErrors);
  void CloseSlot(MidiManagerDev* slot, int index, bool isInput, bool throwErrors, bool force);
  std::vector<MidiDeviceFactory*> FactorySnapshot();
  bool CanSendInCycle(const YRcuDomain::ReadGuard& guard, const TMidiAliasList& aliases);
  bool OutFiltersServeCycle(const YRcuDomain::ReadGuard& guard);
  // Tells the control listeners and the debug channel of the messages
  // handed to the receive thread since the last time (CloseAll).
  void TellHandOvers();

  std::atomic<bool> inited_{false};
  YLock refreshLock_;
  // Started when a device opens, stopped first at destruction.
  std::unique_ptr<MidiDropReport> dropReport_;
  YMutex notifierMutex_;
  std::shared_ptr<MIDIDevChangeNotifier> notifier_ Y_GUARDED_BY(notifierMutex_);
  std::atomic<uint32_t> client_{0};
  std::atomic<bool> refreshing_{false};
  std::atomic<bool> refreshAgain_{false};
  // Never held while calling out.
  YMutex factoriesMutex_;
  YList<MidiDeviceFactory*> factories_ Y_GUARDED_BY(factoriesMutex_);
  int32_t cachedInCounts_[kMaxFactories] = {};
  int32_t cachedOutCounts_[kMaxFactories] = {};
  std::atomic<bool> suspended_{true};
  std::atomic<bool> serviceStartTold_{false};
  std::atomic<bool> listRead_{false};

  // Declared before everything read through them, destroyed after. The
  // data paths read through domain_; each listener list that is not read on
  // them has a domain of its own, so that removing such a listener waits
  // only for calls to that list.
  YRcuDomain domain_;
  YRcuDomain controlDomain_;
  YRcuDomain devListDomain_;
  // Appending to a full table throws this text.
  static constexpr const char* kTooManyDevicesText = "Too many MIDI devices";
  YSlotTable<MMDevIn> inputs_{kTooManyDevicesText};
  YSlotTable<MMDevOut> outputs_{kTooManyDevicesText};
  std::atomic<MidiManagerDataListener*> dataListener_{nullptr};
  std::atomic<MidiManagerThruListener*> thruListener_{nullptr};
  YListenerList<MidiManagerDeviceControlListener> controlListeners_{controlDomain_};
  YListenerList<TMidiDeviceListListener> devListListeners_{devListDomain_};
  YListenerList<MidiInDeviceFilter> inFilters_{domain_};
  YListenerList<MidiOutDeviceFilter> outFilters_{domain_};

  // The same-period delivery under way: the real-time thread's own.
  std::optional<YRcuDomain::ReadGuard> cycleSection_;
  MidiManagerDataListener* cycleEngine_ = nullptr;
  // Of MIDIGetCycleCounts, the counts told so far.
  std::atomic<uint64_t> handOversTold_{0};
  std::atomic<uint64_t> takenTold_{0};
};

// The name without the suffix that the MIDI service back end gives the
// library's own virtual endpoints (" (" + manufacturer + ")"), first
// occurrence; unchanged when the suffix is empty or absent.
std::string RemoveManufacturerName(const std::string& name);
// Whether the name, without that suffix, is a line of the list (exactly).
bool IsInListOfVirtualPorts(const std::string& name, const TStringList& names);
// The name without its leading run of blanks, '-' and digits.
std::string RemoveVistaPrefix(const std::string& name);
