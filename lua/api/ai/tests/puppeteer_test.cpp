// "Puppeteer" over real creature bodies in a bare machine whose ActiveLevel is a Level box: the
// lifetime (the level rule, the disowned state, the finaliser off the main thread, the release
// callback), user flags, the feature list and its sequence rule, the weapon and approach options,
// synchronised-move slaves, joint targets, NewForce's take-over, and the update that delivers
// triggers to hooks and waits.
#include "lua/api/ai/lua_puppeteer.h"

#include "core/math/mat44.h"
#include "framework/script/code_side_classes.h"
#include "framework/server/svr_client.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/api/lua_level.h"
#include "lua/api/tests/api_test_support.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "nav/wyp_client_parm.h"
#include "nav/wyp_server.h"
#include "tools/anim_skeleton_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using creaturetest::Brain;

// Runs short Lua scripts against Puppeteer boxes and then checks the C++ point behind each box. Do
// runs a chunk and gives its first result or its error as text, Point fetches the wypLuaPOIClient
// behind a Lua global, and Update delivers the triggers the scripts have registered. Lua globals
// such as p live on from one Do to the next, so the steps within a test depend on their order. The
// file-level variables here feed the hooks that SetUp installs, and SetUp resets them for each
// test.
bool g_mainThread = true;
uint8_t g_approachFlags = 0;
const goSoldier* g_player = nullptr;

class PuppeteerTest : public creaturetest::CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        LuaLevelClassInit();
        LuaPuppeteerClassInit();
        g_mainThread = true;
        g_approachFlags = 0;
        g_player = nullptr;
        // The hooks are lambdas without captures that read file-level variables, so a test changes
        // their answer just by assigning the variable, even in the middle of a test.
        Puppeteer_SetMainThreadCheck([] { return g_mainThread; });
        // The braces leave every service not named here null, branchRootMotion among them; the
        // joint target test fills that one in.
        PuppeteerServices services{};
        services.isPlayer = [](const goSoldier* creature) { return creature == g_player; };
        services.approachFlags = [](goSoldier*) { return &g_approachFlags; };
        Puppeteer_SetServices(&services);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassPuppeteer, L, -1);
        lua_settop(L, 0);
        // Creating a puppeteer raises when ActiveLevel is nil, so each test starts with a level
        // box in that global.
        LuaPushLevel(L, 7);
        lua_setglobal(L, "ActiveLevel");
        gate_ = Spawn("Gate");
    }
    void TearDown() override {
        // Both hooks are set outside the fixture and would outlast it, so they are taken out again
        // before the base teardown.
        Puppeteer_SetMainThreadCheck(nullptr);
        Puppeteer_SetServices(nullptr);
        CreatureTest::TearDown();
    }

    // The script's first result as text, or its error without the chunk's position.
    std::string Do(const std::string& script) {
        std::string got;
        if (luaL_dostring(L, script.c_str()) == LUA_OK) {
            // No result at all gives an empty string, while a nil result gives "nil".
            // luaL_tolstring honours __tostring, which the name checks rely on, and pushes its
            // text on the stack.
            got = lua_gettop(L) == 0 ? "" : luaL_tolstring(L, 1, nullptr);
        } else {
            got = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
            const size_t at = got.find(": ");
            // Lua puts the chunk and line before a script error, so '[string "error('broken')"]:1:
            // broken' is cut to 'broken'. A message without that prefix is kept whole.
            if (got.rfind("[string", 0) == 0 && at != std::string::npos) got = got.substr(at + 2);
        }
        // The next call takes index 1 as its script's first result and a top of 0 as no result, so
        // nothing may stay on the stack.
        lua_settop(L, 0);
        return got;
    }
    // The pointer is borrowed: it stays good only while the global, or something else, keeps the
    // box alive and the box has not been torn down. Asking for a box that was torn down gives
    // null.
    wypLuaPOIClient* Point(const char* global) {
        lua_getglobal(L, global);
        wypLuaPOIClient* point = LuaToPuppeteer(L, -1);
        lua_pop(L, 1);
        return point;
    }
    // The update runs outside a protected call here, so a hook that raises must be driven through
    // lua_pcall instead, as the failing hook case does.
    void Update() {
        lua_settop(L, 0);
        Puppeteer_Update(L);
    }

    // The C++ side of the Lua global Gate; the joint target test turns and moves it through this
    // pointer.
    goGameObject* gate_ = nullptr;
};

TEST_F(PuppeteerTest, CreationNeedsALevelAndANewPuppeteerAnswersItsPlainMethods) {
    EXPECT_EQ(Do("return Puppeteer.New(Gate, 'P', 5)"),
              "bad argument #3 to 'New' (Expected a game object to puppet.)");
    // The pcall inside the script lets it put ActiveLevel back after the error. Without it the
    // level would stay nil and every later creation in this test would fail.
    EXPECT_EQ(
        Do("local l = ActiveLevel ActiveLevel = nil local ok, e = pcall(Puppeteer.NewEngagement, Gate, 'P') "
           "ActiveLevel = l return e"),
        "Can only call Puppeteer.New in a level script or sub object script.");
    // The brackets show that an empty string came back; a call that returned nothing would look
    // the same through Do.
    EXPECT_EQ(Do("p = Puppeteer.NewEngagement(nil, 'SamplePup') return '[' .. p:GetType() .. ']'"), "[]");
    EXPECT_EQ(Do("p:SetType('Guard') return p:GetType()"), "Guard");
    EXPECT_EQ(Do("return tostring(p)"), "Puppeteer: SamplePup");
    EXPECT_EQ(Do("return tostring(p:GetGameObject()) .. ' ' .. tostring(p.Puppet)"), "nil nil");
    // New does not take its puppet at once as NewForce does, so the game object can be read back
    // while Puppet is still nil.
    EXPECT_EQ(Do("q = Puppeteer.New(Gate, 'Q', Gate) return q:GetGameObject() == Gate"), "true");
    EXPECT_EQ(Do("return tostring(q.Puppet)"), "nil") << "not engaged yet";
    // Called with a dot, 5 arrives in the place of the box, so the type check on the first
    // argument has to refuse it.
    EXPECT_NE(Do("return q.Clear(5)").find("as a 'Puppeteer'"), std::string::npos) << Do("return q.Clear(5)");
    // A name of 200 characters keeps 127.
    EXPECT_EQ(Do("return #tostring(Puppeteer.NewEngagement(nil, string.rep('n', 200)))"),
              std::to_string(11 + 127));
}

TEST_F(PuppeteerTest, UserFlagsAreFourAtMostAndCompareWithoutCase) {
    Do("p = Puppeteer.NewEngagement(nil, 'P') for _, f in ipairs({'A', 'B', 'C', 'D'}) do p:SetUserFlag(f) "
       "end");
    // 'b' matches the stored 'B', so it counts as already set. Taken as a fifth flag it would
    // raise, as 'E' does next.
    EXPECT_EQ(Do("p:SetUserFlag('b') local n = 0 for _ in pairs(p:GetUserFlags()) do n = n + 1 end return n"),
              "4");
    EXPECT_EQ(Do("p:SetUserFlag('E')"), "Unable to set User Flag 'E' on Puppeteer 'P' -- too many flags");
    EXPECT_EQ(Do("p:SetUserFlag('')"), "bad argument #1 to 'SetUserFlag' (Empty string used as User Flag)");
    wypLuaPOIClient* point = Point("p");
    ASSERT_NE(point, nullptr);
    // 'zz' matches nothing and is ignored. 'a' removes slot 0 and the last flag fills the hole, so
    // A, B, C, D becomes D, B, C: order is not kept.
    Do("p:ClearUserFlag('zz') p:ClearUserFlag('a')");
    ASSERT_EQ(point->GetUserFlagCount(), 3);
    EXPECT_STREQ(point->GetUserFlag(0), "D") << "the last moved to the front";
    EXPECT_STREQ(point->GetUserFlag(1), "B");
    Do("p:ClearAllUserFlags()");
    EXPECT_EQ(point->GetUserFlagCount(), 0);
}

TEST_F(PuppeteerTest, ADisownedPuppeteerRaisesInEveryMethodAndReadsAsNil) {
    goSoldier* hero = Creature("Hero", Brain::kAI);
    Do("p = Puppeteer.NewForce(Gate, 'Old', Hero)");
    wypLuaPOIClient* point = Point("p");
    ASSERT_NE(point, nullptr);
    ASSERT_EQ(point->held, 1) << "taken at once";
    EXPECT_EQ(Do("return p.Puppet == Hero"), "true");
    // Releasing the point from C++ leaves the Lua box with its name but without its hold on the
    // creature, which is the disowned state the calls below must detect.
    ASSERT_TRUE(point->Release(hero)) << "another puppeteer's take-over";
    for (const char* call : {"p:GetType()", "p:StartMove('Idle')", "p:OnComplete(print)", "p:Clear()"})
        EXPECT_EQ(Do(call), "Puppeteer 'Old' has been disowned and is no longer valid") << call;
    // __isnil is not a metamethod of standard Lua, so it is fetched from the metatable and called
    // by hand.
    EXPECT_EQ(Do("return debug.getmetatable(p).__isnil(p)"), "true");
    // tostring still answers for a disowned puppeteer, which lets the error text and logs name it.
    EXPECT_EQ(Do("return tostring(p)"), "Puppeteer: Old");
}

TEST_F(PuppeteerTest, NewForceTakesThePuppetFromItsHolderWhichIsClearedAndDisowned) {
    goSoldier* draugr = Creature("Draugr", Brain::kAI);
    // A waypoint context holding the first puppeteer's point, as the level's would.
    auto* server = static_cast<wypServer*>(wypServer_Create());
    server->Register();
    svrMultiClientParm parm{};
    parm.typeWord = kWypServerId | kSvrContextBit;
    auto* context = static_cast<wypServerContext*>(server->Create(&parm, nullptr));
    ASSERT_NE(context, nullptr);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(server->Activate(context));
    }
    Do("old = Puppeteer.NewForce(Gate, 'Old', Draugr) old:StartMove('Walk')");
    wypLuaPOIClient* old = Point("old");
    ASSERT_NE(old, nullptr);
    context->AttachPointOfInterest(old);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(context->ActivateClient(old));
    }
    // The take-over needs a holder that can be found from the creature. If this lookup failed, the
    // checks after the second NewForce would say nothing about clearing one.
    ASSERT_EQ(wypLuaPOIClient::FindHeldBy(draugr), old);

    // The second NewForce names the same creature, so afterwards the old point must have lost both
    // its features, here the Walk move, and its hold.
    EXPECT_EQ(Do("new = Puppeteer.NewForce(Gate, 'New', Draugr) return new.Puppet == Draugr"), "true");
    EXPECT_EQ(old->featureCount, 0) << "the previous holder is cleared";
    EXPECT_EQ(old->held, 0);
    EXPECT_EQ(Do("old:GetType()"), "Puppeteer 'Old' has been disowned and is no longer valid");

    // Dropping the global makes the box garbage. A collection runs the finaliser and a later one
    // frees the memory, hence two calls.
    Do("old = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(context->ClientCount(kWypKindPointOfInterest), 0u)
        << "the finaliser destroyed it through its server";
    {
        svrImmediateScope immediate;
        server->DestroyAllContexts();
    }
    // The test owns the server and deletes it only once its contexts are gone.
    delete server;
}

TEST_F(PuppeteerTest, TheFeatureListHoldsTenAndASequenceOwnsItsPuppeteer) {
    Do("p = Puppeteer.NewEngagement(nil, 'P') for i = 1, 10 do p:StartMove('Walk' .. i) end");
    wypLuaPOIClient* point = Point("p");
    ASSERT_NE(point, nullptr);
    // The eleventh add raises and leaves the ten earlier records as they were.
    EXPECT_EQ(Do("p:ReturnToNav()"), "Too may features in puppeteer P.");
    EXPECT_EQ(point->featureCount, 10);
    // One pending bit for each feature: ten features set the low ten bits, 0x3FF.
    EXPECT_EQ(point->pending, 0x3FFu);
    EXPECT_EQ(point->features[9]->kind, 3);
    // The list holds pointers to the common record, and kind tells which feature it really is, so
    // a cast is right only for the matching kind. 'Walk1' and 'WALK1' give the same hash because
    // case is ignored.
    EXPECT_EQ(reinterpret_cast<const PuppeteerMoveFeature*>(point->features[0])->nameHash,
              StringHash64NoCase("WALK1"));
    Do("p:Clear()");
    EXPECT_EQ(point->featureCount, 0);
    EXPECT_EQ(point->features[0], nullptr) << "no pointer outlives its record's anchor";

    // A waiting sequence: from outside it, SetEvent is dropped and every other command raises.
    EXPECT_EQ(Do("p:SetSequence(function() p:StartMove('In') p:WaitForEvent('Go') p:StartMove('After') end)"),
              "");
    // The function ran as far as WaitForEvent, so 'In' is in the list and 'After' is not.
    EXPECT_EQ(point->featureCount, 1);
    EXPECT_EQ(Do("p:SetEvent('Ping') return 'quiet'"), "quiet");
    // The count is unchanged, which proves that SetEvent was dropped and not merely quiet.
    EXPECT_EQ(point->featureCount, 1);
    EXPECT_EQ(Do("p:StartMove('Out')"), "Puppeteer P is in a sequence. Must add commands from the sequence.");
    EXPECT_EQ(Do("p:OnComplete(print)"), "Adding trigger to P when in a sequence.");
    EXPECT_EQ(Do("p:WaitForComplete()"),
              "Puppeteer P is in a sequence all commands must be added from the sequence.");
}

TEST_F(PuppeteerTest, WeaponOptionsAreReadAfterTheAdd) {
    struct Case {
        const char* options;
        const char* error;
        const char* mode;
        bool use;
        float percentage;
        bool immediate;
    };
    // Options are stored as they are read, so an error keeps what came before it: 'Axe' and
    // immediate are set when must_complete = 1 raises. The percentage is read only if
    // use_completion_percentage is present, even as false: row two stores 40, row three, without
    // that key, stays at 0. A numeric string such as '12.5' is converted.
    const Case cases[] = {
        {"{}", "", "Bare", false, 0, false},
        {"{use_completion_percentage = false, completion_percentage = 40}", "", "Bare", false, 40, false},
        {"{completion_percentage = 40}", "", "Bare", false, 0, false},
        {"{weaponMode = 'Axe', use_completion_percentage = true, completion_percentage = '12.5'}", "", "Axe",
         true, 12.5f, false},
        {"{weaponMode = 'Axe', immediate = true, must_complete = 1}", "must_complete is not a boolean.",
         "Axe", false, 0, true},
        {"{weaponMode = {}}", "weaponMode is not a string.", "Bare", false, 0, false},
    };
    for (const Case& c : cases) {
        // Each row needs a fresh puppeteer, because a call that raises still leaves its record in
        // the list.
        Do("p = Puppeteer.NewEngagement(nil, 'P')");
        EXPECT_EQ(Do(std::string("p:Weapon(") + c.options + ")"), c.error) << c.options;
        wypLuaPOIClient* point = Point("p");
        ASSERT_NE(point, nullptr);
        ASSERT_EQ(point->featureCount, 1) << "the record stays: " << c.options;
        const auto* weapon = reinterpret_cast<const PuppeteerWeaponFeature*>(point->features[0]);
        EXPECT_EQ(weapon->poi.kind, 17);
        EXPECT_STREQ(weapon->mode, c.mode) << c.options;
        EXPECT_EQ(weapon->useCompletionPercentage, c.use) << c.options;
        EXPECT_FLOAT_EQ(weapon->completionPercentage, c.percentage) << c.options;
        EXPECT_EQ(weapon->immediate, c.immediate) << c.options;
    }
    // p is still the last row's puppeteer with its failed record in slot 0, so the restore lands
    // in slot 1.
    EXPECT_EQ(Do("p:WeaponRestore() return 1"), "1");
    EXPECT_STREQ(reinterpret_cast<const PuppeteerWeaponFeature*>(Point("p")->features[1])->mode,
                 "RestoreWeapon");
}

TEST_F(PuppeteerTest, ApproachNeedsAnOwnerAndTreatsThePlayersStopAsFalse) {
    Do("p = Puppeteer.NewEngagement(nil, 'P')");
    EXPECT_EQ(Do("p:Approach({speed = 2})"), "Puppeteer P does not have an active owner");
    EXPECT_EQ(Point("p")->featureCount, 1) << "the record was added first";

    // From here the isPlayer service says yes for Hero alone; Draugr goes through the ordinary
    // path.
    g_player = Creature("Hero", Brain::kPlayer, 5, 0, 5);
    Creature("Draugr", Brain::kAI, 5, 0, 5);
    struct Case {
        const char* puppet;
        const char* options;
        const char* error;
        bool stop;
        float completeRadius;
        bool ignoreNavmesh;
        uint8_t flags; // the approach-stop bit afterwards
    };
    // For Hero the stop option is not even type checked, so 'yes' passes; the same value raises
    // for Draugr. Draugr's stop starts out true and the complete radius at -1, as the rows that
    // fail early show. Those rows also end with flags 0 although stop is true: the bit is set only
    // by a call that succeeds.
    const Case cases[] = {
        // The 0.3 limit belongs to a stop the script set, which a player's never is.
        {"Hero", "{stop = 'yes', complete_radius = 2}", "", false, 2, true, 0},
        {"Hero", "{stop = 'yes', complete_radius = -1}", "", false, -1, true, 0},
        {"Draugr", "{stop = true, complete_radius = 2}", "", true, 2, false, 8},
        {"Draugr", "{stop = false}", "", false, -1, false, 0},
        {"Draugr", "{speed = 1, stop = 'yes'}", "stop is not a boolean.", true, -1, false, 0},
        {"Draugr", "{stop_distance = 'far'}", "stop_radius is not a number.", true, -1, false, 0},
        {"Draugr", "{strafe_distance = {}}", "strafe_distance is not a float", true, -1, false, 0},
        {"Draugr", "{pos = 3}", "pos is not a vector.", true, -1, false, 0},
    };
    for (const Case& c : cases) {
        // The flag byte is shared by all rows, so the 8 set by one row would otherwise leak into
        // the next.
        g_approachFlags = 0;
        // Each row makes a new puppeteer that takes the creature over, so its feature list starts
        // empty.
        Do(std::string("a = Puppeteer.NewForce(Gate, 'A', ") + c.puppet + ")");
        EXPECT_EQ(Do(std::string("a:Approach(") + c.options + ")"), c.error) << c.options;
        wypLuaPOIClient* point = Point("a");
        ASSERT_NE(point, nullptr);
        ASSERT_EQ(point->featureCount, 1);
        const auto* approach = reinterpret_cast<const PuppeteerApproachFeature*>(point->features[0]);
        EXPECT_EQ(approach->stop, c.stop) << c.puppet << " " << c.options;
        EXPECT_FLOAT_EQ(approach->completeRadius, c.completeRadius) << c.puppet << " " << c.options;
        EXPECT_EQ(approach->ignoreNavmesh, c.ignoreNavmesh) << c.puppet << " " << c.options;
        EXPECT_EQ(g_approachFlags, c.flags) << c.puppet << " " << c.options;
    }
}

TEST_F(PuppeteerTest, EnterTraversePathChecksEverythingBeforeTheAdd) {
    Creature("Draugr", Brain::kAI);
    Do("a = Puppeteer.NewForce(Gate, 'A', Draugr)");
    EXPECT_EQ(Do("a:EnterTraversePath(Gate)"), "Game object Gate does not contain a traverse path.");
    EXPECT_NE(Do("a:EnterTraversePath(5)").find("'GameObject'"), std::string::npos);
    // Both failures leave the list empty, unlike Approach and Weapon, which add their record first
    // and then read the options.
    EXPECT_EQ(Point("a")->featureCount, 0);
}

TEST_F(PuppeteerTest, ApproachInPlaceAndAlignStoreObjectSpace) {
    Creature("Draugr", Brain::kAI, 5, 0, 5);
    // The bit starts set so that clearing it can be seen; from 0 the check below would pass even
    // if nothing touched it.
    g_approachFlags = 8;
    // The creature faces -z; 0.2 away, a direction within 30 degrees of its facing.
    Do("a = Puppeteer.NewForce(Gate, 'A', Draugr) "
       "a:Approach({pos = Vector.New(5.2, 0, 5), dir = Vector.New(0.3, 0, -1), stop = true})");
    const auto* approach = reinterpret_cast<const PuppeteerApproachFeature*>(Point("a")->features[0]);
    // The creature stands at (5, 0, 5), so the target is 0.2 away, and (0.3, 0, -1) is about 17
    // degrees off its facing. Both are close enough, so stop = true does not set the bit as it
    // does for a distant target.
    EXPECT_TRUE(approach->alreadyInPlace);
    EXPECT_EQ(g_approachFlags, 0) << "in place: the stop bit cleared";
    EXPECT_FLOAT_EQ(approach->target[0], 5.2f) << "the gate stands at the origin unturned";

    Do("a:Align({pos = Vector.New(1, 2, 3), facing = Vector.New(0, 0, 0), aligntime = 0.5})");
    // Align was added after the approach, so its record is in slot 1.
    const auto* align = reinterpret_cast<const PuppeteerAlignFeature*>(Point("a")->features[1]);
    EXPECT_EQ(align->poi.kind, 6);
    EXPECT_FLOAT_EQ(align->position[2], 3.0f);
    EXPECT_FLOAT_EQ(align->facing[2], 0.0f) << "a zero facing stays zero";
    EXPECT_FLOAT_EQ(align->alignTime, 0.5f);
    EXPECT_FLOAT_EQ(align->fourth, 2.0f);
}

TEST_F(PuppeteerTest, JointTargetsStartTheBranchWhereItsRootMotionEndsAtTheJoint) {
    // The gate stands at x 10 turned half round; its handle joint is 1 up and 1 along the gate's x.
    gate_->transform.local.r[0] = Vec4_Set(-1, 0, 0, 0);
    // Negating both the x and z rows is a half turn about y. Negating only one of them would
    // mirror the gate instead.
    gate_->transform.local.r[2] = Vec4_Set(0, 0, -1, 0);
    gate_->transform.local.r[3] = Vec4_Set(10, 0, 0, 1);
    // The local rows were written directly, so the node must be touched for the world transform to
    // follow.
    gate_->transform.node.Touch();
    tools::anim::SkeletonDesc d;
    d.joints = {{"Root", -1}, {"Handle", 0, {1, 1, 0}}};
    // Gives the gate its joints. Handle hangs off Root at (1, 1, 0), which the half turn puts at
    // 10 - 1 = 9 in world x.
    apitest::TestSkeleton bones(gate_, d);
    Creature("Draugr", Brain::kAI, 3, 0, 3);

    // With no package the puppet's branch is not found.
    Do("a = Puppeteer.NewForce(Gate, 'A', Draugr)");
    EXPECT_EQ(Do("a:Approach({branch_name = 'Reach', joint_name = 'Handle'})"),
              "Missing branch for Draugr (Reach).");

    // The clip walks 2 m forward (-z): the start lies 2 m behind the joint in the joint's frame.
    PuppeteerServices services{};
    // Stands in for the package lookup and keeps its contract: on failure it writes the message
    // into the caller's buffer and returns false, on success it fills the delta.
    services.branchRootMotion = [](goSoldier*, const char* branch, Mat44* delta, char* error) {
        if (std::string(branch) != "Reach") {
            std::snprintf(error, kPuppeteerErrorBytes, "Missing move for Draugr (%s).", branch);
            return false;
        }
        *delta = Mat44_Identity();
        // Row 3 holds the translation, so the clip ends 2 m along -z from where it starts, without
        // turning.
        delta->r[3] = Vec4_Set(0, 0, -2, 1);
        return true;
    };
    Puppeteer_SetServices(&services);
    struct Case {
        const char* script;
        const char* error;
    };
    // The rows cover a joint the gate lacks, a branch the lookup refuses, a branch given without
    // its joint_name, and a puppeteer with no creature whose branch could be looked up.
    const Case cases[] = {
        {"a:Approach({branch_name = 'Reach', joint_name = 'Tail'})", "Couldn't find joint Tail on Gate"},
        {"a:Approach({branch_name = 'Leap', joint_name = 'Handle'})", "Missing move for Draugr (Leap)."},
        {"a:Approach({branch_name = 'Reach'})", "string expected"},
        {"e = Puppeteer.NewEngagement(Gate, 'E') e:OnArrival(print, {branch_name = 'Reach', joint_name = "
         "'Handle'})",
         "Puppeteer E does not have an owner."},
    };
    for (const Case& c : cases) {
        // Earlier rows may have left a record behind, so the list is emptied before each script.
        Do("a:Clear()");
        const std::string got = Do(c.script);
        // Searching for the text allows for messages that carry an argument number around it, such
        // as 'string expected'.
        EXPECT_NE(got.find(c.error), std::string::npos) << c.script << ": " << got;
    }

    // World: the handle at (9, 1, 0) facing +z, the start 2 m behind it at z -2; in the gate's space
    // (turned half round) that is (1, 1, 2) facing -z. A pos beside the branch is not read.
    Do("a:Clear() a:Approach({branch_name = 'Reach', joint_name = 'handle', pos = Vector.New(50, 0, 0), "
       "dir = Vector.New(1, 0, 0)}) a:OnArrival(print, {branch_name = 'Reach', joint_name = 'Handle', "
       "pos = Vector.New(50, 0, 0)})");
    wypLuaPOIClient* point = Point("a");
    ASSERT_NE(point, nullptr);
    ASSERT_EQ(point->featureCount, 1);
    const auto* approach = reinterpret_cast<const PuppeteerApproachFeature*>(point->features[0]);
    const float target[3] = {1, 1, 2}, direction[3] = {0, 0, -1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(approach->target[i], target[i], 1e-5f) << i;
        EXPECT_NEAR(approach->direction[i], direction[i], 1e-5f) << i;
    }
    // The creature stands at (3, 0, 3) and the resolved start is near (9, 1, -2), far too distant
    // to count as in place.
    EXPECT_FALSE(approach->alreadyInPlace);
    ASSERT_EQ(point->triggerCount, 1);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(point->triggers[0]->offset[i], target[i], 1e-5f) << i;

    Mat44 world, local;
    char error[kPuppeteerErrorBytes] = {};
    ASSERT_TRUE(Puppeteer_ResolveJointTarget(point, "Reach", "Handle", &world, &local, error)) << error;
    EXPECT_NEAR(Vec4_GetX(world.r[3]), 9.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(world.r[3]), -2.0f, 1e-5f);

    // A gate of scale 0 has no object space: the target stays in world space.
    gate_->transform.local.r[0] = gate_->transform.local.r[1] = gate_->transform.local.r[2] = Vec4_Zero();
    // Needed again after the rows were zeroed, or the resolve could still see the earlier world
    // transform.
    gate_->transform.node.Touch();
    ASSERT_TRUE(Puppeteer_ResolveJointTarget(point, "Reach", "Root", &world, &local, error)) << error;
    // A zero scale cannot be inverted, so local must be a plain copy of world; comparing bytes
    // allows no rounding from a conversion.
    EXPECT_EQ(std::memcmp(&world, &local, sizeof world), 0);
}

TEST_F(PuppeteerTest, SyncSlavesHaveALimitAndOneCarrierEach) {
    Spawn("Rock");
    Do("p = Puppeteer.NewEngagement(nil, 'P') s = Puppeteer.NewEngagement(nil, 'S')");
    struct Case {
        const char* slaves;
        const char* error;
    };
    // A puppeteer slave must name a branch, while a simple object such as Rock may go without one.
    // The single-use options count how often they are set, not whether they differ: 2.5 given
    // twice still raises.
    const Case cases[] = {
        {"5", "bad argument #3 to 'Sync' (Expected slave table.)"},
        {"{5}", "bad argument #3 to 'Sync' (Malformed slave table.)"},
        {"{{SlaveID = 1}}",
         "Malformed slave table. Slave missing (neither a puppeteer or simple gameobject)!"},
        {"{{Slave = s}}", "Malformed slave table. Branch Name missing."},
        {"{{Slave = Rock, SimpleObjectAnimTweenTime = 'soon'}}", "number expected, got string"},
        {"{{Slave = Rock, ForceStartTime = 2.5}, {Slave = s, Branch = 'B', ForceStartTime = 2.5}}",
         "Multiple ForceStartTime set - only one per Sync allowed!"},
        {"{{Slave = Rock, NumberLoopSteps = 2}, {Slave = Rock, NumberLoopSteps = 3}}",
         "Multiple NumberLoopSteps set - only one per Sync allowed!"},
        {"{{Slave = Rock, ForceSlaveStartPos = 1}, {Slave = Rock, ForceSlaveStartPos = 2}}",
         "Multiple ForceSlaveStartPos set - only one per Sync allowed!"},
    };
    for (const Case& c : cases) {
        // A refused Sync may leave its record, and ten of them would fill the list.
        Do("p:Clear()");
        const std::string got = Do(std::string("p:Sync('Hug', true, ") + c.slaves + ")");
        EXPECT_NE(got.find(c.error), std::string::npos) << c.slaves << ": " << got;
    }
    Do("t = {} for i = 1, 17 do t[i] = {Slave = Rock} end");
    EXPECT_EQ(Do("p:Clear() p:Sync('Hug', true, t)"), "Too many slaves 17. Max 16.");
    // Clearing entry 17 leaves exactly 16 slaves, the largest table accepted.
    EXPECT_EQ(Do("t[17] = nil p:Clear() p:Sync('Hug', true, t)"), "");

    // The unset sentinels: -1, 0 and a count of at most 0 block no later slave.
    EXPECT_EQ(Do("p:Clear() p:Sync('Hug', 1, {{Slave = Rock, ForceStartTime = -1, ForceSlaveStartPos = 0, "
                 "NumberLoopSteps = 0, Anim = 'Roll'}, {Slave = s, Branch = 'Grab', ForceStartTime = 2.5, "
                 "ForceSlaveStartPos = 0, NumberLoopSteps = 4, SlaveID = 3}, {Slave = Rock}}, 'Hand', 1.5)"),
              "");
    const auto* sync = reinterpret_cast<const PuppeteerSyncFeature*>(Point("p")->features[0]);
    EXPECT_EQ(sync->moveHash, StringHash64NoCase("hug"));
    // The script passed the number 1, which is true in Lua, as any value but nil and false is.
    EXPECT_TRUE(sync->attachToReference);
    EXPECT_EQ(sync->referenceJointHash, StringHash64NoCase("Hand"));
    EXPECT_FLOAT_EQ(sync->followTime, 1.5f);
    // The first slave's -1 counted as unset, so the second slave could still supply 2.5 for the
    // whole move.
    EXPECT_FLOAT_EQ(sync->forceStartTime, 2.5f);
    EXPECT_EQ(sync->numberLoopSteps, 4);
    EXPECT_TRUE(sync->slaves[0].simpleObject);
    EXPECT_EQ(sync->slaves[0].branchHash, StringHash64NoCase("Roll")) << "Anim stands in for Branch";
    EXPECT_FALSE(sync->slaves[1].simpleObject);
    EXPECT_EQ(sync->slaves[1].slaveNumber, 3);
    // The third slave gave neither Branch nor Anim, which is allowed for a simple object and
    // leaves the hash at 0.
    EXPECT_EQ(sync->slaves[2].branchHash, 0u);
}

TEST_F(PuppeteerTest, TheUpdateClearsThenCallsTheHookOfTheTriggerThatFired) {
    Do("calls = {} p = Puppeteer.NewEngagement(nil, 'P') "
       "p:OnComplete(function(box) calls[#calls + 1] = tostring(box == p) .. ' ' .. #calls end)");
    wypLuaPOIClient* point = Point("p");
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->triggerCount, 1);
    EXPECT_EQ(Do("return #calls"), "0") << "nothing fires before the update";
    // With no features in its list the puppeteer already counts as complete, so the first update
    // fires the trigger.
    Update();
    // The hook reads #calls before its own entry is stored, hence 'true 0' for the first call.
    EXPECT_EQ(Do("return table.concat(calls, ',')"), "true 0");
    EXPECT_EQ(point->triggerCount, 0) << "cleared before the hook";
    // The trigger was used up by the first update, so a second one finds nothing to call.
    Update();
    EXPECT_EQ(Do("return #calls"), "1");

    // A hook that makes a puppeteer: the walk goes on over the keys it started with.
    Do("made = 0 for i = 1, 6 do local q = Puppeteer.NewEngagement(nil, 'Q' .. i) "
       "q:OnComplete(function() made = made + 1 local n = Puppeteer.NewEngagement(nil, 'N' .. made) "
       "n:OnComplete(function() made = made + 100 end) keep = keep or {} keep[#keep + 1] = {q, n} end) "
       "keep = keep or {} keep[#keep + 1] = {q} end");
    Update();
    // Six hooks add 1 each. Had any puppeteer made during the walk fired in the same update, the
    // sum would already be over 100.
    EXPECT_EQ(Do("return made"), "6");
    // The six first triggers are gone, and the six new ones add 100 each: 6 + 600 = 606. The keep
    // table holds the boxes so that none is collected in between.
    Update();
    EXPECT_EQ(Do("return made"), "606") << "the new ones fire at the next update";

    // An error in a hook ends the update and reaches its caller.
    Do("p:OnComplete(function() error('hook failed') end)");
    lua_settop(L, 0);
    // The update raises through its caller, so it is wrapped in a C function that lua_pcall can
    // protect.
    lua_pushcfunction(L, [](lua_State* S) {
        Puppeteer_Update(S);
        return 0;
    });
    ASSERT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("hook failed"), std::string::npos);
}

TEST_F(PuppeteerTest, SequencesWaitForTheirTriggerAndEndWhenTheirFunctionReturns) {
    EXPECT_EQ(Do("p = Puppeteer.NewEngagement(Gate, 'P') p:WaitForComplete()"),
              "Adding wait trigger to P when not in a sequence.");
    // One that never waits finishes inside SetSequence.
    EXPECT_EQ(Do("p:SetSequence(function(object) got = object end) return tostring(pup) .. ' ' .. "
                 "tostring(got == Gate)"),
              "nil true");
    // The finished sequence no longer owns the puppeteer, so a command from outside is accepted
    // again.
    EXPECT_EQ(Do("p:StartMove('Free') return 'no sequence'"), "no sequence");
    Do("p:Clear()");
    // An error before the first wait comes out of SetSequence itself, since the function starts
    // running inside that call.
    EXPECT_EQ(Do("p:SetSequence(function() error('broken') end)").find("broken") != std::string::npos, true);

    Do("p:Clear() steps = {} p:SetSequence(function() steps[#steps + 1] = 'a' p:StartMove('M') "
       "p:WaitForEvent('Go') steps[#steps + 1] = 'b' p:WaitForComplete() steps[#steps + 1] = 'c' end)");
    wypLuaPOIClient* point = Point("p");
    ASSERT_NE(point, nullptr);
    // SetSequence returned at the first wait, so only the step before it has run.
    EXPECT_EQ(Do("return table.concat(steps)"), "a");
    Update();
    EXPECT_EQ(Do("return table.concat(steps)"), "a") << "the move is not done and no event came";
    // The event is written straight into the point. 'GO' meets the wait for 'Go' because case is
    // ignored.
    std::snprintf(point->receivedEvent, sizeof point->receivedEvent, "%s", "GO");
    Update();
    EXPECT_EQ(Do("return table.concat(steps)"), "ab") << "the event wait returned after the clear";
    // The move 'M' went with the clear, and that empty list is what lets WaitForComplete finish at
    // the next update.
    EXPECT_EQ(point->featureCount, 0);
    Update();
    EXPECT_EQ(Do("return table.concat(steps) .. ' ' .. tostring(pup)"), "abc nil") << "no features: complete";
}

TEST_F(PuppeteerTest, AFinaliserOffTheMainThreadParksTheBoxUntilTheNextUpdate) {
    Do("p = Puppeteer.NewEngagement(nil, 'P')");
    // The check must answer false before the box is dropped, because the collection in the next
    // script runs the finaliser.
    g_mainThread = false;
    Do("p = nil collectgarbage() collectgarbage()");
    // Boxes whose finaliser may not touch the point wait in this registry list, and the next
    // update empties it.
    lua_getfield(L, LUA_REGISTRYINDEX, "POIDelete");
    ASSERT_TRUE(lua_istable(L, -1));
    ASSERT_EQ(lua_rawlen(L, -1), 1u) << "parked";
    lua_rawgeti(L, -1, 1);
    EXPECT_NE(LuaToPuppeteer(L, -1), nullptr) << "its point still whole";
    // A second reference from a global keeps the box alive after the update lets go of the list,
    // so that its torn-down state can be examined.
    lua_pushvalue(L, -1);
    lua_setglobal(L, "parked");
    lua_settop(L, 0);
    // Parking also takes the box out of the POI table, so the update will not walk over it as a
    // live puppeteer.
    EXPECT_EQ(Do("local n = 0 for _ in pairs(debug.getregistry().POI) do n = n + 1 end return n"), "0");
    g_mainThread = true;
    Update();
    EXPECT_EQ(Do("return #debug.getregistry().POIDelete"), "0") << "a new table";
    lua_getglobal(L, "parked");
    EXPECT_EQ(LuaToPuppeteer(L, -1), nullptr) << "torn down after the queued destroy";
    lua_settop(L, 0);
    EXPECT_EQ(Do("return tostring(debug.getmetatable(parked).__isnil(parked))"), "true");
}

TEST_F(PuppeteerTest, TheReleaseCallbackTearsDownAndTheFinaliserThenDoesNothing) {
    Do("p = Puppeteer.NewEngagement(nil, 'P')");
    lua_getglobal(L, "p");
    ASSERT_NE(LuaPuppeteerClass()->m_cleanup, nullptr);
    // The cleanup table is keyed by the userdata's address, so the entry found under this box's
    // pointer must be the box itself.
    lua_getfield(L, LUA_REGISTRYINDEX, "__udata_cleanup");
    lua_rawgetp(L, -1, lua_touserdata(L, 1));
    EXPECT_TRUE(lua_rawequal(L, -1, 1)) << "registered for the teardown";
    // Drops the cleanup table and the entry, leaving the box at index 1, where the callback is
    // told to find it.
    lua_settop(L, 1);
    LuaPuppeteerClass()->m_cleanup(L, 1);
    EXPECT_EQ(LuaToPuppeteer(L, 1), nullptr);
    lua_settop(L, 0);
    EXPECT_EQ(Do("local n = 0 for _ in pairs(debug.getregistry().POI) do n = n + 1 end return n"), "0");
    // The finaliser now meets a box without a point and must not destroy it a second time;
    // reaching 'collected' shows that it raised nothing.
    EXPECT_EQ(Do("p = nil collectgarbage() collectgarbage() return 'collected'"), "collected");
}

} // namespace
