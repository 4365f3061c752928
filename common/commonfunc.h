// Text, path and formatting utilities shared by every module. None of them
// fails or logs.
#pragma once

#include <string>
#include <vector>
#include <utility>

#include "platform/printf_format.h"

// Option bits of SplitAtLastChar.
constexpr int SPLIT_KEEP_SEPARATOR = 1;
constexpr int SPLIT_HEAD = 4;

// Modes of StripAffix.
constexpr int STRIP_TAIL = 0;
constexpr int STRIP_HEAD = 4;
constexpr int STRIP_BOTH = 8;

// Folder of the running program file, ending in a backslash.
std::string GetModuleDir();

// Head (SPLIT_HEAD) or tail of the text at the last separator, with the
// separator when SPLIT_KEEP_SEPARATOR is set; empty when there is none.
std::string SplitAtLastChar(const std::string& text, char separator, int options);

// (head, tail) at the last underscore; (empty, name) without one.
std::pair<std::string, std::string> SplitAtLastUnderscore(const std::string& name);

// Backslashes only, runs of separators folded into one, one trailing backslash.
std::string NormalizeDirPath(const std::string& path);

// The text without one occurrence of the affix at its end and/or start.
std::string StripAffix(const std::string& affix, const std::string& text, int mode);

// The text with A to Z turned into a to z; no other character changes.
char AsciiLower(char c);
std::string AsciiLower(std::string text);

// Names for one log line: the first ten, comma-separated, then "and N
// more"; empty for none.
std::string NameList(const std::vector<std::string>& names);

// printf into a string of at most 1023 characters (longer output is cut).
std::string FormatString(const char* format, ...) FW_PRINTF_FORMAT(1, 2);
