// The real Windows calls behind platform/platform.h (built with MinGW-w64,
// tested under Wine). Paths are Windows paths in the system code page.
#include "platform/platform.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <malloc.h>
#include <share.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/step_point.h"

namespace platform {

// The codes platform.h names are the system's own.
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND, "ERROR_FILE_NOT_FOUND");
static_assert(kErrorPathNotFound == ERROR_PATH_NOT_FOUND, "ERROR_PATH_NOT_FOUND");
static_assert(kErrorAccessDenied == ERROR_ACCESS_DENIED, "ERROR_ACCESS_DENIED");
static_assert(kErrorFileExists == ERROR_FILE_EXISTS, "ERROR_FILE_EXISTS");
static_assert(kErrorBadPathName == ERROR_BAD_PATHNAME, "ERROR_BAD_PATHNAME");
static_assert(kErrorAlreadyExists == ERROR_ALREADY_EXISTS, "ERROR_ALREADY_EXISTS");
static_assert(kMaxPath == MAX_PATH, "MAX_PATH");
static_assert(kAttributeDirectory == FILE_ATTRIBUTE_DIRECTORY, "FILE_ATTRIBUTE_DIRECTORY");
static_assert(kAttributeNormal == FILE_ATTRIBUTE_NORMAL, "FILE_ATTRIBUTE_NORMAL");

namespace {

// FO_DELETE without any user interface: FOF_SILENT | FOF_NOCONFIRMATION |
// FOF_NOCONFIRMMKDIR | FOF_NOERRORUI (0x614). No FOF_ALLOWUNDO: the files
// do not go to the recycle bin.
constexpr FILEOP_FLAGS kSilentDeleteFlags = 0x614;

// The single-instance event's security descriptor (SDDL):
//   SYSTEM and Administrators: full control.
//   Authenticated Users, Interactive, Service: SYNCHRONIZE only (0x100000),
//     which is all CreateEventEx asks for when it opens the existing event.
//   OWNER RIGHTS: SYNCHRONIZE only, so that an ordinary account that created
//     the event gets no implicit READ_CONTROL/WRITE_DAC as its owner.
// No NULL DACL: nobody else can open it, and no ordinary account can change
// its DACL or owner.
constexpr const char kInstanceMarkerSddl[] =
    "D:(A;;GA;;;SY)(A;;GA;;;BA)"
    "(A;;0x00100000;;;AU)(A;;0x00100000;;;IU)(A;;0x00100000;;;SU)"
    "(A;;0x00100000;;;OW)";

// A private file's DACL (protected: nothing inherited from the folder): full
// control for SYSTEM, Administrators and the file's owner (OWNER RIGHTS).
constexpr const char kPrivateFileSddl[] = "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;OW)";

// Rights that let an account read or change a file's content, or give
// itself that right.
constexpr ACCESS_MASK kContentRights = FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA |
                                       GENERIC_READ | GENERIC_WRITE | GENERIC_ALL |
                                       MAXIMUM_ALLOWED | WRITE_DAC | WRITE_OWNER;

// The accounts that may always reach a private file: its owner, SYSTEM and
// the administrators.
bool IsTrustedSid(PSID sid, PSID owner) {
  return (owner != nullptr && EqualSid(sid, owner)) || IsWellKnownSid(sid, WinCreatorOwnerRightsSid) ||
         IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Drops trailing line breaks; the text itself stays as the system gives it.
void TrimLineBreaks(std::string* text) {
  while (!text->empty() && (text->back() == '\r' || text->back() == '\n')) text->pop_back();
}

constexpr DWORD kMessageFlags =
    FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK;

bool g_stopHandlerInstalled = false;

// A new file with the private DACL, holding text. False with *error set.
bool WriteNewPrivateFile(const std::string& path, const std::string& text, unsigned* error) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kPrivateFileSddl, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    *error = GetLastError();
    return false;
  }
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  // CREATE_NEW fails on any existing entry, a link included.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD code = GetLastError();
  LocalFree(descriptor);
  if (file == INVALID_HANDLE_VALUE) {
    *error = code;
    return false;
  }
  size_t written = 0;
  bool ok = true;
  while (ok && written < text.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - written, 1u << 20));
    DWORD count = 0;
    ok = WriteFile(file, text.data() + written, chunk, &count, nullptr) && count > 0;
    if (!ok) code = GetLastError();
    written += count;
  }
  if (!CloseHandle(file) && ok) {
    ok = false;
    code = GetLastError();
  }
  if (!ok) {
    *error = code != 0 ? code : ERROR_WRITE_FAULT;
    DeleteFileA(path.c_str());
  }
  return ok;
}

// SHFileOperationA's code for deleting a file or folder tree.
unsigned ShellDelete(const std::string& path) {
  // An empty source would be taken for the current folder: never delete that.
  if (path.empty()) return kShellPathNotFound;
  // The source list ends with two zero characters.
  std::string from = path;
  from.push_back('\0');
  SHFILEOPSTRUCTA operation = {};
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();  // c_str() adds the second zero
  operation.pTo = nullptr;
  operation.fFlags = kSilentDeleteFlags;
  return static_cast<unsigned>(SHFileOperationA(&operation));
}

}  // namespace

std::string ModuleFileName() {
  std::string buffer(MAX_PATH, '\0');
  for (;;) {
    DWORD length = GetModuleFileNameA(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::string();
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    // Truncated: try again with a larger buffer, up to the longest path.
    if (buffer.size() >= 32768) return std::string();
    buffer.resize(buffer.size() * 2);
  }
}

InstanceMarker CreateInstanceMarker(const std::string& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kInstanceMarkerSddl, SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return InstanceMarker::kFailed;
  }
  SECURITY_ATTRIBUTES attributes;
  attributes.nLength = sizeof attributes;
  attributes.lpSecurityDescriptor = descriptor;
  attributes.bInheritHandle = FALSE;
  // Manual reset, not signalled; only SYNCHRONIZE is asked for.
  HANDLE event = CreateEventExA(&attributes, name.c_str(), CREATE_EVENT_MANUAL_RESET, SYNCHRONIZE);
  DWORD lastError = GetLastError();
  LocalFree(descriptor);
  if (event == nullptr) return InstanceMarker::kFailed;
  // The handle is never closed: the event lives as long as this process.
  return lastError == ERROR_ALREADY_EXISTS ? InstanceMarker::kAlreadyExists
                                           : InstanceMarker::kCreated;
}

bool InstanceMarkerHeld(const std::string& name) {
  HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (event == nullptr) return false;
  CloseHandle(event);
  return true;
}

bool StdoutIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsPrivateToOwner(const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                            nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  // A NULL DACL lets everybody in.
  bool isPrivate = dacl != nullptr;
  for (DWORD index = 0; isPrivate && index < dacl->AceCount; ++index) {
    void* ace = nullptr;
    if (!GetAce(dacl, index, &ace)) {
      isPrivate = false;
      break;
    }
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;  // applies to children only
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;     // takes rights away
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      isPrivate = false;  // an ACE kind not understood here: not trusted
      break;
    }
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if ((allowed->Mask & kContentRights) != 0 && !IsTrustedSid(sid, owner)) isPrivate = false;
  }
  LocalFree(descriptor);
  return isPrivate;
}

bool WritePrivateFile(const std::string& path, const std::string& text, unsigned* error) {
  bool written = WriteNewPrivateFile(path, text, error);
  StepDone(StepKind::kFileChange, path);
  return written;
}

bool CreateOrOpenFile(const std::string& path, unsigned* error) {
  // Appending only, and shared like the runtime's own opening of the file.
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            /*lpSecurityAttributes=*/nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            /*hTemplateFile=*/nullptr);
  bool opened = file != INVALID_HANDLE_VALUE;
  if (opened) {
    CloseHandle(file);
  } else {
    *error = GetLastError();
  }
  StepDone(StepKind::kFileChange, path);
  return opened;
}

bool DeleteOneFile(const std::string& path, unsigned* error) {
  // One attempt: the callers decide whether and when to try again.
  bool deleted = DeleteFileA(path.c_str()) != FALSE;
  if (!deleted) *error = GetLastError();
  StepDone(StepKind::kFileChange, path);
  return deleted;
}

bool SyncFile(const std::string& path, unsigned* error) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    *error = GetLastError();
    return false;
  }
  // NTFS keeps its folders in its own journal.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  // The server keeps the file open: share everything with it.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            /*lpSecurityAttributes=*/nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            /*hTemplateFile=*/nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  const bool flushed = FlushFileBuffers(file) != FALSE;
  if (!flushed) *error = GetLastError();
  CloseHandle(file);
  return flushed;
}

bool SyncFiles(const std::vector<std::string>& paths, unsigned* error, std::string* failedPath) {
  // Flushing a whole volume needs administrator rights and a handle on the
  // volume: each file is flushed on its own instead.
  for (const std::string& path : paths) {
    if (!SyncFile(path, error)) {
      *failedPath = path;
      return false;
    }
  }
  return true;
}

unsigned DeleteTree(const std::string& path) {
  unsigned code = ShellDelete(path);
  StepDone(StepKind::kFileChange, path);
  return code;
}

unsigned CreateFolderTree(const std::string& folder) {
  return static_cast<unsigned>(SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr));
}

std::string CurrentDirectory() {
  char buffer[MAX_PATH + 1];
  DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  if (length == 0 || length >= sizeof buffer) return std::string();
  return std::string(buffer, length);
}

void SetLastErrorCode(unsigned code) { SetLastError(code); }

bool VisitFolder(const std::string& pattern, const std::function<void(const FolderEntry&)>& visit,
                 unsigned* error) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(pattern.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    *error = GetLastError();
    return false;
  }
  // The listing ends where FindNextFileA stops, whatever the reason.
  do {
    visit({data.cFileName, static_cast<unsigned>(data.dwFileAttributes)});
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return true;
}

bool DiskSpace(const std::string& folder, uint64_t* freeBytes, uint64_t* totalBytes,
               unsigned* error) {
  ULARGE_INTEGER available;
  ULARGE_INTEGER total;
  if (!GetDiskFreeSpaceExA(folder.c_str(), &available, &total, nullptr)) {
    *error = GetLastError();
    return false;
  }
  *freeBytes = available.QuadPart;
  *totalBytes = total.QuadPart;
  return true;
}

int64_t FileSize(const std::string& path) {
  struct _stat64 info;
  if (_stat64(path.c_str(), &info) != 0) return -1;
  return static_cast<int64_t>(info.st_size);
}

std::FILE* OpenReadText(const std::string& path) { return std::fopen(path.c_str(), "r"); }

int64_t FileWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  ULARGE_INTEGER ticks;  // 100-nanosecond intervals since 1601
  ticks.LowPart = data.ftLastWriteTime.dwLowDateTime;
  ticks.HighPart = data.ftLastWriteTime.dwHighDateTime;
  return static_cast<int64_t>(ticks.QuadPart);
}

bool RenameOver(const std::string& from, const std::string& to, unsigned* error) {
  bool renamed = MoveFileExA(from.c_str(), to.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  if (!renamed) *error = GetLastError();
  StepDone(StepKind::kFileChange, from + " -> " + to);
  return renamed;
}

void SleepMs(unsigned milliseconds) { Sleep(milliseconds); }

void ReleaseFreeMemory() { _heapmin(); }

std::string SystemMessageText(unsigned code) {
  char buffer[1024];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | kMessageFlags, nullptr, code, 0,
                                buffer, sizeof buffer, nullptr);
  if (length == 0) {
    // Network error codes (2100-2999) live in netmsg.dll.
    HMODULE netmsg = LoadLibraryExA("netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (netmsg != nullptr) {
      length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | kMessageFlags, netmsg, code, 0,
                              buffer, sizeof buffer, nullptr);
      FreeLibrary(netmsg);
    }
  }
  std::string text(buffer, length);
  TrimLineBreaks(&text);
  return text;
}

bool LocalTime(std::time_t t, std::tm* out) { return localtime_s(out, &t) == 0; }

std::FILE* OpenAppendShared(const std::string& path) {
  return _fsopen(path.c_str(), "a", _SH_DENYNO);
}

int RunShell(const char* command, int* errorNumber) {
  errno = 0;
  int result = std::system(CmdExeLine(command).c_str());
  if (result == -1) *errorNumber = errno;
  StepDone(StepKind::kCommand, command);
  return result;
}

std::string NativePath(const std::string& path) { return path; }

bool AnsiToUtf8(const std::string& text, std::string* utf8, std::string* reason) {
  if (text.empty()) {
    utf8->clear();
    return true;
  }
  int ansiLength = static_cast<int>(text.size());
  int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), ansiLength, nullptr, 0);
  if (wideLength <= 0) {
    *reason = "can't get utf16 buffer size!";
    return false;
  }
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text.data(), ansiLength, &wide[0], wideLength) != wideLength) {
    *reason = "convert ansi to utf16 failed!";
    return false;
  }
  int utf8Length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (utf8Length <= 0) {
    *reason = "can't get utf8 buffer size!";
    return false;
  }
  std::string result(static_cast<size_t>(utf8Length), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &result[0], utf8Length, nullptr,
                          nullptr) != utf8Length) {
    *reason = "convert utf16 to utf8 failed!";
    return false;
  }
  *utf8 = result;
  return true;
}

void InstallStopHandler(void (*handler)(int)) {
  // The runtime resets a signal to its default action before calling the
  // handler; a console interrupt (Ctrl+C) runs it on a thread of its own.
  if (g_stopHandlerInstalled) return;
  g_stopHandlerInstalled = true;
  signal(SIGTERM, handler);
  signal(SIGINT, handler);
}

}  // namespace platform
