// The name table of the INI reader: a hash table with separate chaining whose
// entries also form a list in insertion order. Names match over their first
// 64 characters with A to Z lowered.
#pragma once

#include <cstddef>

class BlockAlloc;

constexpr size_t kIniNameKeyMax = 64;

struct IniHashNode {
  unsigned hash;
  size_t length;
  void* object;
  IniHashNode* chainNext;
  IniHashNode* listPrevious;
  IniHashNode* listNext;
  char name[kIniNameKeyMax];  // the lowered name, not terminated
};

struct IniHashTable {
  unsigned bucketCount = 0;  // 0 until the table is made
  IniHashNode** buckets = nullptr;
  IniHashNode* first = nullptr;  // insertion order
  IniHashNode* last = nullptr;
  unsigned count = 0;
};

// The ELF hash over the bytes, each taken as a signed value.
unsigned IniElfHash(const char* bytes, size_t length);

// The first prime of the table's list not below requested (the last prime
// when requested is above them all).
unsigned IniBucketCountFor(unsigned requested);

// Makes the bucket array of an empty table. False when memory is short.
bool IniHashCreate(IniHashTable* table, unsigned requestedBuckets);

// Adds object under the name; false when the name is already there (the
// first stays) or no node can be had. Nodes come from the arena when one is
// given, else from the heap. The table grows to the next prime when its
// entries outnumber its buckets.
bool IniHashInsert(IniHashTable* table, const char* name, size_t nameLength, void* object,
                   BlockAlloc* arena);

// The object stored under the name, or null (also for a table never made).
void* IniHashFind(const IniHashTable* table, const char* name, size_t nameLength);

// Releases the bucket array and, when no arena is given, the nodes; leaves an
// empty table. The stored objects stay the caller's.
void IniHashFree(IniHashTable* table, BlockAlloc* arena);
