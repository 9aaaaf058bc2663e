// Containers: hash tables, RB trees, rings, bit vectors and histograms.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "hyk/bitvector.h"
#include "hyk/bufring.h"
#include "hyk/hash.h"
#include "hyk/heap.h"
#include "hyk/histogram.h"
#include "hyk/rbtree.h"

namespace {

// Tests the containers through their public C calls: hash tables, red-black trees, rings, bit
// vectors and histograms. Most cases run on one thread and follow a small example through its
// limits: duplicates, full and empty, the last bit, the bucket edges. One case lets several
// threads share a ring and counts each item. The last one runs four of the containers through the
// same steps in a large and in a tiny heap, and compares the heap's live blocks.
TEST(HashTables, IntegerAndOpaqueKeys) {
  for (const uint32_t key_type : {HYK_HASH_KEY_INT, HYK_HASH_KEY_OPAQUE}) {
    hyk_HashProps props{"table", 1, 0, key_type, 0};
    hyk_HashTable table = nullptr;
    ASSERT_EQ(hyk_HashAlloc(&props, &table), HYK_OK);
    // Zeroed so that two keys differ only in the bytes the test sets.
    std::array<uint8_t, 32> key{};
    int a = 1, b = 2;
    key[0] = 5;
    EXPECT_EQ(hyk_HashKeyInsert(table, key.data(), &a), HYK_OK);
    // A duplicate must not replace the stored value either: the find below still expects &a.
    EXPECT_EQ(hyk_HashKeyInsert(table, key.data(), &b), HYK_EXISTS);
    key[0] = 6;
    EXPECT_EQ(hyk_HashKeyInsert(table, key.data(), &b), HYK_OK);
    if (key_type == HYK_HASH_KEY_OPAQUE) {
      key[31] = 1;  // the last byte counts in an opaque key
      EXPECT_EQ(hyk_HashKeyInsert(table, key.data(), &b), HYK_OK);
    }
    void *value = nullptr;
    key = {};
    key[0] = 5;
    EXPECT_EQ(hyk_HashKeyFind(table, key.data(), &value), HYK_OK);
    EXPECT_EQ(value, &a);
    // Key 6 and, for opaque keys, two more entries are in the table besides the deletion to come,
    // and a table with entries cannot be released.
    EXPECT_EQ(hyk_HashRelease(table), HYK_BUSY);
    EXPECT_EQ(hyk_HashKeyDelete(table, key.data(), &value), HYK_OK);
    EXPECT_EQ(value, &a);
    EXPECT_EQ(hyk_HashKeyFind(table, key.data(), &value), HYK_NOT_FOUND);
    int seen = 0;
    hyk_HashKeyIterate(
        table,
        [](hyk_HashTable, const void *, void *, void *data) {
          ++*static_cast<int *>(data);
          // Deleting while iterating empties the table, which the final release depends on.
          return HYK_HASH_ITER_DELETE;
        },
        &seen);
    // Opaque keys: three inserted and one deleted leave 2. Integer keys: two inserted and one
    // deleted leave 1.
    EXPECT_EQ(seen, key_type == HYK_HASH_KEY_OPAQUE ? 2 : 1);
    EXPECT_EQ(hyk_HashRelease(table), HYK_OK);
  }
  // The same bytes in another order must hash differently, which a plain sum of the bytes would
  // fail.
  EXPECT_NE(HashFunc_HashBytes("ab", 2), HashFunc_HashBytes("ba", 2));
}

// The node has to stay the first member, because the comparison and the walk cast a node pointer
// straight to a Record.
struct Record {
  hyk_RBNode node;
  int key;
};

int compare(const hyk_RBNode *a, const hyk_RBNode *b) {
  const int ka = reinterpret_cast<const Record *>(a)->key, kb = reinterpret_cast<const Record *>(b)->key;
  // Gives -1, 0 or 1 without a subtraction of keys that could overflow: 3 against 5 is 0 - 1 = -1.
  return (ka > kb) - (ka < kb);
}

// Checks the red-black rules and returns the black height.
int check(const hyk_RBNode *n) {
  // An empty subtree counts as one black node.
  if (!n) return 1;
  if (n->red) {
    EXPECT_FALSE((n->left && n->left->red) || (n->right && n->right->red));
  }
  if (n->left) {
    EXPECT_EQ(n->left->parent, n);
  }
  if (n->right) {
    EXPECT_EQ(n->right->parent, n);
  }
  // Both subtrees must have the same black height at each node, so the left one can stand for both
  // in the result.
  const int left = check(n->left), right = check(n->right);
  EXPECT_EQ(left, right);
  // Only black nodes add to the height: a lone black node returns 2, a lone red one 1.
  return left + !n->red;
}

TEST(RBTrees, StayBalancedAndOrderedThroughInsertsAndRemoves) {
  std::vector<Record> records(500);
  for (int i = 0; i < 500; ++i) records[i].key = i;
  // A fixed seed keeps the insertion order the same from run to run, so a failure can be repeated.
  std::mt19937 random(7);
  std::shuffle(records.begin(), records.end(), random);
  hyk_RBTree tree;
  hyk_RBTreeCreate(&tree, compare);
  for (Record &r : records) EXPECT_EQ(hyk_RBTreeInsert(&tree, &r.node), nullptr);
  // Key 42 is already among 0 to 499, so the insert must return the node in the tree and not link
  // this one.
  Record duplicate{{}, 42};
  hyk_RBNode *equal = hyk_RBTreeInsert(&tree, &duplicate.node);
  ASSERT_NE(equal, nullptr);
  EXPECT_EQ(reinterpret_cast<Record *>(equal)->key, 42);
  check(tree.root);
  // Every second record of the shuffled order goes, so the removed keys are scattered; 250 of the
  // 500 remain.
  for (size_t i = 0; i < records.size(); i += 2) hyk_RBTreeRemove(&tree, &records[i].node);
  check(tree.root);
  std::vector<int> walked;
  hyk_RBTreeWalk(&tree, [](hyk_RBNode *n, void *data) {
    static_cast<std::vector<int> *>(data)->push_back(reinterpret_cast<Record *>(n)->key);
  }, &walked);
  EXPECT_EQ(walked.size(), 250u);
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  // The probe only carries a key to compare and is never linked. Record 1 was kept and record 0
  // removed, so one search hits and the other misses.
  Record probe{{}, records[1].key};
  EXPECT_EQ(hyk_RBTreeFind(&tree, &probe.node), &records[1].node);
  probe.key = records[0].key;
  EXPECT_EQ(hyk_RBTreeFind(&tree, &probe.node), nullptr);
}

TEST(Rings, CapacityMustBeAPowerOfTwoAndFullAndEmptyAreReported) {
  hyk_Bufring ring = nullptr;
  // 1000 is not a power of two. With 4, all four places must be usable: the fifth item is the
  // first to be refused.
  EXPECT_EQ(hyk_BufringCreate(0, 1000, &ring), HYK_BAD_PARAM);
  ASSERT_EQ(hyk_BufringCreate(0, 4, &ring), HYK_OK);
  int items[5];
  for (int i = 0; i < 4; ++i) EXPECT_EQ(hyk_BufringEnqueueOne(ring, &items[i]), HYK_OK);
  EXPECT_EQ(hyk_BufringEnqueueOne(ring, &items[4]), HYK_NO_RESOURCES);
  EXPECT_EQ(hyk_BufringCount(ring), 4u);
  void *item = nullptr;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(hyk_BufringDequeueOne(ring, &item), HYK_OK);
    // Items come out in the order they went in.
    EXPECT_EQ(item, &items[i]);
  }
  EXPECT_EQ(hyk_BufringDequeueOne(ring, &item), HYK_NOT_FOUND);
  hyk_BufringDestroy(ring);
}

TEST(Rings, FourProducersAndFourConsumersPassEveryItemOnce) {
  constexpr uintptr_t kPerProducer = 1000000;
  constexpr int kThreads = 4;
  hyk_Bufring ring = nullptr;
  ASSERT_EQ(hyk_BufringCreate(0, 1024, &ring), HYK_OK);
  // One counter for each of the 4,000,000 items, at the index of the item's number less one.
  std::vector<std::atomic<uint8_t>> seen(kPerProducer * kThreads);
  std::atomic<uintptr_t> consumed{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < kThreads; ++p)
    threads.emplace_back([&, p] {
      for (uintptr_t i = 0; i < kPerProducer; ++i) {
        // The 1 keeps the first item from being a null pointer. Producer 0 starts at 1, and
        // producer 3 ends at 3 * 1000000 + 999999 + 1 = 4000000.
        void *item = reinterpret_cast<void *>(p * kPerProducer + i + 1);
        while (hyk_BufringEnqueueOne(ring, item) != HYK_OK) std::this_thread::yield();
      }
    });
  for (int c = 0; c < kThreads; ++c)
    threads.emplace_back([&] {
      void *item = nullptr;
      // An empty ring does not end a consumer, since producers may only be behind; the shared
      // total does.
      while (consumed.load() < kPerProducer * kThreads) {
        if (hyk_BufringDequeueOne(ring, &item) != HYK_OK) continue;
        seen[reinterpret_cast<uintptr_t>(item) - 1].fetch_add(1);
        consumed.fetch_add(1);
      }
    });
  for (auto &t : threads) t.join();
  // An item handed out twice would leave a 2 here, and one never handed out a 0.
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const auto &n) { return n.load() == 1; }));
  hyk_BufringDestroy(ring);
}

TEST(BitVectors, SetClearTestAndNextBit) {
  // 130 is not a multiple of a word's bits, so bit 129 lies in a last word that is only partly
  // used.
  hyk_BitVector *bv = hyk_BitVectorAlloc(0, 130);
  ASSERT_NE(bv, nullptr);
  EXPECT_EQ(hyk_BitVectorNextBit(bv, 0, true), HYK_BITVECTOR_NONE);
  // The result is the bit's earlier state, so the first call gives false and the second true.
  EXPECT_FALSE(hyk_BitVectorTestAndSet(bv, 64));
  EXPECT_TRUE(hyk_BitVectorTestAndSet(bv, 64));
  hyk_BitVectorSet(bv, 129);
  EXPECT_EQ(hyk_BitVectorNextBit(bv, 0, true), 64u);
  // Starting at 65 passes over bit 64, which is set, and finds the next one.
  EXPECT_EQ(hyk_BitVectorNextBit(bv, 65, true), 129u);
  for (uint32_t bit = 0; bit < 64; ++bit) hyk_BitVectorSet(bv, bit);
  EXPECT_EQ(hyk_BitVectorNextBit(bv, 60, false), 65u);  // not 64: set, nor a bit past a word
  hyk_BitVector *copy = hyk_BitVectorDuplicate(0, bv);
  // Clearing the bit in the copy must not reach the original, which would happen if both shared
  // their storage.
  EXPECT_TRUE(hyk_BitVectorTestAndClear(copy, 129));
  EXPECT_FALSE(hyk_BitVectorTest(copy, 129));
  EXPECT_TRUE(hyk_BitVectorTest(bv, 129));
  hyk_BitVectorClear(bv, 129);
  // Bits 0 to 64 are still set, so a search from 65 must find none and not wrap round to the
  // start.
  EXPECT_EQ(hyk_BitVectorNextBit(bv, 65, true), HYK_BITVECTOR_NONE);
  hyk_BitVectorFree(0, copy);
  hyk_BitVectorFree(0, bv);
}

TEST(Histograms, NLimitsMakeNPlusOneBuckets) {
  const int64_t limits[] = {10, 100, 1000};
  Histogram_Handle h = Histogram_NewWithRA(0, limits, 3, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(Histogram_NumBuckets(h), 4u);
  for (int64_t value : {-5, 10, 11, 100, 5000, 1000}) Histogram_Insert(h, value);
  EXPECT_EQ(Histogram_Count(h), 6u);
  // A limit belongs to the bucket below it: -5 and 10 fall in the first, 11 and 100 in the second,
  // 1000 in the third and 5000 above them all.
  const uint64_t expected[] = {2, 2, 1, 1};
  for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(Histogram_BucketCount(h, b), expected[b]) << b;
  Histogram_Delete(0, h);
  // Limits have to ascend; otherwise no histogram is made.
  const int64_t unsorted[] = {5, 1};
  EXPECT_EQ(Histogram_NewWithRA(0, unsorted, 2, nullptr), nullptr);
}

// Each container is made in the heap it names, gives every block back when
// destroyed, and fails cleanly when the heap cannot hold it.
TEST(ContainerMemory, ComesFromTheNamedHeapAndGoesBackToIt) {
  // make reports failure with false and must then leave nothing in the heap. destroy is given the
  // heap because some of the containers need it to free themselves.
  struct container_s {
    const char *name;
    bool (*make)(hyk_HeapID heap, void **made);
    void (*destroy)(hyk_HeapID heap, void *made);
  };
  static const container_s containers[] = {
      {"hash table",
       [](hyk_HeapID heap, void **made) {
         hyk_HashProps props{"inHeap", 1, heap, HYK_HASH_KEY_INT, 0};
         hyk_HashTable table = nullptr;
         if (hyk_HashAlloc(&props, &table) != HYK_OK) return false;
         const uint64_t key = 7;
         // An entry is added so that its memory is counted as well; the value is just a pointer at
         // hand.
         if (hyk_HashKeyInsert(table, &key, table) != HYK_OK) {
           // The table itself was made, so it has to be released here or its blocks would still be
           // live in the final check.
           hyk_HashRelease(table);
           return false;
         }
         *made = table;
         return true;
       },
       [](hyk_HeapID, void *made) {
         auto *table = static_cast<hyk_HashTable>(made);
         // Emptied first, since a table with entries refuses to be released.
         hyk_HashDeleteAll(table);
         EXPECT_EQ(hyk_HashRelease(table), HYK_OK);
       }},
      {"ring",
       [](hyk_HeapID heap, void **made) {
         return hyk_BufringCreate(heap, 64, reinterpret_cast<hyk_Bufring *>(made)) == HYK_OK;
       },
       [](hyk_HeapID, void *made) { hyk_BufringDestroy(static_cast<hyk_Bufring>(made)); }},
      {"bit vector",
       [](hyk_HeapID heap, void **made) {
         return (*made = hyk_BitVectorAlloc(heap, 1000)) != nullptr;
       },
       [](hyk_HeapID heap, void *made) {
         hyk_BitVectorFree(heap, static_cast<hyk_BitVector *>(made));
       }},
      {"histogram",
       [](hyk_HeapID heap, void **made) {
         const int64_t limits[] = {1, 2, 3};
         return (*made = Histogram_NewWithRA(heap, limits, 3, nullptr)) != nullptr;
       },
       [](hyk_HeapID heap, void *made) {
         Histogram_Delete(heap, static_cast<Histogram_Handle>(made));
       }},
  };
  for (const container_s &c : containers) {
    SCOPED_TRACE(c.name);
    // The first heap, of 1 MiB, holds any of these containers; the second, of 16 bytes, holds
    // none, which forces the failure path.
    for (const uint64_t maximum : {uint64_t{1} << 20, uint64_t{16}}) {
      hyk_HeapCreateProps props = {};
      hyk_NameInitialize(&props.name, "containers");
      props.maximum = maximum;
      hyk_HeapID heap = 0;
      ASSERT_EQ(hyk_HeapCreate(&props, &heap), HYK_OK);
      void *made = nullptr;
      const bool fits = maximum > 16;
      ASSERT_EQ(c.make(heap, &made), fits);
      hyk_HeapProps used = {};
      ASSERT_EQ(hyk_HeapGetProperties(heap, &used), HYK_OK);
      if (fits) {
        // Shows that the container's memory came from this heap; otherwise the zero expected below
        // would prove nothing.
        EXPECT_GT(used.liveBlocks, 0u);
        c.destroy(heap, made);
        ASSERT_EQ(hyk_HeapGetProperties(heap, &used), HYK_OK);
      }
      // Reached on both paths: after a destroy, and after a failed make, which must have given
      // back whatever it had allocated.
      EXPECT_EQ(used.liveBlocks, 0u);
      EXPECT_EQ(hyk_HeapDestroy(heap), HYK_OK);
    }
  }
}

}  // namespace
