// Free functions over the POSIX file system and a few platform services:
// path tests, file queries and changes, directory chains, free temporary
// file names, reading a whole file into memory, the operating-system
// version, opening a document with the desktop's opener, the user's home
// and documents folders, and two user-interface stubs.
//
// Paths are 8-bit texts with "/" as separator, passed to the system
// unchanged. Most functions come in a lower-case form taking a zero-terminated
// path and a capitalised form taking a text; both behave the same.
//
// Threads: every function may be called from any thread. The operating-system
// version is read once and cached process-wide. None of these functions
// throws; failures are the boolean, numeric or empty result stated for each.
// Every descriptor opened here is close-on-exec.
#pragma once

#include <cstdint>
#include <string>

// ---- Paths ----------------------------------------------------------------

// True when the path begins with "/" and at least one more byte follows it
// ("/" alone is not absolute). Nothing before the "/" is skipped: a name
// that begins with blanks, quotes or other bytes is relative.
bool IsAbsoluteFilename(const std::string& path);

// The path itself when absolute; else base + path when the path begins with
// "/" or the base ends with "/"; else base + "/" + path.
std::string MakeAbsoluteFilename(const std::string& path, const std::string& base);

// The path made absolute against the process's working directory: the path
// itself when it begins with "/", the working directory for an empty path,
// else the working directory + "/" + path. Empty when the working directory
// cannot be read (it was removed, or is too long).
std::string ExpandFileName(const std::string& path);

// True for exactly "/".
bool isFileSystemRoot(const char* path);

// ---- File queries ---------------------------------------------------------

// Size in bytes; -1 when the file cannot be opened for reading or its size
// cannot be determined or does not fit in 32 signed bits.
int32_t getFileSize(const char* path);

// True when the path exists and is not a directory.
bool fileExists(const char* path);
bool FileExists(const std::string& path);

// True when the path exists and is a directory.
bool dirExists(const char* path);
bool DirExists(const std::string& path);

// True when the path exists.
bool dirOrFileExists(const char* path);
bool DirOrFileExists(const std::string& path);

// True when the process may not write the path (also when it does not exist).
bool fileIsReadOnly(const char* path);
bool FileIsReadOnly(const std::string& path);

// ---- File changes ---------------------------------------------------------

// Creates or empties the file. 0 on success, non-zero when it cannot be
// opened or closed.
int truncateFile(const char* path);
int TruncateFile(const std::string& path);

// Removes the file; true on success.
bool fileDelete(const char* path);
bool FileDelete(const std::string& path);

// Renames, replacing an existing target; true on success.
bool fileRename(const char* from, const char* to);
bool FileRename(const std::string& from, const std::string& to);

// Creates the directory and all missing parents (mode 0777 before the umask).
// True when the directory exists afterwards. False for a null or empty path,
// and without creating anything for a single relative name or a directory
// directly under "/" that does not exist yet.
bool forceDirectories(const char* path);
bool ForceDirectories(const std::string& path);

// Creates a new, empty file with a free name and returns that name; the file
// is created exclusively (mode 0600), so nothing else can take the name
// between the choice and the caller's use. The name is
// directory + "/" + base + n + extension for n = 1, 2, ...:
// - empty path: "/tmp", "temp", ".tmp";
// - a path naming an existing non-directory: its directory ("." when it has
//   none), its name without extension and its extension;
// - any other path is itself the directory ("temp", ".tmp").
// Returns an empty text when no file can be created there (directory missing
// or not writable).
std::string GetTempFilename(const std::string& path);

// ---- Whole-file read ------------------------------------------------------

// Reads the whole file into a newly allocated buffer (no terminating zero)
// and returns it, *size receiving the byte count; an empty file gives a
// non-null buffer and size 0. Files of 2,147,483,647 bytes or more are
// refused, and so is, without blocking, anything but a regular file (a
// directory, a FIFO, a device, a socket). On failure returns null and, when
// error is not null, stores one of:
//   "error opening file: : " + path
//   "not a regular file: " + path
//   "file too large (2GB limit): " + path
//   "out of memory (trying to allocate <n> bytes)."
//   "error reading file into buffer : " + path
// Free the buffer with freeMemoryMappedFile.
char* getMemoryMappedFile(const char* path, int32_t* size, std::string* error = nullptr);

// Frees a buffer from getMemoryMappedFile; nothing for null.
void freeMemoryMappedFile(char* buffer);

// Why getMemoryMappedFile failed for the path, in the system's words where
// the system has them ("No such file or directory", "Is a directory",
// "Permission denied"), else the reader's own text (readerError).
std::string ReadFailureCause(const std::string& path, const std::string& readerError);

// ---- Operating system and user --------------------------------------------

// True when the version is cached or can be read.
bool needPlatform();

// Decoded major, minor and update numbers (10, 6, 8 for 10.6.8); 0 when the
// version cannot be read.
int getOSVersionMajor();
int getOSVersionMinor();
int getOSVersionMinorMinor();

// True when the system is at least 10.4, 10.5, 10.6 or 10.7; false when the
// version cannot be read.
bool isTiger();
bool isLeopard();
bool isSnowleopard();
bool isLion();

// "major.minor.update", or "(unknown OSX version)".
std::string getOSVersionString();

// $HOME when set and not empty; else the current user's password-entry home
// directory; else "~".
std::string getHomeDirectory();

// getHomeDirectory() + "/Documents".
std::string getMyDocumentsDirectory();

// Opens the file with the desktop's document opener, started directly (no
// shell) with the file name as its one argument; a name beginning with "-"
// is passed as "./name" so it cannot be taken for an option. Blocks until the
// opener exits. True when the opener started and exited with status 0; false
// for an empty name or when it cannot be started or fails. The parameters and
// the directory are not used.
bool ExecuteFile(const std::string& file, const std::string& parameters = "",
                 const std::string& directory = "");
// Starts the opener for the file as ExecuteFile does but does not wait for
// it: true when it started (its own success is not known), false for an
// empty name or when it cannot be started.
bool StartExecuteFile(const std::string& file);

// Shows nothing and returns an empty text.
std::string askUserForFileDialog(const std::string& title, const std::string& directory,
                                 const std::string& fileName, const std::string& filter,
                                 const std::string& defaultExtension, int options);

// Asks for the user's attention by bouncing the application icon; does
// nothing on this platform.
void bounceApplicationIcon(bool critical);
