/*
 * Stores objects under case-folded names for the INI reader. Insert and find turn a name into the
 * same key, hash it and search one bucket chain. Each node also sits in an insertion-order list,
 * which growing and freeing walk instead of the buckets. The table must be made before the first
 * insert, and the inserts and the free must agree on whether an arena is used, since that decides
 * who releases the nodes.
 */
#include "config/inihash.h"

#include <cstring>
#include <new>

#include "common/commonfunc.h"
#include "config/blockalloc.h"

namespace {

// Must stay ascending: IniBucketCountFor takes the first prime that fits, and Grow steps to the
// following one.
constexpr unsigned kPrimes[] = {
    5,         11,        19,        53,        107,       223,       463,       983,
    1979,      3907,      7963,      16229,     32531,     65407,     130987,    262237,
    524521,    1048793,   2097397,   4194103,   8388857,   16777447,  33554201,  67108961,
    134217487, 268435697, 536870683, 1073741621, 2147483399};
constexpr size_t kPrimeCount = sizeof kPrimes / sizeof kPrimes[0];

// The name's table key: A to Z lowered, cut to kIniNameKeyMax characters.
size_t MakeKey(const char* name, size_t length, char* key) {
  if (length > kIniNameKeyMax) length = kIniNameKeyMax;
  for (size_t i = 0; i < length; ++i) key[i] = AsciiLower(name[i]);
  return length;
}

IniHashNode* FindNode(const IniHashTable* table, const char* key, size_t length, unsigned hash) {
  for (IniHashNode* node = table->buckets[hash % table->bucketCount]; node != nullptr;
       node = node->chainNext) {
    // The stored name has no terminator, so the lengths must agree before memcmp reads that many
    // bytes.
    if (node->hash == hash && node->length == length && std::memcmp(node->name, key, length) == 0)
      return node;
  }
  return nullptr;
}

// Moves every entry into a bucket array of the next prime; does nothing when
// the last prime is in use or memory is short.
void Grow(IniHashTable* table) {
  size_t index = 0;
  while (index < kPrimeCount && kPrimes[index] != table->bucketCount) ++index;
  if (index + 1 >= kPrimeCount) return;
  unsigned newCount = kPrimes[index + 1];
  IniHashNode** buckets = new (std::nothrow) IniHashNode*[newCount]();
  if (buckets == nullptr) return;
  // The insertion list stays as it is; only chainNext is rebuilt, from the stored hash without
  // reading the name again.
  for (IniHashNode* node = table->first; node != nullptr; node = node->listNext) {
    IniHashNode*& head = buckets[node->hash % newCount];
    node->chainNext = head;
    head = node;
  }
  delete[] table->buckets;
  table->buckets = buckets;
  table->bucketCount = newCount;
}

}  // namespace

unsigned IniElfHash(const char* bytes, size_t length) {
  unsigned hash = 0;
  for (size_t i = 0; i < length; ++i) {
    // A byte above 0x7F counts as negative, as a signed char would.
    hash = (hash << 4) + static_cast<unsigned>(static_cast<int>(static_cast<signed char>(bytes[i])));
    // Folds the top four bits back in at bits 4 to 7 and clears them, so the hash stays below
    // 0x10000000 and the next shift loses no bits.
    unsigned high = hash & 0xF0000000u;
    if (high != 0) hash ^= high >> 24;
    hash &= ~high;
  }
  return hash;
}

// A request of 0 gives 5, 11 gives 11 and 12 gives 19.
unsigned IniBucketCountFor(unsigned requested) {
  for (unsigned prime : kPrimes) {
    if (prime >= requested) return prime;
  }
  return kPrimes[kPrimeCount - 1];
}

bool IniHashCreate(IniHashTable* table, unsigned requestedBuckets) {
  unsigned count = IniBucketCountFor(requestedBuckets);
  table->buckets = new (std::nothrow) IniHashNode*[count]();
  if (table->buckets == nullptr) return false;
  table->bucketCount = count;
  return true;
}

bool IniHashInsert(IniHashTable* table, const char* name, size_t nameLength, void* object,
                   BlockAlloc* arena) {
  if (table->bucketCount == 0) return false;
  char key[kIniNameKeyMax];
  size_t length = MakeKey(name, nameLength, key);
  unsigned hash = IniElfHash(key, length);
  // Checked before allocating, so a duplicate uses no arena memory.
  if (FindNode(table, key, length, hash) != nullptr) return false;

  void* memory = arena != nullptr ? arena->Allocate(sizeof(IniHashNode))
                                  : ::operator new(sizeof(IniHashNode), std::nothrow);
  if (memory == nullptr) return false;
  IniHashNode* node = new (memory) IniHashNode();
  node->hash = hash;
  node->length = length;
  node->object = object;
  std::memcpy(node->name, key, length);

  IniHashNode*& head = table->buckets[hash % table->bucketCount];
  node->chainNext = head;
  head = node;
  node->listPrevious = table->last;
  if (table->last != nullptr) table->last->listNext = node;
  else table->first = node;
  table->last = node;
  ++table->count;

  // With 5 buckets the sixth entry moves the table to 11. When Grow gets no memory the old buckets
  // stay in use and the insert still succeeds.
  if (table->count > table->bucketCount) Grow(table);
  return true;
}

void* IniHashFind(const IniHashTable* table, const char* name, size_t nameLength) {
  if (table->bucketCount == 0) return nullptr;
  char key[kIniNameKeyMax];
  size_t length = MakeKey(name, nameLength, key);
  IniHashNode* node = FindNode(table, key, length, IniElfHash(key, length));
  return node != nullptr ? node->object : nullptr;
}

void IniHashFree(IniHashTable* table, BlockAlloc* arena) {
  if (arena == nullptr) {
    IniHashNode* node = table->first;
    while (node != nullptr) {
      IniHashNode* next = node->listNext;
      ::operator delete(node);
      node = next;
    }
  }
  // The bucket array comes from the heap even when the nodes come from an arena.
  delete[] table->buckets;
  *table = IniHashTable();
}
