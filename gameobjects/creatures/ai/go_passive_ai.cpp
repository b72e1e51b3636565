// The passive AI: spawning, data, culling, the per-frame behaviour and the state hooks; the
// passive-AI lists.
#include "gameobjects/creatures/ai/go_passive_ai.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/evt_server.h"
#include "platform/time/frame_clock.h"

#include <cmath>

namespace {

// Data of either type is read through the same passive record, so PassiveData accepts both and
// refuses the cast for the rest.
constexpr uint8_t kAITypePassive = 5;
constexpr uint8_t kAITypeWeapon = 7;

// The creature is drawn: its object has a model.
bool HasRenderInstance(const goGameObject* object) {
    return object != nullptr && object->FirstClient(kGoClientTypeModel) != nullptr;
}

// The event goes out at once through the object's dispatch, with all fields but the number zeroed.
// A missing body or object sends nothing.
void DispatchReset(goSoldier* body) {
    if (body == nullptr || body->gameObject == nullptr) return;
    bhvrEvent event{};
    event.number = kGoEventReset;
    goGameObject_DispatchEvent(body->gameObject, event);
}

// The player creature's own handle, while it still names the creature.
TypedHandle PlayerCreatureHandle() {
    // The stored handle is resolved and compared with the body. If it names nothing or another
    // object by now, the answer is 0, which callers take as no target.
    goPlayer* player = goPlayer_Current();
    goSoldier* body = player != nullptr ? player->creature : nullptr;
    if (body == nullptr || body->handle == 0) return 0;
    return TypedHandle_Resolve(body->handle) == body ? body->handle : 0;
}

} // namespace

// The lists

struct goPassiveAIList {
    static inline constinit goPassiveAI* heads[kPassiveAIListCount] = {};
    static inline constinit int32_t current = 0;

    // Members go in at the front, so a walk meets the newest first. The index is kept in list_
    // because the current list may change before the member leaves.
    static void Join(goPassiveAI* passive) {
        passive->list_ = current;
        passive->listNext_ = heads[current];
        passive->listPrevious_ = nullptr;
        if (heads[current] != nullptr) heads[current]->listPrevious_ = passive;
        heads[current] = passive;
    }
    // Unlinks from the list recorded at Join, not from the current one. A member without a
    // predecessor is the head, so the head moves on; list_ at -1 makes a second call do nothing.
    static void Leave(goPassiveAI* passive) {
        if (passive->list_ < 0) return;
        if (passive->listPrevious_ != nullptr)
            passive->listPrevious_->listNext_ = passive->listNext_;
        else
            heads[passive->list_] = passive->listNext_;
        if (passive->listNext_ != nullptr) passive->listNext_->listPrevious_ = passive->listPrevious_;
        passive->listNext_ = passive->listPrevious_ = nullptr;
        passive->list_ = -1;
    }
    static goPassiveAI* Next(const goPassiveAI* passive) { return passive->listNext_; }
    static int32_t ListOf(const goPassiveAI* passive) { return passive->list_; }
};

void goPassiveAI_SetCurrentList(int32_t index) {
    // An index out of range leaves the current list as it was, so Join can index heads without a
    // check.
    if (index >= 0 && index < kPassiveAIListCount) goPassiveAIList::current = index;
}

int32_t goPassiveAI_CurrentList() {
    return goPassiveAIList::current;
}

goPassiveAI* goPassiveAI_First(int32_t list) {
    return list >= 0 && list < kPassiveAIListCount ? goPassiveAIList::heads[list] : nullptr;
}

goPassiveAI* goPassiveAI_Next(const goPassiveAI* passive) {
    return passive != nullptr ? goPassiveAIList::Next(passive) : nullptr;
}

bool goPassiveAI_IsListed(const goPassiveAI* passive, int32_t list) {
    // The pointer is compared and not dereferenced, so a caller may ask about a controller that
    // has since been deleted.
    for (goPassiveAI* p = goPassiveAI_First(list); p != nullptr; p = goPassiveAI_Next(p))
        if (p == passive) return true;
    return false;
}

// goPassiveAI

goPassiveAI::goPassiveAI() {
    goPassiveAIList::Join(this);
}

goPassiveAI::~goPassiveAI() {
    goPassiveAIList::Leave(this);
}

const dc::tPassiveAI* goPassiveAI::PassiveData() const {
    if (data == nullptr || (data->Type != kAITypePassive && data->Type != kAITypeWeapon)) return nullptr;
    return static_cast<const dc::tPassiveAI*>(data);
}

// Switches between normal and ignored and leaves the never and initial modes alone. CullTest keeps
// tracking culled while culling is ignored, so switching back can tell a creature that is out of
// range by then.
void goPassiveAI::SetIgnoreCulling(bool on) {
    if (on) {
        if (cullMode == kPassiveCullNormal) cullMode = kPassiveCullIgnored;
        return;
    }
    if (cullMode != kPassiveCullIgnored) return;
    cullMode = kPassiveCullNormal;
    if (culled) DispatchReset(creature);
}

void goPassiveAI::Spawn(const goSpawnArgs& args, uint16_t spawnFlags, int32_t bankIndex, uint16_t spawnId) {
    // A null object or an empty pool leaves no body. The call goes on without a creature, and the
    // caller finds out by looking at creature afterwards.
    goSoldier* body = args.object != nullptr ? new goSoldier(args.object, spawnRecord) : nullptr;
    if (body != nullptr) {
        Possess(body);
        body->InitForPlay(spawnId);
    }
    goReactiveController_Handles().CreateHandle(args.object, this);
    ApplyData();
    if (creature != nullptr) {
        if (spawnFlags == 1) creature->stateWord |= kCreatureStatePassiveSpawn;
        creature->sheetCollision = kCreatureSheetCollisionDefault;
        creature->bankStack.Reset(bankIndex);
    }
    // A radius of 0 stands for no culling. The range test asks for distance below radius, which
    // not even distance 0 would pass.
    if (data != nullptr && data->CullRadius == 0.0f) {
        cullMode = kPassiveCullNever;
        culled = false;
    }
    if (reactiveState != kReactiveActive &&
        (reactiveState == kReactiveConstructed || reactiveState == kReactiveStarting))
        RequestState(kReactiveActive);
    if (creature != nullptr) SetLowFlags(kReactiveFlagSpawned);
}

void goPassiveAI::Release() {
    if (creature == nullptr) return;
    ReleaseCreature();
    ClearLowFlags(kReactiveFlagSpawned);
}

const dc::tBranch* goPassiveAI::GetStartBranch() {
    const dc::tPassiveAI* passive = PassiveData();
    return passive != nullptr ? passive->StartBranch : nullptr;
}

bool goPassiveAI::IsDead() {
    return creature != nullptr && creature->IsDead();
}

bool goPassiveAI::IsFreezable() {
    return IsCreatureFreezable();
}

void goPassiveAI::ApplyData() {
    const dc::tPassiveAI* passive = PassiveData();
    // The stance comes before QueueMove, which asks DefersMoves, and that reads the stance to
    // decide whether the start branch plays now or waits.
    SetStance(data != nullptr ? data->DefaultStance : nullptr);
    if (creature != nullptr) goCreature::ResetMeters(creature->meters);
    QueueMove(passive != nullptr ? passive->StartBranch : nullptr);
    if (creature == nullptr) return;
    creature->scale = SoldierScale(soldierRecord);
    creature->movementFlags = creature->baseMovementFlags;
    creature->UpdateCapsuleAndFlight();
}

// The move is not stored here. QueueMove has put it in startBranch, and UpdateTick compares the
// active move with that to notice the end and clear the playing flag.
void goPassiveAI::PlayMove(const dc::tBranch* move, float blendTime) {
    if (move == nullptr) {
        startBranch = nullptr;
        ClearLowFlags(kPassiveFlagStartBranchPlaying);
        return;
    }
    if (creature != nullptr) msMoveSystem_PlayMove(creature, move, kMoveRequestStartBranch, blendTime);
    SetLowFlags(kPassiveFlagStartBranchPlaying);
}

bool goPassiveAI::CullTest() {
    goSoldier* body = creature;
    goPlayer* player = cullMode != kPassiveCullNever ? goPlayer_Current() : nullptr;
    goSoldier* playerBody = player != nullptr ? player->creature : nullptr;
    // Without a player creature or a model there is nothing to measure, and the last result
    // stands.
    if (body != nullptr && playerBody != nullptr && HasRenderInstance(body->gameObject)) {
        Vec4 from, to;
        playerBody->GetWorldPosition(&from);
        body->GetWorldPosition(&to);
        const float lengthSquared = Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(to, from)));
        const float distance = lengthSquared < kPassiveCullMinLengthSquared ? 0.0f : std::sqrt(lengthSquared);
        const float radius = data != nullptr ? data->CullRadius : 0.0f;
        // With a radius of 20, distance 19.9 is in range and 20.0 is out. In the initial mode
        // being out changes nothing, so a creature spawned far away stays culled, as it began, and
        // hears no event.
        if (distance < radius) {
            culled = false;
        } else if (cullMode != kPassiveCullInitial) {
            if (!culled) DispatchReset(body);
            culled = true;
        }
    }
    // Ignoring culling changes the answer alone; the flag keeps the true result for
    // SetIgnoreCulling.
    return cullMode == kPassiveCullIgnored ? false : culled;
}

void goPassiveAI::UpdateBehaviour(int32_t mode) {
    // Counted before the cull test, so a freeze also wears off out of range. The last step may
    // take the timer below 0, which QueryStateExit counts as finished.
    if (unfreezeTimer > 0.0f) unfreezeTimer -= FrameClock_TimeGroupStep(0);
    goSoldier* body = creature;
    if (body != nullptr) {
        Vec4 facing;
        body->GetFacing(&facing);
        // The creature is asked to keep the facing it has, in its input and in its motion list,
        // before its own update runs.
        body->GetMoveInput()->desiredFacing = facing;
        CreatureMotionList_SetDesiredFacing(body, facing);
    }

    UpdateTarget();

    if (mode == 1) cullMode = kPassiveCullNever;
    // The member is read again instead of the local copy, because UpdateCreatureScript uses it
    // without a check.
    if (CullTest() || creature == nullptr) return;
    UpdateCreatureScript(mode, &dyingTime, kPassiveFlagDeathFinished);
}

void goPassiveAI::UpdateTarget() {
    const dc::tPassiveAI* passive = PassiveData();
    // A count above 0 also proves that passive is not null, which the last branch below relies on.
    const uint32_t pickers =
        passive != nullptr && passive->TargetPicker.Data() != nullptr ? passive->TargetPicker.Count() : 0;
    if (stance != nullptr && (stance->Flags & kStanceFlagReactiveNoTargeting) != 0) {
        SetTarget(0);
    } else if (pickers == 0) {
        SetTarget(PlayerCreatureHandle());
    } else {
        if (creature != nullptr) targetPickTimer += goGameObject_GetDeltaTime(creature->gameObject);
        // With a period of 0.5 and steps of 0.2 the timer reads 0.2, 0.4, 0.6 and the third update
        // picks. The 0.1 left over is dropped, and the old target holds between picks.
        if (targetPickTimer >= passive->TargetPickerRefractoryPeriod) {
            targetPickTimer = 0.0f;
            SetTarget(BroadcastStimulus(pickers, passive->TargetPicker.Data()));
        }
    }
}

bool goPassiveAI::OnStateRequest(int32_t state, bool* accept) {
    if (state == kReactiveStarting) {
        if (cullMode == kPassiveCullInitial) cullMode = kPassiveCullNormal;
        // False leaves the request to the default handling; this hook has merely changed the cull
        // mode.
        return false;
    }
    if (state == kReactiveFrozen) {
        const dc::tPassiveAI* passive = PassiveData();
        // Without passive data the time is 0, so the freeze may end at the next query.
        unfreezeTimer = passive != nullptr ? passive->AutoUnfreeze : 0.0f;
        *accept = true;
        return true;
    }
    return false;
}

bool goPassiveAI::QueryStateExit(bool* answer) {
    // The return value says whether this class answers; the answer itself goes through the
    // pointer. States not handled here fall to the rule in IsStateDone.
    if (reactiveState == kReactiveFrozen) {
        *answer = unfreezeTimer <= 0.0f;
        return true;
    }
    if (reactiveState == kReactiveDying) {
        *answer = (reactiveFlags & kPassiveFlagDeathFinished) != 0;
        return true;
    }
    return false;
}

bool goPassiveAI::QueryStateEntry(int32_t state, bool* allowed) {
    (void)state;
    // Leaving the frozen state is not vetoed here. The order of states is still checked by
    // SetReactionState before it gets this far.
    if (reactiveState != kReactiveFrozen) return false;
    *allowed = true;
    return true;
}
