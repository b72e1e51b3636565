/*
 * Fades a creature for stealth and blends an object's emissive strength. Stealth gives its eased
 * base class Read and Write over one fade factor, and wraps the base's Activate, Deactivate and
 * Update with part effects and the move system's stealth word. Its alpha writes go through
 * Stealth_SetCreatureAlpha, which updates the world markers in the same call. The emissive feature
 * runs its own timer: Activate captures the current value, Deactivate turns the blend round, and
 * Update must keep being called until it answers 2.
 */
#include "gameplay/pickups/features/stealth_emissive.h"

#include "core/reflection/half_float.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/features/feature_fx_host.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"

#include <algorithm>
#include <cmath>

namespace pickup {

namespace {

// Without a frameStep hook the step is 0, so the emissive timer stands still.
float EmissiveStep() {
    return Instance_Host().frameStep != nullptr ? Instance_Host().frameStep() : 0.0f;
}

/// A part effect of the record, when the record's package lies where the definition says.
const void* PartEffect(const dc::tUseStealthFeature* definition, const dc::tPartFXMap* effect) {
    return effect != nullptr ? Pickups_ViewOf(definition).Record<dc::tPartFXMap>(effect) : nullptr;
}

// Stopping passes no package and false, while PlayPartFx has to resolve a package and passes true.
void StopPartFx(goSoldier* creature, const void* effect) {
    if (effect != nullptr && FeatureFx_Host().partFx != nullptr)
        FeatureFx_Host().partFx(creature, effect, nullptr, false);
}

// The effect plays only if a package can be resolved from the definition's Heap, with the
// creature's own package context as a further input. Without a resolver or a package it is skipped
// silently.
void PlayPartFx(goSoldier* creature, const dc::tUseStealthFeature* definition, const void* effect) {
    if (effect == nullptr || FeatureFx_Host().partFx == nullptr) return;
    wadContext* own =
        creature->gameObject != nullptr ? goGameObject_GetPackageContext(creature->gameObject) : nullptr;
    const goSpawnWadResolver resolve = goAttachmentSet_SpawnWadResolver();
    wadContext* package = resolve != nullptr ? resolve(definition->Heap, creature, own) : nullptr;
    if (package != nullptr) FeatureFx_Host().partFx(creature, effect, package, true);
}

ms::MoveSystem* MovesOf(goSoldier* creature) {
    return creature->moveSystem;
}

goGameObject* ObjectOf(const goCreatureController* controller) {
    return controller != nullptr && controller->creature != nullptr ? controller->creature->gameObject
                                                                    : nullptr;
}

} // namespace

void Stealth_SetCreatureAlpha(goSoldier* creature, float alpha) {
    if (creature == nullptr) return;
    goSoldier* player = g_player != nullptr ? g_player->creature : nullptr;
    // Any alpha below 1 counts, so 0.99 already hides a hostile creature's markers and exactly 1
    // shows them. With no player creature there is no side to compare with, and the markers stay
    // visible.
    const bool hide = alpha < 1.0f && player != nullptr && player != creature &&
                      Faction_IsHostile(Creature_Team(player), Creature_Team(creature));
    // Called on every alpha write, with false as well as true, so bringing the alpha back to 1
    // also brings the markers back.
    if (FeatureFx_Host().setMarkersHidden != nullptr) FeatureFx_Host().setMarkersHidden(creature, hide);
    creature->SetFadeFactor(alpha, kStealthFadeFactor);
}

UseStealthFeature::UseStealthFeature(goSoldier* creature_, const dc::tUseStealthFeature* definition_)
    : EasedValueFeature(creature_, definition_->Alpha, &definition_->ApplyTween, &definition_->RemoveTween),
      definition(definition_) {}

UseStealthFeature::~UseStealthFeature() {
    // Covers a feature destroyed before its removal has eased to the end, which would otherwise
    // leave the creature partly faded.
    if (creature != nullptr) Stealth_SetCreatureAlpha(creature, 1.0f);
}

// Dereferences creature without a test, so Activate and Deactivate check for null before they call
// it.
float UseStealthFeature::Read() const {
    return creature->GetFadeFactor(kStealthFadeFactor);
}
void UseStealthFeature::Write(float value) {
    Stealth_SetCreatureAlpha(creature, value);
}

bool UseStealthFeature::Activate() {
    if (creature == nullptr) return true;
    const float before = Read();
    // Stealth can return while the last removal is still fading, so that removal's effect is
    // stopped first.
    StopPartFx(creature, PartEffect(definition, definition->RemoveEffect));
    // Plays only when the fade starts from full visibility. Reactivated at 0.6, halfway through a
    // removal, the creature eases on without the effect.
    if (before == 1.0f) PlayPartFx(creature, definition, PartEffect(definition, definition->ApplyEffect));
    if (ms::MoveSystem* moves = MovesOf(creature)) {
        // Set as the fade-in starts and cleared only when the fade-out has finished, in Update, so
        // the creature counts as hidden during both fades.
        moves->stealthState = kStealthStateHidden;
        moves->stealthCompanions[1] = 0;
    }
    return EasedValueFeature::Activate();
}

bool UseStealthFeature::Deactivate() {
    if (creature == nullptr) return true;
    StopPartFx(creature, PartEffect(definition, definition->ApplyEffect));
    // An exact comparison: the removal effect plays only if the alpha stands at its target. With
    // Alpha 0.25, a removal at 0.6 plays nothing.
    if (Read() == definition->Alpha)
        PlayPartFx(creature, definition, PartEffect(definition, definition->RemoveEffect));
    return EasedValueFeature::Deactivate();
}

int32_t UseStealthFeature::Update(int32_t state_) {
    // The base runs first because its answer decides the rest: 2 means the current transition has
    // ended, and only then are effects stopped and the stealth word cleared.
    const int32_t answer = EasedValueFeature::Update(state_);
    if (creature == nullptr || answer != 2) return answer;
    if (state_ == kFeatureTurningOn) {
        StopPartFx(creature, PartEffect(definition, definition->ApplyEffect));
    } else if (state_ == kFeatureTurningOff) {
        if (ms::MoveSystem* moves = MovesOf(creature)) {
            moves->stealthCompanions[0] = -1;
            moves->stealthCompanions[1] = 0;
            moves->stealthState = kStealthStateNone;
        }
        StopPartFx(creature, PartEffect(definition, definition->RemoveEffect));
    }
    return answer;
}

uint16_t Emissive_ToHalf(float value) {
    // Past the half range the truncation makes no number at all; keep the edge instead.
    if (std::isnan(value)) value = 0.0f;
    // 65504 is the largest finite half, so 100000 is stored as 65504. NaN has to be replaced
    // beforehand, since clamp's comparisons are false for it and would let it through.
    return HalfFromFloat(std::clamp(value, -65504.0f, 65504.0f));
}

SetCharacterEmissiveFeature::SetCharacterEmissiveFeature(goCreatureController* controller_,
                                                         const dc::tSetCharacterEmissiveFeature* definition_)
    : controller(controller_), definition(definition_), timer(definition_->EaseInTime) {}

bool SetCharacterEmissiveFeature::Activate() {
    goGameObject* object = ObjectOf(controller);
    if (object == nullptr) return false;
    // Set only once an object was found, so Deactivate never starts a fade back to a value that
    // was not captured.
    applied = true;
    float value = 1.0f;
    // The hook writes to a local, so a failed read cannot leave a partial result in before; 1.0 is
    // used instead.
    if (FeatureFx_Host().emissive != nullptr && FeatureFx_Host().emissive(object, &value))
        before = value;
    else
        before = 1.0f;
    fadingOut = false;
    timer = definition->EaseInTime;
    return true;
}

bool SetCharacterEmissiveFeature::Deactivate() {
    // Keeps a second Deactivate from restarting a fade back that is already running.
    if (fadingOut || !applied) return true;
    if (ObjectOf(controller) == nullptr) return true;
    timer = definition->EaseOutTime;
    fadingOut = true;
    // Waits in the turning-off state until the value is back where it was.
    return false;
}

int32_t SetCharacterEmissiveFeature::Update(int32_t state_) {
    goGameObject* object = ObjectOf(controller);
    // Without the object there is nothing to fade back: a removal still finishes.
    if (definition == nullptr || object == nullptr) return state_ == kFeatureTurningOff ? 2 : 0;
    timer -= EmissiveStep();
    float c;
    if (!fadingOut) {
        // c is the share of the captured value, falling from 1 to 0 here. With before 1,
        // EmissiveScale 3, EaseInTime 2 and timer 0.5, c is 0.25 and the result 2.5. The timer
        // runs on below zero afterwards and the clamp holds c at 0. The 0.001 floor avoids
        // dividing by zero when the time is 0.
        c = std::clamp(timer / std::max(definition->EaseInTime, 0.001f), 0.0f, 1.0f);
    } else {
        // The mirror case, with c rising from 0 to 1: with the same numbers and an EaseOutTime of
        // 2, timer 0.5 gives c 0.75 and the result 1.5.
        c = 1.0f - std::clamp(timer / std::max(definition->EaseOutTime, 0.001f), 0.0f, 1.0f);
    }
    const float value = (1.0f - c) * definition->EmissiveScale + c * before;
    if (FeatureFx_Host().setEmissive != nullptr) FeatureFx_Host().setEmissive(object, Emissive_ToHalf(value));
    // Tested after the write: once the timer is at or below zero c is 1, so the value just sent
    // was the captured one.
    if (state_ == kFeatureTurningOff && fadingOut && !(timer > 0.0f)) return 2;
    return 1;
}

} // namespace pickup
