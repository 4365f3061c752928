/*
 * Parses a text file of "[section]" headers and "key = value" lines into nested hash tables and
 * hands out pointers to the stored texts. IniLoad does nothing when path and write time match the
 * last load; otherwise it drops the old content and passes headers to OpenSection, key lines to
 * ReadKeyLine and gathered comments to AttachComment. Texts and records come from the attached
 * arena, or from the heap without one. Pointers handed out therefore end with the next IniFree,
 * real reload or arena change.
 */
#include "config/inifile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/commonfunc.h"
#include "config/blockalloc.h"
#include "config/inihash.h"
#include "platform/platform.h"

// One allocation serves both pointers: value lies inside text, so only text is released.
struct IniEntry {
  char* text;         // "key = value"
  const char* value;  // the part of text after "key = "
};

struct IniSection {
  char* name;  // as written in the file
  char* comment;
  IniHashTable keys;
};

// A writeTime of 0 means no complete load is held. The arena is borrowed, not owned, but IniFree
// empties it whole, so nothing else should live in it.
struct IniFile {
  char path[255];
  int64_t writeTime;
  char* headComment;
  IniHashTable sections;
  unsigned keyTableSizeHint;
  BlockAlloc* arena;
};

namespace {

constexpr size_t kPathMax = 254;
constexpr size_t kLineBufferSize = 65536;
constexpr int kLineReadCount = 65535;
constexpr unsigned kSectionTableRequest = 50;
constexpr unsigned kHintThreshold = 10;

void* Allocate(IniFile* ini, size_t size) {
  if (ini->arena != nullptr) return ini->arena->Allocate(size);
  return ::operator new(size, std::nothrow);
}

// Heap memory goes back at once; arena memory goes with the arena's blocks.
void Release(IniFile* ini, void* memory) {
  if (ini->arena == nullptr) ::operator delete(memory);
}

char* CopyText(IniFile* ini, const char* text, size_t length) {
  char* copy = static_cast<char*>(Allocate(ini, length + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// The value-initialization leaves raw pointers null, so a half-built object can go to FreeSection.
// Release runs no destructors; it only gives back the bytes.
template <typename T>
T* Make(IniFile* ini) {
  void* memory = Allocate(ini, sizeof(T));
  return memory != nullptr ? new (memory) T() : nullptr;
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Case-insensitive comparison over at most 255 characters.
bool SamePath(const char* a, const char* b) {
  // A path longer than 254 characters was cut when stored, so its zero at index 254 meets a real
  // character here and the file is loaded again.
  for (size_t i = 0; i < kPathMax + 1; ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    if (a[i] == '\0') return true;
  }
  return true;
}

void FreeSection(IniFile* ini, IniSection* section) {
  for (IniHashNode* node = section->keys.first; node != nullptr; node = node->listNext) {
    IniEntry* entry = static_cast<IniEntry*>(node->object);
    Release(ini, entry->text);
    Release(ini, entry);
  }
  // The table goes after the walk, which runs over its nodes.
  IniHashFree(&section->keys, ini->arena);
  Release(ini, section->name);
  Release(ini, section->comment);
  Release(ini, section);
}

void AppendComment(std::string* pending, const char* line) {
  try {
    pending->append(line);
  } catch (const std::bad_alloc&) {
    pending->clear();  // comments are not needed to read values
  }
}

// The pending comment goes to the section that was current, or to the head
// of the file before any section; it is dropped when no memory is left.
void AttachComment(IniFile* ini, IniSection* current, const std::string& pending) {
  char* copy = CopyText(ini, pending.data(), pending.size());
  if (copy == nullptr) return;
  char** slot = current != nullptr ? &current->comment : &ini->headComment;
  // The copy is made first, so a failed allocation keeps the old comment. A section reopened by a
  // second header has its earlier comment replaced, not extended.
  Release(ini, *slot);
  *slot = copy;
}

// The header name starts after "[" and ends at the first "]" directly
// followed by a line end; without one it runs to the end of the text read.
IniSection* OpenSection(IniFile* ini, const char* name) {
  // For "[a]b]" and a line end the name is "a]b", as the first "]" has no line end after it.
  size_t length = 0;
  while (name[length] != '\0' && !(name[length] == ']' && IsLineEnd(name[length + 1]))) ++length;

  if (ini->sections.bucketCount == 0 && !IniHashCreate(&ini->sections, kSectionTableRequest))
    return nullptr;
  // A repeated header returns the section already there, so its keys join the earlier ones.
  void* existing = IniHashFind(&ini->sections, name, length);
  if (existing != nullptr) return static_cast<IniSection*>(existing);

  IniSection* section = Make<IniSection>(ini);
  if (section == nullptr) return nullptr;
  section->name = CopyText(ini, name, length);
  if (section->name == nullptr || !IniHashInsert(&ini->sections, name, length, section, ini->arena)) {
    FreeSection(ini, section);
    return nullptr;
  }
  return section;
}

// "key = value": one space before and one after "=" are dropped; the line
// end is removed, other trailing blanks stay. Anything else is ignored.
void ReadKeyLine(IniFile* ini, IniSection* section, const char* line) {
  const char* equals = std::strchr(line, '=');
  if (equals == nullptr || equals == line) return;
  size_t keyLength = static_cast<size_t>(equals - line);
  // The caller has skipped leading blanks, so the first character is no space and the key keeps at
  // least one character.
  if (line[keyLength - 1] == ' ') --keyLength;

  const char* value = equals + 1;
  if (*value == ' ') ++value;
  size_t valueLength = 0;
  if (!IsLineEnd(*value)) {
    valueLength = std::strlen(value);
    while (valueLength > 1 && IsLineEnd(value[valueLength - 1])) --valueLength;
  }

  if (section->keys.bucketCount == 0 && !IniHashCreate(&section->keys, ini->keyTableSizeHint))
    return;
  IniEntry* entry = Make<IniEntry>(ini);
  if (entry == nullptr) return;
  // For "port=80" the key is 4 long and the value 2: the text becomes "port = 80", 9 characters
  // plus the zero, and value starts at offset 7.
  size_t textLength = keyLength + 3 + valueLength;
  entry->text = static_cast<char*>(Allocate(ini, textLength + 1));
  if (entry->text == nullptr) {
    Release(ini, entry);
    return;
  }
  std::memcpy(entry->text, line, keyLength);
  std::memcpy(entry->text + keyLength, " = ", 3);
  std::memcpy(entry->text + keyLength + 3, value, valueLength);
  entry->text[textLength] = '\0';
  entry->value = entry->text + keyLength + 3;

  // A key that cannot be stored is dropped and the load goes on, while a section that cannot be
  // opened ends it with -2.
  if (!IniHashInsert(&section->keys, line, keyLength, entry, ini->arena)) {
    Release(ini, entry->text);
    Release(ini, entry);
    return;
  }
  // The latest section to pass 10 keys sets the size asked for in new key tables, so a hint of 40
  // can fall back to 12.
  if (section->keys.count > kHintThreshold) ini->keyTableSizeHint = section->keys.count;
}

}  // namespace

IniFile* IniCreate(unsigned keyTableSizeHint) {
  IniFile* ini = new (std::nothrow) IniFile();
  if (ini != nullptr) ini->keyTableSizeHint = keyTableSizeHint;
  return ini;
}

void IniDestroy(IniFile* ini) {
  if (ini == nullptr) return;
  IniFree(ini);
  delete ini;
}

void IniAttachArena(IniFile* ini, BlockAlloc* arena) {
  // Must come before the switch: Release looks at the current arena to decide whether memory goes
  // back to the heap.
  IniFree(ini);
  ini->arena = arena;
}

int IniLoad(IniFile* ini, const char* path) {
  if (ini->writeTime != 0 && SamePath(ini->path, path) &&
      platform::FileWriteTime(path) == ini->writeTime)
    return 0;

  IniFree(ini);
  std::strncpy(ini->path, path, kPathMax);
  ini->path[kPathMax] = '\0';

  std::FILE* file = platform::OpenReadText(path);
  if (file == nullptr) return -1;
  std::unique_ptr<char[]> line(new (std::nothrow) char[kLineBufferSize]);
  if (line == nullptr) {
    std::fclose(file);
    return -2;
  }

  int result = 0;
  std::string pending;
  IniSection* current = nullptr;
  // A line longer than the buffer arrives in pieces; each is a line of its own.
  while (std::fgets(line.get(), kLineReadCount, file) != nullptr) {
    const char* start = line.get();
    while (IsSpace(*start)) ++start;
    if (*start == ';' || *start == '#') {
      AppendComment(&pending, line.get());
    } else if (*start == '[') {
      // Attached before current changes, because these comment lines stood under the section now
      // being left.
      if (!pending.empty()) {
        AttachComment(ini, current, pending);
        pending.clear();
      }
      current = OpenSection(ini, start + 1);
      if (current == nullptr) {
        result = -2;
        break;
      }
    } else if (current != nullptr) {
      ReadKeyLine(ini, current, start);
    }
  }
  std::fclose(file);
  // Set only after a full read. After a -2 the sections read so far stay, but the zero time makes
  // the next call load again.
  if (result == 0) ini->writeTime = platform::FileWriteTime(path);
  return result;
}

// Null passes through this lookup and IniGetEntry, and IniEntryValue turns it into "", so the
// three can be chained without checks; name itself must not be null.
IniSection* IniGetSection(IniFile* ini, const char* name) {
  if (ini == nullptr) return nullptr;
  return static_cast<IniSection*>(IniHashFind(&ini->sections, name, std::strlen(name)));
}

IniEntry* IniGetEntry(IniSection* section, const char* name) {
  if (section == nullptr) return nullptr;
  return static_cast<IniEntry*>(IniHashFind(&section->keys, name, std::strlen(name)));
}

const char* IniEntryValue(const IniEntry* entry) { return entry != nullptr ? entry->value : ""; }

const char* IniHeadComment(const IniFile* ini) { return ini->headComment; }

const char* IniSectionComment(const IniSection* section) { return section->comment; }

unsigned IniKeyTableSizeHint(const IniFile* ini) { return ini->keyTableSizeHint; }

// The arena is emptied last, since the nodes and texts used above may lie in its blocks. The arena
// pointer and the table size hint stay for the next load; headComment is nulled so that a second
// call does not release it again.
void IniFree(IniFile* ini) {
  for (IniHashNode* node = ini->sections.first; node != nullptr; node = node->listNext)
    FreeSection(ini, static_cast<IniSection*>(node->object));
  IniHashFree(&ini->sections, ini->arena);
  Release(ini, ini->headComment);
  ini->headComment = nullptr;
  if (ini->arena != nullptr) ini->arena->FreeAll();
  ini->path[0] = '\0';
  ini->writeTime = 0;
}
