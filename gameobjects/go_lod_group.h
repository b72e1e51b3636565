// Level-of-detail groups: per frame and entry, whether an instanced child of an object is shown
// near, shown far or hidden, from the camera's distance to the entry's bounding sphere with
// ±10 units of hysteresis. Objects are bound to a group and an entry. GetState may be called
// from any thread (render jobs): each entry's cache word {frame, state} is read and written
// atomically. Binding, the camera update and group construction are main-thread work.
//
//   goLodGroup_UpdateCamera(frame);                        // once a frame, before the jobs
//   if (goGameObject_IsLodNear(object)) DrawDetailed(object);
#pragma once

#include "core/math/vec4.h"

#include <atomic>
#include <cstdint>

class goGameObject;

constexpr int32_t kGoLodEntryCapacity = 32;
constexpr float kGoLodHysteresis = 10.0f;
constexpr int32_t kGoLodHidden = 0;
constexpr int32_t kGoLodNear = 1;
constexpr int32_t kGoLodFar = 2;

/// One entry as a package's override table holds it: a sphere in the owner's space, the near
/// and far distances, and the GUID text of the instance it serves.
struct goLodEntry {
    float centre[3];
    float radius;
    float nearDistance;
    float farDistance;
    char id[36]; // GUID text, not terminated
    uint32_t reserved;
};
static_assert(sizeof(goLodEntry) == 64);

struct alignas(16) goLodGroup {
    /// At most 32 entries are kept (the caller caps and reports more).
    goLodGroup(goGameObject* owner, goLodGroup* parent, int32_t parentEntry, const goLodEntry* const* entries,
               int32_t count);

    /// 0 hidden, 1 near, 2 far for this frame: cached, else computed and stored. Any thread.
    int32_t GetState(int32_t entry);
    int32_t ComputeState(int32_t entry) const;

    goGameObject* owner;
    goLodGroup* parent;
    int32_t parentEntry;
    const goLodEntry* entries[kGoLodEntryCapacity];
    int32_t count;
    std::atomic<uint64_t> cache[kGoLodEntryCapacity]; // frame | state << 32
};

/// A group in aligned heap memory, or null.
goLodGroup* goLodGroup_Create(goGameObject* owner, goLodGroup* parent, int32_t parentEntry,
                              const goLodEntry* const* entries, int32_t count);
/// The camera position and distance scale (and the frame number) the states are computed with.
void goLodGroup_UpdateCamera(uint32_t frame);
/// Tests and tools: the values UpdateCamera would take from the camera.
void goLodGroup_SetView(Vec4 cameraPosition, float distanceScale, uint32_t frame);
/// The scale used instead of the camera's while a client asks for it (null: none).
void goLodGroup_SetScaleOverride(const void* client, float scale);

/// The entry whose identifier is the object's id at the level below the group's owner, or -1.
int32_t goLodGroup_FindEntry(const goLodGroup* group, const goGameObject* object);
/// Binds the object (and its children, recursively) to a group's entry; an object that owns its
/// group only hangs that group from the entry given (-1 leaves it).
void goGameObject_SetLodGroup(goGameObject* object, goLodGroup* group, int32_t entry);
/// Binds the object to the entry of its parent's group that names it, else to none (-1).
void goGameObject_FindInstanceSlotInParent(goGameObject* object);
/// Frees the object's group when the object owns it.
void goGameObject_FreeOwnedLodGroup(goGameObject* object);
void goGameObject_ClearLodGroup(goGameObject* object);
bool goGameObject_IsLodNear(goGameObject* object);
/// The object's state; 1 without a group.
int32_t goGameObject_GetLodState(goGameObject* object);

/// A scripted anchor: the player's focus (0x40), a child object (0x80) or an owner's joint.
constexpr uint32_t kGoAnchorFollowPlayer = 0x40;
constexpr uint32_t kGoAnchorUseChild = 0x80;
struct goAnchor {
    uint32_t flags;
    goGameObject* child;
    goGameObject* owner;
    int32_t joint;
    /// (x, y, z, 1); (0, 0, 0, 1) without a player (0x40) or an owner.
    Vec4 GetWorldPosition() const;
};
constexpr int32_t kGoAnchorCapacity = 128;
/// From the global pool of 128; null (logged) when all are taken.
goAnchor* goAnchor_Alloc();
void goAnchor_Free(goAnchor* anchor);
