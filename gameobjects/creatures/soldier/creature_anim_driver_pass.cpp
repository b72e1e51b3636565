/*
 * Feeds the soldier list through the animation driver pass in batches. For each soldier it copies
 * the inputs and the pose into static arrays and points a unit at them; a full batch, or the end
 * of the list, runs the pass and copies the poses back. The driver slots and the heading are not
 * copied, so the pass changes them in the soldier itself. The arrays and the frame counter are
 * shared by each call, so two calls must not overlap.
 */
#include "gameobjects/creatures/soldier/creature_anim_driver_pass.h"

#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/go_game_object.h"
#include "platform/input/pad_input_state.h"
#include "platform/time/frame_clock.h"

namespace {

constexpr int32_t kPadChannelA = 22;
constexpr int32_t kPadChannelB = 23;

// One batch of the pass: static, so the frame allocates nothing.
struct PassBatch {
    // The five arrays run in parallel: index i must mean the same soldier in each of them until
    // the batch has run, since the units point into the others.
    AnimDriverUnit units[kAnimDriverPassBatch];
    AnimDriverFrame frames[kAnimDriverPassBatch];
    CreatureHeadingFrame headingFrames[kAnimDriverPassBatch];
    SoldierDriverPose poses[kAnimDriverPassBatch];
    goSoldier* soldiers[kAnimDriverPassBatch];
};
PassBatch g_batch; // no heap: its members are plain records
// Counts calls, not batches. It is raised before gathering, so the first call works with 1 and its
// batches share one number.
constinit uint32_t g_passFrames = 0;
// The creature data's driver and turn-window values are read from no record yet: the defaults.
constexpr AnimDriverTuning kDefaultTuning{};
constexpr CreatureHeadingTuning kDefaultHeadingTuning{};

void StoreRow(float out[4], Vec4 v) {
    out[0] = Vec4_GetX(v);
    out[1] = Vec4_GetY(v);
    out[2] = Vec4_GetZ(v);
    out[3] = Vec4_GetW(v);
}

// The poses go back after the whole batch has run, because the pass can copy one unit's pose over
// another's.
void RunBatch(int32_t count) {
    Soldiers_AnimationDriverPass(g_batch.units, count);
    for (int32_t i = 0; i < count; ++i) SoldierAnimDrivers_WritePose(g_batch.soldiers[i], g_batch.poses[i]);
}

} // namespace

// Both records are reset first, so a field not filled here holds its default and not the value of
// the soldier that used this place in the last batch. A null soldier yields just the defaults.
void SoldierAnimDrivers_GatherFrame(goSoldier* soldier, uint32_t frameNumber, AnimDriverFrame* frame,
                                    CreatureHeadingFrame* headingFrame) {
    *frame = AnimDriverFrame{};
    *headingFrame = CreatureHeadingFrame{};
    if (soldier == nullptr) return;
    goGameObject* object = soldier->gameObject;
    // dt follows the object's own time and dt0 is the step of time group 0. Without an object both
    // are the same step.
    frame->dt = object != nullptr ? goGameObject_GetDeltaTime(object) : FrameClock_TimeGroupStep(0);
    frame->dt0 = FrameClock_TimeGroupStep(0);
    Mat44 world = Mat44_Identity();
    if (object != nullptr) object->transform.GetWorldMatrix(&world);
    for (int32_t r = 0; r < 4; ++r) StoreRow(frame->world[r], world.r[r]);
    frame->velocity[0] = Vec4_GetX(soldier->velocity);
    frame->velocity[1] = Vec4_GetY(soldier->velocity);
    frame->velocity[2] = Vec4_GetZ(soldier->velocity);
    const Vec4 move = soldier->moveInput.direction;
    StoreRow(frame->moveDirection, move);
    StoreRow(frame->moveDirectionAlt, move);
    // The fourth component of the move input carries its speed, so it is stored twice: in the
    // copied row and here.
    frame->moveSpeed = Vec4_GetW(move);
    frame->moveStateFlags = static_cast<uint8_t>(soldier->moveStateFlags & 0xFFu);
    frame->uniformScale = soldier->GetUniformScale();
    // A creature without a health meter reads as whole.
    const float maximum = soldier->GetMaxHealth();
    frame->healthMaximum = maximum > 0.0f ? maximum : 1.0f;
    frame->healthCurrent = maximum > 0.0f ? soldier->GetHealth() : 1.0f;
    goCreatureController* brain = soldier->brain;
    goPlayer* player = brain != nullptr ? brain->AsPlayer() : nullptr;
    frame->playerDriven = player != nullptr;
    frame->playerFlagWord = player != nullptr ? player->playerFlags : 0u;
    // Every creature reads the first player's pad.
    ws::Controller* first = VehicleControl_Controller(0);
    // Without a controller or a pad, both channels keep the record's defaults.
    if (const PadInputState* pad = first != nullptr ? first->Pad() : nullptr) {
        frame->pad22 = static_cast<uint8_t>(pad->GetValue(kPadChannelA));
        frame->pad23 = static_cast<uint8_t>(pad->GetValue(kPadChannelB));
    }
    frame->frameNumber = frameNumber;

    headingFrame->moveInput = move;
    headingFrame->world = world;
    headingFrame->velocity = soldier->velocity;
    // The names cross over here: frameDelta takes the group step and objectStep the object's
    // scaled step.
    headingFrame->frameDelta = frame->dt0;
    headingFrame->objectStep = frame->dt;
    headingFrame->isPlayer = player != nullptr;
    headingFrame->freeMovement =
        TraversalController_FreeMovementFacing(soldier, &headingFrame->freeMovementFacing);
}

// Must copy the same fields as SoldierAnimDrivers_WritePose. A field written back but not read
// here would overwrite the soldier with whatever the batch last held.
void SoldierAnimDrivers_ReadPose(const goSoldier& soldier, SoldierDriverPose* pose) {
    for (int32_t k = 0; k < kSoldierPoseValues; ++k) pose->animValues[k] = soldier.animValues[k];
    for (int32_t k = 0; k < 3; ++k) pose->poseBytes[k] = soldier.poseBytes[k];
    StoreRow(pose->lookVector, soldier.lookVector);
    StoreRow(pose->lookVector2, soldier.lookVector2);
    pose->poseFlags = soldier.poseFlags;
    pose->driver31Value = soldier.driver31Value;
}

void SoldierAnimDrivers_WritePose(goSoldier* soldier, const SoldierDriverPose& pose) {
    if (soldier == nullptr) return;
    for (int32_t k = 0; k < kSoldierPoseValues; ++k) soldier->animValues[k] = pose.animValues[k];
    for (int32_t k = 0; k < 3; ++k) soldier->poseBytes[k] = pose.poseBytes[k];
    soldier->lookVector = Vec4_Set(pose.lookVector[0], pose.lookVector[1], pose.lookVector[2], pose.lookVector[3]);
    soldier->lookVector2 =
        Vec4_Set(pose.lookVector2[0], pose.lookVector2[1], pose.lookVector2[2], pose.lookVector2[3]);
    soldier->poseFlags = pose.poseFlags;
    soldier->driver31Value = pose.driver31Value;
}

void Soldiers_UpdateAnimationDrivers() {
    const uint32_t frameNumber = ++g_passFrames;
    int32_t count = 0;
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        // The full batch is run before the next soldier is stored, so the index stays below the
        // array size. A list of 130 soldiers runs as 64, 64 and 2.
        if (count == kAnimDriverPassBatch) {
            RunBatch(count);
            count = 0;
        }
        const int32_t i = count++;
        g_batch.soldiers[i] = s;
        SoldierAnimDrivers_GatherFrame(s, frameNumber, &g_batch.frames[i], &g_batch.headingFrames[i]);
        SoldierAnimDrivers_ReadPose(*s, &g_batch.poses[i]);
        AnimDriverUnit& unit = g_batch.units[i];
        // The reset clears what the last batch left in this place, including the sync fields,
        // which are not set below.
        unit = AnimDriverUnit{};
        unit.slots = &s->animDrivers;
        unit.pose = &g_batch.poses[i];
        unit.tuning = &kDefaultTuning;
        unit.frame = &g_batch.frames[i];
        unit.heading = &s->heading;
        unit.headingFrame = &g_batch.headingFrames[i];
        unit.headingTuning = &kDefaultHeadingTuning;
    }
    // Runs the rest. A list of exactly 64 is run here too, as the test in the loop needs a 65th
    // soldier to fire.
    if (count > 0) RunBatch(count);
}

uint32_t Soldiers_AnimationDriverFrames() {
    return g_passFrames;
}
