// A bounded ring of bytes between exactly one producer thread and one
// consumer thread, without locks: the hand-offs between the JACK process
// callback and the rest of the JACK MIDI back end (sys/midi/), and the
// real-time lane of the event feed (engine/EventRingBuffer.h). It needs only
// the standard library, so every layer may use it. The producer writes whole
// records (every piece of one write becomes visible at once, or none does);
// the consumer peeks at and reads them in order.
//
// Ownership: the ring owns its storage, allocated once by the constructor;
// nothing else allocates, locks or makes a system call, so both sides may
// run on a real-time thread.
//
// Threads: the producer calls write and written, the consumer peek, read,
// skip and consumed; readable may be asked by either side (the answer may be
// out of date at once, but never too large for the consumer). Which threads
// are producer and consumer may change when the old ones have handed over
// with a happens-before edge.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sys {

class ByteRing {
 public:
  // A ring holding at least `capacity` bytes (rounded up to a power of two).
  explicit ByteRing(std::size_t capacity);

  ByteRing(const ByteRing&) = delete;
  ByteRing& operator=(const ByteRing&) = delete;

  std::size_t capacity() const { return mask_ + 1; }
  std::size_t readable() const;

  // Appends the two pieces (the second may be empty) as one; false, writing
  // nothing, when they do not fit.
  bool write(const void* first, std::size_t firstSize, const void* second = nullptr,
             std::size_t secondSize = 0);
  // Copies the next `size` bytes without consuming them; false when fewer
  // are readable.
  bool peek(void* out, std::size_t size) const;
  // Copies and consumes the next `size` bytes; false (nothing consumed) when
  // fewer are readable.
  bool read(void* out, std::size_t size);
  // Consumes the next `size` bytes; false when fewer are readable.
  bool skip(std::size_t size);

  // Bytes ever written (producer side) and ever consumed (consumer side):
  // marks that a flush compares.
  uint64_t written() const { return head_.load(std::memory_order_acquire); }
  uint64_t consumed() const { return tail_.load(std::memory_order_acquire); }

 private:
  void copyIn(uint64_t at, const void* from, std::size_t size);
  void copyOut(uint64_t at, void* to, std::size_t size) const;

  std::unique_ptr<uint8_t[]> bytes_;
  std::size_t mask_;
  alignas(64) std::atomic<uint64_t> head_{0};
  alignas(64) std::atomic<uint64_t> tail_{0};
};

}  // namespace sys
