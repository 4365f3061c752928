/*
 * Formats log lines and hands each to the sink, when one is set, or appends it to a log file that
 * is opened only when the first line needs it. InitLogPath builds a dated name and stores it
 * through SetLogPath; until a path is stored, lines bound for the file are dropped. The open
 * handle and the sink are shared state under one mutex, which stays held while a line is written.
 * A failed write closes the handle, so the following line goes through the opening step again.
 */
#include "logging/log_writer.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "platform/platform.h"

namespace {

constexpr const char kRunMark[] = "\n++++++++++W+++++++++++\n";
constexpr const char kLogFolder[] = "log\\ferrowick\\";
constexpr const char kLogNameFormat[] = "%Y-%m-%d\\%H%M%S";

std::mutex g_logMutex;
std::FILE* g_logFile = nullptr;
void (*g_lineSink)(const std::string& line) = nullptr;

// A function-local string: the path is set during static initialisation of
// the program, before this file's own globals might be.
std::string& LogPath() {
  static std::string path;
  return path;
}

// Opens the log file, creating its folders when they are missing; writes the
// run mark on success. Called with the lock held.
bool OpenLogFile() {
  if (LogPath().empty()) return false;
  std::FILE* file = platform::OpenAppendShared(LogPath());
  if (file == nullptr && errno == ENOENT) {
    std::string path = LogPath();
    // Only a result of 0 leads to a second try; any other code, kErrorAlreadyExists included,
    // gives up on this line, and the next WriteLog starts over.
    if (CreateParentFolders(path) == 0) file = platform::OpenAppendShared(LogPath());
  }
  if (file == nullptr) return false;
  g_logFile = file;
  std::fputs(kRunMark, g_logFile);
  return true;
}

}  // namespace

void WriteLog(const char* format, ...) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_lineSink != nullptr) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the second pass that fills the string needs its own
    // copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&line[0], line.size() + 1, format, again);
    va_end(again);
    va_end(args);
    // The sink runs with the mutex held, so it must not call WriteLog, SetLogPath or
    // SetLogLineSink: the mutex is not recursive.
    g_lineSink(line);
    return;
  }
  if (g_logFile == nullptr && !OpenLogFile()) return;
  va_list args;
  va_start(args, format);
  int written = std::vfprintf(g_logFile, format, args);
  va_end(args);
  if (written < 0 || std::fflush(g_logFile) != 0) {
    // Forget the handle: the next line opens the file again.
    std::fclose(g_logFile);
    g_logFile = nullptr;
  }
}

void LogTimeStamp(char buffer[15]) {
  std::tm now;
  if (!platform::LocalTime(std::time(nullptr), &now)) {
    std::snprintf(buffer, 15, "%s", "<error time>");
    return;
  }
  char full[64];
  std::snprintf(full, sizeof full, "%02d-%02d %02d:%02d:%02d", now.tm_mon + 1, now.tm_mday,
                now.tm_hour, now.tm_min, now.tm_sec);
  // A normal stamp such as "03-07 09:05:02" is exactly 14 characters, which with the terminator
  // fills the 15 bytes.
  std::snprintf(buffer, 15, "%.14s", full);
}

char* MakeLogFileName(const char* prefix) {
  size_t size = std::strlen(prefix) + std::strlen(kLogNameFormat) + std::strlen(".log") + 128;
  char* name = new (std::nothrow) char[size];
  if (name == nullptr) {
    // This logs through WriteLog, which takes the mutex, so the function must not be called with
    // the mutex held.
    char stamp[15];
    LogTimeStamp(stamp);
    WriteLog("%s %c %s:%-4d| Can't alloc(%u) bytes for timeNow!\n", stamp, 'E',
             SourceBaseName(__FILE__), __LINE__, static_cast<unsigned>(size));
    return nullptr;
  }
  std::memset(name, 0, size);
  size_t prefixLength = std::strlen(prefix);
  std::memcpy(name, prefix, prefixLength);
  std::tm now;
  size_t timeLength = 0;
  if (platform::LocalTime(std::time(nullptr), &now)) {
    // The 5 bytes held back are for ".log" and its terminator, which the zeroed buffer supplies.
    // Without a local time the length stays 0 and the name is just the prefix and ".log".
    timeLength = std::strftime(name + prefixLength, size - prefixLength - 5, kLogNameFormat, &now);
  }
  std::memcpy(name + prefixLength + timeLength, ".log", 4);
  return name;
}

unsigned CreateParentFolders(std::string& filePath) {
  size_t cut = filePath.rfind('\\');
  if (cut == std::string::npos) cut = filePath.rfind('/');
  if (cut == std::string::npos) return platform::kErrorBadPathName;
  std::string folder = filePath.substr(0, cut);
  unsigned result = platform::CreateFolderTree(folder);
  // A relative folder is refused with this code, so it is tried once more below the current
  // directory; if the joined path is too long, the first code stands.
  if (result == platform::kErrorBadPathName) {
    std::string absolute = platform::CurrentDirectory();
    if (!absolute.empty() && absolute.back() != '\\') absolute += '\\';
    absolute += folder;
    if (absolute.size() <= platform::kMaxPath) result = platform::CreateFolderTree(absolute);
  }
  return result;
}

char* GetSysErrorText(unsigned code, char buffer[1024]) {
  std::string text = platform::SystemMessageText(code);
  if (text.empty()) {
    std::snprintf(buffer, 1024, "(%u)", code);
  } else {
    std::snprintf(buffer, 1024, "(%u:%s)", code, text.c_str());
  }
  return buffer;
}

std::string GetSysErrorString(unsigned code) {
  char buffer[1024];
  return GetSysErrorText(code, buffer);
}

void InitLogPath() {
  std::string prefix = platform::ModuleFolder() + kLogFolder;
  char* name = MakeLogFileName(prefix.c_str());
  // A null name becomes an empty path, which OpenLogFile refuses, so the run goes on without a log
  // file.
  SetLogPath(name != nullptr ? name : "");
  delete[] name;
}

void SetLogPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  if (g_logFile != nullptr) std::fclose(g_logFile);
  g_logFile = nullptr;
  LogPath() = path;
}

const std::string& GetLogPath() { return LogPath(); }

void SetLogLineSink(void (*sink)(const std::string& line)) {
  std::lock_guard<std::mutex> lock(g_logMutex);
  g_lineSink = sink;
}

const char* SourceBaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    // For "logging/log_writer.cpp" base ends at "log_writer.cpp"; a path with no separator comes
    // back whole. The result points into the argument and lives only as long as it does.
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  return base;
}
