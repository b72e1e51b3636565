/*
 * Decides whether a creature's weapon meets a filter. WeaponStateFilter_FromRecord copies a record
 * into a filter, and WeaponStateFilter_BranchPasses does that for up to two records, swapping the
 * creatures' roles for the second. WeaponStateMatches runs the test: it picks one weapon, judges
 * that weapon's own state, then for modes 1 and 2 looks for it among the throwables stuck in the
 * other creature. Nothing is kept between calls.
 */
#include "gameplay/weapons/weapon_state_filter.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/weapons/throwable.h"

namespace {

attachment::tAttachment* FindWeapon(const attachment::AttachmentSystem& system, const WeaponStateFilter& f) {
    // A named throwable wins: setName and sideMask are then not read.
    if (f.throwableName != 0) return system.FindThrowableByName(f.throwableName);
    const dc::tAttachments* set = system.FindSetByName(f.setName);
    attachment::tAttachment* found = nullptr;
    // The callback cannot end the walk, so the null test on found is what keeps the first match. A
    // sideMask of 0 matches no entry, and a filter by set then fails for lack of a weapon.
    system.ForEach(0, [&](attachment::tAttachment* a) {
        if (found == nullptr && set != nullptr && a->set == set && a->entry != nullptr &&
            (uint32_t(a->entry->Side) & f.sideMask) != 0)
            found = a;
    });
    return found;
}

bool StateHolds(const attachment::tAttachment* weapon, const WeaponStateFilter& f) {
    const auto* thrown = dynamic_cast<const attachment::tThrowable*>(weapon);
    // An attachment that is no throwable is judged by status alone: stuckMask and hitFilterTag are
    // not looked at, so a filter that sets only those passes here.
    if (thrown == nullptr) return f.statusMask == 0 || (f.statusMask & attachment::kTOSUnEquipped) != 0;
    if (f.statusMask != 0 && (f.statusMask & thrown->GetStatus()) == 0) return false;
    if (f.stuckMask != 0 && (f.stuckMask & thrown->stuckType) == 0) return false;
    return f.hitFilterTag == 0 ||
           f.hitFilterTag == uint64_t(reinterpret_cast<uintptr_t>(thrown->hitFilterTag));
}

bool StuckIn(const attachment::tAttachment* weapon, const goCreature* other) {
    for (const attachment::tThrowable* t = attachment::Throwables_FirstStuckIn(other); t != nullptr;
         t = t->nextStuck)
        if (t == weapon) return true;
    return false;
}

bool IsPlayer(goCreature* creature) {
    goCreatureController* controller = creature->GetController();
    return controller != nullptr && controller->GetKind() == kCreatureControllerPlayer;
}

} // namespace

WeaponStateFilter WeaponStateFilter_FromRecord(const dc::tThrowOutStatus& record) {
    WeaponStateFilter f{};
    f.setName = record.Attachment;
    f.throwableName = record.AttachName;
    f.mode = record.EmbeddedInMe;
    f.sideMask = uint32_t(record.Side);
    f.statusMask = record.Status;
    f.stuckMask = record.StuckState;
    f.hitFilterTag = record.SurfaceMaterial;
    f.notForPlayer = record.CanThrowAtTarget;
    return f;
}

bool WeaponStateFilter_BranchPasses(goCreature* creature, goCreature* enemy, const dc::tThrowOutStatus* own,
                                    const dc::tThrowOutStatus* enemys) {
    if (own != nullptr) {
        const WeaponStateFilter f = WeaponStateFilter_FromRecord(*own);
        if (!WeaponStateMatches(creature, enemy, &f)) return false;
    }
    if (enemys != nullptr) {
        const WeaponStateFilter f = WeaponStateFilter_FromRecord(*enemys);
        if (!WeaponStateMatches(enemy, creature, &f)) return false;
    }
    return true;
}

bool WeaponStateMatches(goCreature* creature, goCreature* other, const WeaponStateFilter* filter) {
    if (filter == nullptr) return true;
    const attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature);
    // IsPlayer dereferences the creature, so this return has to stay ahead of it.
    if (system == nullptr) return false;
    if (filter->notForPlayer != 0 && IsPlayer(creature)) return false;
    const attachment::tAttachment* weapon = FindWeapon(*system, *filter);
    if (weapon == nullptr) return false;
    const bool state = StateHolds(weapon, *filter);
    if (filter->mode == 1 && !state) return false;
    // For a weapon stuck in the other creature whose state test failed, mode 2 gives true and
    // modes 0 and 1 give false. Without another creature, modes 1 and 2 come down to the state
    // alone.
    if ((filter->mode == 1 || filter->mode == 2) && other != nullptr) return StuckIn(weapon, other);
    return state;
}
