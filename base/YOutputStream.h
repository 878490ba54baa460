// Byte output streams: the abstract YOutputStream with its typed writes,
// YMemOutputStream, which collects the bytes in a growing buffer, and
// YFileOutputStream, which writes them to a C stream. The XML writer builds
// its documents through them.
//
// Ownership: a memory stream owns its buffer until stealData hands it to the
// caller; a file stream owns its open file and closes it when destroyed.
//
// Threads: none of the streams is thread-safe; each is used by one thread.
//
// Errors: nothing here throws. Every write returns true when all its bytes
// were written, false otherwise; a memory stream that cannot allocate also
// writes "Error allocating memory (%d bytes)" as an error line to the
// developer output channel (base/DebugOutput.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

class TStringList;

class YOutputStream {
 public:
  explicit YOutputStream(std::string lineEnd = "\r\n");
  YOutputStream(const YOutputStream&) = delete;
  YOutputStream& operator=(const YOutputStream&) = delete;
  virtual ~YOutputStream() = default;

  // Writes count bytes; count 0 writes nothing and succeeds, a negative
  // count writes nothing and fails.
  virtual bool write(const void* bytes, int count) = 0;
  // Prepares room for that many bytes in all; does nothing here.
  virtual void setCapacity(int /*bytes*/) {}

  // The low 8 bits.
  bool writeByte(int value);
  // Least significant byte first.
  bool writeInt16(int value);
  bool writeInt16LE(int value);
  bool writeInt32(int32_t value);
  bool writeInt32LE(int32_t value);
  // Most significant byte first.
  bool writeInt16BE(int value);
  bool writeInt32BE(int32_t value);
  // count bytes of the string.
  bool writeString(const char* text, int count);
  bool writeString(const std::string& text);
  // The line end alone, or the byte or text followed by the line end; when
  // the first part fails nothing more is written.
  bool writeLine();
  bool writeLine(char byte);
  bool writeLine(const std::string& text);
  // Each line of the list followed by this stream's line end, after
  // setCapacity for the whole text; stops at the first failed write.
  bool writeStrings(const TStringList& list);

 private:
  const std::string lineEnd_;
};

class YMemOutputStream : public YOutputStream {
 public:
  static constexpr int kDefaultGrowthStep = 8192;

  // An initial size above 0 allocates exactly that many bytes at once.
  YMemOutputStream();
  explicit YMemOutputStream(int initialSize, int growthStep = kDefaultGrowthStep,
                            std::string lineEnd = "\r\n");

  // Appends the bytes after the data written so far; false, with nothing
  // written, when the room cannot be allocated.
  bool write(const void* bytes, int count) override;
  // Makes room for that many bytes in all.
  void setCapacity(int bytes) override;

  // The bytes written so far; empty when nothing was ever allocated.
  std::string GetText() const;
  // Hands the buffer to the caller, who frees it with delete[]; the stream
  // is left empty, without buffer. Null when there was none.
  char* stealData();
  // Forgets the bytes written; the buffer stays for the next writes.
  void reset() { length_ = 0; }

  int getLength() const { return length_; }
  int getCapacity() const { return capacity_; }

 private:
  // Room for n bytes: the buffer grows to n when there is none yet, else by
  // at least the growth step. False when that cannot be allocated.
  bool ensureRoom(int64_t n);

  std::unique_ptr<char[]> buffer_;
  int length_ = 0;
  int capacity_ = 0;
  const int growthStep_;
};

class YFileOutputStream : public YOutputStream {
 public:
  // Opens (creates or truncates) the file at once; the stream stays usable
  // without a file when that fails.
  explicit YFileOutputStream(std::string path, std::string lineEnd = "\r\n");
  ~YFileOutputStream() override;

  bool isFileOpen() const { return file_ != nullptr; }
  // Opens the path again (created or truncated), closing a file still open
  // first. False when it cannot be opened.
  bool openFile();
  void closeFile();

  // False without an open file; true for count 0; otherwise true when all
  // bytes reached the C stream.
  bool write(const void* bytes, int count) override;

 private:
  const std::string path_;
  FILE* file_ = nullptr;
};
