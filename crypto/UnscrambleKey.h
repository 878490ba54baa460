// unscrambleKey: restores a text kept in scrambled form (for example a
// signing key held in a setting). The library holds no scrambled text of its
// own; the caller supplies the block. Scrambling hides a text from a casual
// look only; it is no protection. Stateless; any thread. A negative length
// or a missing block throws `Exception`.
#pragma once

#include <string>

// One output character per input byte. The byte at a fixed position is copied
// unchanged; every other byte is combined by exclusive or with a fixed mask
// and a running key byte, which starts at the value of the fixed byte (0 when
// the block is shorter) and advances by a fixed step after every position.
// Applied to its own result it gives the block back.
std::string unscrambleKey(const unsigned char* block, int length);
