// The combat collision pass: once a frame, a record for every participant (live creatures with
// the objects they carry, the objects of the combat-collision registry), the pair test for every ordered pair
// of records that may hit, and then every hit found applied through the hit pipeline. Everything of the frame
// lives in the calling thread's frame stack under one bookmark; requests posted during the pass run after it.
// Main thread.
//
//   CombatCollisionManager::Instance().Update(frameTime);
#pragma once

#include "gameobjects/creatures/combat/combat_pair.h"

#include <cstdint>

struct RequestQueue;
struct HitResult;

/// Records the pass keeps a frame; further participants are refused (logged once).
constexpr int32_t kCombatMaxRecords = 256;
/// Registry entries whose asset went that one pass drops (the rest go in the next frames).
constexpr int32_t kCombatStaleEntriesPerFrame = 16;
/// Objects linked under a creature that join its record.
constexpr int32_t kCombatMaxLinkedObjects = 16;

// The callback lists of CombatHitCallbacks.
constexpr int32_t kCombatContactFilters = 0;
constexpr int32_t kCombatHitsDealt = 1;
constexpr int32_t kCombatHitsTaken = 2;
using CombatContactFilter = void (*)(CombatHit* contacts, int32_t count, void* context);
using CombatHitListener = void (*)(const CombatHit* hit, const HitResult* result, void* context);

/// Every contact filter of the creature on the pair test's contacts.
void CombatHitCallbacks_FilterContacts(goSoldier* owner, CombatHit* contacts, int32_t count);
/// Applies the hit (CombatContact_ApplyHit into a zeroed result), then the attacker's hits-dealt
/// and the struck creature's hits-taken callbacks.
void CombatHitCallbacks_ApplyHit(goSoldier* owner, const CombatHit& hit);
/// The attacker's hits-dealt and the struck creature's hits-taken callbacks of an applied hit.
void CombatHitCallbacks_Notify(goSoldier* owner, const CombatHit& hit, const HitResult& result);

/// Hits found outside the pair tests (concussions) wait here for the pass's dispatch; a hit
/// beyond the capacity is dropped, logged once per dispatch.
constexpr int32_t kCombatHitQueueCapacity = 128;
/// Appends a filled hit (CombatHit_Allocate's layout: attacker, victim, the contact block with
/// its attack window, point and normal); false when the queue is full.
bool CombatHitQueue_Push(const CombatHit& hit);
int32_t CombatHitQueue_Count();
/// The queued hit at index (0 first), or null.
const CombatHit* CombatHitQueue_At(int32_t index);
void CombatHitQueue_Clear();

/// Stamps of a creature's push by a breakable (goCreature::hitContactFlags).
constexpr uint8_t kCombatPushed = 0x10;
constexpr int32_t kCombatPushKindBreakable = 3;

class CombatCollisionManager {
public:
    static CombatCollisionManager& Instance();

    /// The frame step: a frame request queue, the frame stack's offset kept, the records built,
    /// tested, the queue's hit tests run and every hit dispatched, the offset restored, the queue's requests
    /// executed.
    void Update(float frameTime);
    /// Level change: everything zeroed.
    void Reset();

    void BuildRecords(FrameStackAllocator* allocator);
    void CollectParticipants(FrameStackAllocator* allocator);
    void TestAll(float frameTime);
    /// The records' hit slots, then the queued hits in their order (the queue left empty).
    void DispatchHits();

    /// A record started, filled by the caller and kept with AcceptRecord (the stages' helpers,
    /// and what the benchmark and the tests build from fixtures). Null when the stack or the
    /// record list is full.
    CombatCollisionRecord* StartRecord(FrameStackAllocator* allocator);
    /// Keeps the last started record when it can attack or be hurt (forced: it gets hit slots
    /// though it has no attack volume); else gives its memory back.
    bool AcceptRecord(FrameStackAllocator* allocator, CombatCollisionRecord* record, bool forcedAttacker);

    /// For every creature record, the reference direction of each attack sub-shape: the
    /// sphere's motion over the frame, across the arm from the creature, in the client's frame.
    void UpdateReferencePoints();

    /// The hit tests that feed the queue (the concussions'), run between the pair tests and the
    /// dispatch; null: none.
    void (*queueHitTests)() = nullptr;

    CombatCollisionRecord* records[kCombatMaxRecords] = {};
    RequestQueue* requestQueue = nullptr;
    int32_t recordCount = 0;
    int32_t attackerCount = 0;
    int32_t hurtableCount = 0;
    int32_t concussionSlotCapacity = 0;
    int32_t concussionSlotsUsed = 0;
    int32_t hitsApplied = 0; // the last pass's dispatched hits (reports)

private:
    int32_t startMark_ = -1; // the frame stack's offset before the record being filled
};

/// Whether the creature takes part in the pass (a live soldier without stateFlags bit 21).
bool CombatCollision_IsParticipant(const goSoldier* creature);
/// The record's fields from the creature: its attack kinds, sides and whether it can attack.
void CombatCollisionRecord_InitForCreature(CombatCollisionRecord* record, goSoldier* creature,
                                           float frameTime);
/// Every active collision client of the object with damage spheres joins the record (at most 64
/// clients); true when one of its sub-shapes is an attack or hurt volume.
bool CombatCollisionRecord_AddObject(CombatCollisionRecord* record, goGameObject* object,
                                     FrameStackAllocator* allocator);
