#include "cleaner/data_folder/file_name_index.h"

#include "cleaner/data_folder/table_file_name.h"
#include "common/commonfunc.h"

namespace {

bool Lookup(const std::map<std::string, std::string>& names, const std::string& key,
            std::string* name) {
  const auto found = names.find(key);
  if (found == names.end()) return false;
  *name = found->second;
  return true;
}

}  // namespace

void FileNameIndex::Add(const std::string& name) {
  m_byName.emplace(name, name);
  m_byFoldedName.emplace(AsciiLower(name), name);
  std::string fileName;
  if (EncodeTableFileName(name, &fileName)) {
    m_byFileName.emplace(fileName, name);
    m_byFoldedFileName.emplace(AsciiLower(fileName), name);
  }
}

bool FileNameIndex::Find(const std::string& fileName, std::string* name) const {
  return FindOnce(fileName, /*folded=*/false, name) || FindOnce(fileName, /*folded=*/true, name);
}

bool FileNameIndex::FindOnce(const std::string& fileName, bool folded, std::string* name) const {
  const auto& byName = folded ? m_byFoldedName : m_byName;
  const auto& byFileName = folded ? m_byFoldedFileName : m_byFileName;
  const auto key = [folded](const std::string& text) { return folded ? AsciiLower(text) : text; };
  std::string decoded;
  if (DecodeTableFileName(fileName, &decoded)) {
    if (Lookup(byName, key(decoded), name)) return true;
  } else if (Lookup(byName, key(fileName), name)) {
    // Only a file name that does not decode can be a name written as it is:
    // "a@002db" is the file of "a-b", never of a table called "a@002db".
    return true;
  }
  return Lookup(byFileName, key(fileName), name);
}
