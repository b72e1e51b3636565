// Blend ids, blender targets and blend entries: what every blender (the post-effect kinds and
// the camera's) shares. An entry carries one request through fade-in, hold and fade-out; all
// entries come from one pool of 2,048 taken from a stack of free indices. Game thread only:
// nothing here locks.
//
//   fxBlenderTarget target;
//   target.Init("FSE_Hit", record, nullptr, nullptr, package, nullptr);
//   fxBlendEntry* entry = fxBlendEntry_Take();           // null when all 2,048 are in use
//   if (entry != nullptr) fxBlendEntry_InitFromData(entry, target, 1.0f, 0, 7);
#pragma once

#include "core/system/assert.h"
#include "framework/schema/schema_types.h"

#include <cstdint>

class goClient;
class goGameObject;
class wadContext;
struct lua_State;

namespace blender {
class State;
}

// --- ids --------------------------------------------------------------------------------------

/// Names one blender::State: channel | view << 5 | slot << 6 | serial << 13; 0 is no blend.
using fxBlendId = uint64_t;

constexpr int32_t kFxBlendChannels = 23;
constexpr int32_t kFxBlendViews = 2;
constexpr int32_t kFxBlenderStateSlots = 128;
constexpr uint32_t kFxBlendIdChannelMask = 0x1F;
constexpr uint32_t kFxBlendIdViewShift = 5;
constexpr uint32_t kFxBlendIdSlotShift = 6;
constexpr uint32_t kFxBlendIdSlotMask = 0x7F;
constexpr uint32_t kFxBlendIdSerialShift = 13;
/// A stored id below this (serial 0) marks a free slot.
constexpr uint64_t kFxBlendIdLiveMin = uint64_t{1} << kFxBlendIdSerialShift;
static_assert(kFxBlendChannels <= int32_t{kFxBlendIdChannelMask} + 1);
static_assert(kFxBlenderStateSlots == int32_t{kFxBlendIdSlotMask} + 1);

constexpr fxBlendId fxBlendId_Make(uint32_t channel, uint32_t view, uint32_t slot, uint64_t serial) {
    return (channel & kFxBlendIdChannelMask) | uint64_t{view & 1u} << kFxBlendIdViewShift |
           uint64_t{slot & kFxBlendIdSlotMask} << kFxBlendIdSlotShift | serial << kFxBlendIdSerialShift;
}
constexpr uint32_t fxBlendId_Channel(fxBlendId id) {
    return uint32_t(id) & kFxBlendIdChannelMask;
}
constexpr uint32_t fxBlendId_View(fxBlendId id) {
    return uint32_t(id >> kFxBlendIdViewShift) & 1u;
}
constexpr uint32_t fxBlendId_Slot(fxBlendId id) {
    return uint32_t(id >> kFxBlendIdSlotShift) & kFxBlendIdSlotMask;
}
static_assert(fxBlendId_Make(3, 0, 0, 1) == 8195);

// --- targets ----------------------------------------------------------------------------------

constexpr int32_t kFxBlendNameSize = 56;

/// The five pointers a request carries from its target into its state and entries.
struct fxBlendRefs {
    const dc::tEffectParm* record; // the effect parameter record asked for
    goClient* ownerClient;
    goGameObject* gameObject;
    wadContext* package; // the package the request belongs to
    lua_State* luaState;
};

/// What a request is for.
struct fxBlenderTarget {
    char name[kFxBlendNameSize];
    fxBlendRefs refs;

    /// Stores the name (55 characters; empty when none) and the pointers, then completes them:
    /// a Lua state's level resolves the package, an owner client gives its object, an object's
    /// package and the package that owns the record are reconciled with the stored one
    /// (fxBlenderTarget_ResolveWad), and a missing record is found by name. Returns this.
    fxBlenderTarget* Init(const char* name, const dc::tEffectParm* record, goClient* ownerClient,
                          goGameObject* gameObject, wadContext* package, lua_State* luaState);
};

/// Empty name, every pointer null.
void fxBlenderTarget_Clear(fxBlenderTarget* target);
/// The more dependent of two packages: equal or one null gives the other; a that depends on b
/// gives a, b that depends on a gives b; unrelated packages give null.
wadContext* fxBlenderTarget_ResolveWad(wadContext* a, wadContext* b);

/// Copies at most 55 characters and terminates (empty for null).
void fxBlend_CopyName(char (&out)[kFxBlendNameSize], const char* name);

// --- entries ----------------------------------------------------------------------------------

enum eFxBlendPhase : int32_t { kPhase_FadeIn = 0, kPhase_Hold = 1, kPhase_FadeOut = 2, kPhase_Done = 3 };
enum eFxBlendHold : int32_t {
    kHold_None = 0,
    kHold_Timed = 1,
    kHold_WhileStateHeld = 2,
    kHold_Forever = 3,
    kHold_WhileFed = 4, // holds while fxBlend_AddWeight fed it since the last update
};

// Source tags (who started an entry; 0 marks a free entry).
constexpr int32_t kFxTag_Timed = 1;
constexpr int32_t kFxTag_ScriptNode = 2;
constexpr int32_t kFxTag_EffectTrigger = 3;
constexpr int32_t kFxTag_CameraBehaviour = 4;
constexpr int32_t kFxTag_Damage = 5;
constexpr int32_t kFxTag_Code = 7;
constexpr int32_t kFxTag_LuaBlender = 9;
constexpr int32_t kFxTag_PickupFeature = 10;

/// The flag bytes other users (the camera) fill: the second marks a started entry, the third
/// one kept after its fade-out; the third travels to pending copies.
constexpr int32_t kFxEntryFlagStarted = 1;
constexpr int32_t kFxEntryFlagKeep = 2;

/// Diagnostics copy of an entry.
struct fxBlendEntrySnapshot {
    char name[kFxBlendNameSize];
    char packageName[kFxBlendNameSize];
    uint64_t gameObject; // GameObjectId, 0 without an object
    int32_t reserved;
    int32_t sourceTag;
    int32_t phase;
    float tweenInElapsed;
    dc::tTween tweenIn;
    float tweenOutElapsed;
    dc::tTween tweenOut;
    float scale;
    float envelope;
    float effectiveWeight;
    int64_t requestedPriority;
    int32_t holdMode;
    uint8_t lastFlag;
};

struct fxBlendEntry {
    // What the fold reads of every entry and the release writes, together at the front.
    fxBlendEntry* next;
    fxBlendEntry* prev;
    blender::State* state; // null for a one-frame contribution; one reference held on it
    int64_t sortPriority;
    float scale;
    float effectiveWeight;
    int32_t reserved; // 4, for diagnostics
    int32_t sourceTag;
    char name[kFxBlendNameSize];
    fxBlendRefs refs;
    int64_t requestedPriority;
    int32_t phase;
    int32_t holdMode;
    uint8_t fed;
    float tweenInElapsed;
    dc::tTween tweenIn;
    float tweenOutElapsed;
    dc::tTween tweenOut;
    float duration; // -1: none
    float holdElapsed;
    float pendingWeight; // sum of the weight updates since the last update, 0..1
    float envelope;
    float layerShare;
    void* linked;
    uint8_t flags[4];
    void* user[2];

    /// One update step with time step dt: phase machine, envelope, fed weight. False once done.
    bool Advance(float dt);
    void Snapshot(fxBlendEntrySnapshot* out) const;
};
static_assert(sizeof(fxBlendEntry) == 264);

/// Defaults with the tag: links, name, pointers and state cleared, reserved 4, priorities 0,
/// phase and hold 0, tweens {0, 0, 0, 1, 1}, duration -1, scale 1, weights 0.
fxBlendEntry* fxBlendEntry_Init(fxBlendEntry* entry, int32_t sourceTag);
/// Init, one reference on the state, its name and pointers; both priorities and the scale set.
fxBlendEntry* fxBlendEntry_InitFromState(fxBlendEntry* entry, blender::State* state, float weight,
                                         int64_t priority, int32_t sourceTag);
/// Init with the target's name and pointers, no state.
fxBlendEntry* fxBlendEntry_InitFromData(fxBlendEntry* entry, const fxBlenderTarget& target, float weight,
                                        int64_t priority, int32_t sourceTag);
/// InitFromState, then the priorities, tweens and duration of the state's parameters.
fxBlendEntry* fxBlendEntry_InitFromStateParams(fxBlendEntry* entry, blender::State* state, int32_t sourceTag);
/// A timed entry (tag 1): the source copied, both tweens given (a negative fade-out time takes
/// the source record's fade-out), envelope 1 when the fade-in time is 0 or less, the started
/// flag, and the keep flag unless `keep` is clear and the given fade-out time is negative.
fxBlendEntry* fxBlendEntry_InitTimed(fxBlendEntry* entry, const fxBlenderTarget& source, int64_t priority,
                                     float weight, const dc::tTween& tweenIn, const dc::tTween& tweenOut,
                                     bool keep);
/// As InitTimed from a state (one reference) with the elapsed fade-in given; no substitution of
/// the fade-out and no started flag.
fxBlendEntry* fxBlendEntry_InitFromStateTimed(fxBlendEntry* entry, blender::State* state,
                                              float tweenInElapsed, int64_t priority, float weight,
                                              const dc::tTween& tweenIn, const dc::tTween& tweenOut,
                                              bool keep);
/// Tag 1, the name (55 characters, empty when none), the object and package words.
fxBlendEntry* fxBlendEntry_InitNamed(fxBlendEntry* entry, const char* name, goGameObject* gameObject,
                                     wadContext* package);
/// The source's tag, name, pointers, state (one more reference), priorities and keep flag;
/// scale = weight.
fxBlendEntry* fxBlendEntry_InitCopy(fxBlendEntry* entry, const fxBlendEntry& source, float weight);

// --- the pool ---------------------------------------------------------------------------------

constexpr int32_t kFxBlendEntryCount = 2048;

/// Every entry at its defaults with tag 0 and an empty free stack (start-up).
void fxBlendEntryPool_Construct();
/// Pushes the indices 0..2047 in that order (game initialisation, before any blender runs).
void fxBlendEntryPool_Init();
/// Empties the stack and clears every entry without touching its state (exit).
void fxBlendEntryPool_Destroy();
/// The entry at the bottom of the free stack, the top index moved into its place; null (logged
/// once per pool set-up) when all 2,048 are in use.
fxBlendEntry* fxBlendEntry_Take();
/// Tag 0, the index pushed on top. The caller has dropped the state reference.
inline void fxBlendEntry_Release(fxBlendEntry* entry);
int32_t fxBlendEntryPool_FreeCount();
/// The entry's index in the pool, -1 for a record outside it.
inline int32_t fxBlendEntryPool_IndexOf(const fxBlendEntry* entry);

// The pool itself, here so that a release (once per entry and frame) is inline.
namespace fx_blend_detail {
struct EntryPool {
    fxBlendEntry entries[kFxBlendEntryCount];
    uint16_t freeStack[kFxBlendEntryCount];
    uint16_t freeCount;
};
static_assert(kFxBlendEntryCount <= 65536, "free indices are 16-bit");
extern constinit EntryPool g_entryPool;
} // namespace fx_blend_detail

inline int32_t fxBlendEntryPool_IndexOf(const fxBlendEntry* entry) {
    // One unsigned compare of the byte offset covers both ends.
    const uintptr_t offset = reinterpret_cast<uintptr_t>(entry) -
                             reinterpret_cast<uintptr_t>(fx_blend_detail::g_entryPool.entries);
    if (offset >= sizeof fx_blend_detail::g_entryPool.entries) return -1;
    return static_cast<int32_t>(offset / sizeof(fxBlendEntry));
}

inline void fxBlendEntry_Release(fxBlendEntry* entry) {
    fx_blend_detail::EntryPool& pool = fx_blend_detail::g_entryPool;
    const int32_t index = fxBlendEntryPool_IndexOf(entry);
    if (__builtin_expect(index < 0 || pool.freeCount >= kFxBlendEntryCount, 0)) {
        TB_ASSERT(index >= 0, "fxBlendEntry_Release: the entry is not one of the pool's");
        TB_ASSERT(pool.freeCount < kFxBlendEntryCount, "fxBlendEntry_Release: the pool holds every entry");
        return;
    }
    entry->sourceTag = 0;
    entry->state = nullptr;
    entry->next = nullptr;
    entry->prev = nullptr;
    pool.freeStack[pool.freeCount++] = static_cast<uint16_t>(index);
}
