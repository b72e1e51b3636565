/*
 * Emits orbs from a creature on a timer, and lets emitters find a creature that wants orbs of a
 * given type. The attractors that are on are known only by their typed handles, which share one
 * tag: a handle is made as an attractor turns on and released as it turns off or is destroyed, and
 * the search walks the live ones. Until an emitter is set, the timers run but nothing is emitted.
 */
#include "gameplay/pickups/features/orb_features.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/pickup_instance.h"

namespace pickup {

namespace {

OrbEmitFn g_emit = nullptr;
/// The attractors' handle class, given on the first handle.
uint32_t g_attractType = 0;
/// More live attractors than this are not looked at (a handful are ever on at once).
constexpr int32_t kAttractorsWalked = 256;

float FrameStep() {
    return Instance_Host().frameStep != nullptr ? Instance_Host().frameStep() : 0.0f;
}

} // namespace

void OrbFeatures_SetEmitter(OrbEmitFn emit) {
    g_emit = emit;
}

EmitOrbsFeature::EmitOrbsFeature(goCreatureController* holder_, goCreatureController* owner_,
                                 const dc::tEmitOrbsFeature* definition_)
    : holder(holder_), owner(owner_), definition(definition_), timer(0.0f) {}

bool EmitOrbsFeature::Activate() {
    timer = 0.0f;
    return true;
}

int32_t EmitOrbsFeature::Update(int32_t state) {
    (void)state;
    timer -= FrameStep();
    if (timer > 0.0f) return 1;
    // With Rate 0.5 and steps of 0.2 the timer goes 0.5, 0.3, 0.1, -0.1, so emissions fall 0.6
    // seconds apart.
    timer = definition->Rate;
    goCreatureController* source = definition->Originator == kPickupOwner ? owner : holder;
    goSoldier* creature = source != nullptr ? source->creature : nullptr;
    // The timer has already restarted, so a missing creature or emitter costs this emission and
    // the next try waits a whole Rate.
    if (g_emit != nullptr && creature != nullptr && definition->Emitter != nullptr)
        g_emit(definition->Emitter, creature);
    return 1;
}

AttractOrbsFeature::AttractOrbsFeature(goCreatureController* controller_,
                                       const dc::tAttractOrbsFeature* definition_)
    : controller(controller_), definition(definition_), handle(0) {}

// A feature destroyed while on would otherwise leave a live handle to freed memory, which
// AttractOrbs_FindReceiver would go on to read.
AttractOrbsFeature::~AttractOrbsFeature() {
    if (g_attractType == 0) return;
    TypedHandle still = 0;
    TypedHandle_FindByObject(&still, this, g_attractType);
    if (still != 0) TypedHandle_Release(still);
}

bool AttractOrbsFeature::Activate() {
    if (handle != 0) TypedHandle_Release(handle); // on again while turning off
    TypedHandle_CreateTracked(&handle, nullptr, this, &g_attractType);
    return true;
}

bool AttractOrbsFeature::Deactivate() {
    TypedHandle_Release(handle);
    handle = 0;
    return true;
}

goSoldier* AttractOrbs_FindReceiver(uint64_t orbType) {
    if (g_attractType == 0) return nullptr;
    TypedHandle live[kAttractorsWalked];
    const int32_t count = TypedHandle_CollectOfTag(g_attractType, live, kAttractorsWalked);
    for (int32_t i = 0; i < count; ++i) {
        const auto* feature = static_cast<const AttractOrbsFeature*>(TypedHandle_Resolve(live[i]));
        if (feature == nullptr || feature->definition->OrbType != orbType) continue;
        // A matching attractor without a creature does not end the search; a later one may still
        // receive.
        if (feature->controller != nullptr && feature->controller->creature != nullptr)
            return feature->controller->creature;
    }
    return nullptr;
}

} // namespace pickup
