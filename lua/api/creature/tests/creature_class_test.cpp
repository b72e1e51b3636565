// "Creature" boxes and finders called from scripts: the class a box keeps, what LuaToSoldier
// accepts, hostility, the radius finders' order and their 40-entry limit, collision prediction,
// the iterator over a list that loses a creature, and "no value" answers.
#include "lua/api/creature/tests/creature_test_world.h"

#include "core/text/string_hash.h"
#include "lua/api/lua_large_integer.h"

namespace {

using creaturetest::Brain;
using creaturetest::CreatureTest;
using creaturetest::Doubles;

// Scripts run against creatures placed by the shared fixture, and most checks compare the text a
// chunk returns, an error coming back as text that starts with "error: ". The service doubles
// supply the world around the creatures: which team is hostile to which, and what each creature
// targets. The finder tests write a number into each creature's first meter record so that a
// result list can be read back in order. A test that swaps a brain by hand puts it back before it
// ends, as one of those brains lives on the test's stack.
TEST_F(CreatureTest, ABoxKeepsTheClassOfItsFirstPushAndEveryClassReadsAsACreature) {
    goSoldier* hero = Creature("hero", Brain::kPlayer);
    goSoldier* grunt = Creature("grunt", Brain::kAI);
    goSoldier* deer = Creature("deer", Brain::kNone);
    const struct {
        const char* name;
        const char* cls;
        goSoldier* creature;
    } cases[] = {{"hero", "Player", hero}, {"grunt", "AI", grunt}, {"deer", "Creature", deer}};
    for (const auto& c : cases) {
        lua_getglobal(L, c.name);
        EXPECT_STREQ(LuaGetClassName(L, -1), c.cls) << c.name;
        EXPECT_EQ(LuaToSoldier(L, -1), c.creature) << c.name;
        lua_pop(L, 1);
        EXPECT_EQ(Run(std::string("return ") + c.name + ":IsDead()"), "false") << c.name;
    }
    EXPECT_EQ(Run("return Creature.FindCreature(grunt) == grunt"), "true") << "memoized";

    // The deer gets an AI brain while Lua holds its box: the box stays a Creature box, still read.
    goAI later;
    // Brain and creature point at each other, so both links are set here and both are cleared
    // below. The brain is a local, and the creature must not keep its address once the test
    // returns.
    later.creature = deer;
    deer->brain = &later;
    lua_getglobal(L, "deer");
    EXPECT_STREQ(LuaGetClassName(L, -1), "Creature");
    EXPECT_EQ(LuaToSoldier(L, -1), deer);
    lua_pop(L, 1);
    deer->brain = nullptr;
    later.creature = nullptr;

    // A GameObject box, a table and nil are no creatures.
    EXPECT_EQ(Run("return grunt:IsDead(nil)"), "false");
    // rfind with position 0 compares only the start of the text, so the rest of the message is
    // left open.
    EXPECT_EQ(Run("return Creature.IsDead({})").rfind("error: ", 0), 0u);
}

TEST_F(CreatureTest, AnAIBoxResolvesThroughItsObjectsCurrentController) {
    goSoldier* grunt = Creature("grunt", Brain::kAI);
    lua_getglobal(L, "grunt");
    // An AI box is read in two steps, from its object to the controller and from there to the
    // creature that controller drives. The checks below break each step in turn.
    EXPECT_EQ(LuaToSoldier(L, -1), grunt);
    // The controller now drives another body: the box follows the controller.
    goSoldier* other = Creature("other", Brain::kNone);
    goCreatureController* brain = grunt->GetController();
    // Only the controller's link changes. The grunt still has its brain, yet the box now gives the
    // other creature.
    brain->creature = other;
    EXPECT_EQ(LuaToSoldier(L, -1), other);
    // No controller: the AI box stands for nothing.
    grunt->brain = nullptr;
    // The box itself is still on the stack and valid as a Lua value; it just resolves to null,
    // which a method call reports as a failed unboxing.
    EXPECT_EQ(LuaToSoldier(L, -1), nullptr);
    EXPECT_EQ(Run("return grunt:IsDead()").rfind("error: Failed to unbox argument 1 as a 'Creature'", 0), 0u);
    // Both links go back to what the fixture made.
    grunt->brain = brain;
    brain->creature = grunt;
    lua_pop(L, 1);
}

TEST_F(CreatureTest, FindCreatureAndHashCreatureID) {
    Creature("hero", Brain::kPlayer);
    // A game object with no creature on it, for which FindCreature answers nil.
    Spawn("rock");
    // A find that fails gives one nil, even when called without an argument, so select('#') counts
    // 1. AlertConsumableUsed returns no value at all and counts 0.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return Creature.FindCreature(hero) == hero", "true"},
        {"return Creature.FindCreature(rock)", "nil"},
        {"return Creature.FindCreature('nobody')", "nil"},
        {"return Creature.FindCreature(5)", "nil"},
        {"return select('#', Creature.FindCreature())", "1"},
        {"return Creature.HashCreatureID('hero') == Creature.HashCreatureID('HERO')", "true"},
        {"return Creature.HashCreatureID('') == Creature.HashCreatureID(0)", "false"},
        {"return select('#', Creature.AlertConsumableUsed(1, 2))", "0"},
        {"return Creature.Foot.kNone + Creature.TraversePath.kInvalid + "
         "Creature.InfluenceConeDecay.kQuadraticDecay",
         "8"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;
    // luaL_dostring leaves its result on the stack, where the large integer is read directly
    // instead of as text. The stack is emptied between the reads.
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, "return Creature.HashCreatureID('')"), LUA_OK);
    EXPECT_EQ(LuaToLargeIntegerOrZero(L, -1), 0);
    lua_settop(L, 0);
    ASSERT_EQ(luaL_dostring(L, "return Creature.HashCreatureID('Player')"), LUA_OK);
    // The cast makes the signed value comparable with the unsigned hash, also when the top bit is
    // set.
    EXPECT_EQ(uint64_t(LuaToLargeIntegerOrZero(L, -1)), StringHash64NoCase("PLAYER"));
    lua_settop(L, 0);
    EXPECT_EQ(Run("return Creature.HashCreatureID({})").rfind("error: bad argument #1", 0), 0u);
}

TEST_F(CreatureTest, HostilityIsDirectedAndNeverWithItself) {
    // The last argument is the team.
    Creature("a", Brain::kAI, 0, 0, 0, 3);
    Creature("b", Brain::kAI, 0, 0, 0, 4);
    // The pair reads "team 3 is hostile to team 4" and says nothing about the other direction.
    Doubles::Current().hostile = {{3, 4}};
    EXPECT_EQ(Run("return a:IsHostile(b)"), "true");
    EXPECT_EQ(Run("return b:IsHostile(a)"), "false") << "team 3 is not in team 4's list";
    EXPECT_EQ(Run("return a:IsHostile(a)"), "false");
    // A nil argument and a nil receiver raise different messages, which the two checks keep apart.
    EXPECT_EQ(Run("return a:IsHostile(nil)"), "error: Unable to unbox Creature -- missing argument #2?");
    EXPECT_EQ(Run("return a.IsHostile(nil, a)").rfind("error: Failed to unbox argument 1 as a 'Creature'", 0),
              0u);
}

// The names of a finder's result, in order.
std::string Names(CreatureTest& t, const std::string& call) {
    // Gives the hit points of the listed creatures in list order, such as "5 3 1", and an empty
    // string for an empty list. A creature without a game object would show as '?'.
    return t.Run("local out = {} for i, c in ipairs(" + call +
                 ") do out[#out + 1] = c:GetGameObject() and tostring(c:GetHitPoints()) or '?' end "
                 "return table.concat(out, ' ')");
}

TEST_F(CreatureTest, FindersReturnTheFarthestFirstAndTheCallerIsItsOwnFriend) {
    goSoldier* self = Creature("self", Brain::kAI, 0, 0, 0, 1);
    goSoldier* one = Creature("one", Brain::kAI, 1, 0, 0, 2);
    goSoldier* five = Creature("five", Brain::kAI, 0, 0, 5, 2);
    goSoldier* three = Creature("three", Brain::kAI, 0, 3, 0, 2);
    goSoldier* ten = Creature("ten", Brain::kAI, 10, 0, 0, 2);
    goSoldier* hero = Creature("hero", Brain::kPlayer, 0, 0, -2, 1);
    // Each value equals the creature's distance from the caller, so the expected strings below
    // read as distances.
    for (goSoldier* c : {self, one, five, three, ten, hero}) // the health meter names them
        c->meterRecords[0].value = float(c == hero    ? 2
                                         : c == five  ? 5
                                         : c == three ? 3
                                         : c == ten   ? 10
                                         : c == one   ? 1
                                                      : 0);
    Doubles::Current().hostile = {{1, 2}};
    // The limit is inclusive: the creature at exactly 5 is found.
    EXPECT_EQ(Names(*this, "self:FindEnemies(5)"), "5 3 1") << "5 is within, 10 is not";
    EXPECT_EQ(Names(*this, "self:FindFriendlies(5)"), "2 0") << "the player and the caller";
    EXPECT_EQ(Names(*this, "self:FindEnemies(0.5)"), "");
    // A nil receiver gives no value here, where IsHostile raises an error.
    EXPECT_EQ(Run("return select('#', self.FindEnemies(nil, 5))"), "0");
    EXPECT_NE(Run("return self:FindEnemies('x')").find("number expected"), std::string::npos);
}

TEST_F(CreatureTest, AFinderKeepsTheFortyNearestOfMoreCandidates) {
    Creature("self", Brain::kAI, 0, 0, 0, 1);
    // 41 enemies at 1 ... 41, examined farthest first: the 41st examined is the nearest.
    for (int i = 41; i >= 1; --i) {
        // Every enemy gets its own global and a hit point value equal to its distance.
        const std::string name = "e" + std::to_string(i);
        Creature(name.c_str(), Brain::kAI, float(i), 0, 0, 2)->meterRecords[0].value = float(i);
    }
    Doubles::Current().hostile = {{1, 2}};
    EXPECT_EQ(Run("return #self:FindEnemies(100)"), "40");
    // The kept ones are 1 to 40, still listed farthest first. The nearest enemy is examined when
    // the list is already full, so the finder must give up its farthest entry for it; refusing
    // late candidates would have lost 1 and kept 41.
    EXPECT_EQ(
        Run("local r = self:FindEnemies(100) return r[1]:GetHitPoints() .. ' ' .. r[40]:GetHitPoints()"),
        "40 1")
        << "the farthest (41) is dropped";
}

TEST_F(CreatureTest, CollisionPredictionCases) {
    goSoldier* self = Creature("self", Brain::kAI); // radius 0.6 facing -z
    // The examiner stays at the origin, and each row is a fresh situation with one other creature.
    // In the overtaking row it closes a gap of 5 at 2.5 per second, so the centres meet after 2
    // seconds, well inside the look-ahead of 8.
    struct Case {
        const char* what;
        float x, z;           // the other's position
        float vx, vz;         // its velocity
        float selfVz;         // the examiner's velocity along z
        float time;           // look-ahead
        const char* expected; // "current future" or "" for no result
    } cases[] = {
        {"overlapping now", 0.5f, 0.5f, 0, 0, 0, 1, "3 3"},
        {"motionless apart", 0, -5, 0, 0, 0, 1, ""},
        {"look-ahead 0 sees only now", 0, -5, 0, 4, 0, 0, ""},
        {"overtakes it within the steps", 0, -5, 0, -0.5f, -3, 8, "1 2"},
        {"moving away", 0, -5, 0, -4, 0, 2, ""},
        {"the half step catches a pass", 0, -4, 0, 9, 0, 4, "1 1"},
        {"out of range", 0, -50, 0, 40, 0, 2, ""},
    };
    // In the passing row the other starts at -4 and moves at 9 per second: it crosses the origin
    // after about 0.44 seconds and is 5 beyond at 1 second, so looking at whole seconds only would
    // miss it. In the out-of-range row it would arrive after 1.25 seconds, but -50 lies outside
    // the search distance of 20.
    for (const Case& c : cases) {
        goSoldier* other = Creature("other", Brain::kAI, c.x, 0, c.z);
        other->velocity = Vec4_Set(c.vx, 0, c.vz, 0);
        self->velocity = Vec4_Set(0, 0, c.selfVz, 0);
        // An empty list becomes an empty string, the expected text for no result. A wrong creature
        // adds words to the answer, so the comparison fails even when both quadrants match.
        const std::string got = Run(
            "local r = self:FindCollisionCreatures(20, " + std::to_string(c.time) +
            ") if #r == 0 then return '' end return r[1].CurrentQuadrant .. ' ' .. r[1].FutureQuadrant .. "
            "(r[1].Creature == other and '' or ' wrong creature')");
        EXPECT_EQ(got, c.expected) << c.what;
        // Removed before the next row, so each search has a single candidate.
        Kill(other);
    }
    EXPECT_EQ(Run("return select('#', self.FindCollisionCreatures(nil, 1, 1))"), "0");
}

TEST_F(CreatureTest, PlayerOnlyModeIsTakenOnlyForTheBooleanTrue) {
    goSoldier* self = Creature("self", Brain::kAI);
    // The player and the grunt both overlap the caller at the same distance, so only the third
    // argument decides which of them is reported.
    Creature("hero", Brain::kPlayer, 0.5f, 0, 0.5f);
    Creature("grunt", Brain::kAI, -0.5f, 0, 0.5f);
    (void)self;
    EXPECT_EQ(Run("return #self:FindCollisionCreatures(5, 1, true)"), "1");
    EXPECT_EQ(Run("return self:FindCollisionCreatures(5, 1, true)[1].Creature == hero"), "true");
    EXPECT_EQ(Run("return self:FindCollisionCreatures(5, 1, 1)[1].Creature == grunt"), "true")
        << "1 is not true: the AI list";
}

TEST_F(CreatureTest, TheIteratorSkipsACreatureDestroyedMidLoop) {
    Creature("a", Brain::kAI);
    goSoldier* b = Creature("b", Brain::kNone);
    Creature("c", Brain::kPlayer);
    // A Lua C function cannot capture, so the fixture travels as an upvalue and is read back in
    // the callback.
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(
        L,
        [](lua_State* S) {
            auto* self = static_cast<CreatureTest*>(lua_touserdata(S, lua_upvalueindex(1)));
            goSoldier* victim = LuaToSoldier(S, 1);
            // A box that no longer resolves to a creature is ignored.
            if (victim != nullptr) static_cast<CreatureTest*>(self)->Kill(victim);
            return 0;
        },
        1);
    lua_setglobal(L, "kill");
    // The kill comes while the loop stands on its first creature, before b has had its turn. An
    // iterator that held plain pointers would then step onto a destroyed creature.
    EXPECT_EQ(
        Run("local n = 0 for c in Creature.IterateAllCreatures() do n = n + 1 if n == 1 then kill(b) end end "
            "return n"),
        "2")
        << "a, then c; b is gone";
    (void)b;
}

TEST_F(CreatureTest, NoValueAnswersCountZeroResults) {
    Creature("grunt", Brain::kAI);
    // Each call must push nothing. Comparing with nil would not show that, since Run reads nil and
    // no value alike; select('#') counts 1 for a nil and 0 for none.
    const char* calls[] = {
        "grunt:GetTargetCreature()", "grunt:GetActionRank()",          "grunt:GetActionRankOrdinal()",
        "grunt:LookupConstant('C')", "grunt:LookupFloatConstant('C')", "grunt:LookupHashConstant('C')",
        "grunt:GetFatalHitInfo()",   "grunt:IterateActiveWeapons()",   "grunt:GetContextConfigByName('C')",
        "grunt:GetLocomotionInfo()", "grunt:GetTraverseLink()",        "grunt:GetAttachmentGO('x')",
    };
    for (const char* call : calls)
        EXPECT_EQ(Run(std::string("return select('#', ") + call + ")"), "0") << call;
    // A field read always yields one value in Lua, so the missing POI shows as nil here.
    EXPECT_EQ(Run("return grunt.OwnedPOI"), "nil");
    EXPECT_EQ(Run("local n = 0 for c in Creature.IterateAllCreatures() do n = n + 1 end return n"), "1");
}

TEST_F(CreatureTest, TheTargetNamesALiveCreatureOnly) {
    goSoldier* hunter = Creature("hunter", Brain::kAI);
    goSoldier* prey = Creature("prey", Brain::kAI);
    LuaCreatureMoveState move;
    // The target is kept as a handle and not as a pointer, so it can be checked against the
    // creature that is alive now.
    move.target = prey->handle;
    // The double keeps its own copy, so the later changes go through its map and not through the
    // local.
    Doubles::Current().moves[hunter] = move;
    EXPECT_EQ(Run("return hunter:GetTargetCreature() == prey"), "true");
    // One flipped bit is enough for the handle to match no live creature, and the call then
    // returns no value.
    Doubles::Current().moves[hunter].target = prey->handle ^ 1; // a stale serial
    EXPECT_EQ(Run("return select('#', hunter:GetTargetCreature())"), "0");
    Doubles::Current().moves[hunter].target = prey->handle;
    // Both creatures were made without naming a team, and this pair makes their shared team
    // hostile to itself. Once it is cleared the hunter still targets the prey, but no longer
    // counts as hostile.
    Doubles::Current().hostile = {{1, 1}};
    EXPECT_EQ(Run("return prey:IsTargetedByHostileAI()"), "true");
    Doubles::Current().hostile.clear();
    EXPECT_EQ(Run("return prey:IsTargetedByHostileAI()"), "false");
}

} // namespace
