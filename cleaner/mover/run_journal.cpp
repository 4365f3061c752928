#include "cleaner/mover/run_journal.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/commonfunc.h"
#include "logging/log.h"
#include "platform/platform.h"

namespace {
constexpr const char kRowsKeyPrefix[] = "rows\t";
constexpr const char kFreshInnodbFilesKey[] = "fresh innodb files";
constexpr const char kSpareCopiesKey[] = "spare copies";
constexpr const char kCarriedKeyPrefix[] = "carried\t";
// Beside the store, the copies' counts: one line each, appended and synced
// before the copy's source may go (a later line for the same copy wins),
// and written anew only when counts are forgotten. Rewriting a store per
// table would cost time growing with the square of the tables.
constexpr const char kCountsSuffix[] = ".counts";

std::string Hex(const std::string& text) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  // Unsigned, so that a byte above 127 gives an index from 0 to 15 and not a negative one. "J"
  // (74) becomes "4a".
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Reverses Hex and takes only the lower-case digits it writes: "4a" gives 4 * 16 + 10 = 74, "J".
// After a false answer text may hold the part decoded so far.
bool FromHex(const std::string& hex, std::string* text) {
  if (hex.size() % 2 != 0) return false;
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  text->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    *text += static_cast<char>(high * 16 + low);
  }
  return true;
}
}  // namespace

// For schema "shop" and copy "tobakmyisamorders" the key is "rows", "shop" and "tobakmyisamorders"
// with tabs between. Without the second tab, "ab" with "c" and "a" with "bc" would share one key.
std::string RunJournal::Key(const std::string& schema, const std::string& copy) {
  // A tab never occurs in a name the server accepts.
  return kRowsKeyPrefix + schema + "\t" + copy;
}

bool RunJournal::Load() {
  if (m_bLoaded) return true;
  if (m_path.empty()) return m_bLoaded = true;
  const bool stored = platform::PathExists(m_path);
  if (!stored && !platform::PathExists(CountsPath())) return m_bLoaded = true;
  if (stored && !m_store.Read(m_path)) {
    FW_LOG('E', "the run journal %s can't be read, move it away to go on without it",
           m_path.c_str());
    return false;
  }
  std::vector<std::string> storedCounts;
  for (const auto& entry : m_store.Entries()) {
    if (entry.first.rfind(kRowsKeyPrefix, 0) != 0) continue;
    m_counts.Set(entry.first, std::strtoll(entry.second.c_str(), nullptr, 10));
    storedCounts.push_back(entry.first);
  }
  for (const std::string& key : storedCounts) m_store.EraseValue(key);
  if (!storedCounts.empty()) {
    m_bCountsToRewrite = true;
    ++m_nUnsaved;
  }
  LoadNotedCounts();
  FW_LOG('I', "run journal %s of a stopped run: %u entries", m_path.c_str(),
         static_cast<unsigned>(m_store.Entries().size() + m_counts.Size()));
  return m_bLoaded = true;
}

void RunJournal::LoadNotedCounts() {
  // Only whole lines count: a crash may have cut the last one short.
  std::ifstream in(platform::NativePath(CountsPath()), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    const size_t space = line.find(' ');
    std::string key;
    if (space == std::string::npos || !FromHex(line.substr(0, space), &key) ||
        key.rfind(kRowsKeyPrefix, 0) != 0) {
      continue;
    }
    m_counts.Set(key, std::strtoll(line.c_str() + space + 1, nullptr, 10));
  }
}

std::string RunJournal::CountsPath() const { return m_path + kCountsSuffix; }

bool RunJournal::NoteCopyRows(const std::string& schema, const std::string& copy,
                              long long rows) {
  return NoteCopyRows(std::vector<RunJournal::CopyRowCount>{{schema, copy, rows}});
}

bool RunJournal::NoteCopyRows(const std::vector<RunJournal::CopyRowCount>& counts) {
  if (m_path.empty()) return true;
  std::string lines;
  for (const CopyRowCount& count : counts) {
    const std::string key = Key(count.schema, count.copy);
    m_counts.Set(key, count.rows);
    lines += Hex(key) + ' ' + std::to_string(count.rows) + '\n';
  }
  const std::string path = CountsPath();
  const bool existed = platform::PathExists(path);
  {
    std::ofstream out(platform::NativePath(path), std::ios::binary | std::ios::app);
    out << lines;
    out.flush();
    if (!out) {
      FW_LOG('E', "write run journal %s failed", path.c_str());
      return false;
    }
  }
  // A new file's name must reach the disk with its folder.
  unsigned error = 0;
  const std::string folder = path.substr(0, path.find_last_of('\\') + 1);
  if (!platform::SyncFile(path, &error) ||
      (!existed && !folder.empty() && !platform::SyncFile(folder, &error))) {
    FW_LOG('E', "sync of run journal %s failed%s", path.c_str(), GetSysErrorString(error).c_str());
    return false;
  }
  return true;
}

void RunJournal::ExpectCopies(size_t copies, size_t nameBytes) {
  if (m_path.empty()) return;
  // Each key is the prefix, the schema, a tab and the copy's name.
  m_counts.Reserve(copies, nameBytes + copies * (sizeof kRowsKeyPrefix - 1 + 1));
}

bool RunJournal::Save() {
  if (m_path.empty()) return true;
  if (m_bCountsToRewrite) {
    if (!WriteCounts()) return false;
    m_bCountsToRewrite = false;
  }
  if (m_nUnsaved == 0) return true;
  if (!m_store.Write(m_path)) {
    FW_LOG('E', "write run journal %s failed", m_path.c_str());
    return false;
  }
  m_nUnsaved = 0;
  return true;
}

bool RunJournal::WriteCounts() {
  const std::string path = CountsPath();
  if (m_counts.Size() == 0) return DeleteIfThere(path);
  const std::string temporary = path + ".tmp";
  {
    std::ofstream out(platform::NativePath(temporary), std::ios::binary | std::ios::trunc);
    m_counts.ForEach([&out](const std::string& key, long long rows) {
      out << Hex(key) << ' ' << rows << '\n';
    });
    out.flush();
    if (!out) {
      FW_LOG('E', "write run journal %s failed", temporary.c_str());
      return false;
    }
  }
  // Whole and durable before it takes the place of the old file, and the
  // new name durable with its folder.
  unsigned error = 0;
  const std::string folder = path.substr(0, path.find_last_of('\\') + 1);
  if (!platform::SyncFile(temporary, &error) ||
      !platform::RenameOver(temporary, path, &error) ||
      (!folder.empty() && !platform::SyncFile(folder, &error))) {
    FW_LOG('E', "write run journal %s failed%s", path.c_str(), GetSysErrorString(error).c_str());
    return false;
  }
  return true;
}

bool RunJournal::DeleteIfThere(const std::string& path) {
  if (!platform::PathExists(path)) return true;
  unsigned error = 0;
  if (!platform::DeleteOneFile(path, &error)) {
    FW_LOG('E', "delete run journal %s failed%s", path.c_str(), GetSysErrorString(error).c_str());
    return false;
  }
  return true;
}

bool RunJournal::KeepCopyRowsOf(const std::set<std::pair<std::string, std::string>>& copies) {
  std::set<std::string> keep;
  for (const auto& copy : copies) keep.insert(Key(copy.first, copy.second));
  if (m_counts.KeepOnly([&keep](const std::string& key) { return keep.count(key) != 0; })) {
    m_bCountsToRewrite = true;
  }
  return Save();
}

long long RunJournal::CopyRows(const std::string& schema, const std::string& copy) const {
  return m_counts.Find(Key(schema, copy));
}

size_t RunJournal::CopyCount() const { return m_counts.Size(); }

bool RunJournal::NoteFreshInnodbFiles(bool fresh) { return NoteFlag(kFreshInnodbFilesKey, fresh); }

bool RunJournal::FreshInnodbFiles() const { return Flag(kFreshInnodbFilesKey); }

bool RunJournal::NoteSpareCopies() { return NoteFlag(kSpareCopiesKey, true); }

bool RunJournal::SpareCopies() const { return Flag(kSpareCopiesKey); }

bool RunJournal::NoteFlag(const char* key, bool set) {
  if (m_path.empty()) return true;
  m_store.SetValue(key, set ? "yes" : "no");
  ++m_nUnsaved;
  return Save();
}

bool RunJournal::Flag(const char* key) const {
  const auto found = m_store.Entries().find(key);
  return found != m_store.Entries().end() && found->second == "yes";
}

bool RunJournal::NoteCarriedTable(const std::string& table, const std::string& definition) {
  if (m_path.empty()) return true;
  // In hex: a definition spans lines and may hold any character.
  m_store.SetValue(kCarriedKeyPrefix + table, Hex(definition));
  ++m_nUnsaved;
  return Save();
}

bool RunJournal::ForgetCarriedTable(const std::string& table) {
  if (m_path.empty()) return true;
  // The key must be built just as NoteCarriedTable builds it, or the entry would stay.
  m_store.EraseValue(kCarriedKeyPrefix + table);
  ++m_nUnsaved;
  return Save();
}

std::map<std::string, std::string> RunJournal::CarriedTables() const {
  std::map<std::string, std::string> carried;
  const std::string prefix = kCarriedKeyPrefix;
  for (const auto& entry : m_store.Entries()) {
    std::string definition;
    // An entry whose definition doesn't decode is left out. Cutting off the prefix gives back the
    // table name as it was noted.
    if (entry.first.rfind(prefix, 0) == 0 && FromHex(entry.second, &definition)) {
      carried[entry.first.substr(prefix.size())] = definition;
    }
  }
  return carried;
}

bool RunJournal::Clear() {
  m_store = dbcfg();
  m_counts = CopyRowCounts();
  m_bCountsToRewrite = false;
  m_nUnsaved = 0;
  if (m_path.empty()) return true;
  // The counts first: alone, they would be read back into an empty journal.
  return DeleteIfThere(CountsPath()) && DeleteIfThere(m_path);
}

bool OpenRunJournal(RunJournal& journal) {
  // Assigning a new journal also resets m_bLoaded. A journal without a path that was loaded before
  // would otherwise return from Load at once, with the file unread.
  if (journal.Path().empty()) journal = RunJournal(GetModuleDir() + "ferrowick-journal.db");
  return journal.Load();
}
