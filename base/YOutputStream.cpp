/*
 * Turns numbers, strings and lines into bytes and passes them to a virtual write, which stores
 * them in memory or in a C file. A typed number goes out in a single write call, while a line
 * takes one call for its content and another for its end. In memory, write first asks ensureRoom
 * for space, which keeps the length within the capacity and leaves the old buffer in place when
 * allocation fails. In the file stream a null file pointer means closed, and openFile, closeFile
 * and write all rely on it.
 */
#include "base/YOutputStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "base/DebugOutput.h"
#include "base/TStringList.h"

namespace {

constexpr int64_t kMaxStreamBytes = std::numeric_limits<int>::max();

}  // namespace

// ---- YOutputStream

YOutputStream::YOutputStream(std::string lineEnd) : lineEnd_(std::move(lineEnd)) {}

bool YOutputStream::writeByte(int value) {
  const char byte = static_cast<char>(value & 0xFF);
  return write(&byte, 1);
}

bool YOutputStream::writeInt16(int value) { return writeInt16LE(value); }

bool YOutputStream::writeInt16LE(int value) {
  const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
  return write(bytes, 2);
}

bool YOutputStream::writeInt32(int32_t value) { return writeInt32LE(value); }

bool YOutputStream::writeInt32LE(int32_t value) {
  // The unsigned copy gives well-defined shifts for negative values: -2 is written as FE FF FF FF.
  const uint32_t v = static_cast<uint32_t>(value);
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  return write(bytes, 4);
}

bool YOutputStream::writeInt16BE(int value) {
  const char bytes[2] = {static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
  return write(bytes, 2);
}

bool YOutputStream::writeInt32BE(int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xFF),
                         static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)};
  return write(bytes, 4);
}

bool YOutputStream::writeString(const char* text, int count) {
  // Null with count 0 passes as an empty text without reaching write; null with any other count
  // fails.
  if (text == nullptr) return count == 0;
  return write(text, count);
}

bool YOutputStream::writeString(const std::string& text) {
  // Tested before the cast, since a longer text would not fit the int count.
  if (text.size() > static_cast<size_t>(kMaxStreamBytes)) return false;
  return write(text.data(), static_cast<int>(text.size()));
}

bool YOutputStream::writeLine() { return writeString(lineEnd_); }

bool YOutputStream::writeLine(char byte) { return write(&byte, 1) && writeLine(); }

bool YOutputStream::writeLine(const std::string& text) { return writeString(text) && writeLine(); }

bool YOutputStream::writeStrings(const TStringList& list) {
  // Only a preparation: setCapacity reports no result, and a memory stream still makes room in
  // each write.
  setCapacity(list.GetTextLen(static_cast<int>(lineEnd_.size())));
  for (int i = 0; i < list.GetCount(); ++i) {
    if (!writeLine(list.GetString(i))) return false;
  }
  return true;
}

// ---- YMemOutputStream

YMemOutputStream::YMemOutputStream() : YMemOutputStream(0) {}

YMemOutputStream::YMemOutputStream(int initialSize, int growthStep, std::string lineEnd)
    : YOutputStream(std::move(lineEnd)), growthStep_(growthStep) {
  ensureRoom(initialSize);
}

bool YMemOutputStream::ensureRoom(int64_t n) {
  if (n <= 0 || n <= capacity_) return true;
  int64_t size = n;
  // With capacity 100 and step 8192, a need of 150 gives 8292 bytes, while a need of 10000 gives
  // exactly 10000.
  if (buffer_) size = std::max<int64_t>(static_cast<int64_t>(capacity_) + growthStep_, n);
  // Near the limit the growth step is dropped and only the needed size is tried; a need above the
  // limit itself allocates nothing and fails below.
  if (size > kMaxStreamBytes) size = n;
  // The nothrow form yields null instead of an exception, so failure can be returned as false.
  std::unique_ptr<char[]> fresh(size <= kMaxStreamBytes ? new (std::nothrow) char[size] : nullptr);
  if (!fresh) {
    EH_out(2, "Error allocating memory (%d bytes)",
           static_cast<int>(std::min(size, kMaxStreamBytes)));
    return false;
  }
  if (length_ > 0) std::memcpy(fresh.get(), buffer_.get(), static_cast<size_t>(length_));
  // The old buffer is freed here, after its bytes have been copied.
  buffer_ = std::move(fresh);
  capacity_ = static_cast<int>(size);
  return true;
}

bool YMemOutputStream::write(const void* bytes, int count) {
  if (count < 0) return false;
  if (count == 0) return true;
  // The sum is formed in 64 bits, so that a length near the largest int cannot wrap to a negative
  // need that ensureRoom would accept.
  if (bytes == nullptr || !ensureRoom(static_cast<int64_t>(length_) + count)) return false;
  std::memcpy(buffer_.get() + length_, bytes, static_cast<size_t>(count));
  length_ += count;
  return true;
}

void YMemOutputStream::setCapacity(int bytes) { ensureRoom(bytes); }

std::string YMemOutputStream::GetText() const {
  if (!buffer_) return std::string();
  return std::string(buffer_.get(), static_cast<size_t>(length_));
}

char* YMemOutputStream::stealData() {
  length_ = 0;
  // Capacity must drop to 0 along with the buffer, or the next write would skip allocation and
  // copy to null.
  capacity_ = 0;
  return buffer_.release();
}

// ---- YFileOutputStream

YFileOutputStream::YFileOutputStream(std::string path, std::string lineEnd)
    : YOutputStream(std::move(lineEnd)), path_(std::move(path)) {
  openFile();
}

YFileOutputStream::~YFileOutputStream() { closeFile(); }

bool YFileOutputStream::openFile() {
  // A file left open would leak its descriptor.
  closeFile();
  // Besides truncating binary output, the e flag, where the C library supports it, closes the
  // descriptor on exec.
  file_ = std::fopen(path_.c_str(), "wbe");
  return file_ != nullptr;
}

void YFileOutputStream::closeFile() {
  if (file_ == nullptr) return;
  // Bytes still buffered by the C library are written out here, so a successful write may reach
  // the file only now.
  std::fclose(file_);
  file_ = nullptr;
}

bool YFileOutputStream::write(const void* bytes, int count) {
  if (file_ == nullptr || count < 0) return false;
  if (count == 0) return true;
  if (bytes == nullptr) return false;
  // A short fwrite returns false, though part of the bytes may already have been taken.
  return std::fwrite(bytes, 1, static_cast<size_t>(count), file_) == static_cast<size_t>(count);
}
