/*
 * Turns combat effects on and off by writing into state the holder or a shared registry owns: base
 * attributes, hit-modifier sources, move-system slots, a stunned flag reached through the host,
 * and action blocks. What Activate takes, Deactivate gives back, found again by a side key, a slot
 * or an index, so the two calls must be paired. Concussions differ: they are fired and not held,
 * with Update counting down to the next one. Records a definition points to are looked up through
 * the view of its package before their fields are used.
 */
#include "gameplay/pickups/features/combat_features.h"

#include "core/math/vec4.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"
#include "save/profile.h"

#include <cmath>
#include <cstdint>

namespace pickup {

namespace {

// Both callbacks are null until CombatFeatures_SetHost runs; stun calls then do nothing and the
// concussion timer takes its step from Instance_Host.
CombatFeatureHost g_combatHost{};
// Shared by every ModifyAttributesFeature and never reset, so only the first bad modifier is
// logged, not one per pickup or per frame.
bool g_loggedBadModifier = false;

/// A shield's hit-modifier source is keyed by its side's name.
const void* SideKey(uint64_t side) {
    // The pointer is an identity made from the number and must not be dereferenced. Activate,
    // Update and Deactivate have to build it from the same ExposedSideName to reach the same
    // source.
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(side));
}

bool ListHeld(const WadDataView& view, const dc::Array<uint64_t>& list) {
    uint32_t count = 0;
    // An empty list has no data to look up, so it passes; a list with a count but no elements in
    // the view fails.
    return list.Count() == 0 || view.Elements(list, &count) != nullptr;
}

} // namespace

void CombatFeatures_SetHost(const CombatFeatureHost& host) {
    g_combatHost = host;
}

// Goes from the outside in: the entry must resolve before its own pointers are read. Callers may
// then pass the lists' Data() and Count() on without looking them up again.
const dc::tHitModifierWithConditions* HitModifierRecord_Checked(const void* record,
                                                                const dc::tHitModifierWithConditions* entry) {
    if (entry == nullptr) return nullptr;
    // The view is taken from the referring record, because the entry is the pointer still to be
    // checked.
    const WadDataView view = Pickups_ViewOf(record);
    const auto* checked = view.Record<dc::tHitModifierWithConditions>(entry);
    // A slot whose modifier is null counts as free: such an entry would hold nothing.
    if (checked == nullptr || checked->HitModifier == nullptr ||
        view.Record<dc::tHitModifier>(checked->HitModifier) == nullptr ||
        !ListHeld(view, checked->EnemyContextList) || !ListHeld(view, checked->EnemyIDList))
        return nullptr;
    return checked;
}

// Fills the spawn record field by field over the defaults. A null creature or description spawns
// nothing, which lets Fire pass on a failed lookup as it is.
void Concussion_SpawnFromCreature(goSoldier* creature, int32_t heap, const dc::tConcussionBase* description) {
    if (creature == nullptr || description == nullptr) return;
    ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
    Vec4 at;
    creature->GetWorldPosition(&at);
    spawn.position = Vec4_WithW(at, 1.0f);
    spawn.sourceData = 0;
    spawn.source = 0;
    if (creature->gameObject != nullptr) TypedHandle_FirstOfObject(&spawn.source, creature->gameObject);
    spawn.level = nullptr;
    const goSpawnWadResolver resolve = goAttachmentSet_SpawnWadResolver();
    spawn.package = resolve != nullptr ? resolve(heap, creature, nullptr) : nullptr;
    spawn.concussion = description;
    spawn.payload = nullptr;
    spawn.parent = nullptr;
    spawn.joint = -1;
    // A JointName of 0 asks for no joint, and the search needs a skeleton; otherwise the -1 above
    // stands.
    if (description->JointName != 0 && creature->gameObject != nullptr &&
        creature->gameObject->skeleton != nullptr) {
        const int32_t joint =
            anmSkeleton_FindJointByHash(creature->gameObject->skeleton, description->JointName);
        // The field has 16 bits: a joint index of 40000 would wrap to -25536 in a plain cast, so
        // anything above 32767 becomes -1, as a joint that was not found does.
        spawn.joint = joint >= 0 && joint <= INT16_MAX ? int16_t(joint) : int16_t(-1);
    }
    ConcussionScript_Spawn(spawn);
}

// Attributes.

ModifyAttributesFeature::ModifyAttributesFeature(goCreatureController* controller_,
                                                 const dc::tModifyAttributesFeature* definition_)
    : controller(controller_), definition(definition_) {}

// Both directions walk the same list and skip the same entries, so taking off mirrors adding. An
// attribute listed twice gets both values.
void ModifyAttributesFeature::Add(float sign) {
    goSoldier* creature = controller != nullptr ? controller->creature : nullptr;
    if (creature == nullptr) return;
    uint32_t count = 0;
    const dc::tAttributeData* modifiers = Pickups_ViewOf(definition).Elements(definition->Modifiers, &count);
    for (uint32_t i = 0; i < count; ++i) {
        // The index goes straight into attributeBase, so a negative one must be skipped before any
        // write.
        const int32_t at = PickupDb_FindAttributeIndex(modifiers[i].Attribute);
        if (at < 0) continue;
        // A value that is not finite would leave the attribute so for good: the adding back
        // could never undo it.
        if (!std::isfinite(modifiers[i].Value)) {
            if (!g_loggedBadModifier)
                tb::DebugPrintf("Pickups: an attribute modifier of %g is not finite; it is passed over\n",
                                double(modifiers[i].Value));
            g_loggedBadModifier = true;
            continue;
        }
        // Adds a difference instead of storing an old value, so several pickups can share an
        // attribute and end in any order: base 10 with +5 and +3 is 18, and 13 once the first one
        // leaves.
        creature->attributeBase[at] += sign * modifiers[i].Value;
    }
}

// Nothing here remembers that the values were added; a second Activate without a Deactivate
// between would add them again.
bool ModifyAttributesFeature::Activate() {
    Add(1.0f);
    return true;
}

bool ModifyAttributesFeature::Deactivate() {
    Add(-1.0f);
    return true;
}

// Shields.

UseShieldFeature::UseShieldFeature(goSoldier* creature_, const dc::tUseShieldFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool UseShieldFeature::Activate() {
    if (creature == nullptr) return true;
    // Entries outside the package are left out; the source keeps the first eight.
    const dc::tHitModifierWithConditions* list[kHitModifierSlots] = {};
    uint32_t count = 0;
    dc::tHitModifierWithConditions* const* entries =
        Pickups_ViewOf(definition).Elements(definition->ShieldDefaultHitModifierList, &count);
    // Compared as unsigned, so a huge count cannot turn negative: 10 entries give 8, 3 give 3.
    const int32_t used = count < uint32_t(kHitModifierSlots) ? int32_t(count) : kHitModifierSlots;
    // An entry that fails its check leaves null in its place, so those after it keep their
    // positions.
    for (int32_t i = 0; entries != nullptr && i < used; ++i)
        list[i] = HitModifierRecord_Checked(definition, entries[i]);
    // An active source of the side is reset and refilled; else the first free one is taken.
    creature->AddHitModifierSource({SideKey(definition->ExposedSideName), definition->Shield, list, used});
    return true;
}

bool UseShieldFeature::Deactivate() {
    // Only the key picks the source to remove; the other fields are blanks.
    if (creature != nullptr)
        creature->RemoveHitModifierSource({SideKey(definition->ExposedSideName), 0.0f, nullptr, 0});
    return true;
}

int32_t UseShieldFeature::Update(int32_t) {
    // Looked up on every call instead of kept from Activate, so a source removed elsewhere is
    // noticed and ends the feature.
    const HitModifierSource* source =
        creature != nullptr ? creature->FindHitModifierSource(SideKey(definition->ExposedSideName)) : nullptr;
    if (source == nullptr) return 0;
    // A value of 0 gives 0 with KeepOn 0 but 1 with KeepOn set; a value of 12 gives 1 either way.
    return source->value <= 0.0f && definition->KeepOn == 0 ? 0 : 1;
}

// Hit modifiers.

UseHitModifierFeature::UseHitModifierFeature(goSoldier* creature_,
                                             const dc::tUseHitModifierFeature* definition_, int32_t slot_)
    : creature(creature_), definition(definition_), slot(slot_) {}

bool UseHitModifierFeature::Activate() {
    const dc::tHitModifierWithConditions* m = HitModifierRecord_Checked(definition, definition->HitModifier);
    ms::MoveSystem* moves = creature != nullptr ? creature->moveSystem : nullptr;
    if (m == nullptr || moves == nullptr) return false;
    if (slot >= 0) return true; // already holds its slot (a second attempt after a false)
    // A failed add is stored as a negative slot, the same state as holding none, so a later
    // Activate tries again.
    slot = HitModifiers_Add(&moves->hitModifiers, m->ActivationFlags, m->ExcludeActivationFlags != 0,
                            m->PartFlags, m->ExcludePartFlags != 0, m->EnemyContextList.Data(),
                            int32_t(m->EnemyContextList.Count()), m->ExcludeEnemyContexts != 0,
                            m->EnemyIDList.Data(), int32_t(m->EnemyIDList.Count()), m->ExcludeEnemyIDs != 0,
                            m->HitModifier);
    return slot >= 0;
}

bool UseHitModifierFeature::Deactivate() {
    if (slot < 0) return true;
    if (ms::MoveSystem* moves = creature != nullptr ? creature->moveSystem : nullptr)
        HitModifiers_ClearSlot(&moves->hitModifiers, slot);
    // Reset even when the move system is gone, so a second Deactivate does nothing and a later
    // Activate can take a new slot.
    slot = -1;
    return true;
}

// Stun.

StunCreatureFeature::StunCreatureFeature(goSoldier* creature_, const dc::tStunCreatureFeature* definition_)
    : creature(creature_), definition(definition_) {}

// True even without a creature or a callback, so a missing host does not keep the feature turning
// on.
bool StunCreatureFeature::Activate() {
    if (creature != nullptr && g_combatHost.setStunned != nullptr) g_combatHost.setStunned(creature, 1);
    return true;
}

bool StunCreatureFeature::Deactivate() {
    if (creature != nullptr && g_combatHost.setStunned != nullptr) g_combatHost.setStunned(creature, 0);
    return true;
}

// Blocks.

BlockFeature::BlockFeature(uint64_t owner_, const dc::tBlockFeature* definition_, int32_t index_)
    : owner(owner_), definition(definition_), index(index_) {}

bool BlockFeature::Activate() {
    // An index already held is kept; registering again would overwrite it and leave the first
    // registration with nobody to remove it.
    if (index >= 0 || definition->BlockData == nullptr) return true;
    if (const auto* block = Pickups_ViewOf(definition).Record<dc::tActionBlock>(definition->BlockData))
        index = BlockRegistry_Add(owner, block);
    return true;
}

bool BlockFeature::Deactivate() {
    if (index >= 0) BlockRegistry_Remove(index);
    // Forgotten at once, so a repeated Deactivate cannot remove an index that is no longer this
    // feature's.
    index = -1;
    return true;
}

// Concussions.

FireConcussionFeature::FireConcussionFeature(goSoldier* creature_,
                                             const dc::tFireConcussionFeature* definition_, float timer_)
    : creature(creature_), definition(definition_), timer(timer_) {}

void FireConcussionFeature::Fire() {
    const dc::tConcussionBase* description =
        definition->Concussion != nullptr
            ? Pickups_ViewOf(definition).Record<dc::tConcussionBase>(definition->Concussion)
            : nullptr;
    Concussion_SpawnFromCreature(creature, definition->Heap, description);
}

bool FireConcussionFeature::Activate() {
    Fire();
    // Replaces the timer given to the constructor, so the first repeat comes a full Rate after
    // this shot.
    timer = definition->Rate;
    return true;
}

// The test is written as a negation so that a Rate that is not a number also means no repeats,
// just as 0 or less does.
int32_t FireConcussionFeature::Update(int32_t) {
    // Repeats run while the rate does; a timer a long frame left at or below 0 fires next frame.
    if (!(definition->Rate > 0.0f)) return 1;
    // The creature's own step comes first, then the game's; with neither the step is 0 and the
    // timer stands still.
    const float step = g_combatHost.creatureStep != nullptr   ? g_combatHost.creatureStep(creature)
                       : Instance_Host().frameStep != nullptr ? Instance_Host().frameStep()
                                                              : 0.0f;
    timer -= step;
    if (timer <= 0.0f) {
        Fire();
        // Adding Rate instead of restarting at it keeps the overshoot, so the average rate holds:
        // with Rate 0.5, a timer of 0.1 and a step of 0.25 give -0.15, a shot, then 0.35.
        timer += definition->Rate;
    }
    return 1;
}

} // namespace pickup
