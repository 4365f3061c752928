// Names the server shows (schemas, or the tables of one schema), looked up
// by the file name that stands for them in the data folder.
#pragma once

#include <map>
#include <string>

class FileNameIndex {
 public:
  void Add(const std::string& name);

  // The shown name the file name stands for: its decoded form, else the
  // file name itself as an encoded name or (MySQL 5.0) as a name written
  // as it is; then the same without regard to case, for servers that fold
  // names (lower_case_table_names). False when none matches.
  bool Find(const std::string& fileName, std::string* name) const;

 private:
  bool FindOnce(const std::string& fileName, bool folded, std::string* name) const;

  // Keyed by the name itself and by its file name, each also folded to
  // lower case.
  std::map<std::string, std::string> m_byName;
  std::map<std::string, std::string> m_byFileName;
  std::map<std::string, std::string> m_byFoldedName;
  std::map<std::string, std::string> m_byFoldedFileName;
};
