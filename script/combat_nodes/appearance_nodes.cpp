/*
 * Nodes here read their settings from a typed action record and act on the creature mostly through
 * the function table CombatCreature() returns. The fade and child-animation nodes keep a value
 * from OnFirstStart (startAlpha, client) that OnExecute works from, so OnFirstStart has to run
 * first. The marker node keeps nothing and finds its marker again at stop by joint, key and flags.
 * The config and event nodes do their work in a single OnExecute and mark themselves finished at
 * its top, so an early return still ends them.
 */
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
// These asserts pin the record layouts the nodes below read; a schema field that moves breaks the
// build here rather than feeding a node the wrong bytes.
static_assert(offsetof(dc::tActionFadeAlpha, StartAlpha) == 24 &&
              offsetof(dc::tActionFadeAlpha, EndAlpha) == 28);
// The 16-byte ConfigSpec size also matters to SCR_SelectCharConfig, which multiplies it by the
// entry count to check that the list is readable.
static_assert(offsetof(dc::tActionSelectCharacterConfig, ConfigSpecs) == 24 && sizeof(dc::ConfigSpec) == 16 &&
              offsetof(dc::ConfigSpec, Probability) == 8);
static_assert(offsetof(dc::tActionSendEvent, Field1) == 24 && offsetof(dc::tActionSendEvent, Field2) == 28 &&
              offsetof(dc::tActionSendEvent, SendToUI) == 32 &&
              offsetof(dc::tActionSendEvent, LocalOnly) == 33);
static_assert(offsetof(dc::tActionMaterialAnim, MaterialName) == 24 &&
              offsetof(dc::tActionMaterialAnim, Rate) == 32 &&
              offsetof(dc::tActionMaterialAnim, StartTime) == 36);
static_assert(offsetof(dc::tActionPlayChildAnimation, ChildGameObjectName) == 24 &&
              offsetof(dc::tActionPlayChildAnimation, AnimName) == 32 &&
              offsetof(dc::tActionPlayChildAnimation, PlayFlags) == 40 &&
              sizeof(dc::tActionPlayChildAnimation) == 48);
static_assert(offsetof(dc::tActionAddMarker, MarkerID) == 24 &&
              offsetof(dc::tActionAddMarker, JointName) == 32 &&
              offsetof(dc::tActionAddMarker, PointTest) == 40 && sizeof(dc::tActionAddMarker) == 48);
#pragma GCC diagnostic pop

namespace {

// A walk over package data has a budget; no rig has this many variants.
constexpr uint32_t kMaxConfigSpecs = 256;

// The factor is stored before the push because the engine's pushFade hands the creature's factor
// array on to its game object; the other way round the object would show the previous value. A
// null creature or one without factors is left alone.
void WriteFade(goSoldier* creature, float alpha) {
    const CombatCreatureFields& fields = CombatCreature();
    float* fade = creature != nullptr ? fields.fadeFactors(creature) : nullptr;
    if (fade == nullptr) return;
    fade[kNodeFadeFactor] = alpha;
    fields.pushFade(creature);
}

} // namespace

// The start is sampled once: OnExecute overwrites the same factor, so reading it again there would
// bend the line.
void SCR_FadeAlpha::OnFirstStart(goSoldier* creature) {
    startAlpha = ActionRecord_As<dc::tActionFadeAlpha>(Definition()).StartAlpha;
    if (!(startAlpha >= 0.0f)) { // negative or NaN: from where the creature is now
        const float* fade = creature != nullptr ? CombatCreature().fadeFactors(creature) : nullptr;
        // Without a factor to read, the fade starts from 1.
        startAlpha = fade != nullptr ? fade[kNodeFadeFactor] : 1.0f;
    }
}

void SCR_FadeAlpha::OnExecute(goSoldier* creature) {
    const float endAlpha = ActionRecord_As<dc::tActionFadeAlpha>(Definition()).EndAlpha;
    const float on = On(), off = Off();
    // An empty window has no line to follow: the end alpha at once.
    if (on == off) return WriteFade(creature, endAlpha);
    const float p = ScriptNode_GetProgress(this);
    // With a window of 0.2 to 0.6, a fade from 1 to 0 and progress 0.3, this gives 0.25 * -1 + 1 =
    // 0.75. Progress outside the window runs on along the same line, so 0.7 gives -0.25.
    WriteFade(creature, (p - on) / (off - on) * (endAlpha - startAlpha) + startAlpha);
}

// A node stopped halfway through its window still leaves the creature at the end alpha.
void SCR_FadeAlpha::OnStop(goSoldier* creature) {
    WriteFade(creature, ActionRecord_As<dc::tActionFadeAlpha>(Definition()).EndAlpha);
}

namespace {

// Budgets over what the animation and level-entity code hand back.
constexpr int32_t kMaxAnimGroups = 64;
constexpr int32_t kMaxMarkers = 64;
constexpr float kChildAnimBlend = 0.2f;
constexpr uint32_t kChildAnimOption = 256;

} // namespace

// Walks the groups, taking each size off the index until it falls inside one. With sizes 3 and 4,
// index 5 leaves 2 in group 1, giving 2 * 65536 + 1 = 131073. Negative sizes count as empty. The
// group has to fit 16 bits and the entry 15, so a valid identifier is never negative and -1 can
// only mean none.
int32_t ChildAnim_Identifier(int32_t flat, const int32_t* groupSizes, int32_t groups) {
    if (flat < 0) return -1;
    for (int32_t group = 0; group < groups && group <= 0xffff; ++group) {
        const int32_t size = groupSizes[group] > 0 ? groupSizes[group] : 0;
        if (flat < size) return flat <= 0x7fff ? flat * 65536 + group : -1;
        flat -= size;
    }
    return -1;
}

// The other node's record is read as this node's type without a check, so callers must pass a node
// of the same type. Child and flags have to agree; the animation name may differ only when the
// animation match flag is set.
bool SCR_PlayChildAnimation::CanReplace(HelperBase* other) {
    if (other == nullptr) return false;
    const auto mine = ActionRecord_As<dc::tActionPlayChildAnimation>(Definition());
    const auto theirs = ActionRecord_As<dc::tActionPlayChildAnimation>(other->Definition());
    return mine.ChildGameObjectName == theirs.ChildGameObjectName && mine.PlayFlags == theirs.PlayFlags &&
           ((mine.PlayFlags & kPCF_MaintainAnimationMatch) != 0 || mine.AnimName == theirs.AnimName);
}

void SCR_PlayChildAnimation::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<dc::tActionPlayChildAnimation>(Definition());
    const CombatCreatureFields& fields = CombatCreature();
    client = creature != nullptr ? fields.childAnimClient(creature, record.ChildGameObjectName) : nullptr;
    if (client == nullptr) return MarkNodeFinished();
    const int32_t flat = fields.findClientAnim(client, record.AnimName);
    // An unknown animation plays nothing, but the flags below are still honoured.
    if (flat >= 0) {
        int32_t sizes[kMaxAnimGroups];
        int32_t groups = fields.clientAnimGroups(client, sizes, kMaxAnimGroups);
        // The count becomes the loop bound over sizes, so it is clamped to the array's length
        // whatever the callback returns.
        groups = groups < 0 ? 0 : (groups > kMaxAnimGroups ? kMaxAnimGroups : groups);
        const int32_t identifier = ChildAnim_Identifier(flat, sizes, groups);
        const ScriptMove* move = Params().move;
        // With no move, the animation starts from a default clock.
        const ScriptClock clock = move != nullptr ? move->clock : ScriptClock{};
        if (identifier >= 0)
            fields.playClientAnim(client, identifier, kChildAnimBlend, kChildAnimOption, flat, clock.rate,
                                  clock.time);
    }
    // OnStop tests the same flag to take this extra state away again, so the two conditions must
    // stay in step.
    if ((record.PlayFlags & kPCF_MaintainAnimationMatch) != 0) fields.addExtraState(creature, client);
    // Only a progress match needs later executes.
    if ((record.PlayFlags & kPCF_MaintainProgressMatch) == 0) MarkNodeFinished();
}

void SCR_PlayChildAnimation::OnExecute(goSoldier* creature) {
    const auto record = ActionRecord_As<dc::tActionPlayChildAnimation>(Definition());
    const CombatCreatureFields& fields = CombatCreature();
    void* current =
        creature != nullptr ? fields.childAnimClient(creature, record.ChildGameObjectName) : nullptr;
    // A child gone, or one of the same name with another client, ends the node: the client held
    // may belong to an object that no longer exists.
    if (current == nullptr || current != client) return MarkNodeFinished();
    if ((record.PlayFlags & kPCF_MaintainProgressMatch) == 0) return;
    const ScriptMove* move = Params().move;
    // No move means no clock to follow on this execute; the node stays alive and tries again on
    // the next.
    if (move == nullptr) return;
    fields.matchClientProgress(client, move->clock.time, move->clock.rate, fields.frameTime(creature));
}

void SCR_PlayChildAnimation::OnStop(goSoldier* creature) {
    const auto record = ActionRecord_As<dc::tActionPlayChildAnimation>(Definition());
    void* held = client;
    // Cleared before any return, so a second stop finds nothing held and cannot remove the extra
    // state twice.
    client = nullptr;
    if (held == nullptr || creature == nullptr || (record.PlayFlags & kPCF_MaintainAnimationMatch) == 0)
        return;
    const CombatCreatureFields& fields = CombatCreature();
    // Only a client the child still has is known to be alive.
    if (fields.childAnimClient(creature, record.ChildGameObjectName) == held)
        fields.removeExtraState(creature, held);
}

namespace {

// A zero name and any index below 1, such as -1 for an unknown joint, all become joint 0. Start
// and stop both resolve through here, so they agree on the joint to look for.
int32_t MarkerJoint(goSoldier* creature, uint64_t jointName) {
    if (jointName == 0) return 0;
    const int32_t index = CombatCreature().jointIndex(creature, jointName);
    return index < 1 ? 0 : index;
}

} // namespace

void SCR_AddMarker::OnFirstStart(goSoldier* creature) {
    MarkNodeFinished();
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<dc::tActionAddMarker>(Definition());
    // The script flag is what lets OnStop tell this marker from those made elsewhere.
    const uint32_t flags = kMarkerScript | (record.PointTest != 0 ? kMarkerPointTest : 0u);
    CombatCreature().createMarker(creature, MarkerJoint(creature, record.JointName), record.MarkerID, flags);
}

void SCR_AddMarker::OnStop(goSoldier* creature) {
    if (creature == nullptr) return;
    const auto record = ActionRecord_As<dc::tActionAddMarker>(Definition());
    const int32_t joint = MarkerJoint(creature, record.JointName);
    const CombatCreatureFields& fields = CombatCreature();
    CombatMarker markers[kMaxMarkers];
    int32_t count = fields.markers(creature, markers, kMaxMarkers);
    count = count < 0 ? 0 : (count > kMaxMarkers ? kMaxMarkers : count);
    for (int32_t i = 0; i < count; ++i) {
        const CombatMarker& m = markers[i];
        if ((m.flags & kMarkerScript) == 0 || (m.flags & kMarkerExcluded) != 0 || m.joint != joint) continue;
        // A record without a marker id accepts any key on the joint.
        if (record.MarkerID != 0 && m.key != record.MarkerID) continue;
        // Returning at the first match keeps it to one removal, so a second node's identical
        // marker survives this stop.
        return fields.removeMarker(m.element, (m.flags & kMarkerPrimary) != 0 && m.companion);
    }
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
        // An empty or unreadable list gives every variant the same chance.
        pick = random.UniformInt(variants);
    } else {
        float sum = 0.0f;
        for (uint32_t i = 0; i < count; ++i) sum += specs[i].Probability;
        // Scaling by the sum means the weights need not add up to 1. With weights 1 and 3 and a
        // draw of 0.5, d starts at 2, drops to 1 after the first entry and to -2 after the second,
        // which is picked. If all weights are zero, the first entry wins.
        float d = random.Uniform() * sum;
        for (uint32_t i = 0; i < count; ++i) {
            d -= specs[i].Probability;
            if (!(d > 0.0f)) {
                pick = fields.findVariant(creature, specs[i].ConfigName);
                break;
            }
        }
    }
    // A pick of -1, from a name the rig lacks or a walk that chose no entry, keeps the current
    // variant, and the variant already shown is not set again.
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
    // A local-only event is broadcast only if the creature's controller has a control system. The
    // level event route above ignores this setting.
    if (record.LocalOnly != 0) {
        goCreatureController* controller = ScriptCreatures().controller(creature);
        if (controller == nullptr || controller->controlSystem == nullptr) return;
    }
    // Widening through int64_t keeps the sign, so a field of -1 is passed as 64 set bits.
    fields.broadcastEvent(UIScriptEvent::Make(kScriptSendEventId, h, uint64_t(int64_t(record.Field1)),
                                              uint64_t(int64_t(record.Field2))));
}
