#include "script/combat_nodes/appearance_nodes.h"

#include "framework/schema/schema_types.h"
#include "framework/schema/storage.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/script_support.h"
#include "ui/ui_event.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tActionFadeAlpha, StartAlpha) == 24 &&
              offsetof(dc::tActionFadeAlpha, EndAlpha) == 28);
static_assert(offsetof(dc::tActionSelectCharacterConfig, ConfigSpecs) == 24 && sizeof(dc::ConfigSpec) == 16 &&
              offsetof(dc::ConfigSpec, Probability) == 8);
static_assert(offsetof(dc::tActionSendEvent, Field1) == 24 && offsetof(dc::tActionSendEvent, Field2) == 28 &&
              offsetof(dc::tActionSendEvent, SendToUI) == 32 &&
              offsetof(dc::tActionSendEvent, LocalOnly) == 33);
static_assert(offsetof(dc::tActionMaterialAnim, MaterialName) == 24 &&
              offsetof(dc::tActionMaterialAnim, Rate) == 32 &&
              offsetof(dc::tActionMaterialAnim, StartTime) == 36);
#pragma GCC diagnostic pop

namespace {

// A walk over package data has a budget; no rig has this many variants.
constexpr uint32_t kMaxConfigSpecs = 256;

void WriteFade(goSoldier* creature, float alpha) {
    const CombatCreatureFields& fields = CombatCreature();
    float* fade = creature != nullptr ? fields.fadeFactors(creature) : nullptr;
    if (fade == nullptr) return;
    fade[kNodeFadeFactor] = alpha;
    fields.pushFade(creature);
}

} // namespace

void SCR_FadeAlpha::OnFirstStart(goSoldier* creature) {
    startAlpha = ActionRecord_As<dc::tActionFadeAlpha>(Definition()).StartAlpha;
    if (!(startAlpha >= 0.0f)) { // negative or NaN: from where the creature is now
        const float* fade = creature != nullptr ? CombatCreature().fadeFactors(creature) : nullptr;
        startAlpha = fade != nullptr ? fade[kNodeFadeFactor] : 1.0f;
    }
}

void SCR_FadeAlpha::OnExecute(goSoldier* creature) {
    const float endAlpha = ActionRecord_As<dc::tActionFadeAlpha>(Definition()).EndAlpha;
    const float on = On(), off = Off();
    // An empty window has no line to follow: the end alpha at once.
    if (on == off) return WriteFade(creature, endAlpha);
    const float p = ScriptNode_GetProgress(this);
    WriteFade(creature, (p - on) / (off - on) * (endAlpha - startAlpha) + startAlpha);
}

void SCR_FadeAlpha::OnStop(goSoldier* creature) {
    WriteFade(creature, ActionRecord_As<dc::tActionFadeAlpha>(Definition()).EndAlpha);
}

void SCR_SelectCharConfig::OnExecute(goSoldier* creature) {
    MarkNodeFinished();
    const CombatCreatureFields& fields = CombatCreature();
    const int32_t variants = creature != nullptr ? fields.variantCount(creature) : 0;
    if (variants <= 0) return;
    const auto record = ActionRecord_As<dc::tActionSelectCharacterConfig>(Definition());
    const dc::ConfigSpec* specs = record.ConfigSpecs.Data();
    uint32_t count = record.ConfigSpecs.Count();
    // The list is read only where it lies within its package.
    count = count < kMaxConfigSpecs ? count : kMaxConfigSpecs;
    if (count != 0 && !ActionRecord_Readable(specs, sizeof(dc::ConfigSpec) * size_t(count))) count = 0;
    RandomGenRandimizer random;
    int32_t pick = -1;
    if (count == 0) {
        pick = random.UniformInt(variants);
    } else {
        float sum = 0.0f;
        for (uint32_t i = 0; i < count; ++i) sum += specs[i].Probability;
        float d = random.Uniform() * sum;
        for (uint32_t i = 0; i < count; ++i) {
            d -= specs[i].Probability;
            if (!(d > 0.0f)) {
                pick = fields.findVariant(creature, specs[i].ConfigName);
                break;
            }
        }
    }
    if (pick != -1 && pick != fields.currentVariant(creature)) fields.setPoseVariant(creature, pick);
}

void SCR_SendEvent::OnExecute(goSoldier* creature) {
    MarkNodeFinished();
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<dc::tActionSendEvent>(Definition());
    const ScriptMove* move = Params().move;
    const uint64_t h = move != nullptr ? move->moveName : 0;
    const CombatCreatureFields& fields = CombatCreature();
    if (record.SendToUI == 0) {
        // The level event's arguments are 32-bit words: the move's name is posted by its low word.
        return fields.postEvent(creature, kScriptSendEventId, uint32_t(h), uint32_t(record.Field1),
                                uint32_t(record.Field2));
    }
    if (record.LocalOnly != 0) {
        goCreatureController* controller = ScriptCreatures().controller(creature);
        if (controller == nullptr || controller->controlSystem == nullptr) return;
    }
    fields.broadcastEvent(UIScriptEvent::Make(kScriptSendEventId, h, uint64_t(int64_t(record.Field1)),
                                              uint64_t(int64_t(record.Field2))));
}
