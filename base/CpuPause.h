// A hint to the processor that the caller spins waiting for another
// thread: it saves power and lets a sibling hardware thread run.
#pragma once

inline void pauseProcessor() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
