// A small INI reader: sections in brackets, "name = value" lines, comments.
// Names match case-insensitively over their first 64 characters.
#pragma once

#include <cstdint>
#include <ctime>

struct IniSection;
struct IniEntry;
struct IniFile;
struct BlockAlloc;

// A reader with no file, the given key-table size hint and no arena.
IniFile* IniCreate(unsigned keyTableSizeHint);
void IniDestroy(IniFile* ini);

// 0 when loaded (or already loaded and unchanged), -1 when the file cannot be
// opened, -2 when a section cannot be made.
int IniLoad(IniFile* ini, const char* path);
IniSection* IniGetSection(IniFile* ini, const char* name);
IniEntry* IniGetEntry(IniSection* section, const char* name);
// The value text of an entry.
const char* IniEntryValue(const IniEntry* entry);
// Releases everything the reader holds; the reader may be loaded again.
void IniFree(IniFile* ini);
