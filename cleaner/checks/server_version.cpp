#include "cleaner/checks/server_version.h"

#include "common/commonfunc.h"

namespace {

// Reads the decimal number at text[*at] into *number, advancing *at; false
// when no digit is there or the number is implausibly long.
bool ReadNumber(const std::string& text, size_t* at, int* number) {
  const size_t start = *at;
  int value = 0;
  while (*at < text.size() && text[*at] >= '0' && text[*at] <= '9') {
    if (*at - start >= 6) return false;
    value = value * 10 + (text[*at] - '0');
    ++*at;
  }
  if (*at == start) return false;
  *number = value;
  return true;
}

}  // namespace

bool ParseServerVersion(const std::string& text, ServerVersion* version) {
  ServerVersion parsed;
  size_t at = 0;
  if (!ReadNumber(text, &at, &parsed.major) || at >= text.size() || text[at++] != '.' ||
      !ReadNumber(text, &at, &parsed.minor) || at >= text.size() || text[at++] != '.' ||
      !ReadNumber(text, &at, &parsed.patch)) {
    return false;
  }
  parsed.mariaDb = AsciiLower(text).find("mariadb") != std::string::npos;
  *version = parsed;
  return true;
}

bool KeepsDefinitionsInInnodb(const ServerVersion& version) {
  return !version.mariaDb && version.major >= 8;
}
