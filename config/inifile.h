// A small INI reader: sections in brackets, "name = value" lines, comments.
// Names match case-insensitively over their first 64 characters.
#pragma once

class BlockAlloc;
struct IniSection;
struct IniEntry;
struct IniFile;

// A reader with no file, the given key-table size hint and no arena. Null
// when memory is short.
IniFile* IniCreate(unsigned keyTableSizeHint);
// Frees the content (as IniFree) and the reader itself.
void IniDestroy(IniFile* ini);

// Frees the current content, then allocates every later section and entry
// from the arena (null: the heap). The caller keeps the arena object; the
// reader frees its blocks whenever it frees its content.
void IniAttachArena(IniFile* ini, BlockAlloc* arena);

// 0 when loaded (or already loaded from the same path and unchanged since),
// -1 when the file cannot be opened, -2 when a section cannot be made (out
// of memory).
int IniLoad(IniFile* ini, const char* path);

// The section or entry of that name, or null.
IniSection* IniGetSection(IniFile* ini, const char* name);
IniEntry* IniGetEntry(IniSection* section, const char* name);
// The value text of an entry ("" for a null entry).
const char* IniEntryValue(const IniEntry* entry);

// Comment lines (as read, line ends included) before the first header, and
// those between a section's header and the next header; null when none.
const char* IniHeadComment(const IniFile* ini);
const char* IniSectionComment(const IniSection* section);

// The size asked for a section's key table when its first key is met. A load
// raises it to the key count of any section holding more than 10 keys.
unsigned IniKeyTableSizeHint(const IniFile* ini);

// Releases everything the reader holds, and the blocks of an attached arena;
// the reader may be loaded again. The size hint and the arena stay.
void IniFree(IniFile* ini);
