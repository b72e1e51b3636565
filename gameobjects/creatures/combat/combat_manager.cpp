/*
 * Runs the frame's combat pass: it gathers who can strike and who can be struck, tests them pair
 * by pair, then applies the hits found. Creatures and script-registered objects each become a
 * record with views of their collision clients, all carved from the frame stack and gone when the
 * pass rewinds it. Update fixes the order: the pass delta first, then records, pair tests, the
 * optional extra tests, dispatch, rewind, and last the requests gathered on the way. Hits reach
 * the pass by two routes, the slots of an attacking record and a static queue that other code may
 * push to. Both end in the same contact code, and creatures on either side can hear of a hit
 * through their callback lists.
 */
#include "gameobjects/creatures/combat/combat_manager.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_query.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_collision_registry.h"
#include "gameobjects/creatures/combat/combat_internal.h"
#include "gameobjects/creatures/combat/combat_window.h"
#include "gameobjects/creatures/combat/weapon_contacts.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/requests/request.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using combat_detail::Dot;
using combat_detail::SoldierOf;

namespace {

constexpr uint32_t kCreatureLeftOutOfPasses = 1u << 21;
constexpr uint32_t kCmbtForceAllowDTree = 0x40000000;
constexpr int32_t kCollisionClientType = 4;
constexpr int32_t kChildObjectClientType = 1;

// Hands out zeroed memory without running a constructor, so T must be valid as all zero bytes.
// Null means the stack is full, and callers must test for it.
template <class T> T* Carve(FrameStackAllocator* allocator, uint32_t count, uint32_t alignment = 8) {
    void* memory = CombatFrame_Alloc(allocator, uint32_t(sizeof(T)) * count, alignment);
    if (memory != nullptr) std::memset(memory, 0, sizeof(T) * count);
    return static_cast<T*>(memory);
}

/// The view of a collision client the pair test reads; null when it takes no part (not in its
/// world, no damage spheres) or the stack is full.
CombatClient* MakeClient(const CollisionClient* client, FrameStackAllocator* allocator) {
    const DamageSphereRecord* spheres = client->DamageSpheres();
    const CollisionClientData* data = client->Data();
    if (spheres == nullptr || data == nullptr || data->damageShapeCount == 0 || !client->InWorld() ||
        !client->CollisionEnabled())
        return nullptr;
    // Damage shapes past the cap are ignored. The per-shape masks are uint64_t and are shifted by
    // the shape index, so the cap must not go above 64.
    const uint32_t n = std::min<uint32_t>(data->damageShapeCount, kCombatMaxSubShapes);
    auto* view = Carve<CombatClient>(allocator, 1, 16);
    auto* flags = Carve<uint32_t>(allocator, n);
    auto* bytes = Carve<uint8_t>(allocator, n);
    auto* ids = Carve<uint64_t>(allocator, n);
    auto* surfaces = Carve<const uint8_t*>(allocator, n);
    auto* directions = Carve<Vec4>(allocator, n, 16);
    // The pieces are carved first and tested together; those that did fit are not given back here
    // but go when the stack is rewound.
    if (view == nullptr || flags == nullptr || bytes == nullptr || ids == nullptr || surfaces == nullptr ||
        directions == nullptr)
        return nullptr;
    view->object = client->owner;
    view->source = client;
    view->collidableId = uint32_t(client->BodyIndex());
    view->shapeCount = n;
    view->shapeKind = CollisionClient_ShapeKind(client);
    // The sphere arrays and transforms are borrowed from the client, not copied, so the view is
    // good only while the client keeps them.
    view->previousSpheres = spheres->previousSpheres;
    view->currentSpheres = spheres->currentSpheres;
    view->previousTransform = spheres->previousTransform;
    view->currentTransform = spheres->currentTransform;
    view->previousBound = Vec4_Load(spheres->previousBoundingSphere);
    view->currentBound = Vec4_Load(spheres->boundingSphere);
    // A sphere needs both a start and an end to be swept, so it must be valid in both frames:
    // current 0111 and previous 0101 leave 0101.
    view->activeMask = spheres->currentValid & spheres->previousValid;
    view->hurtMask = ~uint64_t{0};
    for (uint32_t k = 0; k < n; ++k) {
        // k counts damage shapes, while surfaces are stored by collision shape. With a table of
        // {4, 7, 9}, k = 2 reads shape 9; with no table the two indices are the same.
        const uint32_t shape = data->damageShapes != nullptr ? data->damageShapes[k] : k;
        // A shape index out of range gives a null record. Its id then becomes all ones, the same
        // value a record whose first byte is 0xFF gets by sign extension.
        const uint8_t* record = shape < data->GetShapeCount() ? data->GetShapeSurface(shape) : nullptr;
        surfaces[k] = record;
        flags[k] = collision::AttributeFlags(record);
        bytes[k] = data->shapeSurface != nullptr && shape < data->GetShapeCount()
                       ? uint8_t(data->shapeSurface[shape])
                       : 0;
        // The sphere id the move set's sphere list names: the record's first byte, signed.
        ids[k] = record != nullptr ? uint64_t(int64_t(int8_t(record[0]))) : ~uint64_t{0};
    }
    view->surfaceFlags = flags;
    view->surfaceBytes = bytes;
    view->surfaceIds = ids;
    view->surfaces = surfaces;
    view->referenceDirections = directions;
    view->primitives = nullptr;
    return view;
}

// Keeps an object from entering a record twice, which would count its spheres twice. It sees only
// objects that already gave the record at least one client view.
bool HasClientOf(const CombatCollisionRecord* record, const goGameObject* object) {
    for (int32_t i = 0; i < record->clientCount && i < int32_t(kCombatMaxClients); ++i)
        if (record->clients[i] != nullptr && record->clients[i]->object == object) return true;
    return false;
}

/// The throwables the creature carries (mode 1) that are shown strike and are struck with it.
void AddCarriedThrowables(CombatCollisionRecord* record, goSoldier* creature, FrameStackAllocator* allocator) {
    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    if (system == nullptr) return;
    // Runs after the creature's own object and its children were added, so a throwable that came
    // in as a child is passed over by the client test below.
    for (attachment::AttachmentIter it = attachment::AttachmentIter_Begin(system, 0); !it.AtEnd(); it.Next()) {
        WeaponContactItem item{};
        if (!WeaponContacts_Describe(it.Current(), &item) || item.entry == nullptr || item.object == nullptr ||
            item.entry->Type != kWeaponModeThrowable || item.active == 0 || HasClientOf(record, item.object))
            continue;
        CombatCollisionRecord_AddObject(record, item.object, allocator);
    }
}

// Deals no damage: it leaves a flag, direction, point and kind on the creature for other code to
// read. Dispatch comes here only for a hit with neither an owning creature nor a registered owner.
void PushCreature(goSoldier* creature, const CombatHit& hit) {
    creature->hitContactFlags |= kCombatPushed;
    Vec4 from = Vec4_Zero();
    if (hit.attacker.owner != nullptr) {
        Mat44 world;
        hit.attacker.owner->transform.GetWorldMatrix(&world);
        from = world.r[3];
    }
    // The push is kept level by dropping the height. From an attacker at (0, 0, 0) to a point at
    // (3, 1, 4) the offset is (3, 0, 4), which becomes (0.6, 0, 0.8). When the two coincide on the
    // ground plane there is nothing to normalise, so the X axis is used.
    const Vec4 d = Vec4_MaskXZ(Vec4_Sub(hit.point, from));
    creature->combatPushDirection = Dot(d, d) > 1e-30f ? Vec4_Normalize3ZeroW(d) : Vec4_UnitX();
    creature->combatPushPoint = hit.point;
    creature->combatPushKind = kCombatPushKindBreakable;
}

// Translates a hit of the pair test or the queue into the attacker, victim and contact that the
// damage code takes. The definition comes from the contact when it has one, else it is built from
// the collision window; with neither it stays null.
void ApplyContact(const CombatHit& hit, HitResult* result) {
    HitDefinition fromWindow{};
    const HitDefinition* definition = hit.contact.definition;
    if (definition == nullptr && hit.contact.collision != nullptr) {
        fromWindow = CombatHit_DefinitionOf(*hit.contact.collision);
        // Points at a local, so the definition lasts only until this function returns.
        definition = &fromWindow;
    }
    CombatContactInfo attacker;
    attacker.creature = hit.attacker.creature;
    attacker.object = hit.attacker.owner;
    attacker.weaponObject = hit.attacker.object;
    CombatContactInfo victim;
    // A creature named by the contact wins over the one in the victim data, and the victim object
    // then follows that creature.
    victim.creature =
        hit.contact.victimCreature != nullptr ? hit.contact.victimCreature : hit.victim.creature;
    victim.object = victim.creature != nullptr ? victim.creature->gameObject : hit.victim.owner;
    CombatContact contact;
    contact.definition = definition;
    contact.point = hit.point;
    // The blow's direction: the attacker's motion against the victim, else into the victim.
    contact.direction = Dot(hit.relativeVelocity, hit.relativeVelocity) > 1e-30f ? hit.relativeVelocity
                                                                                 : Vec4_Neg(hit.normal);
    // The struck sphere's surface and the window's six events make the hit's material effect.
    contact.surfaceRecord = hit.victim.surface;
    contact.surfaceId = hit.victim.surface != nullptr ? hit.victim.surface[0] : 0;
    if (hit.contact.collision != nullptr)
        contact.surfaceTags =
            reinterpret_cast<const uint16_t*>(hit.contact.collision->MFXSwitches.SwitchList);
    CombatContact_ApplyHit(attacker, victim, contact, result);
}

} // namespace

// Callbacks

void CombatHitCallbacks_FilterContacts(goSoldier* owner, CombatHit* contacts, int32_t count) {
    // Contacts made without a creature have no filter lists to run.
    if (owner == nullptr) return;
    CombatHitCallbacks& lists = owner->combatHitCallbacks;
    // The filters share one writable array and run in list order, so each sees what the earlier
    // ones changed. The count is held to 5 on top of the stored value to stay inside the list.
    for (int32_t i = 0; i < lists.counts[kCombatContactFilters] && i < 5; ++i)
        if (lists.functions[kCombatContactFilters][i] != nullptr)
            reinterpret_cast<CombatContactFilter>(lists.functions[kCombatContactFilters][i])(
                contacts, count, lists.contexts[kCombatContactFilters][i]);
}

// The hit is applied before anyone is told, so listeners get the finished result.
void CombatHitCallbacks_ApplyHit(goSoldier* owner, const CombatHit& hit) {
    HitResult result{};
    ApplyContact(hit, &result);
    CombatHitCallbacks_Notify(owner, hit, result);
}

// The attacker's list of dealt hits runs first, then the struck creature's list of taken hits.
// Either side may be missing without silencing the other. The counts are read again on each turn,
// so a listener added during the loop can still be called in it.
void CombatHitCallbacks_Notify(goSoldier* owner, const CombatHit& hit, const HitResult& result) {
    if (owner != nullptr) {
        CombatHitCallbacks& lists = owner->combatHitCallbacks;
        for (int32_t i = 0; i < lists.counts[kCombatHitsDealt] && i < 5; ++i)
            if (lists.functions[kCombatHitsDealt][i] != nullptr)
                reinterpret_cast<CombatHitListener>(lists.functions[kCombatHitsDealt][i])(
                    &hit, &result, lists.contexts[kCombatHitsDealt][i]);
    }
    // Found through the victim object's controller, so an object that is no creature simply has no
    // one to tell.
    if (goSoldier* struck = SoldierOf(hit.victim.owner)) {
        CombatHitCallbacks& lists = struck->combatHitCallbacks;
        for (int32_t i = 0; i < lists.counts[kCombatHitsTaken] && i < 5; ++i)
            if (lists.functions[kCombatHitsTaken][i] != nullptr)
                reinterpret_cast<CombatHitListener>(lists.functions[kCombatHitsTaken][i])(
                    &hit, &result, lists.contexts[kCombatHitsTaken][i]);
    }
}

// Records

bool CombatCollision_IsParticipant(const goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr &&
           (creature->stateWord & kCreatureLeftOutOfPasses) == 0;
}

// Sums up what the creature's running moves allow at this moment. It must run before any object is
// added to the record, because adding compares each attack sphere with the mask collected here.
void CombatCollisionRecord_InitForCreature(CombatCollisionRecord* record, goSoldier* creature,
                                           float frameTime) {
    record->owner = creature;
    record->attackKindMask = 0;
    // Without a window that says otherwise, a creature strikes hostiles only.
    record->hitsFriendly = 0;
    record->hitsHostile = 1;
    record->windowMatched = 0;
    const ms::MoveSystem* moves = creature->moveSystem;
    const bool running = moves != nullptr && moves->activeList.count > 0;
    record->canAttack = creature->hitPause.active == 0 && !creature->IsDead() &&
                                FreezeStates_FindHolding(&creature->freeze) == nullptr && running
                            ? 1
                            : 0;
    // Only a creature with no running move stops here. A dead, frozen or hit-paused one still has
    // its windows read, but canAttack stays 0 and AcceptRecord will not count it as an attacker
    // unless it is forced.
    if (!running) return;
    for (int32_t m = 0; m < moves->activeList.count && m < ms::kMaxRunningMoves; ++m) {
        const ms::ActiveMoveInfo* info = moves->activeList.items[m];
        if (info == nullptr || info->move == nullptr) continue;
        const CombatMoveClock clock = CombatMoveClock_Of(*info, frameTime);
        const uint32_t count = info->move->CollisionList.Count();
        dc::tCollision* const* windows = info->move->CollisionList.Data();
        for (uint32_t w = 0; windows != nullptr && w < count; ++w) {
            const dc::tCollision* window = windows[w];
            if (window == nullptr || !CombatWindow_IsOpen(*window, clock, frameTime)) continue;
            record->windowMatched = 1;
            // The parts of all open windows are merged: flags 0x1 and 0x4 give 0x5. The two
            // switches below merge as well, so a single open window sets them for the whole
            // record.
            record->attackKindMask |= window->PartFlags;
            if ((window->Flags & kFHitFriendly) != 0) record->hitsFriendly = 1;
            if ((window->Flags & kFIgnoreHostile) != 0) record->hitsHostile = 0;
        }
    }
}

// Adds a view for each usable collision client of the object and counts its hurt and attack
// spheres. The result tells whether any sphere counted, not whether a view was added: a client
// with neither kind still takes a place.
bool CombatCollisionRecord_AddObject(CombatCollisionRecord* record, goGameObject* object,
                                     FrameStackAllocator* allocator) {
    if (object == nullptr) return false;
    // Hurt spheres of such an object are not counted, though its attack spheres still are.
    const bool proxy = CombatOwnerProxies_Find(object);
    bool contributed = false;
    static bool s_fullReported = false;
    for (goClient* c = object->FirstClient(kCollisionClientType); c != nullptr; c = c->objectLink) {
        if (record->clientCount >= int32_t(kCombatMaxClients)) {
            if (!s_fullReported)
                tb::DebugPrintf("combat: \"%s\" has more than %u collision clients; the rest take no part\n",
                                object->GetName(), kCombatMaxClients);
            s_fullReported = true;
            break;
        }
        CombatClient* view = MakeClient(static_cast<const CollisionClient*>(c), allocator);
        if (view == nullptr) continue;
        // This index is shared by the clients, the hurt counts, the attack masks and the attack
        // counts. A client that gave no view was skipped above and uses up no index.
        const int32_t at = record->clientCount++;
        record->clients[at] = view;
        for (uint32_t j = 0; j < view->shapeCount; ++j) {
            if (((view->activeMask >> j) & 1) == 0) continue;
            const uint32_t flags = view->surfaceFlags[j];
            // The hurt and attack tests are independent, so one sphere can count as both.
            if ((flags & kCombatSurfaceHurt) != 0 && !proxy) {
                ++record->hurtCounts[at];
                ++record->hurtTotal;
                contributed = true;
            }
            if ((flags & kCombatSurfaceAttack) != 0) {
                // A record without a creature has no moves to consult, so each active sphere
                // marked for attack is live at once.
                bool live = record->owner == nullptr;
                // The sphere must belong to a part that an open window uses. With a mask of 0x5,
                // sphere flags of 0x4 strike and flags of 0x2 do not.
                if (!live && record->owner->moveSystem != nullptr)
                    live = (record->owner->moveSystem->GetCollisionSphereFlags(view->surfaceIds[j], false) &
                            record->attackKindMask) != 0;
                if (live) {
                    record->attackMasks[at] |= uint64_t{1} << j;
                    ++record->attackCounts[at];
                    ++record->attackTotal;
                    contributed = true;
                }
            }
        }
    }
    return contributed;
}

// The hit queue

namespace {
// Static, unlike the records, so hits may be pushed outside the pass and wait for the next
// dispatch.
CombatHit g_queuedHits[kCombatHitQueueCapacity];
int32_t g_queuedHitCount = 0;
bool g_queueOverflowReported = false;
} // namespace

// Stores a copy, so the caller's hit may go out of scope, but whatever the hit points to must last
// until dispatch. False means the queue was full and the hit is lost.
bool CombatHitQueue_Push(const CombatHit& hit) {
    if (g_queuedHitCount >= kCombatHitQueueCapacity) {
        if (!g_queueOverflowReported)
            tb::DebugPrintf("combat: more than %d queued hits this frame; the rest are dropped\n",
                            kCombatHitQueueCapacity);
        g_queueOverflowReported = true;
        return false;
    }
    g_queuedHits[g_queuedHitCount++] = hit;
    return true;
}

int32_t CombatHitQueue_Count() {
    return g_queuedHitCount;
}

// The pointer leads into the queue itself, whose slots are reused once it is dispatched or
// cleared.
const CombatHit* CombatHitQueue_At(int32_t index) {
    return index >= 0 && index < g_queuedHitCount ? &g_queuedHits[index] : nullptr;
}

void CombatHitQueue_Clear() {
    g_queuedHitCount = 0;
    g_queueOverflowReported = false;
}

// The manager

CombatCollisionManager& CombatCollisionManager::Instance() {
    static CombatCollisionManager manager;
    return manager;
}

// Forgets the records without freeing them, since their memory belongs to the frame stack. Hits
// still waiting in the queue are thrown away, and the queueHitTests hook is left as it was.
void CombatCollisionManager::Reset() {
    std::memset(records, 0, sizeof records);
    requestQueue = nullptr;
    recordCount = attackerCount = hurtableCount = 0;
    concussionSlotCapacity = concussionSlotsUsed = 0;
    hitsApplied = 0;
    startMark_ = -1;
    CombatHitQueue_Clear();
}

// Opens a record and notes where the stack stood before it. There is only one such mark, so a
// record must be accepted or rewound before the next is started.
CombatCollisionRecord* CombatCollisionManager::StartRecord(FrameStackAllocator* allocator) {
    static bool s_reported = false;
    if (recordCount >= kCombatMaxRecords) {
        if (!s_reported)
            tb::DebugPrintf("combat: more than %d participants; the rest take no part\n", kCombatMaxRecords);
        s_reported = true;
        return nullptr;
    }
    startMark_ = allocator->offset;
    auto* record =
        static_cast<CombatCollisionRecord*>(CombatFrame_Alloc(allocator, sizeof(CombatCollisionRecord), 8));
    if (record == nullptr) return nullptr;
    // The memory comes as the stack left it, so the record has to be set up before anything is
    // counted into it.
    record->Start();
    return record;
}

// Keeps a record that can strike or be struck, and otherwise rewinds the stack to its mark. The
// rewind also takes the client views carved since, so after false the record must not be touched.
// A forced attacker is kept even with no attack sphere live.
bool CombatCollisionManager::AcceptRecord(FrameStackAllocator* allocator, CombatCollisionRecord* record,
                                          bool forcedAttacker) {
    const bool attacks = (record->canAttack != 0 && record->attackTotal > 0) || forcedAttacker;
    const bool hurtable = record->hurtTotal > 0;
    if (!attacks && !hurtable) {
        if (startMark_ >= 0) allocator->offset = startMark_;
        return false;
    }
    // Only a note for BuildRecords: the slots cannot be sized until everyone has been collected
    // and the number of hurtable records is known.
    record->wantsHitSlots = attacks ? 1 : 0;
    // Hurtable records are numbered without gaps from 0, in the order they are accepted, which
    // keeps the index below the number of hit slots an attacker gets.
    if (hurtable) record->victimIndex = hurtableCount++;
    records[recordCount++] = record;
    if (attacks) ++attackerCount;
    return true;
}

void CombatCollisionManager::CollectParticipants(FrameStackAllocator* allocator) {
    recordCount = attackerCount = hurtableCount = 0;
    // Reads the delta that Update set just before; the windows of all creatures are judged against
    // this one value.
    const float frameTime = CombatWindow_PassDelta();
    for (goSoldier* creature = SoldierList_First(); creature != nullptr;
         creature = SoldierList_Next(creature)) {
        if (!CombatCollision_IsParticipant(creature)) continue;
        CombatCollisionRecord* record = StartRecord(allocator);
        if (record == nullptr) break;
        CombatCollisionRecord_InitForCreature(record, creature, frameTime);
        CombatCollisionRecord_AddObject(record, creature->gameObject, allocator);
        int32_t linked = 0;
        for (goClient* c = creature->gameObject->FirstClient(kChildObjectClientType);
             c != nullptr && linked < kCombatMaxLinkedObjects; c = c->objectLink) {
            if (!c->IsGameObject()) continue;
            auto* child = static_cast<goGameObject*>(c);
            // A child that is itself a soldier is left out, so its spheres are not counted under
            // the creature that carries it.
            if (SoldierOf(child) != nullptr) continue;
            // Only children that bring a live or hurt sphere use up the limit; plain ones do not
            // crowd out a weapon further down the list.
            if (CombatCollisionRecord_AddObject(record, child, allocator)) ++linked;
        }
        AddCarriedThrowables(record, creature, allocator);
        goCreatureController* controller = creature->GetController();
        // An AI creature with this flag is kept as an attacker even when no window is open.
        const bool forced = controller != nullptr && controller->AsAI() != nullptr &&
                            (Creature_CombatFlags(creature) & kCmbtForceAllowDTree) != 0;
        AcceptRecord(allocator, record, forced);
    }
    CombatCollisionRegistry* registry = CombatCollisionRegistry_Get();
    if (registry == nullptr || registry->Count() == 0) return;
    // Entries whose asset went with its package leave after the walk (removal moves entries).
    uint64_t stale[kCombatStaleEntriesPerFrame];
    // Stale entries beyond the array's size are still skipped in this walk and are simply removed
    // on a later frame.
    int32_t staleCount = 0;
    for (auto it = registry->begin(); it != registry->end(); ++it) {
        goGameObject* object = CombatCollisionRegistry_LiveObject(it.KeyOf());
        if (object == nullptr) continue; // the purge's
        const dc::tCollision* collision = CombatCollisionRegistry_Collision(*it.ValueOf(), object);
        if (collision == nullptr) {
            if (staleCount < kCombatStaleEntriesPerFrame) stale[staleCount++] = it.KeyOf();
            continue;
        }
        // The client is read again each frame: the one the entry saw may have gone with a reload.
        const LuaSubObjectClient* client = LuaSubObjectClientOf(object);
        // An object whose updates are off sits out this frame but keeps its entry.
        if (client == nullptr || (client->flags & kSubObjectUpdateActive) == 0) continue;
        CombatCollisionRecord* record = StartRecord(allocator);
        if (record == nullptr) break;
        auto* entry = Carve<CombatRegistryEntry>(allocator, 1);
        if (entry == nullptr) {
            // The record was already carved, so it is given back before the walk ends.
            allocator->offset = startMark_;
            break;
        }
        entry->collision = collision;
        record->registryEntry = entry;
        // There is no move to open a window for a registered object; the asset of its entry stands
        // in for one.
        record->canAttack = 1;
        CombatCollisionRecord_AddObject(record, object, allocator);
        // Registered objects only attack.
        record->hurtTotal = 0;
        if (record->attackTotal > 0)
            AcceptRecord(allocator, record, false);
        else
            allocator->offset = startMark_;
    }
    for (int32_t i = 0; i < staleCount; ++i) CombatCollisionRegistry_Remove(stale[i]);
}

// Works in two steps because each attacker needs room for one hit per hurtable record, and that
// number is final only after collecting. With 3 attackers and 4 hurtable records, 12 hits are
// reserved.
void CombatCollisionManager::BuildRecords(FrameStackAllocator* allocator) {
    CollectParticipants(allocator);
    // Concussions are tested by their own pass (Concussions_TestHits): no slots here.
    concussionSlotCapacity = 0;
    concussionSlotsUsed = 0;
    for (int32_t i = 0; i < recordCount; ++i) {
        CombatCollisionRecord* record = records[i];
        if (record->wantsHitSlots == 0) continue;
        record->wantsHitSlots = 0;
        record->hitSlots = hurtableCount > 0
                               ? static_cast<CombatHit*>(CombatFrame_Alloc(
                                     allocator, uint32_t(sizeof(CombatHit)) * uint32_t(hurtableCount), 16))
                               : nullptr;
        // If the stack is full the count stays 0, so later loops over the slots never touch the
        // null pointer.
        record->hitSlotCount = record->hitSlots != nullptr ? hurtableCount : 0;
        // Only the used mark is cleared; the other fields hold leftovers until a hit is written.
        for (int32_t k = 0; k < record->hitSlotCount; ++k) record->hitSlots[k].used = 0;
    }
}

// Gives each live attack sphere of a creature the direction it swings in, seen from its client's
// own space. The part of the motion that runs along the arm, from the creature's origin to the
// sphere, is taken out, so reaching in or out does not count as swing.
void CombatCollisionManager::UpdateReferencePoints() {
    for (int32_t r = 0; r < recordCount; ++r) {
        const CombatCollisionRecord* record = records[r];
        if (record->owner == nullptr || record->owner->gameObject == nullptr) continue;
        Mat44 world;
        record->owner->gameObject->transform.GetWorldMatrix(&world);
        const Vec4 pivot = Vec4_WithW(world.r[3], 1.0f);
        for (int32_t i = 0; i < record->clientCount; ++i) {
            CombatClient* client = record->clients[i];
            if (client == nullptr || client->referenceDirections == nullptr || record->attackMasks[i] == 0)
                continue;
            Mat44 inverse;
            Mat44_InverseAffine(&inverse, client->currentTransform);
            for (uint32_t j = 0; j < client->shapeCount; ++j) {
                // Cleared first, so a sphere skipped below reads as having no direction.
                client->referenceDirections[j] = Vec4_Zero();
                if (((record->attackMasks[i] >> j) & 1) == 0 || client->surfaces == nullptr ||
                    client->surfaces[j] == nullptr)
                    continue;
                const float(&prev)[4] = client->previousSpheres[j];
                const float(&cur)[4] = client->currentSpheres[j];
                const Vec4 start =
                    Mat44_Transform(Vec4_Set(prev[0], prev[1], prev[2], 1.0f), client->previousTransform);
                const Vec4 end =
                    Mat44_Transform(Vec4_Set(cur[0], cur[1], cur[2], 1.0f), client->currentTransform);
                const Vec4 arm = Vec4_WithW(Vec4_Sub(end, pivot), 0.0f);
                const Vec4 motion = Vec4_WithW(Vec4_Sub(end, start), 0.0f);
                // This is the squared length, which is what the projection divides by.
                const float armLength = Dot(arm, arm);
                // With arm (2, 0, 0) and motion (1, 0, 3), the dot product 2 over 4 gives 0.5, so
                // (1, 0, 0) is taken away and (0, 0, 3) remains. A sphere sitting on the pivot has
                // no arm to project on and keeps its whole motion.
                const Vec4 across = armLength > 1e-12f
                                        ? Vec4_Sub(motion, Vec4_Scale(arm, Dot(motion, arm) / armLength))
                                        : motion;
                // Written as a negated comparison so that a NaN is skipped too, before it can be
                // normalised.
                if (!(Dot(across, across) > 1e-12f)) continue;
                // With w at 0 the inverse transform turns the vector but does not shift it.
                client->referenceDirections[j] =
                    Vec4_Normalize3ZeroW(Mat44_Transform(Vec4_WithW(across, 0.0f), inverse));
            }
        }
    }
}

// Prepares the world spheres once per client, rules out far pairs by box, then tests what is left
// in both directions. With no attacker it stops after the reference directions.
void CombatCollisionManager::TestAll(float frameTime) {
    UpdateReferencePoints();
    const CombatInterval interval{frameTime, 0.0f, 1.0f, uint8_t(frameTime == 0.0f ? 1 : 0)};
    if (attackerCount <= 0) return;
    // Every client's world spheres once, for all the pairs it takes part in.
    if (FrameStackAllocator* allocator = FrameStack_Current())
        for (int32_t i = 0; i < recordCount; ++i)
            for (int32_t k = 0; k < records[i]->clientCount && k < int32_t(kCombatMaxClients); ++k)
                if (records[i]->clients[k] != nullptr)
                    CombatClient_Prepare(records[i]->clients[k], interval, allocator);
    // Each record's reach: the box of its clients' swept bounding spheres, widened as the broad
    // phase widens an attacker's. Two records whose boxes are apart have no client pair to test.
    const float inflation = frameTime > kCombatLongFrame ? kCombatLongFrameInflation : 1.0f;
    Vec4 lo[kCombatMaxRecords], hi[kCombatMaxRecords];
    // The box starts inverted, so a record without clients counts as apart from any ordinary box.
    for (int32_t i = 0; i < recordCount; ++i) {
        lo[i] = Vec4_Splat(3.4028235e38f);
        hi[i] = Vec4_Splat(-3.4028235e38f);
        for (int32_t k = 0; k < records[i]->clientCount && k < int32_t(kCombatMaxClients); ++k) {
            const CombatClient* client = records[i]->clients[k];
            const CombatClientFrame* f = client != nullptr ? client->frame : nullptr;
            // The negated test also catches a NaN radius. One client without a usable bound opens
            // the whole record's box, since too small a box would lose hits.
            if (f == nullptr || !(f->boundRadius >= 0.0f)) {
                lo[i] = Vec4_Splat(-3.4028235e38f); // unknown: reaches everything
                hi[i] = Vec4_Splat(3.4028235e38f);
                break;
            }
            const float r = f->boundRadius * inflation;
            const Vec4 reach = Vec4_Set(r, r, r, 0.0f);
            // The box covers the whole sweep: from x = 0 to x = 4 with radius 1 and no inflation
            // it spans -1 to 5.
            lo[i] = Vec4_Min(lo[i], Vec4_Sub(Vec4_Min(f->boundStart, f->boundEnd), reach));
            hi[i] = Vec4_Max(hi[i], Vec4_Add(Vec4_Max(f->boundStart, f->boundEnd), reach));
        }
    }
    // Starting j after i visits each pair once and never sets a record against itself.
    for (int32_t i = 0; i < recordCount; ++i)
        for (int32_t j = i + 1; j < recordCount; ++j) {
            // Boxes are apart when one ends before the other begins on some axis; the mask 7 keeps
            // x, y and z and ignores w. An end at 5 against a start at 6 is skipped, while 5
            // against 5 is still tested.
            const __m128 apart = _mm_or_ps(_mm_cmplt_ps(hi[i].m, lo[j].m), _mm_cmplt_ps(hi[j].m, lo[i].m));
            if ((_mm_movemask_ps(apart) & 7) != 0) continue;
            // Asked once for each direction, because one side may be able to strike while the
            // other only gets struck.
            if (records[i]->CanHit(*records[j]))
                CombatCollisionRecord::TestPair(records[i], records[j], interval);
            if (records[j]->CanHit(*records[i]))
                CombatCollisionRecord::TestPair(records[j], records[i], interval);
        }
}

// Applies the slots of each record first and the queued hits after them. A creature's hits go
// through its callbacks, a registered object's are applied with no listener told, and the
// remaining ones can only push a creature.
void CombatCollisionManager::DispatchHits() {
    hitsApplied = 0;
    for (int32_t i = 0; i < recordCount; ++i) {
        const CombatCollisionRecord* record = records[i];
        for (int32_t k = 0; k < record->hitSlotCount; ++k) {
            const CombatHit& hit = record->hitSlots[k];
            if (hit.used == 0) continue;
            ++hitsApplied;
            if (record->owner != nullptr) {
                CombatHitCallbacks_ApplyHit(record->owner, hit);
            } else if (hit.contact.registeredOwner != nullptr) {
                HitResult result{};
                ApplyContact(hit, &result);
            } else if (hit.contact.victimCreature != nullptr) {
                PushCreature(hit.contact.victimCreature, hit);
            }
        }
        // The blades of a creature that may strike touch the world too.
        if (record->owner != nullptr && record->canAttack != 0)
            CombatCollisionRecord_UpdateWeaponContacts(record);
    }
    // Read once: a hit pushed while these are applied waits for the next pass.
    const int32_t queued = g_queuedHitCount;
    for (int32_t i = 0; i < queued; ++i) {
        // A copy, so whatever the callbacks do to the queue cannot change the hit while it is
        // being applied.
        const CombatHit hit = g_queuedHits[i];
        ++hitsApplied;
        // The struck creature hears it even when no creature made it.
        CombatHitCallbacks_ApplyHit(hit.attacker.creature, hit);
    }
    // Negative when a callback cleared the queue, which is why the count below falls back to 0.
    const int32_t later = g_queuedHitCount - queued;
    // Hits pushed during the loop move to the front: with 3 applied and 2 added, slots 3 and 4
    // become 0 and 1. The ranges can overlap, hence memmove.
    if (later > 0) std::memmove(g_queuedHits, g_queuedHits + queued, sizeof(CombatHit) * later);
    g_queuedHitCount = later > 0 ? later : 0;
    g_queueOverflowReported = false;
}

void CombatCollisionManager::Update(float frameTime) {
    FrameStackAllocator* allocator = FrameStack_Current();
    // Without a frame stack the whole pass is skipped, and queued hits stay where they are.
    if (allocator == nullptr) return;
    requestQueue = NewFrameRequestQueue();
    const FrameStackBookmark mark = FrameStackBookmark_Take(allocator);
    // Must come before the records are built, because the collecting step reads this value to
    // decide which windows are open.
    CombatWindow_SetPassDelta(frameTime);
    BuildRecords(allocator);
    TestAll(frameTime);
    // Placed between the pair tests and dispatch, so hits pushed here are applied in this same
    // pass.
    if (queueHitTests != nullptr) queueHitTests();
    DispatchHits();
    FrameStackBookmark_Restore(&mark);
    // The record pointers lead into memory that was just rewound, so the counts go to zero to keep
    // anyone from following them.
    recordCount = attackerCount = hurtableCount = 0;
    RequestQueue* queue = requestQueue;
    // The gathered requests run only after the hits are applied and the records are gone, so they
    // find no participants. The queue pointer is cleared once they are done.
    if (queue != nullptr) {
        RequestContext context{};
        queue->ExecuteAll(&context);
    }
    requestQueue = nullptr;
}
