/*
 * Stands in for MIDI hardware: the factory lists one device per direction, and the output turns
 * each send into counter updates. The count is raised last, with release order, so a reader that
 * acquires it also sees the time and bytes of that send or a later one.
 */
#include "bench/support/BenchMidi.h"

#include "bench/support/BenchSupport.h"
#include "midi/MidiManager.h"

namespace bench {

int BenchOutput::SendShort(uint8_t byte1, uint8_t byte2, uint8_t byte3) {
  // For example 90 3C 64 in hex is stored as 0x643C90.
  lastBytes.store(static_cast<uint32_t>(byte1) | static_cast<uint32_t>(byte2) << 8 |
                      static_cast<uint32_t>(byte3) << 16,
                  std::memory_order_relaxed);
  lastSendNs.store(NowNs(), std::memory_order_relaxed);
  sent.fetch_add(1, std::memory_order_release);
  return 1;
}

int BenchOutput::SendLongWait(const uint8_t* data, int length, TMidiOutWaitCallback*) {
  uint32_t packed = 0;
  // Messages shorter than three bytes leave the upper bits zero.
  for (int i = 0; i < length && i < 3; ++i) packed |= static_cast<uint32_t>(data[i]) << (8 * i);
  lastBytes.store(packed, std::memory_order_relaxed);
  lastSendNs.store(NowNs(), std::memory_order_relaxed);
  sent.fetch_add(1, std::memory_order_release);
  return 1;
}

BenchMidiFactory::~BenchMidiFactory() {
  // At shutdown the manager may already be gone.
  if (MidiManager::IsInstanceAllocated()) MidiManager::instance()->RemoveFactory(this, false);
}

uint32_t BenchMidiFactory::GetType() const { return MidiTypeCode("BNCH"); }

TMidiDeviceBase* BenchMidiFactory::CreateDevice(const MidiDeviceDescriptor* descriptor) {
  if (descriptor == nullptr) return nullptr;
  if (descriptor->IsInput()) return new BenchInput(*descriptor);
  return new BenchOutput(*descriptor);
}

void BenchMidiFactory::recreateCache(bool input, YOwnedList<MidiDeviceDescriptor*>& list) {
  list.clear();
  list.add(new MidiDeviceDescriptor(this, input, 0, input ? "Bench In" : "Bench Out", "", "", ""));
}

}  // namespace bench
