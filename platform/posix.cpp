// POSIX stand-ins for the Windows calls the program makes. Paths arrive with
// backslashes and are turned into slashes where they touch the file system.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/step_point.h"

#ifdef FERROWICK_FAULT_POINTS
#include "platform/fault_point.h"
#endif

namespace platform {
namespace {

constexpr const char kShell[] = "/bin/sh";

// errno values and the Windows codes the same failure has there. Several
// errno values may share a code; the first one gives the code's text.
struct ErrnoCode {
  int errnoValue;
  unsigned code;
};
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, kErrorFileNotFound},
    {ENOTDIR, kErrorPathNotFound},
    {EACCES, kErrorAccessDenied},
    {EPERM, kErrorAccessDenied},
    {EISDIR, kErrorAccessDenied},  // DeleteFileA on a folder
    {EMFILE, 4},                   // ERROR_TOO_MANY_OPEN_FILES
    {ENFILE, 4},
    {EBADF, 6},                    // ERROR_INVALID_HANDLE
    {ENOMEM, 8},                   // ERROR_NOT_ENOUGH_MEMORY
    {EXDEV, 17},                   // ERROR_NOT_SAME_DEVICE
    {EROFS, 19},                   // ERROR_WRITE_PROTECT
    {EBUSY, 32},                   // ERROR_SHARING_VIOLATION
    {ETXTBSY, 32},
    {EEXIST, kErrorFileExists},
    {EINVAL, 87},                  // ERROR_INVALID_PARAMETER
    {ENOSPC, 112},                 // ERROR_DISK_FULL
    {EDQUOT, 112},
    {ENOTEMPTY, 145},              // ERROR_DIR_NOT_EMPTY
    {ENAMETOOLONG, 206},           // ERROR_FILENAME_EXCED_RANGE
    {EIO, 1117},                   // ERROR_IO_DEVICE
    {ELOOP, 1921},                 // ERROR_CANT_RESOLVE_FILENAME
};

// Windows leaves the codes with bit 29 set to applications: an errno without
// a Windows counterpart travels there, so that its own text can be shown.
constexpr unsigned kErrnoCodeBase = 0x20000000;
constexpr unsigned kErrnoMax = 4095;

// The one translation of an errno into the code this layer answers in; 0 stays 0.
unsigned WindowsCode(int errnoValue) {
  if (errnoValue == 0) return 0;
  for (const ErrnoCode& pair : kErrnoCodes) {
    if (pair.errnoValue == errnoValue) return pair.code;
  }
  return kErrnoCodeBase + static_cast<unsigned>(errnoValue);
}

// The errno whose text describes a code of this layer, or 0.
int ErrnoOf(unsigned code) {
  for (const ErrnoCode& pair : kErrnoCodes) {
    if (pair.code == code) return pair.errnoValue;
  }
  if (code > kErrnoCodeBase && code - kErrnoCodeBase <= kErrnoMax) {
    return static_cast<int>(code - kErrnoCodeBase);
  }
  return 0;
}

std::string ToNative(const std::string& path) {
  std::string native = path;
  std::replace(native.begin(), native.end(), '\\', '/');
  return native;
}

std::string FromNative(const std::string& path) {
  std::string windows = path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

// Commands arrive in Windows form: backslash paths, and "nul" as the null
// device of a redirection.
std::string ToNativeCommand(const char* command) {
  std::string native = ToNative(command);
  const std::string nul = ">nul";
  for (size_t at = native.find(nul); at != std::string::npos; at = native.find(nul, at + 1)) {
    size_t end = at + nul.size();
    if (end == native.size() || native[end] == ' ' || native[end] == '\t') {
      native.replace(at + 1, 3, "/dev/null");
    }
  }
  return native;
}

// Removes a folder tree bottom-up; returns 0 or the first errno met.
int RemoveTreeNative(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return unlink(path.c_str()) == 0 ? 0 : errno;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return errno;
  int result = 0;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    int child = RemoveTreeNative(path + "/" + entry->d_name);
    if (result == 0) result = child;
  }
  closedir(dir);
  if (result != 0) return result;
  return rmdir(path.c_str()) == 0 ? 0 : errno;
}

// Writes text into a file that did not exist; 0 or the errno met.
int WriteNewPrivateFile(const std::string& native, const std::string& text) {
  int fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  size_t written = 0;
  while (written < text.size()) {
    ssize_t count = write(fd, text.data() + written, text.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      int failure = count < 0 ? errno : EIO;
      close(fd);
      unlink(native.c_str());
      return failure;
    }
    written += static_cast<size_t>(count);
  }
  if (close(fd) != 0) {
    int failure = errno;
    unlink(native.c_str());
    return failure;
  }
  return 0;
}

// DeleteFileA's answers: folders are refused; 0 or the errno met.
int UnlinkFile(const std::string& native) {
  struct stat info;
  if (lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return EISDIR;
  return unlink(native.c_str()) == 0 ? 0 : errno;
}

// The shell's answers for a tree: only a path that is not there counts as
// deleted (kShellPathNotFound).
unsigned RemoveTree(const std::string& native) {
  struct stat info;
  if (native.empty()) return kShellPathNotFound;
  if (lstat(native.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return kShellPathNotFound;
    return WindowsCode(errno);
  }
  return WindowsCode(RemoveTreeNative(native));
}

void (*g_stopHandler)(int) = nullptr;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

// Runs the native command line through the shell and waits; the exit code,
// or -1 with *errorNumber set.
int RunInterpreter(const std::string& native, int* errorNumber) {
  // The child reports a failed start of the interpreter through this pipe;
  // a successful exec closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *errorNumber = errno;
    return -1;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Commands must not inherit the worker's blocked stop signals: the
    // servers they start have to stay stoppable.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    execl(kShell, "sh", "-c", native.c_str(), static_cast<char*>(nullptr));
    int execError = errno;
    ssize_t ignored = write(report[1], &execError, sizeof execError);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  if (pid < 0) {
    *errorNumber = errno;
    close(report[0]);
    return -1;
  }
  int execError = 0;
  ssize_t got = read(report[0], &execError, sizeof execError);
  close(report[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *errorNumber = errno;
      return -1;
    }
  }
  if (got == static_cast<ssize_t>(sizeof execError)) {
    *errorNumber = execError;
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// Waits for the first stop signal, runs the handler, then hands the signals
// back to their default action so that a second one ends the process.
void StopSignalThread() {
  sigset_t set = StopSignals();
  int signalNumber = 0;
  if (sigwait(&set, &signalNumber) != 0) return;
  g_stopHandler(signalNumber);
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // The worker keeps them blocked: this thread must stay to receive the next one.
  for (;;) pause();
}

}  // namespace

std::string ModuleFileName() {
  char buffer[PATH_MAX + 1];
  ssize_t length = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (length <= 0) return std::string();
  return FromNative(std::string(buffer, static_cast<size_t>(length)));
}

namespace {
// The lock file that stands for a named single-instance marker.
std::string InstanceLockPath(const std::string& name) {
  std::string fileName = name;
  std::replace(fileName.begin(), fileName.end(), '\\', '_');
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + fileName + ".lock";
}
}  // namespace

InstanceMarker CreateInstanceMarker(const std::string& name) {
  // An event name such as "Global\Name" becomes a lock file in the temporary
  // folder; flock locks vanish with their holder, like a kernel object.
  const std::string lockPath = InstanceLockPath(name);
  // Every account must be able to take the lock on a file another account
  // made: it is opened read-only, and made readable by all.
  int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    fd = open(lockPath.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0) {
      fchmod(fd, 0644);
    } else if (errno == EEXIST) {
      fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
  }
  if (fd < 0) return InstanceMarker::kFailed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? InstanceMarker::kAlreadyExists : InstanceMarker::kFailed;
  }
  return InstanceMarker::kCreated;  // fd stays open for the life of the process
}

bool InstanceMarkerHeld(const std::string& name) {
  int fd = open(InstanceLockPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // A shared lock is refused only while a run holds its exclusive one.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

bool StdoutIsConsole() { return isatty(STDOUT_FILENO) == 1; }

bool PathExists(const std::string& path) {
  struct stat info;
  return stat(ToNative(path).c_str(), &info) == 0;
}

bool IsPrivateToOwner(const std::string& path) {
  struct stat info;
  if (stat(ToNative(path).c_str(), &info) != 0) return false;
  return (info.st_mode & 077) == 0;
}

bool WritePrivateFile(const std::string& path, const std::string& text, unsigned* error) {
  int failure = WriteNewPrivateFile(ToNative(path), text);
  if (failure != 0) *error = WindowsCode(failure);
  StepDone(StepKind::kFileChange, path);
  return failure == 0;
}

bool CreateOrOpenFile(const std::string& path, unsigned* error) {
  // Created with the modes fopen(path, "a") would give it.
  int fd = open(ToNative(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = WindowsCode(errno);
  } else {
    close(fd);
  }
  StepDone(StepKind::kFileChange, path);
  return fd >= 0;
}

bool DeleteOneFile(const std::string& path, unsigned* error) {
  int failure = UnlinkFile(ToNative(path));
  if (failure != 0) *error = WindowsCode(failure);
  StepDone(StepKind::kFileChange, path);
  return failure == 0;
}

bool SyncFile(const std::string& path, unsigned* error) {
  const int fd = open(ToNative(path).c_str(), O_RDONLY);
  if (fd < 0) {
    *error = WindowsCode(errno);
    return false;
  }
  const bool synced = fsync(fd) == 0;
  if (!synced) *error = WindowsCode(errno);
  close(fd);
  return synced;
}

bool SyncFiles(const std::vector<std::string>& paths, unsigned* error, std::string* failedPath) {
#ifdef __linux__
  // syncfs writes every dirty page and inode of the file system and waits
  // for them, and reports a write that failed since the file was opened.
  struct stat first;
  bool oneFileSystem = !paths.empty() && stat(ToNative(paths.front()).c_str(), &first) == 0;
  for (size_t i = 1; oneFileSystem && i < paths.size(); ++i) {
    struct stat other;
    oneFileSystem = stat(ToNative(paths[i]).c_str(), &other) == 0 && other.st_dev == first.st_dev;
  }
  if (oneFileSystem) {
    const int fd = open(ToNative(paths.front()).c_str(), O_RDONLY);
    if (fd < 0) {
      *error = WindowsCode(errno);
      *failedPath = paths.front();
      return false;
    }
    const bool synced = syncfs(fd) == 0;
    if (!synced) {
      *error = WindowsCode(errno);
      *failedPath = paths.front();
    }
    close(fd);
    return synced;
  }
#endif
  for (const std::string& path : paths) {
    if (!SyncFile(path, error)) {
      *failedPath = path;
      return false;
    }
  }
  return true;
}

unsigned DeleteTree(const std::string& path) {
  unsigned code = RemoveTree(ToNative(path));
  StepDone(StepKind::kFileChange, path);
  return code;
}

unsigned CreateFolderTree(const std::string& folder) {
  std::string native = ToNative(folder);
  if (native.empty()) return kErrorBadPathName;
  struct stat info;
  if (stat(native.c_str(), &info) == 0) return kErrorAlreadyExists;
  for (size_t pos = 1; pos <= native.size(); ++pos) {
    if (pos != native.size() && native[pos] != '/') continue;
    std::string part = native.substr(0, pos);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return WindowsCode(errno);
  }
  return 0;
}

std::string CurrentDirectory() {
  char buffer[PATH_MAX + 1];
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return FromNative(buffer);
}

void SetLastErrorCode(unsigned) {}

bool VisitFolder(const std::string& pattern, const std::function<void(const FolderEntry&)>& visit,
                 unsigned* error) {
  // Only the "folder\*" form is used by the program.
  std::string folder = ToNative(pattern);
  if (!folder.empty() && folder.back() == '*') folder.pop_back();
  if (folder.empty()) folder = ".";
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    *error = WindowsCode(errno);
    return false;
  }
  while (dirent* entry = readdir(dir)) {
    std::string child = folder;
    if (child.back() != '/') child += '/';
    child += entry->d_name;
    struct stat info;
    unsigned attributes = kAttributeNormal;
    if (stat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) attributes = kAttributeDirectory;
    visit({entry->d_name, attributes});
  }
  closedir(dir);
  return true;
}

bool DiskSpace(const std::string& folder, uint64_t* freeBytes, uint64_t* totalBytes,
               unsigned* error) {
  struct statvfs info;
  if (statvfs(ToNative(folder).c_str(), &info) != 0) {
    *error = WindowsCode(errno);
    return false;
  }
  *freeBytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  *totalBytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
  return true;
}

int64_t FileSize(const std::string& path) {
  struct stat info;
  if (stat(ToNative(path).c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

std::FILE* OpenReadText(const std::string& path) { return std::fopen(ToNative(path).c_str(), "r"); }

int64_t FileWriteTime(const std::string& path) {
  struct stat info;
  if (stat(ToNative(path).c_str(), &info) != 0) return 0;
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

bool RenameOver(const std::string& from, const std::string& to, unsigned* error) {
  bool renamed = std::rename(ToNative(from).c_str(), ToNative(to).c_str()) == 0;
  if (!renamed) *error = WindowsCode(errno);
  StepDone(StepKind::kFileChange, from + " -> " + to);
  return renamed;
}

void ReleaseFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void SleepMs(unsigned milliseconds) {
#ifdef FERROWICK_FAULT_POINTS
  // The crash tests run the program hundreds of times: its pauses shrink.
  milliseconds = ScaledPause(milliseconds);
#endif
  usleep(static_cast<useconds_t>(milliseconds) * 1000);
}

std::string SystemMessageText(unsigned code) {
  int errnoValue = ErrnoOf(code);
  if (errnoValue == 0) return std::string();
  char buffer[512];
  // GNU strerror_r returns the text, possibly not in buffer.
  const char* text = strerror_r(errnoValue, buffer, sizeof buffer);
  std::string message = text != nullptr ? text : "";
  if (message.rfind("Unknown error", 0) == 0) return std::string();
  return message;
}

bool LocalTime(std::time_t t, std::tm* out) { return localtime_r(&t, out) != nullptr; }

std::FILE* OpenAppendShared(const std::string& path) {
  return std::fopen(ToNative(path).c_str(), "a");
}

int RunShell(const char* command, int* errorNumber) {
#ifdef FERROWICK_FAULT_POINTS
  FaultBeforeCommand(StepCount() + 1);
#endif
  int result = RunInterpreter(ToNativeCommand(command), errorNumber);
  StepDone(StepKind::kCommand, command);
  return result;
}

std::string NativePath(const std::string& path) { return ToNative(path); }

bool AnsiToUtf8(const std::string& text, std::string* utf8, std::string*) {
  // The POSIX system code page is UTF-8 already.
  *utf8 = text;
  return true;
}

void InstallStopHandler(void (*handler)(int)) {
  if (g_stopHandler != nullptr) return;
  g_stopHandler = handler;
  sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(StopSignalThread).detach();
}

}  // namespace platform
