// The small parts of a creature's move system that the game-object core owns: the frame of
// ms::MoveSystem and ms::MoveSystemMutable with their destruction, the pooled running-move
// record and its release, shared counted records, lookups of move and branch records, frame
// stamps, the looping timer and the clip helpers of the procedural creature animation client.
// Playing moves is the movement code's. The intrusive lists are pooled pointer lists (nodes of
// the global list-node pool). Main thread.
//
//   auto* system = new (creatureContext) ms::MoveSystemMutable(soldier);   // null: no pool
//   ms::MoveSystem_Destroy(system, kGoDestroyFree);
#pragma once

#include "gameobjects/creatures/ms_meter.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_ptr_list.h"

#include <cstdint>

class goSoldier;
class wadContext;
struct MemPool;
namespace dc {
struct tBranch;
struct tMove;
} // namespace dc

namespace ms {

constexpr int32_t kMoveRequestCount = 4;
constexpr int32_t kMoveRequestPayloadBytes = 64;
constexpr uint8_t kReleasedMoveFill = 0xAB;
constexpr uint64_t kDebugMarkerPattern = 0xf0e1d2c3b4a59687ull;
// Schema type ids the package records of moves and branches carry.
constexpr int32_t kAssetKindMove = 970;
constexpr int32_t kAssetKindBranch = 972;
// Bits of the move system's state flags.
constexpr uint32_t kMoveSystemInheritTeam = 0x10;
constexpr uint32_t kMoveSystemKillPlayerGroup = 0x800;

/// A queued request of the move system (the movement code reads and executes them).
struct MoveRequest {
    int32_t kind = 0;
    const void* move = nullptr;
    float value = 0.0f;
    uint32_t flags = 0;
};

/// Two words that mark a record as released, so that a late use shows.
struct DebugMarker {
    uint64_t words[2];
};
void DebugMarker_Fill(DebugMarker* marker);

/// A record several running moves share: back to its pool when the last count goes.
struct SharedMoveRecord {
    int32_t refCount = 0;
    MemPool* pool = nullptr;
};
void SharedMoveRecord_Release(SharedMoveRecord* record);

class MoveSystem {
public:
    explicit MoveSystem(goSoldier* creature);
    /// Every pending event's node back to the pool, the move-instance and active script-node
    /// lists emptied, the four requests destroyed.
    virtual ~MoveSystem();
    MoveSystem(const MoveSystem&) = delete;
    MoveSystem& operator=(const MoveSystem&) = delete;

    goSoldier* owner;
    tStunMeter stunMeter;
    PtrList pendingEvents;
    PtrList moveInstances;
    /// Every move-bound script node of the creature, in attach order (the nodes are the script
    /// server's; a reset and the destruction free the entries).
    PtrList activeScriptNodes;
    uint32_t stateFlags = 0;
    MoveRequest requests[kMoveRequestCount];
    const void* moveSet = nullptr;
    void* target = nullptr;
};

class MoveSystemMutable final : public MoveSystem, public goPooledClass<MoveSystemMutable> {
public:
    using goPooledClass<MoveSystemMutable>::operator new;
    using goPooledClass<MoveSystemMutable>::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    explicit MoveSystemMutable(goSoldier* creature) : MoveSystem(creature) {}
    /// Its own clean-up, then as MoveSystem; the block goes back to the pool of its heap.
    ~MoveSystemMutable() override;

    static inline NamedPoolType* s_kind = nullptr;
};

/// The deleting form: a MoveSystem frees through the engine heap, a MoveSystemMutable into its
/// class pool; bit 2 destroys in place.
void MoveSystem_Destroy(MoveSystem* system, uint32_t flags);
/// The reset's share of the lists the move system keeps for others: the active script-node
/// entries freed (the nodes are not touched).
void MoveSystem_ClearScriptNodes(MoveSystem* system);

namespace move {

/// A running move: its two lists, the shared record and the request it was started with.
class tMove : public goPooledClass<tMove> {
public:
    using goPooledClass<tMove>::operator new;
    using goPooledClass<tMove>::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    tMove();
    virtual ~tMove() = default;
    tMove(const tMove&) = delete;
    tMove& operator=(const tMove&) = delete;

    static inline NamedPoolType* s_kind = nullptr;
    PtrList events;
    PtrList children;
    SharedMoveRecord* shared = nullptr;
    wadContext* context = nullptr; // where it was made
    uint8_t request[kMoveRequestPayloadBytes] = {};
};

/// Both lists emptied, the request filled with 0xAB, the shared record released, the block back
/// to the pool of the heap that holds it, else to the pool of its context.
void tMove_Release(tMove* move);

} // namespace move

// Records of a package (null: the current one) and its dependencies.
const dc::tMove* FindMove(uint64_t nameHash, wadContext* package);
const dc::tBranch* FindBranch(uint64_t nameHash, wadContext* package);
const dc::tBranch* FindBranchByName(const char* name, wadContext* package);

/// Against the global frame counter.
bool IsStampedThisFrame(uint32_t stamp);
bool IsStampedLastFrame(uint32_t stamp);

/// A timer that may loop over a period, with a ratio of two driving values.
struct LoopTimer {
    float time = 0.0f;
    float ratio = 0.0f;
    float period = 0.0f;
    uint8_t looping = 0;
};
/// ratio = clamp(a / b, 0, 1) (1 for b = 0); time += delta; a looping timer that reaches the
/// period is wrapped into [0, period) by whole periods (to 0 when the period is not positive).
void LoopTimer_Step(LoopTimer* timer, float a, float b, float delta);

} // namespace ms

/// The current clip of a procedural creature animation client: its length and value table.
struct ProcAnimClip {
    float length;
    float samplePeriod;
    const float* samples;
    int32_t sampleCount;
};
/// 1 / length; 0 without a clip or with a length that is not positive.
float ProcAnimClip_InverseLength(const ProcAnimClip* clip);
/// The table at the time: sample floor(time / period) blended linearly towards the next, the
/// last held at the end (and before the start, the first); 0 without samples.
float ProcAnimClip_Sample(const ProcAnimClip* clip, float time);
