#include "primitives/ByteRing.h"

#include <algorithm>
#include <cstring>

namespace sys {
namespace {

std::size_t powerOfTwoAtLeast(std::size_t size) {
  std::size_t power = 1;
  while (power < size) power <<= 1;
  return power;
}

}  // namespace

ByteRing::ByteRing(std::size_t capacity)
    : mask_(powerOfTwoAtLeast(std::max<std::size_t>(capacity, 2)) - 1) {
  bytes_ = std::make_unique<uint8_t[]>(mask_ + 1);
}

std::size_t ByteRing::readable() const {
  return static_cast<std::size_t>(head_.load(std::memory_order_acquire) -
                                  tail_.load(std::memory_order_acquire));
}

void ByteRing::copyIn(uint64_t at, const void* from, std::size_t size) {
  const std::size_t start = static_cast<std::size_t>(at) & mask_;
  const std::size_t first = std::min(size, capacity() - start);
  std::memcpy(bytes_.get() + start, from, first);
  std::memcpy(bytes_.get(), static_cast<const uint8_t*>(from) + first, size - first);
}

void ByteRing::copyOut(uint64_t at, void* to, std::size_t size) const {
  const std::size_t start = static_cast<std::size_t>(at) & mask_;
  const std::size_t first = std::min(size, capacity() - start);
  std::memcpy(to, bytes_.get() + start, first);
  std::memcpy(static_cast<uint8_t*>(to) + first, bytes_.get(), size - first);
}

bool ByteRing::write(const void* first, std::size_t firstSize, const void* second,
                     std::size_t secondSize) {
  const uint64_t head = head_.load(std::memory_order_relaxed);
  const uint64_t tail = tail_.load(std::memory_order_acquire);
  if (capacity() - static_cast<std::size_t>(head - tail) < firstSize + secondSize) return false;
  if (firstSize > 0) copyIn(head, first, firstSize);
  if (secondSize > 0) copyIn(head + firstSize, second, secondSize);
  head_.store(head + firstSize + secondSize, std::memory_order_release);
  return true;
}

bool ByteRing::peek(void* out, std::size_t size) const {
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  if (static_cast<std::size_t>(head_.load(std::memory_order_acquire) - tail) < size) return false;
  if (size > 0) copyOut(tail, out, size);
  return true;
}

bool ByteRing::read(void* out, std::size_t size) {
  if (!peek(out, size)) return false;
  tail_.store(tail_.load(std::memory_order_relaxed) + size, std::memory_order_release);
  return true;
}

bool ByteRing::skip(std::size_t size) {
  const uint64_t tail = tail_.load(std::memory_order_relaxed);
  if (static_cast<std::size_t>(head_.load(std::memory_order_acquire) - tail) < size) return false;
  tail_.store(tail + size, std::memory_order_release);
  return true;
}

}  // namespace sys
