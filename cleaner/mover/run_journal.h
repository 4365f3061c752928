// What a cleaning has done so far, kept beside the program: the row count
// of each backup copy, so that a later run (after a crash or a power cut)
// finds out when a copy lost rows before it uses it, in a file of counts;
// and, in a record store, whether MySQL already runs on fresh InnoDB files, so that files set
// aside before them are never put back over rows written since; and the
// server's own tables carried through the rebuild in another engine, with
// the definition each had, so that a later run brings them back.
// A journal without a path keeps nothing and knows nothing.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/mover/copy_row_counts.h"
#include "config/dbcfg.h"

class RunJournal {
 public:
  explicit RunJournal(std::string path = std::string()) : m_path(std::move(path)) {}

  const std::string& Path() const { return m_path; }
  // Reads what a stopped run left, once. False (after an E line) when the
  // file exists but cannot be read whole; no file is an empty journal.
  bool Load();
  // Notes a copy's row count durably before it answers (appended to the
  // file of counts beside the record store).
  bool NoteCopyRows(const std::string& schema, const std::string& copy, long long rows);
  // NoteCopyRows for several copies at once, in one write and one sync.
  struct CopyRowCount {
    std::string schema;
    std::string copy;
    long long rows;
  };
  bool NoteCopyRows(const std::vector<CopyRowCount>& counts);
  // Makes room at once for the counts of copies more copies whose schema
  // and copy names take nameBytes in all, so that the counts of a whole
  // backup take no more memory than they need.
  void ExpectCopies(size_t copies, size_t nameBytes);
  // Writes the record store durably when it changed; false (after an E
  // line) on failure.
  bool Save();
  // Forgets, durably, the counts of every copy but those listed ("schema",
  // "copy"): a count an earlier run left for a copy that is gone would
  // make a new copy of that name look damaged. False after an E line when
  // the file cannot be written.
  bool KeepCopyRowsOf(const std::set<std::pair<std::string, std::string>>& copies);
  // The row count noted for the copy, or -1 when none was.
  long long CopyRows(const std::string& schema, const std::string& copy) const;
  // How many copies have a row count noted.
  size_t CopyCount() const;
  // Notes durably, at once, whether MySQL has started on fresh InnoDB files
  // (true) or the old ones are about to be set aside (false).
  bool NoteFreshInnodbFiles(bool fresh);
  bool FreshInnodbFiles() const;
  // Notes durably, at once, that every table under the backup prefix whose
  // own table exists is a spare: the restore put its rows back and kept it,
  // to be dropped once the product's services run.
  bool NoteSpareCopies();
  bool SpareCopies() const;
  // Notes durably, at once, that the table of the server's own schema is
  // about to leave InnoDB, with its definition ("show create table").
  bool NoteCarriedTable(const std::string& table, const std::string& definition);
  // Forgets, durably, that the table was carried: it is InnoDB again.
  bool ForgetCarriedTable(const std::string& table);
  // Every table noted as carried, with its definition.
  std::map<std::string, std::string> CarriedTables() const;
  // Forgets everything and deletes the file: the cleaning is done.
  bool Clear();

 private:
  static std::string Key(const std::string& schema, const std::string& copy);
  std::string CountsPath() const;
  // The counts of the file of counts, each over one the store held.
  void LoadNotedCounts();
  // Replaces the file of counts with one of every count held, durably.
  bool WriteCounts();
  bool DeleteIfThere(const std::string& path);
  // A yes/no entry of the store, noted durably at once; read as no when
  // the store lacks it.
  bool NoteFlag(const char* key, bool set);
  bool Flag(const char* key) const;

  std::string m_path;
  dbcfg m_store;
  CopyRowCounts m_counts;
  // The file of counts holds counts since forgotten, or lacks some that
  // only the store held (a version that kept them there): it is written
  // anew before the store is written without them.
  bool m_bCountsToRewrite = false;
  unsigned m_nUnsaved = 0;
  bool m_bLoaded = false;
};

// Loads the journal, first given the program's own ("ferrowick-journal.db"
// beside the program) when it has no path yet; false as Load.
bool OpenRunJournal(RunJournal& journal);
