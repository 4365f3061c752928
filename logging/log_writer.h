// The log file of one run and the line format every message shares.
#pragma once

#include <string>

#include "platform/printf_format.h"

// Appends one formatted line to the run's log file, opening it (and writing
// the run mark) when no file is open. Callers pass the whole line, prefix and
// line feed included. Safe to call from the stop-signal thread.
void WriteLog(const char* format, ...) FW_PRINTF_FORMAT(1, 2);

// Fills a 15-byte buffer with "MM-DD hh:mm:ss" of the local time, or
// "<error time>" when local time cannot be had.
void LogTimeStamp(char buffer[15]);

// Returns prefix + local time as "%Y-%m-%d\%H%M%S" + ".log", newly allocated
// with new[] (the caller deletes it), or nullptr when memory is short.
char* MakeLogFileName(const char* prefix);

// Creates every missing folder on the way to the file. Returns 0 or a
// Windows error code (platform::kErrorAlreadyExists when the folder already
// existed).
unsigned CreateParentFolders(std::string& filePath);

// "(%u:%s)" with the system's message text for the code, or "(%u)" when no
// text is known, written into a 1024-byte buffer that is returned.
char* GetSysErrorText(unsigned code, char buffer[1024]);
std::string GetSysErrorString(unsigned code);

// The log path: fixed once at start from the program folder and start time.
void InitLogPath();
// Sets the path and forgets any open handle (tests point the log elsewhere).
void SetLogPath(const std::string& path);
const std::string& GetLogPath();

// Hands every line, whole, to sink instead of the log file, which is then
// neither made nor opened (a read-only look writes no log). Null goes back
// to the file.
void SetLogLineSink(void (*sink)(const std::string& line));

// The base name of a source path, cut at its last backslash or slash.
const char* SourceBaseName(const char* path);
