// Hash tables with integer or 32-byte opaque keys, and the byte hash.
#pragma once

#include "hyk/sched_types.h"

typedef struct hyk_HashRec *hyk_HashTable;

enum { HYK_HASH_KEY_INT = 1, HYK_HASH_KEY_OPAQUE = 2 };
#define HYK_HASH_OPAQUE_KEY_BYTES 32u

typedef struct hyk_HashProps {
  const char *name;
  hyk_ModuleID moduleID;
  hyk_HeapID heapID;
  uint32_t keyType;     // HYK_HASH_KEY_INT (a uint64_t) or HYK_HASH_KEY_OPAQUE
  uint32_t numBuckets;  // a hint; 0 lets the table choose
} hyk_HashProps;

// What an iteration callback asks for after seeing one entry.
typedef enum hyk_HashIterAction {
  HYK_HASH_ITER_CONTINUE = 0,
  HYK_HASH_ITER_STOP = 1,
  HYK_HASH_ITER_DELETE = 2,
} hyk_HashIterAction;
typedef hyk_HashIterAction (*hyk_HashIterFunc)(hyk_HashTable table, const void *key, void *value,
                                               void *data);

HYK_BEGIN_DECLS
uint64_t HashFunc_HashBytes(const void *bytes, size_t length);
HYK_ReturnStatus hyk_HashAlloc(const hyk_HashProps *props, hyk_HashTable *table);
// HYK_BUSY while entries remain.
HYK_ReturnStatus hyk_HashRelease(hyk_HashTable table);
// key points to the key (a uint64_t, or 32 bytes). HYK_EXISTS for a present key.
HYK_ReturnStatus hyk_HashKeyInsert(hyk_HashTable table, const void *key, void *value);
HYK_ReturnStatus hyk_HashKeyFind(hyk_HashTable table, const void *key, void **value);
// Gives the deleted entry's value (value may be null).
HYK_ReturnStatus hyk_HashKeyDelete(hyk_HashTable table, const void *key, void **value);
HYK_ReturnStatus hyk_HashKeyIterate(hyk_HashTable table, hyk_HashIterFunc func, void *data);
HYK_ReturnStatus hyk_HashDeleteAll(hyk_HashTable table);
HYK_END_DECLS
