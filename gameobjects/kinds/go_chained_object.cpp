/*
 * Hangs simulated chains from game objects near the player, using a fixed pool of slots. A
 * registry holds the known chains by object id; the system update measures the player's horizontal
 * distance to each entry, attaches a slot when the player comes into range and detaches it when he
 * leaves. An attached slot becomes the object's controller, owns the simulation and is drawn
 * through a render callback with one link object that the slots share and count references on. A
 * drop asked for while a chain has no slot is kept in the registry and carried out after
 * attaching. The pool must be constructed first, since no slot can be found before that.
 */
#include "gameobjects/kinds/go_chained_object.h"

#include "gameobjects/chain/chain_seams.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/detail/chain_player.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

#include <cmath>
#include <new>

namespace {

// Joint and object names are hashed at compile time without regard to case; look-ups compare the
// hashes.
constexpr uint64_t kLeftHandJoint = StringHash64NoCase("LeftBladeThumbPivot1");
constexpr uint64_t kRightHandJoint = StringHash64NoCase("RightBladeThumbPivot1");
constexpr uint64_t kPelvisJoint = StringHash64NoCase("JOPelvis1");
constexpr uint64_t kSoundJoint = StringHash64NoCase("soundChainBottom");
constexpr uint64_t kLinkObjectName = StringHash64NoCase("goDropChainLink");

constexpr int32_t kMinLinks = 2;
constexpr float kProbeReach = 1.0f;
constexpr float kGroundLift = 0.05f;

constinit ChainRegistry g_registry{};

// The pool: eight slots in static storage, built in place by the start-up table.
alignas(goChainedObject) unsigned char g_slotStorage[kChainSlotCount][sizeof(goChainedObject)];
// Guards the raw storage: ChainSlotAt may be used only once the slots have been constructed in it.
constinit bool g_slotsBuilt = false;
// Raised by the code that calls Attach and lowered in ChainedObject_DetachObject. Attach and
// Detach themselves leave it alone, so a new caller of either must keep the count.
constinit int32_t g_activeCount = 0;

// The shared link object.
struct LinkObject {
    goGameObject* object;
    // One reference per attached slot that holds the link object. idleFrames counts updates only
    // while this is 0.
    int32_t references;
    int32_t idleFrames;
};
constinit LinkObject g_link{};

constinit uint32_t g_gripFlags = 0;

goChainedObject* ChainSlotAt(int32_t i) {
    // The slots are made by placement new in a byte array, so launder is needed to get a valid
    // pointer to the object living there.
    return std::launder(reinterpret_cast<goChainedObject*>(g_slotStorage[i]));
}

int32_t ChainFindEntry(uint64_t id) {
    // Id 0 stands for no object and matches nothing, even if an entry held it.
    if (id == 0) return -1;
    for (int32_t i = 0; i < g_registry.count; ++i)
        if (g_registry.object[i] == id) return i;
    return -1;
}

// Removes by moving the last entry into the gap: with 5 entries, removing 1 copies entry 4 to 1
// and leaves 4. Order is not kept and indexes held by a caller go stale. A new per-entry array in
// the registry must be copied here too, or the moved chain would take over the removed one's
// value.
void ChainRemoveEntry(int32_t i) {
    ChainRegistry& r = g_registry;
    const int32_t last = --r.count;
    if (i != last) {
        r.joint[i] = r.joint[last];
        r.object[i] = r.object[last];
        r.position[i] = r.position[last];
        r.length[i] = r.length[last];
        r.radiusSquared[i] = r.radiusSquared[last];
        r.active[i] = r.active[last];
        r.dropped[i] = r.dropped[last];
        r.dropPending[i] = r.dropPending[last];
        r.dropStraight[i] = r.dropStraight[last];
    }
}

goChainedObject* ChainFreeSlot() {
    if (!g_slotsBuilt) return nullptr;
    // A slot is free exactly when it has no game object; there is no separate free list.
    for (int32_t i = 0; i < kChainSlotCount; ++i)
        if (ChainSlotAt(i)->gameObject == nullptr) return ChainSlotAt(i);
    return nullptr;
}

Vec4 ChainTranslation(const Mat44& m) {
    // Row 3 holds the translation; W is forced to 1 to make it a point.
    return Vec4_SetW(m.r[3], Vec4_Splat(1.0f));
}

int16_t ChainJointOf(goGameObject* object, uint64_t hash) {
    if (object == nullptr || object->skeleton == nullptr) return -1;
    return static_cast<int16_t>(anmSkeleton_FindJointByHash(object->skeleton, hash));
}

goGameObject* ChainSpawnLinkObject(goSoldier* player) {
    // The scope puts the player's package in force for the look-up and the spawn below.
    goPackageScope scope(goGameObject_GetPackageContext(player->gameObject));
    const auto* record = static_cast<const svrClientParm*>(wadLookupByHash(kLinkObjectName));
    if (record == nullptr) return nullptr;
    const goSpawnPool* pool = goGameObject_FindSpawnPool(record);
    // The pool is asked beforehand, so an exhausted one gives null and the chain simply has no
    // link object to draw.
    if (pool == nullptr || pool->free < 1) return nullptr;
    return goSpawnPool_Spawn(record);
}

} // namespace

goChainedObject* goGameObject_GetKind8Client(goGameObject* object) {
    // The controller kind is checked before the cast, which has no run-time check of its own. A
    // null object is accepted, and callers here rely on that.
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerChainedObject)
        return nullptr;
    return static_cast<goChainedObject*>(object->controller);
}

// The player

goSoldier* ChainPlayer() {
    // A non-null result guarantees a creature with a game object, so callers use
    // player->gameObject without testing it.
    goPlayer* player = goPlayer_Current();
    if (player == nullptr || player->creature == nullptr || player->creature->gameObject == nullptr)
        return nullptr;
    return player->creature;
}

Mat44 ChainPlayer_World(goSoldier* player) {
    Mat44 world;
    player->GetWorldMatrix(&world);
    return world;
}

Vec4 ChainPlayer_Velocity(goSoldier* player) {
    float v[4];
    player->GetVelocity(v);
    return Vec4_Load(v);
}

// The registry

ChainRegistry& ChainRegistry_Get() {
    return g_registry;
}

void ChainRegistry_Reset() {
    g_registry = ChainRegistry{};
    g_registry.capacity = kChainRegistryCapacity;
}

bool ChainedObject_Register(uint64_t id, uint64_t jointHash, float length, float radius) {
    if (!std::isfinite(length) || !(length > 0.0f) || !std::isfinite(radius)) {
        tb::DebugPrintf("ChainedObject_Register: length %g and radius %g refused (a length above 0, finite "
                        "values)\n",
                        double(length), double(radius));
        return false;
    }
    // Ids of another kind are turned away before any attempt to resolve them.
    if (GameObjectId_Unpack(id).kind != 0) return false;
    goGameObject* object = GameObjectId_Resolve(id);
    if (object == nullptr) return false;
    // One chain per object: a second registration fails and leaves the first entry as it was.
    if (ChainFindEntry(id) >= 0) return false;
    ChainRegistry& r = g_registry;
    if (r.count >= kChainRegistryCapacity) {
        tb::DebugPrintf("ChainedObject_Register: '%s' refused, %d chains are registered\n", object->GetName(),
                        kChainRegistryCapacity);
        return false;
    }
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    const int32_t i = r.count++;
    r.joint[i] = jointHash;
    r.object[i] = id;
    // The position is taken once, here. The range test goes on measuring from this point even if
    // the object moves.
    r.position[i] = ChainTranslation(world);
    r.length[i] = length;
    // Squared so that the range test needs no square root: a radius of 6 is stored as 36.
    r.radiusSquared[i] = radius * radius;
    r.active[i] = r.dropped[i] = r.dropPending[i] = r.dropStraight[i] = 0;
    return true;
}

bool ChainedObject_Unregister(goGameObject* object) {
    const int32_t i = ChainFindEntry(GameObjectId_Of(object));
    if (i < 0) return false;
    // The slot must be let go while the entry still exists; once it is removed, index i may belong
    // to another chain.
    if (g_registry.active[i] != 0) ChainedObject_DetachObject(object);
    ChainRemoveEntry(i);
    return true;
}

void ChainedObject_UnregisterForContext(wadContext* package) {
    for (int32_t i = 0; i < g_registry.count;) {
        // An entry whose id no longer resolves is passed over, as there is no object to ask for
        // its package.
        goGameObject* object = GameObjectId_Resolve(g_registry.object[i]);
        if (object != nullptr && goGameObject_GetPackageContext(object) == package &&
            ChainedObject_Unregister(object))
            continue; // the last entry moved here
        ++i;
    }
}

// Drops a registered chain once. Without a slot the request and its straight flag are stored, and
// ChainedObjects_UpdateRegistry repeats the call after attaching. A chain already dropped ignores
// further requests.
void ChainedObject_DropByObject(goGameObject* object, bool straight) {
    const int32_t i = ChainFindEntry(GameObjectId_Of(object));
    if (i < 0 || g_registry.dropped[i] != 0) return;
    if (g_registry.active[i] == 0) {
        g_registry.dropPending[i] = 1;
        g_registry.dropStraight[i] = straight ? 1 : 0;
        return;
    }
    if (goChainedObject* chain = goGameObject_GetKind8Client(object)) {
        chain->Drop(straight);
        // Stays set when the slot is later detached, so the chain comes back already dropped when
        // the player returns.
        g_registry.dropped[i] = 1;
        g_registry.dropPending[i] = 0;
    }
}

// Gives back the slot and the count, but leaves the registry's active flag to the caller: the
// update clears it, and Unregister removes the whole entry.
bool ChainedObject_DetachObject(goGameObject* object) {
    goChainedObject* chain = goGameObject_GetKind8Client(object);
    if (chain == nullptr) return false;
    if (g_activeCount > 0) --g_activeCount;
    chain->Detach();
    return true;
}

// Attaches without a registry entry, so the range test does not govern this chain. It takes a
// plain radius and squares it, whereas Attach expects it squared. An object that already has a
// controller is refused.
bool goChainedObject_TryAttach(goGameObject* object, uint64_t jointHash, float length, float radius,
                               bool straight) {
    if (object == nullptr || object->controller != nullptr) return false;
    goChainedObject* slot = ChainFreeSlot();
    if (slot == nullptr) return false;
    ++g_activeCount;
    slot->Attach(object, jointHash, length, radius * radius);
    if (straight && slot->kind == kGoControllerChainedObject) slot->Drop(true);
    return true;
}

// The pool

void goChainedObjects_Construct() {
    // A second call does nothing; constructing again would overwrite live slots.
    if (g_slotsBuilt) return;
    for (int32_t i = 0; i < kChainSlotCount; ++i) ::new (g_slotStorage[i]) goChainedObject();
    g_slotsBuilt = true;
    g_activeCount = 0;
    g_link = LinkObject{};
    g_gripFlags = 0;
    ChainRegistry_Reset();
}

void goChainedObjects_Destroy() {
    if (!g_slotsBuilt) return;
    for (int32_t i = kChainSlotCount - 1; i >= 0; --i) {
        // A slot still bound is detached before its destructor, which takes its draw callback out
        // of the renderer. This bypasses the active count, hence the plain reset to 0 below.
        if (ChainSlotAt(i)->gameObject != nullptr) ChainSlotAt(i)->Detach();
        ChainSlotAt(i)->~goChainedObject();
    }
    g_slotsBuilt = false;
    g_activeCount = 0;
    ChainRegistry_Reset();
}

goChainedObject* goChainedObject_Slot(int32_t index) {
    if (!g_slotsBuilt || index < 0 || index >= kChainSlotCount) return nullptr;
    return ChainSlotAt(index);
}

int32_t goChainedObject_ActiveCount() {
    return g_activeCount;
}

// The controller

goChainedObject::goChainedObject() {
    chain.Construct(); // was ChainSim_Clear
    Reset();
}

goChainedObject::~goChainedObject() = default;

// Puts the swing, grip and drop state back to neutral. linkObject is left out on purpose of
// reference counting: Detach must clear it itself to give the reference back.
void goChainedObject::Reset() {
    swingDirection = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    anchor = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    endHeight = 0.0f;
    kickTimer = 0.0f;
    radiusSquared = kChainDefaultRadiusSquared;
    attached = gripping = dropped = 0;
    coilBox = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    for (ChainGrip* grip : {&leftGrip, &rightGrip, &pelvisGrip})
        *grip = ChainGrip{{0, 0}, -1, 0, 0, 0.0f, 0.0f};
    playerColliderSet = 0;
}

// Binds the slot to an object and builds its chain. The slot must be free, the caller has already
// counted it, and radiusSq is squared. Reset comes before Bind so that nothing from the previous
// chain carries over.
void goChainedObject::Attach(goGameObject* object, uint64_t jointHash, float length, float radiusSq) {
    Reset();
    attached = 1;
    Bind(object, kGoControllerChainedObject);
    flags = 0;

    int32_t joint = 0;
    Mat44 hang;
    if (object->skeleton != nullptr) {
        joint = anmSkeleton_FindJointByHash(object->skeleton, jointHash);
        // An unknown joint name falls back to joint 0, the first of the skeleton.
        if (joint < 0) joint = 0;
        // The world matrices are brought up to date first, as the hang point is read from them.
        anmSkeleton_UpdateWorldMatrices(object->skeleton, 0, 1);
        anmSkeleton_GetJointWorldMatrix(object->skeleton, joint, &hang);
    } else {
        object->transform.GetWorldMatrix(&hang);
    }
    anchor = ChainTranslation(hang);

    // The ground within a metre of where the chain would end shortens it; a hit at or above
    // the hang joint (a very short chain) is no ground for it.
    const Vec4 bottom = Vec4_Sub(anchor, Vec4_Set(0.0f, length, 0.0f, 0.0f));
    Vec4 end = bottom;
    Vec4 hit;
    // With the anchor at height 5 and length 4, the end is at 1 and the ray runs from 2 down to 0.
    // A hit at 1.5 is lifted to 1.55 and gives a length of 3.45. A hit at 0.5, below the nominal
    // end, gives 4.45.
    if (phyWorld_RayCast(Vec4_Add(bottom, Vec4_Set(0.0f, kProbeReach, 0.0f, 0.0f)),
                         Vec4_Sub(bottom, Vec4_Set(0.0f, kProbeReach, 0.0f, 0.0f)), &hit)) {
        const Vec4 lifted =
            Vec4_SetW(Vec4_Add(hit, Vec4_Set(0.0f, kGroundLift, 0.0f, 0.0f)), Vec4_Splat(1.0f));
        const float shortened = Vec4_GetY(anchor) - Vec4_GetY(lifted);
        if (shortened > 0.0f) {
            end = lifted;
            length = shortened;
        }
    }
    // The cast drops the fraction, and the count is then held between kMinLinks and
    // kChainObjectMaxLinks, so links - 1 below is a valid index.
    int32_t links = static_cast<int32_t>(length * kChainLinksPerMetre + kChainLinkOffset);
    links = links < kMinLinks ? kMinLinks : links > kChainObjectMaxLinks ? kChainObjectMaxLinks : links;

    // was ChainSim_Init: bounce 1.0, stiffness 0.95; the ledge is the ground until a drop.
    const float params[4] = {0.07f, 0.13f, 0.99f, 0.98f};
    chain.Construct(); // a fresh chain per binding: no sleep, pause or flips left from the last
    chain.Init(links, params, anchor, 1.0f, 0.95f);
    chain.collider.ground = anchor;

    goSoldier* player = ChainPlayer();
    // Without a player the slot stays bound with its chain built, but gets no planes, hand joints,
    // draw callback or link object.
    if (player == nullptr) return;

    swingDirection = Vec4_Neg(Vec4_MaskXYZ(hang.r[2]));
    playerColliderSet = 0;
    const Vec4 facing = Vec4_Normalize3ZeroW(swingDirection);
    // Two planes bound the chain: one set back from the anchor by half of swingDirection and
    // facing along it, the other at the chain's end facing up.
    chain.AddPlane(Vec4_Sub(anchor, Vec4_Scale(swingDirection, 0.5f)), facing); // was ChainSim_AddPlane
    chain.AddPlane(end, Vec4_UnitY());
    // The last link is the one tied to the hang joint: with 20 links, index 19.
    chain.SetAnchor(links - 1, GameObjectId_Of(object), joint, Mat44_Identity());

    chain.SetDamping(0.95f, 0.99f);
    chain.SetRanges(0, 0);
    chain.collider.ground = anchor;
    // The simulation's floor starts at the anchor's height, while endHeight remembers where the
    // chain really ends.
    chain.floorHeight = Vec4_GetY(anchor);
    endHeight = Vec4_GetY(end);
    radiusSquared = radiusSq;

    // The hand and pelvis joints are looked up on the player, the sound joint on the object that
    // carries the chain. A missing joint is -1.
    leftHandJoint = ChainJointOf(player->gameObject, kLeftHandJoint);
    rightHandJoint = ChainJointOf(player->gameObject, kRightHandJoint);
    pelvisJoint = ChainJointOf(player->gameObject, kPelvisJoint);
    soundJoint = ChainJointOf(object, kSoundJoint);
    freeFrames = 0;

    LayCoil();
    // Registered with this slot as its argument; Detach must remove the same pair.
    renCustomDraw_Add(&goChainedObject_DrawCallback, this);

    if (linkObject == nullptr) {
        // The first chain spawns the shared object and later ones reuse it. If the spawn fails,
        // linkObject stays null and the next attach tries again. Clearing idleFrames calls off a
        // release that was counting down.
        if (g_link.object == nullptr) g_link.object = ChainSpawnLinkObject(player);
        if (g_link.object != nullptr) {
            ++g_link.references;
            g_link.idleFrames = 0;
        }
        linkObject = g_link.object;
    }
}

void goChainedObject::Detach() {
    if (linkObject != nullptr) {
        linkObject = nullptr;
        // The last reference starts the idle count from 0. The object itself is kept for a while,
        // so a chain attached soon after need not spawn it again.
        if (--g_link.references <= 0) g_link.references = g_link.idleFrames = 0;
    }
    Unbind();
    renCustomDraw_Remove(&goChainedObject_DrawCallback, this);
    Reset();
}

void goChainedObject::OnGameObjectDestroyed() {
    // Unregister goes first so that the registry entry disappears along with the slot. gameObject
    // is then read again, because a registered active chain has been detached by that call.
    if (gameObject != nullptr) ChainedObject_Unregister(gameObject);
    // Registered or not, the slot lets the dying object go.
    if (gameObject != nullptr) ChainedObject_DetachObject(gameObject);
}

void goChainedObject_DrawCallback(void* renderContext, void* slot) {
    auto* self = static_cast<goChainedObject*>(slot);
    // A slot without a link object has nothing to draw its links with.
    if (self == nullptr || self->linkObject == nullptr) return;
    goClientIterator it;
    goClientIterator::StartForTypeAndKind(&it, self->linkObject, kGoClientTypeModel, kGoClientSubKindMain);
    // was ChainSim_DrawLinks
    if (it.Current() != nullptr)
        self->chain.Draw(it.Current(), nullptr, ChainSeam_RendererSink(renderContext));
}

// The system step

void ChainedObjects_UpdateRegistry() {
    goSoldier* player = ChainPlayer();
    // With no player there is no distance to measure, so chains keep their present state.
    if (player == nullptr) return;
    const Vec4 at = ChainTranslation(ChainPlayer_World(player));
    ChainRegistry& r = g_registry;
    for (int32_t i = 0; i < r.count; ++i) {
        goGameObject* object = GameObjectId_Resolve(r.object[i]);
        // A chain is wanted while its object resolves, is active and lies within the radius, the
        // edge included. Height plays no part in the distance.
        const bool wanted = object != nullptr && object->IsActive() &&
                            ChainHorizontalDistanceSquared(r.position[i], at) <= r.radiusSquared[i];
        // Work is done only when the wanted state differs from the present one. An entry that
        // finds no slot stays inactive, so it is tried again on the next update.
        if (wanted != (r.active[i] != 0)) {
            if (!wanted) {
                ChainedObject_DetachObject(object);
                r.active[i] = 0;
            } else if (g_activeCount < kChainSlotCount) {
                // An object under another controller gets no slot, as the chain would have to take
                // that place.
                goChainedObject* slot = object->controller == nullptr ? ChainFreeSlot() : nullptr;
                if (slot != nullptr) {
                    ++g_activeCount;
                    slot->Attach(object, r.joint[i], r.length[i], r.radiusSquared[i]);
                    if (r.dropped[i] != 0 && goGameObject_GetKind8Client(object) != nullptr)
                        goGameObject_GetKind8Client(object)->Drop(true);
                    r.active[i] = 1;
                } else {
                    r.active[i] = 0;
                }
            }
        }
        // Comes after the attach step, so a stored drop is carried out in the same pass that gave
        // the chain its slot.
        if (r.dropPending[i] != 0 && r.active[i] != 0)
            ChainedObject_DropByObject(object, r.dropStraight[i] != 0);
    }
}

void ChainedObjects_ReleaseIdleLinkObject() {
    if (g_link.references != 0 || g_link.object == nullptr) return;
    // Counts calls with no references. The object is released on the first call past
    // kChainLinkObjectIdleFrames, which spares a respawn when the player crosses the edge of a
    // radius back and forth.
    if (++g_link.idleFrames > kChainLinkObjectIdleFrames) {
        goGameObject_Release(g_link.object);
        g_link.object = nullptr;
        g_link.idleFrames = 0;
    }
}

bool ChainedObjects_InUse() {
    if (!g_slotsBuilt) return false;
    for (int32_t i = 0; i < kChainSlotCount; ++i)
        if (ChainSlotAt(i)->gameObject != nullptr) return true;
    return false;
}

void ChainedObjects_UpdateSlots() {
    if (!g_slotsBuilt) return;
    for (int32_t i = 0; i < kChainSlotCount; ++i)
        if (ChainSlotAt(i)->gameObject != nullptr) ChainSlotAt(i)->UpdateSlot();
}

// The registry goes first: a chain attached now has taken its link reference before the idle test
// and is stepped in the same update.
void ChainedObjects_Update() {
    ChainedObjects_UpdateRegistry();
    ChainedObjects_ReleaseIdleLinkObject();
    if (ChainedObjects_InUse()) ChainedObjects_UpdateSlots();
}

void ChainedObjects_SetGripFlags(uint32_t gripFlags) {
    // Bits other than the left and right grip are dropped.
    g_gripFlags = gripFlags & (kChainGripLeft | kChainGripRight);
}

uint32_t ChainedObjects_GripFlags() {
    return g_gripFlags;
}

goGameObject* ChainLinkObject_Get() {
    // Null before the first spawn and after an idle release. The pointer is borrowed, so a caller
    // should fetch it anew instead of keeping it.
    return g_link.object;
}

int32_t ChainLinkObject_References() {
    return g_link.references;
}
