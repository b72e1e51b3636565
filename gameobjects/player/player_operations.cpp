// The player's small operations and the queries other subsystems ask about the player.
#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/creatures/soldier/creature_motion_queries.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/seams.h"

#include <cstring>

namespace {

constexpr uint8_t kListenerLifeStart = 6;
constexpr uint8_t kListenerHidden = 7;
constexpr uint32_t kUrnBits = 0x7FF; // urns 0-10
constexpr int32_t kUrnAcquiredEvent = 352;
constexpr float kFocusRise = 1.5f;

constinit uint8_t g_lockOnCameraTracking = 1;
constinit uint8_t g_movementFlagsFrozen = 0;
// The AI list's own bound: every AI controller alive at once.
constexpr int32_t kPlayerHostileScan = kTypedHandleTableSize;
/// tSoldier Flags bit 0: the creature's pursuit counts for the player's movement flags.
constexpr uint32_t kSoldierFlagDramaticMusic = 0x1;
// Latched once the unlock has been requested: urns 11 to 31 can still arrive with bits 0 to 10
// already full, and each would request it again. Player_ResetUrnAchievement reopens it.
constinit bool g_allUrnsAwarded = false;

} // namespace

void goPlayer::SetUsePromptMode(bool on) {
    const bool was = (playerFlags & kPlayerFlagUsePrompt) != 0;
    playerFlags = on ? playerFlags | kPlayerFlagUsePrompt : playerFlags & ~kPlayerFlagUsePrompt;
    // SetIdle runs only when the flag really changes, so repeating the same value has no further
    // effect.
    if (was != on) SetIdle(1, on);
}

// Changes one bit of the 16-bit enable word held in savedState; a bit outside 0 to 15 is ignored.
// Bit 3 gives the mask 0x0008: on ORs it in, off keeps the other fifteen bits. The word lies at a
// byte offset, so memcpy moves it without relying on alignment.
void goPlayer::SetUrnOption(int32_t bit, bool on) {
    if (bit < 0 || bit > 15) return;
    uint16_t enable = 0;
    std::memcpy(&enable, savedState + kOptionEnableByte, 2);
    const auto m = static_cast<uint16_t>(1u << bit);
    enable = on ? static_cast<uint16_t>(enable | m) : static_cast<uint16_t>(enable & ~m);
    std::memcpy(savedState + kOptionEnableByte, &enable, 2);
    UpdateOptionsFromSettings();
}

void goPlayer::StampLifeStart() {
    EventListenerList_Broadcast(&listeners, kListenerLifeStart);
    lifeStamps[0] = lifeStamps[1] = lifeStamps[2] = PlayerSeam_Clock().playSeconds;
    PlayerSeam_SetCheckpointLifeByte();
}

// The rise follows the object's own up row rather than the world's: for an upright, unscaled
// object, a point at height 2.0 comes out at 3.5. On false, out is left untouched.
bool goPlayer::GetFocusPoint(Vec4* out) {
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    goGameObject* object = creature->gameObject;
    Mat44 world = Mat44_Identity();
    object->transform.GetWorldMatrix(&world);
    Vec4 point = world.r[3];
    if (object->skeleton != nullptr && focusJointIndex >= 0) {
        // The joint matrices are refreshed before the read, or the joint could still stand where
        // an earlier pose left it. A negative focusJointIndex keeps the object's origin as the
        // point.
        anmSkeleton_UpdateWorldMatrices(object->skeleton, 0, 0);
        Mat44 joint = Mat44_Identity();
        anmSkeleton_GetJointWorldMatrix(object->skeleton, focusJointIndex, &joint);
        point = joint.r[3];
    }
    *out = Vec4_Add(point, Vec4_Mul(world.r[1], Vec4_Splat(kFocusRise)));
    return true;
}

// A nonzero handle is not enough, since it can outlive its creature; it must also resolve, or the
// lock counts as having no target.
bool goPlayer::HasLockedTarget() {
    return lockActive != 0 && creature != nullptr && creature->moveSystem != nullptr &&
           creature->moveSystem->target.handle != 0 &&
           goCreature::Resolve(creature->moveSystem->target.handle) != nullptr;
}

bool goPlayer::IsTargetedByHostileInRange() {
    goSoldier* self = creature;
    if (self == nullptr || self->targetSlots.owner == nullptr) return false;
    Vec4 here;
    self->GetWorldPosition(&here);
    goAI* list[kPlayerHostileScan];
    const int32_t n = goAI::CollectAll(list, kPlayerHostileScan);
    for (int32_t i = 0; i < n; ++i) {
        goAI* ai = list[i];
        goSoldier* c = ai->creature;
        // An AI counts only if its move system's target handle resolves to this very creature;
        // being near or hostile is not sufficient.
        if (c == nullptr || c == self || ai->data == nullptr || c->moveSystem == nullptr ||
            TypedHandle_GetSoldier(c->moveSystem->target.handle) != self)
            continue;
        if (!Creature_IsHostileTo(self, c)) continue;
        const dc::tSoldier* record = c->SoldierRecord();
        if (record == nullptr || (record->Flags & kSoldierFlagDramaticMusic) == 0) continue;
        Vec4 there;
        c->GetWorldPosition(&there);
        const Vec4 d = Vec4_Sub(there, here);
        // The reach belongs to the hostile, so it can differ from one to the next. Squares are
        // compared to avoid a root: with a reach of 10, an offset of (6, 0, 7) gives 85 < 100 and
        // counts, while exactly 10 away does not.
        const float reach = ai->data->ConsiderInFightDist;
        if (Vec4_GetX(Vec4_Dot3(d, d)) < reach * reach) return true;
    }
    return false;
}

// While frozen, the answer is -1 even without a creature, which reads as every bit set. Otherwise
// the creature's own flags gain the targeted bit, at the cost of a scan over the AIs on each call.
int32_t goPlayer::GetMovementStateFlags() {
    if (g_movementFlagsFrozen != 0) return -1;
    if (creature == nullptr) return 0;
    const int32_t flags = creature->GetMovementStateFlags();
    return IsTargetedByHostileInRange() ? flags | kMoveStateTargetedByHostile : flags;
}

void Player_SetMovementFlagsFrozen(bool on) {
    g_movementFlagsFrozen = on ? 1 : 0;
}

void goPlayer::ClearControlOverride() {
    if (controlSystem != nullptr) controlSystem->controlOverride = 0;
}

void goPlayer::HideCreatureForDeath() {
    EventListenerList_Broadcast(&listeners, kListenerHidden);
    // The broadcast above goes out on every call, but the hidden bit lets the disabling and marker
    // steps run once until something clears it. ResetState applies the same guard.
    if (creature == nullptr || (creature->stateWord & kCreatureStateHidden) != 0) return;
    creature->stateWord |= kCreatureStateHidden;
    goSoldier_DisableClientsForDeath(creature);
    goSoldier_SetMarkersVisible(creature->gameObject, false);
}

void goPlayer::ResetCameraTargets() {
    if (creature != nullptr) creature->ResetCameraTargets();
}

void goPlayer::PlayQueuedMove() {
    if (useWorldState == 0) return;
    const uint64_t move = useWorldState;
    // Cleared before playing, so a value stored during PlayMoveByHash is not wiped afterwards.
    // PlayPendingMove, by contrast, leaves its hash in place and can play it again.
    useWorldState = 0;
    PlayMoveByHash(move);
}

void goPlayer::PlayPendingMove() {
    if (pendingMoveHash != 0) PlayMoveByHash(pendingMoveHash);
}

// An override wins over the base team unless it holds kCreatureTeamUnset; without a player the
// answer is 9.
int32_t Player_GetTeam() {
    const goPlayer* player = g_player;
    if (player == nullptr) return 9;
    return player->teamOverride != kCreatureTeamUnset ? player->teamOverride : player->baseTeam;
}

// The creature's own brain is asked first, then the controllers of its linked objects in order;
// the first that is a player wins, and null means none is.
goPlayer* goSoldier_FindControllingPlayer(goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    if (creature->brain != nullptr)
        if (goPlayer* player = creature->brain->AsPlayer()) return player;
    for (const goSoldier::LinkedObject& link : creature->linkedObjects) {
        if (link.object == nullptr) continue;
        goCreatureController* controller =
            goCreatureController_OfObject(const_cast<goGameObject*>(link.object));
        if (controller != nullptr)
            if (goPlayer* player = controller->AsPlayer()) return player;
    }
    return nullptr;
}

void Player_AcquireUrn(int32_t n) {
    if (n < 0 || n > 31) return;
    const uint32_t urns = PlayerSeam_UrnsAcquired();
    const uint32_t bit = 1u << n;
    // An urn already held ends here, so it causes no profile change and no second UI event.
    if ((urns & bit) != 0) return;
    const uint32_t now = urns | bit;
    PlayerSeam_SetUrnsAcquired(now);
    // Only urns 0 to 10 matter here: holding 0x3FF and acquiring urn 10 gives 0x7FF and passes,
    // and higher bits are masked off.
    if ((now & kUrnBits) == kUrnBits && PlayerSeam_AllUrnsAchievementOn() && !g_allUrnsAwarded) {
        g_allUrnsAwarded = true;
        (void)PlayerSeam_UnlockAchievement("ACHIEVEMENT_31");
    }
    PlayerSeam_ProfileChanged();
    PlayerSeam_UiEvent(kUrnAcquiredEvent, 0, static_cast<uint32_t>(n), 0, 0);
}

void Player_ResetUrnAchievement() {
    g_allUrnsAwarded = false;
}

void SetLockOnCameraTracking(uint8_t value) {
    g_lockOnCameraTracking = value;
}

uint8_t LockOnCameraTracking() {
    return g_lockOnCameraTracking;
}

float PlayerTuning_GetFixedHalf() {
    return 0.5f;
}

// Returns the cursor moved past the copied bytes, so calls can be chained: with total at 12,
// appending 4 bytes makes it 16. No bound is checked, so the caller must provide the room. total
// may be null.
uint8_t* ByteCursor_Append(uint8_t* cursor, const void* source, uint32_t length, uint32_t* total) {
    if (length != 0) std::memcpy(cursor, source, length);
    if (total != nullptr) *total += length;
    return cursor + length;
}
