// Intrusive red-black trees: the records carry the node.
#pragma once

#include "hyk/sched_types.h"

typedef struct hyk_RBNode {
  struct hyk_RBNode *left, *right, *parent;
  bool red;
} hyk_RBNode;

// Negative, 0 or positive as a sorts before, with or after b.
typedef int (*hyk_RBCompare)(const hyk_RBNode *a, const hyk_RBNode *b);
typedef void (*hyk_RBWalkFunc)(hyk_RBNode *node, void *data);

typedef struct hyk_RBTree {
  hyk_RBNode *root;
  hyk_RBCompare compare;
} hyk_RBTree;

HYK_BEGIN_DECLS
void hyk_RBTreeCreate(hyk_RBTree *tree, hyk_RBCompare compare);
// Empties the tree; the records stay the caller's.
void hyk_RBTreeDestroy(hyk_RBTree *tree);
// Null when inserted; else the record equal to node, and node is not inserted.
hyk_RBNode *hyk_RBTreeInsert(hyk_RBTree *tree, hyk_RBNode *node);
void hyk_RBTreeRemove(hyk_RBTree *tree, hyk_RBNode *node);
hyk_RBNode *hyk_RBTreeFind(const hyk_RBTree *tree, const hyk_RBNode *key);
// In ascending order.
void hyk_RBTreeWalk(const hyk_RBTree *tree, hyk_RBWalkFunc func, void *data);
HYK_END_DECLS
