#include "script/effects/effect_nodes.h"

#include "core/math/mat44.h"
#include "core/system/assert.h"
#include "gameobjects/go_game_object.h"
#include "script/effects/effect_monitor.h"
#include "script/script_registry.h"

#include <cmath>

namespace {

goGameObject* NodeCreatureObject(goSoldier* creature) {
    return creature != nullptr && EffectPlay().objectOf != nullptr ? EffectPlay().objectOf(creature)
                                                                   : nullptr;
}

PlayFX ReadPlayed(const PlayFX* record) {
    return ActionRecord_As<PlayFX>(record);
}

} // namespace

bool Effect_WithinPlayerRange(float distance, goSoldier* creature) {
    if (distance < 0.0f) return true;
    goSoldier* player = EffectPlay().player != nullptr ? EffectPlay().player() : nullptr;
    goGameObject* own = NodeCreatureObject(creature);
    goGameObject* theirs = NodeCreatureObject(player);
    if (player == nullptr || own == nullptr || theirs == nullptr) return false;
    Mat44 a, b;
    own->transform.GetWorldMatrix(&a);
    theirs->transform.GetWorldMatrix(&b);
    const Vec4 d = Vec4_Sub(a.r[3], b.r[3]);
    return distance > std::sqrt(Vec4_GetX(Vec4_Dot3(d, d)));
}

ActionPlayFX SCR_PlayEffect::Record() const {
    return ActionRecord_As<ActionPlayFX>(Definition());
}

void SCR_PlayEffect::PlayOn(goSoldier* creature) {
    const ActionPlayFX record = Record();
    fxPlayHandle::PlayOnGameObject(&handle, NodeCreatureObject(creature), record.ArgData, nullptr,
                                   record.Tint);
    if ((ReadPlayed(record.ArgData).Flags & kFRemove) != 0) MarkNodeFinished();
}

void SCR_PlayEffect::OnFirstStart(goSoldier* creature) {
    TB_ASSERT(ScriptNodes_OnMainThread(), "effect nodes run on the main thread");
    const ActionPlayFX record = Record();
    const EffectPlayServices& services = EffectPlay();
    if (services.matchesEffectFilter != nullptr &&
        !services.matchesEffectFilter(creature, record.VisibilityFlags))
        return Finish();
    if ((record.Flags & kFUser1) != 0 && services.hasChainedAttachment != nullptr &&
        services.hasChainedAttachment(creature))
        return Finish();
    if (Effect_WithinPlayerRange(record.PlayRange, creature)) PlayOn(creature);
}

void SCR_PlayEffect::OnExecute(goSoldier* creature) {
    const ActionPlayFX record = Record();
    const bool playing = EffectPlay_TargetObject(handle.target) != nullptr;
    const bool near = Effect_WithinPlayerRange(record.PlayRange, creature);
    if (!playing && near)
        PlayOn(creature);
    else if (playing && !near)
        fxPlayHandle::Stop(&handle);
}

void SCR_PlayEffect::OnStop(goSoldier*) {
    // A kFLeave effect is its leave node's to end.
    if ((ReadPlayed(Record().ArgData).Flags & kFLeave) == 0) fxPlayHandle::Stop(&handle);
}

void SCR_PlayEffect::GetReplaceFlags(int32_t* out) {
    *out = (ReadPlayed(Record().ArgData).Flags & kFDontSpanMoves) != 0 ? 0 : kReplaceSameType | kReplaceAsk;
}

bool SCR_PlayEffect::CanReplace(ms::script::HelperBase* other) {
    if (other == nullptr) return false;
    return ActionRecord_As<ActionPlayFX>(other->Definition()).ArgData == Record().ArgData;
}

bool SCR_PlayEffect_Register(const char* name) {
    return ScriptNodeType_Register<SCR_PlayEffect>(name);
}
