/*
 * Maps two-letter names to variable indexes and back by arithmetic instead of a list of names.
 * Text lookups lower the letter case and then use getVariableIndexImpl, whose formula
 * getVariableFromIndex must mirror.
 */
#include "engine/VariableNames.h"

#include "base/UString.h"

namespace {

constexpr int SecondCharacterCount = 36;

// g=0 ... n=7, y=8, z=9; -1 for any other byte.
int firstLetterNumber(char c) {
  if (c >= 'g' && c <= 'n') return c - 'g';
  if (c == 'y') return 8;
  if (c == 'z') return 9;
  return -1;
}

// a=0 ... z=25, 0=26 ... 9=35; -1 for any other byte.
int secondCharacterNumber(char c) {
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= '0' && c <= '9') return 26 + (c - '0');
  return -1;
}

}  // namespace

int getVariableIndexImpl(char first, char second) {
  // A doubled letter from o to x is a local, so qq gives 2. These letters start no global, so qa
  // falls through to -1.
  if (first == second && first >= 'o' && first <= 'x') return first - 'o';
  const int firstNumber = firstLetterNumber(first);
  const int secondNumber = secondCharacterNumber(second);
  if (firstNumber < 0 || secondNumber < 0) return -1;
  return FirstGlobalVariableIndex + SecondCharacterCount * firstNumber + secondNumber;
}

int getVariableIndexStr(const std::string& text, int position) {
  if (position < 1 || static_cast<size_t>(position) + 1 > text.size()) return -1;
  const size_t start = static_cast<size_t>(position) - 1;
  return getVariableIndexImpl(LoCase(text[start]), LoCase(text[start + 1]));
}

int getVariableIndex(const std::string& text) { return getVariableIndexStr(text, 1); }

bool isLocalVariable(const std::string& text) {
  return isLocalVariableIndex(getVariableIndex(text));
}

bool isGlobalVariable(const std::string& text) {
  return isGlobalVariableIndex(getVariableIndex(text));
}

bool isLocalVariableIndex(int index) {
  // The cast turns a negative index into a very large number, so one comparison covers both
  // bounds.
  return static_cast<unsigned>(index) < static_cast<unsigned>(LocalVariableCount);
}

bool isGlobalVariableIndex(int index) {
  // Index 9 wraps round to a huge number and fails, while 10 gives 0 and 369 gives 359, both below
  // 360.
  return static_cast<unsigned>(index) - FirstGlobalVariableIndex <
         static_cast<unsigned>(GlobalVariableCount);
}

bool isValidVariableIndex(int index) {
  return static_cast<unsigned>(index) < static_cast<unsigned>(VariableCount);
}

std::string getVariableFromIndex(int index) {
  if (!isValidVariableIndex(index)) return std::string();
  if (isLocalVariableIndex(index)) return std::string(2, static_cast<char>('o' + index));
  static constexpr char FirstLetters[] = "ghijklmnyz";
  // Undoes the index formula: index 36 is global number 26, where 26 / 36 = 0 picks g and the
  // remainder 26 picks the digit 0, giving g0.
  const int globalNumber = index - FirstGlobalVariableIndex;
  const int second = globalNumber % SecondCharacterCount;
  std::string name(1, FirstLetters[globalNumber / SecondCharacterCount]);
  name += second < 26 ? static_cast<char>('a' + second) : static_cast<char>('0' + second - 26);
  return name;
}
