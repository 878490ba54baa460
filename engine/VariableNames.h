// Variable names and indexes of the translation engine. Every variable has
// one index 0 to 369 and one two-letter name, compared without regard to
// case and written in lower case:
//   0 to 9     the event's locals oo, pp, qq, rr, ss, tt, uu, vv, ww, xx
//              (the letter o to x doubled: index = letter - 'o');
//   10 to 369  the engine's globals: a first letter g to n or y, z
//              (g=0 ... n=7, y=8, z=9), a second letter a to z or digit 0 to
//              9 (a=0 ... z=25, 0=26 ... 9=35); index = 10 + 36 x first +
//              second. So ga is 10, g0 is 36, n9 is 297, ya is 298, z9 is 369.
// No first letter of a variable is a hexadecimal digit, so a name never reads
// as the start of a hexadecimal number.
//
// Errors: lookups return -1, getVariableFromIndex an empty text; nothing
// throws. Threads: the functions keep no state and run on any thread.
#pragma once

#include <string>

inline constexpr int LocalVariableCount = 10;
inline constexpr int GlobalVariableCount = 360;
inline constexpr int FirstGlobalVariableIndex = LocalVariableCount;
inline constexpr int VariableCount = LocalVariableCount + GlobalVariableCount;

// The index named by the first two characters of the text, letter case
// ignored; -1 when they name no variable or the text is shorter. Characters
// after the second are not looked at ("ga7" gives 10).
int getVariableIndex(const std::string& text);
// The same for the two characters at the 1-based position; -1 when the
// position is below 1 or the second character lies beyond the text.
int getVariableIndexStr(const std::string& text, int position);
// The same mapping for two characters matched exactly: lower case only.
int getVariableIndexImpl(char first, char second);

// getVariableIndex(text) is 0 to 9, or 10 to 369.
bool isLocalVariable(const std::string& text);
bool isGlobalVariable(const std::string& text);
// The index is 0 to 9, 10 to 369, or 0 to 369; negative indexes are invalid.
bool isLocalVariableIndex(int index);
bool isGlobalVariableIndex(int index);
bool isValidVariableIndex(int index);

// The lower-case two-letter name of the index; empty outside 0 to 369.
std::string getVariableFromIndex(int index);
