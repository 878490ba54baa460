/*
 * Helpers for byte strings held in std::string: formatting, case changes, number parsing and
 * printing, search and replace, path splitting, wide and system string conversion, and wrappers
 * over C string functions. The FormatS functions check a format against the kinds of their
 * arguments before the C library sees it, and turn to a formatter of their own when a text holds a
 * zero byte. Letters and digits are told by ASCII ranges, and floating-point formatting and
 * parsing run in the "C" locale when it can be created. Some positions are 1-based and pass
 * through indexOfPosition, while parseInt, parseHex and ExtractTokenizedString count from 0, so
 * check the base before combining calls.
 */
#include "base/UString.h"

#include <locale.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace {

// Formatting writes into a buffer of this size, so a formatted text holds at
// most kFormatBufferSize - 1 bytes.
constexpr int kFormatBufferSize = 4000;
// formatWhole cuts its result here too, so both ways of formatting end at the same limit.
constexpr size_t kLongestFormatted = kFormatBufferSize - 1;

// Results of StringFrom for system strings: a buffer of 4 bytes per
// character and the terminator, at most this large.
constexpr size_t kMaxSystemStringBuffer = 500000;

// StrReplaceAll gives up once its result is this much longer than its text.
constexpr size_t kReplaceAllGrowthLimit = 64 * 1024;

// The "C" locale, for the conversions of the C library whose result would
// otherwise follow whatever locale the host process has set.
locale_t cLocaleHandle() {
  // Created on first use and kept for the life of the process. newlocale can fail and return null,
  // so callers test the handle and otherwise work in the current locale.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

// Makes the calling thread use the "C" locale for its lifetime.
class ScopedCLocale {
 public:
  // uselocale changes only the calling thread and returns the locale it had. A null previous_
  // means that nothing was switched, and the destructor then restores nothing.
  ScopedCLocale() : previous_(cLocaleHandle() ? uselocale(cLocaleHandle()) : locale_t{}) {}
  ~ScopedCLocale() {
    if (previous_) uselocale(previous_);
  }
  // A copy would restore the previous locale a second time, possibly in the middle of another
  // scope.
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t previous_;
};

// Formats through vsnprintf; a null format or an encoding error gives an empty string. The
// arguments must fit the format, and args is used up afterwards, so the caller may only end it.
std::string formatList(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  char buffer[kFormatBufferSize];
  int written;
  {
    ScopedCLocale cLocale;
    written = std::vsnprintf(buffer, sizeof buffer, format, args);
  }
  if (written < 0) return std::string();
  // vsnprintf returns the length the whole text would have had, even when it cut it. For a text of
  // 5000 bytes written is 5000 but the buffer holds 3999 and the terminator, hence the minimum.
  return std::string(buffer, std::min(written, kFormatBufferSize - 1));
}

// Formats the arguments unchecked; callers check the format first.
std::string formatUnchecked(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = formatList(format, args);
  va_end(args);
  return result;
}

// What a conversion reads: Text goes with "%s", Int with "%c" and the integer conversions.
enum class ArgKind { Text, Int };

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The digits at p as a number, at most kLongestFormatted; p moves past them.
size_t readFormatNumber(const char*& p) {
  size_t number = 0;
  for (; isAsciiDigit(*p); ++p) {
    // Capping at every step keeps a long run of digits from overflowing: "99999" goes 9, 99, 999,
    // 3999, 3999. Larger values would make no difference, as the output ends at that length
    // anyway.
    number = std::min(number * 10 + static_cast<size_t>(*p - '0'), kLongestFormatted);
  }
  return number;
}

// One conversion of a format: what follows its "%".
struct Conversion {
  bool leftAligned = false;
  size_t width = 0;
  // npos also works directly as the count for substr, which then takes the whole text.
  size_t precision = std::string::npos;  // none given
  int shortModifiers = 0;                // "h" or "hh"
  char letter = '\0';                    // zero when the format ends first
};

// Reads the conversion at p, just after its "%" (not "%%"), and moves p past
// it: flags, width and precision as digits, at most two "h", the letter.
Conversion readConversion(const char*& p) {
  Conversion conversion;
  // strchr also finds the terminator of its own string, so the test for zero must come first or
  // the loop would run past the end of the format.
  for (; *p != '\0' && std::strchr("-+ #0", *p) != nullptr; ++p) {
    conversion.leftAligned |= *p == '-';
  }
  conversion.width = readFormatNumber(p);
  // A "." without digits gives precision 0, as in C. A "*" is not read as width or precision; it
  // ends up as the letter, which formatMatches refuses.
  if (*p == '.') conversion.precision = readFormatNumber(++p);
  while (*p == 'h' && conversion.shortModifiers < 2) {
    ++p;
    ++conversion.shortModifiers;
  }
  conversion.letter = *p;
  // At the end of the format p stays on the terminator, so that the callers' loops stop there.
  if (*p != '\0') ++p;
  return conversion;
}

// True when every conversion of the format (up to its first zero byte) has
// an argument of the kind it reads.
bool formatMatches(const std::string& format, std::initializer_list<ArgKind> kinds) {
  const char* p = format.c_str();
  const ArgKind* next = kinds.begin();
  while (*p != '\0') {
    if (*p++ != '%') continue;
    if (*p == '%') {
      ++p;
      continue;
    }
    const Conversion conversion = readConversion(p);
    // The format may use fewer arguments than given, but not more: a further conversion would read
    // an argument that was never passed. The zero letter must be refused here, because the strchr
    // below would find it.
    if (conversion.letter == '\0' || next == kinds.end()) return false;
    if (*next++ == ArgKind::Text) {
      // "%hs" is refused along with the wrong letters. A modifier such as "l" is not skipped
      // either, so "%ld" arrives here with the letter "l" and fails.
      if (conversion.shortModifiers != 0 || conversion.letter != 's') return false;
    } else if (conversion.letter == 'c') {
      if (conversion.shortModifiers != 0) return false;
    } else if (std::strchr("diuxXo", conversion.letter) == nullptr) {
      return false;
    }
  }
  return true;
}

// An argument of a checked format: a text or an int.
struct FormatArg {
  // Only the address is kept, so the string must outlive the argument. The constructors are
  // implicit so that a braced list such as {s1, i2} can mix texts and ints.
  FormatArg(const std::string& t) : text(&t) {}  // NOLINT(google-explicit-constructor)
  FormatArg(int v) : value(v) {}                 // NOLINT(google-explicit-constructor)
  const std::string* text = nullptr;
  int value = 0;
};

bool holdsZeroByte(std::initializer_list<FormatArg> args) {
  return std::any_of(args.begin(), args.end(), [](const FormatArg& arg) {
    return arg.text != nullptr && arg.text->find('\0') != std::string::npos;
  });
}

// The C library ends a text at a zero byte in it; this formats a format that
// formatMatches accepted with each text whole, as "%s" would format it
// without the zero bytes (flag "-", width and precision), and each int
// through the C library.
std::string formatWhole(const std::string& format, std::initializer_list<FormatArg> args) {
  std::string out;
  const FormatArg* next = args.begin();
  const char* p = format.c_str();
  while (*p != '\0' && out.size() < kLongestFormatted) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    // start keeps the "%" itself, so the range from start to p is one complete conversion that can
    // be formatted alone.
    const char* start = p++;
    if (*p == '%') {
      out += *p++;
      continue;
    }
    const Conversion conversion = readConversion(p);
    // There is no bounds or kind test here; it relies on formatMatches having accepted the same
    // format with the same arguments.
    const FormatArg& arg = *next++;
    if (arg.text == nullptr) {
      out += formatUnchecked(std::string(start, p).c_str(), arg.value);
      continue;
    }
    std::string text = arg.text->substr(0, conversion.precision);
    if (text.size() < conversion.width) {
      // Inserting at the end pads on the right, inserting at 0 on the left: "%5s" with a text of 3
      // bytes puts two blanks before it, "%-5s" puts them after it.
      text.insert(conversion.leftAligned ? text.size() : 0, conversion.width - text.size(), ' ');
    }
    out += text;
  }
  // The loop tests the length only between steps, so the last conversion can overshoot the limit.
  out.resize(std::min(out.size(), kLongestFormatted));
  return out;
}

// The answer of the FormatS functions when format and arguments do not match: the format itself,
// with its "%" sequences left as they are.
std::string unformatted(const std::string& format) {
  return format.substr(0, kFormatBufferSize - 1);
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Bytes and characters outside A to Z come back unchanged, so accented letters that differ in case
// stay different.
template <typename Char>
Char foldAscii(Char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Both arrays must hold at least count characters; callers compare the lengths first.
template <typename Char>
bool sameChars(const Char* first, const Char* second, size_t count, bool ignoreCase) {
  for (size_t i = 0; i < count; ++i) {
    Char a = first[i];
    Char b = second[i];
    if (ignoreCase) {
      a = foldAscii(a);
      b = foldAscii(b);
    }
    if (a != b) return false;
  }
  return true;
}

// 0-based index of a 1-based position, where 0 and below count as 1.
size_t indexOfPosition(int position) {
  return position <= 1 ? 0 : static_cast<size_t>(position) - 1;
}

// The zero past the end lets parseNumber look ahead without bounds tests, since zero is neither a
// sign, a prefix nor a digit.
char charAt(const std::string& text, size_t index) {
  return index < text.size() ? text[index] : '\0';
}

}  // namespace

// ---- UString

const std::string& UString::Empty() {
  // Built on first use, so it can be called from the initialisers of other static objects, and
  // callers may keep the reference.
  static const std::string empty;
  return empty;
}

std::string UString::FromInt(int value) { return std::to_string(value); }

std::string UString::FromInt(long long value) { return std::to_string(value); }

std::string UString::charToString(char c) { return std::string(1, c); }

// The arguments are taken on trust here: unlike in the FormatS functions, nothing compares them
// with the format.
std::string UString::FormatV(const char* format, va_list args) { return formatList(format, args); }

std::string UString::FormatV(const std::string& format, va_list args) {
  return formatList(format.c_str(), args);
}

// The FormatS functions share one path: a format that does not match comes back as text, a zero
// byte in an argument leads to formatWhole, and everything else goes to the C library. "%s!" with
// "a" gives "a!", while "%d" with the same text gives "%d".
std::string UString::FormatS1(const std::string& format, const std::string& s1) {
  if (!formatMatches(format, {ArgKind::Text})) return unformatted(format);
  if (holdsZeroByte({s1})) return formatWhole(format, {s1});
  return formatUnchecked(format.c_str(), s1.c_str());
}

// An int argument cannot bring in the zero byte that formatWhole exists for, so that step is left
// out.
std::string UString::FormatS1(const std::string& format, int i1) {
  if (!formatMatches(format, {ArgKind::Int})) return unformatted(format);
  return formatUnchecked(format.c_str(), i1);
}

std::string UString::FormatS2(const std::string& format, const std::string& s1,
                              const std::string& s2) {
  if (!formatMatches(format, {ArgKind::Text, ArgKind::Text})) return unformatted(format);
  if (holdsZeroByte({s1, s2})) return formatWhole(format, {s1, s2});
  return formatUnchecked(format.c_str(), s1.c_str(), s2.c_str());
}

// The order of the kinds counts: a format with "%d" before "%s" does not match and is returned as
// it is.
std::string UString::FormatS2(const std::string& format, const std::string& s1, int i2) {
  if (!formatMatches(format, {ArgKind::Text, ArgKind::Int})) return unformatted(format);
  if (holdsZeroByte({s1, i2})) return formatWhole(format, {s1, i2});
  return formatUnchecked(format.c_str(), s1.c_str(), i2);
}

std::string UString::FormatS3(const std::string& format, const std::string& s1,
                              const std::string& s2, const std::string& s3) {
  if (!formatMatches(format, {ArgKind::Text, ArgKind::Text, ArgKind::Text})) {
    return unformatted(format);
  }
  if (holdsZeroByte({s1, s2, s3})) return formatWhole(format, {s1, s2, s3});
  return formatUnchecked(format.c_str(), s1.c_str(), s2.c_str(), s3.c_str());
}

std::string UString::FormatS3(const std::string& format, const std::string& s1, int i2, int i3) {
  if (!formatMatches(format, {ArgKind::Text, ArgKind::Int, ArgKind::Int})) {
    return unformatted(format);
  }
  if (holdsZeroByte({s1, i2, i3})) return formatWhole(format, {s1, i2, i3});
  return formatUnchecked(format.c_str(), s1.c_str(), i2, i3);
}

std::string UString::FormatS4(const std::string& format, const std::string& s1,
                              const std::string& s2, const std::string& s3, const std::string& s4) {
  if (!formatMatches(format, {ArgKind::Text, ArgKind::Text, ArgKind::Text, ArgKind::Text})) {
    return unformatted(format);
  }
  if (holdsZeroByte({s1, s2, s3, s4})) return formatWhole(format, {s1, s2, s3, s4});
  return formatUnchecked(format.c_str(), s1.c_str(), s2.c_str(), s3.c_str(), s4.c_str());
}

std::string UString::FormatS5(const std::string& format, const std::string& s1,
                              const std::string& s2, const std::string& s3, const std::string& s4,
                              const std::string& s5) {
  if (!formatMatches(format,
                     {ArgKind::Text, ArgKind::Text, ArgKind::Text, ArgKind::Text, ArgKind::Text})) {
    return unformatted(format);
  }
  if (holdsZeroByte({s1, s2, s3, s4, s5})) return formatWhole(format, {s1, s2, s3, s4, s5});
  return formatUnchecked(format.c_str(), s1.c_str(), s2.c_str(), s3.c_str(), s4.c_str(),
                         s5.c_str());
}

std::string UString::FormatS6(const std::string& format, const std::string& s1,
                              const std::string& s2, const std::string& s3, const std::string& s4,
                              const std::string& s5, const std::string& s6) {
  if (!formatMatches(format, {ArgKind::Text, ArgKind::Text, ArgKind::Text, ArgKind::Text,
                              ArgKind::Text, ArgKind::Text})) {
    return unformatted(format);
  }
  if (holdsZeroByte({s1, s2, s3, s4, s5, s6})) return formatWhole(format, {s1, s2, s3, s4, s5, s6});
  return formatUnchecked(format.c_str(), s1.c_str(), s2.c_str(), s3.c_str(), s4.c_str(), s5.c_str(),
                         s6.c_str());
}

// ---- Construction and comparison

void SetString(std::string& text, const char* buffer, int length) {
  // The text is emptied before the buffer is read, so buffer must not point into text. A null
  // buffer leaves it empty.
  text.clear();
  if (buffer == nullptr || length == 0) return;
  // A negative length means that the buffer ends at its zero byte; otherwise exactly length bytes
  // are taken, zero bytes included.
  if (length < 0) {
    text.assign(buffer);
  } else {
    text.assign(buffer, static_cast<size_t>(length));
  }
}

// Both texts count only up to their first zero byte.
bool SameString(const std::string& first, const std::string& second) {
  return std::strcmp(first.c_str(), second.c_str()) == 0;
}

// Only the sign of the result has a meaning. Bytes compare as unsigned values, so those from 0x80
// up sort after ASCII.
int CompareString(const std::string& first, const std::string& second) {
  return std::strcmp(first.c_str(), second.c_str());
}

// Compares whole strings, zero bytes included, without regard to ASCII case. When one is the start
// of the other the shorter sorts first: "ab" against "ABC" is equal for 2 bytes and then gives -1.
int CompareText(const std::string& first, const std::string& second) {
  const size_t common = std::min(first.size(), second.size());
  for (size_t i = 0; i < common; ++i) {
    // As signed values the bytes from 0x80 up sort before ASCII, the reverse of CompareString.
    // Folding to upper case also matters for the order: "_" lies after "Z" but before "a".
    // Changing either would reorder lists sorted with this function.
    const int a = static_cast<signed char>(UpCase(first[i]));
    const int b = static_cast<signed char>(UpCase(second[i]));
    if (a != b) return a < b ? -1 : 1;
  }
  if (first.size() == second.size()) return 0;
  return first.size() < second.size() ? -1 : 1;
}

char UpCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

char LoCase(char c) { return foldAscii(c); }

std::string UpperCase(const std::string& text) {
  std::string result = text;
  makeUppercase(result);
  return result;
}

std::string LowerCase(const std::string& text) {
  std::string result = text;
  makeLowercase(result);
  return result;
}

void makeUppercase(std::string& text) {
  for (char& c : text) c = UpCase(c);
}

void makeLowercase(std::string& text) {
  for (char& c : text) c = LoCase(c);
}

// ---- Formatting

std::string Format(const char* format, ...) {
  // Nothing checks the arguments against the format, so the caller has to make them match.
  va_list args;
  va_start(args, format);
  std::string result = formatList(format, args);
  va_end(args);
  return result;
}

// Takes its arguments directly, just as Format does; the UString::FormatV overloads are the ones
// that take a va_list.
std::string FormatV(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string result = formatList(format, args);
  va_end(args);
  return result;
}

// Each "*" takes an int from the arguments, first the width, then the precision: 3.14159 with
// width 8 and precision 2 gives "3.14" after four blanks. A negative width aligns to the left.
std::string FtoStr(double value, int width, int precision) {
  return Format("%*.*f", width, precision, value);
}

// ---- Character tests

bool IsWhiteSpace(char c) { return static_cast<signed char>(c) <= 0x20; }

bool IsLetterOrNumberChar(char c) { return isLetter(c) || isAsciiDigit(c); }

bool IsLetterOrNumberChar(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9');
}

bool IsNumberChar(char c) { return isAsciiDigit(c); }

bool IsHexNumberChar(char c) { return HexToInt(c) >= 0; }

// The -1 for anything but a digit is what the text overload uses to detect a bad byte.
int StrToInt(char c) { return isAsciiDigit(c) ? c - '0' : -1; }

int HexToInt(char c) {
  if (isAsciiDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// ---- Integer and hexadecimal texts

std::string IntToHexLen(int value, int minDigits, int maxDigits) {
  // With the limit forced into 1 to 8, count can never run past the digits array, whatever
  // minDigits asks for.
  if (maxDigits < 1 || maxDigits > 8) maxDigits = 8;
  // At least one digit is written, so that 0 gives "0" and not an empty text.
  if (minDigits <= 0) minDigits = 1;
  char digits[8];
  int count = 0;
  // Arithmetic shift: a negative value never reaches 0, so it fills maxDigits.
  while (count < maxDigits && (count < minDigits || value != 0)) {
    // The lowest digit comes first, so the text is filled backwards below: 0x123 is stored as 3,
    // 2, 1 and becomes "123". With minDigits 4 a 0 follows, giving "0123".
    digits[count++] = HexDigits[value & 0xF];
    value >>= 4;
  }
  std::string result(static_cast<size_t>(count), '0');
  for (int i = 0; i < count; ++i) result[static_cast<size_t>(count - 1 - i)] = digits[i];
  return result;
}

std::string IntToHex(int value, int minDigits) { return IntToHexLen(value, minDigits, 8); }

std::string IntToHex(int value) { return IntToHexLen(value, 1, 8); }

// Overwrites digits in place and never lengthens the text. The position is 1-based: 0x123 with
// count 2 at position 2 turns "0000" into "0230".
void IntToHexLenPos(std::string& text, int value, int count, int position) {
  const size_t start = indexOfPosition(position);
  if (count <= 0 || start >= text.size()) return;
  // A field that reaches past the end is shortened, and as writing starts with the lowest digit at
  // its right end, the high digits are the ones lost.
  const size_t fitting = std::min(static_cast<size_t>(count), text.size() - start);
  for (size_t i = fitting; i > 0; --i) {
    text[start + i - 1] = HexDigits[value & 0xF];
    value >>= 4;
  }
}

namespace {

// Reads count hexadecimal digits from the index; false on a bad byte.
bool readHex(const std::string& text, size_t index, size_t count, int& value) {
  // The caller guarantees that the range lies inside the text. No digits at all give 0 and
  // succeed; with more than 8 digits the unsigned value wraps and the last 8 count. On failure
  // value is not written.
  uint32_t result = 0;
  for (size_t i = index; i < index + count; ++i) {
    const int digit = HexToInt(text[i]);
    if (digit < 0) return false;
    result = result * 16 + static_cast<uint32_t>(digit);
  }
  value = static_cast<int>(result);
  return true;
}

}  // namespace

// The result -1 is ambiguous, since eight digits F also give it; HexToIntPos with a value
// parameter tells the two apart.
int HexToInt(const std::string& text) { return HexToIntD(text, -1); }

int HexToIntD(const std::string& text, int defaultValue) {
  int value;
  return readHex(text, 0, text.size(), value) ? value : defaultValue;
}

int HexToIntPos(const std::string& text, int position, int length) {
  int value;
  return HexToIntPos(text, position, length, value) ? value : -1;
}

bool HexToIntPos(const std::string& text, int position, int length, int& value) {
  value = 0;
  const size_t start = indexOfPosition(position);
  // start is compared with the size before the subtraction, which would otherwise wrap to a huge
  // number. Position 3 with length 2 in "A1FF" gives start 2 with 2 bytes left, which fits, and
  // the value 255.
  if (length < 0 || start > text.size() || static_cast<size_t>(length) > text.size() - start) {
    return false;
  }
  if (!readHex(text, start, static_cast<size_t>(length), value)) {
    // readHex leaves value alone on failure, but setting it here keeps the result at 0 for every
    // failing call even if that changes.
    value = 0;
    return false;
  }
  return true;
}

int StrToInt(const std::string& text) {
  // atoi in the "C" locale, reduced to 32 bits as atoi does.
  const long value = cLocaleHandle() ? strtol_l(text.c_str(), nullptr, 10, cLocaleHandle())
                                     : std::strtol(text.c_str(), nullptr, 10);
  // Leading blanks are skipped and reading stops at the first byte that is no digit: " 12ab" gives
  // 12, where the overload below reports failure.
  return static_cast<int>(value);
}

// Strict reading of a whole text: an optional "-" and digits, without blanks or "+". On a bad byte
// it returns false with the number read so far, so "12x" leaves 12 in value. An empty text
// succeeds with 0.
bool StrToInt(const std::string& text, int& value) {
  const bool negative = !text.empty() && text[0] == '-';
  uint32_t result = 0;
  bool valid = true;
  for (size_t i = negative ? 1 : 0; i < text.size(); ++i) {
    const int digit = StrToInt(text[i]);
    if (digit < 0) {
      valid = false;
      break;
    }
    result = result * 10 + static_cast<uint32_t>(digit);
  }
  // Negating as unsigned avoids signed overflow, so "-2147483648" gives the smallest int. Longer
  // numbers wrap at 32 bits.
  value = static_cast<int>(negative ? 0u - result : result);
  return valid;
}

int StrToIntDef(const std::string& text, int defaultValue) {
  int value;
  return StrToInt(text, value) ? value : defaultValue;
}

// ---- Number parsing at a position

int parseInt(const std::string& text, int position, int& consumed) {
  // The position is 0-based here, and signs are not accepted. consumed tells a real 0 from no
  // number at all: "ab12c" at 2 gives 12 with consumed 2, at 0 it gives 0 with consumed 0.
  consumed = 0;
  if (position < 0) return 0;
  uint32_t result = 0;
  for (size_t i = static_cast<size_t>(position); i < text.size() && isAsciiDigit(text[i]); ++i) {
    result = result * 10 + static_cast<uint32_t>(text[i] - '0');
    ++consumed;
  }
  return static_cast<int>(result);
}

// Like parseInt, but for hexadecimal digits without any prefix: "1Fg" at 0 gives 31 with consumed
// 2.
int parseHex(const std::string& text, int position, int& consumed) {
  consumed = 0;
  if (position < 0) return 0;
  uint32_t result = 0;
  for (size_t i = static_cast<size_t>(position); i < text.size(); ++i) {
    const int digit = HexToInt(text[i]);
    if (digit < 0) break;
    result = result * 16 + static_cast<uint32_t>(digit);
    ++consumed;
  }
  return static_cast<int>(result);
}

// Returns how many bytes the number takes, or 0 with value untouched when there is none. The
// position is 1-based. "-$1F" has a sign, a prefix and two digits, so it gives -31 and returns 4.
int parseNumber(const std::string& text, int position, int& value) {
  const size_t start = indexOfPosition(position);
  if (start >= text.size()) return 0;
  auto isSign = [](char c) { return c == '-' || c == '+'; };
  size_t prefix = 0;
  char sign = '\0';
  if (isSign(charAt(text, start))) {
    sign = charAt(text, start);
    prefix = 1;
  }
  bool hex = false;
  bool zeroX = false;
  if (charAt(text, start + prefix) == '$') {
    hex = true;
    prefix += 1;
  } else if (charAt(text, start + prefix) == '0' && charAt(text, start + prefix + 1) == 'x') {
    // Only a small "x" makes the prefix; in "0X1F" just the decimal "0" is read.
    hex = zeroX = true;
    prefix += 2;
  }
  if (hex && isSign(charAt(text, start + prefix))) {
    // The sign may stand before or after the prefix, as in "-$5" or "$-5", but not in both places.
    if (sign != '\0') return 0;
    sign = charAt(text, start + prefix);
    prefix += 1;
  }
  // charAt returns zero at the end of the text, which is no digit, so the counting loop below ends
  // there without a test of its own.
  auto isDigit = [hex](char c) { return hex ? IsHexNumberChar(c) : isAsciiDigit(c); };
  size_t digits = 0;
  while (isDigit(charAt(text, start + prefix + digits))) ++digits;
  if (digits == 0) {
    // "0x" alone: only its "0" is a number.
    if (zeroX && sign == '\0') {
      value = 0;
      return 1;
    }
    return 0;
  }
  const std::string digitText = text.substr(start + prefix, digits);
  int result = hex ? HexToIntD(digitText, -1) : StrToIntDef(digitText, -1);
  // Digits that wrapped to a negative int are left alone. This keeps the smallest int from being
  // negated, which would overflow, and makes "-2147483648" come out right.
  if (sign == '-' && result >= 0) result = -result;
  value = result;
  return static_cast<int>(prefix + digits);
}

bool parseNumber(const std::string& text, int& value) {
  // The number must take up the whole text. For "12x" the result is false although value has been
  // set to 12.
  return !text.empty() && static_cast<size_t>(parseNumber(text, 1, value)) == text.size();
}

double parseDouble(const std::string& text) {
  // Reads the number at the start, ignores what follows it and gives 0 when there is none. The
  // locale handle keeps "." as the decimal point whatever the host has set.
  return cLocaleHandle() ? strtod_l(text.c_str(), nullptr, cLocaleHandle())
                         : std::strtod(text.c_str(), nullptr);
}

// ---- Trimming, quotes, tokens and escapes

std::string Trim(const std::string& text) {
  // The unsigned comparison keeps bytes from 0x80 up, which as signed values would lie below 0x20
  // and be trimmed.
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string RemoveQuotes(const std::string& text) {
  std::string trimmed = Trim(text);
  // The size test keeps a lone quote from counting as both ends. One pair is removed, and blanks
  // inside it stay.
  if (trimmed.size() >= 2 && trimmed.front() == '"' && trimmed.back() == '"') {
    return trimmed.substr(1, trimmed.size() - 2);
  }
  return trimmed;
}

std::string ExtractTokenizedString(const std::string& text, int& position, char separator) {
  if (position < 0) position = 0;
  const size_t start = std::min(static_cast<size_t>(position), text.size());
  size_t end = text.find(separator, start);
  if (end == std::string::npos) end = text.size();
  // position is left on the separator, not after it, so the caller has to step over it to reach
  // the next token. In "a,b" the call at 0 gives "a" and position 1; at 2 it gives "b" and
  // position 3, the end of the text.
  position = static_cast<int>(end);
  return text.substr(start, end - start);
}

std::string EscapeString(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Byte 8, the backspace, is written with the letter "a", and UnEscapeString maps that letter
      // back to byte 8; the two must change together.
      case 8: result += "\\a"; break;
      case '\t': result += "\\t"; break;
      case '\n': result += "\\n"; break;
      case '\r': result += "\\r"; break;
      // Doubling the backslash is what lets UnEscapeString tell a real one from the start of an
      // escape.
      case '\\': result += "\\\\"; break;
      default: result += c; break;
    }
  }
  return result;
}

std::string UnEscapeString(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      result += text[i];
      continue;
    }
    // A single backslash at the end of the text has nothing to escape and is dropped.
    if (++i == text.size()) break;
    switch (text[i]) {
      case 'a': result += '\b'; break;
      case 'n': result += '\n'; break;
      case 'r': result += '\r'; break;
      case 't': result += '\t'; break;
      // Handles the doubled backslash as well: whatever follows a backslash without a meaning of
      // its own stands for itself.
      default: result += text[i]; break;
    }
  }
  return result;
}

// Writes two hexadecimal digits per byte with a blank between bytes: 0x90, 0x40, 0x64 give "90 40
// 64". Null or a count of 0 or less gives an empty text.
std::string formatMidiMessage(const unsigned char* bytes, int count) {
  std::string result;
  if (bytes == nullptr || count <= 0) return result;
  result.reserve(static_cast<size_t>(count) * 3);
  for (int i = 0; i < count; ++i) {
    if (i > 0) result += ' ';
    result += HexDigits[bytes[i] >> 4];
    result += HexDigits[bytes[i] & 0xF];
  }
  return result;
}

// ---- Search and replace

namespace {

// First occurrence of the pattern at or after from; npos when absent.
size_t findFrom(const std::string& text, const std::string& pattern, size_t from, bool ignoreCase) {
  if (!ignoreCase) return text.find(pattern, from);
  auto same = [](char a, char b) { return foldAscii(a) == foldAscii(b); };
  // from must not exceed the text's size, as the iterator would otherwise lie past the end.
  auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                           pattern.begin(), pattern.end(), same);
  // An empty pattern is found at from itself, which can be the end of the text, so reaching the
  // end means absent only for a pattern that is not empty.
  if (found == text.end() && !pattern.empty()) return std::string::npos;
  return static_cast<size_t>(found - text.begin());
}

}  // namespace

// The result is 0-based, unlike the 1-based positions taken elsewhere, and -1 when nothing is
// found. An empty pattern is found at 0.
int StrPos0(const std::string& text, const std::string& pattern, bool ignoreCase) {
  const size_t found = findFrom(text, pattern, 0, ignoreCase);
  return found == std::string::npos ? -1 : static_cast<int>(found);
}

bool StrStartsWith(const std::string& text, const std::string& prefix, bool ignoreCase) {
  return text.size() >= prefix.size() &&
         sameChars(text.data(), prefix.data(), prefix.size(), ignoreCase);
}

bool StrStartsWithPos(const std::string& text, const std::string& prefix, int position,
                      bool ignoreCase) {
  const size_t start = indexOfPosition(position);
  // The first test keeps the subtraction from wrapping, and the second keeps sameChars inside the
  // text.
  return start <= text.size() && text.size() - start >= prefix.size() &&
         sameChars(text.data() + start, prefix.data(), prefix.size(), ignoreCase);
}

bool StrEndsWith(const std::string& text, const std::string& suffix, bool ignoreCase) {
  return text.size() >= suffix.size() && sameChars(text.data() + text.size() - suffix.size(),
                                                   suffix.data(), suffix.size(), ignoreCase);
}

bool StrEndsWith(const std::string& text, char c, bool ignoreCase) {
  return !text.empty() && sameChars(&text.back(), &c, 1, ignoreCase);
}

bool StrStartsWith(const std::wstring& text, const std::wstring& prefix, bool ignoreCase) {
  // Comparing the characters themselves, ASCII letters folded, gives the
  // result of comparing the 8-bit forms where those exist, and stays right
  // for characters that have no 8-bit form.
  return text.size() >= prefix.size() &&
         sameChars(text.data(), prefix.data(), prefix.size(), ignoreCase);
}

std::string StrReplaceOnce(const std::string& text, const std::string& pattern,
                           const std::string& replacement, bool ignoreCase) {
  if (pattern.empty()) return text;
  const int found = StrPos0(text, pattern, ignoreCase);
  if (found < 0) return text;
  const size_t at = static_cast<size_t>(found);
  return text.substr(0, at) + replacement + text.substr(at + pattern.size());
}

std::string StrReplaceAll(const std::string& text, const std::string& pattern,
                          const std::string& replacement, bool ignoreCase) {
  // The search goes over replaced text again, so a replacement that contains the pattern would be
  // found without end; the text is returned unchanged instead.
  if (pattern.empty() || StrPos0(replacement, pattern, ignoreCase) >= 0) return text;
  std::string result = text;
  const size_t limit = text.size() + kReplaceAllGrowthLimit;
  size_t from = 0;
  while (true) {
    // Matches that form across a replacement are found too: removing "ab" from "aabb" leaves "ab",
    // the search steps back to 0, and the result is empty.
    const size_t at = findFrom(result, pattern, from, ignoreCase);
    if (at == std::string::npos) return result;
    result.replace(at, pattern.size(), replacement);
    // A replacement can rebuild the pattern with its neighbours without end
    // ("aab", "ab" -> "bbaa"); a result that keeps growing is given up.
    if (result.size() > limit) return text;
    // Nothing before the replaced occurrence matched, so a new occurrence
    // starts at most pattern length - 1 bytes before it.
    from = at >= pattern.size() - 1 ? at - (pattern.size() - 1) : 0;
  }
}

// ---- File names

std::string ExtractFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  // A path that ends in a slash gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileNameWithoutExtension(const std::string& path) {
  // Taking the name first keeps a dot in a directory from being found. Only the last dot counts,
  // so "a.tar.gz" gives "a.tar".
  const std::string name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExtractFileDir(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // The root keeps its slash: "/x" gives "/", which stays distinct from the empty result for a
  // path without a directory.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string ExtractFileExtension(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (slash == std::string::npos || dot == std::string::npos || dot < slash) {
    return std::string();
  }
  return path.substr(dot);
}

std::string RemoveFileExtension(const std::string& path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos) return path;
  const size_t slash = path.rfind('/');
  // A dot before the last slash belongs to a directory: "a.b/c" has no extension and stays whole.
  if (slash != std::string::npos && dot < slash) return path;
  return path.substr(0, dot);
}

// The extension must bring its own dot, as none is added: "a.txt" with ".bak" gives "a.bak".
std::string ChangeFileExt(const std::string& path, const std::string& extension) {
  return RemoveFileExtension(path) + extension;
}

std::string AddLastBackSlash(const std::string& path) {
  // An empty path stays empty, since adding a slash would turn it into the root directory.
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

// ---- Wide and system strings

std::wstring WStringFrom(const std::string& text) {
  std::wstring result;
  result.reserve(text.size());
  for (char c : text) {
    if (c == '\0') break;
    // Without the step through unsigned char, bytes from 0x80 up could be sign-extended into
    // characters far outside the 8-bit range.
    result += static_cast<wchar_t>(static_cast<unsigned char>(c));
  }
  return result;
}

namespace {

// Characters below U+0100 become their bytes; anything else fails ("").
template <typename Unit>
std::string narrowLatin1(const Unit* text) {
  std::string result;
  if (text == nullptr) return result;
  for (const Unit* p = text; *p != 0; ++p) {
    // One character that does not fit empties the whole result, so callers never get a partly
    // converted text. The test below 0 matters where wchar_t is signed.
    if (*p < 0 || *p > 0xFF) return std::string();
    result += static_cast<char>(static_cast<unsigned char>(*p));
  }
  return result;
}

}  // namespace

std::string StringFrom(const wchar_t* text) { return narrowLatin1(text); }

std::string StringFrom(const unsigned short* text) { return narrowLatin1(text); }

int GetWStringLength(const wchar_t* text) {
  return text == nullptr ? 0 : static_cast<int>(std::wcslen(text));
}

sys::SystemStringRef CFStringFrom(const std::string& text) {
  // c_str ends the text at its first zero byte. MacRoman gives bytes from 0x80 up other characters
  // than WStringFrom does, so the two conversions agree only for ASCII.
  return sys::StringCreateWithBytes(text.c_str(), sys::StringEncoding::MacRoman);
}

std::string StringFrom(sys::SystemStringRef string) {
  const size_t length = sys::StringGetLength(string);
  if (length == 0) return std::string();
  const size_t bufferSize =
      length >= kMaxSystemStringBuffer / 4 ? kMaxSystemStringBuffer : 4 * length + 1;
  std::vector<char> buffer(bufferSize);
  if (!sys::StringGetBytes(string, sys::StringEncoding::MacRoman, buffer.data(), bufferSize)) {
    return std::string();
  }
  // Reads up to the first zero byte, so the unused rest of the buffer does not become part of the
  // text.
  return std::string(buffer.data());
}

// ---- C library wrappers

int ystrlen(const char* s) { return s == nullptr ? 0 : static_cast<int>(std::strlen(s)); }

// Looks at no more than max bytes, so s needs no terminator within them; max is returned when
// there is none.
int ystrlen(const char* s, int max) {
  if (s == nullptr || max <= 0) return 0;
  const void* zero = std::memchr(s, 0, static_cast<size_t>(max));
  return zero == nullptr ? max : static_cast<int>(static_cast<const char*>(zero) - s);
}

// size is the room in target including the terminator, which is written whenever anything is.
// Returns the address of that terminator, so that more text can be appended there: "hello" with
// size 4 stores "hel" and returns target + 3. Unlike strncpy it does not fill up the rest.
char* ystrncpy(char* target, const char* source, int size) {
  if (target == nullptr || source == nullptr || size <= 0) return target;
  int i = 0;
  for (; i < size - 1 && source[i] != '\0'; ++i) target[i] = source[i];
  target[i] = '\0';
  return target + i;
}

// qsort does not promise to keep the order of items that compare equal, so compare has to settle
// ties where their order matters.
void ysort(void* items, int count, int size, int (*compare)(const void*, const void*)) {
  if (items == nullptr || count <= 1 || size <= 0) return;
  std::qsort(items, static_cast<size_t>(count), static_cast<size_t>(size), compare);
}

int ymemcmp(const void* first, const void* second, int length) {
  // A length of 0 or less counts as equal without reading either pointer; a negative one would
  // turn into a huge size_t.
  return length <= 0 ? 0 : std::memcmp(first, second, static_cast<size_t>(length));
}

void* ymemset(void* pointer, int value, int length) {
  if (length <= 0) return pointer;
  return std::memset(pointer, value & 0xFF, static_cast<size_t>(length));
}

// The two ranges must not overlap, as memcpy requires.
void* ymemcpy(void* target, const void* source, int length) {
  if (length <= 0) return target;
  return std::memcpy(target, source, static_cast<size_t>(length));
}

// target needs room for both texts and the terminator; no size is checked here, nor in ystrcpy.
char* ystrcat(char* target, const char* source) { return std::strcat(target, source); }

// Both pointers must point to terminated texts; unlike in the search wrappers below, null is not
// handled.
int ystrcmp(const char* first, const char* second) { return std::strcmp(first, second); }

char* ystrcpy(char* target, const char* source) { return std::strcpy(target, source); }

// The result points into s and is valid only as long as s is. Searching for the zero character
// finds the terminator.
const char* ystrchr(const char* s, char c) { return s == nullptr ? nullptr : std::strchr(s, c); }

const char* ystrrchr(const char* s, char c) { return s == nullptr ? nullptr : std::strrchr(s, c); }

// An empty pattern is found at once, so the result is s itself.
const char* ystrstr(const char* s, const char* pattern) {
  return (s == nullptr || pattern == nullptr) ? nullptr : std::strstr(s, pattern);
}
