/*
 * Loads a text file of "key=value" lines into a map and answers typed lookups from it. readConfig
 * gathers the whole file in memory, empties the map and hands the text to Parse; the getters then
 * go through Value for texts and Number for counts and ports. A load that cannot open or read the
 * file leaves the earlier settings in place, while one that fails in parsing has already replaced
 * them.
 */
#include "config/dbinfo.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr size_t kReadBlock = 4096;
const char kSpaces[] = " \t\n\v\f\r";

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(kSpaces);
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(kSpaces);
  return text.substr(begin, end - begin + 1);
}

}  // namespace

bool DbInfo::readConfig() {
  std::FILE* file = platform::OpenReadText(m_strPath);
  if (file == nullptr) {
    m_strError = "open db info config error!";
    return false;
  }
  std::string text;
  for (;;) {
    char block[kReadBlock + 1] = {};
    size_t count = std::fread(block, 1, kReadBlock, file);
    if (std::ferror(file)) {
      m_strError = "read config file error!";
      std::fclose(file);
      return false;
    }
    // The block counts up to its first zero byte, within what was read: in
    // text mode the Windows runtime leaves stale bytes after them.
    text.append(block, strnlen(block, count));
    // With errors ruled out above, a short count means the end of the file. A file of exactly 4096
    // bytes takes a second read, which returns 0.
    if (count < kReadBlock) break;
  }
  std::fclose(file);

  m_settings.clear();
  if (!Parse(text)) {
    m_strError = "set config information error!";
    return false;
  }
  return true;
}

// Every line of the trimmed text must be "key=value"; the first occurrence
// of a key counts. The lines before a bad one stay in the map.
bool DbInfo::Parse(const std::string& text) {
  // Trimming the whole text first lets blank lines at either end pass; a blank line in the middle
  // has no "=" and fails the parse.
  std::string trimmed = Trim(text);
  if (trimmed.empty()) return false;
  size_t begin = 0;
  for (;;) {
    size_t end = trimmed.find('\n', begin);
    std::string line = trimmed.substr(begin, end == std::string::npos ? end : end - begin);
    size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    // Only the first "=" splits the line, so "a=b=c" gives key "a" and value "b=c".
    m_settings.emplace(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    if (end == std::string::npos) return true;
    begin = end + 1;
  }
}

std::string DbInfo::Value(const std::string& key) const {
  auto found = m_settings.find(key);
  return found != m_settings.end() ? found->second : std::string();
}

int DbInfo::Number(const std::string& key) const {
  std::string text = Value(key);
  if (text.empty()) return -1;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
    // Checked after each digit, so value cannot overflow however long the text is.
    if (value > INT_MAX) return -1;  // refused rather than cut
  }
  return static_cast<int>(value);
}

std::string DbInfo::GetHost() const { return Value("host"); }

int DbInfo::GetPort() const { return Number("port"); }

std::string DbInfo::GetUser() const { return Value("user"); }

std::string DbInfo::GetPassword() const { return Value("password"); }

std::string DbInfo::GetDefaultDbName() const { return Value("dbname0"); }

std::string DbInfo::GetFilePath() const { return Value("filepath"); }

int DbInfo::GetDbCount() const {
  int count = Number("dbcount");
  if (count < 0 || count > kMaxDbCount) return 0;
  return count;
}

std::vector<DbEntry> DbInfo::GetDbList() const {
  std::vector<DbEntry> list;
  int count = GetDbCount();
  for (int index = 0; index < count; ++index) {
    // A count of 2 reads dbname0, dbdepict0, dbname1 and dbdepict1.
    std::string suffix = std::to_string(index);
    list.push_back({Value("dbname" + suffix), Value("dbdepict" + suffix)});
  }
  return list;
}
