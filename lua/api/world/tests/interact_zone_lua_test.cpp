// The "InteractZone" class over the real zone system: the pool and its requests, "__gc" with no
// queue open, the switches, tags, icons and prompt joint, and the targeting template's setters.
#include "lua/api/world/lua_interact_zone.h"

#include "anim/anm_skeleton.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/tests/api_test_support.h"
#include "script/entity/interact_zone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The setters take degrees and the zone stores radians for its angles, so expected values are
// written as fractions of this.
constexpr float kPi = 3.14159265358979323846f;

// Gives each test one registered zone, the Lua global z, on joint Lid of the object Chest, with
// zone pointing at the same object from the C++ side. The tests change z through scripts and read
// the result from zone. Rock has no skeleton and serves the refusal cases.
class InteractZoneLuaTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaInteractZoneClassInit();
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassInteractZone, L, -1);
        lua_settop(L, 0);
        // Later expectations rest on these numbers: the XZ maximum of 4 and the front angle of 90
        // degrees come back as template defaults. Fields not set here are zero.
        defaults.HintPromptAngle = 60.0f;
        defaults.XZRangeMin = 1.0f;
        defaults.XZRangeMax = 4.0f;
        defaults.GlintXZDistance = 8.0f;
        defaults.InteractFrontAngleMax = 90.0f;
        defaults.InteractFrontAngleWeight = 3.0f;
        // The on-screen pair runs the other way round from the other ranges, with its minimum
        // above its maximum.
        defaults.OnScreenPercentMin = 0.9f;
        defaults.OnScreenPercentMax = 0.1f;
        InteractZones_SetDefaults(&defaults);
        chest = Spawn("Chest");
        skeleton.jointCount = 2;
        // Hashes stand in joint order, so Root is joint 0 and Lid is joint 1. The skeleton points
        // into the fixture's own array.
        skeleton.jointNameHashes = joints;
        chest->skeleton = &skeleton;
        Spawn("Rock"); // no skeleton
        // Registration is a request, so the script needs a scope whose end runs it. With a plain
        // Run the zone would not be registered yet.
        ASSERT_EQ(RunScoped("z = InteractZone.New(Chest, 'Lid')"), "");
        zone = Zone("z");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // null zone.
        ASSERT_NE(zone, nullptr);
    }
    void TearDown() override {
        // The skeleton is a member of the fixture, so the chest lets go of it before the base
        // class tears the world down.
        chest->skeleton = nullptr;
        ApiTest::TearDown(); // the VM's collector marks the boxes still alive
        // The order matters: closing the VM marks the remaining zones as dropped, this call frees
        // them, and the pool can then be checked for leaks. Draining before the VM closes would
        // miss the zones still held by Lua globals.
        LuaInteractZones_DrainDropped();
        EXPECT_EQ(LuaInteractZones_PoolCount(), 0);
        InteractZones_Reset();
        // The defaults belong to this fixture, so they are withdrawn before it goes away.
        InteractZones_SetDefaults(nullptr);
    }
    InteractZone* Zone(const char* global) {
        lua_getglobal(L, global);
        InteractZone* found = LuaToInteractZone(L, -1);
        lua_pop(L, 1);
        return found;
    }

    dc::tInteractTargetingParameters defaults{};
    const uint64_t joints[2] = {StringHash64NoCase("Root"), StringHash64NoCase("Lid")};
    anmSkeleton skeleton;
    goGameObject* chest = nullptr;
    InteractZone* zone = nullptr;
};

TEST_F(InteractZoneLuaTest, NewRegistersThroughItsRequestAndDestroyUnregisters) {
    EXPECT_EQ(InteractZones_ActiveCount(), 1);
    EXPECT_EQ(zone->owner, GameObjectId_Of(chest));
    // Joint names are hashed without case, so LID and Lid are the same joint.
    EXPECT_EQ(zone->promptJointId, StringHash64NoCase("LID"));
    EXPECT_EQ(Run("return tostring(z) .. ' ' .. z:GetObjectName()"), "InteractZone [owner=Chest] Chest");

    // Both calls find a live zone and post a request, because nothing is destroyed until the scope
    // ends. The first request frees the zone and the second must cope with finding it gone.
    ASSERT_EQ(RunScoped("z:Destroy() z:Destroy() assert(z:IsEnabled())"), "") << "live until the queue runs";
    EXPECT_EQ(InteractZones_ActiveCount(), 0);
    EXPECT_EQ(LuaInteractZones_PoolCount(), 0) << "the second Destroy found nothing";
    // On a dead zone, Destroy and tostring raise no error, unlike the other methods.
    EXPECT_EQ(Run("z:Destroy() return tostring(z)"), "(nil InteractZone reference)");
    // The message names InteractZone twice because the box keeps its class after its zone is gone.
    // The wrong-class case below differs in the last name alone.
    EXPECT_EQ(Run("return z:IsEnabled()"), "error: Failed to unbox argument 1 as a 'InteractZone' during "
                                           "method call -- got a 'InteractZone' instead");
    EXPECT_EQ(Run("return z.IsEnabled(Chest)"), "error: Failed to unbox argument 1 as a 'InteractZone' "
                                                "during method call -- got a 'GameObject' instead");
}

// Freeing takes two steps after a collection and one at shutdown. Lua collects in cycles, running
// a finalizer in one and releasing the userdata in a later one, hence the two collectgarbage
// calls. The finalizer just marks the zone, so the pool still counts 1 until the drain frees and
// unregisters it.
TEST_F(InteractZoneLuaTest, CollectedBoxesAreFreedByTheDrainAndTheShutdownCleanupUnregisters) {
    // The collector runs with no queue open: it marks, the game thread frees.
    ASSERT_EQ(Run("z = nil collectgarbage() collectgarbage()"), "");
    EXPECT_EQ(LuaInteractZones_PoolCount(), 1);
    LuaInteractZones_DrainDropped();
    EXPECT_EQ(LuaInteractZones_PoolCount(), 0);
    EXPECT_EQ(InteractZones_ActiveCount(), 0);

    ASSERT_EQ(RunScoped("y = InteractZone.New(Chest, 'Lid')"), "");
    ASSERT_EQ(InteractZones_ActiveCount(), 1);
    lua_getglobal(L, "y");
    // The cleanup is called directly on the box at the top of the stack. It unregisters and frees
    // the zone at once, with no drain, and the box left in y then reads as a nil reference.
    g_LuaClassInteractZone.m_cleanup(L, lua_gettop(L));
    lua_settop(L, 0);
    EXPECT_EQ(InteractZones_ActiveCount(), 0);
    EXPECT_EQ(LuaInteractZones_PoolCount(), 0);
    EXPECT_EQ(Run("return tostring(y)"), "(nil InteractZone reference)");
}

TEST_F(InteractZoneLuaTest, NewChecksItsObjectJointAndType) {
    // A missing skeleton and a missing joint give the same message. The object is unboxed with the
    // class system's error text, while the joint name goes through Lua's ordinary string argument
    // check.
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return InteractZone.New(Rock, 'Lid')",
         "error: Can't create InteractZone on invalid joint 'Lid' on GameObject 'Rock'"},
        {"return InteractZone.New(Chest, 'Hinge')",
         "error: Can't create InteractZone on invalid joint 'Hinge' on GameObject 'Chest'"},
        {"return InteractZone.New(5, 'Lid')",
         "error: Failed to unbox argument 1 as a 'GameObject' during method call -- got a 'number' instead"},
        {"return InteractZone.New(Chest, {})",
         "error: bad argument #2 to 'New' (string expected, got table)"},
        {"return InteractZone.IsJointAssertAllowed()", "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(RunScoped(c.script), c.expected) << c.script;
    // The one zone counted is z from the fixture.
    EXPECT_EQ(LuaInteractZones_PoolCount(), 1) << "the refused calls made nothing";
    // 300 - 256 = 44 is what remains of the type. The lower-case joint name is accepted, and a
    // second zone may share owner and joint with z.
    ASSERT_EQ(RunScoped("t = InteractZone.New(Chest, 'lid', 300)"), "");
    EXPECT_EQ(Zone("t")->zoneType, 44) << "the low 8 bits";
    EXPECT_EQ(InteractZones_ActiveCount(), 2);
}

// These scripts run without a scope, so each switch acts at once and can be read back in the same
// script, unlike New and Destroy.
TEST_F(InteractZoneLuaTest, SwitchesReadBackWithTheirDefaults) {
    const struct {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return tostring(z:IsEnabled()) .. tostring(z:IsPromptEnabled()) .. tostring(z:IsLocked())",
         "truetruefalse"},
        {"z:Disable() local a = z:IsDisabled() z:SetEnabled(1) return tostring(a) .. tostring(z:IsEnabled())",
         "truetrue"},
        {"z:Lock() local a = z:IsLocked() z:Unlock() return tostring(a) .. tostring(z:IsUnlocked())",
         "truetrue"},
        {"z:DisablePrompt() local a = z:IsPromptDisabled() z:EnablePrompt() return tostring(a) .. "
         "tostring(z:IsPromptEnabled())",
         "truetrue"},
        {"z:SetRequiresSonUnoccupied(true) local a = z:IsSonUnoccupiedRequired() "
         "z:SetRequiresSonUnoccupied(nil) "
         "return tostring(a) .. tostring(z:IsSonUnoccupiedRequired())",
         "truefalse"},
    };
    // The rows share one zone and run in order. The first reads the untouched defaults, so it has
    // to stay first.
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.expected) << c.script;

    // Both tests are switched off first, so that the next call, with no argument or nil, visibly
    // turns them on.
    ASSERT_EQ(Run("z:SetEnableSphereTest(false) z:SetEnableLineOfSightTest(false)"), "");
    EXPECT_EQ(zone->requirementFlags & (kRequireSphereTest | kRequireLineOfSight), 0);
    // Nil means on for the line-of-sight switch but off for SetRequiresSonUnoccupied above, so the
    // two kinds of setter cannot share one way of reading their argument.
    ASSERT_EQ(
        Run("z:SetEnableSphereTest() z:SetEnableLineOfSightTest(nil) z:SetInteractCarryAllowed() "
            "z:SetInteractTraversalAllowed(false) z:SetRequiresPlayerGrounded(true) z:SetAsCombatPrompt() "
            "z:SetAsSonInteract() z:SetManuallyFilteredOut(true) z:SetDebugOffset(1, 2, 3)"),
        "");
    EXPECT_EQ(zone->requirementFlags & (kRequireSphereTest | kRequireLineOfSight | kRequireGrounded),
              kRequireSphereTest | kRequireLineOfSight | kRequireGrounded)
        << "no argument means on";
    // Carrying was allowed by a call without an argument and traversal refused by an explicit
    // false, so one bit of the two is left.
    EXPECT_EQ(zone->promptFlags & (kPromptCarryAllowed | kPromptTraversalAllowed), kPromptCarryAllowed);
    EXPECT_TRUE(zone->Has(kZoneSonInteract) && zone->Has(kZoneFilteredOut));
    EXPECT_EQ(zone->promptMode, 1u);
    EXPECT_EQ(Run("return z:CanInteract()"), "false") << "neither the current target nor a secondary button";
}

TEST_F(InteractZoneLuaTest, TagsAreCaselessLimitedToTenAndKeepWhatWasAdded) {
    // Three spellings of one tag are stored once, and HasTag ignores case as well.
    EXPECT_EQ(Run("z:SetTags('Loot', 'LOOT', 'loot') return z:HasTag('lOOt')"), "true");
    EXPECT_EQ(zone->tagCount, 1);
    EXPECT_EQ(Run("z:SetTags('')"), "") << "the empty tag is hash 0, stored apart";
    // Loot and the empty tag hold two places, a to h fill the other eight, and i would be the
    // eleventh. Tags are added one at a time, so the error comes after h was stored.
    EXPECT_EQ(Run("z:SetTags('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i')"),
              "error: Exceeded InteractZone tag limit (10)")
        << "hash 0 takes one of the ten";
    EXPECT_EQ(Run("return z:HasTag('h') and not z:HasTag('i') and z:HasTag('')"), "true")
        << "the tags before the error stay";
    // Removing Loot and a leaves eight tags, and the absent name is ignored.
    EXPECT_EQ(Run("z:ClearTags('Loot', 'a', 'absent') return z:HasTag('LOOT') or z:HasTag('a')"), "false");
    // h is present already and costs nothing, so i fits as the ninth.
    EXPECT_EQ(Run("z:SetTags('h', 'i') return z:HasTag('i')"), "true");

    const struct {
        const char* script;
        const char* expected;
    } errors[] = {
        {"z:SetTags()", "error: Expected one or more tags"},
        {"z:ClearTags()", "error: Expected one or more tags"},
        {"z:SetTags('x', {})", "error: bad argument #2 to 'SetTags' (string expected, got table)"},
    };
    for (const auto& c : errors) EXPECT_EQ(Run(c.script), c.expected) << c.script;
    EXPECT_EQ(Run("z:ClearAllTags() return z:HasTag('b') or z:HasTag('')"), "false");
}

// The icon table is checked as a whole before anything is stored: with hint missing, the normal
// icon that was given must not be stored either.
TEST_F(InteractZoneLuaTest, PromptIconsChangeOnlyWhenAllFourAreGiven) {
    const uint64_t before = zone->GetPromptIcon(kPromptHint);
    EXPECT_EQ(Run("z:SetPromptIconSet({normal = 'A', unavailable = 'B', locked = 'C'})"),
              "error: icons are not set properly, make sure you have the icon type and name correct");
    EXPECT_EQ(
        Run("z:SetPromptIconSet('A')"),
        "error: a table must be sent including the icon names for all types of prompts of interact zones");
    EXPECT_NE(zone->GetPromptIcon(kPromptNormal), StringHash64NoCase("A"));
    EXPECT_EQ(zone->GetPromptIcon(kPromptHint), before);
    // The number 7 is taken as the string '7', since Lua converts numbers where a string is
    // wanted.
    ASSERT_EQ(Run("z:SetPromptIconSet({normal = 'A', unavailable = 'B', locked = 'C', hint = 7})"), "");
    EXPECT_EQ(zone->GetPromptIcon(kPromptNormal), StringHash64NoCase("a"));
    EXPECT_EQ(zone->GetPromptIcon(kPromptHint), StringHash64NoCase("7"));

    // A joint the skeleton lacks is refused here as it is in New.
    EXPECT_EQ(Run("z:SetPromptJoint('Hinge')"),
              "error: SetPromptJoint: Invalid prompt joint 'Hinge' for GameObject 'Chest'");
    ASSERT_EQ(Run("z:SetPromptJoint('ROOT')"), "");
    EXPECT_EQ(zone->promptJointId, StringHash64NoCase("root"));
    // The index is looked up along with the hash, and Root is joint 0.
    EXPECT_EQ(zone->promptJointIndex, 0);
}

// Angles are converted from degrees, so 90 is stored as pi / 2, but weights are stored as given:
// SetAngleWeight(180) leaves 180. That setter and SetInteractFrontAngleWeight write the same slot.
// A single argument to SetXZRange is the maximum, with 0 as minimum. A single argument to
// SetOnScreenPercent is also the maximum, with 1 as minimum because that pair is reversed.
TEST_F(InteractZoneLuaTest, SingleAndRangeSettersStoreOrRefuseUnchanged) {
    const struct {
        const char* script;
        int32_t index;
        float value;
    } stores[] = {
        {"z:SetHintAngle(90)", kTune_HintAngle, kPi / 2},
        {"z:SetGlintXZRange('3')", kTune_GlintXZ, 3.0f},
        {"z:SetAngleWeight(180)", kTune_InteractFrontWeight, 180.0f},
        {"z:SetInteractFrontAngleWeight(2)", kTune_InteractFrontWeight, 2.0f},
        {"z:SetCurrentTargetWeight(0)", kTune_CurrentTargetWeight, 0.0f},
        {"z:SetXZRange(5)", kTune_XZMin, 0.0f},
        {"z:SetXZRange(5)", kTune_XZMax, 5.0f},
        {"z:SetXZRange(2, 5)", kTune_XZMin, 2.0f},
        {"z:SetInteractFrontAngle(-90, 90)", kTune_InteractFrontMin, -kPi / 2},
        {"z:SetOnScreenPercent(0.3)", kTune_OnScreenMin, 1.0f},
        {"z:SetOnScreenPercent(0.3)", kTune_OnScreenMax, 0.3f},
    };
    // A row checks one slot, which is why the calls that set two values appear twice.
    for (const auto& c : stores) {
        ASSERT_EQ(Run(c.script), "") << c.script;
        EXPECT_NEAR(zone->tuning[c.index], c.value, 1e-5f) << c.script;
    }
    ASSERT_EQ(Run("z:SetHintAngle(90)"), "");
    // The cosine of half the angle is kept ready beside the tuning values and must follow the
    // setter: 90 degrees halves to 45, so about 0.707.
    EXPECT_NEAR(zone->derived.hintPromptCosHalfAngle, std::cos(kPi / 4), 1e-5f);
    // This value lives outside the tuning array, so the byte comparison below does not cover it
    // and it is checked by itself at the end.
    ASSERT_EQ(Run("z:SetPlayerMaxYDifference(1.5)"), "");
    EXPECT_FLOAT_EQ(zone->playerMaxYDifference, 1.5f);

    // The bytes are copied before the refused calls, so a partly applied range shows up in
    // whichever slot it touched.
    float before[kTuneCount];
    std::memcpy(before, zone->tuning, sizeof before);
    const struct {
        const char* script;
        const char* expected;
    } errors[] = {
        {"z:SetHintXZRange(-1)", "interact hint XZ range cannot be negative"},
        {"z:SetGlintAngle(0/0)", "interact glint angle range cannot be negative"},
        {"z:SetInteractFrontPlayerFrontAngleWeight(-0.5)",
         "interact front player front angle weight cannot be negative"},
        {"z:SetPlayerMaxYDifference(-1)", "interact Y range weight cannot be negative"},
        {"z:SetXZRange(6, 5)", "interact XZ range [6.00, 5.00] min cannot be larger than max"},
        {"z:SetPlayerFrontAngle(30, 10)",
         "player front angle range [30.00, 10.00] min cannot be larger than max"},
        {"z:SetOnScreenPercent(0.2, 0.8)",
         "interact onscreen percent range [0.20, 0.80] min cannot be smaller than max"},
        {"z:SetOnScreenPercent(1.5, 0.5)",
         "interact onscreen percent range [1.50, 0.50] values must be within [0,1]"},
        {"z:SetOnScreenPercent(0.5, -0.5)",
         "interact onscreen percent range [0.50, -0.50] values must be within [0,1]"},
    };
    // The ranges in the messages are in the caller's degrees, as in [30.00, 10.00]. The last two
    // on-screen rows have their values in the right order, so the [0,1] limit is what refuses
    // them.
    for (const auto& c : errors) EXPECT_EQ(Run(c.script), std::string("error: ") + c.expected) << c.script;
    // NaN compares false with everything, so a test written as "min > max" would let it through.
    // Just the start of the message is checked, because the way NaN prints depends on the C
    // library.
    for (const char* script : {"z:SetXZRange(0/0, 5)", "z:SetYRange(1, 0/0)", "z:SetOnScreenPercent(0/0)"})
        EXPECT_TRUE(Run(script).starts_with("error: interact ")) << script << ": NaN is refused";
    EXPECT_EQ(std::memcmp(before, zone->tuning, sizeof before), 0) << "a refused call changed nothing";
    EXPECT_FLOAT_EQ(zone->playerMaxYDifference, 1.5f);
}

TEST_F(InteractZoneLuaTest, TemplateValuesStartFromTheDefaultsAndApplyAllOrNothing) {
    // An empty table still resets the zone: the range 2 to 3 set just before is replaced by the
    // defaults, whose XZ maximum is 4.
    ASSERT_EQ(Run("z:SetXZRange(2, 3) z:SetTemplateValues({})"), "");
    float defaultValues[kTuneCount];
    InteractZoneTuning_InitDefaults(defaultValues);
    EXPECT_EQ(std::memcmp(defaultValues, zone->tuning, sizeof defaultValues), 0)
        << "not from the current values";
    EXPECT_FLOAT_EQ(zone->tuning[kTune_XZMax], 4.0f);

    // One table mixes the conversions. hintAngle is stored as given, while
    // interactFrontAngleWeight is converted from degrees, so 180 becomes pi, unlike the 180 that
    // SetAngleWeight keeps. Numeric strings count as numbers, and a string that is no number is
    // skipped without an error.
    ASSERT_EQ(Run("z:SetTemplateValues({hintAngle = 1, interactFrontAngleWeight = 180, yRangeMin = 'x', "
                  "yRangeMax = '2', onScreenPercentWeight = -1, lineOfSightWeight = '3'})"),
              "");
    EXPECT_FLOAT_EQ(zone->tuning[kTune_HintAngle], 1.0f) << "radians here";
    EXPECT_NEAR(zone->tuning[kTune_InteractFrontWeight], kPi, 1e-5f) << "the grouped weight in radians too";
    // The fixture's 90 degrees were converted once when the defaults were made. Converting again
    // on this path would give about 0.027 instead of pi / 2.
    EXPECT_NEAR(zone->tuning[kTune_InteractFrontMax], kPi / 2, 1e-5f) << "a default stays as it is";
    EXPECT_FLOAT_EQ(zone->tuning[kTune_YMin], 0.0f) << "a non-numeric string keeps the default";
    EXPECT_FLOAT_EQ(zone->tuning[kTune_YMax], 2.0f);
    EXPECT_FLOAT_EQ(zone->tuning[kTune_OnScreenWeight], -1.0f) << "no test for that weight";
    EXPECT_FLOAT_EQ(zone->tuning[kTune_LineOfSightWeight], 3.0f);
    // Half of one radian, so the derived cosine is refreshed by this call too.
    EXPECT_NEAR(zone->derived.hintPromptCosHalfAngle, std::cos(0.5f), 1e-5f);

    // The zone now holds values that differ from the defaults, so a failed call that had reset it
    // would be noticed as well as one that stored part of its table.
    float before[kTuneCount];
    std::memcpy(before, zone->tuning, sizeof before);
    const struct {
        const char* table;
        const char* expected;
    } errors[] = {
        {"{glintXZRange = -2, hintXZRange = 9}", "interact glint XZ range cannot be negative"},
        {"{currentTargetWeight = 0/0}", "interact current target weight cannot be negative"},
        {"{xzRangeMin = 5}", "interact XZ range [5.00, 4.00] min cannot be larger than max"},
        {"{playerFrontAngleMin = 10}",
         "interact Player front angle [0.17, 0.00] min cannot be larger than max"},
        {"{cameraFrontAngleWeight = -1}", "interact Camera front angle weight cannot be negative"},
        {"{onScreenPercentMin = 0.2, onScreenPercentMax = 0.8}",
         "for on screen percent only, min value and max value needs to be exchanged because of how score is "
         "calculated"},
        {"{onScreenPercentMin = 1.2}",
         "interact onscreen percent range [1.20, 0.10] values must be within [0,1]"},
        {"5", "a table must be sent to set template values"},
    };
    // A given value is checked against the default of its partner: xzRangeMin = 5 meets the
    // default maximum of 4. playerFrontAngleMin = 10 is printed as 0.17 because it is already in
    // radians there, and its maximum is the zero the fixture left. In the first row the valid
    // hintXZRange must not be stored beside the bad glint range.
    for (const auto& c : errors)
        EXPECT_EQ(Run(std::string("z:SetTemplateValues(") + c.table + ")"),
                  std::string("error: ") + c.expected)
            << c.table;
    EXPECT_EQ(std::memcmp(before, zone->tuning, sizeof before), 0) << "a failed call left the zone as it was";
}

TEST_F(InteractZoneLuaTest, CompanionButtonsPostTheirRequests) {
    // The button state belongs to the zone system and not to a zone or the VM, so it is cleared
    // before the test and again at its end.
    InteractZones_ResetSonButton();
    EXPECT_EQ(Run("return InteractZone.SonCanInteract(), InteractZone.IsSonInteractStarting()"), "false");
    // The press is a request: the assert inside the script still sees no interaction starting, and
    // the C++ check after the scope has run sees it.
    ASSERT_EQ(
        RunScoped(
            "InteractZone.HandleSonInteractButtonPressed() assert(not InteractZone.IsSonInteractStarting())"),
        "");
    EXPECT_TRUE(InteractZones_IsSonInteractStarting());
    InteractZones_ResetSonButton();
}

} // namespace
