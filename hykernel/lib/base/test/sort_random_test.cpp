// The heap sort beside std::sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "hykbase/helpers.h"

namespace {

// The keys are copied out because a caller may pass an unaligned address, as compare_records does.
// Comparing instead of subtracting keeps a 64-bit difference from being cut down to an int.
int compare_keys(const void *a, const void *b) {
  uint64_t x, y;
  memcpy(&x, a, sizeof x);
  memcpy(&y, b, sizeof y);
  return x < y ? -1 : x > y;
}

TEST(Heapsort, SortsDistinctKeysAsStdSort) {
  std::mt19937_64 random(7);
  std::vector<uint64_t> keys(10000);
  // The shift clears the low 14 bits, and i stays below 10000, which is less than 2^14 = 16384, so
  // the index alone makes each key unique.
  for (size_t i = 0; i < keys.size(); i++) keys[i] = random() << 14 | i; // distinct
  std::vector<uint64_t> expected = keys;
  std::sort(expected.begin(), expected.end());
  uint64_t scratch;
  ASSERT_EQ(0, heapsort(keys.data(), keys.size(), sizeof keys[0], compare_keys, &scratch));
  EXPECT_EQ(expected, keys);
}

// An element size that is no multiple of a word, with the order given by
// the context.
struct Record {
  uint8_t bytes[13];
};

int compare_records(const void *a, const void *b, void *context) {
  // The key is the last 8 of the 13 bytes, 5 to 12.
  int order = compare_keys(static_cast<const Record *>(a)->bytes + 5,
                           static_cast<const Record *>(b)->bytes + 5);
  return *static_cast<int *>(context) * order;
}

TEST(Heapsort, SortsOddSizedRecordsByTheContextsOrder) {
  std::mt19937_64 random(9);
  std::vector<Record> records(1001);
  for (auto &record : records) {
    for (auto &byte : record.bytes) byte = static_cast<uint8_t>(random());
  }
  // 1 sorts ascending and -1 descending; the second pass starts from the first one's result, which
  // is in the opposite order.
  for (int descending : {1, -1}) {
    Record scratch;
    ASSERT_EQ(0, heapsort64_r(records.data(), records.size(), sizeof(Record), compare_records,
                              &descending, &scratch));
    for (size_t i = 1; i < records.size(); i++) {
      // Neighbours may compare equal, so the test is for at most 0.
      ASSERT_LE(compare_records(&records[i - 1], &records[i], &descending), 0) << i;
    }
  }
}

} // namespace
