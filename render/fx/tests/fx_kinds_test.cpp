// The simple post-effect kinds: the schema blend's field filter, the fold's cases, the kinds'
// own processes (adaptive exposure, motion blur, bloom), the record helpers, and the script
// type registered once per channel.
#include "core/text/hash_id_tree.h"
#include "framework/schema/schema.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_script.h"
#include "gameobjects/tests/go_test_support.h"
#include "platform/options/options_record.h"
#include "render/fx/kinds/fx_kinds.h"
#include "render/fx/kinds/fx_script.h"
#include "render/fx/tests/blend_test_support.h"
#include "resources/name_registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The hooks, the script types and the contribution switch are shared by the whole process, so the
// fixture resets them before a test; otherwise one test's settings would change the next one's
// results.
class FxKinds : public fxtest::BlendTest {
protected:
    void SetUp() override {
        BlendTest::SetUp();
        fxKindHooksRef() = {};
        fxScript_ResetKindTypes();
        fxScript_SetContributionsOff(false);
    }
    void TearDown() override {
        fxKindHooksRef() = {};
        BlendTest::TearDown();
    }
    // A one-frame contribution straight into the blender's pending list.
    template <class Kind>
    static void Contribute(Kind& kind, const typename Kind::Parm& record, float weight, int64_t priority) {
        // Skips the script and request paths and queues the entry directly. It counts for the next
        // Process only, so a test that wants the same settings in two frames has to contribute
        // twice.
        fxBlendEntry* e = kind.CreateBlendEntry(&record, weight, priority, kFxTag_Code, "FSE_Test");
        // A failed assertion returns from this helper only; the calling test runs on.
        ASSERT_NE(e, nullptr);
        kind.InsertPending(e);
    }
};

// The registries' trees take their nodes from the process's pool (game initialisation's).
void NodePoolOnce() {
    testsupport::StartHashIdNodePool();
}

// The index has to be built before the lookup. An unknown name gives null, which the caller
// asserts on.
const dc::FieldDesc* Field(int32_t type, const char* name) {
    dc::BuildFieldIndex(); // start-up's; later calls do nothing
    return dc::FindField(dc::TypeByNumber(type), name);
}

TEST_F(FxKinds, LerpSelectsOnlyTheKindsOwnValueFields) {
    const int32_t exposure = fxExposureParm::kType;
    const int32_t fog = fxFogParm::kType;
    // Enumerations and switches count as value fields, although they jump and do not slide. The
    // null flags, the template symbol and the header fields stay out of the blend.
    const struct {
        int32_t type;
        const char* field;
        bool selected;
    } cases[] = {
        {exposure, "Exposure", true},
        {exposure, "Exposure_IsNull", false},
        {exposure, "TemplateSymbol", false},
        {exposure, "TonemappingCurve", true},
        {exposure, "UseCorrectLuminance", true},
        {exposure, "ID", false},
        {exposure, "Type", false},
        {exposure, "Priority", false},
        {exposure, "TweenIn", false},
        {fog, "LightColor", true},
        {fog, "LightColor_IsNull", false},
        {fog, "StartDistance", true},
    };
    for (const auto& c : cases) {
        const dc::FieldDesc* f = Field(c.type, c.field);
        ASSERT_NE(f, nullptr) << c.field;
        EXPECT_EQ(fxSchema_LerpSelects(c.type, *f), c.selected) << c.field;
    }
    // tFog: ten floats and two colours of four components are blended, no other word.
    alignas(16) float a[56] = {}, b[56], out[56] = {};
    // Blending zeros with ones at 0.5 marks the words it touches: a blended word becomes 0.5, and
    // a skipped one keeps the 0 it started with. The count is then 10 + 2 * 4 = 18.
    for (float& w : b) w = 1.0f;
    fxSchema_Lerp(fog, out, a, b, 0.5f);
    int32_t blended = 0;
    for (int32_t w = 0; w < 56; ++w) {
        if (out[w] == 0.0f) continue;
        EXPECT_FLOAT_EQ(out[w], 0.5f) << "word " << w;
        ++blended;
    }
    EXPECT_EQ(blended, 18);
    EXPECT_EQ(out[100 / 4], 0.5f) << "LightIntensity";
    EXPECT_EQ(out[104 / 4], 0.0f) << "its flag";
}

TEST_F(FxKinds, LerpInterpolatesValuesAndSwitchesTheRest) {
    fxExposureParm a, b, out;
    b.Exposure = 4.0f;
    b.TonemappingCurve = 5;
    b.Exposure_IsNull = 0;
    b.Priority = 77;
    // 0.49 is just under the switching point, so one call shows both behaviours: the float moves
    // to 4 * 0.49 = 1.96 while the enumeration still holds the default 2.
    fxParm_Lerp(&out, a, b, 0.49f);
    EXPECT_FLOAT_EQ(out.Exposure, 1.96f);
    EXPECT_EQ(out.TonemappingCurve, 2) << "an enumeration switches at 0.5";
    EXPECT_EQ(out.Exposure_IsNull, 1) << "flags are never blended";
    EXPECT_EQ(out.Priority, 0) << "the header is never blended";
    fxParm_Lerp(&out, a, b, 0.5f);
    EXPECT_EQ(out.TonemappingCurve, 5);

    fxScreenspaceReflectionsParm r0, r1, ro;
    r1.RayDistance = 0;
    fxParm_Lerp(&ro, r0, r1, 0.25f);
    // 128 * 0.75 = 96.
    EXPECT_EQ(ro.RayDistance, 96) << "128 toward 0 by a quarter";
    r0.RayDistance = 100;
    r1.RayDistance = 101;
    fxParm_Lerp(&ro, r0, r1, 0.5f);
    EXPECT_EQ(ro.RayDistance, 100) << "integers truncate toward zero";
    // The negative pair tells truncation from rounding down: -100.5 becomes -100, where a floor
    // would give -101.
    r0.RayDistance = -100;
    r1.RayDistance = -101;
    fxParm_Lerp(&ro, r0, r1, 0.5f);
    EXPECT_EQ(ro.RayDistance, -100);
}

TEST_F(FxKinds, SimpleFoldCases) {
    fxFog fog(0);
    // No contribution: the output stays the defaults.
    fog.Process(0);
    EXPECT_EQ(std::memcmp(&fog.output, &fxFogParm::Defaults(), sizeof(fxFogParm)), 0);

    // Weight 1: the record byte for byte, header and flags included.
    fxFogParm a;
    a.StartDistance = 400.0f;
    a.StartDistance_IsNull = 0;
    a.Priority = 3;
    // At full weight the record replaces the output whole, so even the priority and the flags,
    // which a blend never touches, arrive in it.
    Contribute(fog, a, 1.0f, 0);
    fog.Process(0);
    EXPECT_EQ(std::memcmp(&fog.output, &a, sizeof a), 0);

    // Weight 0.5: halfway from the defaults, the output's flags kept.
    Contribute(fog, a, 0.5f, 0);
    fog.Process(0);
    // The default start distance is 200, so 200 + 0.5 * (400 - 200) = 300.
    EXPECT_FLOAT_EQ(fog.output.StartDistance, 300.0f);
    EXPECT_EQ(fog.output.StartDistance_IsNull, 0) << "kept from the last output";

    // One group of 0.25 and 0.75: the running average by weight.
    fxFogParm b;
    b.StartDistance = 800.0f;
    Contribute(fog, a, 0.25f, 0);
    Contribute(fog, b, 0.75f, 0);
    fog.Process(0);
    // 0.25 * 400 + 0.75 * 800 = 700. The weights add up to 1, so nothing of the defaults is left.
    EXPECT_FLOAT_EQ(fog.output.StartDistance, 700.0f);

    // A higher priority lays over a lower one by its weight.
    Contribute(fog, a, 1.0f, 0);
    Contribute(fog, b, 0.5f, 5);
    fog.Process(0);
    // The lower priority first sets 400 at full weight; the higher one then moves it halfway to
    // 800.
    EXPECT_FLOAT_EQ(fog.output.StartDistance, 600.0f);

    // Zero weights only: the output keeps its values.
    Contribute(fog, b, 0.0f, 0);
    fog.Process(0);
    EXPECT_FLOAT_EQ(fog.output.StartDistance, 600.0f);
}

TEST_F(FxKinds, TonemappingCurveSwitchesAtHalfTheTotalWeight) {
    fxExposure exposure(0);
    fxExposureParm r;
    r.TonemappingCurve = 4;
    // The default curve is 2, and the record's 4 takes over once the weight reaches 0.5 exactly.
    for (const auto& [weight, curve] : {std::pair{0.49f, 2}, std::pair{0.5f, 4}}) {
        Contribute(exposure, r, weight, 0);
        exposure.Process(0);
        EXPECT_EQ(exposure.output.TonemappingCurve, curve) << weight;
    }
}

TEST_F(FxKinds, GettersFallBackToTheDefaults) {
    fxFilmGrain grain(0);
    fxFilmGrainParm r;
    r.Amount = 1.0f;
    Contribute(grain, r, 0.5f, 0);
    grain.Process(0);
    // From the default 0.26 halfway to 1: 0.26 + 0.5 * 0.74 = 0.63.
    EXPECT_FLOAT_EQ(fxFilmGrain_GetParams(0).Amount, 0.63f);
    EXPECT_FLOAT_EQ(fxFilmGrain_GetParams(1).Amount, 0.26f) << "no blender in view 1";
    EXPECT_FLOAT_EQ(fxFilmGrain_GetParams(2).Amount, 0.26f);
    // An index with no blender still gets a complete default record, with its type filled in.
    EXPECT_EQ(fxFilmGrain_GetParams(5).Type, uint32_t(kFxFilmGrain));
}

TEST_F(FxKinds, AdaptiveExposureFollowsTheMeasurement) {
    // Static, so the lambda can use it without a capture and the test can change the measurement
    // between frames. Element 0 is the measured level and element 2 the time step in seconds.
    static float s_measure[4];
    fxKindHooksRef().luminance = [](int32_t, float out[4]) {
        std::memcpy(out, s_measure, sizeof s_measure);
        return true;
    };
    fxExposure exposure(0);
    fxAdaptiveExposure eye(0);
    fxExposureParm settings;
    settings.Exposure = 1.0f;
    settings.Range = 0.0f;
    // Range 0 pins the exposure whatever the scene.
    s_measure[0] = 10.0f;
    s_measure[2] = 0.1f;
    Contribute(exposure, settings, 1.0f, 0);
    // The exposure runs first, because the adaptive step takes its settings from that blender's
    // output.
    exposure.Process(0);
    eye.Process(0);
    EXPECT_FLOAT_EQ(eye.exposure, 1.0f);

    // A wide range: a bright scene moves up by dt / SecondsBrightToDark at most, a dark one down
    // by dt / SecondsDarkToBright.
    settings.Range = 100.0f;
    // Starting from 0 again makes the result equal to a single step, 0.1 / 1.5.
    eye.exposure = 0.0f;
    Contribute(exposure, settings, 1.0f, 0);
    exposure.Process(0);
    eye.Process(0);
    EXPECT_NEAR(eye.exposure, 0.1f / 1.5f, 1e-6f);
    s_measure[0] = -20.0f;
    eye.exposure = 0.0f;
    // Eight samples of 0.1 s fill more than the 0.3 s averaging window, so the bright measurement
    // from the earlier frames no longer weighs in and the scene reads as dark at once.
    for (int32_t i = 0; i < 8; ++i) eye.AddSample(-30.0f, 0.1f);
    Contribute(exposure, settings, 1.0f, 0);
    exposure.Process(0);
    eye.Process(0);
    // One step down at the faster rate: 0.1 / 0.33, about 0.303.
    EXPECT_NEAR(eye.exposure, -0.1f / 0.33f, 1e-5f);
}

TEST_F(FxKinds, HistoryMeanCoversTheNewestPointThreeSeconds) {
    fxAdaptiveExposure eye(1);
    eye.AddSample(100.0f, 0.2f); // older than the window but for its last 0.1 s
    eye.AddSample(4.0f, 0.1f);
    eye.AddSample(2.0f, 0.1f);
    // Counting back from the newest sample, 0.1 s and 0.1 s leave 0.1 s of the budget, so the 0.2
    // s sample weighs only half its length. The sum is 0.2 + 0.4 + 10 over 0.3.
    EXPECT_FLOAT_EQ(eye.HistoryMean(), (2.0f * 0.1f + 4.0f * 0.1f + 100.0f * 0.1f) / 0.3f);
    eye.AddSample(7.0f, 1.0f); // one long sample covers the whole budget
    EXPECT_FLOAT_EQ(eye.HistoryMean(), 7.0f);
    // With no samples the total time is 0, and the mean has to be 0 and not a division by it.
    fxAdaptiveExposure empty(0);
    EXPECT_FLOAT_EQ(empty.HistoryMean(), 0.0f);
}

TEST_F(FxKinds, PhotoModeOffsetWithoutAProcess) {
    fxKindHooksRef().photoModeActive = [] { return true; };
    fxKindHooksRef().photoModeExposureOffset = [] { return 1.5f; };
    // No blender exists yet, so the getter answers with the photo mode offset alone.
    EXPECT_FLOAT_EQ(fxAdaptiveExposure_GetExposure(0), 1.5f);
    EXPECT_FLOAT_EQ(fxAdaptiveExposure_GetExposureBias(1), 1.5f);
    fxAdaptiveExposure eye(0);
    eye.exposure = 2.0f;
    // The offset is added on reading, 2 + 1.5, and is not written into the blender's exposure.
    EXPECT_FLOAT_EQ(fxAdaptiveExposure_GetExposure(0), 3.5f);
    // The bias does not depend on the exposure of 2: it starts from -4 once the view has a
    // blender, and from 0 without one.
    EXPECT_FLOAT_EQ(fxAdaptiveExposure_GetExposureBias(0), -4.0f + 1.5f);
    // A missing hook counts as photo mode off, so the offset is ignored although its own hook is
    // still set.
    fxKindHooksRef().photoModeActive = nullptr;
    EXPECT_FLOAT_EQ(fxAdaptiveExposure_GetExposure(1), 0.0f);
    EXPECT_FLOAT_EQ(fxAdaptiveExposure_GetWhiteBalance(1), 6500.0f);
}

TEST_F(FxKinds, MotionBlurBaselineAndRequests) {
    // The live options are shared by the process, so the old value is kept and put back at the
    // end.
    const float saved = Options_Live().motionBlur;
    Options_Live().motionBlur = 0.5f;
    fxMotionBlur blur(0);
    blur.Process(0);
    EXPECT_FLOAT_EQ(blur.output.VelocityMultiplier, 1.0f) << "the baseline alone";
    // The global strength is the blended multiplier times the option, 1 * 0.5.
    EXPECT_FLOAT_EQ(fxMotionBlur_GlobalStrength(), 0.5f);

    fxMotionBlurParm r;
    r.VelocityMultiplier = 3.0f;
    Contribute(blur, r, 0.5f, 0);
    blur.Process(0);
    // The baseline of 1 is what a request blends over: 1 + 0.5 * (3 - 1) = 2.
    EXPECT_FLOAT_EQ(blur.output.VelocityMultiplier, 2.0f) << "half of each";

    // Paused: the output stays, the global follows the option.
    fxBlender_SetWorldPausedQuery([] { return true; });
    Options_Live().motionBlur = 1.0f;
    Contribute(blur, r, 1.0f, 0);
    blur.Process(0);
    // The pending request at full weight would have given 3. While the world is paused it has no
    // effect on the output, yet the strength is still worked out again, 2 * 1.
    EXPECT_FLOAT_EQ(blur.output.VelocityMultiplier, 2.0f);
    EXPECT_FLOAT_EQ(fxMotionBlur_GlobalStrength(), 2.0f);
    fxBlender_SetWorldPausedQuery(nullptr);
    Options_Live().motionBlur = saved;
}

TEST_F(FxKinds, BloomFalloffStaysAboveAThousandth) {
    fxBloom bloom(0);
    for (const float falloff : {0.0f, -1.0f}) {
        fxBloomParm r;
        r.ContributionFalloff = falloff;
        Contribute(bloom, r, 1.0f, 0);
        bloom.Process(0);
        EXPECT_FLOAT_EQ(bloom.output.ContributionFalloff, 0.001f) << falloff;
        // Raising the value also marks it as set; the test never touched that flag in the record.
        EXPECT_EQ(bloom.output.ContributionFalloff_IsNull, 0);
    }
    // With nothing pending the whole record returns to the defaults, the flag included.
    bloom.Process(0);
    EXPECT_EQ(std::memcmp(&bloom.output, &fxBloomParm::Defaults(), sizeof(fxBloomParm)), 0);
}

TEST_F(FxKinds, LightCategoriesAndShadowSplits) {
    fxLightCategoriesParm c;
    c.SpecialFXMagic = 6.0f;
    c.SpecialFXEnvironmentFX = 7.0f;
    // Categories are read by number; 6 and 7 must reach these two fields and not each other's.
    EXPECT_FLOAT_EQ(fxLightCategories_GetCategory(c, 6), 6.0f);
    EXPECT_FLOAT_EQ(fxLightCategories_GetCategory(c, 7), 7.0f);
    EXPECT_FLOAT_EQ(fxLightCategories_GetCategory(c, 21), 0.0f);
    EXPECT_FLOAT_EQ(fxLightCategories_GetCategory(c, 11), -40.0f);

    fxShadowsParm s;
    s.Split1Distance = 50.0f; // above the second and third
    s.Split4Distance = 10.0f;
    // Works upwards from the first split and lifts one that is not above its predecessor to
    // predecessor + 1. The second becomes 50 + 1, the third's default 80 is already above 51 and
    // stays, and the fourth goes from 10 to 80 + 1.
    fxShadows_FixSplits(&s);
    EXPECT_FLOAT_EQ(s.Split2Distance, 51.0f);
    EXPECT_FLOAT_EQ(s.Split3Distance, 80.0f);
    EXPECT_FLOAT_EQ(s.Split4Distance, 81.0f);
    EXPECT_EQ(s.Split2Distance_IsNull, 0);
    EXPECT_EQ(s.Split3Distance_IsNull, 1) << "unchanged splits keep their flag";
    EXPECT_EQ(s.Split4Distance_IsNull, 0);
}

TEST_F(FxKinds, TheSecondViewRegistersNoSecondScriptType) {
    auto first = std::make_unique<fxVignette>(0);
    auto second = std::make_unique<fxVignette>(1);
    // The script type belongs to the kind and not to the view, so the second blender finds it
    // already registered.
    EXPECT_EQ(fxScript_RegistrationCount(), 1);
    EXPECT_EQ(fxBlender_Find(kFxVignette, 1), second.get());
    // A slot that is taken keeps its blender.
    fxVignette third(1);
    // Two blenders now claim view 1, and the lookup must still give the one that came first.
    EXPECT_EQ(fxBlender_Find(kFxVignette, 1), second.get());
    EXPECT_EQ(fxScript_RegistrationCount(), 1);
}

TEST_F(FxKinds, ALuaTableNeverChangesTheChannel) {
    // Without a Lua state the overrides are the action's; its priority marks the copy as own.
    fxVignette vignette(0);
    fxVignetteParm r;
    dc::tActionEffect action{};
    action.TweenIn.Time = -1.0f;
    action.TweenOut.Time = -1.0f;
    action.Duration = -1.0f;
    // The only value here that has to show up in the state; it differs from the record's own
    // priority.
    action.Priority = 9;
    fxBlenderTarget target = fxtest::TargetOf(&r);
    blender::State* state = vignette.CreateState(target, &action, 0);
    ASSERT_NE(state, nullptr);
    // An override cannot be written into the caller's record, so the state gets its own copy.
    ASSERT_NE(state->GetOwnParams(), nullptr);
    EXPECT_EQ(state->GetParams()->Priority, 9);
    vignette.DestroyState(state);
    state = vignette.CreateState(target, nullptr, 0);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetOwnParams(), nullptr);
    // Without an action nothing is overridden, so the state reads the caller's record itself. That
    // record has to outlive the state.
    EXPECT_EQ(state->GetParams(), &r);
    vignette.DestroyState(state);
}

TEST_F(FxKinds, LookupsPutTheScriptPrefixInFrontOfBareNames) {
    // The registry's nodes come from this pool, so it has to be running before the first Add.
    NodePoolOnce();
    NameRegistry* scope = NameRegistry_New();
    ASSERT_NE(scope, nullptr);
    // The lookups go through the registries on the stack, so the scope is pushed before the first
    // find and popped before it is deleted.
    NameRegistry_Push(scope);
    fxExposureParm placed, mixed, lower;
    ASSERT_TRUE(scope->Add("FSE_Exposure", &placed));
    ASSERT_TRUE(scope->Add("MIX_X", &mixed));
    ASSERT_TRUE(scope->Add("FSE_mix_Y", &lower));
    EXPECT_EQ(fxFindBlenderRecord("Exposure"), &placed);
    EXPECT_EQ(fxFindBlenderRecord("FSE_Exposure"), &placed);
    EXPECT_EQ(fxFindBlenderRecord("MIX_X"), &mixed) << "a known prefix is looked up unchanged";
    // The lower-case form is not taken for a prefix, so the search is for FSE_mix_X, which was
    // never added. The next lookup becomes FSE_mix_Y in the same way and succeeds.
    EXPECT_EQ(fxFindBlenderRecord("mix_X"), nullptr) << "prefixes compare case-sensitively";
    EXPECT_EQ(fxFindBlenderRecord("mix_Y"), &lower);
    EXPECT_EQ(fxFindBlenderRecord(""), nullptr);
    // A request by name starts the record it finds.
    fxExposure exposure(0);
    EXPECT_NE(fxBlend_StartByName("Exposure"), 0u);
    // Drops the blend that was just started while its record and the scope still exist.
    exposure.Clear();
    EXPECT_EQ(NameRegistry_Pop(), scope);
    NameRegistry_Delete(scope);
}

// A placed "SCR_Exposure" object: the holder from activation to release, the update hook only
// while its game object is not going, one contribution at activation unless it is suspended.
TEST_F(FxKinds, ScriptObjectsHoldTheirRecordFromActivationToRelease) {
    NodePoolOnce();
    NameRegistry* scope = NameRegistry_New();
    ASSERT_NE(scope, nullptr);
    NameRegistry_Push(scope);
    // Creating the blender is what registers the script type fetched on the next line.
    fxExposure exposure(0);
    const goScriptDesc* type = fxScript_KindType(kFxExposure);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(goScriptDesc_Find("SCR_Exposure"), type);
    EXPECT_EQ(type->onUpdate, nullptr) << "the update hook comes with the activation";
    gotest::Record ownerRecord("GO_Owner");
    goGameObject owner(ownerRecord.Parm(), nullptr, nullptr);

    struct Row {
        const char* what;
        uint16_t flags;     // the object's
        uint8_t ownerState; // the game object's pending request
        bool hooked, contributes;
    };
    // The flags decide whether activation contributes at once; the owner's pending request decides
    // whether the update hook is set at all. The holder is set up in all five rows.
    const Row rows[] = {
        {"updates on", 0, kSvrRequestNone, true, true},
        {"updates off (suspended)", kGoScriptNoUpdates, kSvrRequestNone, true, false},
        {"skipping updates", kGoScriptSkipUpdates, kSvrRequestNone, true, false},
        {"game object deactivating", 0, kSvrRequestDeactivate, false, false},
        {"game object destroyed", 0, kSvrRequestDestroy, false, false},
    };
    for (const Row& row : rows) {
        fxExposureParm record;
        record.Exposure = 1.0f;
        goScriptParm parm{};
        parm.typeWord = kGoScriptServerId | kSvrObjectBit;
        parm.desc = *type;
        // The keep flag leaves the data with the caller, so the lookup below returns the address
        // of the local record. The record must therefore live until the parm is released.
        ASSERT_TRUE(goScriptParm::Init(&parm, "SCR_Exposure", 0, row.flags | kGoScriptKeepCallerData, 0,
                                       &record, sizeof record))
            << row.what;
        EXPECT_EQ(fxFindBlenderRecord("Exposure"), &record) << row.what << ": named at registration";
        auto object = std::make_unique<goScript>(&parm, nullptr);
        object->owner = &owner;
        owner.SetPendingRequest(row.ownerState);
        ASSERT_EQ(goScript_CallOnActivate(object.get(), object.get(), 0, 0), 1) << row.what;
        const auto* holder = static_cast<const fxScriptHolder*>(object->instance);
        ASSERT_NE(holder, nullptr) << row.what << ": every activation sets up the holder";
        EXPECT_EQ(holder->record, &record) << row.what;
        EXPECT_EQ(holder->instance, object.get()) << row.what;
        // The hook is set in the object's own copy of the description; the registered type keeps
        // its null.
        EXPECT_EQ(object->desc.onUpdate != nullptr, row.hooked) << row.what;
        EXPECT_NE(object->desc.onDeactivate, nullptr) << row.what << ": the release hook is set";
        // Uses up what the activation contributed. Without a contribution the exposure falls back
        // to its default of 0.
        exposure.Process(0);
        EXPECT_FLOAT_EQ(fxExposure_GetParams(0).Exposure, row.contributes ? 1.0f : 0.0f) << row.what;
        // A suspended object contributes once its updates run.
        if (row.hooked && !row.contributes) {
            // No script server runs in this test, so the first update is called by hand.
            object->desc.onUpdate(object.get());
            exposure.Process(0);
            EXPECT_FLOAT_EQ(fxExposure_GetParams(0).Exposure, 1.0f) << row.what << ": its first update";
        }
        // A second activation keeps the holder; the release gives it back, and then nothing contributes.
        ASSERT_EQ(goScript_CallOnActivate(object.get(), object.get(), 0, 0), 1);
        EXPECT_EQ(object->instance, holder) << row.what;
        // Empties the pending list, so that the check after the release cannot see a contribution
        // made before it.
        exposure.Process(0); // what it contributed at that activation
        ASSERT_EQ(goScript_CallOnDeactivate(object.get(), object.get(), 0, 0), 1);
        EXPECT_EQ(object->instance, nullptr) << row.what;
        EXPECT_EQ(fxFindBlenderRecord("Exposure"), &record) << row.what << ": the names stay";
        EXPECT_EQ(object->desc.onUpdate, nullptr) << row.what;
        exposure.Process(0);
        EXPECT_FLOAT_EQ(fxExposure_GetParams(0).Exposure, 0.0f) << row.what;
        // The owner is shared by all the rows, so its request is cleared for the next one.
        owner.SetPendingRequest(kSvrRequestNone);
        object->owner = nullptr;
        // The object was built from the parm and has to go before the parm's data is released.
        object.reset();
        goScriptParm::ReleaseData(&parm);
    }
    // The global switch turns an activated object's contributions off.
    {
        fxExposureParm record;
        record.Exposure = 1.0f;
        goScriptParm parm{};
        parm.typeWord = kGoScriptServerId | kSvrObjectBit;
        parm.desc = *type;
        ASSERT_TRUE(
            goScriptParm::Init(&parm, "SCR_Exposure", 0, kGoScriptKeepCallerData, 0, &record, sizeof record));
        goScript object(&parm, nullptr);
        // Set before the activation, which is the moment a running object would contribute.
        fxScript_SetContributionsOff(true);
        (void)goScript_CallOnActivate(&object, &object, 0, 0);
        exposure.Process(0);
        EXPECT_FLOAT_EQ(fxExposure_GetParams(0).Exposure, 0.0f);
        fxScript_SetContributionsOff(false);
        // The activation set the update hook in spite of the switch, so once the switch is back
        // the object contributes at its next update.
        object.desc.onUpdate(&object);
        exposure.Process(0);
        EXPECT_FLOAT_EQ(fxExposure_GetParams(0).Exposure, 1.0f);
        (void)goScript_CallOnDeactivate(&object, &object, 0, 0);
    }
    exposure.Clear();
    EXPECT_EQ(NameRegistry_Pop(), scope);
    NameRegistry_Delete(scope);
}

} // namespace

#include "render/fx/fx_server.h"
#include "testsupport/hash_id_nodes.h"

namespace {

TEST(FxServer, HasIdEightAndItsSphereList) {
    // Run without the fixture, so the test starts the memory that the server's sphere list is
    // allocated from.
    testsupport::StartSmallMemory();
    svrMultiContext* server = fxServer_Create();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->serverId, 8);
    EXPECT_NE(static_cast<fxServer*>(server)->spheres.entries, nullptr);
    EXPECT_EQ(static_cast<fxServer*>(server)->spheres.count, 0);
    // Creating the server makes its own list the current one, which is where curves publish their
    // spheres.
    EXPECT_EQ(fxCurveSphereList_Current(), &static_cast<fxServer*>(server)->spheres);
    delete server;
    // The list is part of the server, so the destructor has to withdraw it; otherwise the current
    // pointer would lead into freed memory.
    EXPECT_EQ(fxCurveSphereList_Current(), nullptr);
}

} // namespace
