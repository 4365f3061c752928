/*
 * Splits, strips, folds and formats text into new strings, leaving the caller's text as it was.
 * The functions keep no state between calls, so they can be called in any order; only the module
 * folder comes from the platform layer.
 */
#include "common/commonfunc.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::string GetModuleDir() { return platform::ModuleFolder(); }

// For "a/b/c" and '/', the head is "a/b" and the tail "c"; keeping the separator gives "a/b/" or
// "/c".
std::string SplitAtLastChar(const std::string& text, char separator, int options) {
  size_t p = text.rfind(separator);
  if (p == std::string::npos) return std::string();
  bool keep = (options & SPLIT_KEEP_SEPARATOR) != 0;
  if ((options & SPLIT_HEAD) != 0) return text.substr(0, keep ? p + 1 : p);
  return text.substr(keep ? p : p + 1);
}

std::pair<std::string, std::string> SplitAtLastUnderscore(const std::string& name) {
  size_t p = name.rfind('_');
  if (p == std::string::npos) return {std::string(), name};
  // A trailing underscore does not split: "log_" comes back whole as the head, while "log" comes
  // back as the tail.
  if (p + 1 == name.size()) return {name, std::string()};
  return {name.substr(0, p), name.substr(p + 1)};
}

std::string NormalizeDirPath(const std::string& path) {
  // Longer input than MAX_PATH is handled in full: the string grows as needed.
  std::string out;
  out.reserve(path.size() + 1);
  // Only the first separator of a run is written, so "C:/a//b" becomes "C:\a\b\" and a leading
  // double backslash shrinks to one.
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (!IsSeparator(c)) {
      out += c;
    } else if (i == 0 || !IsSeparator(path[i - 1])) {
      out += '\\';
    }
  }
  // An empty path also gets the backslash and becomes "\".
  if (out.empty() || out.back() != '\\') out += '\\';
  return out;
}

std::string StripAffix(const std::string& affix, const std::string& text, int mode) {
  if (text.empty() || affix.empty() || text.size() < affix.size()) return text;
  std::string r = text;
  bool headOnly = mode == STRIP_HEAD;
  bool head = (mode & (STRIP_HEAD | STRIP_BOTH)) != 0;
  if (!headOnly && r.compare(r.size() - affix.size(), affix.size(), affix) == 0) {
    r.erase(r.size() - affix.size());
  }
  // The size is checked again because removing the tail may leave less than the affix: "aaa"
  // without "aa" at both ends stops at "a".
  if (head && r.size() >= affix.size() && r.compare(0, affix.size(), affix) == 0) {
    r.erase(0, affix.size());
  }
  return r;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

std::string FormatString(const char* format, ...) {
  char buffer[1024] = {};
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);  // at most 1023 characters
  va_end(args);
  return buffer;
}

std::string NameList(const std::vector<std::string>& names) {
  constexpr size_t kListedNames = 10;
  std::string list;
  for (size_t i = 0; i < names.size() && i < kListedNames; ++i) {
    if (i > 0) list += ", ";
    list += names[i];
  }
  // Twelve names give the first ten and " and 2 more".
  if (names.size() > kListedNames) {
    list += " and " + std::to_string(names.size() - kListedNames) + " more";
  }
  return list;
}
