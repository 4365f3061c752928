// The INI reader as the program uses it for mysql_path.ini and
// ferrowick.ini: any bytes, loaded once on the heap and once from an arena.
// Both readers must agree on every key the program looks up, and no value
// keeps its line end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/commonfunc.h"
#include "config/blockalloc.h"
#include "config/inifile.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_input_file.h"

namespace {

// The hint the program creates its readers with.
constexpr unsigned kKeyTableSizeHint = 10;

struct SectionKey {
  const char* section;
  const char* key;
};

// Every section and key the program reads from its INI files.
constexpr SectionKey kProgramKeys[] = {
    {"mysql", "path"},
    {"mysqladmin", "user"},
    {"mysqladmin", "password"},
    {"cleaning", "lock_wait_seconds"},
    {"cleaning", "parallel_copies"},
};

// Owns a reader and, when asked, the arena it allocates from.
class LoadedIni {
 public:
  LoadedIni(const std::string& path, bool fromArena) : m_ini(IniCreate(kKeyTableSizeHint)) {
    FUZZ_CHECK(m_ini != nullptr);
    if (fromArena) IniAttachArena(m_ini, &m_arena);
    m_result = IniLoad(m_ini, path.c_str());
  }
  ~LoadedIni() { IniDestroy(m_ini); }
  LoadedIni(const LoadedIni&) = delete;
  LoadedIni& operator=(const LoadedIni&) = delete;

  int Result() const { return m_result; }
  IniFile* Ini() const { return m_ini; }

  // The value of section/key, or null when either is missing.
  const char* Lookup(const SectionKey& name) const {
    IniEntry* entry = IniGetEntry(IniGetSection(m_ini, name.section), name.key);
    return entry != nullptr ? IniEntryValue(entry) : nullptr;
  }

  // The comment before the section's header, or of the whole head when the
  // section is missing.
  const char* Comment(const char* section) const {
    IniSection* found = IniGetSection(m_ini, section);
    return found != nullptr ? IniSectionComment(found) : IniHeadComment(m_ini);
  }

 private:
  BlockAlloc m_arena;
  IniFile* m_ini;
  int m_result = 0;
};

bool SameText(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

// A comment larger than an arena block is kept on the heap only: such
// comments are not compared.
bool SameComment(const char* heap, const char* arena) {
  if (heap != nullptr && std::strlen(heap) >= BlockAlloc::kBlockSize) return true;
  return SameText(heap, arena);
}

bool EndsInLineEnd(const char* text) {
  const size_t length = std::strlen(text);
  return length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const FuzzInputFile file("settings.ini");
  file.Write(data, size);

  LoadedIni heap(file.Path(), /*fromArena=*/false);
  LoadedIni arena(file.Path(), /*fromArena=*/true);
  FUZZ_CHECK(heap.Result() == 0);
  FUZZ_CHECK(arena.Result() == 0);
  // An unchanged file is not read again.
  FUZZ_CHECK(IniLoad(heap.Ini(), file.Path().c_str()) == 0);
  FUZZ_CHECK(IniKeyTableSizeHint(heap.Ini()) == IniKeyTableSizeHint(arena.Ini()));

  for (const SectionKey& name : kProgramKeys) {
    const char* value = heap.Lookup(name);
    FUZZ_CHECK(SameText(value, arena.Lookup(name)));
    FUZZ_CHECK(SameComment(heap.Comment(name.section), arena.Comment(name.section)));
    if (value == nullptr) continue;
    FUZZ_CHECK(!EndsInLineEnd(value));
    // The MySQL root goes through this before it becomes a path.
    const std::string folder = NormalizeDirPath(value);
    FUZZ_CHECK(!folder.empty() && folder.back() == '\\');
  }
  return 0;
}
