// The operating-system layer. Everything above it speaks Windows paths with
// backslashes; win32.cpp makes the real Windows calls, posix.cpp stands in
// for them on Linux (turning backslashes into slashes where it touches the
// file system). Nothing outside platform/ includes an OS header.
//
// Every call here that creates, renames or deletes a file for the program,
// and every command run through the interpreter, passes platform::StepDone
// once it is done, whatever its outcome (step_point.h). The log writer's own
// file and folders are no step.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// The Windows system codes the program speaks in. posix.cpp answers in the
// same codes, so that the callers and the log read alike on both systems.
constexpr unsigned kErrorFileNotFound = 2;     // ERROR_FILE_NOT_FOUND
constexpr unsigned kErrorPathNotFound = 3;     // ERROR_PATH_NOT_FOUND
constexpr unsigned kErrorAccessDenied = 5;     // ERROR_ACCESS_DENIED
constexpr unsigned kErrorFileExists = 80;      // ERROR_FILE_EXISTS
constexpr unsigned kErrorBadPathName = 161;    // ERROR_BAD_PATHNAME
constexpr unsigned kErrorAlreadyExists = 183;  // ERROR_ALREADY_EXISTS
// SHFileOperationA's answer for a path that does not exist (DE_INVALIDFILES).
constexpr unsigned kShellPathNotFound = 1026;
// The path buffer of the ANSI calls, terminator included (MAX_PATH).
constexpr size_t kMaxPath = 260;

// Full path of the running program file, with backslashes
// ("D:\app\bin\prog.exe"; on POSIX "\opt\fw\bin\ferrowick"). Empty on failure.
std::string ModuleFileName();
// The folder of the running program, ending in a backslash; empty when its
// path is unknown or, with its name, MAX_PATH long or longer.
inline std::string ModuleFolder() {
  const std::string path = ModuleFileName();
  const size_t last = path.rfind('\\');
  if (path.size() >= kMaxPath || last == std::string::npos) return std::string();
  return path.substr(0, last + 1);
}

// Creates the named single-instance marker and keeps it for the life of the
// process (never closed). kAlreadyExists: another live process holds it.
enum class InstanceMarker { kCreated, kAlreadyExists, kFailed };
InstanceMarker CreateInstanceMarker(const std::string& name);
// Whether another process holds the named marker now. Neither creates nor
// keeps it: a look that ends at once.
bool InstanceMarkerHeld(const std::string& name);

// True when standard output is a console (a terminal), not a file or a pipe.
bool StdoutIsConsole();

// Existence of a file or folder (existence only).
bool PathExists(const std::string& path);

// True when no user but the file's owner (and the administrators) can read
// or write the file; false when others can, or the file cannot be examined.
bool IsPrivateToOwner(const std::string& path);

// Creates a new file that only its owner (and the administrators) may read
// or write, and writes text into it. Fails, with *error set to the OS code,
// when the path exists already (also as a link; kErrorFileExists), so no
// other file is reused. A step.
bool WritePrivateFile(const std::string& path, const std::string& text, unsigned* error);

// Creates the file when it is missing, or opens it for appending when it is
// there, and closes it at once: its content stays. False with *error set to
// the OS code on failure. A step.
bool CreateOrOpenFile(const std::string& path, unsigned* error);

// DeleteFileA: true when the file was deleted; *error gets the OS code
// otherwise (kErrorFileNotFound when it is missing, kErrorAccessDenied for
// a folder). A step.
bool DeleteOneFile(const std::string& path, unsigned* error);

// Makes what was written to the file or folder durable: fsync on POSIX,
// FlushFileBuffers on Windows (where a folder needs nothing). False with
// *error set to the OS code on failure.
bool SyncFile(const std::string& path, unsigned* error);

// SyncFile for every path, in order. Where they all lie on one file system
// that can be synced whole (Linux's syncfs), one sync covers them all: a
// sync is paid per call, not per byte. False with *error and *failedPath
// set on failure.
bool SyncFiles(const std::vector<std::string>& paths, unsigned* error, std::string* failedPath);

// SHFileOperationA(FO_DELETE) on a file or a whole folder tree, silently.
// Returns the shell's code: 0 on success, kShellPathNotFound when the path
// does not exist (Wine answers kErrorFileNotFound there), another non-zero
// code on failure. A step.
unsigned DeleteTree(const std::string& path);

// SHCreateDirectoryExA: creates a folder with all missing parents. Returns
// 0, kErrorAlreadyExists, kErrorBadPathName (e.g. relative) or another code.
// Not a step: only the log's folders are made with it.
unsigned CreateFolderTree(const std::string& folder);

// Current working directory with backslashes, at most kMaxPath characters.
std::string CurrentDirectory();

// Sets the calling thread's last-error value (SetLastError); a no-op on POSIX.
void SetLastErrorCode(unsigned code);

constexpr unsigned kAttributeDirectory = 0x10;  // FILE_ATTRIBUTE_DIRECTORY
constexpr unsigned kAttributeNormal = 0x80;     // FILE_ATTRIBUTE_NORMAL

struct FolderEntry {
  std::string name;
  unsigned attributes;
};

// FindFirstFileA/FindNextFileA over a search pattern such as "D:\data\*":
// visit sees every entry (including "." and ".."), in the order the system
// gives them, and none is kept: a folder of tens of thousands of table
// files is read without holding its listing. False with *error set when
// the pattern cannot be listed.
bool VisitFolder(const std::string& pattern, const std::function<void(const FolderEntry&)>& visit,
                 unsigned* error);

// Every entry VisitFolder sees, kept in entries.
inline bool ListFolder(const std::string& pattern, std::vector<FolderEntry>* entries,
                       unsigned* error) {
  return VisitFolder(
      pattern, [entries](const FolderEntry& entry) { entries->push_back(entry); }, error);
}

// GetDiskFreeSpaceExA: bytes available to the caller and total bytes of the
// disk holding the folder. False with *error set on failure.
bool DiskSpace(const std::string& folder, uint64_t* freeBytes, uint64_t* totalBytes,
               unsigned* error);

// Size in bytes through the runtime's 64-bit file status; -1 when it cannot be had.
int64_t FileSize(const std::string& path);

// Opens the file for reading in text mode. Null on failure.
std::FILE* OpenReadText(const std::string& path);

// Last-write time in the platform's own ticks, fit only for comparing two
// readings of the same file; 0 when it cannot be had.
int64_t FileWriteTime(const std::string& path);

// Moves a file onto another path, replacing a file already there at once.
// False with *error set to the OS code on failure. A step ("from -> to").
bool RenameOver(const std::string& from, const std::string& to, unsigned* error);

void SleepMs(unsigned milliseconds);

// Gives the pages the heap holds free back to the system. The C runtime
// keeps what a phase freed for later use: after lists of tens of thousands
// of names, that is most of what the program holds.
void ReleaseFreeMemory();

// System message text for an OS error code, without a trailing line break;
// Windows also looks in netmsg.dll. Empty when no text is known.
std::string SystemMessageText(unsigned code);

// Local time of t; false when it cannot be had.
bool LocalTime(std::time_t t, std::tm* out);

// Opens the file for appending in text mode, shared so that other processes
// may read and write it meanwhile. Null with errno set on failure. Not a
// step: the log writer keeps its file with it.
std::FILE* OpenAppendShared(const std::string& path);

// The runtime's system(): hands the line to the command interpreter (COMSPEC
// or cmd.exe; /bin/sh on POSIX) and waits. Returns the interpreter's exit
// code, or -1 with *errorNumber set to the runtime's errno (not an OS code).
// On Windows the line goes through CmdExeLine first. A step (kCommand, the
// line as given).
int RunShell(const char* command, int* errorNumber);

// The line as "cmd /c" must be given it so that it runs as written. cmd
// drops the first and the last quote mark of a line that begins with one
// (keeping them only for a lone quoted program name), so a program path in
// quotes followed by quoted arguments loses its quoting and fails (9009).
// Such a line, and any line with more than two quote marks, gets one more
// pair around it: that pair is what cmd drops. Other lines stay as they are.
// Only win32.cpp's RunShell applies it; "sh -c" gets the plain line.
inline std::string CmdExeLine(const std::string& line) {
  const auto quotes = std::count(line.begin(), line.end(), '"');
  if (quotes > 2 || (!line.empty() && line.front() == '"')) return '"' + line + '"';
  return line;
}

// The path as the operating system's own calls take it (backslashes become
// slashes on POSIX), for libraries that open files themselves.
std::string NativePath(const std::string& path);

// CP_ACP -> UTF-16 -> UTF-8. False with *reason set when a step fails.
bool AnsiToUtf8(const std::string& text, std::string* utf8, std::string* reason);

// Installs handler for SIGTERM, then SIGINT, once. On POSIX the handler runs
// on a dedicated thread (so it may take locks); after the first signal the
// default action is restored, as on Windows.
void InstallStopHandler(void (*handler)(int signalNumber));

}  // namespace platform
