/*
 * Keeps the registered portals in a circular doubly linked list whose nodes come from a fixed
 * array, and picks the portal that serves a camera. SelectFor walks the list, has
 * tPortal_UpdateWorldPlane refresh each portal of the wanted kind, and compares the distances it
 * returns. tMirror_Register and tMirror_Unregister sit on top and keep a script node's registered
 * flag in step with the list. The list holds bare pointers and owns no portal, so a portal must be
 * removed before it is destroyed.
 */
#include "render/textures/portal_list.h"

#include "render/textures/mirror.h"
#include "render/textures/tex_seams.h"

#include <cmath>
#include <cstring>

namespace {

// In a free node, next links the free chain and the other two pointers are null.
struct Node {
    Node* next;
    Node* previous;
    tPortal* portal;
};

// The sentinel stands at both ends of the ring, so linking and unlinking need no case for an empty
// list, a head or a tail.
struct List {
    Node sentinel;
    Node pool[kPortalPoolSize];
    Node* freeHead;
    uint8_t options[3];
    uint32_t value;
    bool ready;
};

constinit List g_list{};
constinit tPortalOwnerQuery g_ownerQuery = nullptr;

// Until Init has run, the zeroed sentinel points to null and not to itself, so the functions here
// reach the list through this check.
List& Ready() {
    if (!g_list.ready) renPortalList::Init();
    return g_list;
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Vectors too short to have a direction stay as they are.
void Normalise3(float* v) {
    const float squared = Dot3(v, v);
    if (squared <= 1e-30f) return;
    const float scale = 1.0f / std::sqrt(squared);
    for (int k = 0; k < 3; ++k) v[k] *= scale;
}

} // namespace

void tPortal_SetOwnerQuery(tPortalOwnerQuery query) {
    g_ownerQuery = query;
}

float tPortal_UpdateWorldPlane(tPortal* portal, const float camera[3]) {
    // Starts as the identity, so without an owner query the local plane serves as the world plane.
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    if (g_ownerQuery == nullptr) {
        TexSeam(eTexSeam::kPortal_OwnerQuery);
    } else if (!g_ownerQuery(portal->owner, portal->attachmentJoint, world)) {
        return kPortalNoDistance;
    }
    const float* local = portal->localPlane;
    // The plane's point nearest the owner's origin. It is moved with the translation, the normal
    // without it, and the distance is then taken anew from both; under a scale of 2, the plane y =
    // 2 becomes y = 4 with its normal back at unit length.
    const float point[3] = {local[0] * local[3], local[1] * local[3], local[2] * local[3]};
    float p[3], n[3];
    for (int k = 0; k < 3; ++k) {
        p[k] = point[0] * world[k] + point[1] * world[4 + k] + point[2] * world[8 + k] + world[12 + k];
        n[k] = local[0] * world[k] + local[1] * world[4 + k] + local[2] * world[8 + k];
    }
    Normalise3(n);
    float h[3] = {p[0] - camera[0], p[1] - camera[1], p[2] - camera[2]};
    // Leaves before anything is stored. With the plane y = 2, a camera at y = 5 gives -3 and goes
    // on to return 5 - 2 = 3; a camera at y = 2 gives 0 and stops here.
    if (Dot3(h, n) >= 0.0f) return kPortalNoDistance;
    const float distance = Dot3(n, p);
    std::memcpy(portal->worldPlane, n, sizeof n);
    portal->worldPlane[3] = distance;
    Normalise3(h);
    std::memcpy(portal->viewDirection, h, sizeof h);
    portal->viewDirection[3] = 0.0f;
    return Dot3(n, camera) - distance;
}

namespace renPortalList {

void Init() {
    g_list.sentinel.next = &g_list.sentinel;
    g_list.sentinel.previous = &g_list.sentinel;
    g_list.sentinel.portal = nullptr;
    g_list.freeHead = nullptr;
    // Runs backwards so that pool[0] ends up at the head of the free chain and is handed out
    // first.
    for (int32_t i = kPortalPoolSize - 1; i >= 0; --i) {
        g_list.pool[i] = {g_list.freeHead, nullptr, nullptr};
        g_list.freeHead = &g_list.pool[i];
    }
    g_list.options[0] = g_list.options[1] = g_list.options[2] = 1;
    g_list.value = 0;
    g_list.ready = true;
}

// Does not look for duplicates: a portal added twice takes two nodes and needs two removals.
bool Add(tPortal* portal) {
    List& list = Ready();
    Node* node = list.freeHead;
    if (node == nullptr) return false;
    list.freeHead = node->next;
    node->portal = portal;
    node->previous = &list.sentinel;
    node->next = list.sentinel.next;
    list.sentinel.next->previous = node;
    list.sentinel.next = node;
    return true;
}

void Remove(tPortal* portal) {
    List& list = Ready();
    for (Node* node = list.sentinel.next; node != &list.sentinel; node = node->next) {
        if (node->portal != portal) continue;
        node->previous->next = node->next;
        node->next->previous = node->previous;
        node->portal = nullptr;
        node->previous = nullptr;
        // The node's next is overwritten here, so the walk has to return at once instead of
        // stepping on.
        node->next = list.freeHead;
        list.freeHead = node;
        return;
    }
}

void Clear() {
    // Each pass removes the head's own portal, which Remove finds at its first step; portals are
    // compared by address and not read.
    List& list = Ready();
    while (list.sentinel.next != &list.sentinel) Remove(list.sentinel.next->portal);
}

int32_t Count() {
    List& list = Ready();
    int32_t count = 0;
    for (const Node* node = list.sentinel.next; node != &list.sentinel; node = node->next) ++count;
    return count;
}

tPortal* At(int32_t index) {
    List& list = Ready();
    for (Node* node = list.sentinel.next; node != &list.sentinel; node = node->next)
        if (index-- == 0) return node->portal;
    return nullptr;
}

uint8_t& Option(int32_t index) {
    // Out-of-range indices are clamped: -1 gives byte 0 and 7 gives byte 2.
    return Ready().options[index < 0 ? 0 : index > 2 ? 2 : index];
}

int32_t RequestedKind(int32_t viewKind) {
    return viewKind == 4 ? 1 : viewKind;
}

tPortal* SelectFor(const float camera[3], int32_t kind) {
    List& list = Ready();
    tPortal* best = nullptr;
    float bestDistance = kPortalNoDistance;
    int64_t bestArea = 0;
    for (Node* node = list.sentinel.next; node != &list.sentinel; node = node->next) {
        tPortal* portal = node->portal;
        if (portal->Kind() != kind) continue;
        const float distance = tPortal_UpdateWorldPlane(portal, camera);
        // A portal reporting the sentinel is never chosen, even when it is the only one.
        if (distance >= kPortalNoDistance) continue;
        // Widened before multiplying so that the product cannot overflow 32 bits.
        const int64_t area = int64_t(portal->depthSize[0]) * portal->depthSize[1];
        // Both comparisons are strict, so on a full tie the portal met first, the one added last,
        // stays chosen.
        if (best == nullptr || distance < bestDistance || (distance == bestDistance && area > bestArea)) {
            best = portal;
            bestDistance = distance;
            bestArea = area;
        }
    }
    return best;
}

} // namespace renPortalList

void tMirror_Register(renMirrorNode* node) {
    if (node->mirror == nullptr || node->mirror->owner == nullptr || node->registered) return;
    // An empty pool leaves the mirror out rather than marking it registered.
    if (renPortalList::Add(node->mirror)) node->registered = true;
}

void tMirror_Unregister(renMirrorNode* node) {
    if (!node->registered) return;
    // The flag gates the removal, so a second call does nothing and cannot unlink another entry of
    // the same mirror.
    node->registered = false;
    renPortalList::Remove(node->mirror);
}
