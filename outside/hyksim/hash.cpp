// Hash tables over the byte hash; keys are copied into the table, and the
// table with its buckets and entries lives in the caller's heap.
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

#include "container_memory.hpp"
#include "fallible.hpp"
#include "hyk/hash.h"

namespace {

using Key = std::array<uint8_t, HYK_HASH_OPAQUE_KEY_BYTES>;

// Hashes the whole array, so equal keys must also agree in the bytes the caller did not supply;
// key_of zeroes those.
struct KeyHash {
  size_t operator()(const Key &key) const { return HashFunc_HashBytes(key.data(), key.size()); }
};

}  // namespace

// The record and what it owns share one heap: the name, buckets and entries draw on it through
// heap_allocator, and container_delete reads heap to give back the record's own block.
struct hyk_HashRec {
  using Entry = std::pair<const Key, void *>;
  using Name = std::basic_string<char, std::char_traits<char>, hyksim::heap_allocator<char>>;

  hyk_HashRec(hyk_HeapID heap_, const void *caller, const char *name_, uint32_t key_type_)
      : heap(heap_),
        name(name_, hyksim::heap_allocator<char>(heap_, caller)),
        key_type(key_type_),
        entries(0, KeyHash{}, std::equal_to<Key>{}, hyksim::heap_allocator<Entry>(heap_, caller)) {}

  const hyk_HeapID heap;
  Name name;
  uint32_t key_type;
  std::unordered_map<Key, void *, KeyHash, std::equal_to<Key>, hyksim::heap_allocator<Entry>>
      entries;

  size_t key_bytes() const {
    return key_type == HYK_HASH_KEY_INT ? sizeof(uint64_t) : HYK_HASH_OPAQUE_KEY_BYTES;
  }
  // Copies the caller's key into a zero-filled array. An integer key fills the first 8 bytes and
  // leaves any others zero, so the same integer hashes and compares the same each time. The caller
  // must supply key_bytes() readable bytes.
  Key key_of(const void *key) const {
    Key k{};
    std::memcpy(k.data(), key, key_bytes());
    return k;
  }
};

extern "C" {

// 64-bit FNV-1a.
uint64_t HashFunc_HashBytes(const void *bytes, size_t length) {
  uint64_t hash = 0xcbf29ce484222325ull;
  const auto *p = static_cast<const uint8_t *>(bytes);
  // The xor comes before the multiply, whose product wraps modulo 2^64; a length of 0 gives the
  // starting value.
  for (size_t i = 0; i < length; ++i) hash = (hash ^ p[i]) * 0x100000001b3ull;
  return hash;
}

HYK_ReturnStatus hyk_HashAlloc(const hyk_HashProps *props, hyk_HashTable *table) {
  // Taken outside the lambda, where the return address still belongs to whoever called
  // hyk_HashAlloc.
  const void *caller = __builtin_return_address(0);
  return hyksim::fallible("hyk_HashAlloc", [&] {
    if (!props || !table || !props->name ||
        (props->keyType != HYK_HASH_KEY_INT && props->keyType != HYK_HASH_KEY_OPAQUE))
      return HYK_BAD_PARAM;
    const hyk_HeapID heap = hyksim::container_heap(props->heapID);
    hyk_HashRec *made = nullptr;
    try {
      made = hyksim::container_new<hyk_HashRec>(heap, caller, heap, caller, props->name,
                                                props->keyType);
      if (made && props->numBuckets) made->entries.reserve(props->numBuckets);
    } catch (const std::bad_alloc &) {
      // Here made is set only if reserve threw; when the constructor throws, container_new has
      // already freed the block.
      if (made) hyksim::container_delete(made);
      return HYK_NO_MEMORY;
    }
    if (!made) return HYK_NO_MEMORY;
    *table = made;
    return HYK_OK;
  });
}

HYK_ReturnStatus hyk_HashRelease(hyk_HashTable table) {
  if (!table->entries.empty()) return HYK_BUSY;
  hyksim::container_delete(table);
  return HYK_OK;
}

HYK_ReturnStatus hyk_HashKeyInsert(hyk_HashTable table, const void *key, void *value) {
  return hyksim::fallible("hyk_HashKeyInsert", [&] {
    try {
      // A key already present keeps its old value, and the new one is dropped.
      return table->entries.emplace(table->key_of(key), value).second ? HYK_OK : HYK_EXISTS;
    } catch (const std::bad_alloc &) {
      return HYK_NO_MEMORY;
    }
  });
}

HYK_ReturnStatus hyk_HashKeyFind(hyk_HashTable table, const void *key, void **value) {
  auto it = table->entries.find(table->key_of(key));
  if (it == table->entries.end()) return HYK_NOT_FOUND;
  *value = it->second;
  return HYK_OK;
}

HYK_ReturnStatus hyk_HashKeyDelete(hyk_HashTable table, const void *key, void **value) {
  auto it = table->entries.find(table->key_of(key));
  if (it == table->entries.end()) return HYK_NOT_FOUND;
  // A caller with no use for the removed value passes null.
  if (value) *value = it->second;
  table->entries.erase(it);
  return HYK_OK;
}

// Entries leave through the callback's answer, since erase hands back the next position. The
// callback must not delete the current entry itself or insert, as either can invalidate the
// iterator. A stop also counts as HYK_OK.
HYK_ReturnStatus hyk_HashKeyIterate(hyk_HashTable table, hyk_HashIterFunc func, void *data) {
  for (auto it = table->entries.begin(); it != table->entries.end();) {
    switch (func(table, it->first.data(), it->second, data)) {
      case HYK_HASH_ITER_STOP:
        return HYK_OK;
      case HYK_HASH_ITER_DELETE:
        it = table->entries.erase(it);
        break;
      default:
        ++it;
    }
  }
  return HYK_OK;
}

HYK_ReturnStatus hyk_HashDeleteAll(hyk_HashTable table) {
  table->entries.clear();
  return HYK_OK;
}
}
