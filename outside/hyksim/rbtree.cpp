// Intrusive red-black trees (null leaves count as black).
#include "hyk/rbtree.h"

namespace {

// Keeps nodes embedded in the caller's records in compare order and balanced by colour: the root
// is black, no red node has a red child, and every path down to a null passes the same number of
// black nodes. Insertion and removal first change the links as in a plain search tree, then
// fix_insert or fix_remove recolours and rotates until these rules hold again. Nothing is
// allocated or freed here, and no lock is taken.
bool is_red(const hyk_RBNode *n) { return n && n->red; }

void rotate(hyk_RBTree *t, hyk_RBNode *x, bool left) {
  hyk_RBNode *y = left ? x->right : x->left;
  // A reference to y's link, not a copy: the subtree there goes to x first, and a later step
  // stores x in the same link. y must not be null.
  hyk_RBNode *&inner = left ? y->left : y->right;
  (left ? x->right : x->left) = inner;
  if (inner) inner->parent = x;
  y->parent = x->parent;
  if (!x->parent) t->root = y;
  else if (x == x->parent->left) x->parent->left = y;
  else x->parent->right = y;
  inner = x;
  x->parent = y;
}

void fix_insert(hyk_RBTree *t, hyk_RBNode *z) {
  while (is_red(z->parent)) {
    hyk_RBNode *p = z->parent, *g = p->parent;
    const bool p_left = p == g->left;
    hyk_RBNode *uncle = p_left ? g->right : g->left;
    if (is_red(uncle)) {
      p->red = uncle->red = false;
      g->red = true;
      z = g;
      continue;
    }
    // A bent path is straightened first. After inserting 10, 30, 20, the 20 is rotated above 30,
    // and the rotation about 10 then leaves black 20 over red 10 and 30.
    if (z == (p_left ? p->right : p->left)) {
      z = p;
      rotate(t, z, p_left);
      p = z->parent;
    }
    p->red = false;
    g->red = true;
    rotate(t, g, !p_left);
  }
  t->root->red = false;
}

void transplant(hyk_RBTree *t, hyk_RBNode *u, hyk_RBNode *v) {
  if (!u->parent) t->root = v;
  else if (u == u->parent->left) u->parent->left = v;
  else u->parent->right = v;
  if (v) v->parent = u->parent;
}

// x (possibly null) stands where a black node left, below parent.
void fix_remove(hyk_RBTree *t, hyk_RBNode *x, hyk_RBNode *parent) {
  while (x != t->root && !is_red(x)) {
    const bool x_left = x == parent->left;
    hyk_RBNode *w = x_left ? parent->right : parent->left;
    if (is_red(w)) {
      w->red = false;
      parent->red = true;
      rotate(t, parent, x_left);
      w = x_left ? parent->right : parent->left;
    }
    hyk_RBNode *near = x_left ? w->left : w->right, *far = x_left ? w->right : w->left;
    // Reddening w takes one black from its side too, so the whole subtree is one short and the
    // problem moves up to parent. A red parent ends the loop and is blackened after it.
    if (!is_red(near) && !is_red(far)) {
      w->red = true;
      x = parent;
      parent = x->parent;
      continue;
    }
    if (!is_red(far)) {
      near->red = false;
      w->red = true;
      rotate(t, w, !x_left);
      w = x_left ? parent->right : parent->left;
      far = x_left ? w->right : w->left;
    }
    w->red = parent->red;
    parent->red = false;
    far->red = false;
    rotate(t, parent, x_left);
    x = t->root;
  }
  if (x) x->red = false;
}

void walk(hyk_RBNode *n, hyk_RBWalkFunc func, void *data) {
  if (!n) return;
  walk(n->left, func, data);
  hyk_RBNode *right = n->right;  // func may unlink n's record elsewhere, never this tree's links
  func(n, data);
  walk(right, func, data);
}

}  // namespace

extern "C" {

void hyk_RBTreeCreate(hyk_RBTree *tree, hyk_RBCompare compare) {
  tree->root = nullptr;
  tree->compare = compare;
}

void hyk_RBTreeDestroy(hyk_RBTree *tree) { tree->root = nullptr; }

// Returns null once the node is linked, or the node already there when compare gives 0, with the
// tree and the new node unchanged.
hyk_RBNode *hyk_RBTreeInsert(hyk_RBTree *tree, hyk_RBNode *node) {
  hyk_RBNode *parent = nullptr, **link = &tree->root;
  while (*link) {
    parent = *link;
    const int order = tree->compare(node, parent);
    if (order == 0) return parent;
    link = order < 0 ? &parent->left : &parent->right;
  }
  node->left = node->right = nullptr;
  node->parent = parent;
  node->red = true;
  *link = node;
  fix_insert(tree, node);
  return nullptr;
}

void hyk_RBTreeRemove(hyk_RBTree *tree, hyk_RBNode *z) {
  hyk_RBNode *x, *x_parent;
  // What counts is the colour that leaves its place: z's own, or with two children that of its
  // successor y, which takes over z's place and colour. Only a lost black needs fix_remove.
  bool removed_red = z->red;
  if (!z->left || !z->right) {
    x = z->left ? z->left : z->right;
    x_parent = z->parent;
    transplant(tree, z, x);
  } else {
    hyk_RBNode *y = z->right;
    while (y->left) y = y->left;
    removed_red = y->red;
    x = y->right;
    if (y->parent == z) {
      // x stays below y as y moves up. The parent is tracked separately because x may be null.
      x_parent = y;
    } else {
      x_parent = y->parent;
      transplant(tree, y, y->right);
      y->right = z->right;
      y->right->parent = y;
    }
    transplant(tree, z, y);
    y->left = z->left;
    y->left->parent = y;
    y->red = z->red;
  }
  if (!removed_red) fix_remove(tree, x, x_parent);
  z->left = z->right = z->parent = nullptr;
}

hyk_RBNode *hyk_RBTreeFind(const hyk_RBTree *tree, const hyk_RBNode *key) {
  hyk_RBNode *n = tree->root;
  while (n) {
    const int order = tree->compare(key, n);
    if (order == 0) return n;
    n = order < 0 ? n->left : n->right;
  }
  return nullptr;
}

void hyk_RBTreeWalk(const hyk_RBTree *tree, hyk_RBWalkFunc func, void *data) {
  walk(tree->root, func, data);
}
}
