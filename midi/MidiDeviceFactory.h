// MidiDeviceFactory: the abstract maker of MIDI devices of one type (the
// MIDI service back end, the virtual-port library). It keeps a cache of
// descriptors per direction, refreshed from the system at most every
// 1500 ms of continuous querying, and makes device objects for descriptors.
//
// Ownership: the factory owns its cached descriptors; every list it hands
// out holds clones that the caller owns, except getDevice. Factories derive
// from AutoDelete and are deleted at shutdown; the concrete destructors
// remove them from the MIDI manager.
//
// Threads: any thread may query. The factory lock guards both caches (every
// rebuild and every read); recreateCache runs under it. The cache time stamp
// and the error listener may be set from any thread.
//
// Errors: a failing recreateCache (it may throw `Exception`) propagates out
// of the query that rebuilt the cache, and the next query rebuilds again.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/AutoDelete.h"
#include "base/TStringList.h"
#include "base/YList.h"
#include "base/YLock.h"
#include "midi/MidiDeviceDescriptor.h"
#include "midi/MidiDeviceListeners.h"

class MidiDeviceFactory : public AutoDelete {
 public:
  // Queries at intervals below this many milliseconds reuse the cache.
  static constexpr int32_t kCacheLifetimeMs = 1500;

  MidiDeviceFactory();
  // Empties both caches.
  ~MidiDeviceFactory() override;

  // The number of cached descriptors of that direction. Back ends override
  // it to ask the system directly.
  virtual int32_t GetNumDevs(bool input);
  // The four-character type code ("MIDI", "YMID") as the 32-bit integer whose
  // little-endian bytes spell it.
  virtual uint32_t GetType() const = 0;
  virtual std::string GetTypeName(bool input) const = 0;
  // Makes list hold clones of the cached descriptors of that direction in
  // cache order: existing non-null entries take the values (AssignFrom),
  // null entries and missing ones get clones, surplus entries are deleted
  // and removed. The caller owns every entry. Works for YList and YOwnedList.
  virtual void GetDeviceList(bool input, YList<MidiDeviceDescriptor*>& list);
  // Clears list, then adds each cached descriptor's GetName() with the
  // descriptor's index as the line's object.
  virtual void GetDeviceList(bool input, TStringList& list);
  // Clears list, then adds each non-empty public name of the cached
  // descriptors with the descriptor's index as the line's object.
  virtual void GetPublicDeviceNameList(bool input, TStringList& list);
  // A new device object for the descriptor (the caller owns it), or null.
  // May throw `Exception`.
  virtual TMidiDeviceBase* CreateDevice(const MidiDeviceDescriptor* descriptor) = 0;

  // CreateDevice for an input (output) descriptor, null for the other
  // direction or when the object made is not of that direction (it is then
  // deleted).
  TMidiInputBase* CreateInputDevice(const MidiDeviceDescriptor* descriptor);
  TMidiOutputBase* CreateOutputDevice(const MidiDeviceDescriptor* descriptor);

  // The cached descriptor itself (not a copy), null out of range. It stays
  // valid until the cache is next rebuilt or cut.
  MidiDeviceDescriptor* getDevice(bool input, int32_t index);

  // Under the lock: deletes cached descriptors from the end until at most
  // count remain; with grow, appends null entries up to count.
  void SetCacheCount(bool input, int32_t count, bool grow);

  // Passes the text to the error listener when one is set.
  void FireMidiErrorEvent(TMidiDeviceBase* device, const std::string& text);
  // The MIDI manager sets itself when the factory is added. Not owned.
  void SetErrorListener(TMidiDeviceErrorListener* listener);
  TMidiDeviceErrorListener* GetErrorListener() const;

  // getMilliTime of the last query; 0 means no cache, so that the next
  // query rebuilds (the MIDI manager's ClearFactoryCaches).
  uint32_t GetCacheTimeStamp() const;
  void SetCacheTimeStamp(uint32_t stamp);

  // Whether a cache stamped at `stamp` is still in use at `now`: a stamp is
  // set and now - stamp, as a signed 32-bit difference, lies in 0 .. 1499.
  static bool IsCacheFresh(uint32_t stamp, uint32_t now);

 protected:
  // Replaces the list's contents with fresh descriptors of that direction
  // from the system (the list owns them: clear() deletes the old ones). Runs
  // under the factory lock. May throw `Exception`.
  virtual void recreateCache(bool input, YOwnedList<MidiDeviceDescriptor*>& list) = 0;

  // Stamps the cache with the clock on every call and rebuilds it when the
  // previous query is not fresh (see IsCacheFresh). Takes the factory lock.
  void requireCache();

 private:
  YOwnedList<MidiDeviceDescriptor*>& cacheOf(bool input) Y_REQUIRES(lock_) {
    return input ? cachedInputs_ : cachedOutputs_;
  }
  void rebuildCache() Y_REQUIRES(lock_);

  YLock lock_;
  std::atomic<uint32_t> cacheTimeStamp_{0};
  YOwnedList<MidiDeviceDescriptor*> cachedInputs_ Y_GUARDED_BY(lock_);
  YOwnedList<MidiDeviceDescriptor*> cachedOutputs_ Y_GUARDED_BY(lock_);
  std::atomic<TMidiDeviceErrorListener*> errorListener_{nullptr};
};
