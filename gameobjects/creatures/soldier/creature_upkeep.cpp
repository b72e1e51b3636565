// The post-move upkeep every update path runs, and the soldier's small operations.
#include "core/system/engine_frame.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/typed_handle.h"

#include <algorithm>
#include <cmath>

namespace {

// Finishes a soldier's frame once its movement is done and holds the small setters that feed it.
// UpdateAfterMove consumes what the frame left in the soldier's `update` state: the pending
// reaction becomes a move request, the probes return to their far values, and the capsule bit is
// rebuilt from the combat flags of the active moves. The setters for impulses, reactions, override
// slots and the hold value mostly just store, so a later store replaces an earlier one. The
// remaining methods answer queries from the stance, the move input and the move system's target.
constexpr uint32_t kCmbtNoImpulse = 0x2;
constexpr uint32_t kCmbtNoCapsuleCollision = 0x10;
constexpr uint32_t kCollisionStateNoCapsule = 1u << 17;
constexpr uint8_t kCreatureDataImmune = 1u << 1;
constexpr float kProbeDistanceDefault = 100.0f;
constexpr float kProbeFarDistance = 10000.0f;
constexpr float kProbeLimit = 15.0f;
constexpr float kImpulseMinTime = 0.0001f;

using LuaPusher = void (*)(lua_State*, goGameObjectController*);
constinit LuaPusher g_luaPusher = nullptr;

/// The move system's own combat flags and those of every active move.
uint32_t CombatFlagsOf(const goSoldier* soldier) {
    // currentMoveSystem wins over the soldier's own system when both exist; with neither, no
    // combat flag applies.
    const ms::MoveSystem* moves =
        soldier->currentMoveSystem != nullptr ? soldier->currentMoveSystem : soldier->moveSystem;
    if (moves == nullptr) return 0;
    uint32_t flags = moves->activeList.stanceFlags;
    // Flags are ORed together, so one active move carrying a bit is enough to switch it on. Empty
    // list entries are skipped.
    for (int32_t i = 0; i < moves->activeList.count; ++i)
        if (moves->activeList.items[i] != nullptr) flags |= moves->activeList.items[i]->moveFlags;
    return flags;
}

/// The reaction move of a pending reaction kind; -1 plays nothing.
int32_t ReactionMove(int32_t kind) {
    // Kinds 8-12 repeat the moves of 0-4: 1 and 9 both give 69. The numbers don't run in step with
    // the kinds (1 gives 69, 2 gives 68), so this can't become an addition. Kinds 5-7 play
    // nothing.
    switch (kind) {
    case 0:
    case 8:
        return 67;
    case 1:
    case 9:
        return 69;
    case 2:
    case 10:
        return 68;
    case 3:
    case 11:
        return 70;
    case 4:
    case 12:
        return 71;
    default:
        return -1;
    }
}

} // namespace

void goSoldier::UpdateAfterMove() {
    // 1.
    ApplyMoveSpeedScale(Vec4_GetW(moveInput.direction));
    // 2. The pending reaction is taken whatever it asks for.
    const int32_t move = ReactionMove(update.pendingReaction.kind);
    // The short-circuit matters: the root is reset only after the move request was accepted, and
    // only with an animation system present.
    if (move >= 0 && ms_MoveRequest_ExecuteById(this, move) && animSystem != nullptr)
        tAnimSystem_ResetRoot(this);
    // Cleared even when the request was refused, so a reaction gets a single attempt instead of
    // being retried each frame.
    update.pendingReaction.kind = -1;
    // 3-4. The probes start each frame from their far values.
    probeState.hit = 0;
    UpdateProbeDistance();
    probeState.second = 0;
    uint8_t unused[2];
    // The two output bytes are thrown away; the call is made for the probe fields it resets.
    ResetProbeValues(&unused[0], &unused[1]);
    // 5.
    if ((CombatFlagsOf(this) & kCmbtNoCapsuleCollision) != 0)
        update.collisionState |= kCollisionStateNoCapsule;
    else
        update.collisionState &= ~kCollisionStateNoCapsule;
    // 6.
    goSoldier_EmitFootfallEffects(this);
}

bool goSoldier::UpdateProbeDistance() {
    // The player's forward probe is the player controller's; other creatures see far ahead.
    goPlayer* player = brain != nullptr ? brain->AsPlayer() : nullptr;
    // Three cases: a player driving this creature refreshes the probe itself, no player gives 100,
    // and a player whose creature is another one leaves the distance as it was.
    if (player != nullptr && player->creature == this)
        player->UpdateForwardProbe();
    else if (player == nullptr)
        probeState.probeDistance = kProbeDistanceDefault;
    return false;
}

void goSoldier::ResetProbeValues(uint8_t* outA, uint8_t* outB) {
    *outA = 0;
    *outB = 0;
    probeState.value = 0;
    probeState.farDistance = kProbeFarDistance;
    probeState.limit = kProbeLimit;
    probeState.last = 0;
}

// Returns the frame number when the impulse was stored. Without a store it returns 1 if the
// creature would have accepted it but has no motion record, else 0. `force` overrides both the
// immunity bit and the combat flag, but not a missing motion record.
uint32_t goSoldier::ApplyImpulseForced(const Vec4& direction, float strength, bool force) {
    const auto* data = reinterpret_cast<const uint8_t*>(spawnRecord);
    const bool immune = data != nullptr && (data[0] & kCreatureDataImmune) != 0;
    const bool accepted = !immune && (CombatFlagsOf(this) & kCmbtNoImpulse) == 0;
    if ((accepted || force) && motionRecord != nullptr) {
        update.impulse.direction = direction;
        update.impulse.strength[0] = strength;
        update.impulse.strength[1] = strength;
        update.impulse.frame = Engine_FrameNumber();
        return update.impulse.frame;
    }
    return accepted ? 1u : 0u;
}

void goSoldier::ApplyImpulse(const Vec4& direction, float strength) {
    (void)ApplyImpulseForced(direction, strength, false);
}

void goSoldier::SetImpulseOverTime(const Vec4& displacement, float time) {
    update.impulse.displacementTime = time;
    // The floor on the time keeps the division finite. A displacement of 1 over 0.5 seconds gives
    // a velocity of 2; a time of 0 scales by 10000.
    update.impulse.displacementVelocity = Vec4_Scale(displacement, 1.0f / std::max(time, kImpulseMinTime));
}

void goSoldier::SetPendingReaction(const Vec4& vector, int32_t kind, void* pointer) {
    // There is one slot, so a second reaction set before the next UpdateAfterMove replaces the
    // first.
    update.pendingReaction = CreaturePendingReaction{vector, kind, pointer};
}

void goSoldier::SetOverrideValues(uint64_t value, uint32_t mask) {
    // Each mask bit selects a slot: mask 5 writes slots 0 and 2 and leaves 1 and 3 alone.
    for (int32_t i = 0; i < 4; ++i)
        if ((mask & (1u << i)) != 0) update.overrideSlots[i] = value;
}

void goSoldier::SetHoldValue(float x) {
    stateWord |= 1u;
    update.holdValue = x;
}

Vec4 goSoldier::GetCapsuleCentre() const {
    // Half the height above the creature's origin: a height of 2.2 gives y = 1.1.
    return Vec4_Set(0.0f, 0.5f * stance.height, 0.0f, 1.0f);
}

Vec4 goSoldier::GetMoveDirectionXZ() const {
    Vec4 d = Vec4_Set(Vec4_GetX(moveInput.direction), 0.0f, Vec4_GetZ(moveInput.direction), 0.0f);
    const float square = Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetZ(d) * Vec4_GetZ(d);
    // Input this close to zero has no direction and would divide by zero, so the zero vector is
    // returned. Otherwise (3, 5, 4) becomes (0.6, 0, 0.8).
    if (square > 1e-30f) d = Vec4_Scale(d, 1.0f / std::sqrt(square));
    return d;
}

void goSoldier::SetFadeForThrowables(float alpha) {
    goGameObject_SetFadeAlpha(gameObject, alpha);
    if (const attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(this))
        system->ForEach(0,
                        [alpha](attachment::tAttachment* a) { goGameObject_SetFadeAlpha(a->object, alpha); });
}

void* goSoldier::GetTargetDecision() const {
    // The move system's own target: choosing among running moves' lock-ons is the movement code's.
    const ms::MoveSystem* moves = currentMoveSystem != nullptr ? currentMoveSystem : moveSystem;
    const goSoldier* target = moves != nullptr && moves->target.handle != 0
                                  ? TypedHandle_GetSoldier(moves->target.handle)
                                  : nullptr;
    return target != nullptr ? target->controllerData : nullptr;
}

void goSoldier_InstallLuaPusher(void (*push)(lua_State* L, goGameObjectController* controller)) {
    g_luaPusher = push;
}

bool goSoldier::PushToLua(lua_State* L) {
    // On false nothing was pushed, so the caller must not expect a value on the Lua stack.
    if (g_luaPusher == nullptr || L == nullptr) return false;
    g_luaPusher(L, this);
    return true;
}

void goSoldier::BindData(const dc::tCreature* data) {
    // The pointer is kept, not the contents, so the record must outlive its use by the soldier.
    spawnRecord = data;
    goSoldier_CopyLinkedClientValues(this, data);
}

bool goSoldier::GetDriverInput(int32_t index, goDriverInput* value) {
    // A refused call leaves `value` untouched.
    if (index < 0 || index >= kAnimDriverSlotCount || value == nullptr) return false;
    const AnimDriverSlot& slot = animDrivers.slot[index];
    for (int32_t i = 0; i < 4; ++i) value->values[i] = slot.value[i];
    value->value = slot.second;
    value->flags = slot.kind;
    return true;
}
