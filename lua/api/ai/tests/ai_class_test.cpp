// "AI" values over real creature bodies: what resolves (and stops resolving), the simple
// methods, the companion, a point of interest's verdict on the approach, and the guard that
// keeps one AI's script off another AI.
#include "lua/api/ai/lua_ai.h"

#include "framework/server/svr_client.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/interaction/poi_feature_context.h"
#include "lua/api/ai/lua_poi.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_poi_client.h"
#include "nav/wyp_server.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/api/object/lua_hierarchy_requests.h"
#include "lua/api/object/lua_local_requests.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_engine_module.h"
#include "lua/tests/lua_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using creaturetest::Brain;

// What the service lambdas in AIClassTest answer from and record into. They capture nothing and so
// reach it through g_ai; a test changes a field to change an answer, then reads back what a script
// call wrote.
struct AIWorld {
    goGameObject* companion = nullptr;
    bool idle = false;
    bool inLink = false;
    LuaAIActuator actuator{};
    std::vector<int> moves;
    uint64_t switches[3] = {};
    dc::tMotionParams motion{};
    int motionWrites = 0;
    FightKnowledgeInput knowledge{};
    FightIntent intent{};
    // Starts at 99, a value no test expects, so that a clearing write of 0 can be told from no
    // write.
    TypedHandle combatTarget = 99;
    AINotifications notifications{};
    const void* runningSlot = nullptr;
    float holdTime = 0.0f;
    int evaluations = 0;
    // Two names differ only in letter case, and the order matters, as lookups and lists follow it.
    // SetUp lets zones 1 and 3 contain the creature.
    std::vector<LuaAILeashZone> zones = {{1, "Ring"}, {2, "ring"}, {3, "Outer"}};
    uint64_t leash = 99;
    std::vector<std::string> deaths;
    std::vector<LuaCallbackTarget> deathTargets;
    std::vector<std::string> removed;
};
AIWorld* g_ai = nullptr;

// Adds the AI class and its services to the creature world: a Draugr and a Sentinel steered by an
// AI, and a Villager without a brain, so that a creature which must not pass as an AI is at hand.
class AIClassTest : public creaturetest::CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        g_ai = &world_;
        LuaAIClassInit();
        LuaAIServices services{};
        services.canAttack = [](goAI* ai) { return std::string(LuaAI_Name(ai)) == "Draugr"; };
        services.frameTime = [](goAI*) { return 0.25f; };
        services.companion = [] { return g_ai->companion; };
        services.aiIdleActive = [] { return g_ai->idle; };
        services.actuator = [](goSoldier*) { return &g_ai->actuator; };
        // which names the type behind the untyped pointer, so it must be tested before the cast.
        // The record is copied because the test reads it after the call has returned.
        services.setFightRecord = [](goAI*, int32_t which, const void* record) {
            if (which == kLuaAIFightKnowledge)
                g_ai->knowledge = *static_cast<const FightKnowledgeInput*>(record);
            if (which == kLuaAIFightIntent) g_ai->intent = *static_cast<const FightIntent*>(record);
            if (which == kLuaAICombatTarget) g_ai->combatTarget = *static_cast<const TypedHandle*>(record);
        };
        services.notifications = [](goAI*) -> const AINotifications* { return &g_ai->notifications; };
        services.runningSlot = [](goAI*) { return g_ai->runningSlot; };
        services.decisionHoldTime = [](goAI*) { return g_ai->holdTime; };
        services.evaluateTree = [](goAI*, const void*, float, DTreeSlotResult*) {
            ++g_ai->evaluations;
            return true;
        };
        services.leashZones = [](LuaAILeashZone* out, int32_t capacity) {
            int32_t n = 0;
            for (const LuaAILeashZone& z : g_ai->zones)
                if (n < capacity) out[n++] = z;
            return n;
        };
        services.zoneContains = [](uint64_t zone, const float*) { return zone == 1 || zone == 3; };
        services.setLeashZone = [](goAI*, uint64_t zone) { g_ai->leash = zone; };
        services.deathCallbackCount = [](goSoldier*) { return int32_t(g_ai->deaths.size()); };
        services.addDeathCallback = [](goSoldier*, const LuaCallbackTarget& target, const char* name) {
            g_ai->deaths.push_back(name);
            g_ai->deathTargets.push_back(target);
        };
        services.setSwitch = [](goAI*, int32_t field, uint64_t value) { g_ai->switches[field] = value; };
        services.contextBehaviourName = [](goAI*) { return g_ai->switches[kLuaAIContextBehaviourName]; };
        services.setMotionOverrides = [](goSoldier*, const dc::tMotionParams& o) {
            g_ai->motion = o;
            ++g_ai->motionWrites;
        };
        services.inTraverseLink = [](goSoldier*) { return g_ai->inLink; };
        services.defaultSpeed = [](goSoldier*) { return 4.5f; };
        services.pathDestination = [](goSoldier*, float out[3]) {
            out[0] = 1, out[1] = 2, out[2] = 3;
            return true;
        };
        // A NavPath stands in as a table marked navPath whose entries are Vectors.
        services.navPathPoints = [](lua_State* S, int index, float(*out)[4], int32_t capacity) -> int32_t {
            // Returns -1 for a value that is no path, which differs from 0, a path without points.
            if (!lua_istable(S, index)) return -1;
            lua_getfield(S, index, "navPath");
            const bool path = lua_toboolean(S, -1) != 0;
            lua_pop(S, 1);
            if (!path) return -1;
            int32_t n = 0;
            // Stops at the capacity or at the first entry that is no vector; LuaToVector writes
            // straight into out[n], and n grows only after a success.
            for (int i = 1; n < capacity; ++i, ++n) {
                lua_rawgeti(S, index, i);
                const bool point = LuaToVector(S, -1, out[n]);
                lua_pop(S, 1);
                if (!point) break;
            }
            return n;
        };
        LuaAIServices_Set(&services);
        LuaGameObjectLifeServices life{};
        life.removeAiCreature = [](goGameObject* object) {
            g_ai->removed.push_back(object->GetName());
            return true;
        };
        LuaGameObjectLifeServices_Set(&life);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassAI, L, -1);
        lua_settop(L, 0);
        draugr_ = Creature("Draugr", Brain::kAI);
        sentinel_ = Creature("Sentinel", Brain::kAI);
        villager_ = Creature("Villager", Brain::kNone);
    }
    // The services go first: their lambdas read g_ai, which must stay set as long as one of them
    // can be called.
    void TearDown() override {
        LuaGameObjectLifeServices_Set(nullptr);
        LuaAIServices_Set(nullptr);
        g_ai = nullptr;
        CreatureTest::TearDown();
    }
    AIWorld world_;
    goSoldier *draugr_ = nullptr, *sentinel_ = nullptr, *villager_ = nullptr;
};

TEST_F(AIClassTest, AnAIValueResolvesOnlyWhileItsCreatureIsSteeredByAnAI) {
    EXPECT_EQ(Run("return getmetatable(Draugr) == getmetatable(Sentinel)"), "true");
    lua_getglobal(L, "Draugr");
    EXPECT_EQ(LuaToAI(L, -1), draugr_->brain->AsAI());
    lua_getglobal(L, "Villager");
    EXPECT_EQ(LuaToAI(L, -1), nullptr) << "a creature box is no AI";
    lua_settop(L, 0);
    EXPECT_EQ(AIRequest_ResolveAI(GameObjectId_Of(draugr_->gameObject)), draugr_->brain->AsAI());
    // These two checks each change one part of an id that just resolved: first its valid bit is
    // cleared, then a kind bit is set.
    EXPECT_EQ(AIRequest_ResolveAI(GameObjectId_Of(draugr_->gameObject) & ~kGoIdValid), nullptr);
    EXPECT_EQ(AIRequest_ResolveAI(GameObjectId_Of(draugr_->gameObject) | (uint64_t(1) << kGoIdKindShift)),
              nullptr)
        << "a sub-object's id";
    EXPECT_EQ(Run("return debug.getmetatable(Draugr).__isnil(Draugr)"), "false");
    EXPECT_EQ(Run("return Draugr:GetCreature() == Draugr"), "true");

    // The brain leaves: the same value stops resolving.
    goCreatureController* brain = draugr_->brain;
    // Taking the brain away leaves the creature itself in place, so this checks that the value is
    // resolved anew at each use and not once when it was pushed.
    draugr_->brain = nullptr;
    EXPECT_EQ(Run("return debug.getmetatable(Draugr).__isnil(Draugr)"), "true");
    EXPECT_EQ(
        Run("return Draugr:GetFrameTime()"),
        "error: Failed to unbox argument 1 as a 'AI' during method call -- got a '(nil reference)' instead");
    // Put back so that the creature is whole again before teardown. Killing the Sentinel then
    // shows the second way for a value to stop resolving.
    draugr_->brain = brain;
    Kill(sentinel_);
    EXPECT_EQ(Run("return debug.getmetatable(Sentinel).__isnil(Sentinel)"), "true");
}

TEST_F(AIClassTest, SimpleMethodsAnswerFromTheAIAndDestroyIsPostedUnguarded) {
    EXPECT_EQ(Run("return Draugr:CanAttack()"), "true");
    EXPECT_EQ(Run("return Sentinel:CanAttack()"), "false");
    EXPECT_EQ(Run("return Draugr:GetFrameTime()"), "0.25");
    // Four separate results, not a table: the script collects them here, and the next check counts
    // them apart from their values.
    EXPECT_EQ(Run("return table.concat({Draugr:DebugGetColor()}, ',')"), "0,0,0,0");
    EXPECT_EQ(Run("return select('#', Draugr:DebugGetColor())"), "4");
    EXPECT_EQ(Run("return Draugr:IsHostile(Sentinel)"), "false") << "Creature's methods through the base";
    // RunScoped runs the script inside a request scope, and Run without one. Destroy posts a
    // request, so the same call works here and raises at the end of the test.
    EXPECT_EQ(RunScoped("Sentinel:Destroy()"), "");
    EXPECT_EQ(world_.removed, std::vector<std::string>{"Sentinel"});
    EXPECT_EQ(Run("Sentinel:Destroy()"), "error: No active request queue available");
}

TEST_F(AIClassTest, FindSonAnswersNothingNilOrTheCompanionsAI) {
    // select('#') counts results, which a comparison with nil cannot do: no result and one nil
    // look alike to ==.
    EXPECT_EQ(Run("return select('#', AI.FindSon())"), "0") << "no companion: no result at all";
    // A companion without an AI yields one nil, unlike no companion at all.
    world_.companion = villager_->gameObject;
    EXPECT_EQ(Run("return select('#', AI.FindSon()) == 1 and AI.FindSon() == nil"), "true");
    world_.companion = sentinel_->gameObject;
    EXPECT_EQ(Run("return AI.FindSon() == Sentinel"), "true");
    EXPECT_EQ(Run("return AI.IsAIIdleActive()"), "false");
    world_.idle = true;
    EXPECT_EQ(Run("return AI.IsAIIdleActive()"), "true");
}

TEST_F(AIClassTest, AValueCrossesToAnotherStateAsTheSameAI) {
    // A separate VM, not a coroutine; it gets its own memo tables before a value is pushed into
    // it.
    lua_State* other = luaL_newstate();
    LuaCreateMemoTables(other);
    lua_getglobal(L, "Draugr");
    EXPECT_TRUE(g_LuaClassAI.m_transfer(L, -1, other));
    EXPECT_EQ(LuaToAI(other, -1), draugr_->brain->AsAI());
    lua_getglobal(L, "Villager");
    EXPECT_FALSE(g_LuaClassAI.m_transfer(L, -1, other));
    lua_settop(L, 0);
    lua_close(other);
}

// The actuator as SetActuator left it, in short: count, the x of each used slot, the flags.
std::string Actuator(const LuaAIActuator& a) {
    // One destination at x = 7 can read "1:7,0,0,0,0,0,0,0,0,0 skip1 nav0 close-10". A slot whose
    // w is not 1 gets the suffix w0, and closeRangePathfind is multiplied by ten, so 0.5 reads
    // close5 and -1 reads close-10.
    std::string out = std::to_string(a.destinationCount) + ":";
    for (int i = 0; i < kLuaAIDestinationSlots; ++i) {
        char slot[48];
        std::snprintf(slot, sizeof slot, "%g%s", a.destination[i][0],
                      a.destination[i][3] == 1.0f ? "" : "w0");
        out += std::string(i ? "," : "") + slot;
    }
    out += " skip" + std::to_string(a.skipPointsAllowed) + " nav" + std::to_string(a.ignoreNavmesh) +
           " close" + std::to_string(int(a.closeRangePathfind * 10));
    return out;
}

TEST_F(AIClassTest, SetActuatorDestinationsAsATableOfCases) {
    // DoNotSkipDestinationPoints takes effect with a list of points: the single vector keeps skip1
    // though the flag is true, while the list turns it to skip0. Twelve points are cut to the ten
    // slots. A bad entry in a list is counted but its slot stays zero, hence 2:3,0w0. Without
    // Destination the options beside it are not read.
    struct Case {
        const char* table;
        const char* result; // the actuator afterwards, or the error
    };
    // Lua counts a method's arguments without self in its messages: argument 2 reads #1, the
    // value on top (-1) reads #-2. The untouched record (no destination) shows its zero w.
    const Case cases[] = {
        {"{Destination = Vector.New(7, 0, 0), DoNotSkipDestinationPoints = true}",
         "1:7,0,0,0,0,0,0,0,0,0 skip1 nav0 close-10"},
        {"{Destination = {Vector.New(1), Vector.New(2)}, DoNotSkipDestinationPoints = true, IgnoreNavmesh = "
         "1, "
         "AllowCloseRangePathfind = true}",
         "2:1,2,0,0,0,0,0,0,0,0 skip0 nav1 close5"},
        {"{Destination = (function() local t = {} for i = 1, 12 do t[i] = Vector.New(i) end return t end)()}",
         "10:1,2,3,4,5,6,7,8,9,10 skip1 nav0 close-10"},
        {"{Destination = {Vector.New(3), 'not a point'}}", "2:3,0w0,0,0,0,0,0,0,0,0 skip1 nav0 close-10"},
        {"{Destination = {navPath = true, Vector.New(5), Vector.New(6)}}",
         "2:5,6,0,0,0,0,0,0,0,0 skip1 nav0 close-10"},
        {"{Destination = {}}",
         "error: bad argument #-2 to 'SetActuator' (Actuator 'Destination' table is empty.)"},
        {"{Destination = 5}", "error: Invalid type 'number' in Destination field"},
        {"5", "error: bad argument #1 to 'SetActuator' (Actuator table missing.)"},
        {"{IgnoreNavmesh = true, DoNotSkipDestinationPoints = true}",
         "0:0w0,0w0,0w0,0w0,0w0,0w0,0w0,0w0,0w0,0w0 skip0 nav0 close0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        world_.actuator = LuaAIActuator{};
        const std::string got = Run(std::string("Draugr:SetActuator(") + c.table + ")");
        // An empty text means that the call raised nothing, so the actuator is compared; otherwise
        // the error text is.
        EXPECT_EQ(got.empty() ? Actuator(world_.actuator) : got, c.result);
    }
    // In a traverse link nothing is read, not even a broken table.
    world_.actuator = LuaAIActuator{};
    // Outside a link the argument 5 raises, as the table of cases shows; here it passes without an
    // error, which proves that the argument check is skipped too.
    world_.inLink = true;
    EXPECT_EQ(Run("Draugr:SetActuator(5)"), "");
    EXPECT_EQ(Run("Draugr:SetActuator({Destination = Vector.New(1)})"), "");
    EXPECT_EQ(world_.actuator.destinationCount, 0);
    EXPECT_EQ(Run("return Draugr:IsInTraverseLink()"), "true");
    world_.inLink = false;
    EXPECT_EQ(Run("return Draugr:IsInTraverseLink()"), "false");
}

TEST_F(AIClassTest, SetActuatorSpeedAndTuningValuesClearTheirMarkers) {
    struct Case {
        const char* speed;
        const char* result;
    };
    // A numeric string is converted, and 'Default' matches regardless of letter case and takes the
    // service's 4.5. Another string raises a message of its own, while a table fails the string
    // check.
    const Case cases[] = {
        {"3", "3"},
        {"'2.5'", "2.5"},
        {"'dEfAuLt'", "4.5"},
        {"'fast'",
         "error: bad argument #1 to 'SetActuator' (Actuator 'Speed' must be set to a number or 'Default'.)"},
        {"{}", "error: bad argument #-2 to 'SetActuator' (string expected, got table)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        world_.actuator = LuaAIActuator{};
        // Set beforehand, so the 0 checked below shows that the call cleared it.
        world_.actuator.speedDefault = 1;
        const std::string got = Run(std::string("Draugr:SetActuator({Speed = ") + c.speed + "})");
        if (got.empty()) {
            char speed[16];
            std::snprintf(speed, sizeof speed, "%g", world_.actuator.speed);
            EXPECT_EQ(speed, std::string(c.result));
            EXPECT_EQ(world_.actuator.speedDefault, 0);
        } else {
            EXPECT_EQ(got, c.result);
        }
    }
    LuaAIActuator& a = world_.actuator;
    // All five markers start at 1; the call names four of the keys, so only the fifth marker must
    // remain.
    a = LuaAIActuator{};
    a.rotationSpeedDefault = a.stopDistanceDefault = a.strafeDefault = a.stopDefault = a.floatHeightDefault =
        1;
    EXPECT_EQ(
        Run("Draugr:SetActuator({RotationSpeed = 'quick', StopDistance = '1.5', Strafe = 0, Stop = false})"),
        "");
    // A string that is no number gives 0 here without an error, in contrast to Speed.
    EXPECT_EQ(a.rotationSpeed, 0.0f);
    EXPECT_EQ(a.stopDistance, 1.5f);
    EXPECT_EQ(a.strafe, 1) << "0 is true in Lua";
    // false is a value like true: it is stored and its marker is cleared, unlike a missing key.
    EXPECT_EQ(a.stop, 0);
    EXPECT_EQ(a.rotationSpeedDefault + a.stopDistanceDefault + a.strafeDefault + a.stopDefault, 0);
    EXPECT_EQ(a.floatHeightDefault, 1) << "an absent key keeps its marker";
    EXPECT_EQ(Run("return tostring(Draugr:GetPathDestination())"), "(+1.000 +2.000 +3.000)");
}

TEST_F(AIClassTest, ForceMoveOfAMissingMovePostsNothing) {
    // Static because a lambda without captures can count only into something with static storage;
    // reset because a repeated run in the same process would keep the old count.
    static int s_moves = 0;
    s_moves = 0;
    LuaModifyMoveSystem_SetExecutor([](const ModifyMoveSystemRequest&) { ++s_moves; });
    // Neither an unknown move name nor a table raises an error; both are dropped before a request
    // is posted.
    EXPECT_EQ(RunScoped("Draugr:ForceMove('MOV_NoSuchMove') Draugr:ForceMove({})"), "");
    EXPECT_EQ(s_moves, 0);
    LuaModifyMoveSystem_SetExecutor(nullptr);
}

TEST_F(AIClassTest, SwitchesRunWhenTheScopeEndsAndTheAggroStateNeverRaises) {
    // The setter only posts a request, which runs when the scope closes. The comparison in the
    // same script therefore sees the old name, and the one in the next call sees the new.
    EXPECT_EQ(
        RunScoped(
            "Draugr:SetContextBehaviorName('Patrol') return Draugr:IsContextBehaviorNameEqualTo('PATROL')"),
        "false")
        << "the old name within the same call";
    EXPECT_EQ(Run("return Draugr:IsContextBehaviorNameEqualTo('pAtRoL')"), "true");
    EXPECT_EQ(RunScoped("Draugr:ClearContextBehaviorName()"), "");
    EXPECT_EQ(world_.switches[kLuaAIContextBehaviourName], 0u);
    // rfind with position 0 matches only at the start, so this tests a prefix and leaves the rest
    // of the message open.
    EXPECT_EQ(Run("Draugr:SetContextBehaviorName({})").rfind("error: bad argument", 0), 0u);

    struct Case {
        const char* call;
        uint64_t hash;
    };
    // A number is taken as its text, so 12 hashes as '12'. A missing argument or a table gives
    // hash 0 instead of an error.
    const Case cases[] = {
        {"Draugr:SetAggroState('Angry')", StringHash64NoCase("Angry")},
        {"Draugr:SetAggroState()", 0},
        {"Draugr:SetAggroState(12)", StringHash64NoCase("12")},
        {"Draugr:SetAggroState({})", 0},
        {"Draugr:SetAggroState('Calm', 'Angry')", StringHash64NoCase("Angry")}, // the top of the stack
    };
    for (const Case& c : cases) {
        // 99 differs from the 0 that some cases expect, so a case that writes nothing cannot pass
        // as a clear.
        world_.switches[kLuaAIAggroState] = 99;
        EXPECT_EQ(RunScoped(c.call), "") << c.call;
        EXPECT_EQ(world_.switches[kLuaAIAggroState], c.hash) << c.call;
    }
    EXPECT_EQ(RunScoped("Draugr:RequestHighPriorityUpdate()"), "");
    EXPECT_EQ(world_.switches[kLuaAIHighPriorityUpdate], 1u);
    EXPECT_EQ(Run("return Draugr:IsAggressive()"), "false");
}

TEST_F(AIClassTest, ModifyCreatureMotionReplacesTheWholeRecord) {
    struct Case {
        const char* table;
        const char* record; // radius, barrier, unmovable, priority, joint: value or '-' when not overridden
    };
    // Strings convert to numbers, but 1 is no boolean here, so the barrier stays unset. -2.7 is
    // cut toward zero to -2, 1e20 is limited to the largest signed 32-bit integer, and a NaN
    // radius counts as not given.
    const Case cases[] = {
        {"{MovementPriority = '3'}", "- - - 3 -"},
        {"{CollidesWithInvisibleBarrier = 1, UnmovableByCreature = false}", "- - 0 - -"},
        {"{CreatureCollisionRadius = '2.5', CollidesWithInvisibleBarrier = true, MovementPriority = -2.7}",
         "2.5 1 - -2 -"},
        {"{MovementPriority = 1e20, CreatureCollisionRadius = 0/0}", "- - - 2147483647 -"},
        {"{CollisionOffsetJoint = 'spine', MaxSpeed = {}}", "- - - - spine"},
        {"{}", "- - - - -"},
        {"", "- - - - -"},
    };
    for (const Case& c : cases) {
        // A missing argument acts like an empty table. Each call replaces the record, so a field
        // set by the case before must read '-' again.
        EXPECT_EQ(RunScoped(std::string("Draugr:ModifyCreatureMotion(") + c.table + ")"), "") << c.table;
        const dc::tMotionParams& o = world_.motion;
        char radius[16];
        std::snprintf(radius, sizeof radius, "%g", o.CreatureCollisionRadius);
        // An _IsNull field of 0 means overridden, and the value is printed only then. The joint is
        // kept as a hash, so it is compared with the hash of 'spine'; another joint would show
        // '?'.
        const std::string got =
            (o.CreatureCollisionRadius_IsNull == 0 ? std::string(radius) : "-") + " " +
            (o.CollidesWithInvisibleBarrier_IsNull == 0 ? std::to_string(o.CollidesWithInvisibleBarrier)
                                                        : "-") +
            " " + (o.UnmovableByCreature_IsNull == 0 ? std::to_string(o.UnmovableByCreature) : "-") + " " +
            (o.MovementPriority_IsNull == 0 ? std::to_string(o.MovementPriority) : "-") + " " +
            (o.CollisionOffsetJoint_IsNull == 0 && o.CollisionOffsetJoint == StringHash64NoCase("spine")
                 ? "spine"
             : o.CollisionOffsetJoint_IsNull == 0 ? "?"
                                                  : "-");
        EXPECT_EQ(got, c.record) << c.table;
        EXPECT_EQ(o.MaxSpeed_IsNull, 1) << "a table is no speed";
        EXPECT_FLOAT_EQ(o.MaxSpeed, 10.0f) << "the defaults stand under what is not set";
    }
    // One write for each of the seven cases, including the two that set no field.
    EXPECT_EQ(world_.motionWrites, 7);
}

// Lua text of a Zones list: each zone a list of constraint kinds ("Q" a Quadrant).
std::string Zones(const std::vector<std::vector<std::string>>& zones) {
    // A single zone holding Q becomes {Zones = {{Constraints = {{Constraint = 'Quadrant'},}},}};
    // Lua allows the trailing commas. UseQuadrants is not added, so a Q is a constraint that gets
    // dropped.
    std::string out = "{Zones = {";
    for (const auto& zone : zones) {
        out += "{Constraints = {";
        for (const std::string& kind : zone)
            out += "{Constraint = '" + (kind == "Q" ? std::string("Quadrant") : kind) + "'},";
        out += "}},";
    }
    return out + "}}";
}

TEST_F(AIClassTest, FightKnowledgeZonesConstraintsAndSeparationsKeepTheirLimits) {
    const std::vector<std::string> one = {"Distance"};
    struct Case {
        std::string table;
        std::string error; // "" when accepted
        int zones;
    };
    const std::vector<std::string> nine(9, "Distance");
    // The first case lists five zones and is accepted because the second holds only a dropped
    // Quadrant and does not count: 5 - 1 = 4. Five full zones, nine constraints in one zone and
    // nine separations each pass a limit and raise. Kinds are matched with their letter case, so
    // 'distance' is invalid.
    const Case cases[] = {
        {Zones({one, {"Q"}, one, one, one}), "", 4},
        {Zones({one, one, one, one, one}), "Input to AI:SetFightKnowledgeInptus specifies more than 4 zones",
         0},
        {Zones({one, nine}), "Input zone [2] to AI:SetFightKnowledgeInputs specifies more than 8 constraints",
         0},
        {Zones({{"Distance", "distance"}}), "Zone[1].Constraints[2] is of invalid type 'distance'", 0},
        {"{Zones = {{Constraints = {{}}}}}", "Zone[1].Constraints[1] is of invalid type ''", 0},
        {"{Separation = {{Constraint = 'Radial'}}}", "Sepearation[1] is of invalid type 'Radial'", 0},
        {"{Separation = {"
         "{Constraint = 'Angle'}, {Constraint = 'Angle'}, {Constraint = 'Angle'}, {Constraint = "
         "'Angle'}, "
         "{Constraint = 'Angle'}, {Constraint = 'Angle'}, {Constraint = 'Angle'}, {Constraint = "
         "'Angle'}, "
         "{Constraint = 'Angle'}}}",
         "More than 8 Separation values specified", 0},
        {"5", "Expected parameter table as argument to AI:SetFightKnowledgeInputs!", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        world_.knowledge = FightKnowledgeInput{};
        // -1 is no count that a posted record would carry, so it remains only when the call raised
        // before posting.
        world_.knowledge.zoneCount = -1;
        const std::string got = RunScoped("Draugr:SetFightKnowledgeInputs(" + c.table + ")");
        // Texts are compared whole, so a change to a message's wording or spelling must be made
        // here as well.
        EXPECT_EQ(got, c.error.empty() ? "" : "error: " + c.error);
        EXPECT_EQ(world_.knowledge.zoneCount, c.error.empty() ? c.zones : -1) << "nothing posted on an error";
    }
}

TEST_F(AIClassTest, FightKnowledgeValuesDefaultsAndDroppedConstraints) {
    ASSERT_EQ(
        RunScoped(
            "Draugr:SetFightKnowledgeInputs({GeneratePosition = true, OccupancyRadius = '3', "
            "Zones = {{Constraints = {{Constraint = 'Angle', Min = 90, Max = 'x', PreferCenter = 1}, "
            "{Constraint = 'Quadrant'}, {Constraint = 'Distance'}}}, "
            "{Constraints = {{Constraint = 'Quadrant', UseQuadrants = true, Position = Vector.New(1, 2, 3), "
            "Forward = Vector.New(0, 0, 4)}}, HeightWeightModifier = 0.5, PreferHighGround = true}}, "
            "Separation = {Mass = 7, {Constraint = 'Angle', Value = 180, OnlyApplyToSon = true}}, "
            "InhibitPosition = 0})"),
        "");
    const FightKnowledgeInput& k = world_.knowledge;
    // InhibitPosition = 0 counts as true in Lua; together with GeneratePosition both bits are set,
    // 1 + 2 = 3.
    EXPECT_EQ(k.flags, 3);
    EXPECT_EQ(k.occupancyRadius, 3.0f);
    ASSERT_EQ(k.zoneCount, 2);
    // The Distance after the dropped Quadrant is valid but is not read any more, which is why the
    // count is 1 and not 2.
    ASSERT_EQ(k.zones[0].constraintCount, 1) << "the Quadrant without UseQuadrants ends the list";
    const FightConstraint& angle = k.zones[0].constraints[0];
    EXPECT_EQ(angle.kind, 1);
    // Angles are given in degrees and kept in radians: 90 becomes pi / 2. Max = 'x' is not a
    // number and gives 0.
    EXPECT_NEAR(angle.min, 1.5707963f, 1e-6f);
    EXPECT_EQ(angle.max, 0.0f);
    EXPECT_EQ(angle.flags, 1);
    EXPECT_EQ(angle.forward[2], -1.0f) << "no Forward: (0, 0, -1)";
    EXPECT_EQ(angle.position[3], 1.0f);
    EXPECT_EQ(k.zones[0].heightWeightModifier, 2.0f);
    const FightConstraint& quadrant = k.zones[1].constraints[0];
    EXPECT_EQ(quadrant.kind, 2);
    EXPECT_EQ(quadrant.position[1], 2.0f);
    EXPECT_EQ(quadrant.forward[2], 1.0f) << "normalised";
    EXPECT_EQ(k.zones[1].heightWeightModifier, 0.5f);
    EXPECT_EQ(k.zones[1].flags, 2);
    // Mass sits as a named key beside the list entries of the same table and does not add to the
    // count.
    ASSERT_EQ(k.separationCount, 1);
    EXPECT_EQ(k.mass, 7.0f);
    EXPECT_NEAR(k.separations[0].value, 3.1415927f, 1e-6f);
    EXPECT_EQ(k.separations[0].onlyApplyToSon, 1);
}

TEST_F(AIClassTest, IntentAvoidanceAndTheCombatTarget) {
    EXPECT_EQ(RunScoped("Draugr:SetFightIntent({FirstRadiusMaxDistance = 4, SecondRadiusMinDistance = '2', "
                        "DesiredRadius = 258.9})"),
              "");
    EXPECT_EQ(world_.intent.firstRadiusMax, 4.0f);
    EXPECT_EQ(world_.intent.secondRadiusMin, 2.0f);
    // 258.9 is cut to 258, and its low 8 bits are 258 - 256 = 2.
    EXPECT_EQ(world_.intent.desiredRadius, 2) << "kept in 8 bits";
    EXPECT_EQ(RunScoped("Draugr:SetFightIntent({DesiredRadius = 257, AggressiveRange = 6})"), "");
    EXPECT_EQ(world_.intent.desiredRadius, 1);
    // 4294967297 is 2^32 + 1, whose low 8 bits are 1. Clamped to a signed 32-bit integer first, it
    // would be 2147483647, and the low 8 bits would read 255.
    EXPECT_EQ(RunScoped("Draugr:SetFightIntent({DesiredRadius = 4294967297})"), "");
    EXPECT_EQ(world_.intent.desiredRadius, 1) << "through 64 bits, not clamped to 32";
    // An earlier call set it to 6, so 0 shows that each call replaces the whole record.
    EXPECT_EQ(world_.intent.aggressiveRange, 0.0f) << "a key left out is zero";
    EXPECT_EQ(RunScoped("Draugr:SetFightIntent({})"), "");
    EXPECT_EQ(world_.intent.desiredRadius, 0);
    EXPECT_EQ(world_.intent.firstRadiusMax, 0.0f);
    EXPECT_EQ(Run("Draugr:SetFightIntent()"),
              "error: Expected parameter table as argument to AI:SetFightIntent!");

    goAI* ai = draugr_->brain->AsAI();
    ai->avoidanceObstacle.set = 1;
    EXPECT_EQ(RunScoped("Draugr:SetAvoidanceInput({Agent = {GoalPosition = Vector.New(5), Radius = 1.5, "
                        "Priority = 3.9}})"),
              "");
    EXPECT_EQ(ai->avoidanceObstacle.set, 0) << "an absent obstacle replaces the old one";
    EXPECT_EQ(ai->avoidanceAgent.set, 1);
    EXPECT_EQ(Vec4_GetX(ai->avoidanceAgent.GoalPosition), 5.0f);
    EXPECT_EQ(Vec4_GetW(ai->avoidanceAgent.position), 1.0f);
    EXPECT_EQ(ai->avoidanceAgent.Priority, 3);
    EXPECT_EQ(ai->avoidanceAgent.object, GameObjectId_Of(draugr_->gameObject));
    EXPECT_EQ(Run("Draugr:SetAvoidanceInput(1)"),
              "error: Expected parameter table as argument to AI:SetAvoidanceInput!");

    EXPECT_EQ(RunScoped("Draugr:SetCombatTarget(Villager)"), "");
    // The target is kept as a controller handle, not as a game object id, so the expected value is
    // asked from the Villager. A creature without an AI is accepted as a target.
    TypedHandle expected = 0;
    villager_->GetControllerHandle(&expected);
    EXPECT_EQ(world_.combatTarget, expected);
    EXPECT_EQ(RunScoped("Draugr:SetCombatTarget(nil)"), "");
    EXPECT_EQ(world_.combatTarget, 0u) << "nil clears";

    EXPECT_EQ(Run("return select('#', Draugr:GetFightPosition())"), "0");
    EXPECT_EQ(Run("return select('#', Draugr:GetFightKnowledge())"), "0");
    EXPECT_EQ(Run("return select('#', Draugr:GetAvoidanceKnowledge())"), "0");
    EXPECT_EQ(Run("return select('#', Draugr:FindTarget('TQ_Missing'))"), "0");
}

TEST_F(AIClassTest, NotificationIteratorsReadThePreviousBufferAndEndOnAnyBadIndex) {
    AINotifications& n = world_.notifications;
    n.collisionIndex = 0; // the AI fills buffer 0; scripts read buffer 1
    // The two buffers have different counts, 5 against 2, so reading the wrong one would be
    // noticed.
    n.collisionCount[0] = 5;
    n.collisionCount[1] = 2;
    // The trailing 3 sets both booleans that the script prints, isConcussion and wasBlocked; the 0
    // in the next entry sets neither, and its source id 0 does not equal the Sentinel.
    n.collisions[1][0] = {7, 8, GameObjectId_Of(sentinel_->gameObject), 9, 10, 2.5f, 3};
    n.collisions[1][1] = {1, 2, 0, 3, 4, 0.5f, 0};
    // The other way round from the collisions: with index 1 being filled, scripts read buffer 0.
    n.broadcastIndex = 1;
    n.broadcastCount[0] = 1;
    n.broadcasts[0][0] = {5, 6, GameObjectId_Of(villager_->gameObject), 1};
    EXPECT_EQ(Run("local s = '' for e in Draugr:IterateCollisionNotifications() do s = s .. "
                  "tostring(e.source == Sentinel) "
                  ".. ',' .. tostring(e.damage) .. ',' .. tostring(e.isConcussion) .. ',' .. "
                  "tostring(e.wasBlocked) .. ';' "
                  "end return s"),
              "true,2.5,true,true;false,0.5,false,false;");
    EXPECT_EQ(Run("local s = 0 for e in Draugr:IterateBroadcastNotifications() do s = s + 1 "
                  "assert(e.source == Villager and e.triggeredReaction) end return s"),
              "1");
    // A script may write anything into the state: each of these ends the walk.
    for (const char* index : {"-1", "0/0", "1/0", "2", "1e300", "'x'"}) {
        // f is called directly with the altered state, as a for loop would do. With two entries,
        // index 2 is past the end; NaN, infinity and huge values must be refused before they are
        // used as an array index. A string reads as 0 and so gives the first entry.
        EXPECT_EQ(Run(std::string("local f, s = Draugr:IterateCollisionNotifications() s.__index = ") +
                      index + " return select('#', f(s))"),
                  std::string(index) == "'x'" ? "1" : "0")
            << index << " ('x' reads as 0)";
    }
    EXPECT_EQ(Run("local f, s = Draugr:IterateCollisionNotifications() s.__ai = 5 return select('#', f(s))"),
              "0");
    EXPECT_EQ(Run("local f = Draugr:IterateCollisionNotifications() return select('#', f(nil))"), "0");
    n.collisionCount[1] = 1000; // a count beyond the buffer reads no further than it
    EXPECT_EQ(Run("local c = 0 for e in Draugr:IterateCollisionNotifications() do c = c + 1 end return c"),
              "7");
    EXPECT_EQ(Run("local c = 0 for e in Sentinel:IterateBroadcastNotifications() do c = c + 1 end return c"),
              "1");
}

TEST_F(AIClassTest, RunDTreeIsRefusedWhileASlotRunsOrHoldTimeIsLeftOrWithoutItsTree) {
    EXPECT_EQ(Run("Draugr:RunDTree(5)"), "error: Expected parameter table as argument to AI:RunDTree!");
    EXPECT_EQ(RunScoped("Draugr:RunDTree({DecisionTree = 'DT_Missing'})"), "") << "no tree in the package";
    // Only the address matters: a pointer that is not null means that a slot is running.
    static int s_slot = 0;
    world_.runningSlot = &s_slot;
    EXPECT_EQ(RunScoped("Draugr:RunDTree({DecisionTree = 'DT_Missing'})"), "");
    EXPECT_EQ(Run("return Draugr:IsSlotRunning()"), "true");
    world_.runningSlot = nullptr;
    world_.holdTime = 0.5f;
    EXPECT_EQ(RunScoped("Draugr:RunDTree({})"), "");
    // None of the calls above may reach evaluateTree, whose double counts how often it is called.
    EXPECT_EQ(world_.evaluations, 0);
    EXPECT_EQ(Run("return Draugr:IsSlotRunning()"), "false");
    EXPECT_EQ(Run("return select('#', Draugr:CheckDecision('DEC_Missing', Sentinel))"), "0");
}

TEST_F(AIClassTest, LeashZonesAreFoundByExactNameAndInSearchOrder) {
    // Neither 'Ring' nor 'ring' equals 'RING'. The unsuccessful search stores 0 rather than
    // keeping the value that was there.
    EXPECT_EQ(RunScoped("Draugr:SetLeashZone('RING')"), "");
    EXPECT_EQ(world_.leash, 0u) << "a name in other letter case finds nothing and clears";
    EXPECT_EQ(RunScoped("Draugr:SetLeashZone('ring')"), "");
    EXPECT_EQ(world_.leash, 2u);
    // Zones 1 and 3 contain the creature, so their names come back in list order and 'ring' is
    // left out.
    EXPECT_EQ(Run("return table.concat(Draugr:GetLeashZone(), ',')"), "Ring,Outer");
    EXPECT_EQ(Run("return Draugr:IsInsideNamedLeashZone('Ring')"), "true");
    EXPECT_EQ(Run("return Draugr:IsInsideNamedLeashZone('ring')"), "false")
        << "it does not contain the creature";
    EXPECT_EQ(Run("return Draugr:IsInsideNamedLeashZone('None')"), "false");
    EXPECT_EQ(Run("return Draugr:IsInsideLeashZone()"), "true");
    EXPECT_EQ(RunScoped("Draugr:SetLeashZoneIfInside()"), "");
    EXPECT_EQ(world_.leash, 1u) << "the first containing zone";
    world_.zones.clear();
    EXPECT_EQ(Run("return #Draugr:GetLeashZone()"), "0");
    EXPECT_EQ(Run("return Draugr:IsInsideLeashZone()"), "false");
    // With no zones left, the call clears the leash instead of leaving zone 1 in place.
    EXPECT_EQ(RunScoped("Draugr:SetLeashZoneIfInside()"), "");
    EXPECT_EQ(world_.leash, 0u);
    EXPECT_EQ(Run("Draugr:SetLeashZone({})").rfind("error: bad argument", 0), 0u);
}

TEST_F(AIClassTest, StancesHitFlagsAndDeathCallbacks) {
    // The name in the message comes from the argument; without one it is empty, which leaves two
    // spaces in the next expected text.
    EXPECT_EQ(Run("Draugr:SetStance('STA_Calm')"),
              "error: Stance STA_Calm doesn't exist or isn't a tAIStance!");
    EXPECT_EQ(Run("Draugr:SetStance()"), "error: Stance  doesn't exist or isn't a tAIStance!");
    // The masks are passed as large integers through globals, so that all 64 bits can be given;
    // the plain number 5 is refused below.
    LuaPushLargeInteger(L, 0);
    lua_setglobal(L, "zero");
    LuaPushLargeInteger(L, ~0ull);
    lua_setglobal(L, "every");
    EXPECT_EQ(Run("return Draugr:HasHitFlag('HIT_Fire', zero)"), "false") << "mask 0";
    EXPECT_EQ(Run("return Draugr:HasHitFlag('HIT_Missing', every)"), "false") << "no such flag";
    EXPECT_EQ(Run("return Draugr:HasHitFlag('HIT_Fire', 5)").rfind("error: ", 0), 0u);

    const std::string wrong = Run("Draugr:SetAIDeathCallback(5, 'OnDraugrDied')");
    // The message lists the accepted target classes; two of them are looked for by name, so the
    // list may grow without breaking this.
    EXPECT_NE(wrong.find("Expected one of ["), std::string::npos) << wrong;
    EXPECT_NE(wrong.find("GameObject"), std::string::npos) << wrong;
    EXPECT_NE(wrong.find("Level"), std::string::npos) << wrong;
    EXPECT_EQ(Run("Draugr:SetAIDeathCallback(Sentinel)").rfind("error: bad argument", 0), 0u);
    // Six identical calls: none raises, yet only five are stored, so the limit is five callbacks
    // and duplicates are not filtered out.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(Run("Draugr:SetAIDeathCallback(Villager, 'OnDraugrDiedWithAVeryLongName')"), "");
    ASSERT_EQ(world_.deaths.size(), 5u) << "the sixth is refused";
    EXPECT_EQ(world_.deaths[0], "OnDraugrDiedWithAVeryLongName");
    EXPECT_EQ(world_.deathTargets[0].kind, LuaCallbackTarget::kGameObject);
    EXPECT_EQ(world_.deathTargets[0].target, GameObjectId_Of(villager_->gameObject));
}

std::vector<std::array<float, 3>>* g_tested = nullptr;
int g_acceptAt = -1; // the test that the mesh accepts, -1 none

TEST(AIOffscreenSearch, PointsAreTriedNearSideFirstThenMirroredAndTheDistanceHalves) {
    std::vector<std::array<float, 3>> tested;
    g_tested = &tested;
    LuaAIServices services{};
    services.nearestNavPoint = [](const float p[3], float out[3]) {
        // The point is stored before the index is worked out, so size() - 1 is the number of the
        // test under way, counted from 0.
        g_tested->push_back({p[0], p[1], p[2]});
        if (int(g_tested->size()) - 1 != g_acceptAt) return false;
        // Raised by 1, so the result can be told from the point that was tried.
        out[0] = p[0], out[1] = p[1] + 1.0f, out[2] = p[2];
        return true;
    };
    LuaAIServices_Set(&services);
    // The anchor lies at the origin, side points along +x and the player stands at z = -10, so a
    // negative z is the half nearer the player.
    const float anchor[3] = {0, 0, 0}, side[3] = {1, 0, 0}, player[3] = {0, 0, -10};
    float out[3] = {};
    g_acceptAt = -1;
    EXPECT_FALSE(LuaAI_OffscreenSearch(anchor, side, player, 8.0f, out));
    // Each distance gives six points, so 8, 4 and 2 make 3 * 6 = 18.
    ASSERT_EQ(tested.size(), 18u) << "b = 8, 4, 2; 1 ends it";
    // At distance 8 this gives about x = 6.93 and z = 4: three points at +x with z = -4, 0 and 4,
    // then the same three at -x.
    const float x = 8.0f * 0.866025f, z = 8.0f * 0.5f;
    const float expected[6][3] = {{x, 0, -z}, {x, 0, 0}, {x, 0, z}, {-x, 0, -z}, {-x, 0, 0}, {-x, 0, z}};
    for (int i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(tested[i][c], expected[i][c], 1e-4f) << i << "," << c;
    EXPECT_NEAR(tested[6][0], x / 2, 1e-4f) << "then at half the distance";

    tested.clear();
    // Counted from 0, so the third point, about (6.93, 0, 4), is accepted and the search ends
    // there after three tests.
    g_acceptAt = 2;
    ASSERT_TRUE(LuaAI_OffscreenSearch(anchor, side, player, 8.0f, out));
    EXPECT_EQ(tested.size(), 3u);
    EXPECT_NEAR(out[0], x, 1e-4f);
    EXPECT_EQ(out[1], 1.0f) << "the mesh's nearest point";

    g_acceptAt = -1;
    // 1 and below end the search before its first test; NaN and infinity must end it too, as
    // halving infinity would not shrink it.
    for (float distance : {1.0f, 0.5f, std::nanf(""), INFINITY}) {
        tested.clear();
        EXPECT_FALSE(LuaAI_OffscreenSearch(anchor, side, player, distance, out));
        EXPECT_TRUE(tested.empty()) << distance;
    }
    // 3e38 is near the largest float and would need 128 halvings to fall to 1 or below. The limit
    // leaves the first distance and 64 halvings, 65 distances with six points each, which is 390
    // tests.
    tested.clear();
    EXPECT_FALSE(LuaAI_OffscreenSearch(anchor, side, player, 3e38f, out));
    EXPECT_EQ(tested.size(), size_t(65 * 6)) << "at most 64 halvings";
    // This test has no fixture to undo its setup, so both global pointers are reset by hand.
    LuaAIServices_Set(nullptr);
    g_tested = nullptr;
}

TEST_F(AIClassTest, GetCloseOffscreenPositionFallsBackWithoutAViewOrADistance) {
    EXPECT_EQ(Run("return Draugr:GetCloseOffscreenPosition(5)"),
              "error: bad argument #1 to 'GetCloseOffscreenPosition' (Function table missing.)");
    EXPECT_EQ(Run("return tostring(Draugr:GetCloseOffscreenPosition({fallbackPosition = Vector.New(4, 5, 6), "
                  "distanceFromCamera = 30}))"),
              "(+4.000 +5.000 +6.000)")
        << "no camera";
    EXPECT_EQ(Run("return tostring(Draugr:GetCloseOffscreenPosition({distanceFromCamera = 'far'}))"),
              "(+0.000 +0.000 +0.000)")
        << "the AI's own position";
}

// The running state belongs to the Sentinel's script: it may change itself, not the Draugr.
TEST_F(AIClassTest, TheGuardRefusesAScriptOfOneAIChangingAnother) {
    // The heap and the client must outlive the state: lua_close below still frees memory through
    // them.
    luatest::TestHeap heap(1 << 20);
    luatest::TestClient client(&heap.heap, kLuaClientObject, sentinel_->gameObject);
    // The client travels as the allocator's user data and carries the Sentinel's object, which
    // ties this state to the Sentinel.
    lua_State* own = lua_newstate(&LuaClientBase::LuaAlloc, &client);
    ASSERT_NE(own, nullptr);
    LuaCreateMemoTables(own);
    // The three boxes stay at indices 1 to 3, the numbers used with both lambdas below.
    LuaPushCreature(own, draugr_);
    LuaPushCreature(own, sentinel_);
    LuaPushCreature(own, villager_);
    {
        // The checked calls ask for a request queue, so a scope must be open; its block ends
        // before the state is closed.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, own, nullptr);
        auto guard = [&](int index) -> std::string {
            // Run through lua_pcall, so an error raised by the check arrives as a message. index
            // must be absolute, as the function is pushed first.
            lua_pushcfunction(own, [](lua_State* S) -> int {
                LuaGetRequestQueueForAI(S, LuaCheckAI(S, 1));
                return 0;
            });
            lua_pushvalue(own, index);
            if (lua_pcall(own, 1, 0, 0) == LUA_OK) return "";
            std::string message = lua_tostring(own, -1);
            lua_pop(own, 1);
            return message;
        };
        EXPECT_EQ(guard(1), "Cannot modify AI Draugr from update of AI Sentinel");
        EXPECT_EQ(guard(2), "");
        // A creature's move event takes the same guard, with the creature's AI (none: not the
        // running one either).
        auto moveEvent = [&](int index, const char* name) -> std::string {
            lua_pushcfunction(own, [](lua_State* S) -> int {
                // Turns creature, name into method, creature, name: the method is put below both,
                // ready for a call with two arguments.
                lua_getfield(S, 1, "TriggerMoveEvent");
                lua_insert(S, 1);
                lua_call(S, 2, 0);
                return 0;
            });
            lua_pushvalue(own, index);
            lua_pushstring(own, name);
            if (lua_pcall(own, 2, 0, 0) == LUA_OK) return "";
            std::string message = lua_tostring(own, -1);
            lua_pop(own, 1);
            return message;
        };
        EXPECT_NE(moveEvent(1, "Hit").find("Cannot modify AI Draugr from update of AI Sentinel"),
                  std::string::npos);
        EXPECT_EQ(moveEvent(2, "Hit"), "");
        // The Villager has no AI and thus no name to print, which leaves two spaces in the
        // message.
        EXPECT_NE(moveEvent(3, "Hit").find("Cannot modify AI  from update of AI Sentinel"),
                  std::string::npos);
        EXPECT_EQ(moveEvent(1, ""), "") << "an empty name posts nothing and asks no queue";
        // A guarded method of the class itself.
        lua_pushvalue(own, 1);
        lua_setglobal(own, "other");
        // Lua code calls the method here, so the message is searched, not compared whole, in case
        // a position stands before it.
        ASSERT_EQ(luaL_loadstring(own, "other:ModifyCreatureMotion({})"), LUA_OK);
        ASSERT_NE(lua_pcall(own, 0, 0, 0), LUA_OK);
        EXPECT_NE(
            std::string(lua_tostring(own, -1)).find("Cannot modify AI Draugr from update of AI Sentinel"),
            std::string::npos);
        lua_pop(own, 1);
    }
    lua_settop(own, 0);
    lua_close(own);
}

// What the executor double leaves in the update record, and what it saw.
struct POIVerdict {
    PoiFeatureContext fill; // copied over the record's fields the double sets
    // While false, the executor double counts and records its call but leaves the update record
    // unchanged.
    bool approach = false;
    int executed = 0;
    float timeValue = -1.0f;
    uint64_t target = 0;
};
POIVerdict* g_verdict = nullptr;
int g_movesRun = 0;
uint64_t g_moveTarget = 0;
const void* g_moveSlot = nullptr;

// Adds one point of interest with a single approach feature to an active server context. The
// executor double replaces executeFeature, so a test sets in verdict_ what the feature answers and
// then checks what UpdatePOI makes of it.
class AIPOITest : public AIClassTest {
protected:
    void SetUp() override {
        AIClassTest::SetUp();
        LuaPOIClassInit();
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassPOI, L, -1);
        lua_settop(L, 0);
        g_verdict = &verdict_;
        g_movesRun = 0;
        // Starts from a copy of the current services, so that only executeFeature differs.
        services_ = wypPOI_Services();
        services_.executeFeature = [](goSoldier*, const Mat44&, const wypPOIFeature&, bool, wypLuaPOIClient*,
                                      PoiFeatureContext* record, wypPOIFeatureAnswers*) {
            ++g_verdict->executed;
            g_verdict->timeValue = record->timeValue;
            g_verdict->target = record->soldierRequest.target;
            if (!g_verdict->approach) return;
            const PoiFeatureContext& f = g_verdict->fill;
            record->hasTarget = 1;
            record->targetPosition = f.targetPosition;
            record->targetDirection = f.targetDirection;
            record->approachStraight = f.approachStraight;
            record->approachValue2 = f.approachValue2;
            record->withinRange = f.withinRange;
            record->warp = f.warp;
            record->soldierRequest.setFlag = 1;
            // An address that is easy to recognise: the move executor stores what arrives in
            // g_moveSlot, and the test compares it with this address.
            record->moveRequest.slots[1] = &g_moveSlot;
        };
        wypPOI_SetServices(&services_);
        LuaModifyMoveSystem_SetExecutor([](const ModifyMoveSystemRequest& r) {
            ++g_movesRun;
            g_moveTarget = r.target;
            g_moveSlot = r.secondRecord;
        });
        server_ = static_cast<wypServer*>(wypServer_Create());
        server_->Register();
        svrMultiClientParm parm{};
        parm.typeWord = kWypServerId | kSvrContextBit;
        context_ = static_cast<wypServerContext*>(server_->Create(&parm, nullptr));
        ASSERT_NE(context_, nullptr);
        point_ = std::make_unique<wypLuaPOIClient>(nullptr, "POI_Bench");
        feature_.kind = wypPOIFeature::kApproach;
        ASSERT_TRUE(point_->AddFeature(&feature_));
        // The point is attached to the context before either is activated, and the context is
        // activated before the point.
        context_->AttachPointOfInterest(point_.get());
        svrImmediateScope immediate;
        ASSERT_TRUE(server_->Activate(context_));
        ASSERT_TRUE(context_->ActivateClient(point_.get()));
    }
    void TearDown() override {
        {
            svrImmediateScope immediate;
            // The contexts go here, while the point still exists; point_ is freed later, with the
            // fixture's members.
            server_->DestroyAllContexts();
        }
        delete server_;
        LuaModifyMoveSystem_SetExecutor(nullptr);
        wypPOI_SetServices(nullptr);
        g_verdict = nullptr;
        AIClassTest::TearDown();
    }
    // Bench: the point's box as a global.
    void PushPoint() {
        LuaPushPOI(L, point_.get());
        lua_setglobal(L, "Bench");
    }
    // pairs has no fixed order, so the entries are sorted: a result without an approach reads
    // "Approach=false Detach=false".
    static std::string Keys() {
        return "local t = Draugr:UpdatePOI(Bench) local k = {} for n, v in pairs(t) do k[#k + 1] = n .. '=' "
               ".. "
               "tostring(v) end table.sort(k) return table.concat(k, ' ')";
    }

    POIVerdict verdict_;
    wypPOIServices services_{};
    wypServer* server_ = nullptr;
    wypServerContext* context_ = nullptr;
    wypPOIFeature feature_;
    std::unique_ptr<wypLuaPOIClient> point_;
};

TEST_F(AIPOITest, UpdatePOIAnswersOnlyDetachAndApproachForACreatureThePointDoesNotEngage) {
    PushPoint();
    EXPECT_EQ(RunScoped(Keys()), "Approach=false Detach=false");
    EXPECT_EQ(verdict_.executed, 0) << "the point is not held by the Draugr";
    EXPECT_EQ(Run("return Draugr:UpdatePOI(Draugr)"),
              "error: Failed to unbox argument 2 as a 'POI' during method call -- got a 'AI' instead");
    // Held: the record is built for the creature with the point's standing time.
    point_->SetHolder(GameObjectId_Of(draugr_->gameObject));
    point_->stuckTime = 2.5f;
    EXPECT_EQ(RunScoped(Keys()), "Approach=false Detach=false");
    EXPECT_EQ(verdict_.executed, 1);
    EXPECT_EQ(verdict_.timeValue, 2.5f);
    EXPECT_EQ(verdict_.target, GameObjectId_Of(draugr_->gameObject));
    EXPECT_EQ(g_movesRun, 0) << "an unchanged move request is not posted";
    EXPECT_EQ(Run("Draugr:UpdatePOI(Bench)"), "error: No active request queue available");
}

TEST_F(AIPOITest, UpdatePOIPostsTheChangesAndWarpsOnlyTheApproachingCompanion) {
    PushPoint();
    point_->SetHolder(GameObjectId_Of(draugr_->gameObject));
    point_->stuckTime = 7.0f;
    verdict_.approach = true;
    verdict_.fill.targetPosition = Vec4_Set(1, 2, 3, 1);
    // The large y tells the two uses apart: the script gets the direction as it is, while the warp
    // must flatten it to (3, 0, 4).
    verdict_.fill.targetDirection = Vec4_Set(3, 9, 4, 0);
    verdict_.fill.approachStraight = 1;
    verdict_.fill.approachValue2 = 2.5f;
    verdict_.fill.withinRange = 1;
    verdict_.fill.warp = 1;
    EXPECT_EQ(RunScoped(Keys()),
              "Approach=true ApproachAndStopping=true Detach=false "
              "Direction=(+3.000 +9.000 +4.000) IgnoreNavmesh=true Position=(+1.000 +2.000 "
              "+3.000) Speed=2.5 Stop=true StopDistanceOverride=-1");
    EXPECT_EQ(g_movesRun, 1);
    EXPECT_EQ(g_moveTarget, GameObjectId_Of(draugr_->gameObject));
    EXPECT_EQ(g_moveSlot, &g_moveSlot) << "the move slot travels in the copy";
    EXPECT_NE(draugr_->soldierFlags & 0x40000u, 0u) << "the soldier request ran with the scope";
    EXPECT_EQ(Vec4_GetX(creaturetest::Doubles::Current().warped.r[3]), 0.0f)
        << "the Draugr is not the companion";

    // The companion: faces along the point's direction, flattened, at its position.
    world_.companion = draugr_->gameObject;
    // A zero vector gives no facing, so the key is missing from the returned table and the script
    // reads nil.
    verdict_.fill.targetDirection = Vec4_Zero();
    EXPECT_EQ(RunScoped("return Draugr:UpdatePOI(Bench).Direction"), "nil") << "a zero direction is left out";
    verdict_.fill.targetDirection = Vec4_Set(3, 9, 4, 0);
    EXPECT_EQ(RunScoped("Draugr:UpdatePOI(Bench)"), "");
    const Mat44& m = creaturetest::Doubles::Current().warped;
    // (3, 0, 4) has length 5, so the unit direction is (0.6, 0, 0.8). Row 2 of the matrix holds
    // its opposite, hence -0.6 and -0.8.
    EXPECT_NEAR(Vec4_GetX(m.r[2]), -0.6f, 1e-6f);
    EXPECT_NEAR(Vec4_GetY(m.r[2]), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec4_GetZ(m.r[2]), -0.8f, 1e-6f);
    EXPECT_EQ(Vec4_GetX(m.r[3]), 1.0f);
    EXPECT_EQ(Vec4_GetZ(m.r[3]), 3.0f);
    // Not approaching: no warp, whatever the record asks.
    creaturetest::Doubles::Current().warped = Mat44_Identity();
    verdict_.approach = false;
    EXPECT_EQ(RunScoped("Draugr:UpdatePOI(Bench)"), "");
    EXPECT_EQ(Vec4_GetX(creaturetest::Doubles::Current().warped.r[3]), 0.0f);
}

TEST_F(AIPOITest, ThePointsOwnerAndNullTestsAndItsFinder) {
    PushPoint();
    EXPECT_EQ(Run("return Bench:IsInvolved(Draugr)"), "false");
    point_->SetHolder(GameObjectId_Of(draugr_->gameObject));
    EXPECT_EQ(Run("return Bench:IsInvolved(Draugr)"), "true");
    EXPECT_EQ(Run("return Bench:IsInvolved(Sentinel)"), "false");
    EXPECT_EQ(Run("return Bench:IsInvolved(5)"), "error: Expected creature in argument 1");
    // Called with a dot, so the Draugr takes the place of self and fails the class check.
    EXPECT_EQ(Run("return Bench.IsInvolved(Draugr, Draugr)"),
              "error: Failed to unbox argument 1 as a 'POI' during method call -- got a 'AI' instead");
    // f[1] == Bench holds although the finder delivered the value separately, so equality follows
    // the point behind it.
    EXPECT_EQ(
        Run("local f = POI.FindAll(Vector.New(0, 0, 0), 0) return #f .. ' ' .. tostring(f[1] == Bench)"),
        "1 true");
    EXPECT_EQ(Run("return debug.getmetatable(Bench).__isnil(Bench)"), "false");
    {
        svrImmediateScope immediate;
        // point_ still owns the object, so its memory is valid; the box turns nil because the
        // point is no longer active on the server.
        ASSERT_TRUE(context_->DeactivateClient(point_.get()));
    }
    EXPECT_EQ(Run("return debug.getmetatable(Bench).__isnil(Bench)"), "true") << "its point left the server";
    EXPECT_EQ(Run("return #POI.FindAll(Vector.New(0, 0, 0), 0)"), "0");
}

} // namespace
