// The older stream family: the base TStream with Read, Write and
// SetPosition, a C-stream file (TFileStream), a growing block of memory
// (TMemoryStream) and a stream over a caller's fixed buffer
// (TPreAllocatedMemoryStream); and the transfer of a TStringList's lines
// to and from any of them.
//
// Ownership: a file stream owns its open file; a memory stream owns its
// memory; a pre-allocated stream only borrows the caller's buffer, which
// must outlive it.
//
// Threads: none of the streams is thread-safe; each is used by one thread.
//
// Errors: nothing here throws. Read and Write return the number of bytes
// moved (0 when nothing could be); Open returns the system's error number.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class TStringList;

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Each returns 0 here.
  virtual int Read(void* buffer, int count);
  virtual int Write(const void* data, int count);
  virtual int SetPosition(int position);

  // Sets the list's line separator to "\r\n" (a lasting change to the
  // list) and writes its text; true when every byte was written.
  bool SaveStrings(TStringList& list);
  // Replaces the list's lines by the stream's rest, read in blocks of 4096
  // bytes: a run of CR, LF and zero bytes ends a line, so no empty lines
  // come out, and a line of 4096 bytes or more is cut into pieces of 4096.
  void LoadStrings(TStringList& list);
};

class TFileStream : public TStream {
 public:
  TFileStream() = default;
  ~TFileStream() override;

  // Closes the current file, then opens the path with the C mode text (the
  // descriptor is close-on-exec). 0 when it opened, else the system's error
  // number; GetFileHandle is null then.
  int Open(const std::string& path, const std::string& mode);
  void Close();
  FILE* GetFileHandle() const { return file_; }

  // fread and fwrite of single bytes: the number moved; 0 without a file.
  int Read(void* buffer, int count) override;
  int Write(const void* data, int count) override;
  // Seeks to the position from the start; 0 on success.
  int SetPosition(int position) override;

 private:
  FILE* file_ = nullptr;
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  // Allocates that many bytes at once.
  explicit TMemoryStream(int capacity);
  ~TMemoryStream() override;

  // Grows when fewer than count bytes fit from the position (to
  // position + count + 4096 with the low 12 bits cleared), copies the bytes
  // there and moves past them; the size becomes at least the position. A
  // gap left by a position beyond the size is filled with zeros. Returns
  // count, or 0 with nothing written when the memory cannot grow.
  int Write(const void* data, int count) override;
  // Copies min(count, size - position) bytes and moves past them.
  int Read(void* buffer, int count) override;
  // Any position of 0 or more, also beyond the size; returns it.
  int SetPosition(int position) override;

  // Reallocates to exactly that many bytes, keeping the contents; a
  // capacity below the size is refused. False when it cannot allocate.
  bool SetCapacity(int bytes);
  int GetCapacity() const { return capacity_; }
  int GetSize() const { return size_; }
  const uint8_t* GetMem() const { return memory_; }

 private:
  bool reallocate(int bytes);

  uint8_t* memory_ = nullptr;  // from the C allocator
  int capacity_ = 0;
  int size_ = 0;
  int position_ = 0;
};

class TPreAllocatedMemoryStream : public TStream {
 public:
  TPreAllocatedMemoryStream(void* buffer, int size);

  // Copy at most size - position bytes and move past them; writes
  // overwrite the caller's bytes and never grow. 0 for a null buffer or
  // when nothing is left.
  int Read(void* buffer, int count) override;
  int Write(const void* data, int count) override;
  // Any position of 0 or more; returns it.
  int SetPosition(int position) override;
  int GetSize() const { return size_; }

 private:
  uint8_t* memory_;
  int size_;
  int position_ = 0;
};
