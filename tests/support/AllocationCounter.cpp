#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_HAS_THREAD_SANITIZER 1
#endif
#endif
#ifndef QV_HAS_THREAD_SANITIZER
#define QV_HAS_THREAD_SANITIZER 0
#endif

namespace {

thread_local bool t_counting = false;
thread_local std::size_t t_count = 0;

}  // namespace

// ThreadSanitizer's runtime brings its own operator new; there the counter
// counts nothing and the allocation checks are made by the other builds.
#if !defined(__SANITIZE_THREAD__) && !QV_HAS_THREAD_SANITIZER
namespace {

void* allocate(std::size_t size) {
  if (t_counting) ++t_count;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace testing_support {

AllocationCounter::AllocationCounter() {
  t_count = 0;
  t_counting = true;
}

AllocationCounter::~AllocationCounter() { t_counting = false; }

std::size_t AllocationCounter::count() const { return t_count; }

bool AllocationCounter::available() { return !QV_HAS_THREAD_SANITIZER; }

void AllocationCounter::BeginOnThisThread() {
  t_count = 0;
  t_counting = true;
}

std::size_t AllocationCounter::EndOnThisThread() {
  t_counting = false;
  return t_count;
}

}  // namespace testing_support
