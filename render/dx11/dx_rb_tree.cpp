/*
 * Keeps records in key order by linking them through the node each one embeds, so nothing is
 * allocated. InsertMulti descends to a free place or an equal key; only a new key enters the tree
 * and runs the insert repair, and only erasing a tree node with no one else in its ring can run
 * the erase repair. The header serves as nil and as the root's parent, which lets First, Next and
 * LowerBound end on it instead of on null. Init has to come first, because an empty tree is a
 * header that points to itself.
 */
#include "render/dx11/dx_rb_tree.h"

namespace {

// Nodes hold pointers and a 64-bit key, so their alignment leaves the low two address bits free
// for these flags. A ring member's word is exactly 1, which no linked tree node has, since its
// parent address is not zero.
constexpr uintptr_t kDxRbRed = 1;
constexpr uintptr_t kDxRbRight = 2;
constexpr uintptr_t kDxRbRingMember = 1;

DxRbNode* RbParent(const DxRbNode* node) {
    return reinterpret_cast<DxRbNode*>(node->parentWord & ~(kDxRbRed | kDxRbRight));
}
// True for the header alone, as Init points its parent word at itself; Next uses this to recognise
// nil without being given the header.
bool RbIsHeader(const DxRbNode* node) {
    return RbParent(node) == node;
}
bool RbIsRed(const DxRbNode* node) {
    return (node->parentWord & kDxRbRed) != 0;
}
bool RbIsRight(const DxRbNode* node) {
    return (node->parentWord & kDxRbRight) != 0;
}
void RbSetRed(DxRbNode* header, DxRbNode* node, bool red) {
    if (node == header) return; // nil stays black
    node->parentWord = red ? node->parentWord | kDxRbRed : node->parentWord & ~kDxRbRed;
}

// Makes `child` the `right` (or left) child of `parent`; the header's left link is the root.
void RbSetChild(DxRbNode* header, DxRbNode* parent, bool right, DxRbNode* child) {
    // The root counts as a left child whatever side was asked for, so the climb through right
    // children in Next stops there.
    if (parent == header) {
        header->left = child;
        right = false;
    } else if (right) {
        parent->right = child;
    } else {
        parent->left = child;
    }
    // The child keeps its own red bit, so relinking changes no colours. The header is skipped
    // because its parent word must go on pointing to itself.
    if (child != header)
        child->parentWord = reinterpret_cast<uintptr_t>(parent) | (right ? kDxRbRight : 0) | (child->parentWord & kDxRbRed);
}

DxRbNode*& RbChild(DxRbNode* node, bool right) {
    return right ? node->right : node->left;
}

// Rotates right (the left child comes up) or left; every repair below is written once for the
// left-hand case and mirrored through `right`.
void RbRotate(DxRbNode* header, DxRbNode* x, bool right) {
    // Parent and side are read before the links change, since y has to take the old place of x.
    // Rotating left at 10 with right child 20 puts 20 in that place, 10 on its left, and 20's
    // former left subtree on the right of 10.
    DxRbNode* y = RbChild(x, !right);
    DxRbNode* parent = RbParent(x);
    const bool side = RbIsRight(x);
    RbSetChild(header, x, !right, RbChild(y, right));
    RbSetChild(header, parent, side, y);
    RbSetChild(header, y, right, x);
}

// Restores the rule that a red node has no red child. Inserting 10, 20, 30: 30 lands under red 20
// and the uncle is nil, so 20 turns black, 10 turns red, and a left rotation at 10 makes 20 the
// root.
void RbInsertRepair(DxRbNode* header, DxRbNode* z) {
    while (RbIsRed(RbParent(z))) {
        DxRbNode* parent = RbParent(z);
        DxRbNode* grand = RbParent(parent);
        const bool parentRight = RbIsRight(parent);
        DxRbNode* uncle = RbChild(grand, !parentRight);
        // With a red uncle the grandparent passes its black down to both children. Black heights
        // stay equal, but the grandparent is now red and may clash with its own parent, so the
        // loop goes on from there.
        if (uncle != header && RbIsRed(uncle)) {
            RbSetRed(header, parent, false);
            RbSetRed(header, uncle, false);
            RbSetRed(header, grand, true);
            z = grand;
            continue;
        }
        // A z on the inner side is first turned to the outer side; otherwise the rotation at the
        // grandparent would only carry the red pair across. The old parent is now the lower node,
        // so its parent is read again.
        if (RbIsRight(z) != parentRight) {
            z = parent;
            RbRotate(header, z, parentRight);
            parent = RbParent(z);
        }
        RbSetRed(header, parent, false);
        RbSetRed(header, grand, true);
        RbRotate(header, grand, !parentRight);
    }
    RbSetRed(header, header->left, false);
}

// The subtree at x is one black node short. The parent is passed in because x may be nil, which
// has no link to its place.
void RbEraseRepair(DxRbNode* header, DxRbNode* x, DxRbNode* parent) {
    while (x != header->left && (x == header || !RbIsRed(x))) {
        // x is nil only when its sibling is not (the removed node was black).
        const bool xRight = x != parent->left;
        DxRbNode* w = RbChild(parent, !xRight);
        if (RbIsRed(w)) {
            RbSetRed(header, w, false);
            RbSetRed(header, parent, true);
            RbRotate(header, parent, xRight);
            w = RbChild(parent, !xRight);
        }
        const bool nearBlack = RbChild(w, xRight) == header || !RbIsRed(RbChild(w, xRight));
        const bool farBlack = RbChild(w, !xRight) == header || !RbIsRed(RbChild(w, !xRight));
        // The sibling has no red child to lend, so it turns red to even out the pair, and the
        // shortage moves up to the parent.
        if (nearBlack && farBlack) {
            RbSetRed(header, w, true);
            x = parent;
            parent = RbParent(x);
        } else {
            if (farBlack) {
                RbSetRed(header, RbChild(w, xRight), false);
                RbSetRed(header, w, true);
                RbRotate(header, w, !xRight);
                w = RbChild(parent, !xRight);
            }
            // The sibling takes the parent's colour and place while the parent and far child turn
            // black, which restores the missing black on x's side. Setting x to the root ends the
            // loop.
            RbSetRed(header, w, RbIsRed(parent));
            RbSetRed(header, parent, false);
            RbSetRed(header, RbChild(w, !xRight), false);
            RbRotate(header, parent, xRight);
            x = header->left;
        }
    }
    RbSetRed(header, x, false);
}

DxRbNode* RbLeftmost(const DxRbNode* header, DxRbNode* node) {
    while (node->left != header) node = node->left;
    return node;
}

// Black height of a subtree, or -1 when broken; counts its records into `count`.
int64_t RbCheckSubtree(const DxRbNode* header, const DxRbNode* node, const DxRbNode* parent, bool right,
                       int64_t* count) {
    // Nil counts as 1, so a lone black root has height 2.
    if (node == header) return 1;
    if (RbParent(node) != parent || RbIsRight(node) != right) return -1;
    if (RbIsRed(node) && RbIsRed(parent)) return -1;
    if (node->left != header && node->left->key >= node->key) return -1;
    if (node->right != header && node->right->key <= node->key) return -1;
    ++*count;
    for (const DxRbNode* member = node->ringNext; member != node; member = member->ringNext) {
        if (member->parentWord != kDxRbRingMember || member->key != node->key || member->ringNext->ringPrev != member)
            return -1;
        ++*count;
    }
    const int64_t leftHeight = RbCheckSubtree(header, node->left, node, false, count);
    const int64_t rightHeight = RbCheckSubtree(header, node->right, node, true, count);
    if (leftHeight < 0 || leftHeight != rightHeight) return -1;
    return leftHeight + (RbIsRed(node) ? 0 : 1);
}

} // namespace

void DxRbTree::Init(DxRbNode* header) {
    header->parentWord = reinterpret_cast<uintptr_t>(header);
    header->left = header->right = header;
    header->ringPrev = header->ringNext = header;
    header->key = 0;
}

void DxRbTree::InsertMulti(DxRbNode* header, DxRbNode* record) {
    DxRbNode* parent = header;
    bool right = false;
    for (DxRbNode* x = header->left; x != header;) {
        if (record->key == x->key) {
            // Joins the ring at its end, just before the tree node.
            record->parentWord = kDxRbRingMember;
            record->left = record->right = nullptr;
            record->ringNext = x;
            record->ringPrev = x->ringPrev;
            x->ringPrev->ringNext = record;
            x->ringPrev = record;
            return;
        }
        parent = x;
        right = !(record->key < x->key);
        x = right ? x->right : x->left;
    }
    // A new record goes in red, which leaves the black heights as they were; only a red parent
    // then needs repair.
    record->left = record->right = header;
    record->ringPrev = record->ringNext = record;
    record->parentWord = kDxRbRed;
    RbSetChild(header, parent, right, record);
    RbInsertRepair(header, record);
}

void DxRbTree::Erase(DxRbNode* header, DxRbNode* z) {
    if (z->parentWord == kDxRbRingMember) {
        z->ringPrev->ringNext = z->ringNext;
        z->ringNext->ringPrev = z->ringPrev;
        z->ringPrev = z->ringNext = z;
        return;
    }
    if (z->ringNext != z) {
        // The ring's next record takes the tree node's place: links, colour and side.
        DxRbNode* successor = z->ringNext;
        successor->parentWord = z->parentWord;
        successor->left = z->left;
        successor->right = z->right;
        RbSetChild(header, RbParent(z), RbIsRight(z), successor);
        if (z->left != header) RbSetChild(header, successor, false, z->left);
        if (z->right != header) RbSetChild(header, successor, true, z->right);
        // In a ring of two, z's ringPrev is the successor itself, which ends up alone and pointing
        // to itself.
        z->ringPrev->ringNext = successor;
        successor->ringPrev = z->ringPrev;
        z->ringPrev = z->ringNext = z;
        return;
    }
    DxRbNode* x;
    DxRbNode* xParent;
    bool removedRed = RbIsRed(z);
    if (z->left == header || z->right == header) {
        x = z->left == header ? z->right : z->left;
        xParent = RbParent(z);
        RbSetChild(header, xParent, RbIsRight(z), x);
    } else {
        // With two children, the smallest record y of the right subtree moves into z's place and
        // takes z's colour. What the tree loses is therefore y's colour at y's old place, and that
        // decides whether a repair is needed.
        DxRbNode* y = RbLeftmost(header, z->right);
        removedRed = RbIsRed(y);
        x = y->right;
        if (RbParent(y) == z) {
            xParent = y;
        } else {
            xParent = RbParent(y);
            RbSetChild(header, xParent, false, x);
            RbSetChild(header, y, true, z->right);
        }
        RbSetChild(header, RbParent(z), RbIsRight(z), y);
        RbSetChild(header, y, false, z->left);
        RbSetRed(header, y, RbIsRed(z));
    }
    if (!removedRed) RbEraseRepair(header, x, xParent);
    header->parentWord = reinterpret_cast<uintptr_t>(header);
}

DxRbNode* DxRbTree::LowerBound(DxRbNode* header, uint64_t key) {
    DxRbNode* result = header;
    for (DxRbNode* x = header->left; x != header;) {
        // A match is remembered while the search goes on left for a smaller one: with keys 10, 20,
        // 30 and 20 as root, 15 takes 20, rejects 10 and returns 20.
        if (x->key >= key) {
            result = x;
            x = x->left;
        } else {
            x = x->right;
        }
    }
    return result;
}

DxRbNode* DxRbTree::Find(DxRbNode* header, uint64_t key) {
    DxRbNode* found = LowerBound(header, key);
    return found != header && found->key == key ? found : header;
}

DxRbNode* DxRbTree::First(DxRbNode* header) {
    return header->left == header ? header : RbLeftmost(header, header->left);
}

DxRbNode* DxRbTree::Next(DxRbNode* record) {
    DxRbNode* next = record->ringNext;
    if (next->parentWord == kDxRbRingMember) return next;
    // Back at the tree node: its in-order successor. The header (nil) is the one node that is
    // its own parent, and the root is its left child, so the climb ends there.
    DxRbNode* node = next;
    if (!RbIsHeader(node->right)) {
        node = node->right;
        while (!RbIsHeader(node->left)) node = node->left;
        return node;
    }
    while (RbIsRight(node)) node = RbParent(node);
    return RbParent(node);
}

void DxRbTree::Clear(DxRbNode* header) {
    DxRbNode* record = First(header);
    while (record != header) {
        // Next is read before Erase changes the links. If it is a ring member, Erase promotes it
        // to tree node, so the walk can go on from it.
        DxRbNode* next = Next(record);
        Erase(header, record);
        record = next;
    }
}

int64_t DxRbTree::Check(const DxRbNode* header) {
    int64_t count = 0;
    const DxRbNode* root = header->left;
    if (root != header && RbIsRed(root)) return -1;
    if (RbCheckSubtree(header, root, header, false, &count) < 0) return -1;
    return count;
}
