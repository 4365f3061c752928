/*
 * Keeps what a later run must know about a stopped one: the row count of each backup copy and
 * whether InnoDB's files are fresh. Both live as text entries in one key-value store that is read
 * by Load and written whole by Save. Row counts gather in memory and are written in batches, so
 * Save must be called after the last one. With an empty path nothing is noted or written, and the
 * methods still report success.
 */
#include "cleaner/run_journal.h"

#include <cstdlib>
#include <vector>

#include "logging/log.h"
#include "platform/platform.h"

namespace {
// Counts written at once: rewriting the store for every table would cost
// time that grows with the square of the number of tables.
constexpr unsigned kCountsPerSave = 64;
constexpr const char kRowsKeyPrefix[] = "rows\t";
constexpr const char kFreshInnodbFilesKey[] = "fresh innodb files";
}  // namespace

std::string RunJournal::Key(const std::string& schema, const std::string& copy) {
  // A tab never occurs in a name the server accepts.
  return kRowsKeyPrefix + schema + "\t" + copy;
}

bool RunJournal::Load() {
  if (m_bLoaded) return true;
  // A missing file is an empty journal, not an error. After a failed read m_bLoaded stays false,
  // so the next call tries again.
  if (m_path.empty() || !platform::PathExists(m_path)) return m_bLoaded = true;
  if (!m_store.Read(m_path)) {
    FW_LOG('E', "the run journal %s can't be read, move it away to go on without it",
           m_path.c_str());
    return false;
  }
  FW_LOG('I', "run journal %s of a stopped run: %u entries", m_path.c_str(),
         static_cast<unsigned>(m_store.Entries().size()));
  return m_bLoaded = true;
}

bool RunJournal::NoteCopyRows(const std::string& schema, const std::string& copy,
                              long long rows) {
  if (m_path.empty()) return true;
  m_store.SetValue(Key(schema, copy), std::to_string(rows));
  // The first 63 counts return true unwritten and the 64th saves them all; of 100 counts, 36 wait
  // for Save. After a failed write the number stays, so the next count tries again.
  return ++m_nUnsaved < kCountsPerSave || Save();
}

bool RunJournal::Save() {
  if (m_path.empty() || m_nUnsaved == 0) return true;
  if (!m_store.Write(m_path)) {
    FW_LOG('E', "write run journal %s failed", m_path.c_str());
    return false;
  }
  m_nUnsaved = 0;
  return true;
}

bool RunJournal::KeepCopyRowsOf(const std::set<std::pair<std::string, std::string>>& copies) {
  std::set<std::string> keep;
  for (const auto& copy : copies) keep.insert(Key(copy.first, copy.second));
  // Keys are gathered first so that the entries are not changed while they are walked. The
  // fresh-files entry lacks the prefix and is kept.
  std::vector<std::string> stale;
  for (const auto& entry : m_store.Entries()) {
    if (entry.first.rfind(kRowsKeyPrefix, 0) == 0 && keep.count(entry.first) == 0) {
      stale.push_back(entry.first);
    }
  }
  if (stale.empty()) return true;
  for (const std::string& key : stale) m_store.EraseValue(key);
  // Without this Save would see nothing unsaved and leave the stale counts in the file.
  ++m_nUnsaved;
  return Save();
}

long long RunJournal::CopyRows(const std::string& schema, const std::string& copy) const {
  const auto found = m_store.Entries().find(Key(schema, copy));
  // -1 tells a copy without a count from one that has 0 rows.
  if (found == m_store.Entries().end()) return -1;
  return std::strtoll(found->second.c_str(), nullptr, 10);
}

size_t RunJournal::CopyCount() const {
  size_t count = 0;
  for (const auto& entry : m_store.Entries()) count += entry.first.rfind(kRowsKeyPrefix, 0) == 0;
  return count;
}

bool RunJournal::NoteFreshInnodbFiles(bool fresh) {
  if (m_path.empty()) return true;
  m_store.SetValue(kFreshInnodbFilesKey, fresh ? "yes" : "no");
  // Forces the write at once, taking any waiting row counts along.
  ++m_nUnsaved;
  return Save();
}

bool RunJournal::FreshInnodbFiles() const {
  const auto found = m_store.Entries().find(kFreshInnodbFilesKey);
  return found != m_store.Entries().end() && found->second == "yes";
}

bool RunJournal::Clear() {
  // Memory is emptied first, so the counts are gone from this object even when the file can't be
  // deleted.
  m_store = dbcfg();
  m_nUnsaved = 0;
  if (m_path.empty() || !platform::PathExists(m_path)) return true;
  unsigned error = 0;
  if (!platform::DeleteOneFile(m_path, &error)) {
    FW_LOG('E', "delete run journal %s failed%s", m_path.c_str(), GetSysErrorString(error).c_str());
    return false;
  }
  return true;
}
