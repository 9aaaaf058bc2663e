// Bit vectors whose single-bit operations are atomic.
#pragma once

#include "hyk/sched_types.h"

typedef struct hyk_BitVectorRec hyk_BitVector;

#define HYK_BITVECTOR_NONE 0xffffffffu

HYK_BEGIN_DECLS
hyk_BitVector *hyk_BitVectorAlloc(hyk_HeapID heapID, uint32_t bits);
hyk_BitVector *hyk_BitVectorDuplicate(hyk_HeapID heapID, const hyk_BitVector *from);
void hyk_BitVectorFree(hyk_HeapID heapID, hyk_BitVector *bv);
uint32_t hyk_BitVectorSize(const hyk_BitVector *bv);
void hyk_BitVectorSet(hyk_BitVector *bv, uint32_t bit);
void hyk_BitVectorClear(hyk_BitVector *bv, uint32_t bit);
bool hyk_BitVectorTest(const hyk_BitVector *bv, uint32_t bit);
// Both give the bit's previous value.
bool hyk_BitVectorTestAndSet(hyk_BitVector *bv, uint32_t bit);
bool hyk_BitVectorTestAndClear(hyk_BitVector *bv, uint32_t bit);
// The first bit from start on that equals value, or HYK_BITVECTOR_NONE.
uint32_t hyk_BitVectorNextBit(const hyk_BitVector *bv, uint32_t start, bool value);
HYK_END_DECLS
