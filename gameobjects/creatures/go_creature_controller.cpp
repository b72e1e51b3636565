// The creature controller base and the player's and AI's small overrides.
#include "gameobjects/creatures/go_creature_controller.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_probe.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <typeinfo>

// Listener lists

goEventListener::~goEventListener() {
    // Unlinking here means no list can reach a destroyed listener. Remove needs only the
    // listener's own links, so the list it sits in does not have to be known.
    goEventListenerList::Remove(this);
}

// The list is circular with head as its sentinel: when empty, head points at itself both ways, so
// Append and Remove need no special case for the first or last entry. Init has to run before the
// first Append, which follows head.previous.
void goEventListenerList::Init(void* listOwner) {
    head.next = head.previous = &head;
    head.item = nullptr;
    owner = listOwner;
}

void goEventListenerList::Append(goEventListener* listener) {
    // A listener has a single link and so can be in one list at a time. Taking it out first lets
    // it be appended again or moved from another list; either way it ends up at the tail.
    Remove(listener);
    goListenerLink& link = listener->link;
    link.next = &head;
    link.previous = head.previous;
    head.previous->next = &link;
    head.previous = &link;
}

void goEventListenerList::Remove(goEventListener* listener) {
    goListenerLink& link = listener->link;
    // Null links mark a listener that is in no list, which makes a second Remove harmless.
    if (link.next == nullptr || link.previous == nullptr) return;
    link.previous->next = link.next;
    link.next->previous = link.previous;
    link.next = link.previous = nullptr;
}

namespace {
template <class Fn> void ForEachListener(goEventListenerList* list, Fn&& fn) {
    // A null head.next is a list that was never initialised; an empty one points back at head and
    // ends the loop at once.
    if (list == nullptr || list->head.next == nullptr) return;
    for (goListenerLink* l = list->head.next; l != &list->head;) {
        // Remove nulls the links of the listener it takes out, so reading l->next after the call
        // would lose the rest of the walk.
        goListenerLink* following = l->next; // a listener may leave while it is called
        fn(l->item);
        l = following;
    }
}
} // namespace

void EventListenerList_UpdateAll(goEventListenerList* list) {
    ForEachListener(list, [](goEventListener* l) { l->Update(); });
}

void EventListenerList_Broadcast(goEventListenerList* list, uint8_t event) {
    ForEachListener(list, [event](goEventListener* l) { l->OnEvent(event, 0, 0); });
}

// goCreatureController

goCreatureController::goCreatureController() {
    listeners.Init(this);
    selfRef = this;
    // The table comes from the pool of the current package; none there, none here.
    inventory = new Inventory(this);
    flags = 0;
    value0 = 0;
    // The index starts at -1 and both team fields at the unset value, so GetTeam falls through to
    // the creature's data until one of them is assigned.
    value1 = -1;
    teamOverride = kCreatureTeamUnset;
    baseTeam = kCreatureTeamUnset;
}

goCreatureController::~goCreatureController() {
    // The table and body go first, while the controller's listener list is still intact.
    FreeSlotTable();
    // Listeners outlive the list they were attached to without its links.
    while (!listeners.Empty()) goEventListenerList::Remove(listeners.head.next->item);
}

// Tears down the pickup table and then the body. Each member is cleared before its object is
// destroyed, so code that comes back to this controller during teardown finds null and takes the
// early returns, and a second call does nothing. A body let go earlier through ReleaseCreature is
// not destroyed here.
void goCreatureController::FreeSlotTable() {
    if (inventory != nullptr) {
        Inventory* table = inventory;
        inventory = nullptr;
        PickupSlots_ClearAll(table);
        // No instance outlives its table: the ones not activated are dropped here.
        for (int32_t i = 0; i < kInventorySlots; ++i)
            if (table->slots[i].feature != nullptr) {
                // The local table is passed because the inventory member is already null by now.
                goPickupInstance_RemoveFromSlot(table->slots[i].feature, table, i);
                table->slots[i].feature = nullptr;
            }
        Inventory::Destroy(table, kGoDestroyFree);
    }
    if (creature != nullptr) {
        goSoldier* body = creature;
        creature = nullptr;
        goBody_Destroy(body, kGoDestroyFree);
    }
}

void goCreatureController::Possess(goSoldier* body) {
    // The old body loses its brain only if that still points here; one that another controller has
    // taken over keeps its new brain. Possessing the same body again skips this step.
    if (creature != nullptr && creature != body && creature->brain == this) creature->brain = nullptr;
    creature = body;
    // The table carries its own pointer to the body and has to follow each change, including a
    // change to null, which detaches it.
    if (inventory != nullptr) inventory->creature = body;
    if (body == nullptr) return;
    body->SetController(this); // player 4, AI 8
    uint32_t kind = 0;
    // The control kind is taken only for a vehicle controller that is neither player nor AI, and
    // only when the lookup succeeds; otherwise the body keeps the kind it had.
    if (AsPlayer() == nullptr && AsAI() == nullptr && AsVehicle() != nullptr &&
        goSoldier_VehicleControlKind(body, &kind))
        body->controlKind = kind;
}

// Multiplies by the current difficulty's damageTaken and then by the override factor, each only if
// present. A value of 10 with damageTaken 1.5 and an override of 2 gives 30; with neither it stays
// 10.
float goCreatureController::ScaleByDifficulty(float value) {
    if (const goDifficultyEntry* difficulty = GlobalGameData_CurrentDifficulty())
        value *= difficulty->damageTaken;
    float factor = 1.0f;
    if (GlobalGameData_OverrideFactor(&factor)) value *= factor;
    return value;
}

// A missing record and a zero or negative scale all give 1, so the result is always positive and
// can be used as a multiplier or divisor.
float SoldierScale(const dc::tSoldier* record) {
    return record != nullptr && record->Scale > 0.0f ? record->Scale : 1.0f;
}

// A creature without combat data counts as multiplier 1, which leaves just the difficulty scaling.
// With a DamageMultiplier of 0.5, damageTaken 2 and no override the result is 1.
float goCreatureController::ScaleDataDamage(const dc::tCreature* type) {
    const dc::tCombat* combat = type != nullptr && type->Combat != nullptr
                                    ? Creature_DataView(type).Record<dc::tCombat>(type->Combat)
                                    : nullptr;
    return ScaleByDifficulty(combat != nullptr ? combat->DamageMultiplier : 1.0f);
}

bool goCreatureController::IsInvulnerable() {
    return GlobalGameData_Invulnerable();
}

void goCreatureController::SetTarget(TypedHandle target) {
    if (creature == nullptr) return;
    // Setting the target it already has is dropped here, so the move system sees only real
    // changes.
    if (creature->moveSystem != nullptr && creature->moveSystem->target.handle == target) return;
    msMoveSystem_SetTarget(creature, target);
}

void goCreatureController::PlayMoveByHash(uint64_t moveHash) {
    if (creature != nullptr) msMoveSystem_PlayMoveByHash(creature, moveHash);
}

void goCreatureController::PlayMove(const dc::tMove* move, int32_t ignored, float value) {
    (void)ignored;
    (void)value;
    // Move data, not a branch record: the move system wraps it in a command of its own.
    if (creature != nullptr) msMoveSystem_PlayMoveData(creature, move);
}

void goCreatureController::StopMoveByHash(uint64_t moveHash) {
    if (creature != nullptr) msMoveSystem_StopMoveByHash(creature, moveHash);
}

void goCreatureController::StopCurrentMove() {
    if (creature != nullptr) msMoveSystem_StopCurrentMove(creature);
}

// Returns the first slot holding the pickup, whether or not it is activated or applied. The
// pointer leads into the inventory table and is good only while that table lives and the slot is
// unchanged.
const PickupSlotRecord* goCreatureController::FindPickupRecord(int32_t pickup) const {
    if (inventory == nullptr) return nullptr;
    for (const PickupSlotRecord& slot : inventory->slots)
        if (slot.feature != nullptr && goPickupInstance_Pickup(slot.feature) == pickup) return &slot;
    return nullptr;
}

pickup::Base* goCreatureController::FindFeatureOfKind(int32_t kind) const {
    const PickupSlotRecord* slot = FindPickupRecord(kind);
    return slot != nullptr ? slot->feature : nullptr;
}

// Lets go of the body without destroying it. The table's pointer is cleared along with the
// controller's so the two stay in step.
void goCreatureController::ReleaseCreature() {
    if (inventory != nullptr) inventory->creature = nullptr;
    creature = nullptr;
}

namespace {
// The team byte of the creature's combat data (kCreatureTeamUnset without one).
uint8_t DataTeam(const goSoldier* body) {
    const dc::tCreature* spawn = body != nullptr ? body->spawnRecord : nullptr;
    if (spawn == nullptr || spawn->Combat == nullptr) return kCreatureTeamUnset;
    const WadDataView view = Creature_DataView(spawn);
    const dc::tCombat* combat = view.Record<dc::tCombat>(spawn->Combat);
    return combat != nullptr ? combat->Team : kCreatureTeamUnset;
}

// Partners of partners are followed a few links deep: a pair that names each other ends.
constexpr int32_t kTeamPartnerDepth = 4;

// From strongest to weakest, the team comes from the controller's override, the sync partner's
// team when the move system asks to inherit it, baseTeam, and the creature's data. Partners are
// followed at depths 0 to 3, so at most five controllers are visited. For A and B that inherit
// from each other the visits are A, B, A, B, A, and without overrides A gets its own team.
uint8_t TeamOf(const goCreatureController* controller, int32_t depth) {
    uint8_t team = controller->baseTeam;
    goSoldier* body = controller->creature;
    if (team == kCreatureTeamUnset) team = DataTeam(body);
    if (body != nullptr && body->moveSystem != nullptr &&
        (body->moveSystem->stateFlags & ms::kMoveSystemInheritTeam) != 0 && depth < kTeamPartnerDepth) {
        // The cast gives null for no partner or one that is not a soldier, and the team found so
        // far then stands.
        auto* partner = dynamic_cast<goSoldier*>(msSyncMove_GetPartner(body));
        if (partner != nullptr && partner != body && partner->brain != nullptr)
            team = TeamOf(partner->brain, depth + 1);
    }
    // The override is applied at each depth, so a partner's override is inherited too, while the
    // controller's own still beats it.
    return controller->teamOverride != kCreatureTeamUnset ? controller->teamOverride : team;
}
} // namespace

uint8_t goCreatureController::GetTeam() const {
    return TeamOf(this, 0);
}

bool goCreatureController::HasAnyPickupFeature() {
    if (inventory == nullptr) return false;
    for (const PickupSlotRecord& slot : inventory->slots)
        if (slot.feature != nullptr) return true;
    return false;
}

bool goCreatureController::GetPickupFeatureFlag(int32_t pickup) {
    const PickupSlotRecord* slot = FindPickupRecord(pickup);
    return slot != nullptr && goPickupInstance_Activated(slot->feature);
}

bool goCreatureController::IsPickupFeatureAvailable(int32_t pickup) {
    const PickupSlotRecord* slot = FindPickupRecord(pickup);
    return slot != nullptr && goPickupInstance_Applied(slot->feature);
}

// Level 0 is also the answer for a pickup that is not held, so it alone does not prove the pickup
// is there.
int32_t goCreatureController::GetPickupFeatureLevel(int32_t pickup) {
    const PickupSlotRecord* slot = FindPickupRecord(pickup);
    return slot != nullptr ? goPickupInstance_Stage(slot->feature) : 0;
}

bool goCreatureController::CanPerformAction(const goActionRequirement& requirement) {
    if (inventory == nullptr) return false;
    const int32_t pickup = inventory->PickupAt(requirement.slot);
    // A negative pickup number means the slot holds nothing. The checks below then search by
    // pickup number, not by slot.
    if (pickup < 0) return false;
    return IsPickupFeatureAvailable(pickup) && GetPickupFeatureLevel(pickup) >= requirement.minimumLevel;
}

namespace {
// One shared bit is enough: tags 0110 meet mask 0100 but not 1001. A zero mask asks for nothing
// and passes even without the hook, whereas any other mask fails when no hook is installed.
bool MaskMet(int32_t pickup, uint32_t mask) {
    if (mask == 0) return true;
    const goAIHooks& hooks = goAIHooks_Installed();
    return hooks.pickupTags != nullptr && (hooks.pickupTags(pickup) & mask) != 0;
}
// Requirement modes.
constexpr uint8_t kRequireNone = 0;
constexpr uint8_t kRequireAbsent = 1;
constexpr uint8_t kRequireReady = 3;
constexpr uint8_t kRequireAvailable = 4;
} // namespace

// No requirement means nothing to fulfil, so null passes.
bool goCreatureController::CanPerformAction(const ActionRequirement* requirement) {
    if (requirement == nullptr) return true;
    return CanPerformActionArgs(requirement->slot, requirement->minimum, requirement->maximum,
                                uint32_t(requirement->mask), requirement->mode);
}

// Judges what sits in a slot. Both level bounds are inclusive: with minimum 1 and maximum 3, level
// 3 passes and level 4 fails. Modes other than absent and ready add no test of their own and go
// straight to level and mask.
bool goCreatureController::CanPerformActionArgs(int32_t slot, int32_t minimum, int32_t maximum, uint32_t mask,
                                                uint8_t mode) {
    const int32_t pickup = inventory != nullptr ? inventory->PickupAt(slot) : -1;
    // An empty slot, or no inventory at all, satisfies only the absent mode, whatever the level
    // range says.
    if (pickup < 0) return mode == kRequireAbsent;
    if (mode == kRequireAbsent) return false;
    if (mode == kRequireReady && !IsPickupFeatureAvailable(pickup)) return false;
    const int32_t level = GetPickupFeatureLevel(pickup);
    return minimum <= level && level <= maximum && MaskMet(pickup, mask);
}

bool goCreatureController::MeetsPickupRequirement(const PickupRequirement* requirement) {
    if (requirement == nullptr) return true;
    return MeetsPickupRequirementArgs(requirement->pickup, requirement->minimum, requirement->maximum,
                                      uint32_t(requirement->mask), requirement->mode);
}

bool goCreatureController::MeetsPickupRequirementArgs(int32_t pickup, int32_t minimum, int32_t maximum,
                                                      uint32_t mask, uint8_t mode) {
    // This mode asks for a completely empty table; the pickup number, levels and mask are not
    // looked at.
    if (mode == kRequireNone) return !HasAnyPickupFeature();
    // Absence is judged by activation here, so a pickup that sits in a slot but is not activated
    // counts as absent. CanPerformActionArgs differs: there an occupied slot is enough to fail.
    if (mode == kRequireAbsent) return !GetPickupFeatureFlag(pickup);
    if (!GetPickupFeatureFlag(pickup)) return false;
    const int32_t level = GetPickupFeatureLevel(pickup);
    if (level < minimum || level > maximum || !MaskMet(pickup, mask)) return false;
    if (mode == kRequireReady) return IsPickupReady(pickup);
    if (mode == kRequireAvailable) return IsPickupFeatureAvailable(pickup);
    return true;
}

// Ready means applied, not currently activated, and confirmed by the installed hook. Without that
// hook nothing is ready.
bool goCreatureController::IsPickupReady(int32_t pickup) {
    const PickupSlotRecord* slot = FindPickupRecord(pickup);
    if (slot == nullptr || !goPickupInstance_Applied(slot->feature) ||
        goPickupInstance_Activated(slot->feature))
        return false;
    const goAIHooks& hooks = goAIHooks_Installed();
    return hooks.pickupReady != nullptr && hooks.pickupReady(slot->feature);
}

goCreatureController* goCreatureController_OfObject(goGameObject* object) {
    if (object == nullptr || object->controller == nullptr) return nullptr;
    goGameObjectController* controller = object->controller;
    // The kind is checked before any cast, so objects run by other sorts of controller leave
    // early.
    if (controller->kind != kGoControllerCreature) return nullptr;
    // Script calls come here for every guarded call: a plain soldier body, the usual case, is
    // taken without the cast's walk of the class tree.
    goCreature* body = typeid(*controller) == typeid(goSoldier) ? static_cast<goSoldier*>(controller)
                                                                : dynamic_cast<goCreature*>(controller);
    return body != nullptr ? body->brain : nullptr;
}

goAI* goSoldier::GetAIController(const goSoldier* creature) {
    return creature != nullptr && creature->brain != nullptr ? creature->brain->AsAI() : nullptr;
}

goAI* goGameObject_GetAIController(goGameObject* object) {
    goCreatureController* controller = goCreatureController_OfObject(object);
    return controller != nullptr ? controller->AsAI() : nullptr;
}

goAI* GameObjectId_GetAIController(uint64_t id) {
    // The id must carry the valid bit and have nothing set from the kind shift upwards; any other
    // id is turned away before it is resolved.
    if ((id & kGoIdValid) == 0 || (id >> kGoIdKindShift) != 0) return nullptr;
    return goGameObject_GetAIController(GameObjectId_Resolve(id));
}

// Unlike GameObjectId_GetAIController, this lets any non-zero id through to the resolver and
// checks the controller's kind afterwards. A creature that is not a soldier fails the cast and
// gives null.
goSoldier* GameObjectId_GetSoldier(uint64_t id) {
    goGameObject* object = id != 0 ? GameObjectId_Resolve(id) : nullptr;
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerCreature)
        return nullptr;
    return dynamic_cast<goSoldier*>(object->controller);
}

// goPlayer

goPlayer::~goPlayer() {
    PlayerJobs_ForgetForwardProbe(this);
    // The lock marker came from its template's pool at the spawn: back it goes.
    if (lockMarker != nullptr) goGameObject_Release(lockMarker);
    lockMarker = nullptr;
    // This destructor runs before the base class's, so inventory and creature have not been freed
    // yet by FreeSlotTable and the player's teardown can still use them.
    goPlayer_TeardownBody(this);
    if (creature != nullptr) creature->ResetCameraTargets();
    // The global is cleared only if it names this player; another one registered in the meantime
    // stays.
    if (g_player == this) g_player = nullptr;
    threatDirection[0] = threatDirection[1] = threatDirection[2] = threatDirection[3] = 0.0f;
    threatSide = 2;
}

// The player's choice depends on its own flag alone, unlike goAI::CanTarget, which also looks at
// the other soldier's data.
bool goPlayer::CanTarget(goSoldier* other) {
    (void)other;
    return (flags & kControllerFlagNoTargeting) == 0;
}

void goPlayer::ActivatePickup(int32_t pickup, bool quiet) {
    if (inventory == nullptr) return;
    goPlayer_ActivatePickupBody(this, pickup, quiet);
}

// goAI

goAI::goAI() {
    // Each area starts at the same cost of 1, so no area is preferred over another. All 16 include
    // bits are set and no exclude bit is.
    for (float& cost : filter.areaCost) cost = 1.0f;
    filter.includeFlags = 0xffff;
    filter.excludeFlags = 0;
    filter.identityMask = 0xffff;
}

goAI::~goAI() {
    ResetNavigation();
    // Dropping the target has to happen while data and creature are still there: SetTarget reads
    // both, and the base destructor that frees the body runs after this one.
    SetTarget(0);
    Unregister();
    ReleaseWorkBlocks();
    if ((flags & kControllerFlagHealthMeter) != 0) {
        // Meters are addressed one above the index in the data, so index 0 becomes meter 1, which
        // is also the one used when there is no data.
        const int32_t meter = data != nullptr ? int32_t{data->HealthMeterIdx} : 0;
        goCreature_SetHealthMeter(meter + 1, 0, 0);
    }
}

namespace {
// The package that holds the creature's data: its stances are that package's kind-3 assets.
wadContext* DataContextOf(const goSoldier* creature) {
    wadServer* wads = wadServer_Get();
    if (creature == nullptr || creature->spawnRecord == nullptr || wads == nullptr) return nullptr;
    return wads->FindContextOwning(creature->spawnRecord);
}
} // namespace

const dc::tAIStanceBase* goAI::GetStance() {
    // An index of -1 stands for no stance chosen, and the default from the data applies. Any other
    // negative index gives null.
    if (stanceIndex == -1) return data != nullptr ? data->DefaultStance : nullptr;
    wadContext* package = DataContextOf(creature);
    if (package == nullptr || stanceIndex < 0) return nullptr;
    return static_cast<const dc::tAIStanceBase*>(
        wadContext::GetAssetOfType(package, kAssetKindAIStance, static_cast<uint32_t>(stanceIndex)));
}

void goAI::SetStance(const dc::tAIStanceBase* stance) {
    // GetStance resolves the default too, so asking for the default while none is chosen changes
    // nothing and the index stays -1.
    if (stance == nullptr || stance == GetStance()) return;
    wadContext* package = DataContextOf(creature);
    const uint32_t index = wadContext::GetAssetIndex(package, stance, kAssetKindAIStance);
    // A stance is kept by its index among the package's stances; one that is none of them
    // cannot be kept.
    if (package == nullptr || wadContext::GetAssetOfType(package, kAssetKindAIStance, index) != stance) {
        tb::DebugPrintf("goAI: a stance that is not a stance asset of the creature's package is ignored\n");
        return;
    }
    stanceIndex = static_cast<int32_t>(index);
    if ((stance->Flags & kStanceFlagShowHealthMeter) != 0) {
        flags |= kControllerFlagHealthMeter;
        return;
    }
    // Reached only when the new stance shows no meter: the flag goes and the meter is reset with
    // zeros, the same call the destructor makes while the flag is set.
    flags &= ~kControllerFlagHealthMeter;
    const int32_t meter = data != nullptr ? int32_t{data->HealthMeterIdx} : 0;
    goCreature_SetHealthMeter(meter + 1, 0, 0);
}

// Filters a target before handing it to the base class. A refused soldier leaves the present
// target in place, while a zero handle, or one that no longer leads to a soldier, clears it.
void goAI::SetTarget(TypedHandle target) {
    // Settings of kind 4 take no targets.
    constexpr uint8_t kAIKindNoTargets = 4;
    if (data == nullptr || data->Type == kAIKindNoTargets) return;
    goSoldier* wanted = target != 0 ? TypedHandle_GetSoldier(target) : nullptr;
    // Clearing skips CanTarget, so a target can be dropped even while targeting is switched off.
    if (wanted != nullptr && !CanTarget(wanted)) return;
    const ms::MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    goSoldier* current = system != nullptr && system->target.handle != 0
                             ? TypedHandle_GetSoldier(system->target.handle)
                             : nullptr;
    // This has to come before the base call, while the move system still holds the old target. It
    // runs when a living target is replaced or cleared, not when the same one is set again.
    if (current != nullptr && current != wanted) goAI_CommitDTreeSlot(this);
    if (wanted == nullptr) target = 0;
    // wantedTarget reads 0 for the length of the base call and takes the new handle only
    // afterwards, so anything run from that call does not see the old wish.
    wantedTarget = 0;
    goCreatureController::SetTarget(target);
    wantedTarget = target;
}

bool goAI::CanTarget(goSoldier* other) {
    const bool mayTarget = (flags & kControllerFlagNoTargeting) == 0;
    // A body without a brain is treated like any non-player: its soldier record must exist and
    // allow AI to target it, on top of this AI's own flag. For a player, or for null, the own flag
    // alone decides.
    if (other != nullptr && (other->brain == nullptr || other->brain->AsPlayer() == nullptr)) {
        const dc::tSoldier* soldier = other->SoldierRecord();
        return soldier != nullptr && (soldier->Flags & kSoldierFlagAllowAIToTarget) != 0 && mayTarget;
    }
    return mayTarget;
}
