// The look-at system over a small world double: settings once per run, targets and their handles,
// forced targets' save and restore, the reset, overrides, disable keeping the ease-out, angles, the round
// robin, the choice (forced, level 5, priorities against distance, private targets, the player's screen box,
// combat) and the camera head-tracking.
#include "gameplay/ai/lookat/lookat_lua.h"
#include "gameplay/ai/lookat/lookat_requests.h"
#include "gameplay/ai/lookat/lookat_system.h"

#include "core/text/string_hash.h"
#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace ai;

// Builds distinct ids that are never 0, since bit 0 is set and 0 stands for nobody. Id(1) is
// 262144 + 1 = 262145.
constexpr uint64_t Id(uint32_t n) {
    return (uint64_t(n) << 18) | 1;
}

// One object of the test world. With soldier false it can still be looked at, but Soldiers()
// leaves it out, so it gets no turn of its own. Without a skeleton it has no head position.
struct Body {
    float position[3] = {};
    float yawDegrees = 0; // turned about +y; 0 faces -z
    bool skeleton = true;
    bool soldier = true;
    bool playerSide = false;
    uint64_t fightTarget = 0;
};

// Answers the look-at system's questions from plain maps that a test can change between updates.
// The separate order list makes Soldiers() report in the order of adding, which the id-sorted map
// would not keep.
class World : public LookAtWorld {
public:
    std::map<uint64_t, Body> bodies;
    std::vector<uint64_t> order;
    std::vector<uint64_t> blocked; // targets a ray does not reach
    uint64_t player = 0;
    bool inCombat = false;
    float clock = 0;
    // This is the camera's own z axis, which points backwards, so the view direction is its
    // negative.
    float cameraZ[3] = {0, 0, 1};  // the camera looks along -z
    std::map<uint64_t, int> turns; // the soldiers whose head position the choice asked
    LookAtSoldierData soldierData;

    World() {
        soldierData.MaxHeadLeftTurnAngle = soldierData.MaxHeadRightTurnAngle = 70;
        soldierData.EaseInSpeed = 1.5f;
        soldierData.EaseOutSpeed = 2.5f;
        soldierData.NeckAngularAccel = 0.05f;
    }
    // The returned reference stays valid while more bodies are added, because std::map does not
    // move its elements. Add each id once: a repeat reuses the body but lists it twice in the
    // order.
    Body& Add(uint64_t id, float x, float z) {
        Body& b = bodies[id];
        b.position[0] = x, b.position[2] = z;
        order.push_back(id);
        return b;
    }
    // Bits 38 to 43 are masked out first, so an id that differs only there counts as the same live
    // object. The other lookups here need the exact id.
    bool IsLive(uint64_t id) override { return bodies.count(id & ~(uint64_t(0x3F) << 38)) != 0; }
    bool SoldierData(uint64_t id, LookAtSoldierData* out) override {
        auto it = bodies.find(id);
        if (it == bodies.end() || !it->second.soldier) return false;
        *out = soldierData;
        return true;
    }
    bool HeadPosition(uint64_t id, float out[3]) override {
        auto it = bodies.find(id);
        if (it == bodies.end() || !it->second.skeleton) return false;
        for (int i = 0; i < 3; ++i) out[i] = it->second.position[i];
        return true;
    }
    bool SoldierFrame(uint64_t id, LookAtFrame* out) override {
        auto it = bodies.find(id);
        if (it == bodies.end()) return false;
        const float a = it->second.yawDegrees * 0.017453292f;
        const float c = std::cos(a), s = std::sin(a);
        // The rows are the body's right, up and backward axes. At yaw 90, c = 0 and s = 1, so
        // backward is (1, 0, 0) and the body faces -x: positive yaw turns it to its left.
        const float axes[3][3] = {{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
        std::memcpy(out->axis, axes, sizeof axes);
        std::memcpy(out->position, it->second.position, sizeof out->position);
        return true;
    }
    bool LineOfSight(uint64_t self, uint64_t target, const float*, const float*) override {
        // Counts sight tests, not updates. The number equals the turns taken only when each turn
        // has exactly one candidate that gets as far as the ray.
        ++turns[self];
        // A blocked target is hidden from everyone, since the looking creature plays no part in
        // the test.
        for (uint64_t b : blocked)
            if (b == target) return false;
        return true;
    }
    // Straight ahead of the player (-z) is the centre; x maps to the screen's x.
    bool ProjectToScreen(const float p[3], float* x, float* y) override {
        *x = 0.5f + p[0] / 20.0f;
        *y = 0.5f;
        return true;
    }
    bool CameraViewZ(float out[3]) override {
        std::memcpy(out, cameraZ, sizeof cameraZ);
        return true;
    }
    float LevelClock() override { return clock; }
    bool InCombat() override { return inCombat; }
    uint64_t PlayerId(bool* has) override {
        *has = player != 0;
        return player;
    }
    int32_t Soldiers(LookAtSoldierInfo* out, int32_t capacity) override {
        int32_t n = 0;
        for (uint64_t id : order) {
            const Body& b = bodies[id];
            if (!b.soldier || n >= capacity) continue;
            // The world's clock stays at 0 in these tests, so this 1/30 is the only time other
            // than zero that the world reports.
            out[n++] = LookAtSoldierInfo{id, b.playerSide, b.fightTarget, 1.0f / 30.0f};
        }
        return n;
    }
};

// Gives each test a fresh system, world and Lua state. Tests that need the program's own system
// point s at it for a while and must put the old pointer back, because TearDown deletes whatever s
// points to.
class LookAtTest : public ::testing::Test {
protected:
    LookAtSystem* s = new LookAtSystem();
    World world;
    lua_State* L = luaL_newstate();

    void SetUp() override {
        // Construct has to run before anything else touches the system. The world pointer is
        // shared by the program, so TearDown takes it away before this fixture's world is
        // destroyed.
        LookAt_Construct(s);
        LookAt_SetWorld(&world);
    }
    void TearDown() override {
        LookAt_SetWorld(nullptr);
        lua_close(L);
        delete s;
    }
    // A Lua C function cannot capture anything, so the system's address travels as the closure's
    // first upvalue.
    static int Apply(lua_State* l) {
        return LookAt_ApplyStaticInfo(l, static_cast<LookAtSystem*>(lua_touserdata(l, lua_upvalueindex(1))));
    }
    // Runs `return {categories}, {settings}` and applies the two tables; the error text or "".
    std::string Configure(const char* tables) {
        // Starting from an empty stack puts the two returned tables at indexes 1 and 2, where the
        // later steps expect them.
        lua_settop(L, 0);
        if (luaL_loadstring(L, (std::string("return ") + tables).c_str()) != 0 || lua_pcall(L, 0, 2, 0) != 0)
            return lua_tostring(L, -1);
        lua_pushlightuserdata(L, s);
        lua_pushcclosure(L, &Apply, 1);
        // lua_pcall wants the function below its arguments, but the closure was pushed on top of
        // the two tables, so it is moved to the bottom.
        lua_insert(L, 1);
        // The protected call turns an error raised while applying the tables into text. Raised
        // outside one, it would reach Lua's panic handler and end the process.
        if (lua_pcall(L, 2, 0, 0) != 0) return lua_tostring(L, -1);
        return "";
    }
    // Indexes follow Lua's table traversal, which has no defined order, so tests with several
    // categories must look them up by name. An undefined name gives -1.
    int32_t Category(const char* name) { return LookAt_FindCategory(s, StringHash64NoCase(name)); }
    int64_t Add(uint64_t target, const char* category, uint64_t owner = 0, float box = 1.0f) {
        const float offset[4] = {0, 0.5f, 0, 0};
        return LookAt_AddTarget(s, owner, target, offset, Category(category), -1.0f, box, box);
    }
    uint64_t Looking(uint64_t id) {
        LookAtInfo info;
        LookAt_GetInfo(s, id, &info);
        return info.targetId;
    }
    void Enable(uint64_t id) { LookAt_Enable(s, id); }
};

TEST_F(LookAtTest, SettingsApplyOncePerRunWithTruncationAndTheCombatCategory) {
    ASSERT_EQ(
        Configure("{Interest = 0, Combat = 1, Far = 5}, {MaxLookAtDistance = 12.9, DiffPerPriority = 7.8}"),
        "");
    EXPECT_EQ(s->categoryCount, 3u);
    // Fractions are cut off, not rounded: 12.9 becomes 12 and 7.8 becomes 7. The idle timer is
    // missing from the table and keeps its default of 2.
    EXPECT_EQ(s->settings.MaxLookAtDistance, 12);
    EXPECT_EQ(s->settings.DiffPerPriority, 7);
    EXPECT_FLOAT_EQ(s->settings.IdleLookAtTimer, 2.0f);
    EXPECT_EQ(s->combatCategory, 7) << "no CombatTargetName: the highest unfilled name slot";
    EXPECT_EQ(s->categoryLevels[Category("Combat")], 1);
    EXPECT_EQ(s->cameraHeadTrackActive, 1);
    // The second call changes nothing.
    ASSERT_EQ(Configure("{Other = 2}, {MaxLookAtDistance = 3, CombatTargetName = 'Other'}"), "");
    EXPECT_EQ(s->categoryCount, 3u);
    EXPECT_EQ(s->settings.MaxLookAtDistance, 12);
    // The ignored second call still reports no error, so a caller gets no sign that its tables
    // were dropped.
    EXPECT_EQ(Category("Other"), -1);
}

TEST_F(LookAtTest, BadCategoryTablesRaiseBeforeAnythingChanges) {
    struct Case {
        const char* tables;
        const char* error;
    } cases[] = {
        {"{a=0,b=0,c=0,d=0,e=0,f=0,g=0,h=0,i=0}, {}", "at most 8"},
        {"{a=6}, {}", "0 to 5"},
        {"{a=-1}, {}", "0 to 5"},
        {"{a=0/0}, {}", "0 to 5"},
    };
    // The cases are nine categories against a limit of eight, a level on each side of the range,
    // and 0/0. The last is NaN, for which a test like level < 0 or level > 5 is false, so the
    // range check has to reject it by other means. Each failure must leave the system
    // unconfigured, or the next case would be skipped as a second call.
    for (const Case& c : cases) {
        EXPECT_NE(Configure(c.tables).find(c.error), std::string::npos) << c.tables;
        EXPECT_FALSE(s->configured) << c.tables;
    }
    // Number keys read as their text, and the traversal goes on past them.
    ASSERT_EQ(Configure("{[12] = 1, Combat = 0, [3.5] = 2}, {CombatTargetName = 'Combat'}"), "");
    // Reading a number key as text with lua_tolstring changes the key in place and confuses
    // lua_next, so the text has to come from a copy. A count of 3 shows that the traversal got
    // through both number keys.
    EXPECT_EQ(s->categoryCount, 3u);
    EXPECT_GE(Category("12"), 0);
    EXPECT_EQ(s->combatCategory, Category("Combat"));
}

TEST_F(LookAtTest, TargetsOfACategoryHoldThirtyTwoAndRemovalMovesTheLastIn) {
    ASSERT_EQ(Configure("{Interest = 0}, {}"), "");
    // Interest is the only category, so it is index 0 throughout this test.
    const int64_t first = Add(Id(1), "Interest");
    const int64_t second = Add(Id(2), "Interest");
    Add(Id(3), "Interest");
    LookAt_RemoveTarget(s, first);
    ASSERT_EQ(s->targetCounts[0], 2);
    EXPECT_EQ(s->targets[0][0].targetId, Id(3)) << "the third moved into the first slot";
    // After the move the slots hold 3 and 2. The second handle still finds its own target, and
    // only 3 remains.
    LookAt_RemoveTarget(s, second);
    EXPECT_EQ(s->targets[0][0].targetId, Id(3));
    EXPECT_EQ(s->targetCounts[0], 1);
    // One target is left, and the 31 added here bring the category to exactly 32.
    for (uint32_t i = 1; i < 32; ++i) Add(Id(10 + i), "Interest");
    ASSERT_EQ(s->targetCounts[0], 32);
    const int64_t overflow = Add(Id(99), "Interest");
    EXPECT_NE(overflow, -1) << "a handle comes back";
    // The category is full, so nothing was stored even though a handle was returned. Only asking
    // the category, as below, shows whether a target is really there.
    EXPECT_EQ(s->targetCounts[0], 32);
    LookAt_RemoveTarget(s, overflow);
    EXPECT_EQ(s->targetCounts[0], 32) << "it names nothing";
    EXPECT_FALSE(LookAt_CategoryHasTarget(s, 0, Id(99)));
    // An undefined category stores nothing, but the handle counter still moves.
    const int32_t before = s->handleCounter;
    EXPECT_EQ(Add(Id(98), "Nowhere"), -1);
    EXPECT_EQ(s->handleCounter, before + 1);
}

// A banter line turns a listener and gives it back: only a live first forced target is saved,
// and it comes back only when asked. A restart empties the tables and keeps the level's settings.
TEST_F(LookAtTest, ForcedTargetsSaveTheFirstLiveOneAndTheResetKeepsTheSettings) {
    ASSERT_EQ(Configure("{Interest = 0, Combat = 1}, {MaxLookAtDistance = 9, CombatTargetName = 'Combat'}"),
              "");
    const uint64_t listener = Id(1), quest = Id(2), speaker = Id(3), other = Id(4);
    for (uint64_t id : {listener, quest, speaker, other}) world.Add(id, 0, 0);
    auto forced = [&] { return LookAt_FindEntry(s, listener)->forcedTarget; };
    LookAt_EnsureEntry(s, listener);
    LookAt_SetForcedTarget(s, listener, quest, false);
    // The last argument asks for the current forced target to be saved: quest is put aside here.
    // The next call finds something saved already and does not replace it with speaker.
    LookAt_SetForcedTarget(s, listener, speaker, true);
    LookAt_SetForcedTarget(s, listener, other, true); // the saved one stays the first
    EXPECT_EQ(forced(), other);
    LookAt_RestoreForcedTarget(s, listener, true);
    EXPECT_EQ(forced(), quest);
    LookAt_RestoreForcedTarget(s, listener, true);
    EXPECT_EQ(forced(), 0u) << "restored once: the saved target went with it";
    LookAt_SetForcedTarget(s, listener, quest, false);
    LookAt_SetForcedTarget(s, listener, speaker, true);
    // With false the forced target is cleared and the saved quest is not brought back.
    LookAt_RestoreForcedTarget(s, listener, false);
    EXPECT_EQ(forced(), 0u);
    LookAt_SetForcedTarget(s, listener, Id(40), false); // not live: nothing to save
    LookAt_SetForcedTarget(s, listener, speaker, true);
    LookAt_RestoreForcedTarget(s, listener, true);
    // Id(40) was never added to the world, so it was not worth saving. The 0 also shows that the
    // quest saved earlier did not survive the restore with false.
    EXPECT_EQ(forced(), 0u);

    const int32_t combat = Category("Combat");
    ASSERT_GE(combat, 0);
    Add(quest, "Interest");
    ASSERT_GE(LookAt_AddPriorityOverride(s, listener, Category("Interest"), 2), 0);
    // Unlike Construct, the reset keeps the categories and settings. That matters because settings
    // are taken only once per run.
    LookAt_Reset(s);
    EXPECT_FALSE(LookAt_HasEntry(s, listener));
    EXPECT_EQ(s->targetCounts[Category("Interest")], 0);
    // Counting starts again from 0, so handles kept from before the reset must not be used any
    // more.
    EXPECT_EQ(s->handleCounter, 0);
    EXPECT_EQ(s->firstFreeNode, 0) << "the override's node is back in the pool";
    EXPECT_TRUE(s->configured);
    EXPECT_EQ(s->settings.MaxLookAtDistance, 9);
    EXPECT_EQ(Category("Combat"), combat);
    EXPECT_EQ(s->combatCategory, combat);
}

TEST_F(LookAtTest, OverridesStackNewestFirstAndDisableKeepsTheEaseOut) {
    ASSERT_EQ(Configure("{Interest = 0}, {}"), "");
    const uint64_t guard = Id(1);
    world.Add(guard, 0, 0);
    const int32_t a = LookAt_AddPriorityOverride(s, guard, 0, 1);
    const int32_t b = LookAt_AddPriorityOverride(s, guard, 0, 3);
    const LookAtOverrideNode* head = LookAt_FindOverrideList(s, guard);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->level, 3);
    EXPECT_EQ(int32_t(head->id), b);
    LookAt_RemovePriorityOverride(s, guard, b);
    EXPECT_EQ(LookAt_FindOverrideList(s, guard)->id, uint32_t(a));
    // The pool runs dry at 512 nodes; one node is still taken.
    int32_t last = 0;
    // Override a still holds one node, so 511 of these 512 calls succeed and the last finds the
    // pool empty.
    for (int32_t i = 0; i < kLookAtNodeCount; ++i) last = LookAt_AddPriorityOverride(s, guard, 0, 2);
    EXPECT_EQ(last, -1);
    LookAt_RemoveEntry(s, guard);
    EXPECT_NE(LookAt_AddPriorityOverride(s, guard, 0, 2), -1) << "removing the entry gave its nodes back";

    LookAt_Enable(s, guard);
    LookAtActionOverrides o;
    // A value counts only while its isNull flag is 0, so all flags are raised first and then
    // lowered for the values the action really sets.
    for (uint8_t& n : o.isNull) n = 1;
    o.value[13] = 9.0f, o.isNull[13] = 0; // EaseOutSpeed
    o.value[12] = 8.0f, o.isNull[12] = 0; // EaseInSpeed
    LookAtEntry* e = LookAt_FindEntry(s, guard);
    LookAt_ApplyOverrides(e, o);
    EXPECT_FLOAT_EQ(e->params[kEaseInSpeed], 8.0f);
    // Disabling puts the ease-in back from 8 to the soldier's 1.5, but leaves the ease-out at the
    // action's 9 instead of the soldier's 2.5.
    LookAt_Disable(s, guard);
    EXPECT_FLOAT_EQ(e->params[kEaseOutSpeed], 9.0f);
    EXPECT_FLOAT_EQ(e->params[kEaseInSpeed], 1.5f);
    EXPECT_FALSE(LookAt_IsEnabled(e));

    // Nested script nodes: the first applies its values, the last stop disables.
    LookAtActionOverrides first, second;
    for (uint8_t& n : first.isNull) n = 1;
    for (uint8_t& n : second.isNull) n = 1;
    first.value[2] = 80.0f, first.isNull[2] = 0; // MaxHeadLeftTurnAngle
    second.value[2] = 10.0f, second.isNull[2] = 0;
    LookAt_PushScriptNode(s, guard, first);
    // The second node only raises the count to 2, so its limit of 10 is ignored and 80 stands. The
    // first pop brings the count to 1 and the creature stays enabled; the second brings it to 0,
    // disables it and restores 70.
    LookAt_PushScriptNode(s, guard, second);
    EXPECT_FLOAT_EQ(e->params[kMaxHeadLeftTurnAngle], 80.0f);
    LookAt_PopScriptNode(s, guard);
    EXPECT_TRUE(LookAt_IsEnabled(e));
    LookAt_PopScriptNode(s, guard);
    EXPECT_FALSE(LookAt_IsEnabled(e));
    EXPECT_FLOAT_EQ(e->params[kMaxHeadLeftTurnAngle], 70.0f);
    // The count must not drop below 0, or the next push would no longer be taken for the first
    // one.
    LookAt_PopScriptNode(s, guard); // an extra stop changes nothing
    EXPECT_EQ(e->scriptNodes, 0);
}

TEST_F(LookAtTest, AnglesAndTheNoTargetAnswer) {
    const uint64_t guard = Id(1), post = Id(2);
    world.Add(guard, 0, 0);
    world.Add(post, 0, -5);
    EXPECT_FALSE(LookAt_HasEntry(s, guard));
    // No real angle lies outside -180 to 180, so -181 can stand for having no target.
    EXPECT_EQ(LookAt_GetHorizontalAngle(s, guard), -181.0f);
    EXPECT_TRUE(LookAt_HasEntry(s, guard)) << "the query made the entry";
    LookAtFrame f;
    world.SoldierFrame(guard, &f);
    // Positive angles are to the left and upwards. The point (-5, 0, -5) is as far left as ahead,
    // giving 45, and (0, 5, -5) is as high as it is far, also 45.
    const float ahead[3] = {0, 0, -5}, right[3] = {5, 0, 0}, left[3] = {-5, 0, -5}, up[3] = {0, 5, -5};
    EXPECT_NEAR(LookAt_HorizontalAngleTo(f, ahead), 0.0f, 1e-3f);
    EXPECT_NEAR(LookAt_HorizontalAngleTo(f, right), -90.0f, 1e-3f);
    EXPECT_NEAR(LookAt_HorizontalAngleTo(f, left), 45.0f, 1e-3f);
    const float head[3] = {0, 0, 0};
    EXPECT_NEAR(LookAt_VerticalAngleTo(f, head, up), 45.0f, 1e-3f);
    // The target is set by hand because no update runs in this test to choose one.
    LookAt_FindEntry(s, guard)->currentTarget = post;
    EXPECT_NEAR(LookAt_GetHorizontalAngle(s, guard), 0.0f, 1e-3f);
}

TEST_F(LookAtTest, RoundRobinGivesEachEnemyEveryFourthFrameAndThePlayerSideEverySecond) {
    ASSERT_EQ(Configure("{Interest = 0}, {}"), "");
    const uint64_t hero = Id(1), companion = Id(2), post = Id(20);
    world.Add(hero, 0, 0).playerSide = true;
    world.Add(companion, 1, 0).playerSide = true;
    for (uint32_t i = 0; i < 4; ++i) world.Add(Id(3 + i), float(i), 2);
    world.Add(post, 0, -5).soldier = false;
    world.player = hero;
    Add(post, "Interest");
    for (uint64_t id : world.order) LookAt_Enable(s, id);
    // Eight frames give the player side 8 / 2 = 4 turns each and the four enemies 8 / 4 = 2 each.
    // The post is the only target, so each turn costs one ray and the ray count equals the turns.
    for (int frame = 0; frame < 8; ++frame) LookAt_Update(s);
    EXPECT_EQ(world.turns[hero], 4);
    EXPECT_EQ(world.turns[companion], 4);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(world.turns[Id(3 + i)], 2) << i;
}

TEST_F(LookAtTest, ChoiceByLevelDistanceForcedAndSight) {
    ASSERT_EQ(Configure("{Near = 0, Second = 1, Last = 5}, {}"), "");
    const uint64_t guard = Id(1), a = Id(2), b = Id(3), behind = Id(4), hidden = Id(5);
    world.Add(guard, 0, 0);
    Enable(guard);
    world.Add(a, 0, -10).soldier = false;
    world.Add(b, 0.5f, -10).soldier = false;
    Add(a, "Near");
    Add(b, "Second");
    LookAt_Update(s);
    EXPECT_EQ(Looking(guard), a) << "the same distance: the lower level wins";
    // The level-1 one wins once it is more than DiffPerPriority nearer.
    world.bodies[b].position[2] = -4.5f;
    LookAt_Update(s);
    // b is now about 4.53 away against 10 for a. That lead of about 5.47 outweighs the one level
    // between them.
    EXPECT_EQ(Looking(guard), b);
    // Out of sight: the next one.
    world.blocked.push_back(b);
    LookAt_Update(s);
    EXPECT_EQ(Looking(guard), a);
    // A level-5 target is never chosen, even alone, unless it is forced; a forced one behind
    // the creature and out of sight is chosen.
    world.Add(behind, 0, 5).soldier = false;
    world.Add(hidden, 0, -2).soldier = false;
    world.blocked = {a, b, hidden};
    Add(hidden, "Last");
    Add(behind, "Second");
    LookAt_Update(s);
    EXPECT_EQ(Looking(guard), 0u) << "a and b hidden, the level-5 one not chosen, the other behind";
    // The target behind is 180 degrees off, well past the 70-degree head limit, yet forcing it
    // skips that check as well as the choice by level and distance.
    LookAt_SetForcedTarget(s, guard, behind, false);
    LookAt_Update(s);
    EXPECT_EQ(Looking(guard), behind);
    LookAtInfo info;
    LookAt_GetInfo(s, guard, &info);
    EXPECT_EQ(info.forced, 1);
    // The 0.5 is the offset given when the target was added, so a forced target still takes its
    // offset from its stored record.
    EXPECT_FLOAT_EQ(info.targetOffset[1], 0.5f);
    EXPECT_FLOAT_EQ(info.MaxHeadLeftTurnAngle, 70.0f);
    LookAt_SetForcedTarget(s, guard, hidden, false);
    LookAt_Update(s);
    EXPECT_EQ(Looking(guard), hidden) << "forcing wins at level 5 too";
}

TEST_F(LookAtTest, PrivateTargetsScreenBoxAndCombat) {
    ASSERT_EQ(Configure("{Near = 0, Screen = 2, Fight = 1}, {CombatTargetName = 'Fight'}"), "");
    const uint64_t hero = Id(1), guard = Id(2), mine = Id(3), side = Id(4), foe = Id(5);
    world.Add(hero, 0, 0).playerSide = true;
    world.Add(guard, 3, 0);
    world.player = hero;
    Enable(hero);
    Enable(guard);
    world.Add(mine, 3, -5).soldier = false;
    // An owner other than 0 makes the target private: the guard could see it straight ahead but
    // must not get it.
    const int64_t private_ = Add(mine, "Near", hero);
    LookAt_Update(s);
    EXPECT_EQ(Looking(hero), mine);
    EXPECT_EQ(Looking(guard), 0u) << "the hero's private target";
    // For the player a level-2 target outside its box is no candidate; a wide box admits it.
    LookAt_RemoveTarget(s, private_);
    world.Add(side, 5, -8).soldier = false;
    // At x = 5 the target projects to 0.75, which is 0.25 from the centre: too far out for a box
    // of 0.2, but inside one of 0.8. The guard has no box to satisfy and takes it either way.
    const int64_t narrow = Add(side, "Screen", 0, 0.2f);
    LookAt_Update(s);
    EXPECT_EQ(Looking(hero), 0u);
    EXPECT_EQ(Looking(guard), side) << "the box is the player's only";
    LookAt_RemoveTarget(s, narrow);
    Add(side, "Screen", 0, 0.8f);
    LookAt_Update(s);
    EXPECT_EQ(Looking(hero), side);
    // In combat only the combat category: the guard's fight target competes for its turn.
    world.Add(foe, 3, -3).soldier = true;
    world.bodies[guard].fightTarget = foe;
    world.inCombat = true;
    // Two updates are enough for both the hero and the guard to get a turn under the combat rules.
    for (int i = 0; i < 2; ++i) LookAt_Update(s);
    EXPECT_EQ(Looking(guard), foe);
    // The fight target is a candidate only while the guard chooses, so it never builds up in the
    // shared category table.
    EXPECT_EQ(s->targetCounts[Category("Fight")], 0) << "the fight target lasts the turn";
    EXPECT_EQ(Looking(hero), 0u) << "nothing in the combat category for the hero";
}

TEST_F(LookAtTest, CameraHeadTrackFollowsTheViewUntilItStaysOutsideTheHeadRange) {
    ASSERT_EQ(Configure("{Near = 0}, {IdleLookAtTimer = 0.1}"), "");
    const uint64_t hero = Id(1);
    world.Add(hero, 0, 0).playerSide = true;
    world.player = hero;
    Enable(hero);
    LookAt_Update(s);
    LookAtInfo info;
    LookAt_GetInfo(s, hero, &info);
    EXPECT_EQ(info.cameraHeadTrackActive, 1);
    // The view direction is the camera's z axis negated and scaled by 100: (0, 0, 1) gives -100 on
    // z.
    EXPECT_FLOAT_EQ(info.cameraLookDirection[2], -100.0f);
    // Behind the hero (past 70 + 35 degrees) for longer than the idle timer: tracking stops.
    world.cameraZ[2] = -1;
    // The view is now 180 degrees from where the hero faces, against a limit of 105. At the
    // world's step of 1/30, six updates come to 0.2, past the timer of 0.1.
    for (int i = 0; i < 6; ++i) LookAt_Update(s);
    LookAt_GetInfo(s, hero, &info);
    EXPECT_EQ(info.cameraHeadTrackActive, 0);
    // A disabled player's ease-out reads three times larger.
    LookAt_Disable(s, hero);
    LookAt_GetInfo(s, hero, &info);
    // The soldier's own ease-out is 2.5, and 2.5 times 3 is 7.5.
    EXPECT_FLOAT_EQ(info.EaseOutSpeed, 7.5f);
    LookAtInfo none;
    LookAt_GetInfo(s, Id(40), &none);
    EXPECT_EQ(none.targetId, 0u);
    // Asking for the info of an unknown creature makes no entry, unlike the angle query, which
    // does.
    EXPECT_FALSE(LookAt_HasEntry(s, Id(40)));
}

TEST_F(LookAtTest, AFullEntryTableRefusesTheNextCreature) {
    // None of these ids is in the world, so making an entry does not check that the creature is
    // live. Only the clean-up below does.
    for (uint32_t i = 0; i < kLookAtEntrySlots; ++i) ASSERT_NE(LookAt_EnsureEntry(s, Id(i + 1)), nullptr);
    EXPECT_EQ(LookAt_EnsureEntry(s, Id(500)), nullptr);
    EXPECT_NE(LookAt_EnsureEntry(s, 0), nullptr) << "id 0 has its own entry";
    // Stale entries go: a gone creature's slot is free again.
    world.Add(Id(1), 0, 0);
    LookAt_RemoveStale(s);
    EXPECT_TRUE(LookAt_HasEntry(s, Id(1))) << "a live creature keeps its entry";
    EXPECT_FALSE(LookAt_HasEntry(s, Id(2)));
    EXPECT_NE(LookAt_EnsureEntry(s, Id(500)), nullptr) << "the gone creatures' slots are free again";
}

TEST_F(LookAtTest, TheGameLibraryFunctionsReachTheProgramsSystem) {
    // The Lua functions work on the program's one system, so s points there for this test. The
    // fixture's own system is kept aside and put back at the end for TearDown to delete.
    LookAtSystem* own = s;
    s = LookAt_GetSystem();
    LookAt_Construct(s);
    // Objects are numbers here: the reader stands in for the Lua host's boxes.
    LookAtLua_Init([](lua_State* l, int index) -> uint64_t {
        // Anything that is not a number reads as id 0, which the functions report as an unbox
        // error.
        return lua_type(l, index) == LUA_TNUMBER ? uint64_t(lua_tointeger(l, index)) : 0;
    });
    lua_register(L, "SetLookAtStaticInfo", &LookAtLua_SetLookAtStaticInfo);
    lua_register(L, "GetHorizontalLookAtAngle", &LookAtLua_GetHorizontalLookAtAngle);
    lua_register(L, "GetVerticalLookAtAngle", &LookAtLua_GetVerticalLookAtAngle);
    lua_register(L, "SetPlayerCameraHeadtrackActive", &LookAtLua_SetPlayerCameraHeadtrackActive);
    const uint64_t guard = Id(1), post = Id(2);
    world.Add(guard, 0, 0);
    // The horizontal distance is the square root of 25 + 25, the same as the height, so the upward
    // angle is 45. Going 5 left and 5 ahead gives 45 to the side as well.
    world.Add(post, -5, -5).position[1] = std::sqrt(50.0f); // 45 degrees up
    luaL_openlibs(L);
    lua_pushinteger(L, lua_Integer(guard));
    lua_setglobal(L, "guard");
    // Returns the error text or the value on top of the stack. That value must be a string or a
    // number, since lua_tostring gives null for other types and std::string cannot be built from
    // null. Leftovers stay on the stack, so it is cleared between calls.
    auto run = [this](const char* code) {
        if (luaL_dostring(L, code) != 0) return std::string(lua_tostring(L, -1));
        return lua_gettop(L) > 0 ? std::string(lua_tostring(L, -1)) : std::string();
    };
    // A nil settings table is accepted and still counts as configuring. The angle is -181 because
    // the guard has no target yet.
    EXPECT_EQ(
        run("SetLookAtStaticInfo({Interest = 0}, nil) return tostring(GetHorizontalLookAtAngle(guard))"),
        "-181");
    EXPECT_TRUE(s->configured);
    EXPECT_EQ(s->cameraHeadTrackActive, 1);
    LookAt_FindEntry(s, guard)->currentTarget = post;
    lua_settop(L, 0);
    EXPECT_EQ(run("return string.format('%.1f %.1f', GetHorizontalLookAtAngle(guard), "
                  "GetVerticalLookAtAngle(guard))"),
              "45.0 45.0");
    lua_settop(L, 0);
    run("SetPlayerCameraHeadtrackActive(nil)");
    EXPECT_EQ(s->cameraHeadTrackActive, 0);
    run("SetPlayerCameraHeadtrackActive(0)");
    EXPECT_EQ(s->cameraHeadTrackActive, 1) << "0 is true in Lua";
    // No object: the unbox error naming the class, for either angle and for no argument at all.
    for (const char* call : {"return GetHorizontalLookAtAngle('nobody')", "return GetVerticalLookAtAngle()"})
        EXPECT_NE(run(call).find("as a 'GameObject'"), std::string::npos) << call;
    // The reader and the system belong to the whole program, so both are put back to a clean start
    // before the fixture's system returns.
    LookAtLua_Init(nullptr);
    LookAt_Construct(s);
    s = own;
}

TEST_F(LookAtTest, RequestsKeepOneTargetPerCategoryAndIgnoreUnknownNames) {
    // The requests reach the program's one system.
    LookAtSystem* own = s;
    s = LookAt_GetSystem();
    LookAt_Construct(s);
    ASSERT_EQ(Configure("{Interest = 0, Near = 2}, {}"), "");
    const uint64_t shrine = Id(7), guard = Id(8);
    world.Add(shrine, 0, -5).soldier = false;
    world.Add(guard, 0, 0);
    // The handles start at -2 so that a refusal, written as -1, can be told from a handle that was
    // never written.
    int64_t first = -2, second = -2, unknown = -2, mine = -2, over = -2;
    GlobalTarget::AddGlobalLookAtTargetRequest add(shrine, StringHash64NoCase("Interest"));
    add.handle = &first;
    add.Execute(nullptr);
    add.handle = &second;
    // Running the same request again finds the shrine already in Interest and writes -1, so the
    // first handle remains the one to remove it with.
    add.Execute(nullptr);
    EXPECT_NE(first, -1);
    EXPECT_EQ(second, -1) << "the shrine is in the category already";
    GlobalTarget::AddGlobalLookAtTargetRequest elsewhere(shrine, StringHash64NoCase("Nowhere"));
    elsewhere.handle = &unknown;
    elsewhere.Execute(nullptr);
    EXPECT_EQ(unknown, -1);
    PrivateTarget::AddLookAtTargetRequest privately;
    privately.ownerId = guard, privately.targetId = shrine,
    privately.categoryHash = StringHash64NoCase("Near");
    privately.handle = &mine;
    privately.Execute(nullptr);
    const LookAtTargetSlot& slot = s->targets[Category("Near")][0];
    EXPECT_EQ(slot.ownerId, guard);
    EXPECT_EQ(slot.boxWidth, -1.0f) << "never in the player's box";
    PriorityOverride::AddLookAtPriorityOverrideRequest o;
    o.creatureId = guard, o.categoryHash = StringHash64NoCase("Near"), o.level = 0, o.handle = &over;
    o.Execute(nullptr);
    // The system was just constructed, so this override takes node 0. 0 is therefore a valid
    // handle, and callers must test for -1 instead.
    EXPECT_EQ(over, 0);
    PriorityOverride::RemoveLookAtPriorityOverrideRequest back;
    back.creatureId = guard, back.handle = over;
    back.Execute(nullptr);
    // Removing a creature's last override leaves no list at all, so callers must expect null here.
    EXPECT_EQ(LookAt_FindOverrideList(s, guard), nullptr);
    GlobalTarget::ForceLookAtToObjectRequest force;
    force.creatureId = guard, force.targetId = shrine;
    force.Execute(nullptr);
    EXPECT_EQ(LookAt_FindEntry(s, guard)->forcedTarget, shrine);
    GlobalTarget::ClearForcedLookAtToObjectRequest clear;
    clear.creatureId = guard;
    clear.Execute(nullptr);
    EXPECT_EQ(LookAt_FindEntry(s, guard)->forcedTarget, 0u);
    GlobalTarget::RemoveGlobalLookAtTargetRequest remove;
    remove.handle = first;
    remove.Execute(nullptr);
    EXPECT_FALSE(LookAt_CategoryHasTarget(s, Category("Interest"), shrine));
    // The program's system is wiped so that its categories and targets do not reach later tests,
    // and then s goes back to the one TearDown may delete.
    LookAt_Construct(s);
    s = own;
}

} // namespace
