// Safe replacement of a whole file: the new content goes to a temporary file
// in the target's directory (created exclusively), every write is checked,
// the data is flushed to disk, and only then is the temporary renamed over
// the target. Readers therefore see either the old file or the complete new
// one, and a failed save leaves the old file as it was.
//
// The temporary file is named ".<target name>.<process id>.<n>.tmp" and is
// locked (flock) by the writing process for as long as it is open. A save
// that is killed leaves its temporary behind; the next save of the same
// target removes every such temporary whose process is gone and whose lock
// is free, so killed saves never leave debris that grows.
//
// Every file writer of the library goes through this unit. An `AtomicFile`
// object is used by one thread at a time; distinct objects may be used from
// any threads. Nothing here throws: failures are returned as false, with a
// message naming the file and the system's error text in `GetError`; the
// same message goes to the developer output channel (base/DebugOutput.h)
// as an error line, so that a failed save can be traced also where the
// caller reports no more than its own text.
#pragma once

#include <cstddef>
#include <string>

class AtomicFile {
 public:
  // Nothing is created before `Open`.
  explicit AtomicFile(std::string targetPath);
  // Removes the temporary file when the content was not committed.
  ~AtomicFile();

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Removes the stale temporaries of earlier saves of the target (see
  // above), then creates the temporary file beside the target. False when
  // it cannot be created (for example, the directory does not exist).
  bool Open();

  // Appends bytes to the temporary file. False on any write error, and every
  // later `Write` and `Commit` then fails too.
  bool Write(const void* data, size_t length);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }

  // Flushes and closes the temporary file, gives it the target's permission
  // bits when the target exists, and renames it over the target. False when
  // any step fails; the temporary file is then removed and the target is
  // untouched.
  bool Commit();

  // Abandons the content: closes and removes the temporary file.
  void Discard();

  // The message of the first failure, empty while none occurred.
  const std::string& GetError() const { return error_; }

 private:
  bool Fail(const std::string& what);

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  std::string error_;
};

// Replaces the file at path by the contents in one step (`AtomicFile`).
// False on failure, with the message in error when it is given.
bool WriteFileAtomically(const std::string& path, const std::string& contents,
                         std::string* error = nullptr);
