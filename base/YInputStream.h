// Byte input streams: the abstract YInputStream with its typed reads, and
// YMemInputStream, which reads from a block of memory that it either copies,
// borrows or takes over.
//
// Ownership: a memory stream frees its data (with delete[]) only when it
// owns it: a copy it made itself, or a caller's block handed over with
// owns set. Borrowed data must outlive the stream or the next setData.
//
// Threads: none of the streams is thread-safe; each is used by one thread.
//
// Errors: reads never fail and nothing throws; short data gives fewer bytes,
// and the typed reads count the missing bytes as 0.
#pragma once

#include <cstdint>
#include <string>

class YInputStream {
 public:
  // The description is kept for the stream's owner; no read uses it.
  explicit YInputStream(std::string description = std::string());
  YInputStream(const YInputStream&) = delete;
  YInputStream& operator=(const YInputStream&) = delete;
  virtual ~YInputStream() = default;

  // Copies up to count bytes into buffer and returns how many were copied.
  virtual int read(void* buffer, int count) = 0;
  // The number of bytes left.
  virtual int available() const = 0;

  // 0 to 255.
  int readByte();
  // Least significant byte first, zero-extended.
  int readInt16();
  int readInt16LE();
  uint32_t readInt32();
  uint32_t readInt32LE();
  // Most significant byte first, zero-extended.
  int readInt16BE();
  uint32_t readInt32BE();

  const std::string& getDescription() const { return description_; }

 private:
  const std::string description_;
};

class YMemInputStream : public YInputStream {
 public:
  // Seek origins.
  static constexpr int kFromStart = 0;
  static constexpr int kFromEnd = 1;
  static constexpr int kFromCurrent = 2;

  // Without data.
  YMemInputStream();
  // As setData.
  YMemInputStream(const uint8_t* data, int size, bool copy, bool owns);
  YMemInputStream(const uint8_t* data, int size, std::string description, bool copy, bool owns);
  ~YMemInputStream() override;

  // Frees the current data when owned and moves to the start. Null data or
  // a size of 0 or less leaves the stream empty and not owning (the block
  // stays the caller's). With copy the stream reads
  // its own copy of the bytes; otherwise it reads the caller's bytes and
  // frees them (with delete[]) only when owns is set.
  void setData(const uint8_t* data, int size, bool copy, bool owns);

  // Copies min(count, bytes left) bytes from the position and moves past
  // them; 0 when none are left.
  int read(void* buffer, int count) override;
  // size - position, never below 0.
  int available() const override;
  // Moves to offset from the start (kFromStart), to size - offset
  // (kFromEnd) or by offset from the position (kFromCurrent); the result is
  // clamped to 0 .. size and returned. Any other origin only clamps.
  int seek(int offset, int origin);

  int getPosition() const { return position_; }
  int getSize() const { return size_; }

 private:
  void freeData();

  const uint8_t* data_ = nullptr;
  int position_ = 0;
  int size_ = 0;
  bool owns_ = false;
};
