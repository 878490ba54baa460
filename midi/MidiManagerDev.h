// The MIDI manager's device slots: MidiManagerDev (one numbered place for
// one device of one direction, kept while the device is absent), MMDevIn
// and MMDevOut, the record MMDevTransfer of a device object moving between
// slots within one refresh pass. The slots of one direction are held in a
// YSlotTable (base/SlotTable.h).
//
// Ownership: a slot owns its descriptor (never null) and its device object
// (may be null); its alias and thru lists point at aliases they do not own.
// The manager owns its slots; a slot is never deleted before the manager.
// A replaced device object and a replaced thru list are handed to the
// manager's read domain, which deletes them once no send or receive that
// may still use them is in progress.
//
// Threads: slots are changed by the manager's refresh and open/close code
// (refresh lock held for refreshes, settings and lookups). The receive and
// send paths read, without a lock, the exists and pending flags, the device
// object and the thru list (inside a read section of the manager's domain),
// all of which are atomic or published. The descriptor, the alias list, the
// last error and the second text are for the threads that change slots:
// read them on the refreshing thread, or while no refresh runs.
//
// Errors: CreateDevice lets the factory's `Exception` pass, loading and
// saving do not throw.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/RcuDomain.h"
#include "midi/MidiAlias.h"
#include "midi/MidiSysExThru.h"

class MidiDeviceDescriptor;
class MidiManager;
class TIniFile;
class TMidiDeviceBase;
class TMidiInputBase;
class TMidiOutputBase;

class MidiManagerDev {
 public:
  // From a descriptor (cloned; null gives a default descriptor) and an
  // index. The owner gives the registered factories, the data listener of
  // new inputs and the read domain; without an owner (null) a slot finds no
  // factory and deletes replaced objects at once.
  MidiManagerDev(const MidiDeviceDescriptor* descriptor, int32_t index, MidiManager* owner);
  // A default descriptor.
  MidiManagerDev(int32_t index, MidiManager* owner);
  // The descriptor of SetDescriptor(typeCode, isInput, name).
  MidiManagerDev(uint32_t typeCode, bool isInput, const std::string& name, int32_t index,
                 MidiManager* owner);
  MidiManagerDev(const MidiManagerDev&) = delete;
  MidiManagerDev& operator=(const MidiManagerDev&) = delete;

  // Refills the alias list from the alias manager (only when the device
  // exists) and resolves those aliases to this slot.
  virtual void RebuildAliasList() = 0;
  // Closes and deletes the current device object and asks the descriptor
  // for a new one of this direction; may leave none. Throws what the
  // factory throws.
  virtual void CreateDevice() = 0;
  // Reads the options of entry n of this direction's settings section and
  // marks the slot pending.
  virtual void loadFromIniFile(const TIniFile& ini, int n) = 0;
  // Writes entry n ("Name" + n, "Options" + n) of this direction's section.
  virtual void saveToIniFile(TIniFile& ini, int n) const = 0;
  // Closes (ignoring errors) and deletes the device object.
  virtual ~MidiManagerDev();
  // Copies index, descriptor, pending, exists, the alias list and the
  // second text; clears seen.
  virtual void AssignFrom(const MidiManagerDev& other);

  virtual bool IsInput() const = 0;

  // The slot's position in its direction's list.
  int32_t GetIndex() const;
  // The slot's descriptor (never null); replaced by SetDescriptor.
  const MidiDeviceDescriptor* GetDescriptor() const { return descriptor_.get(); }
  // The descriptor's GetName(): the name shown.
  std::string GetName() const;
  uint32_t GetType() const;

  bool Exists() const { return exists_.load(); }
  void SetExists(bool exists) { exists_.store(exists); }
  bool IsPending() const { return pending_.load(); }
  void SetPending(bool pending) { pending_.store(pending); }
  bool IsSeen() const { return seen_.load(); }
  void SetSeen(bool seen) { seen_.store(seen); }

  // The device object present and open.
  bool IsOpen() const;
  // The device object, created first when there is none (may stay null).
  // Throws what CreateDevice throws.
  TMidiDeviceBase* GetDev();
  // The device object without creating one; may be null.
  TMidiDeviceBase* GetDevice() const { return device_.load(); }

  const std::string& GetLastError() const { return lastError_; }
  void SetLastError(const std::string& text) { lastError_ = text; }

  // The aliases resolved to this slot (on the refreshing thread).
  const TMidiAliasList& GetAliasList() const { return aliases_; }

  // Null is ignored. Unless IsEqual, the slot takes a clone. Then a device
  // object of the same type takes the new descriptor too; one of another
  // type is deleted.
  void SetDescriptor(const MidiDeviceDescriptor* descriptor);
  // A new descriptor: the registered factory of that type (null when none),
  // the direction, index -1, the name, every other text empty.
  void SetDescriptor(uint32_t typeCode, bool isInput, const std::string& name);
  // Empties the descriptor's serial and interface ids, so that it no longer
  // matches the device it came from.
  void InvalidateDescriptorIdentity();
  // Closes and deletes the current device object, installs the new one
  // (slot link, manager index, descriptor re-synced).
  void ReplaceDevice(TMidiDeviceBase* device);
  // Takes the device object out of the slot (slot link cleared); the caller
  // owns it.
  TMidiDeviceBase* DetachDevice();
  // Installs a device object without closing anything (the slot must have
  // none): slot link, manager index, descriptor re-synced.
  void InstallDevice(TMidiDeviceBase* device);
  // Closes the device object without notices, ignoring its errors.
  void CloseDeviceQuietly();

 protected:
  // Hands a device object over for deletion (closed first, errors ignored).
  void DisposeDevice(TMidiDeviceBase* device);
  MidiManager* GetOwner() const { return owner_; }

  int32_t index_;
  std::unique_ptr<MidiDeviceDescriptor> descriptor_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> exists_{false};
  std::atomic<bool> seen_{false};
  TMidiAliasList aliases_;
  std::string lastError_;
  std::string secondText_;
  std::atomic<TMidiDeviceBase*> device_{nullptr};

 private:
  MidiManager* owner_;
};

class MMDevIn : public MidiManagerDev {
 public:
  MMDevIn(const MidiDeviceDescriptor* descriptor, int32_t index, MidiManager* owner);
  MMDevIn(int32_t index, MidiManager* owner);
  MMDevIn(uint32_t typeCode, const std::string& name, int32_t index, MidiManager* owner);

  void RebuildAliasList() override;
  // A new input device: slot link, manager index, the manager as data
  // listener, the pass flags, descriptor re-synced.
  void CreateDevice() override;
  // Options: active sensing, timing clock (midi/MidiManagerSettings.h).
  void loadFromIniFile(const TIniFile& ini, int n) override;
  void saveToIniFile(TIniFile& ini, int n) const override;
  void AssignFrom(const MidiManagerDev& other) override;
  bool IsInput() const override { return true; }

  // Refills the thru list from the router's routes (only when the device
  // exists); the new list is published for the receive path.
  virtual void RebuildThruList();
  // Also copies the thru list and both pass flags.
  virtual void AssignFrom(const MMDevIn& other);

  // The output aliases incoming messages are copied to; valid while the
  // guard (of the owner's read domain) lives.
  const TMidiAliasList& GetThruList(const YRcuDomain::ReadGuard& guard) const {
    return thruList_.Get(guard);
  }

  // Which system-exclusive parts of the input go to the thru list.
  TMidiSysExThru& GetSysExThru() { return sysExThru_; }

  // Pass flags (1 = pass), stored when changed and given to the device.
  bool GetTimingClock() const { return timingClock_.load(); }
  void SetTimingClock(bool pass);
  bool GetActiveSensing() const { return activeSensing_.load(); }
  void SetActiveSensing(bool pass);

  TMidiInputBase* GetInput() const;

 private:
  // For a slot without an owner.
  YRcuDomain ownDomain_;
  YRcuSnapshot<TMidiAliasList> thruList_;
  TMidiSysExThru sysExThru_;
  std::atomic<bool> timingClock_{true};
  std::atomic<bool> activeSensing_{true};
};

class MMDevOut : public MidiManagerDev {
 public:
  MMDevOut(const MidiDeviceDescriptor* descriptor, int32_t index, MidiManager* owner);
  MMDevOut(int32_t index, MidiManager* owner);
  MMDevOut(uint32_t typeCode, const std::string& name, int32_t index, MidiManager* owner);

  void RebuildAliasList() override;
  void CreateDevice() override;
  void loadFromIniFile(const TIniFile& ini, int n) override;
  void saveToIniFile(TIniFile& ini, int n) const override;
  void AssignFrom(const MidiManagerDev& other) override;
  virtual void AssignFrom(const MMDevOut& other);
  bool IsInput() const override { return false; }

  TMidiOutputBase* GetOutput() const;

  // Messages the open device refused, counted by the send paths (no lock,
  // no allocation) for the manager's drop report; the slot's own count,
  // not copied by AssignFrom.
  void CountDropped() { dropped_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t GetDroppedCount() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> dropped_{0};
};

// A device object that moves from one slot to another in a refresh pass.
struct MMDevTransfer {
  int32_t fromIndex;
  int32_t toIndex;
  TMidiDeviceBase* device;
};
