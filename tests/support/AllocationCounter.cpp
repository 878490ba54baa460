#include "AllocationCounter.h"

#include <dlfcn.h>

#include <cstddef>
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

// ThreadSanitizer's runtime brings its own allocation functions; there the
// counter counts nothing and the allocation checks are made by the other
// builds.
#if !defined(__SANITIZE_THREAD__) && !QV_HAS_THREAD_SANITIZER
// The C functions below run before AddressSanitizer has made its shadow
// memory (its start-up looks up functions, and the lookup allocates): they
// and what they call are left uninstrumented, and use atomic builtins
// rather than std::atomic's inline functions. (Standing between the
// dynamic linker and the sanitizer's functions, they hide the linker as
// the caller of what it keeps for good: tests/lsan.supp says so.)
#define QV_UNINSTRUMENTED __attribute__((no_sanitize_address))

namespace {

using Malloc = void* (*)(std::size_t);
using Calloc = void* (*)(std::size_t, std::size_t);
using Realloc = void* (*)(void*, std::size_t);
using Free = void (*)(void*);
Malloc g_malloc = nullptr;
Calloc g_calloc = nullptr;
Realloc g_realloc = nullptr;
Free g_free = nullptr;

// While the next definitions are looked up, the C library may ask for
// memory itself: that comes from a small static area, and what it gives
// back meanwhile is kept.
thread_local bool t_lookingUp = false;
alignas(std::max_align_t) unsigned char g_lookupArea[4096];
std::size_t g_lookupUsed = 0;

QV_UNINSTRUMENTED void counted() {
  if (t_counting) ++t_count;
}

QV_UNINSTRUMENTED void* fromLookupArea(std::size_t size) {
  constexpr std::size_t kAlign = alignof(std::max_align_t);
  const std::size_t rounded = (size + kAlign - 1) & ~(kAlign - 1);
  const std::size_t at = __atomic_fetch_add(&g_lookupUsed, rounded, __ATOMIC_RELAXED);
  return at + rounded <= sizeof g_lookupArea ? g_lookupArea + at : nullptr;
}

QV_UNINSTRUMENTED bool inLookupArea(const void* p) {
  const auto* byte = static_cast<const unsigned char*>(p);
  return byte >= g_lookupArea && byte < g_lookupArea + sizeof g_lookupArea;
}

// The next definitions of the functions (the C library's, or a sanitizer
// runtime's before them), looked up together the first time one is needed.
QV_UNINSTRUMENTED void lookUpNext() {
  if (__atomic_load_n(&g_free, __ATOMIC_ACQUIRE) != nullptr) return;
  t_lookingUp = true;
  g_malloc = reinterpret_cast<Malloc>(dlsym(RTLD_NEXT, "malloc"));
  g_calloc = reinterpret_cast<Calloc>(dlsym(RTLD_NEXT, "calloc"));
  g_realloc = reinterpret_cast<Realloc>(dlsym(RTLD_NEXT, "realloc"));
  __atomic_store_n(&g_free, reinterpret_cast<Free>(dlsym(RTLD_NEXT, "free")), __ATOMIC_RELEASE);
  t_lookingUp = false;
}

}  // namespace

// The C allocation functions count and pass on: every allocation of the
// program goes through one of them, operator new's too. What the lookup
// gets and gives back meanwhile is the static area's.
extern "C" QV_UNINSTRUMENTED void* malloc(std::size_t size) noexcept {
  if (t_lookingUp) return fromLookupArea(size);
  counted();
  lookUpNext();
  return g_malloc(size);
}

extern "C" QV_UNINSTRUMENTED void* calloc(std::size_t count, std::size_t size) noexcept {
  if (t_lookingUp) return fromLookupArea(count * size);  // static: already zero
  counted();
  lookUpNext();
  return g_calloc(count, size);
}

extern "C" QV_UNINSTRUMENTED void* realloc(void* p, std::size_t size) noexcept {
  if (t_lookingUp) return fromLookupArea(size);
  counted();
  lookUpNext();
  if (!inLookupArea(p)) return g_realloc(p, size);
  void* moved = g_malloc(size);
  const auto available =
      static_cast<std::size_t>(g_lookupArea + sizeof g_lookupArea - static_cast<unsigned char*>(p));
  if (moved != nullptr) __builtin_memcpy(moved, p, size < available ? size : available);
  return moved;
}

extern "C" QV_UNINSTRUMENTED void free(void* p) noexcept {
  if (p == nullptr || inLookupArea(p) || t_lookingUp) return;
  lookUpNext();
  g_free(p);
}

namespace {

void* allocate(std::size_t size) {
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
