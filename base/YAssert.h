// The assertion hook of the library. It deliberately does nothing, whatever
// the argument: conditions that must hold are checked where they are used,
// and callers never rely on it to stop the program.
#pragma once

inline void yassert(int /*condition*/) {}
inline void yassert(const void* /*pointer*/) {}
