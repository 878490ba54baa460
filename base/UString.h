// String helpers of the base library: texts (std::string, 8-bit bytes of any
// value) from numbers and characters, printf-style formatting, decimal and
// hexadecimal conversions, number parsing at a position, case handling and
// comparison, trimming, quoting, escaping, search and replace, file-name
// splitting, conversions to and from wide and system strings, and thin
// wrappers over the C library's string and memory functions.
//
// Character classes and case are those of the "C" locale and never depend on
// the process locale: only A-Z and a-z have case, only 0-9 are digits, only
// 0-9, A-F and a-f are hexadecimal digits. Hexadecimal output is upper case.
// Integer values are 32-bit and wrap on overflow.
//
// Errors: nothing here throws for bad content; conversions report through
// their result (-1, false, a default, an empty text, 0 characters consumed).
//
// Threads: every function is reentrant and may run on any thread.
#pragma once

#include <cstdarg>
#include <string>

#include "sys/SystemString.h"

#if defined(__GNUC__)
#define QV_PRINTF_FORMAT(formatIndex, firstArgIndex) \
  __attribute__((format(printf, formatIndex, firstArgIndex)))
#else
#define QV_PRINTF_FORMAT(formatIndex, firstArgIndex)
#endif

// Digit table of all hexadecimal output.
inline constexpr char HexDigits[] = "0123456789ABCDEF";

class UString {
 public:
  UString() = delete;

  // One process-wide empty text.
  static const std::string& Empty();

  // Decimal text, "-" in front of negative values (the most negative too).
  static std::string FromInt(int value);
  static std::string FromInt(long long value);

  // A text of that one byte.
  static std::string charToString(char c);

  // The localised form of an English text; defined with the language file
  // in base/ResourceString.cpp.
  static std::string ResourceString(const std::string& english);

  // printf-style formatting of an argument list; at most 3,999 bytes, an
  // empty text when the C library reports an encoding error.
  static std::string FormatV(const char* format, va_list args);
  static std::string FormatV(const std::string& format, va_list args);

  // printf-style formatting of a format text with texts or ints; a text is
  // formatted whole, a zero byte in it included. The formats may come from a
  // translation file, so each conversion is checked against its argument
  // first: "%s" for a text, one of "%d %i %u %x %X %o %c" (optionally with
  // "h" or "hh") for an int, flags, width and precision as digits, "%%"
  // anywhere. A format whose conversions do not match the arguments is
  // returned unformatted (cut to 3,999 bytes).
  static std::string FormatS1(const std::string& format, const std::string& s1);
  static std::string FormatS1(const std::string& format, int i1);
  static std::string FormatS2(const std::string& format, const std::string& s1,
                              const std::string& s2);
  static std::string FormatS2(const std::string& format, const std::string& s1, int i2);
  static std::string FormatS3(const std::string& format, const std::string& s1,
                              const std::string& s2, const std::string& s3);
  static std::string FormatS3(const std::string& format, const std::string& s1, int i2, int i3);
  static std::string FormatS4(const std::string& format, const std::string& s1,
                              const std::string& s2, const std::string& s3, const std::string& s4);
  static std::string FormatS5(const std::string& format, const std::string& s1,
                              const std::string& s2, const std::string& s3, const std::string& s4,
                              const std::string& s5);
  static std::string FormatS6(const std::string& format, const std::string& s1,
                              const std::string& s2, const std::string& s3, const std::string& s4,
                              const std::string& s5, const std::string& s6);
};

// ---- Construction and comparison

// text becomes empty, then takes length bytes of buffer (length >= 1), or
// buffer up to its zero byte (length < 0); a null buffer or length 0 leaves
// it empty.
void SetString(std::string& text, const char* buffer, int length);
// Equal as zero-terminated strings (a zero byte ends the comparison).
bool SameString(const std::string& first, const std::string& second);
// strcmp of the two texts.
int CompareString(const std::string& first, const std::string& second);
// Case-insensitive order (ASCII letters upper-cased, bytes compared as
// signed values so 0x80-0xFF sort first, a prefix sorts before the longer
// text): -1, 0 or 1.
int CompareText(const std::string& first, const std::string& second);
char UpCase(char c);
char LoCase(char c);
std::string UpperCase(const std::string& text);
std::string LowerCase(const std::string& text);
void makeUppercase(std::string& text);
void makeLowercase(std::string& text);

// ---- Formatting (at most 3,999 bytes; longer output is cut)

std::string Format(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
// The same operation as Format.
std::string FormatV(const char* format, ...) QV_PRINTF_FORMAT(1, 2);
// The value with the given field width and precision ("%3.1lf" for 3, 1).
std::string FtoStr(double value, int width, int precision);

// ---- Character tests

// Bytes 0x00-0x20 and, the byte taken as signed, 0x80-0xFF.
bool IsWhiteSpace(char c);
bool IsLetterOrNumberChar(char c);
bool IsLetterOrNumberChar(wchar_t c);
bool IsNumberChar(char c);
bool IsHexNumberChar(char c);
// The digit's value, -1 for any other byte.
int StrToInt(char c);
// The hexadecimal digit's value, -1 for any other byte.
int HexToInt(char c);

// ---- Integer and hexadecimal texts (no "+", blanks or "0x" accepted)

// The lowest hexadecimal digits of value: at least minDigits (<= 0 means 1),
// zero-padded, and at most maxDigits (outside 1..8 means 8); negative values
// always give maxDigits digits.
std::string IntToHexLen(int value, int minDigits, int maxDigits);
std::string IntToHex(int value, int minDigits);
std::string IntToHex(int value);
// Overwrites count characters of text from the 1-based position with the
// lowest count hexadecimal digits of value; count is cut to what fits.
void IntToHexLenPos(std::string& text, int value, int count, int position);
// The whole text as hexadecimal; -1 on a non-hexadecimal byte, 0 for "".
int HexToInt(const std::string& text);
int HexToIntD(const std::string& text, int defaultValue);
// length digits from the 1-based position; -1 on a bad byte or when the
// range does not lie within the text.
int HexToIntPos(const std::string& text, int position, int length);
// The same into value: true, or false with value 0.
bool HexToIntPos(const std::string& text, int position, int length, int& value);
// atoi of the text.
int StrToInt(const std::string& text);
// Decimal digits with an optional leading "-": true with the value, false on
// any other byte (value then meaningless); "" gives true and 0.
bool StrToInt(const std::string& text, int& value);
int StrToIntDef(const std::string& text, int defaultValue);

// ---- Number parsing at a position

// Decimal digits from the 0-based position; consumed gets the digit count.
int parseInt(const std::string& text, int position, int& consumed);
// Hexadecimal digits from the 0-based position; consumed gets the count.
int parseHex(const std::string& text, int position, int& consumed);
// A number at the 1-based position (0 counts as 1): optional sign, then
// decimal digits, or hexadecimal after "$" or "0x" (a sign may also follow
// the prefix). Returns the characters consumed, 0 when there is no number
// (value then unchanged).
int parseNumber(const std::string& text, int position, int& value);
// True when the text is one number from its first to its last byte.
bool parseNumber(const std::string& text, int& value);
// atof of the text.
double parseDouble(const std::string& text);

// ---- Trimming, quotes, tokens and escapes

// Without leading and trailing bytes 0x00-0x20.
std::string Trim(const std::string& text);
// Trimmed, and without enclosing double quotes when it has them.
std::string RemoveQuotes(const std::string& text);
// The bytes from position up to the next separator or the end; position is
// left on the separator (or at the end).
std::string ExtractTokenizedString(const std::string& text, int& position, char separator);
// Byte 8 -> "\a", tab -> "\t", LF -> "\n", CR -> "\r", "\" -> "\\".
std::string EscapeString(const std::string& text);
// The inverse of EscapeString; "\x" for any other x gives x.
std::string UnEscapeString(const std::string& text);
// "90 3C 7F": the bytes as upper-case hexadecimal separated by blanks.
std::string formatMidiMessage(const unsigned char* bytes, int count);

// ---- Search and replace (ignoreCase: ASCII letters compared without case)

// 0-based position of the first occurrence, -1 when absent; "" is at 0.
int StrPos0(const std::string& text, const std::string& pattern, bool ignoreCase);
bool StrStartsWith(const std::string& text, const std::string& prefix, bool ignoreCase);
// The prefix occurs at the 1-based position.
bool StrStartsWithPos(const std::string& text, const std::string& prefix, int position,
                      bool ignoreCase);
bool StrEndsWith(const std::string& text, const std::string& suffix, bool ignoreCase);
bool StrEndsWith(const std::string& text, char c, bool ignoreCase);
bool StrStartsWith(const std::wstring& text, const std::wstring& prefix, bool ignoreCase);
std::string StrReplaceOnce(const std::string& text, const std::string& pattern,
                           const std::string& replacement, bool ignoreCase);
// Replaces the first occurrence, searching again from the start, until the
// pattern is gone; unchanged when the pattern is empty or occurs in the
// replacement, or when the result would grow more than 64 KiB beyond the
// text (replacements that keep rebuilding the pattern never end).
std::string StrReplaceAll(const std::string& text, const std::string& pattern,
                          const std::string& replacement, bool ignoreCase);

// ---- File names ("/" separates folders)

std::string ExtractFileName(const std::string& path);
std::string ExtractFileNameWithoutExtension(const std::string& path);
// Before the last "/"; "/" for a top-level name; "" without any "/".
std::string ExtractFileDir(const std::string& path);
// From the last "." on, only when a "/" lies before it ("a.txt" gives "").
std::string ExtractFileExtension(const std::string& path);
std::string RemoveFileExtension(const std::string& path);
// extension includes its dot.
std::string ChangeFileExt(const std::string& path, const std::string& extension);
std::string AddLastBackSlash(const std::string& path);

// ---- Wide and system strings
// The 8-bit side of the wide conversions is the "C" locale's single-byte set
// taken as Latin-1: byte b is the character U+00b, so every text converts,
// and a wide string converts back only when all its characters are below
// U+0100. Conversions stop at the first zero.

std::wstring WStringFrom(const std::string& text);
// "" for null, or when a character is above U+00FF.
std::string StringFrom(const wchar_t* text);
std::string StringFrom(const unsigned short* text);
int GetWStringLength(const wchar_t* text);
// A new system string of the zero-terminated text read as Mac Roman; the
// caller releases it (sys::StringRelease).
sys::SystemStringRef CFStringFrom(const std::string& text);
// The string in Mac Roman; "" for null, or when a character is not in Mac
// Roman or the result would exceed 499,999 bytes.
std::string StringFrom(sys::SystemStringRef string);

// ---- C library wrappers (sizes are 32-bit signed; a size <= 0 does nothing)

int ystrlen(const char* s);
int ystrlen(const char* s, int max);
// Copies at most size - 1 bytes and a zero; returns a pointer to that zero
// (the target when either pointer is null or size <= 0).
char* ystrncpy(char* target, const char* source, int size);
void ysort(void* items, int count, int size, int (*compare)(const void*, const void*));
int ymemcmp(const void* first, const void* second, int length);
void* ymemset(void* pointer, int value, int length);
void* ymemcpy(void* target, const void* source, int length);
char* ystrcat(char* target, const char* source);
int ystrcmp(const char* first, const char* second);
char* ystrcpy(char* target, const char* source);
const char* ystrchr(const char* s, char c);
const char* ystrrchr(const char* s, char c);
const char* ystrstr(const char* s, const char* pattern);
