// The "Blender" class over the real exposure and colour-correction blenders: the start forms
// and their weights and hold modes, argument errors, Submit of live and dead handles, Stop
// with and without a handle, liveness by slot, and parameter reads and writes (exact-case
// names, constant blends, texts that outlive their Lua strings).
#include "lua/api/handles/lua_blender.h"

#include "core/reflection/schema_records.h"
#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_blend_handle.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"
#include "render/fx/kinds/fx_color_correction.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/fx/kinds/fx_script.h"
#include "render/fx/tests/blend_test_support.h"
#include "resources/name_registry.h"
#include "testsupport/hash_id_nodes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

const std::string kLongName(60, 'A'); // 55 kept

// Runs scripts in a bare VM against two real blenders for view 0. The Blender table is a global
// here, so scripts write Blender.Start without the game prefix.
class BlenderTest : public luatest::BareVM, public fxtest::BlendTest {
protected:
    void SetUp() override {
        BlendTest::SetUp();
        // Installing the schema replaces process-wide tables, so the earlier ones are kept for
        // TearDown to put back.
        savedTables_ = Reflection_Tables();
        dc::InstallSchema();
        dc::BuildFieldIndex();
        fxKindHooksRef() = {};
        fxScript_ResetKindTypes();
        testsupport::StartHashIdNodePool();
        names_ = NameRegistry_New();
        ASSERT_NE(names_, nullptr);
        NameRegistry_Push(names_);
        // Records are registered with the FSE_ prefix, while scripts name the effect without it.
        ASSERT_TRUE(names_->Add("FSE_Exposure", &exposureRecord_));
        ASSERT_TRUE(names_->Add("FSE_Lut", &lutRecord_));
        // Registered under the cut name: a script passes all 60 characters, and the lookup
        // succeeds only if exactly 55 are kept.
        ASSERT_TRUE(names_->Add(("FSE_" + kLongName.substr(0, 55)).c_str(), &longRecord_));
        exposure_ = std::make_unique<fxExposure>(0);
        lut_ = std::make_unique<fxColorCorrection>(0);
        // The classes and their rows must be registered before OpenVM.
        LuaCodeSideClasses_Register();
        LuaBlendHandle_RegisterClass();
        LuaBlender_Register();
        OpenVM();
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassBlender, L, -1);
        // Leaves the stack empty, so a script's first result lands at index 1, where Id reads it.
        lua_settop(L, 0);
    }
    void TearDown() override {
        // Undoes SetUp from the top: the VM goes first, then the blenders with their blends, then
        // the names and schema tables those relied on.
        CloseVM();
        exposure_.reset();
        lut_.reset();
        NameRegistry_Pop();
        NameRegistry_Delete(names_);
        fxKindHooksRef() = {};
        Reflection_SetTables(savedTables_);
        BlendTest::TearDown();
    }
    // The id in the Blender box the script returns; ~0 when it returns something else.
    uint64_t Id(const std::string& script) {
        // Differs from 0, which is a valid answer here: the id in a dead handle.
        uint64_t id = ~0ull;
        if (luaL_dostring(L, script.c_str()) != LUA_OK) {
            ADD_FAILURE() << script << ": " << lua_tostring(L, -1);
        } else if (!LuaBlendHandle_Read(L, 1, &id)) {
            ADD_FAILURE() << script << ": no handle";
        }
        // Also runs after a failure, so an error message left on the stack cannot be read as the
        // next script's result.
        lua_settop(L, 0);
        return id;
    }
    // Searches the exposure blender only, so it does not serve ids of the colour-correction
    // blender.
    fxBlendEntry* Entry(uint64_t id) { return fxtest::ActiveEntryOf(exposure_.get(), id); }

    const dc::SchemaTables* savedTables_ = nullptr;
    NameRegistry* names_ = nullptr;
    // The registry receives the addresses of these records. Tests change their fields to tell a
    // blend that reads the record from one with its own copy.
    fxExposureParm exposureRecord_;
    fxExposureParm longRecord_;
    fxColorCorrectionParm lutRecord_;
    std::unique_ptr<fxExposure> exposure_;
    std::unique_ptr<fxColorCorrection> lut_;
};

TEST_F(BlenderTest, StartFormsGiveTheirWeightAndHoldMode) {
    // Covers name and weight as separate arguments, a table alone, both together, and a weight
    // given as text.
    const struct {
        const char* script;
        float weight;
        int32_t hold;
    } cases[] = {
        {"return Blender.Start('Exposure', 0.5)", 0.5f, kHold_Forever},
        {"return Blender.Start({Name = 'Exposure', Weight = 0.25})", 0.25f, kHold_Forever},
        {"return Blender.Start('Exposure', 0.5, {Weight = '0.75'})", 0.75f, kHold_Forever}, // table wins
        // Triggered without a duration of the effect's own: held while its state is.
        {"return Blender.Trigger('Exposure')", 1.0f, kHold_WhileStateHeld},
        {"return Blender.Submit('Exposure', '0.125')", 0.125f, kHold_WhileFed},
    };
    for (const auto& c : cases) {
        const uint64_t id = Id(c.script);
        ASSERT_TRUE(fxBlend_IsLive(id)) << c.script;
        const fxBlendEntry* e = Entry(id);
        ASSERT_NE(e, nullptr) << c.script;
        // Read before any update, so this is still the weight the start call put in.
        EXPECT_FLOAT_EQ(e->pendingWeight, c.weight) << c.script;
        EXPECT_EQ(e->holdMode, c.hold) << c.script;
        EXPECT_EQ(e->sourceTag, kFxTag_LuaBlender);
        // Each case begins with an empty blender, so no earlier blend can supply the entry.
        exposure_->Clear();
    }
    // A long name is cut to 55 characters before the lookup; an unknown one gives a dead handle.
    const uint64_t id = Id("return Blender.Start('" + kLongName + "')");
    ASSERT_TRUE(fxBlend_IsLive(id));
    EXPECT_EQ(std::string(Entry(id)->name), kLongName.substr(0, 55));
    EXPECT_EQ(Id("return Blender.Start('Nothing')"), 0u);
    // Both handles hold id 0, and handles compare by id, so two failed starts are equal.
    EXPECT_EQ(RunScript("return Blender.Start('Nothing') == Blender.Start('Other')"), "true");
}

// The argument number follows the table's position: a bad Weight in the second argument blames 2,
// while a missing name blames 1. Stop({Time = 1}) takes its table and still fails, having neither
// name nor handle.
TEST_F(BlenderTest, ArgumentErrors) {
    const Case cases[] = {
        {"Blender.Start(nil)", "bad argument #1 to 'Start' (Expected Name for effect)"},
        {"Blender.Trigger({Weight = 1})", "bad argument #1 to 'Trigger' (Expected Name for effect)"},
        {"Blender.Start({Name = {}})", "bad argument #1 to 'Start' (Expected string for Name)"},
        {"Blender.Start('Exposure', {Weight = 'x'})", "bad argument #2 to 'Start' (Expected number for Weight)"},
        {"Blender.Start({Name = 'Exposure', GameObject = 5})",
         "bad argument #1 to 'Start' (Expected an actual game object for GameObject)"},
        {"Blender.Stop()", "bad argument #1 to 'Stop' (Expected Name or handle for game.Blender.Stop)"},
        {"Blender.Stop({Time = 1})", "bad argument #1 to 'Stop' (Expected Name or handle for game.Blender.Stop)"},
        {"Blender.Stop({Name = true})", "bad argument #1 to 'Stop' (Expected string for Name)"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunScript(c.script), c.result) << c.script;
}

TEST_F(BlenderTest, SubmitFeedsALiveBlendAndADeadHandleGivesIdZero) {
    ASSERT_EQ(RunScript("h = Blender.Submit('Exposure', 0.25)"), "");
    const uint64_t id = Id("return h");
    // Feeding a live blend returns the same id and starts no second blend.
    EXPECT_EQ(Id("return h:Submit(0.5)"), id);
    // Without a weight this feeds 1, which brings the sum below to 1.75 before it is limited to 1.
    EXPECT_EQ(RunScript("return Blender.Submit(h) == h"), "true");
    EXPECT_FLOAT_EQ(Entry(id)->pendingWeight, 1.0f) << "0.25 + 0.5 + 1, kept in 0..1";
    // Not fed in a frame, a submitted blend ends; its slot no longer holds the id.
    for (int frame = 0; frame < 40; ++frame) exposure_->Update(true);
    // The script's global h still holds the old id; only the lookup shows that the blend is gone.
    EXPECT_FALSE(fxBlend_IsLive(id));
    EXPECT_EQ(Id("return h:Submit()"), 0u);
    EXPECT_EQ(RunScript("return h.Exposure"), "nil") << "a dead blend reads nothing";
    // The write returns before the field lookup, so a dead blend raises no error.
    EXPECT_EQ(RunScript("h.Exposure = 1"), "") << "and ignores writes";
}

// An id combines channel, view, slot and serial. Each check breaks one link: an emptied slot, a
// slot taken by a newer blend, serial 0, and a channel without a blender.
TEST_F(BlenderTest, LivenessFollowsTheSlotNotOnlyTheIdsRange) {
    const uint64_t first = Id("return Blender.Start('Exposure')");
    ASSERT_TRUE(fxBlend_IsLive(first));
    exposure_->Clear();
    EXPECT_FALSE(fxBlend_IsLive(first)) << "the state is gone";
    const uint64_t second = Id("return Blender.Start('Exposure')");
    // Both blends sit in the same slot, so the serial alone tells the ids apart.
    EXPECT_EQ(fxBlendId_Slot(second), fxBlendId_Slot(first)) << "the slot is reused";
    EXPECT_NE(second, first);
    EXPECT_FALSE(fxBlend_IsLive(first)) << "a newer serial holds the slot";
    // The second blend is alive in this slot at this point, so the answer rests on the serial.
    EXPECT_FALSE(fxBlend_IsLive(fxBlendId_Make(kFxExposure, 0, fxBlendId_Slot(first), 0)));
    EXPECT_FALSE(fxBlend_IsLive(fxBlendId_Make(30, 0, 0, 5))) << "no blender has channel 30";
}

TEST_F(BlenderTest, StopStartsTheBlendOutWithTheTweenOnlyWhenItsTimeIsSet) {
    // The two blends come from different records, so a stop by name can be seen to reach one of
    // them only.
    ASSERT_EQ(RunScript("a = Blender.Start('Exposure'); b = Blender.Start('" + kLongName + "')"), "");
    const uint64_t a = Id("return a"), b = Id("return b");
    ASSERT_NE(Entry(a), nullptr);
    // A copy by value, taken before any Stop can replace the tween.
    const dc::tTween own = Entry(a)->tweenOut;
    // The table sets EaseIn too, yet with a negative time the whole table is left unused.
    ASSERT_EQ(RunScript("a:Stop({Time = -1, EaseIn = 0.5})"), "");
    EXPECT_EQ(Entry(a)->phase, kPhase_FadeOut);
    EXPECT_EQ(Entry(a)->tweenOut.EaseIn, own.EaseIn) << "a negative time keeps the blend's own";
    // The blend is already fading out; a second Stop with a time of 2 still replaces its tween.
    ASSERT_EQ(RunScript("Blender.Stop(a, {Time = 2, EaseIn = 0.5})"), "");
    EXPECT_EQ(Entry(a)->tweenOut.Time, 2.0f);
    EXPECT_EQ(Entry(a)->tweenOut.EaseIn, 0.5f);
    EXPECT_EQ(Entry(b)->phase, kPhase_FadeIn) << "a handle stops only its own blend";
    // Stop cuts the 60 characters to 55 just as Start did, otherwise the name would find no
    // record.
    ASSERT_EQ(RunScript("Blender.Stop('" + kLongName + "', {Time = 3})"), "");
    EXPECT_EQ(Entry(b)->phase, kPhase_FadeOut) << "by name";
    EXPECT_EQ(Entry(b)->tweenOut.Time, 3.0f);
    EXPECT_EQ(RunScript("Blender.Stop('Nothing')"), "");
}

TEST_F(BlenderTest, ParametersByExactNameOnLiveBlends) {
    // The options table gives the first blend parameters of its own. The second is started by name
    // alone and has none to write to.
    ASSERT_EQ(RunScript("own = Blender.Start('Exposure', {Exposure = 3}); fixed = Blender.Start('" + kLongName +
                        "')"),
              "");
    // The rows run in order and share state: the second sets UseCorrectLuminance, and the third
    // reads it back.
    const Case cases[] = {
        {"return own.Exposure", "3"},
        {"own.Exposure = 5; own.UseCorrectLuminance = true; return own.Exposure", "5"},
        {"return own.UseCorrectLuminance", "true"},
        {"return own.exposure",
         "missing attribute trying to get exposure from a blender effect of type tExposure"},
        {"own.exposure = 1", "missing attribute trying to set exposure from a blender effect of type tExposure"},
        {"return own[true]", "only string indexes"},
        {"return own.TweenIn",
         "unsupported attribute type trying to get TweenIn from a blender effect of type tExposure"},
        {"return fixed.Exposure", "1"},
        {"fixed.Exposure = 2", "trying to set Exposure on a constant blender effect of type tExposure"},
        {"return type(own.Submit) .. type(own.Stop)", "functionfunction"},
    };
    // Changed after both starts: fixed.Exposure must follow the record and read 1, while
    // own.Exposure keeps the value from its table.
    longRecord_.Exposure = 1.0f;
    exposureRecord_.Exposure = 9.0f;
    for (const Case& c : cases) EXPECT_EQ(RunScript(c.script), c.result) << c.script;
    EXPECT_EQ(exposureRecord_.Exposure, 9.0f) << "writes go to the blend's own copy";
}

TEST_F(BlenderTest, TextParametersOutliveTheirLuaStrings) {
    // rep builds the text at run time, so no constant in the script keeps the string alive.
    ASSERT_EQ(RunScript("lut = Blender.Start('Lut', {LutFile = ('start'):rep(3)})"), "");
    // Full collections free the Lua string, so the text read back must come from the blend's own
    // copy.
    ASSERT_EQ(RunScript("collectgarbage(); collectgarbage(); return lut.LutFile"), "startstartstart");
    // Replaces a text the blend already owns, so the copy of the first one has to be given back as
    // well.
    ASSERT_EQ(RunScript("lut.LutFile = ('x'):rep(40); collectgarbage(); collectgarbage()"), "");
    EXPECT_EQ(RunScript("return lut.LutFile"), std::string(40, 'x'));
    lut_->Clear(); // the state gives its texts back (the leak check sees any left)
}

} // namespace
