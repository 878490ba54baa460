/*
 * Implements byte streams over a C file, growing memory and a fixed buffer, and carries text lines
 * over them. The line transfer uses just the virtual Read and Write, so it works the same on each
 * kind of stream and starts at the current position. The two memory streams share one position
 * between reading and writing, so what was just written can be read only after SetPosition moves
 * back.
 */
#include "base/TStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/TStringList.h"

namespace {

// Serves both as the read size and as the longest piece of a line.
constexpr int kLineBlock = 4096;
// A memory stream grows in whole blocks of this many bytes.
constexpr int64_t kGrowthBlock = 4096;

bool endsLine(char byte) { return byte == '\r' || byte == '\n' || byte == '\0'; }

}  // namespace

// ---- TStream

int TStream::Read(void*, int) { return 0; }
int TStream::Write(const void*, int) { return 0; }
int TStream::SetPosition(int) { return 0; }

bool TStream::SaveStrings(TStringList& list) {
  list.LineSeparator = "\r\n";
  const std::string text = list.GetText();
  // Write counts in int, so a longer text is refused before a byte is written.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  const int count = static_cast<int>(text.size());
  return count == 0 || Write(text.data(), count) == count;
}

void TStream::LoadStrings(TStringList& list) {
  list.Clear();
  char block[kLineBlock];
  // Lives outside the read loop, so a line that straddles two blocks is joined.
  std::string line;
  for (;;) {
    const int got = Read(block, kLineBlock);
    if (got <= 0) break;
    for (int i = 0; i < got; ++i) {
      if (endsLine(block[i])) {
        // For CR LF the CR adds the line and the LF then finds it empty, so the pair ends one
        // line.
        if (!line.empty()) list.Add(line);
        line.clear();
        continue;
      }
      line += block[i];
      // A line of 5000 bytes becomes pieces of 4096 and 904.
      if (line.size() == static_cast<size_t>(kLineBlock)) {
        list.Add(line);
        line.clear();
      }
    }
  }
  // The last line may lack a terminator.
  if (!line.empty()) list.Add(line);
}

// ---- TFileStream

TFileStream::~TFileStream() { Close(); }

int TFileStream::Open(const std::string& path, const std::string& mode) {
  Close();
  errno = 0;
  file_ = std::fopen(path.c_str(), (mode + "e").c_str());
  if (file_ != nullptr) return 0;
  // Success is reported as 0, so a failure that left errno at 0 needs another value.
  return errno != 0 ? errno : EINVAL;
}

void TFileStream::Close() {
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
}

int TFileStream::Read(void* buffer, int count) {
  if (file_ == nullptr || buffer == nullptr || count <= 0) return 0;
  return static_cast<int>(std::fread(buffer, 1, static_cast<size_t>(count), file_));
}

int TFileStream::Write(const void* data, int count) {
  if (file_ == nullptr || data == nullptr || count <= 0) return 0;
  return static_cast<int>(std::fwrite(data, 1, static_cast<size_t>(count), file_));
}

int TFileStream::SetPosition(int position) {
  if (file_ == nullptr) return -1;
  // In an update mode such as "r+b", C wants a seek or flush between writing and reading; this
  // call serves as one.
  return std::fseek(file_, position, SEEK_SET);
}

// ---- TMemoryStream

TMemoryStream::TMemoryStream(int capacity) { reallocate(capacity); }

TMemoryStream::~TMemoryStream() { std::free(memory_); }

bool TMemoryStream::reallocate(int bytes) {
  if (bytes <= 0) {
    std::free(memory_);
    memory_ = nullptr;
    capacity_ = 0;
    return true;
  }
  void* fresh = std::realloc(memory_, static_cast<size_t>(bytes));
  // A failed realloc leaves the old block valid, so memory_ and capacity_ stay as they were.
  if (fresh == nullptr) return false;
  memory_ = static_cast<uint8_t*>(fresh);
  capacity_ = bytes;
  return true;
}

int TMemoryStream::Write(const void* data, int count) {
  if (data == nullptr || count <= 0) return 0;
  // Summed in 64 bits, since position and count together can exceed an int.
  const int64_t end = static_cast<int64_t>(position_) + count;
  if (capacity_ - position_ < count) {
    // The result is always above end: an end of 100 gives 4096, and an end of 4096 gives 8192.
    const int64_t grown = (end + kGrowthBlock) & ~(kGrowthBlock - 1);
    if (grown > std::numeric_limits<int>::max() || !reallocate(static_cast<int>(grown))) return 0;
  }
  // Grown memory has undefined contents. With size 10 and position 20, bytes 10 to 19 are zeroed
  // before the copy.
  if (position_ > size_) std::memset(memory_ + size_, 0, static_cast<size_t>(position_ - size_));
  std::memcpy(memory_ + position_, data, static_cast<size_t>(count));
  position_ = static_cast<int>(end);
  // Overwriting bytes in the middle must not shorten the stream.
  size_ = std::max(size_, position_);
  return count;
}

int TMemoryStream::Read(void* buffer, int count) {
  if (memory_ == nullptr || buffer == nullptr || count <= 0 || position_ >= size_) return 0;
  const int n = std::min(count, size_ - position_);
  std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int TMemoryStream::SetPosition(int position) {
  position_ = std::max(0, position);
  return position_;
}

bool TMemoryStream::SetCapacity(int bytes) {
  // Keeps size_ within capacity_, and also refuses negative values, as size_ is at least 0.
  if (bytes < size_) return false;
  return reallocate(bytes);
}

// ---- TPreAllocatedMemoryStream

TPreAllocatedMemoryStream::TPreAllocatedMemoryStream(void* buffer, int size)
    : memory_(static_cast<uint8_t*>(buffer)), size_(buffer != nullptr ? std::max(0, size) : 0) {}

int TPreAllocatedMemoryStream::Read(void* buffer, int count) {
  if (memory_ == nullptr || buffer == nullptr || count <= 0 || position_ >= size_) return 0;
  const int n = std::min(count, size_ - position_);
  std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int TPreAllocatedMemoryStream::Write(const void* data, int count) {
  if (memory_ == nullptr || data == nullptr || count <= 0 || position_ >= size_) return 0;
  // With 2 bytes left, a write of 5 stores 2 and returns 2, which SaveStrings reports as failure.
  const int n = std::min(count, size_ - position_);
  std::memcpy(memory_ + position_, data, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int TPreAllocatedMemoryStream::SetPosition(int position) {
  position_ = std::max(0, position);
  return position_;
}
