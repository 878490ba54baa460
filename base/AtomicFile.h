// Safe replacement of a whole file: the new content goes to a temporary file
// in the target's directory (created exclusively), every write is checked,
// the data is flushed to disk, and only then is the temporary renamed over
// the target. Readers therefore see either the old file or the complete new
// one, and a failed save leaves the old file as it was.
//
// A target that is a symbolic link (or a chain of them) is saved in the file
// the link leads to, with the temporary beside that file, so the link stays
// and the file it names is updated (a link that leads nowhere gets its file
// made). Only a regular file is ever replaced: a target that is a folder, a
// device, a FIFO or a socket is refused with an error that says so, before
// anything is made beside it, and is left as it is.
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

  // Follows the target's symbolic links, refuses a target that is not a
  // regular file, removes the stale temporaries of earlier saves of the
  // target (see above), then creates the temporary file beside it. False
  // when the target is refused or the temporary cannot be created (for
  // example, the directory does not exist).
  bool Open();

  // Appends bytes to the temporary file. False on any write error, and every
  // later `Write` and `Commit` then fails too.
  bool Write(const void* data, size_t length);
  bool Write(const std::string& text) { return Write(text.data(), text.size()); }

  // Flushes and closes the temporary file, gives it the target's permission
  // bits when the target exists, and renames it over the target, unless
  // what stands there now is not a regular file. False when any step fails;
  // the temporary file is then removed and the target is untouched.
  bool Commit();

  // Abandons the content: closes and removes the temporary file.
  void Discard();

  // The message of the first failure, empty while none occurred.
  const std::string& GetError() const { return error_; }

 private:
  bool Fail(const std::string& what);
  // The target as the messages name it: the path given, and where its
  // links lead when they do.
  std::string TargetName() const;
  // Fails (true) when what stands at the destination is not a regular file.
  bool RefuseObstacle();

  std::string target_;
  // The file the target's links lead to, which the temporary replaces.
  std::string destination_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  std::string error_;
};

// Replaces the file at path by the contents in one step (`AtomicFile`).
// False on failure, with the message in error when it is given.
bool WriteFileAtomically(const std::string& path, const std::string& contents,
                         std::string* error = nullptr);
