/*
 * Runs a thrown weapon's life from construction to destruction: its status, the storage of its
 * running throw mode, its sounds, its collision registration and its on-hit actions.
 * Throwables_ModePass steps the modes through a global registry, while UpdateFrame does the
 * frame's bookkeeping and applies changes that were put off until its end. Weapons of one owner
 * share a table entry found by the owner's object id, through which combat hits and contacts reach
 * them. Modes live in two fixed slots, so that a mode can end while one of its own calls is still
 * running.
 */
#include "gameplay/weapons/throwable.h"

#include "anim/anm_skeleton.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/weapons/throwable_seams.h"
#include "gameplay/weapons/weapon_hits.h"
#include "lua/clients/lua_level_client.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace attachment {

namespace {

constexpr uint32_t kThrowableObjectFlag = 0x2000000;
// Floor for the step used as divisor when measuring velocity: a frame of 0.0001 seconds counts as
// 0.001, which keeps the result from shooting up.
constexpr float kTrackingMinStep = 0.001f;

// The entries below g_registryCount are packed without gaps; removal moves the last one into the
// hole.
tThrowable* g_registry[kThrowableRegistryCapacity] = {};
int32_t g_registryCount = 0;
bool g_suspended = false;
bool g_halted = false;
ThrowableCounters g_counters{};
// Indexed by kind. Slot 0 stays null because ThrowModes_Install refuses kind 0.
ThrowModeBuilder g_builders[kThrowTypeCount] = {};

// One log line per limit and run.
bool g_loggedRegistryFull = false;
bool g_loggedCallbacksFull = false;
bool g_loggedCollisionFull = false;
// Counts up for each attempted registration, even one that the hook refuses, so a refused id is
// not handed out again.
int32_t g_nextCollisionId = 0;

// The owners' tables, found by the owner's object id (never by a kept pointer).
struct OwnerTablesEntry {
    uint64_t owner;
    int32_t users;
    ThrowableOwnerTables tables;
};
constexpr int32_t kOwnerTablesCapacity = 64;
OwnerTablesEntry g_ownerTables[kOwnerTablesCapacity] = {};

// Yields 0 without an owner or without its game object, and TablesOf refuses 0, so such a weapon
// gets no shared tables.
uint64_t OwnerKey(const tThrowable* t) {
    goCreature* owner = t->Owner();
    return owner != nullptr && owner->gameObject != nullptr ? GameObjectId_Of(owner->gameObject) : 0;
}

// One scan looks for the owner and remembers the first free entry on the way. The whole array has
// to be searched before a new entry is made, or an owner sitting behind a freed entry would get a
// second one. Null means not found, or no room when making.
ThrowableOwnerTables* TablesOf(uint64_t owner, bool make) {
    if (owner == 0) return nullptr;
    OwnerTablesEntry* free = nullptr;
    for (OwnerTablesEntry& e : g_ownerTables) {
        if (e.owner == owner) return &e.tables;
        if (free == nullptr && e.owner == 0) free = &e;
    }
    if (!make || free == nullptr) return nullptr;
    *free = OwnerTablesEntry{owner, 0, {}};
    return &free->tables;
}

// Finds the entry round a tables pointer by comparing addresses, since TablesOf hands out the
// inner tables without their user count.
OwnerTablesEntry* EntryOf(ThrowableOwnerTables* tables) {
    for (OwnerTablesEntry& e : g_ownerTables)
        if (&e.tables == tables) return &e;
    return nullptr;
}

/// A batch of the owner's combat contacts, as the hit filters receive it.
struct HitBatch {
    CombatHit* hits;
    int32_t count;
};

// The callback tables store a plain function with an untyped context; this turns the context back
// into the throwable it was added with.
void HitFilterThunk(void* context, const void* argument) {
    const auto* batch = static_cast<const HitBatch*>(argument);
    if (batch != nullptr) static_cast<tThrowable*>(context)->FilterHits(batch->hits, batch->count);
}

/// The owner's combat contact filter (its context is the owner's id): every throwable of the
/// owner's table filters the batch.
void OwnerContactFilter(CombatHit* contacts, int32_t count, void* context) {
    ThrowableOwnerTables* tables = TablesOf(reinterpret_cast<uintptr_t>(context), false);
    if (tables == nullptr) return;
    // The batch lives on this stack frame, so a filter may use it during the call but must not
    // keep its address.
    const HitBatch batch{contacts, count};
    for (int32_t i = 0; i < tables->hitFilterCount && i < kOwnerCallbackCapacity; ++i)
        if (tables->hitFilters[i].function != nullptr)
            tables->hitFilters[i].function(tables->hitFilters[i].context, &batch);
}

/// The owner soldier's combat contact filter entry for its table, added with the table's first
/// user and removed with its last (the owner is read afresh each time).
void OwnerContactFilter_Bind(goCreature* owner, uint64_t key, bool bind) {
    auto* soldier = dynamic_cast<goSoldier*>(owner);
    if (soldier == nullptr || key == 0) return;
    const auto function = reinterpret_cast<CombatHitCallbacks::Function>(&OwnerContactFilter);
    // The id itself travels in the pointer and is never dereferenced. The filter looks the tables
    // up from it on each call, so it does nothing once they are gone.
    void* context = reinterpret_cast<void*>(uintptr_t(key));
    if (bind)
        (void)soldier->combatHitCallbacks.Add(kCombatContactFilters, function, context);
    else
        (void)soldier->combatHitCallbacks.Remove(kCombatContactFilters, function, context);
}
/// A contact and its info, as the contact forwarders receive them.
struct ForwardedContact {
    const ThrowableContact* contact;
    const ThrowableContactInfo* info;
};

void ContactThunk(void* context, const void* argument) {
    const auto* forwarded = static_cast<const ForwardedContact*>(argument);
    if (forwarded != nullptr)
        static_cast<tThrowable*>(context)->OnContact(forwarded->contact, forwarded->info);
}

// A full table turns the entry away and returns false. The filter and forwarder tables share one
// log flag, so the line appears once for both.
bool AddCallback(OwnerCallback* table, int32_t* count, OwnerCallback entry) {
    if (*count >= kOwnerCallbackCapacity) {
        if (!g_loggedCallbacksFull) {
            g_loggedCallbacksFull = true;
            tb::DebugPrintf(
                "tThrowable: the owner's callback table holds %d entries; a throwable goes without one\n",
                kOwnerCallbackCapacity);
        }
        return false;
    }
    table[(*count)++] = entry;
    return true;
}
// Moves the last entry into the hole, so order is not kept: removing A from A, B, C leaves C, B.
// It stops at the first match, which is enough because the constructor adds one entry per table.
void RemoveCallback(OwnerCallback* table, int32_t* count, void* context) {
    for (int32_t i = 0; i < *count; ++i)
        if (table[i].context == context) {
            table[i] = table[--*count];
            table[*count] = OwnerCallback{};
            return;
        }
}

// With a full registry the weapon exists and gets its frame updates, but Throwables_ModePass does
// not reach it.
void Register(tThrowable* t) {
    if (t == nullptr) return;
    if (g_registryCount >= kThrowableRegistryCapacity) {
        if (!g_loggedRegistryFull) {
            g_loggedRegistryFull = true;
            tb::DebugPrintf("tThrowable: the registry holds %d throwables; a further one gets no mode pass\n",
                            kThrowableRegistryCapacity);
        }
        return;
    }
    g_registry[g_registryCount++] = t;
}
void Unregister(tThrowable* t) {
    for (int32_t i = 0; i < g_registryCount; ++i)
        if (g_registry[i] == t) {
            g_registry[i] = g_registry[--g_registryCount];
            g_registry[g_registryCount] = nullptr;
            return;
        }
}

// The fourth component is cleared first, so points and directions can be mixed without it adding
// to the distance.
float DistanceSquared(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_WithW(Vec4_Sub(a, b), 0.0f);
    return Dot3(d, d);
}

goGameObject* ResolveId(uint64_t id) {
    return id != 0 ? GameObjectId_Resolve(id) : nullptr;
}

} // namespace

// Starts from all zeros, then sets what zero would get wrong: the matrices have to be identities,
// and joint -1 means none where 0 would name a joint.
StuckRecord StuckRecord_Default() {
    StuckRecord r{};
    r.embedWorld = Mat44_Identity();
    r.relativeToJoint = Mat44_Identity();
    r.localHitPoint = Point(0, 0, 0);
    r.localHitNormal = Point(0, 0, 0);
    r.localAnchor = Point(0, 0, 0);
    r.hostJoint = -1;
    return r;
}

// Kinds outside 1 to kThrowTypeCount - 1 are ignored. A null builder clears the kind, which is how
// ThrowModes_UninstallAll works.
void ThrowModes_Install(int32_t type, ThrowModeBuilder builder) {
    if (type > 0 && type < kThrowTypeCount) g_builders[type] = builder;
}
ThrowModeBuilder ThrowModes_Find(int32_t type) {
    return type > 0 && type < kThrowTypeCount ? g_builders[type] : nullptr;
}

void Throwables_SetSuspended(bool suspended) {
    g_suspended = suspended;
}
void Throwables_SetHalted(bool halted) {
    g_halted = halted;
}
ThrowableCounters Throwables_Counters() {
    return g_counters;
}

// Steps the registered throwables once. Suspension, the halt flag and the halt hook are tested
// before any counting, so the pass counter grows only for passes that really run.
void Throwables_ModePass() {
    if (g_suspended || g_halted) return;
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hooks.halted != nullptr && hooks.halted()) return;
    ++g_counters.modePasses;
    // A call may unregister throwables: the count is read again each time.
    for (int32_t i = 0; i < g_registryCount; ++i) {
        tThrowable* t = g_registry[i];
        if (t == nullptr || t->object == nullptr) continue;
        ++g_counters.visits;
        ++t->modePassVisits;
        t->UpdateThrowMode();
    }
}

int32_t tThrowable::RegisteredCount() {
    return g_registryCount;
}
tThrowable* tThrowable::Registered(int32_t index) {
    return index >= 0 && index < g_registryCount ? g_registry[index] : nullptr;
}

tThrowable::tThrowable(AttachmentSystem* system_, const dc::tAttachments* set_,
                       const dc::tAttachments_tThrowable* data_, goGameObject* object_)
    : tThrowableBase(system_, set_, data_, object_, eKind::kThrowable) {
    std::memset(modeStorage, 0, sizeof modeStorage);
    stuck = StuckRecord_Default();
    bodyOffset = embedOrientation = releaseTransform = previousReleaseTransform = currentTransform =
        lastCreatureHitFrame = Mat44_Identity();
    deferred = DeferredModeChange{nullptr, Point(0, 0, 0), Point(0, 0, 0), 0};
    // ResetState goes through SetStatus, which compares with the old status and tests its bits, so
    // a defined value has to stand here first.
    status = kTOSInvalid;
    stuckType = kSTNone;
    ResetState();
    Register(this);
    if (ThrowableOwnerTables* tables = TablesOf(OwnerKey(this), true)) {
        // The first throwable of an owner binds the combat filter; later ones join the same entry.
        // Binding it for each would filter every batch several times.
        if (OwnerTablesEntry* e = EntryOf(tables); e != nullptr && ++e->users == 1)
            OwnerContactFilter_Bind(Owner(), e->owner, true);
        (void)AddCallback(tables->hitFilters, &tables->hitFilterCount, OwnerCallback{&HitFilterThunk, this});
        (void)AddCallback(tables->contactForwarders, &tables->contactForwarderCount,
                          OwnerCallback{&ContactThunk, this});
    }
    if (object != nullptr) {
        object->flags |= kThrowableObjectFlag;
        object->transform.GetWorldMatrix(&releaseTransform);
        // Both release transforms start at the present pose, so nothing reads as movement before
        // the first release.
        previousReleaseTransform = releaseTransform;
    }
    const dc::tAttachments_tThrowable* data = ThrowableData();
    goCreature* owner = Owner();
    anmSkeleton* skeleton =
        owner != nullptr && owner->gameObject != nullptr ? owner->gameObject->skeleton : nullptr;
    if (data != nullptr && skeleton != nullptr && data->ShoulderJointName != 0)
        shoulderJoint = static_cast<int16_t>(anmSkeleton_FindJointByHash(skeleton, data->ShoulderJointName));
}

// The order matters: the collision set is withdrawn while the owner's tables still exist, and the
// modes are destroyed while the weapon's members are intact. Only then does the weapon leave the
// registry and the owner's tables, and the last user clears the entry.
tThrowable::~tThrowable() {
    RemoveFromHostList();
    // Clearing the wish and running the ordinary update takes the normal path for withdrawing a
    // registered set.
    collisionWanted = 0;
    UpdateCollisionRegistration();
    if (mode != nullptr || retired != nullptr) {
        // No mode call can be running when the weapon goes.
        modeCallDepth = 0;
        EndMode(nullptr, nullptr);
        DestroyRetired();
    }
    Unregister(this);
    const uint64_t key = OwnerKey(this);
    if (ThrowableOwnerTables* tables = TablesOf(key, false)) {
        RemoveCallback(tables->hitFilters, &tables->hitFilterCount, this);
        RemoveCallback(tables->contactForwarders, &tables->contactForwarderCount, this);
        // The last user unbinds the filter with the same key it was bound with, then frees the
        // entry for another owner.
        if (OwnerTablesEntry* e = EntryOf(tables); e != nullptr && --e->users <= 0) {
            OwnerContactFilter_Bind(Owner(), key, false);
            *e = OwnerTablesEntry{};
        }
    } else {
        // The owner's object went first: find our entries by context.
        for (OwnerTablesEntry& e : g_ownerTables) {
            RemoveCallback(e.tables.hitFilters, &e.tables.hitFilterCount, this);
            RemoveCallback(e.tables.contactForwarders, &e.tables.contactForwarderCount, this);
        }
    }
    ReleasePin();
    StopKeptSound();
}

const dc::tAttachments_tThrowable* tThrowable::ThrowableData() const {
    return static_cast<const dc::tAttachments_tThrowable*>(entry);
}

// Asks the controller's kind, then its class, then the entry type, and yields null if one of them
// does not fit; a caller can pass any object, or null.
tThrowable* tThrowable::AsThrowableController(goGameObject* o) {
    if (o == nullptr || o->controller == nullptr || o->controller->kind != kGoControllerWeapon)
        return nullptr;
    auto* hand = dynamic_cast<tThrowable*>(o->controller);
    return hand != nullptr && hand->entry != nullptr && hand->entry->Type == 1 ? hand : nullptr;
}

bool tThrowable::IsHeldReady() const {
    return (modeFlags & kModeHeldReady) != 0 && (status == kTOSInHand || status == kTOSInHandThrowStart);
}

// Three separate signs count: the status bits, a running mode that holds the weapon embedded, and
// a stuck type. The mode is read directly, with its own ended test, because Mode() asserts on an
// ended one.
bool tThrowable::IsInHandOrStuck() const {
    if ((status & (kStatusSetInHand | kStatusSetStuck)) != 0) return true;
    if (mode != nullptr && !mode->ended && mode->HoldsEmbedded()) return true;
    return stuckType != kSTNone;
}

// A weapon without an entry counts as unchained, since nothing says that it has a chain.
bool tThrowable::IsReturningUnchained() const {
    return mode != nullptr && mode->IsReturnMode() && (entry == nullptr || (entry->Flags & kFHasChain) == 0);
}

bool tThrowable::IsStuckInEnemyFree() const {
    return (mode == nullptr || !mode->IsReturnMode()) && stuckType == KSTEnemy;
}

// Drops the wish for collision but does not withdraw the set; that happens at the next
// UpdateCollisionRegistration.
void tThrowable::ClearFlightFlags() {
    stuck.stuck = 0;
    stuck.worldHitLatch = 0;
    collisionWanted = 0;
    releasePending = 0;
    hitValid = 0;
}

ThrowMode* tThrowable::Mode() const {
    TB_ASSERT(mode == nullptr || !mode->ended, "an ended throw mode is touched");
    return mode;
}

// The mode storage. The running mode lives in one slot; a mode ended while a mode call is on the
// stack moves to `retired` and its slot stays busy until the outermost call returns.

void* tThrowable::FreeSlot() {
    const int32_t busyRetired =
        retired != nullptr ? (reinterpret_cast<unsigned char*>(retired) == modeStorage[0] ? 0 : 1) : -1;
    for (int32_t i = 0; i < 2; ++i)
        if (i != modeSlot && i != busyRetired) return modeStorage[i];
    return nullptr;
}

// Ends the running mode and passes on what follows it. Outside a mode call the object is destroyed
// at once and its slot zeroed; inside one it moves to retired, because its own function may still
// be on the stack and use its members.
void tThrowable::EndMode(const dc::tThrowModeData* next, const void* nextRequest) {
    ThrowMode* ending = mode;
    // The weapon forgets the mode before End runs, so code reached from End finds no running mode
    // and cannot end it a second time.
    mode = nullptr;
    const int32_t slot = modeSlot;
    modeSlot = -1;
    throwModeData = nullptr;
    throwMode = nullptr;
    flightTime = 0.0f;
    if (ending == nullptr) return;
    ending->End(next, nextRequest);
    ending->ended = true;
    if (modeCallDepth > 0) {
        // Still on the stack: only one mode can wait, the one whose call is running.
        if (retired != nullptr) {
            retired->~ThrowMode();
            std::memset(static_cast<void*>(retired), 0, kThrowModeStorageSize);
        }
        retired = ending;
        return;
    }
    ending->~ThrowMode();
    std::memset(modeStorage[slot < 0 ? 0 : slot], 0, kThrowModeStorageSize);
}

// The pointer is cleared before the destructor runs, so a nested call finds nothing left to
// destroy.
void tThrowable::DestroyRetired() {
    if (retired == nullptr) return;
    ThrowMode* going = retired;
    retired = nullptr;
    going->~ThrowMode();
    std::memset(static_cast<void*>(going), 0, kThrowModeStorageSize);
}

// Status

void tThrowable::SetStatus(uint16_t value) {
    if (value == status) return;
    // Leaving a loose status the skeleton takes the body back first.
    if ((status & kStatusSetLoose) != 0) SyncSkeletonFromBody();
    // A weapon in the hand has no flight, so the running mode ends here and the request behind it
    // is dropped.
    if (value == kTOSInHand && mode != nullptr) {
        request = nullptr;
        EndMode(nullptr, nullptr);
    }
    if ((value & kStatusSetStopsSound) != 0) StopKeptSound();
    status = value;
}

// Zero and odd values start with a fresh stuck record, other values keep the present one: 2 leaves
// the record, 3 resets it.
void tThrowable::SetStuckType(uint32_t value) {
    if (value == 0 || (value & 1) != 0) ResetStuckRecord();
    stuckType = value;
}

// Brings the weapon back to its starting state, in the hand if it has an object and invalid if it
// has none. The mode ends early, while the flight fields it might read still hold their values.
// The catch joint and the physics body are looked up again, so a changed owner skeleton or object
// is picked up here.
void tThrowable::ResetState() {
    stuck.stuck = stuck.recheck = stuck.reported = 0;
    stuck.worldHitLatch = 0;
    collisionWanted = releasePending = hitValid = 0;
    if (mode != nullptr) EndMode(nullptr, nullptr);
    throwModeData = nullptr;
    seamlessPhysics = 0;
    stuckInId = 0;
    pickupSlot = -1;
    SetStatus(object != nullptr ? kTOSInHand : kTOSInvalid);
    ResetStuckRecord();
    stuckType = kSTNone;
    const dc::tAttachments_tThrowable* data = ThrowableData();
    goCreature* owner = Owner();
    anmSkeleton* ownerSkeleton =
        owner != nullptr && owner->gameObject != nullptr ? owner->gameObject->skeleton : nullptr;
    catchHandJoint =
        data != nullptr && ownerSkeleton != nullptr && data->CatchHandJointName != 0
            ? static_cast<int16_t>(anmSkeleton_FindJointByHash(ownerSkeleton, data->CatchHandJointName))
            : -1;
    BindPhysicsBody();
    modelRootJoint = -1;
    ResetFlightState();
    ReleasePin();
    embedOrientation = Mat44_Identity();
    StopKeptSound();
    request = nullptr;
    requestValue = 0;
    velocity = lastSignificantVelocity = Vec4_Zero();
    previousSecondAxis = Vec4_UnitY();
    lastPosition = rotationCentre = previousHandPosition = embedPivot = embedPoint = Point(0, 0, 0);
    embedAxis = Vec4_UnitZ();
    pinnedCreature = 0;
    collisionRegistration = -1;
    collisionRegistered = 0;
    bouncesAllowed = 1;
    bounceCount = 0;
    targetsHit = 0;
    // The storage is wiped only when nobody lives in it: a retired mode may still have a call
    // running on those bytes.
    if (mode == nullptr && retired == nullptr) std::memset(modeStorage, 0, sizeof modeStorage);
    candidateCount = 0;
    currentTarget = nextTarget = 0;
    warnedBits = 0;
    recentHitCount = 0;
    angularSpeed = lastSpinAngle = 0.0f;
    revolutionsPerMinute = 0.0f;
    hitPosition = Point(0, 0, 0);
    hitNormal = Vec4_UnitY();
    hitObject = 0;
}

// A borrowed object belongs to the world, so it is let go before the reset and ResetState then
// leaves the weapon invalid. An own object first takes its pose back from the body.
void tThrowable::Reset() {
    if (borrowed) {
        object = nullptr; // let the world keep its object
    } else {
        SyncSkeletonFromBody();
    }
    ResetState();
    collisionWanted = 0;
    resetDone = 1;
}

// Calls the level script's weapon event with the object and the event name. It is skipped unless
// the owner is controlled by the player, the weapon has an object and the script is live.
void tThrowable::ReportWeaponEvent(const char* name) {
    goCreature* owner = Owner();
    goCreatureController* controller = owner != nullptr ? owner->GetController() : nullptr;
    if (controller == nullptr || controller->GetKind() != kCreatureControllerPlayer || object == nullptr)
        return;
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    wadContext* package = hooks.gameScriptPackage != nullptr ? hooks.gameScriptPackage() : nullptr;
    LuaLevelClient* script = package != nullptr ? LuaLevelClientOf(package) : nullptr;
    if (script == nullptr || !script->IsLive()) return;
    lua_State* L = script->state;
    // Taken before anything is pushed, so that LuaCallHook knows the stack height from before the
    // hook and its 2 arguments.
    const int top = lua_gettop(L);
    ScopedLuaRequestQueueImmediate scope(script);
    if (!LuaPushHookWithLevel(script, package, "OnPlayerWeaponEvent")) return;
    LuaPushGameObjectOrNil(L, object);
    LuaPush_String(L, name);
    LuaCallHook(script, nullptr, "OnPlayerWeaponEvent", 2, top);
}

void tThrowable::PlaySound(const char* eventName, const char* emitterName, bool keep) {
    // Runs before the name is tested, so a call with an empty name still ends the kept sound.
    StopKeptSound();
    if (eventName == nullptr || eventName[0] == '\0') return;
    goCreature* owner = Owner();
    if (owner == nullptr || owner->gameObject == nullptr) return;
    goClient* emitter = emitterName != nullptr && emitterName[0] != '\0'
                            ? goGameObject_FindSoundClientByName(owner->gameObject, emitterName)
                            : nullptr;
    if (emitter == nullptr) emitter = owner->defaultSoundEmitter;
    if (emitter == nullptr) return;
    const uint64_t hash = StringHash64NoCase(eventName);
    sndEmitter_PostEvent(emitter, hash, 0);
    // Keeps the emitter's id, not its pointer, because the emitter can disappear while the sound
    // is remembered.
    if (keep) {
        keptSoundHash = hash;
        keptSoundEmitter = GameObjectId_OfClient(emitter);
    }
}

// Looks the emitter up by id among the owner's sound clients. If it is gone the hook still gets
// the event hash, with a null emitter. The record is cleared in either case, so the stop is sent
// once.
void tThrowable::StopKeptSound() {
    if (keptSoundHash == 0) return;
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (hooks.stopSound != nullptr) {
        goCreature* owner = Owner();
        goClient* emitter = nullptr;
        if (owner != nullptr && owner->gameObject != nullptr)
            goGameObject_ForEachClient(owner->gameObject, kGoClientTypeSound, [&](goClient* e) {
                if (emitter == nullptr && GameObjectId_OfClient(e) == keptSoundEmitter) emitter = e;
            });
        hooks.stopSound(emitter, keptSoundHash);
    }
    keptSoundHash = 0;
    keptSoundEmitter = 0;
}

// The frame

void tThrowable::Update(int32_t phase, float timeStep) {
    (void)phase;
    UpdateFrame(timeStep);
}

// Brings the registration in line with collisionWanted and does nothing while the two agree.
// collisionRegistered follows the wish even when registering fails, so a full table or a refusal
// is not tried again on each frame; the wish has to drop and rise first.
void tThrowable::UpdateCollisionRegistration() {
    const bool wanted = collisionWanted != 0;
    if (wanted == (collisionRegistered != 0)) return;
    collisionRegistered = wanted ? 1 : 0;
    goCreature* owner = Owner();
    ThrowableOwnerTables* tables = TablesOf(OwnerKey(this), false);
    const ThrowableSeamHooks& hooks = ThrowableSeams();
    if (wanted && collisionRegistration < 0) {
        if (tables == nullptr) return; // an owner without an id has no move system to tell
        if (tables->collisionSetCount >= kCollisionSetCapacity) {
            if (!g_loggedCollisionFull) {
                g_loggedCollisionFull = true;
                tb::DebugPrintf(
                    "tThrowable: the move system holds %d collision sets; a throw's set is not registered\n",
                    kCollisionSetCapacity);
            }
            return;
        }
        const int32_t id = g_nextCollisionId++;
        if (hooks.registerCollision != nullptr && !hooks.registerCollision(owner, collisionSet, id)) return;
        // The set is recorded only after the hook accepted it, so the table lists no refused ids.
        tables->collisionSets[tables->collisionSetCount++] = {collisionSet, id};
        collisionRegistration = id;
        return;
    }
    // No valid id means that registering had failed, so there is nothing to withdraw.
    if (collisionRegistration < 0) return;
    if (tables != nullptr)
        for (int32_t i = 0; i < tables->collisionSetCount; ++i)
            if (tables->collisionSets[i].id == collisionRegistration) {
                tables->collisionSets[i] = tables->collisionSets[--tables->collisionSetCount];
                break;
            }
    if (hooks.unregisterCollision != nullptr) hooks.unregisterCollision(owner, collisionRegistration);
    collisionRegistration = -1;
}

// The order carries meaning: lost objects and a requested detach are settled first, then the
// status gives its step, then velocity and spin are measured, and world hits and deferred mode
// changes come last. The flight itself is moved by Throwables_ModePass, not here.
void tThrowable::UpdateFrame(float dt) {
    ReportPassThroughs(this);
    // A borrowed object whose id has become 0 is gone from the world, so it is dropped before
    // anything below reads its transform.
    if (object != nullptr && borrowed && GameObjectId_Of(object) == 0) {
        object = nullptr;
        ResetState();
        return;
    }
    const bool hide = ShouldHide(modeFlags);
    // Runs before the status switch, so a wish that the switch sets in this frame is registered in
    // the next one.
    UpdateCollisionRegistration();
    if (detachRequested != 0) {
        detachRequested = 0;
        if (borrowed) object = nullptr;
        ResetState();
        return;
    }
    // A pinned creature that no longer resolves releases the pin, so the weapon does not stay held
    // to nothing.
    if (pinnedCreature != 0 && ResolveId(pinnedCreature) == nullptr) {
        pinnedCreature = 0;
        pinned = 0;
    }
    AgeRecentHits(dt);
    ApplyVisibility(hide);
    UpdateEquippedAnim();
    Mat44 world = Mat44_Identity();
    if (object != nullptr) object->transform.GetWorldMatrix(&world);

    bool tracking = false;
    switch (status) {
    case kTOSInFlightOut:
    case kTOSInFlightReturn:
        if (ThrowMode* m = Mode()) {
            collisionWanted = m->IsCollisionActive() ? 1 : 0;
            WarnApproachedCreatures();
        }
        tracking = true;
        break;
    case kTOSInHand:
        collisionWanted = 0;
        AttachToJoint(GetHandJoint(), 1.0f, kDefaultZeroOffset);
        tracking = (status & kStatusSetInHand) == 0;
        break;
    case kTOSInHandThrowStart:
        WindUpStep(dt);
        break;
    case kTOSStuck:
    case kTOSRipOut:
        UpdateStuckHost();
        break;
    case kTOSFalling:
        tracking = true;
        FollowBody();
        break;
    case kTOSOnGround:
        FollowBody();
        break;
    case kTOSSuspended:
        tracking = true;
        break;
    default:
        break;
    }

    // The point that is tracked sits pivotDepth back along the object's third axis, not at its
    // origin.
    const Vec4 centre =
        Vec4_WithW(Vec4_Sub(world.r[3], Vec4_Scale(Vec4_WithW(world.r[2], 0.0f), pivotDepth)), 1.0f);
    // While not tracked the last position still follows the weapon, so the first tracked frame
    // measures one frame's movement and not the whole way since the last throw.
    if (!tracking) {
        velocity = Vec4_Zero();
        revolutionsPerMinute = 0.0f;
        lastPosition = centre;
    } else if (dt > 0.0f) {
        const ThrowMode* m = mode != nullptr && !mode->ended ? mode : nullptr;
        // In flight the mode's own position is measured, which leaves out the sway that spin gives
        // to the object's centre.
        const Vec4 at = m != nullptr ? m->position : centre;
        velocity =
            Vec4_WithW(Vec4_Scale(Vec4_Sub(at, lastPosition), 1.0f / std::max(dt, kTrackingMinStep)), 0.0f);
        // The squared length is compared, so speeds up to 0.01 leave the last significant velocity
        // as it was.
        if (Dot3(velocity, velocity) > 1e-4f) lastSignificantVelocity = velocity;
        // Rounding can push the dot product of two unit axes just past 1, where acos gives NaN.
        const float c = std::clamp(Dot3(previousSecondAxis, world.r[1]), -1.0f, 1.0f);
        // Radians per frame to turns per minute, 60 / (2 pi) = 9.549296: a quarter turn of 1.5708
        // in 0.1 seconds gives 150. More than half a turn in one frame reads as the shorter way
        // round.
        revolutionsPerMinute = std::acos(c) * 9.549296f / dt;
        lastPosition = at;
    }
    previousSecondAxis = Vec4_WithW(world.r[1], 0.0f);

    const dc::tAttachments_tThrowable* data = ThrowableData();
    if (data != nullptr && data->StatusPickup != -1) {
        // 0 in the hand; otherwise 2 when the first axis stands within 45 degrees of the vertical
        // and 1 when it lies flatter.
        const uint32_t orientation = (status & kStatusSetInHand) != 0
                                         ? 0u
                                         : (std::fabs(Vec4_GetY(world.r[0])) >= 0.70710677f ? 2u : 1u);
        statusPickupOrientation = orientation;
    }

    // Refreshed before the distance test below, which therefore measures to the hand's present
    // place.
    previousHandPosition = GetHandJointPosition();
    currentTransform = world;
    UpdateSoundParameters();

    goCreature* owner = Owner();
    if (data != nullptr && owner != nullptr && object != nullptr) {
        const float reach = data->CallbackDistance;
        // Both sides are squared to spare the root: a reach of 5 triggers above 25.
        if (DistanceSquared(world.r[3], previousHandPosition) > reach * reach) {
            const ThrowableSeamHooks& hooks = ThrowableSeams();
            if (hooks.moveTrigger != nullptr) hooks.moveTrigger(owner, kTriggerBeyondCallbackDistance);
        }
    }

    // A world hit is acted on here and not where it was found. It sticks the weapon only if that
    // is still flying; the latch is cleared either way, and a borrowed object is let go at the
    // start of the next frame.
    if (stuck.worldHitLatch == 2) {
        if (IsFlying()) StickInWorld();
        stuck.worldHitLatch = 0;
        if (borrowed) detachRequested = 1;
    }

    // Mode changes put off during the frame happen at its end, after pose and velocity were
    // recorded. A weapon in the hand or stuck is freed first. Null data frees it without starting
    // a mode.
    if (deferred.pending != 0) {
        if (IsInHandOrStuck()) Unembed(false);
        deferred.pending = 0;
        stuckInId = 0;
        if (deferred.data != nullptr) StartNewMode(deferred.position, deferred.direction, deferred.data);
        deferred = DeferredModeChange{nullptr, Point(0, 0, 0), Point(0, 0, 0), 0};
    }
}

// Recent hits

void tThrowable::AddRecentHit(uint64_t creature) {
    if (creature == 0 || IsRecentlyHit(creature) || recentHitCount >= kRecentHitCapacity) return;
    recentHits[recentHitCount++] = RecentHit{creature, 0.0f};
}

// An expired entry is replaced by the last one and the index stays put, so the moved entry is aged
// in this same pass. An age equal to hitDeadTime still counts as recent.
void tThrowable::AgeRecentHits(float dt) {
    for (int32_t i = 0; i < recentHitCount;) {
        recentHits[i].age += dt;
        if (recentHits[i].age > hitDeadTime) {
            recentHits[i] = recentHits[--recentHitCount];
            continue;
        }
        ++i;
    }
}

bool tThrowable::IsRecentlyHit(uint64_t creature) const {
    for (int32_t i = 0; i < recentHitCount; ++i)
        if (recentHits[i].creature == creature) return true;
    return false;
}

// On-hit actions

namespace {
// Replaces the pickup database's global data while set; null goes back to the database.
const dc::tGlobal* g_gameData = nullptr;
} // namespace

const dc::tGlobal* Throwables_GameData() {
    return g_gameData != nullptr ? g_gameData : PickupDb_Global();
}
void Throwables_UseGameData(const dc::tGlobal* global) {
    g_gameData = global;
}

// Tries the action joined with the class first, then the plain action, so a class can override an
// action without repeating the others. Null when the map is empty or holds neither key.
const dc::tThrowableOnHitAction* FindOnHitAction(const dc::tGlobal* global, uint64_t action,
                                                 const char* onHitClass) {
    if (global == nullptr) return nullptr;
    const auto& map = global->ThrowableOnHitMap;
    const int32_t count = static_cast<int32_t>(map.SlotCount());
    if (map.Slots() == nullptr || count <= 0) return nullptr;
    // The hash of the action's name continued over the class's characters.
    const uint64_t keyed = onHitClass != nullptr ? StringHash64NoCaseN(onHitClass, 256, action) : action;
    if (const void* found = EytzingerFindPointer(map.Slots(), keyed, count))
        return static_cast<const dc::tThrowableOnHitAction*>(found);
    return static_cast<const dc::tThrowableOnHitAction*>(EytzingerFindPointer(map.Slots(), action, count));
}

// Settles what a contact does, in a fixed order: the surface's response may swap the action, then
// the class and plain keys are tried, then the entry named Default, and last the first slot of the
// map. Null remains for missing data, an empty map or an unused first slot.
const dc::tThrowableOnHitAction* ResolveOnHitAction(const dc::tGlobal* global, uint64_t action,
                                                    const char* onHitClass, uint64_t response) {
    if (global == nullptr) return nullptr;
    const auto& map = global->ThrowableOnHitMap;
    const int32_t count = static_cast<int32_t>(map.SlotCount());
    if (map.Slots() == nullptr || count <= 0) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            tb::DebugPrintf("tThrowable: the game data has no ThrowableOnHitMap; contacts take no action\n");
        }
        return nullptr;
    }
    if (response != 0) {
        const auto& responses = global->ThrowableResponseMap;
        // A response that is not in the map leaves the action as it came.
        const auto* surface = static_cast<const dc::tThrowableResponseSurface*>(
            EytzingerFindPointer(responses.Slots(), response, static_cast<int32_t>(responses.SlotCount())));
        if (surface != nullptr && surface->ResponseOverrides.Data() != nullptr) {
            constexpr uint64_t kAll = StringHash64NoCase("ALL");
            for (uint32_t i = 0; i < surface->ResponseOverrides.Count(); ++i) {
                const dc::tThrowableResponseOverride* o = surface->ResponseOverrides.Data()[i];
                // The first match wins and ends the search: with ALL to X listed before A to Y,
                // action A becomes X. A specific override has to stand ahead of ALL to take
                // effect.
                if (o != nullptr && (o->Original == action || o->Original == kAll)) {
                    action = o->Override;
                    break;
                }
            }
        }
    }
    if (const dc::tThrowableOnHitAction* found = FindOnHitAction(global, action, onHitClass)) return found;
    if (const void* fallback = EytzingerFindPointer(map.Slots(), StringHash64NoCase("Default"), count))
        return static_cast<const dc::tThrowableOnHitAction*>(fallback);
    // The first entry of the map.
    const auto* entries = static_cast<const unsigned char*>(map.Slots());
    const void* first = nullptr;
    std::memcpy(&first, entries, sizeof first);
    uint64_t key = 0;
    std::memcpy(&key, entries + 8, sizeof key);
    return key != ~0ull ? static_cast<const dc::tThrowableOnHitAction*>(first) : nullptr;
}

// Passes one contact to the owner's throwables through their forwarders; an owner without tables
// is ignored. The forwarded pair points at the caller's contact and info, so receivers must not
// keep it beyond the call.
void Throwables_ForwardContact(const goCreature* owner, const ThrowableContact& contact,
                               const ThrowableContactInfo& info) {
    const uint64_t key =
        owner != nullptr && owner->gameObject != nullptr ? GameObjectId_Of(owner->gameObject) : 0;
    ThrowableOwnerTables* tables = TablesOf(key, false);
    if (tables == nullptr) return;
    const ForwardedContact forwarded{&contact, &info};
    // The count is read again for each entry, because a contact can remove a forwarder while the
    // loop runs.
    for (int32_t i = 0; i < tables->contactForwarderCount && i < kOwnerCallbackCapacity; ++i)
        if (tables->contactForwarders[i].function != nullptr)
            tables->contactForwarders[i].function(tables->contactForwarders[i].context, &forwarded);
}

} // namespace attachment
