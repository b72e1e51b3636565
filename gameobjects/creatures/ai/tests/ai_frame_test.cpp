// The AI controller's frame: the think budget, the think's gate on spawn completion, the
// decision scratch order, the distance fade and cull, identity masks, targets and result lists.
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"

#include <memory>
#include <vector>

namespace {

using namespace gotest;

// Runs goAI objects frame by frame against replaced engine hooks and checks what they decide.
// AIFrameState is the meeting point: the hooks read their inputs from it (frame number, step,
// companion, motion state) and log events, alphas and script thinks into it. SetUp resets it and
// installs the hooks; a test then changes the inputs, or swaps single hooks in a copy of the
// installed set, and calls the goAI method. A new schedule needs the frame number raised before
// ScheduleThinkers, and Update or PostUpdate then acts on the choice. Tests that lend a local
// player or move system take it back before they return.
struct AIFrameState {
    uint32_t frame = 1;
    float real = 1.0f / 60.0f;
    goAI* companion = nullptr;
    bool running = true;
    std::vector<goAI*> scripted;
    std::vector<int32_t> events;
    std::vector<float> alphas;
    int32_t culls = 0, shows = 0;
    int32_t motionState = 0;
    static AIFrameState& Get() {
        static AIFrameState state;
        return state;
    }
};

class AIFrameTest : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        // The singleton is a function static and outlives each test, so without this reset one
        // test's logs, frame number and companion pointer would leak into the next.
        AIFrameState::Get() = AIFrameState{};
        goAIHooks h{};
        // The hook lambdas capture nothing, so all they read or record goes through
        // AIFrameState::Get(). realStep and gameStep are separate on purpose: tests stretch the
        // real step to satisfy the think wait, while game time keeps running at 1/60 s per update.
        h.frameNumber = [] { return AIFrameState::Get().frame; };
        h.realStep = [] { return AIFrameState::Get().real; };
        h.gameStep = [](goAI*) { return 1.0f / 60.0f; };
        h.companion = [] { return AIFrameState::Get().companion; };
        h.gameplayRunning = [] { return AIFrameState::Get().running; };
        h.scriptThink = [](goAI* ai) { AIFrameState::Get().scripted.push_back(ai); };
        h.postObjectEvent = [](goGameObject*, int32_t e) { AIFrameState::Get().events.push_back(e); };
        h.setAlpha = [](goSoldier*, float a) { AIFrameState::Get().alphas.push_back(a); };
        h.setCulled = [](goSoldier*, bool on) {
            ++(on ? AIFrameState::Get().culls : AIFrameState::Get().shows);
        };
        h.motionState = [](goSoldier*) { return AIFrameState::Get().motionState; };
        goAIHooks_Install(&h);
    }
    void TearDown() override {
        // The hooks go first, so the base class takes the world down without calls landing in this
        // fixture's log.
        goAIHooks_Install(nullptr);
        CreatureWorld::TearDown();
    }
    // Makes bare registered controllers without a creature, enough for scheduling. Each sits
    // behind a unique_ptr because its address is used as its identity (companion, script log):
    // growing a vector of plain goAI objects would move them after Register.
    std::vector<std::unique_ptr<goAI>> MakeAIs(int32_t n) {
        std::vector<std::unique_ptr<goAI>> ais;
        for (int32_t i = 0; i < n; ++i) {
            ais.push_back(std::make_unique<goAI>());
            ais.back()->Register();
        }
        return ais;
    }
    static int32_t Thinking(const std::vector<std::unique_ptr<goAI>>& ais) {
        int32_t n = 0;
        for (const auto& ai : ais) n += ai->IsThinkingThisFrame() ? 1 : 0;
        return n;
    }
};

TEST_F(AIFrameTest, TheThinkBudget) {
    struct Row {
        int32_t controllers;
        bool companion;
        int32_t thinkers; // per frame, the companion included
    };
    // The rows fit one thinker for each six controllers begun, capped at three, with the companion
    // on top. So 6 gives 1, 7 gives 2, 25 would give 5 but stops at 3, and 25 with the companion
    // gives 3 + 1 = 4.
    const Row rows[] = {{1, false, 1}, {6, false, 1},  {7, false, 2}, {12, false, 2},
                        {12, true, 3}, {25, false, 3}, {25, true, 4}, {40, false, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.controllers << (row.companion ? " with the companion" : ""));
        AIFrameState& s = AIFrameState::Get();
        auto ais = MakeAIs(row.controllers);
        // The companion is the last one registered, the place list order serves latest, so its
        // think in each frame has to come from being the companion.
        s.companion = row.companion ? ais.back().get() : nullptr;
        s.real = 0.1f; // every controller waited long enough each frame
        for (int32_t frame = 0; frame < 4; ++frame) {
            ++s.frame;
            goAI::ScheduleThinkers();
            EXPECT_EQ(Thinking(ais), row.thinkers);
            if (s.companion != nullptr) EXPECT_TRUE(s.companion->IsThinkingThisFrame()) << "every frame";
        }
        // The frame number was not raised, so this call must neither choose a second group nor
        // drop the first.
        goAI::ScheduleThinkers();
        EXPECT_EQ(Thinking(ais), row.thinkers) << "a second call in one frame changes nothing";
    }
}

TEST_F(AIFrameTest, CandidatesWaitATenthOfASecondAndUrgentOnesSkipTheBudget) {
    AIFrameState& s = AIFrameState::Get();
    auto ais = MakeAIs(12);
    // Two steps of 0.05 make the tenth of a second. Doubling a float is exact, so the second frame
    // lands on 0.1f itself and the test covers a wait that is just long enough.
    s.real = 0.05f;
    ++s.frame;
    goAI::ScheduleThinkers();
    EXPECT_EQ(Thinking(ais), 0) << "0.05 s since the last think is too soon, whatever the budget";
    ++s.frame;
    goAI::ScheduleThinkers();
    EXPECT_EQ(Thinking(ais), 2) << "0.1 s: the budget of 12";
    const goAI* first = nullptr;
    for (const auto& ai : ais)
        if (ai->IsThinkingThisFrame()) first = first != nullptr ? first : ai.get();
    EXPECT_EQ(first, ais[0].get()) << "the ones that waited longest first, in list order";
    // Late places are used because 0 and 1 thought a frame ago and the budget of two then goes to
    // the longest waiting in list order, 2 and 3. Numbers 10 and 11 would not get a turn yet
    // without the urgent byte, which brings the total to 2 + 2 = 4.
    ais[11]->urgent = 1;
    ais[10]->urgent = 1;
    ais[9]->aiFlags |= kAIFlagThinkingDisabled;
    ++s.frame;
    goAI::ScheduleThinkers();
    EXPECT_TRUE(ais[11]->IsThinkingThisFrame());
    EXPECT_TRUE(ais[10]->IsThinkingThisFrame());
    EXPECT_EQ(ais[11]->urgent, 0) << "taken: the urgent byte cleared";
    EXPECT_EQ(Thinking(ais), 4) << "two urgent ones beside the budget of two";
    EXPECT_FALSE(ais[9]->IsThinkingThisFrame());
}

// Being scheduled and being allowed to run the script are separate gates. Here both controllers
// are scheduled, and only the spawn bit keeps the enemy's script from running.
TEST_F(AIFrameTest, NoScriptThinkBeforeTheSpawnCompletedExceptTheCompanions) {
    AIFrameState& s = AIFrameState::Get();
    auto ais = MakeAIs(2);
    s.companion = ais[1].get();
    // Longer than the tenth of a second wait, so in each frame the enemy fills the budget of one
    // and the companion comes on top. The enemy's absence from the log is then due to its spawn,
    // not to the schedule.
    s.real = 0.2f;
    for (int32_t frame = 0; frame < 2; ++frame) {
        ++s.frame;
        goAI::ScheduleThinkers();
        for (auto& ai : ais) ai->Update();
    }
    EXPECT_EQ(s.scripted, (std::vector<goAI*>{ais[1].get(), ais[1].get()}))
        << "the enemy waits for its spawn; the companion's first think completes its own";
    EXPECT_NE(ais[1]->spawnBits & kAISpawnCompleted, 0);
    // Sets by hand the bit that the companion's own think set for itself; the next scheduled
    // Update must then reach the script.
    ais[0]->spawnBits |= kAISpawnCompleted;
    s.scripted.clear();
    ++s.frame;
    goAI::ScheduleThinkers();
    ais[0]->Update();
    EXPECT_EQ(s.scripted, (std::vector<goAI*>{ais[0].get()}));
    EXPECT_EQ(ais[0]->bufferA, 1) << "the think flipped the result buffers";
}

// Pins the order inside PostUpdate: the old scratch is cleared first and the think's requests are
// run after it. In the other order the 7 written by the request would be wiped along with the
// stale 9.
TEST_F(AIFrameTest, TheThinksRequestsSurviveTheScratchClear) {
    AIFrameState& s = AIFrameState::Get();
    auto ais = MakeAIs(1);
    // Starts from a copy of the installed set, so replacing one hook keeps the clock, the frame
    // number and the others that SetUp provided.
    goAIHooks h = goAIHooks_Installed();
    h.runRequests = [](goAI* ai) { ai->decisionScratch[0] = 7; }; // a SetFightIntent request
    goAIHooks_Install(&h);
    ais[0]->decisionScratch[5] = 9; // last think's fight knowledge
    s.real = 0.2f;
    ++s.frame;
    // Requests belong to a think, so the controller has to be scheduled in this frame before
    // PostUpdate will run them.
    goAI::ScheduleThinkers();
    ais[0]->PostUpdate();
    EXPECT_EQ(ais[0]->decisionScratch[0], 7);
    EXPECT_EQ(ais[0]->decisionScratch[5], 0) << "an AI that stops sending inputs loses them";
}

// The line of fire: the cast decides for an AI that may think and has a target; the frame's
// pass keeps flag 0x4000 in step and clears it without a target.
TEST_F(AIFrameTest, LinesOfFireFollowTheCast) {
    Pools({"goSoldier"}, 2);
    // Static because the hook lambda captures nothing. Statics keep their value if the test is
    // repeated in one process, hence the reset of the counter.
    static bool clear = false;
    static int32_t casts = 0;
    casts = 0;
    goAIHooks h = goAIHooks_Installed();
    h.lineOfFireClear = [](goSoldier*, Vec4, Vec4) {
        ++casts;
        return clear;
    };
    goAIHooks_Install(&h);
    goAI ai;
    ai.Possess(MakeSoldier("Archer"));
    // UpdateLinesOfFire is a static pass with no object passed in, so the AI must be registered to
    // be reached by it.
    ai.Register();
    goSoldier* target = MakeSoldier("Target");
    ASSERT_NE(ai.creature, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(ai.HasLineOfFire(nullptr));
    EXPECT_EQ(casts, 0) << "no target, no cast";
    clear = true;
    EXPECT_TRUE(ai.HasLineOfFire(target));
    clear = false;
    EXPECT_FALSE(ai.HasLineOfFire(target));
    EXPECT_EQ(casts, 2);
    ai.aiFlags |= kAIFlagThinkingDisabled;
    EXPECT_FALSE(ai.HasLineOfFire(target));
    EXPECT_EQ(casts, 2) << "thinking disabled: no cast";
    // Assigned, not or-ed: this drops the thinking-disabled flag from the step before and starts
    // with the line of fire set, so that the pass has something to clear.
    ai.aiFlags = kAIFlagLineOfFire;
    goAI::UpdateLinesOfFire();
    EXPECT_EQ(ai.aiFlags & kAIFlagLineOfFire, 0u) << "no move target: no line of fire";
}

// The follow-up waits out its delay in game time, then its move plays once with the move's own
// blend; a culled AI's follow-up waits.
TEST_F(AIFrameTest, TheFollowUpPlaysOnceItsDelayRanOut) {
    static std::vector<std::pair<const void*, float>> played;
    played.clear();
    goAIHooks h = goAIHooks_Installed();
    h.playFollowUp = [](goAI*, const void* action, float blend) { played.push_back({action, blend}); };
    goAIHooks_Install(&h);
    auto ais = MakeAIs(1);
    goAI& ai = *ais[0];
    // Only the address matters: the hook records it and nothing here reads through it.
    const int action = 0;
    ai.followUpAction = &action;
    // The half frame keeps the end of the delay away from a rounding tie. At 1/60 s per update,
    // 2.5 frames become 1.5, then 0.5, then run out in the third step.
    ai.followUpDelay = 2.5f / 60.0f; // two and a half frames
    ai.state = kAIStateNone;         // culled
    ai.PostUpdate();
    EXPECT_FLOAT_EQ(ai.followUpDelay, 2.5f / 60.0f) << "a culled AI's follow-up waits";
    ai.state = kAIStateSpawned;
    // Four updates are enough for the delay to run out and the move to play. The cleared action
    // checked below is what keeps later updates from playing it again.
    for (int32_t frame = 0; frame < 4; ++frame) ai.PostUpdate();
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].first, &action);
    EXPECT_FLOAT_EQ(played[0].second, -1.0f);
    EXPECT_EQ(ai.followUpAction, nullptr);
}

// PostUpdate's guards before the follow-up: a creature no longer shown takes the death path
// (requests, its clients off once, the model flag cleared) and nothing else; nothing holding
// the action drops the follow-up and completes it; off screen, with nothing that must be seen,
// every move stops; the render bit follows the cull and the think.
TEST_F(AIFrameTest, PostUpdateDeathPathHoldsOffScreenStopAndTheRenderBit) {
    Pools({"goSoldier"}, 2);
    // The defaults describe an undisturbed AI on screen: available, its action held, visible. Each
    // phase below flips one answer and puts it back before the next, so a counter that moves has
    // one cause. The counters are never reset, so the expected values are running totals.
    struct Calls {
        bool available = true, held = true, visible = true, locking = false, ignores = false;
        bool finished = false;
        int32_t requests = 0, disabled = 0, modelCleared = 0, completed = 0, stops = 0, fades = 0;
        Vec4 sphere = Vec4_Zero();
    };
    static Calls c;
    c = Calls{};
    goAIHooks h = goAIHooks_Installed();
    // Only option 2 can be answered with yes. If PostUpdate asked with another option, the
    // creature would read as no longer shown and fall into the death path at once.
    h.availableFor = [](goSoldier*, int32_t option) { return option == 2 && c.available; };
    h.runRequests = [](goAI*) { ++c.requests; };
    h.disableForDeath = [](goSoldier*) { ++c.disabled; };
    // Counts only the calls that clear the flag; a call that sets it leaves the total alone.
    h.setModelFlags = [](goSoldier*, bool set) { c.modelCleared += set ? 0 : 1; };
    h.actionHeld = [](goSoldier*) { return c.held; };
    h.completeAction = [](goAI*) { ++c.completed; };
    h.actionFinished = [](goAI*) { return c.finished; };
    h.lockingMove = [](goSoldier*) { return c.locking; };
    h.sphereVisible = [](Vec4 sphere) {
        c.sphere = sphere;
        return c.visible;
    };
    h.targetIgnoresVisibility = [](goAI*) { return c.ignores; };
    h.stopAllMoves = [](goSoldier*) { ++c.stops; };
    // Replaces the logging version from SetUp with a counter, since these phases ask only whether
    // the fade was reached, not which alpha it chose.
    h.setAlpha = [](goSoldier*, float) { ++c.fades; };
    goAIHooks_Install(&h);
    dc::tAI settings{};
    settings.CullRadius = 40.0f;
    settings.FadeDist = 5.0f;
    goPlayer player;
    player.Possess(MakeSoldier("Hero"));
    doubles().player = &player;
    goAI ai;
    ai.data = &settings;
    ai.Possess(MakeSoldier("Enemy"));
    ai.Register();
    // A new goAI starts unspawned and culled, so both fields are set by hand to get a live enemy
    // without running its spawn.
    ai.state = kAIStateSpawned;
    ai.culled = 0;
    // Three units from the player, far inside the cull distance of 40 and the fade band that
    // starts at 35, so distance plays no part in the results below.
    ai.creature->localTransform.r[3] = Vec4_Set(3.0f, 0.0f, 0.0f, 1.0f);
    const int action = 0;
    AIFrameState& s = AIFrameState::Get();
    // With a new frame number and no ScheduleThinkers call, the AI is not thinking, which is why
    // no requests may run in the first phases.
    ++s.frame; // no schedule for this frame yet

    // On screen, the action held, no think: only the fade.
    ai.PostUpdate();
    EXPECT_EQ(c.stops + c.completed + c.requests, 0);
    EXPECT_EQ(c.fades, 1);
    // The creature stands at y 0, so the height of the sphere's centre is just half the capsule's
    // height; its radius is the capsule's half width, in w.
    EXPECT_NEAR(Vec4_GetY(c.sphere), 0.5f * Vec4_GetY(ai.creature->capsule.extents), 1e-6f)
        << "half the creature's height above it";
    EXPECT_FLOAT_EQ(Vec4_GetW(c.sphere), ai.GetCapsuleHalfWidth());

    // A finished action without a follow-up is completed; a follow-up waits instead.
    c.finished = true;
    ai.PostUpdate();
    EXPECT_EQ(c.completed, 1);
    ai.followUpAction = &action;
    // A full second against steps of 1/60 s, so the follow-up is still waiting after this update.
    // A finished action must not be completed underneath it.
    ai.followUpDelay = 1.0f;
    ai.PostUpdate();
    EXPECT_EQ(c.completed, 1) << "the follow-up's turn";
    c.finished = false;

    // Nothing holds the action: the follow-up goes and the action completes.
    c.held = false;
    ai.PostUpdate();
    EXPECT_EQ(ai.followUpAction, nullptr);
    EXPECT_EQ(c.completed, 2);
    c.held = true;

    // Off screen: the moves stop, unless a locking move plays or the target ignores visibility.
    c.visible = false;
    // Three updates off screen, one stop: the first has no exemption, the second is spared by the
    // locking move, the third by the target. Each exemption is tried with the other one off.
    ai.PostUpdate();
    EXPECT_EQ(c.stops, 1);
    c.locking = true;
    ai.PostUpdate();
    c.locking = false;
    c.ignores = true;
    ai.PostUpdate();
    EXPECT_EQ(c.stops, 1);
    c.ignores = false;
    c.visible = true;

    // The render bit: set by a think, cleared while culled.
    s.real = 0.2f;
    ++s.frame;
    // The first schedule in this test. It lets the AI think in this frame, which runs the requests
    // once and sets the render bit.
    goAI::ScheduleThinkers();
    ai.PostUpdate();
    EXPECT_EQ(c.requests, 1) << "the think's requests";
    EXPECT_NE(ai.renderBits & kAIRenderVisible, 0);
    ai.state = kAIStateNone;
    ai.culled = 1;
    // Saved as a baseline, because what counts from here on is the change: one more fade for the
    // culled update and none for the death path.
    const int32_t fades = c.fades;
    ai.PostUpdate();
    EXPECT_EQ(ai.renderBits & kAIRenderVisible, 0);
    EXPECT_EQ(c.fades, fades + 1) << "culled: straight to the fade";
    ai.state = kAIStateSpawned;

    // No longer shown: the death path, its clients off once, and no fade.
    c.available = false;
    for (int32_t frame = 0; frame < 3; ++frame) ai.PostUpdate();
    EXPECT_EQ(c.disabled, 1) << "once, bit 0x1000000 remembering it";
    EXPECT_NE(ai.aiFlags & kAIFlagClientsDisabledForDeath, 0u);
    EXPECT_EQ(c.modelCleared, 3);
    // One from the think and three from the updates on the death path. The culled update added
    // none, although its frame number was still the one the AI had been scheduled for.
    EXPECT_EQ(c.requests, 4);
    EXPECT_EQ(c.fades, fades + 1);
    // player is a local of this test, so the shared doubles must let go of it before it is
    // destroyed.
    doubles().player = nullptr;
}

// The warp: the ground under the navigation point nearest the player, the orientation kept, the
// motion reset; nothing when the ground is not found.
TEST_F(AIFrameTest, WarpNearThePlayerLandsOnTheGroundUnderTheNearestPoint) {
    Pools({"goSoldier"}, 2);
    static int32_t resets = 0;
    static bool ground = true;
    resets = 0;
    goAIHooks h = goAIHooks_Installed();
    // The point lies at height 0.2 while the cast below reports 0. The landing height therefore
    // tells which of the two was used: the cast's ground, not the navigation point.
    h.nearestNavPoint = [](const goAINavFilter&, Vec4 centre, Vec4, goAINavPoint* out) {
        out->position = Vec4_Set(Vec4_GetX(centre) + 1.0f, 0.2f, Vec4_GetZ(centre), 1.0f);
        return true;
    };
    h.castDown = [](goSoldier*, Vec4 from, Vec4 to, Vec4* hit) {
        EXPECT_GT(Vec4_GetY(from), Vec4_GetY(to)) << "downwards";
        *hit = Vec4_Set(Vec4_GetX(from), 0.0f, Vec4_GetZ(from), 1.0f);
        return ground;
    };
    h.resetMotion = [](goSoldier*) { ++resets; };
    goAIHooks_Install(&h);
    goPlayer player;
    Mat44 heroAt = Mat44_Identity();
    heroAt.r[3] = Vec4_Set(5.0f, 0.0f, 7.0f, 1.0f);
    player.Possess(MakeSoldier("Hero"));
    player.creature->PlaceAt(heroAt);
    doubles().player = &player;
    goAI ai;
    ai.Possess(MakeSoldier("Enemy"));
    // A quarter turn about y, so row 2 points along world x. An identity orientation has 0 there,
    // which makes the 1 checked after the warp proof that the rotation was carried over.
    Mat44 turned = Mat44_Identity();
    turned.r[0] = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    turned.r[2] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
    turned.r[3] = Vec4_Set(-20.0f, 3.0f, 0.0f, 1.0f);
    ai.creature->PlaceAt(turned);
    ground = false;
    ai.WarpNearPlayer();
    Vec4 at;
    ai.creature->GetWorldPosition(&at);
    EXPECT_FLOAT_EQ(Vec4_GetX(at), -20.0f) << "no ground: not moved";
    EXPECT_EQ(resets, 0);
    ground = true;
    ai.WarpNearPlayer();
    ai.creature->GetWorldPosition(&at);
    // The player stands at (5, 0, 7) and the point is one unit along x from there: 5 + 1 = 6, with
    // z unchanged at 7.
    EXPECT_FLOAT_EQ(Vec4_GetX(at), 6.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(at), 0.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(at), 7.0f);
    Mat44 now = Mat44_Identity();
    ai.creature->GetWorldMatrix(&now);
    EXPECT_FLOAT_EQ(Vec4_GetX(now.r[2]), 1.0f) << "the orientation kept";
    EXPECT_EQ(resets, 1);
    // The object's local transform is compared only after this sync, which carries the creature's
    // new place over to it.
    ai.SyncObjectTransform();
    EXPECT_FLOAT_EQ(Vec4_GetX(ai.creature->gameObject->transform.local.r[3]), 6.0f) << "the object follows";
    doubles().player = nullptr;
}

// Walks one enemy out of range and back along x, with the player at the origin, so x is the
// distance. Alpha must follow the distance in both directions, while the cull, its event and the
// show must happen only at the crossing.
TEST_F(AIFrameTest, DistanceFadeCullAndReturn) {
    Pools({"goSoldier"}, 2);
    AIFrameState& s = AIFrameState::Get();
    dc::tAI settings{};
    settings.CullRadius = 40.0f;
    settings.FadeDist = 5.0f;
    goPlayer player;
    player.Possess(MakeSoldier("Hero"));
    doubles().player = &player;
    goAI ai;
    ai.data = &settings;
    ai.Possess(MakeSoldier("Enemy"));
    ai.state = kAIStateSpawned;
    ai.culled = 0;
    struct Step {
        float x;
        float alpha;
        uint8_t culled;
        int32_t events;
    };
    // Alpha falls linearly over the last FadeDist units: (40 - x) / 5, kept between 0 and 1. So 36
    // gives 0.8, 39 gives 0.2 and 35 or less gives 1. The cull starts at 40 itself. The last
    // column is the running total of events.
    const Step steps[] = {
        {30.0f, 1.0f, 0, 0}, {36.0f, 0.8f, 0, 0}, {39.0f, 0.2f, 0, 0},
        {40.0f, 0.0f, 1, 1}, {50.0f, 0.0f, 1, 1},                      // culled once: no second event
        {38.0f, 0.4f, 0, 1}, {37.0f, 0.6f, 0, 1}, {35.0f, 1.0f, 0, 1}, // back, rising linearly
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.x);
        ai.creature->localTransform.r[3] = Vec4_Set(step.x, 0.0f, 0.0f, 1.0f);
        ai.UpdateDistanceFade();
        EXPECT_NEAR(ai.alpha, step.alpha, 1e-5f);
        EXPECT_EQ(ai.culled, step.culled);
        EXPECT_EQ(int32_t(s.events.size()), step.events);
    }
    EXPECT_EQ(s.events, (std::vector<int32_t>{kAIEventCulled}));
    EXPECT_EQ(s.culls, 1);
    EXPECT_EQ(s.shows, 1);

    // Not yet spawned: culled without the event; held in motion state 4: only faded.
    s.events.clear();
    ai.state = kAIStateUnspawned;
    ai.creature->localTransform.r[3] = Vec4_Set(45.0f, 0.0f, 0.0f, 1.0f);
    ai.UpdateDistanceFade();
    EXPECT_EQ(ai.culled, 1);
    EXPECT_TRUE(s.events.empty());
    ai.state = kAIStateSpawned;
    // Brought back into range first, because the step before left it culled. Otherwise the check
    // that motion state 4 prevents a cull would start from a culled enemy.
    ai.creature->localTransform.r[3] = Vec4_Set(10.0f, 0.0f, 0.0f, 1.0f);
    ai.UpdateDistanceFade();
    s.motionState = 4;
    ai.creature->localTransform.r[3] = Vec4_Set(45.0f, 0.0f, 0.0f, 1.0f);
    ai.UpdateDistanceFade();
    EXPECT_EQ(ai.culled, 0);
    EXPECT_EQ(ai.alpha, 0.0f);
    // A cull distance of 0 never culls and leaves the alpha alone.
    settings.CullRadius = 0.0f;
    s.motionState = 0;
    // A value the fade would not leave here: at distance 45 it would write 0, so 0.5 surviving
    // shows that the alpha was not touched.
    ai.alpha = 0.5f;
    ai.UpdateDistanceFade();
    EXPECT_EQ(ai.culled, 0);
    EXPECT_EQ(ai.alpha, 0.5f);
    // Culled on request: set and nothing else.
    ai.state = kAIStateCulledOnRequest;
    ai.UpdateDistanceFade();
    EXPECT_EQ(ai.culled, 1);
    doubles().player = nullptr;
}

TEST_F(AIFrameTest, AnEnemyShownAtOnceWaitsForItsSpawnThenFadesLikeAnyOther) {
    Pools({"goSoldier"}, 3);
    AIFrameState& s = AIFrameState::Get();
    dc::tAI settings{};
    settings.CullRadius = 40.0f;
    settings.FadeDist = 5.0f;
    goPlayer player;
    player.Possess(MakeSoldier("Hero"));
    doubles().player = &player;
    auto place = [](goAI& ai, float x) {
        ai.creature->localTransform.r[3] = Vec4_Set(x, 0.0f, 0.0f, 1.0f);
        ai.UpdateDistanceFade();
    };
    // Hidden at spawn: the fade shows it as soon as it is in range, before any spawn move.
    goAI hidden;
    hidden.data = &settings;
    hidden.Possess(MakeSoldier("Enemy"));
    place(hidden, 30.0f);
    EXPECT_EQ(hidden.culled, 0);
    EXPECT_EQ(s.shows, 1);
    // Shown at once: in range the fade leaves it to its spawn move.
    goAI shown;
    shown.data = &settings;
    shown.Possess(MakeSoldier("Enemy"));
    // The flag holds the fade back only until the spawn, whatever its name suggests: further down
    // the same enemy, with the flag still set, is shown again at distance 38.
    shown.aiFlags |= kAIFlagNeverReshow;
    place(shown, 30.0f);
    EXPECT_EQ(shown.culled, 1);
    EXPECT_EQ(s.shows, 1) << "not shown by the fade before its spawn";
    (void)shown.RunSpawnHooks(goAISpawnMove{});
    EXPECT_EQ(shown.culled, 0) << "on screen once spawned";
    // Out of range it is culled once, with the event; back in range it fades in again.
    place(shown, 45.0f);
    EXPECT_EQ(shown.culled, 1);
    EXPECT_EQ(s.events, (std::vector<int32_t>{kAIEventCulled}));
    place(shown, 38.0f);
    EXPECT_EQ(shown.culled, 0) << "a culled enemy comes back";
    // One show from the hidden enemy and one from this return. At distance 38 the alpha is (40 -
    // 38) / 5 = 0.4.
    EXPECT_EQ(s.shows, 2);
    EXPECT_NEAR(shown.alpha, 0.4f, 1e-5f);
    doubles().player = nullptr;
}

// Same pattern as AIFrameState: the object hooks capture nothing, so they need a log that can be
// reached without a pointer. The test that uses it resets it first.
struct ObjectSeamLog {
    std::vector<std::pair<int32_t, uint64_t>> events; // event, the two words joined
    std::vector<goGameObject*> despawned;
    static ObjectSeamLog& Get() {
        static ObjectSeamLog log;
        return log;
    }
};

TEST_F(AIFrameTest, TheTargetEventCarriesALiveTargetAndALevelDespawnsOnlyItsOwnAIs) {
    Pools({"goSoldier"}, 3);
    ObjectSeamLog::Get() = ObjectSeamLog{};
    goObjectSeamHooks objectHooks = goObjectSeams_Installed();
    objectHooks.postLevelEvent = [](int32_t event, uint32_t a, uint32_t b, uint32_t, goGameObject*) {
        // The event carries a 64-bit handle as two 32-bit words, low word first. Joining them
        // again lets the check compare against the whole handle, so swapped or cut words would
        // show.
        ObjectSeamLog::Get().events.push_back({event, uint64_t(a) | (uint64_t(b) << 32)});
    };
    objectHooks.despawnEntity = [](goGameObject* object) {
        ObjectSeamLog::Get().despawned.push_back(object);
    };
    goObjectSeams_Install(&objectHooks);
    goSoldier* target = MakeSoldier("Target");
    TypedHandle handle = 0;
    TypedHandle_CreateCreature(&handle, target->gameObject, target, false);
    goAI ai;
    goSoldier* body = MakeSoldier("Enemy");
    ai.Possess(body);
    ai.Register();
    ms::MoveSystem system(body);
    // The move system lives on this test's stack and the body only points to it. The pointer is
    // nulled at the end, before system goes out of scope.
    body->moveSystem = &system;
    ObjectSeamLog& log = ObjectSeamLog::Get();
    ai.PostTargetEvent();
    EXPECT_TRUE(log.events.empty()) << "no target";
    ASSERT_NE(handle, 0u);
    ai.creature->moveSystem->target.handle = handle;
    ai.PostTargetEvent();
    ASSERT_EQ(log.events.size(), 1u);
    EXPECT_EQ(log.events[0], (std::pair<int32_t, uint64_t>{kAIEventTarget, handle}));
    // The handle stays in the move system, so only the target's death can hold back the second
    // event.
    target->deathState = 2;
    ai.PostTargetEvent();
    EXPECT_EQ(log.events.size(), 1u) << "a dead target is not posted";

    // Only the AIs of the level that goes lose their entity.
    const wadContext* level = goGameObject_GetPackageContext(ai.creature->gameObject);
    // A level that is surely not the AI's own: the test's wad, or null when the AI already belongs
    // to that wad. Despawning for it must leave the AI alone.
    const wadContext* other = level == wad ? nullptr : wad;
    goAI::DespawnAllForLevel(other);
    EXPECT_TRUE(log.despawned.empty());
    goAI::DespawnAllForLevel(level);
    // The hook only logs the object, so the creature still exists and can be read here and cleaned
    // up below.
    EXPECT_EQ(log.despawned, (std::vector<goGameObject*>{ai.creature->gameObject}));
    ai.Unregister();
    body->moveSystem = nullptr;
    TypedHandle_Release(handle);
    // The fixture's TearDown removes only the AI hooks, so the two object hooks are taken out
    // here; left in, they would go on logging for later tests.
    objectHooks.postLevelEvent = nullptr;
    objectHooks.despawnEntity = nullptr;
    goObjectSeams_Install(&objectHooks);
}

// Culling can be ignored only from state 0. Leaving that mode while the AI is still culled posts
// the event, since a new goAI starts out culled and nothing here has shown it.
TEST_F(AIFrameTest, IgnoringCullingPostsTheCullEventWhenItEnds) {
    Pools({"goSoldier"}, 1);
    AIFrameState& s = AIFrameState::Get();
    goAI ai;
    ai.Possess(MakeSoldier("Enemy"));
    ai.state = kAIStateNone;
    ai.SetIgnoreCulling(true);
    EXPECT_EQ(ai.state, kAIStateIgnoreCulling);
    ai.SetIgnoreCulling(false);
    EXPECT_EQ(ai.state, kAIStateNone);
    EXPECT_EQ(s.events, (std::vector<int32_t>{kAIEventCulled})) << "still culled from construction";
    ai.state = kAIStateUnspawned;
    ai.SetIgnoreCulling(true);
    EXPECT_EQ(ai.state, kAIStateUnspawned) << "only state 0 becomes 4";
}

TEST_F(AIFrameTest, IdentityMasksAndTheFilter) {
    struct Row {
        uint32_t slot;
        uint16_t mask;
    };
    // The rows fit ((slot % 254) + 1) << 8, so the high byte runs from 1 to 254 and is never 0.
    // Slot 253 gives 0xfe00, slot 254 wraps to 0x100, and 3 + 254 * 3 gives the same as slot 3,
    // 0x400.
    const Row rows[] = {{0, 0x100},   {1, 0x200},   {253, 0xfe00},
                        {254, 0x100}, {255, 0x200}, {3 + 254 * 3, 0x400}};
    for (const Row& row : rows) {
        goAI ai;
        // The slot sits in the upper 32 bits of the handle, with a nonzero low word beside it.
        ai.handle = (uint64_t(row.slot) << 32) | 1;
        EXPECT_EQ(ai.GetNavIdentityMask(), row.mask) << row.slot;
        ai.ResetNavigation();
        EXPECT_EQ(ai.filter.excludeFlags, 0x80);
        // The low byte is fixed whatever the slot: bit 0x80 off and 0x7e on. Slot 0 therefore ends
        // up with 0x17e.
        EXPECT_EQ(ai.filter.identityMask, uint16_t((row.mask & ~0x80u) | 0x7eu));
        // The handle was made up for the row, so it is taken back before ai is destroyed.
        ai.handle = 0;
    }
    // Before ResetNavigation the filter lets all through: both masks are full and nothing is
    // narrowed to a slot yet.
    goAI fresh;
    EXPECT_EQ(fresh.filter.identityMask, 0xffff);
    EXPECT_EQ(fresh.filter.includeFlags, 0xffff);
    EXPECT_EQ(fresh.filter.areaCost[63], 1.0f);
    EXPECT_EQ(fresh.state, kAIStateUnspawned);
    EXPECT_EQ(fresh.culled, 1);
    EXPECT_EQ(fresh.stanceIndex, -1);

    goAIHooks h = goAIHooks_Installed();
    h.markerKind = [](goSoldier*) { return 5; };
    goAIHooks_Install(&h);
    Pools({"goSoldier"}, 1);
    goAI marked;
    marked.Possess(MakeSoldier("Marked"));
    marked.ResetNavigation();
    EXPECT_EQ(marked.filter.excludeFlags, 0x100);
    // A marked creature gets no slot bits: the mask is 0xffff with only 0x80 taken out, and a
    // different flag is excluded.
    EXPECT_EQ(marked.filter.identityMask, 0xff7f);
}

// Holds the filter by value, so each logged query keeps the filter as it was at the call, whatever
// the AI does to its own later.
struct NavQuery {
    goAINavFilter filter;
    Vec4 centre, extents;
};
std::vector<NavQuery>& NavQueries() {
    static std::vector<NavQuery> queries;
    return queries;
}

TEST_F(AIFrameTest, NavigationPositionsSpawnPointAndHoverOffset) {
    Pools({"goSoldier"}, 1);
    NavQueries().clear();
    goAIHooks h = goAIHooks_Installed();
    // A flat mesh at y 0 with polygons everywhere but x > 100.
    h.nearestNavPoint = [](const goAINavFilter& f, Vec4 centre, Vec4 extents, goAINavPoint* out) {
        NavQueries().push_back({f, centre, extents});
        if (Vec4_GetX(centre) > 100.0f) return false;
        out->position = Vec4_Set(Vec4_GetX(centre), 0.0f, Vec4_GetZ(centre), 1.0f);
        // The polygon number encodes where the query was made: x 3 gives 1003. The checks can then
        // tell which position filled which ring entry.
        out->polygon = 1000 + uint64_t(Vec4_GetX(centre));
        out->second = 0;
        return true;
    };
    h.motionState = [](goSoldier*) { return 6; }; // flying
    goAIHooks_Install(&h);
    dc::tAI settings{};
    goAI ai;
    ai.data = &settings;
    ai.Possess(MakeSoldier("Flyer"));
    ai.creature->localTransform.r[3] = Vec4_Set(3.0f, 2.5f, 4.0f, 1.0f);
    ai.ResetNavigation();

    ai.RecordNavPosition();
    ASSERT_EQ(NavQueries().size(), 1u);
    EXPECT_EQ(NavQueries()[0].filter.identityMask, ai.filter.identityMask) << "the AI's own filter";
    EXPECT_EQ(Vec4_GetX(NavQueries()[0].extents), 10.0f);
    // The index moves before the write: from 0 the first record goes to entry 1 and the next one
    // wraps to entry 0, so the older position stays available beside the newest.
    EXPECT_EQ(ai.navRingIndex, 1);
    EXPECT_EQ(ai.navRing[1].polygon, 1003u);
    ai.creature->localTransform.r[3] = Vec4_Set(5.0f, 2.5f, 4.0f, 1.0f);
    ai.RecordNavPosition();
    EXPECT_EQ(ai.navRingIndex, 0) << "the ring alternates";
    EXPECT_EQ(ai.navRing[0].polygon, 1005u);
    EXPECT_EQ(ai.navRing[1].polygon, 1003u);

    ai.UpdateNavOffset();
    // The creature is at height 2.5 and the recorded point at 0. With a valid newest entry the
    // difference is enough, and the query count stays at the two records.
    EXPECT_FLOAT_EQ(ai.hoverHeight, 2.5f) << "above the newest entry, without a query";
    EXPECT_EQ(NavQueries().size(), 2u);
    // A polygon of 0 marks the newest entry as empty, which forces a query. It is made with a
    // filter of its own, not with the AI's identity mask.
    ai.navRing[0].polygon = 0;
    ai.UpdateNavOffset();
    ASSERT_EQ(NavQueries().size(), 3u);
    EXPECT_EQ(NavQueries()[2].filter.includeFlags, 0x8077);
    EXPECT_EQ(NavQueries()[2].filter.identityMask, 0xfe);

    // A flyer of kind 1 asks from below itself by its hover height; beyond the mesh nothing changes.
    settings.Type = 1;
    EXPECT_FLOAT_EQ(Vec4_GetY(ai.GetNavQueryPoint()), 0.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(ai.GetNavQueryPoint()), ai.GetCapsuleHalfWidth());
    // Past x 100 the hook finds nothing and leaves its output alone, so the spawn point must keep
    // its old polygon. At x 7 it succeeds and the polygon becomes 1007.
    ai.creature->localTransform.r[3] = Vec4_Set(150.0f, 2.5f, 4.0f, 1.0f);
    const goAINavPoint before = ai.spawnNavPoint;
    ai.SnapSpawnToNav();
    EXPECT_EQ(ai.spawnNavPoint.polygon, before.polygon);
    ai.creature->localTransform.r[3] = Vec4_Set(7.0f, 2.5f, 4.0f, 1.0f);
    ai.SnapSpawnToNav();
    EXPECT_EQ(ai.spawnNavPoint.polygon, 1007u);
}

TEST_F(AIFrameTest, TheHoverOffsetRunsAlongTheCreaturesUpAxisOnlyWhileAKindOneFlyerFlies) {
    Pools({"goSoldier"}, 1);
    // Without a creature each helper needs a usable answer: the point comes back unraised, the
    // grounded position is still a point with w 1, and the matrix is the identity.
    goAI empty;
    const Vec4 p = Vec4_Set(1.0f, 2.0f, 3.0f, 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(empty.AddHoverOffset(p)), 2.0f) << "without a creature";
    EXPECT_FLOAT_EQ(Vec4_GetW(empty.GetGroundedPosition()), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(empty.GetCreatureMatrix().r[2]), 1.0f) << "the identity";

    dc::tAI settings{};
    goAI ai;
    ai.data = &settings;
    ai.Possess(MakeSoldier("Flyer"));
    ai.hoverHeight = 2.0f;
    // Tilted a quarter turn about z: its up axis is world -x.
    ai.creature->localTransform.r[0] = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    ai.creature->localTransform.r[1] = Vec4_Set(-1.0f, 0.0f, 0.0f, 0.0f);
    ai.creature->localTransform.r[3] = Vec4_Set(10.0f, 5.0f, 0.0f, 1.0f);
    const struct {
        uint8_t kind;
        int32_t motion;
        float raisedX, groundedX; // along world x
    } rows[] = {{1, 6, -1.0f, 12.0f}, {1, 0, 1.0f, 10.0f}, {0, 6, 1.0f, 10.0f}};
    for (const auto& row : rows) {
        settings.Type = row.kind;
        AIFrameState::Get().motionState = row.motion;
        const Vec4 raised = ai.AddHoverOffset(p);
        EXPECT_FLOAT_EQ(Vec4_GetX(raised), row.raisedX) << int(row.kind) << " " << row.motion;
        EXPECT_FLOAT_EQ(Vec4_GetY(raised), 2.0f);
        EXPECT_FLOAT_EQ(Vec4_GetW(raised), 1.0f) << "a point stays a point";
        const Vec4 grounded = ai.GetGroundedPosition();
        EXPECT_FLOAT_EQ(Vec4_GetX(grounded), row.groundedX);
        EXPECT_FLOAT_EQ(Vec4_GetY(grounded), 5.0f);
        EXPECT_FLOAT_EQ(Vec4_GetX(ai.GetNavQueryPoint()), row.groundedX) << "the query point agrees";
    }
    const Mat44 world = ai.GetCreatureMatrix();
    EXPECT_FLOAT_EQ(Vec4_GetX(world.r[1]), -1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(world.r[3]), 10.0f);
}

// A full list turns the record away and reports it; nothing older is overwritten, and the refused
// append is not counted.
TEST_F(AIFrameTest, ResultListsRefuseWhenFull) {
    goAI ai;
    const uint64_t words[4] = {1, 2, 3, 4};
    for (int32_t i = 0; i < kAIResultListA; ++i) EXPECT_TRUE(ai.AppendResultA(words));
    EXPECT_FALSE(ai.AppendResultA(words)) << "the eighth record of list A";
    for (int32_t i = 0; i < kAIResultListB; ++i) EXPECT_TRUE(ai.AppendResultB(words));
    EXPECT_FALSE(ai.AppendResultB(words));
    EXPECT_EQ(ai.resultA.counts[0], kAIResultListA);
}

TEST_F(AIFrameTest, TheBossBarPercentage) {
    struct Row {
        float health, maximum, percent;
    };
    // The percentage rounds up and is kept between 0 and 100. So 0.2 of 100 still shows 1, a third
    // gives 33.3 and shows 34, and 200 of 100 stops at 100. A maximum of 0 or less gives 0 instead
    // of a division.
    const Row rows[] = {{50, 100, 50}, {50.5f, 100, 51}, {0.2f, 100, 1}, {100, 100, 100}, {200, 100, 100},
                        {-5, 100, 0},  {10, 0, 0},       {10, -3, 0},    {1, 3, 34}};
    for (const Row& row : rows)
        EXPECT_EQ(goAI_BossBarPercent(row.health, row.maximum), row.percent)
            << row.health << " of " << row.maximum;
}

// Refusal has to be complete: neither wantedTarget nor the call to the target double may change
// when a target is turned down.
TEST_F(AIFrameTest, ATargetThatMayNotBeTakenLeavesTheOldOne) {
    Pools({"goSoldier"}, 3);
    dc::tAI settings{};
    goAI ai;
    ai.data = &settings;
    goSoldier* body = MakeSoldier("Enemy");
    ai.Possess(body);
    ms::MoveSystem system(body);
    body->moveSystem = &system;
    goPlayer player;
    goSoldier* hero = MakeSoldier("Hero");
    player.Possess(hero);
    goSoldier* refused = MakeSoldier("Other"); // no soldier data: the AI may not target it
    TypedHandle heroHandle = 0, refusedHandle = 0;
    TypedHandle_CreateCreature(&heroHandle, hero->gameObject, hero, false);
    TypedHandle_CreateCreature(&refusedHandle, refused->gameObject, refused, false);
    // Setting up the creatures may have logged calls of its own; from here on the log holds only
    // what SetTarget causes.
    doubles().calls.clear();
    ai.SetTarget(heroHandle);
    EXPECT_EQ(ai.wantedTarget, heroHandle);
    EXPECT_EQ(doubles().Taken("target"), (std::vector<std::string>{"target " + std::to_string(heroHandle)}));
    ai.SetTarget(refusedHandle);
    EXPECT_EQ(ai.wantedTarget, heroHandle);
    EXPECT_EQ(doubles().Taken("target").size(), 1u);
    settings.Type = 4;
    // Even clearing the target with 0 is ignored for this kind, so the old target stays.
    ai.SetTarget(0);
    EXPECT_EQ(ai.wantedTarget, heroHandle) << "settings of kind 4 take no targets";
    settings.Type = 0;
    body->moveSystem = nullptr;
    // The handles are released before the creature that one of them names is destroyed.
    TypedHandle_Release(heroHandle);
    TypedHandle_Release(refusedHandle);
    goBody_Destroy(refused, kGoDestroyFree);
}

} // namespace
