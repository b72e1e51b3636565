// The off-screen danger indicators: nine pooled objects ("goindicator", "goindicatorDanger",
// "goindicatorRanged", three of each), every frame all hidden and at most three shown around the
// hero, pointing at melee attackers, then ranged attackers, then close hostiles in combat that
// are out of view. The objects' making, showing and placing go through IndicatorObjectHooks (the
// app's). Main thread.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goPlayer;
class goSoldier;
class goGameObject;

struct IndicatorObjectHooks {
    /// An object of the named template from its pool, registered and active; null: no template.
    goGameObject* (*acquire)(const char* templateName);
    /// The object still exists (not released elsewhere).
    bool (*live)(goGameObject* object);
    void (*release)(goGameObject* object);
    /// goGameObject_ShowSkeleton / _HideSkeleton.
    void (*setShown)(goGameObject* object, bool shown);
    /// The object's transform set and its node marked changed.
    void (*place)(goGameObject* object, const Mat44& transform);
    /// The gate's neighbours: photo mode, the HUD shown, the creature's AI in combat ("INCOMBAT").
    bool (*photoMode)();
    bool (*hudVisible)();
    bool (*inCombat)(goSoldier* creature);
};
void IndicatorObjectHooks_Install(const IndicatorObjectHooks* hooks);

constexpr int32_t kIndicatorSlots = 3;
constexpr float kIndicatorCloseDistance = 10.0f;

void OffscreenIndicators_Prepare();
void OffscreenIndicators_Release();
bool Player_AreIndicatorsShown(goPlayer* player);
void Player_UpdateOffscreenIndicators(goPlayer* player);
/// Indicators then the threat direction.
void Player_UpdateEnemyAwareness(goPlayer* player);
/// The object of a pool's slot (0 plain, 1 danger, 2 ranged); null when empty.
goGameObject* OffscreenIndicator_Object(int32_t pool, int32_t slot);
