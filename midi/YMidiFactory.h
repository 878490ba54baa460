// YMIDIFactory: the device factory of the library's own virtual MIDI ports
// (type "YMID"). It lists every port of the virtual-port library
// (midi/YMidiLib.h) by port index, as an input (the port's destination, OUT
// name) and as an output (its source, IN name), leaving out ports without
// that side or not of this program, and makes TVMidiInput and TVMidiOutput
// devices for them (midi/YMidiDevices.h). It keeps the identifier base that
// marks this program's ports, and the generic aliases "Yelo Virtual Port 1",
// "... 2" ... assigned to the ports.
//
// Names: a device's name is its port's public name without the prefix
// ("To " for inputs, "From " for outputs), a blank and "Virtual In" or
// "Virtual Out" (GetInternalNameFromPublicName); the public name is kept as
// the descriptor's public name, the port serial (8 hexadecimal digits) as
// its serial id and the port ID as its interface id.
//
// Ownership: one process-wide factory (base/ProcessSingleton.h), created on
// first use (by the application object, or by its initializer YMIDI_MMInit
// when the MIDI manager is set up) and deleted by the shutdown registry; it
// cannot be created again after that. Its destructor removes it from the
// MIDI manager (without notice) and removes it as device-list listener.
//
// Threads: instance() and every operation may be called from any thread.
// The caches follow MidiDeviceFactory (its lock); the base port ID and the
// alias base name are guarded by a lock of their own. OnMidiDeviceListChanged
// runs on the thread that refreshed the MIDI manager, with the manager's
// refresh lock released.
//
// Errors: instance() after the factory's destruction throws `Exception`
// "Cannot re-instanciate YMIDIFactory!". Listing throws nothing: a port
// that cannot be read gives no descriptor.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "midi/MidiDeviceFactory.h"
#include "midi/MidiDeviceListeners.h"
#include "midi/MidiManager.h"
#include "primitives/YMutex.h"

class YMIDIFactory : public MidiDeviceFactory, public TMidiDeviceListListener {
 public:
  static YMIDIFactory* instance();
  static bool IsInstanceAllocated();
  // 1: the virtual-port library is part of this library.
  static int isLibAvailable() { return 1; }
  // The base port ID of the factory; empty when there is no factory.
  static std::wstring CurrentBasePortID();

  ~YMIDIFactory() override;

  // The number of ports of the library, for both directions.
  int32_t GetNumDevs(bool input) override;
  // "YMID".
  uint32_t GetType() const override;
  // "YMIDI Input" or "YMIDI Output".
  std::string GetTypeName(bool input) const override;
  // Null for null; otherwise a new TVMidiInput or TVMidiOutput on a copy of
  // the descriptor, by its direction. The caller owns it.
  TMidiDeviceBase* CreateDevice(const MidiDeviceDescriptor* descriptor) override;

  // The descriptor of port number index for that direction (see the top of
  // this file), null when the port has no such side, is not of this program
  // or has no public name. The caller owns it.
  MidiDeviceDescriptor* CreateDescriptor(bool input, int32_t index);
  // The port's OUT name (input) or IN name (output) when the port is valid
  // for the direction (YMIDI_IsInfoValid), with its ID and serial (8
  // upper-case hexadecimal digits) in the outs that are given; otherwise
  // the empty text and the outs untouched.
  std::string GetPublicNameByID(bool input, int32_t index, std::wstring* id = nullptr,
                                std::string* serial = nullptr);
  // For an input: the name without the output prefix, then a blank and the
  // input display suffix unless it ends with it already (case-sensitive) or
  // the suffix is empty. For an output likewise with the input prefix and
  // the output display suffix.
  static std::string GetInternalNameFromPublicName(bool input, const std::string& publicName);

  // Stores the text without any character up to code 32 and without
  // ' \ / : * ? < > ".
  void SetBasePortID(const std::string& id);
  void SetBasePortID(const std::wstring& id);
  std::wstring GetBasePortID() const;

  // Generic aliases: "<base name> <n>" of type MIDI OUT and MIDI IN for
  // device n - 1 of the factory.
  // Nothing for the same name (case-sensitive); while maintaining, the old
  // aliases are removed and the new ones created.
  void setGenericAliasBaseName(const std::string& name);
  std::string getGenericAliasBaseName() const;
  // Nothing when unchanged; when the MIDI manager and the alias manager
  // exist, updates the aliases and registers (or unregisters) the factory as
  // device-list listener of the MIDI manager.
  void setMaintainingGenericAliases(bool maintain);
  bool isMaintainingGenericAliases() const { return maintaining_.load(); }
  // In one alias-manager update batch, outputs first, then inputs: with
  // assign set, alias n (from 1 to the device count) is assigned to the
  // cached device n - 1 where there is one, created when missing; then the
  // aliases of the following numbers are removed (type None) as long as
  // they exist. Nothing while the alias manager does not exist.
  void updateGenericAliases(bool assign);
  // updateGenericAliases with the maintaining flag.
  void OnMidiDeviceListChanged() override;

 protected:
  // Deletes the list's descriptors, then appends CreateDescriptor for each
  // port index, skipping nulls. Runs under the factory lock.
  void recreateCache(bool input, YOwnedList<MidiDeviceDescriptor*>& list) override;

 private:
  YMIDIFactory() = default;
  void updateGenericAliasesOf(bool input, bool assign, const std::string& baseName);

  mutable YMutex textMutex_;
  std::wstring basePortID_ Y_GUARDED_BY(textMutex_);
  std::string genericAliasBaseName_ Y_GUARDED_BY(textMutex_) = "Yelo Virtual Port";
  std::atomic<bool> maintaining_{true};
};

// Adds the factory to the MIDI manager while the manager is set up; it is
// registered before the MIDI service back end's initializer
// (midi/MidiFactoryInitializers.cpp), so the virtual ports come first.
class YMIDI_MMInit : public MidiManagerInitializer {
 public:
  // AddFactory (the factory, without a refresh), then, while the factory
  // maintains generic aliases, registers it as device-list listener.
  void OnMidiManagerInited() override;
};

// The application object's set-up: SetBasePortID on the factory (creating
// it); "Yelo's Ovanti" gives the base ID YelosOvanti.
void InitMidiManagerVirtualPortID(const std::string& id);
