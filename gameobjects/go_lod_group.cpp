// Level-of-detail groups, object binding and scripted anchors.
#include "gameobjects/go_lod_group.h"

#include "core/math/mat44.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "core/text/guid.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace {

// The view the states are computed against: written by the main thread between frames, read
// by render jobs.
struct View {
    std::atomic<float> x{0.0f}, y{0.0f}, z{0.0f};
    std::atomic<float> scale{1.0f};
    // Also the key of the cached states: a group recomputes an entry when this number differs from
    // the one stored with it.
    std::atomic<uint32_t> frame{0};
};
constinit View g_view;
// Null means that no override is in force and the camera's own scale applies.
constinit const void* g_scaleOverrideClient = nullptr;
constinit float g_scaleOverride = 1.0f;

// Zero would not do as the empty mark: the frame counter starts at 0, so a zero word would pass
// for a state already computed in frame 0.
constexpr uint64_t kCacheEmpty = 0xFFFFFFFFull; // frame -1, state 0

constinit goAnchor g_anchors[kGoAnchorCapacity] = {};
// Runs parallel to g_anchors: flag i tells whether anchor i is taken.
constinit bool g_anchorUsed[kGoAnchorCapacity] = {};

float RowLength(const Mat44& m, int row) {
    const float x = Mat44_Get(m, row, 0), y = Mat44_Get(m, row, 1), z = Mat44_Get(m, row, 2);
    return std::sqrt(x * x + y * y + z * z);
}

// The object's id one level below the owner's own path, or false.
bool IdBelowOwner(const goGameObject* object, const goGameObject* owner, Guid* out) {
    // With an owner path of 2 ids and an object path of 4, the result is entry 2 of the object's
    // path. The leading ids are not compared, so the caller must know that the object lies below
    // the owner.
    GuidList path{}, ownerPath{};
    const_cast<goGameObject*>(object)->GetIdPath(&path);
    owner->GetGuidPath(&ownerPath);
    if (path.count <= ownerPath.count) return false;
    *out = path.entries[ownerPath.count];
    return true;
}

Vec4 Translation(const Mat44& m) {
    return Vec4_Set(Mat44_Get(m, 3, 0), Mat44_Get(m, 3, 1), Mat44_Get(m, 3, 2), 1.0f);
}

} // namespace

// Copies the pointers, not the entries, so the list may be temporary while the entries must
// outlive the group. A count outside the range is clamped, and a negative one gives an empty
// group.
goLodGroup::goLodGroup(goGameObject* groupOwner, goLodGroup* parentGroup, int32_t parentIndex,
                       const goLodEntry* const* list, int32_t n)
    : owner(groupOwner), parent(parentGroup), parentEntry(parentIndex), entries{},
      count(std::clamp(n, 0, kGoLodEntryCapacity)) {
    for (int32_t i = 0; i < count; ++i) entries[i] = list[i];
    for (std::atomic<uint64_t>& word : cache) word.store(kCacheEmpty, std::memory_order_relaxed);
}

// May be called from several threads. Frame and state share one 64-bit word, so a reader can never
// pair a state with the wrong frame. For frame 7 and a state value of 2 the word is
// 0x0000000200000007.
int32_t goLodGroup::GetState(int32_t entry) {
    if (entry < 0 || entry >= count) return kGoLodHidden;
    const uint32_t frame = g_view.frame.load(std::memory_order_relaxed);
    const uint64_t word = cache[entry].load(std::memory_order_acquire);
    if (static_cast<uint32_t>(word) == frame) return static_cast<int32_t>((word >> 32) & 0xFF);
    const int32_t state = ComputeState(entry);
    // Two threads computing one entry in one frame store the same word.
    cache[entry].exchange(uint64_t(frame) | (uint64_t(uint32_t(state)) << 32), std::memory_order_acq_rel);
    return state;
}

int32_t goLodGroup::ComputeState(int32_t entry) const {
    if (entry < 0 || entry >= count || entries[entry] == nullptr || owner == nullptr) return kGoLodHidden;
    int32_t parentState = kGoLodNear;
    if (parent != nullptr) {
        // Asking through GetState caches the parent's answer too, so sibling groups under one
        // entry share the work. A hidden parent hides everything below it.
        parentState = parent->GetState(parentEntry);
        if (parentState == kGoLodHidden) return kGoLodHidden;
    }
    const goLodEntry& e = *entries[entry];
    Mat44 world;
    owner->transform.GetWorldMatrixReadOnly(&world);
    const Vec4 centre = Mat44_Transform(Vec4_Set(e.centre[0], e.centre[1], e.centre[2], 1.0f), world);
    // The largest axis scale is used, so that the sphere still encloses its content under uneven
    // scaling.
    const float radius = e.radius * std::max({RowLength(world, 0), RowLength(world, 1), RowLength(world, 2)});
    const float dx = Vec4_GetX(centre) - g_view.x.load(std::memory_order_relaxed);
    const float dy = Vec4_GetY(centre) - g_view.y.load(std::memory_order_relaxed);
    const float dz = Vec4_GetZ(centre) - g_view.z.load(std::memory_order_relaxed);
    // Measures to the surface of the sphere, and is 0 inside it. With the centre 50 away, a radius
    // of 10 and a scale of 0.5, the distance is 20.
    const float d = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) - radius, 0.0f) *
                    g_view.scale.load(std::memory_order_relaxed);
    // The near end is included and the far end is not: of two entries covering 0 to 20 and 20 to
    // 40, only the second is in range at exactly 20. A far parent lowers near to far.
    if (e.nearDistance <= d && d < e.farDistance) return parentState == kGoLodFar ? kGoLodFar : kGoLodNear;
    const float farLimit =
        e.farDistance <= FLT_MAX - kGoLodHysteresis ? e.farDistance + kGoLodHysteresis : FLT_MAX;
    // Just outside the range, within kGoLodHysteresis on either side, the entry counts as far
    // rather than hidden, so neighbouring entries overlap around their common limit.
    return std::max(e.nearDistance - kGoLodHysteresis, 0.0f) <= d && d < farLimit ? kGoLodFar : kGoLodHidden;
}

goLodGroup* goLodGroup_Create(goGameObject* owner, goLodGroup* parent, int32_t parentEntry,
                              const goLodEntry* const* entries, int32_t count) {
    void* block = Mem_GlobalAlloc(sizeof(goLodGroup), alignof(goLodGroup));
    // Built in place in a global block, so it must be released through
    // goGameObject_FreeOwnedLodGroup and not with delete. Returns null when there is no memory.
    return block != nullptr ? new (block) goLodGroup(owner, parent, parentEntry, entries, count) : nullptr;
}

void goLodGroup_SetView(Vec4 cameraPosition, float distanceScale, uint32_t frame) {
    g_view.x.store(Vec4_GetX(cameraPosition), std::memory_order_relaxed);
    g_view.y.store(Vec4_GetY(cameraPosition), std::memory_order_relaxed);
    g_view.z.store(Vec4_GetZ(cameraPosition), std::memory_order_relaxed);
    g_view.scale.store(distanceScale, std::memory_order_relaxed);
    // Stored last, after the values it stands for. Calling again with the same frame number but
    // another camera leaves states already cached for that frame as they are.
    g_view.frame.store(frame, std::memory_order_release);
}

void goLodGroup_UpdateCamera(uint32_t frame) {
    // Starts as identity and the call's result is ignored, so if no matrix is written the view
    // lies at the origin.
    Mat44 camera = Mat44_Identity();
    (void)camera_GetCurrentMatrix(&camera);
    const float scale = g_scaleOverrideClient != nullptr ? g_scaleOverride : camera_GetLodScale();
    goLodGroup_SetView(Translation(camera), scale, frame);
}

void goLodGroup_SetScaleOverride(const void* client, float scale) {
    // The client is only compared with null, never used. A later caller replaces an earlier one,
    // and passing null ends the override.
    g_scaleOverrideClient = client;
    g_scaleOverride = scale;
}

// Binding objects

void goGameObject_SetLodGroup(goGameObject* object, goLodGroup* group, int32_t entry) {
    if (object == nullptr) return;
    // An object that owns its group keeps it, and the descent stops here, because the objects
    // below are bound to that group and not to the one given.
    if (object->lodGroup != nullptr && object->lodGroup->owner == object) {
        // The object's own group hangs from the one given.
        if (entry != -1) {
            object->lodGroup->parent = group;
            object->lodGroup->parentEntry = entry;
        }
        return;
    }
    object->lodGroup = group;
    object->lodEntry = entry;
    // Everything below shares the same group and entry, so a whole subtree changes its state
    // together.
    for (goClient* c = object->clientLists[0]; c != nullptr; c = c->objectLink)
        if (c->IsGameObject()) goGameObject_SetLodGroup(static_cast<goGameObject*>(c), group, entry);
}

void goGameObject_ClearLodGroup(goGameObject* object) {
    if (object == nullptr) return;
    // Must come before the pointer is cleared, since ownership is recognised through it; the other
    // order would leak the group.
    goGameObject_FreeOwnedLodGroup(object);
    object->lodGroup = nullptr;
    object->lodEntry = -1;
}

void goGameObject_FreeOwnedLodGroup(goGameObject* object) {
    goLodGroup* group = object != nullptr ? object->lodGroup : nullptr;
    // A group that is merely borrowed from an ancestor belongs to that ancestor and must not be
    // released here.
    if (group == nullptr || group->owner != object) return;
    object->lodGroup = nullptr;
    // Counterpart of the placement new in goLodGroup_Create: destroy first, then give the block
    // back.
    group->~goLodGroup();
    Mem_GlobalFree(group);
}

int32_t goLodGroup_FindEntry(const goLodGroup* group, const goGameObject* object) {
    if (group == nullptr || object == nullptr || group->owner == nullptr) return -1;
    // Only proves that the object lies below the owner. The owner itself and objects elsewhere in
    // the tree run off the top and get -1.
    const goGameObject* below = object;
    while (below != nullptr && below->Parent() != group->owner) below = below->Parent();
    if (below == nullptr) return -1;
    Guid id;
    if (!IdBelowOwner(object, group->owner, &id)) return -1;
    for (int32_t i = 0; i < group->count; ++i) {
        char text[40] = {};
        // The buffer starts zeroed, so the parser meets a terminator even if the id fills its
        // whole field.
        std::copy(group->entries[i]->id, group->entries[i]->id + sizeof group->entries[i]->id, text);
        Guid entryId;
        // Entries whose id cannot be parsed are passed over, and the first match wins.
        if (Guid_FromString(&entryId, text) && entryId == id) return i;
    }
    return -1;
}

void goGameObject_FindInstanceSlotInParent(goGameObject* object) {
    if (object == nullptr || object->Parent() == nullptr) return;
    goLodGroup* group = object->Parent()->lodGroup;
    if (group == nullptr) return;
    // Without a matching entry the object is still bound to the group, with entry -1, and
    // goGameObject_GetLodState then reports it as near.
    goGameObject_SetLodGroup(object, group, goLodGroup_FindEntry(group, object));
}

bool goGameObject_IsLodNear(goGameObject* object) {
    return goGameObject_GetLodState(object) == kGoLodNear;
}

int32_t goGameObject_GetLodState(goGameObject* object) {
    // An object outside any group, or without an entry, counts as near, so it is not reduced or
    // hidden by distance.
    if (object == nullptr || object->lodGroup == nullptr || object->lodEntry < 0) return kGoLodNear;
    return object->lodGroup->GetState(object->lodEntry);
}

// Anchors

Vec4 goAnchor::GetWorldPosition() const {
    // The sources are tried in a fixed order: player, child, joint, then the owner's transform. An
    // anchor that follows the player does not fall back to the others; without a focus matrix it
    // gives the origin.
    if ((flags & kGoAnchorFollowPlayer) != 0) {
        Mat44 focus;
        return goPlayer_GetFocusJointMatrix(&focus) ? Translation(focus) : Vec4_Set(0, 0, 0, 1);
    }
    Mat44 world;
    if ((flags & kGoAnchorUseChild) != 0 && child != nullptr) {
        child->transform.GetWorldMatrix(&world);
        return Translation(world);
    }
    if (owner == nullptr) return Vec4_Set(0, 0, 0, 1);
    // A fresh anchor has joint -1 and so uses the owner's transform, as does a joint outside the
    // skeleton.
    if (owner->skeleton != nullptr && joint >= 0 && joint < anmSkeleton_JointCount(owner->skeleton)) {
        anmSkeleton_UpdateWorldMatrices(owner->skeleton, 1, 0);
        anmSkeleton_GetJointWorldMatrix(owner->skeleton, joint, &world);
    } else {
        owner->transform.GetWorldMatrix(&world);
    }
    return Translation(world);
}

// Takes the first free slot, without a lock. Callers must be ready for null when the pool is full.
goAnchor* goAnchor_Alloc() {
    for (int32_t i = 0; i < kGoAnchorCapacity; ++i) {
        if (g_anchorUsed[i]) continue;
        g_anchorUsed[i] = true;
        // A freed slot keeps its last values, so they are cleared when it is handed out again.
        g_anchors[i] = goAnchor{0, nullptr, nullptr, -1};
        return &g_anchors[i];
    }
    tb::DebugPrintf("goAnchor: all %d anchors are taken\n", kGoAnchorCapacity);
    return nullptr;
}

void goAnchor_Free(goAnchor* anchor) {
    // Pointers outside the pool, null among them, are ignored; the subtraction below only makes
    // sense inside the array.
    if (anchor < g_anchors || anchor >= g_anchors + kGoAnchorCapacity) return;
    g_anchorUsed[anchor - g_anchors] = false;
}
