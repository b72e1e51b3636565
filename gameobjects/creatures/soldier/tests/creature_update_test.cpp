// The soldier's frame update on its three paths, the fall-out check, the motion history, the
// one-frame requests, the post-move upkeep, impulses, probes, contact events and the decision
// pass, with recording doubles of the subsystems the update calls.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/creatures/soldier/go_soldier_status.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/typed_handle.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using gotest::CreatureDoubles;

struct FrameDoubles {
    std::vector<std::string> calls;
    bool rayHits = false;
    uint32_t surfaceFlags = 0;
    Vec4 hitPoint = Vec4_Zero();
    CreatureRayQuery lastQuery{};
    CreaturePerceptionSet submitted{};
    // A single shared instance, because the hooks have no captures. The fixture assigns a fresh
    // value to it before each test.
    static FrameDoubles& Get() {
        static FrameDoubles d;
        return d;
    }
    static void Note(const std::string& s) { Get().calls.push_back(s); }
    // Returns a new table by value, so a test can take the usual recorders, add hooks of its own
    // and install the result without changing what other tests get.
    static CreatureFrameSeamHooks Hooks() {
        CreatureFrameSeamHooks h{};
        h.updateDeath = [](goSoldier*) { Note("death"); };
        // The flag is printed as 0 or 1, so "die 1 4" is a forced death with cause 4.
        h.die = [](goSoldier*, bool forced, int32_t cause) {
            Note("die " + std::to_string(forced) + " " + std::to_string(cause));
        };
        // The delay is cut to whole seconds before it is printed, so a fraction would not show in
        // the string.
        h.startDyingWithDelay = [](goSoldier*, float delay, int32_t flag) {
            Note("dying " + std::to_string(int(delay)) + " " + std::to_string(flag));
        };
        h.removeDead = [](goSoldier*, int32_t how) { Note("remove " + std::to_string(how)); };
        h.updateLocomotion = [](goSoldier*, float, float, bool moving) {
            Note(moving ? "loco moving" : "loco");
        };
        h.effectSetStart = [](goSoldier*, int32_t id) { Note("effects on " + std::to_string(id)); };
        h.effectSetStop = [](goSoldier*) { Note("effects off"); };
        h.executeMove = [](goSoldier*, int32_t move) {
            Note("move " + std::to_string(move));
            return true;
        };
        // The query is stored before the hit decision, so a missed ray can be inspected as well.
        // On a miss the hit structure is left untouched.
        h.castRay = [](const CreatureRayQuery& q, CreatureRayHit* hit) {
            Get().lastQuery = q;
            if (!Get().rayHits) return false;
            // Static because its address is handed out in the hit and has to stay valid after the
            // hook returns.
            static const int surface = 0;
            *hit = CreatureRayHit{Get().hitPoint, Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f), Get().surfaceFlags,
                                  &surface};
            return true;
        };
        h.decisionUpdate = [](goSoldier*, void*, float) { Note("decide"); };
        h.decisionSubmit = [](goSoldier*, const CreaturePerceptionSet& set, float) {
            Get().submitted = set;
            Note("submit");
        };
        return h;
    }
};

// The availability configuration: flag 0 "Script", 1 "SonInteraction".
void AvailabilityRecord(tools::WadWriter& w) {
    const char* names[] = {"Script", "SonInteraction"};
    // The layout is a 16-byte header followed by one 8-byte hash per name: 16 + 8 * 2 = 32 bytes,
    // zeroed first.
    tools::ByteVector bytes(16 + 8 * std::size(names), 0);
    const uint32_t count = uint32_t(std::size(names));
    // The count is a 32-bit value at offset 8. The first eight header bytes stay zero in this
    // buffer.
    std::memcpy(bytes.data() + 8, &count, 4);
    // A name's position is its flag number, so reordering the array would change what flags 0 and
    // 1 mean in the tests below.
    for (size_t i = 0; i < std::size(names); ++i) {
        const uint64_t hash = StringHash64NoCase(names[i]);
        std::memcpy(bytes.data() + 16 + 8 * i, &hash, 8);
    }
    w.DataPackage("PKG_Availability",
                  {{kAvailabilityConfigName, kAvailabilityConfigType, bytes, {{0u, 16u}}, {}}});
}

class CreatureUpdateTest : public gotest::CreatureWorld {
protected:
    void SetUp() override {
        // Has to be set before the base SetUp runs and is cleared right after it, so a later
        // fixture doesn't inherit this record.
        s_extraRecords = &AvailabilityRecord;
        CreatureWorld::SetUp();
        s_extraRecords = nullptr;
        FrameDoubles::Get() = FrameDoubles{};
        const CreatureFrameSeamHooks hooks = FrameDoubles::Hooks();
        CreatureFrameSeams_Install(&hooks);
        CreatureUpdate_InstallLuaHook([](goGameObject*) { FrameDoubles::Note("lua"); });
        // With each time group and the global step at one sixtieth of a second, tests can turn
        // update counts into time: 60 updates are one second.
        for (float& step : TimeGroupSteps) step = 1.0f / 60.0f;
        FrameStep = 1.0f / 60.0f;
    }
    // The queued contact events are global too, so they are emptied here along with the hooks,
    // before the base world goes down.
    void TearDown() override {
        CreatureFrameSeams_Install(nullptr);
        CreatureUpdate_InstallLuaHook(nullptr);
        ContactEvents_Reset();
        CreatureWorld::TearDown();
    }
    // The storage belongs to blocks_, so the tests end a soldier with an in-place destroy, which
    // must not free the memory. No motion record is attached; a test that needs one supplies it.
    goSoldier* Soldier(const char* name) {
        blocks_.push_back(std::make_unique<Block>());
        return new (blocks_.back()->bytes) goSoldier(Make(name), nullptr);
    }
    std::vector<std::string>& calls() { return FrameDoubles::Get().calls; }
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::vector<std::unique_ptr<Block>> blocks_;
};

// Which path a creature takes, and what each path runs.
TEST_F(CreatureUpdateTest, TheUpdateTakesTheReducedDeadOrLivePath) {
    struct Row {
        const char* name;
        bool player, reduced;
        int32_t deathState;
        bool signBit;
        bool live;
        std::vector<std::string> calls;
    };
    // The two dead player rows differ in the top state bit alone, and that is enough to move the
    // creature from the live path to the dead one.
    const Row rows[] = {
        {"reduced", false, true, 0, false, false, {"loco moving", "lua"}},
        {"dead AI", false, false, 2, false, false, {"death"}},
        {"dead player", true, false, 2, false, true, {"death", "lua"}},
        {"dead player, sign bit", true, false, 2, true, false, {"death"}},
        {"live", false, false, 0, false, true, {"death", "lua"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        goSoldier* s = Soldier("Guard");
        goPlayer player;
        if (row.player) player.Possess(s);
        if (row.reduced) s->soldierFlags |= kSoldierFlagReducedUpdate;
        s->deathState = row.deathState;
        if (row.signBit) s->stateWord |= kCreatureStateTopBit;
        // Cleared after the setup above, so the comparison covers the update and nothing that
        // possession or construction may have noted.
        calls().clear();
        SoldierUpdateResult result;
        s->UpdateCreature(&result);
        // True on all three paths; it is live that tells them apart.
        EXPECT_TRUE(result.updated);
        EXPECT_EQ(result.live, row.live);
        EXPECT_EQ(calls(), row.calls);
        // The player object lives until the end of the loop body, longer than the soldier, so its
        // pointer is cleared before the soldier is destroyed.
        if (row.player) player.creature = nullptr;
        goBody_Destroy(s, kGoDestroyInPlace);
    }
}

// The glued bit is a lasting state, not a request: both updates see it, force mode 1 and keep the
// mode they replaced as the previous one.
TEST_F(CreatureUpdateTest, AGluedCreatureFollowsItsObjectInCollisionModeOneEveryFrame) {
    goSoldier* s = Soldier("Rider");
    s->statusFlags |= kSoldierSurfaceGlued;
    Mat44 place = Mat44_Identity();
    place.r[3] = Vec4_Set(4.0f, 1.0f, -3.0f, 1.0f);
    s->gameObject->transform.local = place;
    for (int frame = 0; frame < 2; ++frame) {
        // Set back to 4 each round. Without this the second update would find mode 1 already
        // there, and the check on the previous mode would fail.
        s->collisionMode = 4;
        SoldierUpdateResult result;
        s->UpdateCreature(&result);
        EXPECT_TRUE(result.live);
        EXPECT_EQ(s->collisionMode, 1);
        EXPECT_EQ(s->previousCollisionMode, 4);
        Vec4 at;
        s->GetWorldPosition(&at);
        EXPECT_EQ(Vec4_GetX(at), 4.0f);
        EXPECT_EQ(Vec4_GetZ(at), -3.0f);
    }
    EXPECT_NE(s->statusFlags & kSoldierSurfaceGlued, 0u) << "the bit stays set";
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureUpdateTest, OneFrameRequestsLastOneFrame) {
    goSoldier* s = Soldier("Guard");
    SoldierUpdateResult result;
    // A value asked for now is this frame's in the next update only.
    s->frameValues[1] = 5.0f;
    s->UpdateCreature(&result);
    EXPECT_EQ(s->frameValues[0], 5.0f);
    EXPECT_EQ(s->frameValues[1], -1.0f);
    s->UpdateCreature(&result);
    EXPECT_EQ(s->frameValues[0], -1.0f);
    // An effect set asked for once starts, and stops in the next frame; without a player it is
    // only marked active.
    goPlayer player;
    // Starting the effects depends on the world having a player, so one is supplied for this half
    // of the test and removed for the next.
    doubles().player = &player;
    s->effectSetId = 7;
    s->effectSetRequest = 1;
    calls().clear();
    s->UpdateCreature(&result);
    // No request was made since the last update, so this one stops the effect set.
    s->UpdateCreature(&result);
    // The start is the first call of the frame, ahead of the death step.
    EXPECT_EQ(FrameDoubles::Get().calls[0], "effects on 7");
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "effects off"), 1);
    EXPECT_EQ(s->effectSetActive, 0);
    doubles().player = nullptr;
    s->effectSetRequest = 1;
    // Without clearing, the start noted in the first half would still be counted below.
    calls().clear();
    s->UpdateCreature(&result);
    EXPECT_EQ(s->effectSetActive, 1);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "effects on 7"), 0);
    // The placement read from a save applies only before the first update.
    s->soldierFlags |= kSoldierFlagPendingPlacement;
    s->UpdateCreature(&result);
    EXPECT_EQ(s->soldierFlags & kSoldierFlagPendingPlacement, 0u);
    goBody_Destroy(s, kGoDestroyInPlace);
}

// The history is a ring: 70 updates write x = 1 to 70, and the sixty newest, 11 to 70, remain.
// Reading back adds up sample durations from the newest until the requested time is reached.
TEST_F(CreatureUpdateTest, TheMotionHistoryHoldsSixtySamplesAndIsReadBackByTime) {
    goSoldier* s = Soldier("Guard");
    EXPECT_EQ(Vec4_GetX(s->GetMotionSampleBack(1.0f)), 0.0f) << "empty: the zero vector";
    for (int i = 1; i <= 70; ++i) {
        s->moveInput.direction = Vec4_Set(float(i), 0.0f, 0.0f, 0.0f);
        SoldierUpdateResult result;
        s->UpdateCreature(&result);
    }
    EXPECT_EQ(s->update.history.count, kCreatureMotionHistory);
    EXPECT_EQ(Vec4_GetX(s->GetMotionSampleBack(0.0f)), 70.0f);
    // At one sixtieth of a second per sample, 70 covers the first step back, 69 the second and 68
    // the third. The small amount taken off keeps float rounding from pushing the lookup on to 67.
    EXPECT_EQ(Vec4_GetX(s->GetMotionSampleBack(3.0f / 60.0f - 1e-4f)), 68.0f) << "three samples back";
    EXPECT_EQ(Vec4_GetX(s->GetMotionSampleBack(100.0f)), 11.0f) << "shorter: the oldest";
    // Speed 0 counts still time, speed 0.1 moving time.
    s->moveInput.direction = Vec4_Set(0.0f, 0.0f, 0.0f, 0.1f);
    SoldierUpdateResult result;
    s->UpdateCreature(&result);
    // The 70 updates before had speed 0 in w and built up still time. One moving update resets it
    // rather than letting it shrink.
    EXPECT_EQ(s->stillTime, 0.0f);
    EXPECT_GT(s->movingTime, 0.0f);
    goBody_Destroy(s, kGoDestroyInPlace);
}

// A surface hit decides first: with bit 0x4 the creature dies at once, without it dying starts
// with a delay of 3. With no hit, the time spent falling in mode 4 decides.
TEST_F(CreatureUpdateTest, FallingOutOfTheWorldKillsDelaysOrRemoves) {
    struct Row {
        const char* name;
        bool hit;
        uint32_t surface;
        bool playerController;
        float fallTime;
        std::string call;
    };
    // The limit of ten seconds is inclusive: 10.0 acts and 9.0 does not. Past it a creature is
    // removed, but one with a player's controller is killed instead.
    const Row rows[] = {
        {"world surface", true, 0, false, 0.0f, "dying 3 1"},
        {"kill surface", true, 0x4, false, 0.0f, "die 1 4"},
        {"ten seconds in mode 4", false, 0, false, 10.0f, "remove 1"},
        {"ten seconds, a player's controller", false, 0, true, 10.0f, "die 1 4"},
        {"nine seconds", false, 0, false, 9.0f, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        goSoldier* s = Soldier("Faller");
        goPlayer player;
        if (row.playerController) player.Possess(s);
        FrameDoubles::Get().rayHits = row.hit;
        FrameDoubles::Get().surfaceFlags = row.surface;
        s->collisionMode = 4;
        s->fallTime = row.fallTime;
        calls().clear();
        s->CheckFallOut(Vec4_Set(0.0f, -5.0f, 0.0f, 1.0f), Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f), false);
        EXPECT_EQ(calls(),
                  row.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.call});
        if (row.playerController) player.creature = nullptr;
        goBody_Destroy(s, kGoDestroyInPlace);
    }
    // The player's own creature is never removed, and a collision reset skips the ray.
    goSoldier* s = Soldier("Hero");
    goPlayer player;
    player.Possess(s);
    // The possessed creature in the table died after ten seconds. Here the world also reports this
    // player as its own, and the reset argument is true, so even 20 seconds of falling lead to no
    // call.
    doubles().player = &player;
    s->collisionMode = 4;
    s->fallTime = 20.0f;
    calls().clear();
    s->CheckFallOut(Vec4_Set(0.0f, -5.0f, 0.0f, 1.0f), Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f), true);
    EXPECT_TRUE(calls().empty());
    doubles().player = nullptr;
    player.creature = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
}

// The object is the player's, but its controller is an AI. Past the fall limit it is neither
// killed nor removed; its interaction is aborted, the fall time starts again, and one availability
// flag is cleared.
TEST_F(CreatureUpdateTest, APlayerObjectDrivenByAnAIThatFallsOutLetsGoOfItsInteraction) {
    // The usual recorders plus two more hooks, installed over the table from SetUp. TearDown
    // uninstalls whichever table is active.
    CreatureFrameSeamHooks hooks = FrameDoubles::Hooks();
    hooks.forceAbortInteraction = [](goSoldier*) { FrameDoubles::Note("abort"); };
    hooks.checkAgainstPlayer = [](goSoldier*) { return true; };
    CreatureFrameSeams_Install(&hooks);
    goSoldier* s = Soldier("Hero");
    // Flag names are looked up through this context. With it the name resolves to flag 1; the
    // second half of the test sets it to null.
    s->objectDataContext = wad;
    goPlayer player;
    player.creature = s; // the player's object, while an AI drives it
    doubles().player = &player;
    goAI ai;
    ai.Possess(s);
    // Both flags are set so the checks can tell a targeted clear from one that wipes the lot.
    s->SetAvailabilityFlag(0, true, false, false, false, false);
    s->SetAvailabilityFlag(1, true, false, false, false, false);
    s->collisionMode = 4;
    s->fallTime = 10.0f;
    calls().clear();
    s->CheckFallOut(Vec4_Set(0.0f, -5.0f, 0.0f, 1.0f), Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f), true);
    EXPECT_EQ(calls(), std::vector<std::string>{"abort"}) << "never removed";
    EXPECT_EQ(s->fallTime, 0.0f);
    EXPECT_FALSE(s->HasAvailabilityFlag(1)) << "\"SonInteraction\" cleared at once";
    EXPECT_TRUE(s->HasAvailabilityFlag(0));
    // Without a "SonInteraction" entry nothing else is cleared.
    s->objectDataContext = nullptr;
    // The previous call reset the fall time, so it has to be raised to the limit again for the
    // same branch to run.
    s->fallTime = 10.0f;
    s->CheckFallOut(Vec4_Set(0.0f, -5.0f, 0.0f, 1.0f), Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f), true);
    EXPECT_TRUE(s->HasAvailabilityFlag(0));
    doubles().player = nullptr;
    player.creature = nullptr;
    // The AI and the soldier point at each other, and both links are cut before the soldier is
    // destroyed.
    ai.creature = nullptr;
    s->SetController(nullptr);
    goBody_Destroy(s, kGoDestroyInPlace);
}

// A pending reaction is used up by one upkeep, whether or not its kind leads to a move. Kind 5
// starts nothing, yet the slot still goes back to -1, so it can't fire in a later frame.
TEST_F(CreatureUpdateTest, TheUpkeepPlaysThePendingReactionAndResetsTheProbes) {
    goSoldier* s = Soldier("Guard");
    for (const auto& [kind, call] :
         std::vector<std::pair<int32_t, std::string>>{{9, "move 69"}, {5, ""}, {12, "move 71"}}) {
        s->SetPendingReaction(Vec4_Zero(), kind, nullptr);
        // These two values differ from what the upkeep writes, so the checks below show a real
        // reset in every round.
        s->probeState.probeDistance = 3.0f;
        s->probeState.farDistance = -1.0f;
        calls().clear();
        s->UpdateAfterMove();
        EXPECT_EQ(calls(), call.empty() ? std::vector<std::string>{} : std::vector<std::string>{call});
        EXPECT_EQ(s->update.pendingReaction.kind, -1);
        EXPECT_EQ(s->probeState.probeDistance, 100.0f);
        EXPECT_EQ(s->probeState.farDistance, 10000.0f);
        EXPECT_EQ(s->probeState.limit, 15.0f);
    }
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureUpdateTest, TheSmallOperationsReadTheTargetTheDriversAndTheData) {
    goSoldier* s = Soldier("Guard");
    goSoldier* foe = Soldier("Foe");
    // The target's decision object: none without a move system or a target.
    EXPECT_EQ(s->GetTargetDecision(), nullptr);
    // A move system alone isn't enough: its target handle is still empty, so the answer stays
    // null.
    ms::MoveSystem moves(s);
    s->moveSystem = &moves;
    EXPECT_EQ(s->GetTargetDecision(), nullptr);
    int decision = 0;
    // What comes back is the target's own controller data, so any distinct address will do here.
    foe->controllerData = &decision;
    // The handle is made first and then copied into the move system. The lookup goes through that
    // handle to reach the foe.
    TypedHandle_CreateCreature(&foe->handle, foe->gameObject, foe);
    moves.target.handle = foe->handle;
    EXPECT_EQ(s->GetTargetDecision(), &decision);
    // The move system is a local that holds no claim on the soldier, so it is detached before the
    // teardown.
    s->moveSystem = nullptr;

    // The driver slots as the blend tree reads them; the lookup by name stays unanswered.
    AnimDriver_SetVector(&s->animDrivers, 48, 1.0f, 2.0f, 3.0f, 4.0f);
    goDriverInput in{};
    ASSERT_TRUE(s->GetDriverInput(48, &in));
    EXPECT_EQ(in.values[2], 3.0f);
    EXPECT_EQ(in.flags, kAnimDriverVector);
    // Slot numbers run from 0 to the slot count minus 1. The count itself and -1 are the nearest
    // values outside and must be refused.
    EXPECT_FALSE(s->GetDriverInput(kAnimDriverSlotCount, &in));
    EXPECT_FALSE(s->GetDriverInput(-1, &in));
    EXPECT_FALSE(s->GetDriverInputByHash(StringHash64NoCase("Speed"), &in));

    // No Lua binding installed: nothing is pushed.
    EXPECT_FALSE(s->PushToLua(nullptr));
    EXPECT_EQ(goSoldier::Gravity(), 9.81f);
    const dc::tCreature data{};
    s->BindData(&data);
    // The record is kept by address, not copied, so it has to outlive the binding. That is why
    // null is bound before the soldier is destroyed.
    EXPECT_EQ(s->spawnRecord, &data);
    s->BindData(nullptr);
    goBody_Destroy(foe, kGoDestroyInPlace);
    goBody_Destroy(s, kGoDestroyInPlace);
}

// Resetting clears the members' own links as well as the list head. Stale links would let a former
// member change the new list when it is destroyed.
TEST_F(CreatureUpdateTest, AResetEmptiesTheCreatureListAndItsFormerMembersLeaveNothing) {
    goSoldier* a = Soldier("A");
    goSoldier* b = Soldier("B");
    // New soldiers go to the end, so the first one made stays at the head.
    ASSERT_EQ(SoldierList_First(), a);
    goCreature::ResetGlobalCreatureList();
    EXPECT_EQ(SoldierList_First(), nullptr);
    EXPECT_EQ(a->nextSoldier, nullptr);
    EXPECT_EQ(b->previousSoldier, nullptr);
    goSoldier* c = Soldier("C");
    // The case to guard against is a member with no links being taken for the head: unlinking it
    // would then drop C from the list.
    goBody_Destroy(a, kGoDestroyInPlace); // leaves the list it is no longer in: nothing changes
    EXPECT_EQ(SoldierList_First(), c);
    EXPECT_EQ(SoldierList_Next(c), nullptr);
    goBody_Destroy(b, kGoDestroyInPlace);
    goBody_Destroy(c, kGoDestroyInPlace);
    EXPECT_EQ(SoldierList_First(), nullptr);
}

TEST_F(CreatureUpdateTest, ImpulsesAreRefusedUnderCmbtNoImpulseUnlessForced) {
    goSoldier* s = Soldier("Guard");
    CreatureMotionRecord record;
    s->motionRecord = &record;
    ms::MoveSystem moves(s);
    // Two move flags, one for each effect checked here: refusing impulses, and the collision bit
    // that the upkeep copies.
    moves.snapshots[0].moveFlags = 0x2 | 0x10;
    // The active list holds pointers into the move system's snapshots, and its count decides how
    // many are looked at.
    moves.activeList.items[0] = &moves.snapshots[0];
    moves.activeList.count = 1;
    s->moveSystem = &moves;
    EXPECT_EQ(s->ApplyImpulseForced(Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f), 5.0f, false), 0u);
    EXPECT_EQ(s->update.impulse.strength[0], 0.0f) << "refused";
    // Forcing skips the check of the active moves. The forced strength is found at index 1, while
    // the plain impulse further down ends up at index 0.
    s->ApplyImpulseForced(Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f), 5.0f, true);
    EXPECT_EQ(s->update.impulse.strength[1], 5.0f) << "forced";
    s->UpdateAfterMove();
    EXPECT_NE(s->update.collisionState & (1u << 17), 0u) << "CmbtNoCapsuleCollision mirrored";
    // Lowering the count is enough to end the move's effect; the pointer left in the array is no
    // longer looked at.
    moves.activeList.count = 0;
    // The direction has length 2, but the stored strength is the 7 passed in, so the length
    // doesn't scale it.
    s->ApplyImpulse(Vec4_Set(0.0f, 0.0f, 2.0f, 0.0f), 7.0f);
    EXPECT_EQ(s->update.impulse.strength[0], 7.0f);
    s->UpdateAfterMove();
    // Bit 17 is worked out anew in each upkeep, so it drops as soon as no active move asks for it.
    EXPECT_EQ(s->update.collisionState & (1u << 17), 0u);
    s->SetImpulseOverTime(Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(s->update.impulse.displacementVelocity), 10000.0f) << "t = 0 divides by 0.0001";
    s->moveSystem = nullptr;
    s->motionRecord = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureUpdateTest, ProbesCastAgainstTheWorldWithTheirFilters) {
    goSoldier* s = Soldier("Guard");
    FrameDoubles& d = FrameDoubles::Get();
    // Ground exactly at the point: depth 0.
    d.rayHits = true;
    d.hitPoint = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    // Starts at -1, so a depth of 0 shows that the probe wrote it.
    float depth = -1.0f;
    const void* surface = nullptr;
    EXPECT_TRUE(s->ProbeGround(Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), 0.0f, 2.0f, 2.0f, &depth, &surface));
    EXPECT_FLOAT_EQ(depth, 0.0f);
    EXPECT_EQ(d.lastQuery.filter[0], 0x10002u);
    // The edge probe runs from the far end back, 0.75 lower.
    float horizontal = 0.0f;
    Vec4 normal;
    d.hitPoint = Vec4_Set(0.0f, -0.75f, 1.5f, 1.0f);
    // The ray goes from z = 4 back to z = 0, with both ends lowered by 0.75. It hits at z = 1.5,
    // and the result is 1.5: the distance from the caller's point, not the 2.5 from the ray's
    // start.
    EXPECT_TRUE(s->ProbeObstacleEdge(Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), 4.0f,
                                     &horizontal, &normal));
    EXPECT_FLOAT_EQ(Vec4_GetZ(d.lastQuery.from), 4.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(d.lastQuery.to), -0.75f);
    EXPECT_FLOAT_EQ(horizontal, 1.5f);
    float distance = 0.0f;
    EXPECT_TRUE(
        s->ProbeForward(Vec4_Zero(), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), 4.0f, &distance, &normal, &surface));
    EXPECT_EQ(d.lastQuery.filter[1], 0x60000u);
    // Equal points classify nothing and leave both flags alone.
    bool kill = false, world = false;
    // Emptying the recorded query makes the later check meaningful, since the earlier probes had
    // filled it.
    d.lastQuery = {};
    EXPECT_FALSE(s->ClassifyGroundContact(Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f), Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f),
                                          &kill, &world));
    EXPECT_FALSE(kill || world);
    EXPECT_EQ(d.lastQuery.ignore, nullptr) << "no ray cast";
    s->update.probeControl |= kCreatureProbeNoGroundContact;
    // The ray double is still set to hit, so the refusal comes from the control bit and not from a
    // miss.
    EXPECT_FALSE(s->ClassifyGroundContact(Vec4_Zero(), Vec4_Set(0.0f, -1.0f, 0.0f, 1.0f), &kill, &world));
    // A reactive controller never probes.
    struct Reactive : goCreatureController {
        goReactiveController* AsReactive() override { return reinterpret_cast<goReactiveController*>(this); }
    } reactive;
    reactive.Possess(s);
    EXPECT_FALSE(
        s->ProbeForward(Vec4_Zero(), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), 4.0f, &distance, &normal, &surface));
    EXPECT_FALSE(
        s->ProbeObstacleEdge(Vec4_Zero(), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), 4.0f, &horizontal, &normal));
    // It held 1.5 from the earlier probe, so a refused edge probe still resets its output to 0.
    EXPECT_EQ(horizontal, 0.0f);
    reactive.creature = nullptr;
    s->SetController(nullptr);
    // Traversal collision sets and clears bits 23-24.
    s->EnableTraversalCollision(3, &reactive);
    EXPECT_EQ(s->update.collisionFlags & kCreatureTraversalCollision, kCreatureTraversalCollision);
    s->DisableTraversalCollision();
    EXPECT_EQ(s->update.collisionFlags & kCreatureTraversalCollision, 0u);
    // The target is dropped along with the two bits, so no pointer to the local controller
    // remains.
    EXPECT_EQ(s->update.traversalTarget, nullptr);
    goBody_Destroy(s, kGoDestroyInPlace);
}

TEST_F(CreatureUpdateTest, OnlyEightContactEventsAFrameAreTaken) {
    // Nine events are one more than a frame takes. Collecting gives eight, and nothing is carried
    // over to the next collection.
    for (int i = 0; i < 9; ++i) {
        ContactEvent event{};
        event.object = uint64_t(i);
        EXPECT_EQ(ContactEvents_Queue(event), i < kContactEventsQueued) << i;
    }
    EXPECT_EQ(ContactEvents_Collect(), kContactEventsPerFrame);
    // No soldier exists in this test, so the ids 0 to 8 match nothing. The count is of events
    // delivered, not of events collected.
    EXPECT_EQ(ContactEvents_Dispatch(), 0) << "none of them names a soldier's object";
    EXPECT_EQ(ContactEvents_Collect(), 0) << "the ninth was dropped";
}

// A creature with controller data and a job buffer is updated first and then submits its
// perceptions. Having no AI doesn't skip the submission; a fixed neutral set is sent in its place.
TEST_F(CreatureUpdateTest, TheDecisionPassSubmitsTheNeutralSetWithoutAnAI) {
    goSoldier* s = Soldier("Guard");
    goSoldier* skipped = Soldier("Skipped");
    int data = 0;
    CreatureJobBuffer buffer;
    s->controllerData = &data;
    s->jobRecord = &buffer;
    skipped->controllerData = &data;
    // The skipped soldier gets neither call, which is why the expected list has one pair for two
    // soldiers.
    skipped->stateWord |= kCreatureStateNoDecisions;
    Soldiers_CombatDecisionPass();
    EXPECT_EQ(calls(), (std::vector<std::string>{"decide", "submit"}));
    const CreaturePerceptionSet& set = FrameDoubles::Get().submitted;
    EXPECT_EQ(Vec4_GetW(set.weights[15]), 1.0f);
    EXPECT_EQ(set.values[0], 32887u);
    EXPECT_EQ(set.values[1], 254u);
    EXPECT_EQ(set.wide, 0u);
    // The flip waits for the next half's jobs, then marks the half after it.
    buffer.inUse[1] = 1;
    Soldiers_FlipJobBuffers();
    EXPECT_EQ(buffer.half, 1);
    EXPECT_EQ(buffer.inUse[0], 1);
    // The buffer is a local variable, so the soldier lets go of it before being destroyed.
    s->jobRecord = nullptr;
    goBody_Destroy(s, kGoDestroyInPlace);
    goBody_Destroy(skipped, kGoDestroyInPlace);
}

// The countdown needs both a record and a list with something in it. The test adds them one at a
// time and expects 1.0 to stay unchanged until both are there.
TEST_F(CreatureUpdateTest, TheLinkedCountdownRunsOnlyWithARecordAndAList) {
    goSoldier* s = Soldier("Guard");
    goSoldier* other = Soldier("Other");
    s->freeze.secondCreature = other;
    const CreatureLinkedRecord record{0, 1};
    s->update.linked.countdown = 1.0f;
    s->RunLinkedCountdown();
    EXPECT_EQ(s->update.linked.countdown, 1.0f) << "no record";
    s->update.linked.record = &record;
    // A head that points to itself is an empty circular list. A null head would not be the same
    // case.
    s->update.linked.listHead[0] = &s->update.linked.listHead[0];
    s->RunLinkedCountdown();
    EXPECT_EQ(s->update.linked.countdown, 1.0f) << "the list is empty";
    int entry = 0;
    s->update.linked.listHead[0] = &entry;
    // 120 calls at one sixtieth of a second make two seconds, twice the starting value. The
    // countdown passes zero and keeps going, so code that reads it should test for zero or below,
    // not for equality.
    for (int i = 0; i < 120; ++i) s->RunLinkedCountdown();
    EXPECT_LT(s->update.linked.countdown, 0.0f) << "not clamped";
    goBody_Destroy(s, kGoDestroyInPlace);
    goBody_Destroy(other, kGoDestroyInPlace);
}

// The history count serves as an update counter, since an update adds one sample. It stays far
// below the ring's capacity here.
TEST_F(CreatureUpdateTest, TheSoldierPassUpdatesActiveObjectsOnceBetweenPasses) {
    goSoldier* active = Soldier("Active");
    goSoldier* asleep = Soldier("Asleep");
    // New objects are not active, so the bit is set by hand on one soldier and left off the other.
    active->gameObject->stateFlags |= kSvrStateActive;
    Soldiers_UpdateAll();
    EXPECT_EQ(active->update.history.count, 1);
    EXPECT_EQ(asleep->update.history.count, 0) << "an inactive object's creature is not updated";
    // A controller that drives its creature's update between two passes leaves it to that.
    active->Update();
    Soldiers_UpdateAll();
    EXPECT_EQ(active->update.history.count, 2);
    Soldiers_UpdateAll();
    EXPECT_EQ(active->update.history.count, 3);
    active->gameObject->stateFlags &= ~kSvrStateActive;
    goBody_Destroy(active, kGoDestroyInPlace);
    goBody_Destroy(asleep, kGoDestroyInPlace);
}

} // namespace
