/*
 * Answers device queries from two descriptor lists, one per direction, that share a lock and one
 * time stamp. A query first calls requireCache, which stamps the time and, when the previous query
 * is too old, has the back end refill both lists and then numbers equal names. The query then
 * takes the lock a second time to read, so it must get its count and its entries within that one
 * hold. Making device objects does not touch the lists; it only checks the direction before and
 * after CreateDevice.
 */
#include "midi/MidiDeviceFactory.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/MilliTime.h"
#include "base/UString.h"
#include "base/YLock.h"
#include "midi/MidiDevice.h"

namespace {

using DescriptorList = YOwnedList<MidiDeviceDescriptor*>;

// The index itself travels in the pointer, so the result must never be dereferenced or deleted.
// Going through intptr_t widens the 32-bit value to pointer size first.
void* indexAsObject(int32_t index) { return reinterpret_cast<void*>(static_cast<intptr_t>(index)); }

}  // namespace

MidiDeviceFactory::MidiDeviceFactory() = default;

MidiDeviceFactory::~MidiDeviceFactory() {
  SetCacheCount(true, 0, false);
  SetCacheCount(false, 0, false);
}

bool MidiDeviceFactory::IsCacheFresh(uint32_t stamp, uint32_t now) {
  if (stamp == 0) return false;
  // Unsigned subtraction keeps the age right when the millisecond clock wraps: stamp 0xFFFFFF00
  // and now 0x00000100 give 512, still fresh. A stamp later than now gives a negative age and
  // counts as stale.
  const int32_t age = static_cast<int32_t>(now - stamp);
  return age >= 0 && age < kCacheLifetimeMs;
}

void MidiDeviceFactory::requireCache() {
  ScopedYLock hold(lock_);
  // The clock is read after the lock is held. Read earlier, a thread that waited out another's
  // rebuild could hold a time before the new stamp, get a negative age and rebuild for nothing.
  const uint32_t now = getMilliTime();
  // Every query restarts the lifetime, so queries at 1000, 2400 and 3800 ms share one cache
  // although the last comes 2800 ms after the first. A zero stored from another thread after this
  // exchange stays in place and makes the next query rebuild.
  const uint32_t previous = cacheTimeStamp_.exchange(now);
  if (IsCacheFresh(previous, now)) return;
  try {
    rebuildCache();
  } catch (...) {
    // A half-built cache must not be reused by the next query.
    cacheTimeStamp_.store(0);
    throw;
  }
}

void MidiDeviceFactory::rebuildCache() {
  // One stamp covers both directions, so both lists are refilled together even when the query asks
  // for only one.
  recreateCache(false, cachedOutputs_);
  recreateCache(true, cachedInputs_);

  // Equal names (ignoring case) are numbered in list order: the first of n
  // gets 1, the second 2 and so on; a name without equals keeps 0.
  std::vector<MidiDeviceDescriptor*> twins;
  // A descriptor with several twins is noted once for each of them. Without this check it would be
  // renamed twice, and as its counter is cleared after the first time, "Keys 1" would become "Keys
  // 1 0".
  auto note = [&twins](MidiDeviceDescriptor* descriptor) {
    if (std::find(twins.begin(), twins.end(), descriptor) == twins.end()) {
      twins.push_back(descriptor);
    }
  };
  for (DescriptorList* list : {&cachedOutputs_, &cachedInputs_}) {
    for (int32_t i = 0; i < list->getCount(); ++i) {
      MidiDeviceDescriptor* current = (*list)[i];
      if (current == nullptr) continue;
      current->duplicateCounter_ = 0;
      for (int32_t j = 0; j < i; ++j) {
        MidiDeviceDescriptor* earlier = (*list)[j];
        if (earlier == nullptr || CompareText(earlier->name_, current->name_) != 0) {
          continue;
        }
        // The first of a group learns that it has equals only when the second one is reached.
        if (earlier->duplicateCounter_ == 0) earlier->duplicateCounter_ = 1;
        ++current->duplicateCounter_;
        // Twins: the same name and the same identity as an earlier one.
        if (!current->interfaceId_.empty() && current->Matches(earlier)) {
          note(earlier);
          note(current);
        }
      }
      // Up to here the counter holds how many earlier entries share the name; one more makes it
      // the position. The third of three equals counts 2 and ends with 3.
      if (current->duplicateCounter_ > 0) ++current->duplicateCounter_;
    }
  }
  // Twins get distinct plain names, "Keys 1" and "Keys 2".
  for (MidiDeviceDescriptor* twin : twins) {
    // Renaming waits until both lists are numbered: a name changed during the comparison would no
    // longer equal the later ones, and their numbers would come out too low.
    twin->name_ = twin->name_ + " " + UString::FromInt(twin->duplicateCounter_);
    twin->duplicateCounter_ = 0;
  }
}

int32_t MidiDeviceFactory::GetNumDevs(bool input) {
  requireCache();
  ScopedYLock hold(lock_);
  return cacheOf(input).getCount();
}

void MidiDeviceFactory::GetDeviceList(bool input, YList<MidiDeviceDescriptor*>& list) {
  requireCache();
  ScopedYLock hold(lock_);
  const DescriptorList& cache = cacheOf(input);
  const int32_t count = cache.getCount();
  for (int32_t i = 0; i < count; ++i) {
    const MidiDeviceDescriptor* cached = cache[i];
    // An entry the caller already has is overwritten in place, so pointers to it stay valid across
    // refreshes.
    if (i < list.getCount() && list[i] != nullptr && cached != nullptr) {
      list[i]->AssignFrom(*cached);
      continue;
    }
    // A null cache entry is passed on as null, which keeps positions in the caller's list equal to
    // those in the cache.
    MidiDeviceDescriptor* clone = cached != nullptr ? cached->Clone() : nullptr;
    if (i < list.getCount()) {
      // Deleting what the slot held keeps a plain YList from leaking;
      // removeAndDelete's plain removal keeps a YOwnedList from deleting twice.
      MidiDeviceDescriptor* old = list[i];
      if (old == nullptr) {
        list.setItem(i, clone);
      } else {
        list.removeAndDelete(i);
        list.insert(i, clone);
      }
    } else {
      list.add(clone);
    }
  }
  while (list.getCount() > count) list.removeAndDelete(list.getCount() - 1);
}

void MidiDeviceFactory::GetDeviceList(bool input, TStringList& list) {
  requireCache();
  ScopedYLock hold(lock_);
  list.Clear();
  const DescriptorList& cache = cacheOf(input);
  for (int32_t i = 0; i < cache.getCount(); ++i) {
    const MidiDeviceDescriptor* cached = cache[i];
    if (cached == nullptr) continue;
    list.AddObject(cached->GetName(), indexAsObject(cached->GetIndex()));
  }
}

void MidiDeviceFactory::GetPublicDeviceNameList(bool input, TStringList& list) {
  requireCache();
  ScopedYLock hold(lock_);
  list.Clear();
  const DescriptorList& cache = cacheOf(input);
  for (int32_t i = 0; i < cache.getCount(); ++i) {
    const MidiDeviceDescriptor* cached = cache[i];
    if (cached == nullptr || cached->GetPublicName().empty()) continue;
    list.AddObject(cached->GetPublicName(), indexAsObject(cached->GetIndex()));
  }
}

TMidiInputBase* MidiDeviceFactory::CreateInputDevice(const MidiDeviceDescriptor* descriptor) {
  if (descriptor == nullptr || !descriptor->IsInput()) return nullptr;
  TMidiDeviceBase* device = CreateDevice(descriptor);
  auto* input = dynamic_cast<TMidiInputBase*>(device);
  // A null device also casts to null, and deleting null does nothing, so this one test covers both
  // a failed creation and an object of the wrong direction.
  if (input == nullptr) delete device;
  return input;
}

TMidiOutputBase* MidiDeviceFactory::CreateOutputDevice(const MidiDeviceDescriptor* descriptor) {
  if (descriptor == nullptr || descriptor->IsInput()) return nullptr;
  TMidiDeviceBase* device = CreateDevice(descriptor);
  auto* output = dynamic_cast<TMidiOutputBase*>(device);
  if (output == nullptr) delete device;
  return output;
}

MidiDeviceDescriptor* MidiDeviceFactory::getDevice(bool input, int32_t index) {
  requireCache();
  ScopedYLock hold(lock_);
  const DescriptorList& cache = cacheOf(input);
  if (index < 0 || index >= cache.getCount()) return nullptr;
  return cache[index];
}

void MidiDeviceFactory::SetCacheCount(bool input, int32_t count, bool grow) {
  ScopedYLock hold(lock_);
  DescriptorList& cache = cacheOf(input);
  // A negative count means zero; as a target it would keep the loop removing from an empty list.
  const int32_t target = count < 0 ? 0 : count;
  while (cache.getCount() > target) cache.remove(cache.getCount() - 1);
  if (grow) {
    while (cache.getCount() < target) cache.add(nullptr);
  }
}

void MidiDeviceFactory::FireMidiErrorEvent(TMidiDeviceBase* device, const std::string& text) {
  // The pointer is loaded once, so that a listener cleared by another thread between the test and
  // the call does not lead to a call through null.
  TMidiDeviceErrorListener* listener = errorListener_.load();
  if (listener != nullptr) listener->OnMidiDeviceError(device, text);
}

void MidiDeviceFactory::SetErrorListener(TMidiDeviceErrorListener* listener) {
  errorListener_.store(listener);
}

TMidiDeviceErrorListener* MidiDeviceFactory::GetErrorListener() const {
  return errorListener_.load();
}

uint32_t MidiDeviceFactory::GetCacheTimeStamp() const { return cacheTimeStamp_.load(); }

void MidiDeviceFactory::SetCacheTimeStamp(uint32_t stamp) { cacheTimeStamp_.store(stamp); }
