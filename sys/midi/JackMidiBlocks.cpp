/*
 * Hands out heap blocks under a bounded count and collects them again by two paths: a ring for the
 * process callback and a locked queue for other threads. take looks in the ring before the queue,
 * and a block handed back still counts as live until release.
 */
#include "sys/midi/JackMidiBlocks.h"

#include <cstring>

namespace sys {

JackMidiBlocks::JackMidiBlocks() : retired_(kMaxLive * sizeof(JackMidiBlock*)) {}

std::unique_ptr<JackMidiBlock> JackMidiBlocks::make(const uint8_t* bytes, uint32_t length) {
  // The slot is claimed before allocating, so senders running at once cannot pass the limit
  // together.
  std::size_t live = live_.load(std::memory_order_relaxed);
  do {
    if (live >= kMaxLive) return nullptr;
  } while (!live_.compare_exchange_weak(live, live + 1, std::memory_order_relaxed));
  try {
    auto block = std::make_unique<JackMidiBlock>();
    block->bytes = std::make_unique<uint8_t[]>(length > 0 ? length : 1);
    if (length > 0) std::memcpy(block->bytes.get(), bytes, length);
    block->length = length;
    return block;
  } catch (...) {
    live_.fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
}

// The write's result is not checked: the ring is sized for a pointer to each of kMaxLive blocks.
void JackMidiBlocks::retire(JackMidiBlock* block) { retired_.write(&block, sizeof block); }

void JackMidiBlocks::abandon(JackMidiBlock* block) {
  YMutexLock lock(lateMutex_);
  late_.push_back(block);
}

JackMidiBlock* JackMidiBlocks::take() {
  JackMidiBlock* block = nullptr;
  if (retired_.read(&block, sizeof block)) return block;
  YMutexLock lock(lateMutex_);
  if (late_.empty()) return nullptr;
  block = late_.front();
  late_.pop_front();
  return block;
}

void JackMidiBlocks::release(JackMidiBlock* block) {
  delete block;
  live_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace sys
