// Pad rumble: the waveforms and patterns, the blend states' envelope and distance weight, the
// tails, the maximum merge of blends, nodes and tails, and the pad output rules, seen through
// the vibration a recording pad back end receives.
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "platform/input/tests/pad_test_support.h"
#include "render/fx/blend/fx_blend.h"
#include "script/rumble/rumble.h"
#include "script/script_node.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Read by the service lambdas in SetUp, which cannot capture the fixture because the services are
// function pointers.
bool g_blenderRunning = true;
float g_camera[3] = {0.0f, 0.0f, 0.0f};

// Sets up the blend pool, the rumble blender and one recording pad, so a test can add levels, run
// a frame and read what the pad was sent.
class RumbleTest : public padtest::PadFixture {
protected:
    void SetUp() override {
        PadFixture::SetUp();
        ScriptNodes_SetMainThread();
        // Memory has to be there before the blend entry pool and the rumble blender, which are
        // made next.
        testsupport::StartSmallMemory();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        fxBlender_SetWorldPausedQuery(nullptr);
        ASSERT_TRUE(fxRumble_Create());
        rumble = fxRumble_Get();
        g_blenderRunning = true;
        RumbleServices services{};
        services.cameraBlenderRunning = [] { return g_blenderRunning; };
        services.cameraPosition = [](float out[3]) {
            for (int i = 0; i < 3; ++i) out[i] = g_camera[i];
            return true;
        };
        Rumble_Install(&services);
        Rumble_Reset();
        AddPad(&pad);
        // The pad counts as connected and as having had input, and the read job then takes this
        // over; without it there would be no current pad to send a vibration to.
        pad.states[0] = kPadConnected;
        pad.hadInput = true;
        PadReadJob();
        FrameStep = 1.0f / 60.0f;
        TimeGroupSteps[0] = 1.0f / 60.0f;
    }
    void TearDown() override {
        // The blender goes while the memory and the pad fixture beneath it still exist, so the
        // base class is torn down last.
        fxRumble_Destroy();
        Rumble_Install(nullptr);
        Rumble_Reset();
        PadFixture::TearDown();
    }
    // A state keeps the address of r and not a copy, as the pointer comparison with GetParams in a
    // later test relies on. The record therefore has to outlive the state, which is why many tests
    // make theirs static.
    void Contribute(const fxRumbleInput& r, float weight = 1.0f) {
        fxBlendEntry* e = rumble->CreateBlendEntry(&r, weight, 0, kFxTag_Code, "FFB_Test");
        ASSERT_NE(e, nullptr);
        rumble->InsertPending(e);
    }
    // A steady record: square wave of phase 0 at frequency 0 (level = amplitude · envelope).
    static fxRumbleInput Steady(float small, float large) {
        fxRumbleInput r;
        r.SMAmplitude = small;
        r.LMAmplitude = large;
        r.SMFrequency = r.LMFrequency = 0.0f;
        r.SMWaveform = r.LMWaveform = kSquare;
        r.Attack = 0.0f;
        r.Decay = 0.0f;
        return r;
    }
    // Needs at least one vibration sent before, since back() of an empty list is undefined.
    padtest::FakePad::Vibration Last() const { return pad.vibrations.back(); }
    padtest::FakePad pad{"xinput"};
    fxRumble* rumble = nullptr;
};

// The pattern and the envelope are both flat, so the level is the amplitude times 255 until a fade
// begins.
ActionRumble Record(uint8_t motor, float amplitude, float fadeOut, float forceDuration) {
    ActionRumble r{};
    r.Motor = motor;
    r.Amplitude = amplitude;
    r.FadeOutTime = fadeOut;
    r.ForceDuration = forceDuration;
    r.PatternType = kWPFlat;
    r.EnvelopeType = kWPFlat;
    r.PatternCycleTime = 0.1f;
    return r;
}

TEST(RumbleShapes, WaveformsAndPatterns) {
    struct Case {
        bool pattern;
        uint8_t kind;
        float x;
        float expected;
    };
    // The square wave is tested on both sides of its edge, which belongs to the low half: 1 at
    // 0.49 and 0 at 0.5. Kinds outside the known range (7 and 255 for waveforms, 8 for patterns)
    // give 0.
    const Case cases[] = {
        {false, kZero, 0.3f, 0.0f},       {false, kOne, 0.3f, 1.0f},        {false, kSine, 0.25f, 1.0f},
        {false, kSine, 0.75f, 0.0f},      {false, kSquare, 0.49f, 1.0f},    {false, kSquare, 0.5f, 0.0f},
        {false, kTriangle, 0.25f, 0.5f},  {false, kTriangle, 0.75f, 0.5f},  {false, kSawtooth, 0.3f, 0.3f},
        {false, kReverseSaw, 0.3f, 0.7f}, {false, 7, 0.3f, 0.0f},           {false, 255, 0.3f, 0.0f},
        {true, kWPFlat, 0.9f, 1.0f},      {true, kWPSine, 0.5f, 1.0f},      {true, kWPRampUp, 0.3f, 0.3f},
        {true, kWPRampDown, 0.3f, 0.7f},  {true, kWPTriangle, 0.5f, 1.0f},  {true, kWPTriangle, 0.0f, 0.0f},
        {true, kWPEaseIn, 1.0f, 1.0f},    {true, kWPEaseOut, 0.0f, 0.0f},   {true, kWPEaseInOut, 0.0f, 0.0f},
        {true, kWPEaseInOut, 0.5f, 0.5f}, {true, kWPEaseInOut, 1.0f, 1.0f}, {true, 8, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        const float got = c.pattern ? Rumble_EvalPattern(c.kind, c.x) : Rumble_EvalWaveform(c.kind, c.x);
        EXPECT_NEAR(got, c.expected, 1e-5f)
            << (c.pattern ? "pattern " : "waveform ") << int(c.kind) << " " << c.x;
    }
    // The curve is checked just before and just after 0.5, so that a jump in the middle would
    // show.
    EXPECT_NEAR(Rumble_EvalPattern(kWPEaseInOut, 0.4999f), Rumble_EvalPattern(kWPEaseInOut, 0.5001f), 1e-3f)
        << "continuous at one half";
    // Between the bounds the weight falls linearly: (10 - 6) / (10 - 2) = 0.5. It is 0 from the
    // outer bound on and 1 inside the inner one, as the next two lines check.
    EXPECT_FLOAT_EQ(Camera_DistanceWeight(2.0f, 10.0f, true, 6.0f), 0.5f);
    EXPECT_EQ(Camera_DistanceWeight(2.0f, 10.0f, true, 10.0f), 0.0f);
    EXPECT_EQ(Camera_DistanceWeight(2.0f, 10.0f, true, 1.0f), 1.0f);
    EXPECT_EQ(Camera_DistanceWeight(-1.0f, 10.0f, true, 50.0f), 1.0f) << "a negative bound: full strength";
    EXPECT_EQ(Camera_DistanceWeight(2.0f, 10.0f, false, 50.0f), 1.0f) << "no source: full strength";
    const fxRumbleOutput a{100, 200}, b{50, 0};
    // Half way from 100 to 50 is 75, and on the next line a quarter of 200 is 50.
    EXPECT_EQ(Rumble_LerpOutput(a, b, 0.5f).small, 75u);
    EXPECT_EQ(Rumble_ScaleOutput(a, 0.25f).large, 50u);
}

TEST_F(RumbleTest, ReleaseFallsLinearlyThenTheStateIsNoLongerHeld) {
    static fxRumbleInput r = Steady(200.0f, 0.0f);
    r.Duration = 1.0f;
    r.Release = 0.5f;
    Contribute(r);
    Rumble_FrameUpdate();
    ASSERT_EQ(rumble->StateCount(), 1);
    auto* state = static_cast<fxRumbleState*>(rumble->stateHead);
    // Walk the state itself through the envelope at 0.25 s steps.
    state->time = 0.75f;
    fxRumbleState_Play(state, 0.25f);
    EXPECT_EQ(state->phase, kRumbleRelease);
    EXPECT_EQ(state->output.small, 200u) << "at 1 s the release starts from the sustain level";
    // 0.25 s into a release of 0.5 s, half of the 200 is left; the step after that reaches 1.5 s
    // and 0.
    fxRumbleState_Play(state, 0.25f);
    EXPECT_EQ(state->output.small, 100u) << "half way down at 1.25 s";
    fxRumbleState_Play(state, 0.25f);
    EXPECT_EQ(state->output.small, 0u);
    EXPECT_EQ(state->phase, kRumbleFinished);
    EXPECT_FALSE(state->IsHeld());

    static const fxRumbleInput sustained = Steady(90.0f, 0.0f); // Duration -1: until the blend ends
    Contribute(sustained);
    Rumble_FrameUpdate();
    // The head of the list is now the new state, as its level of 90 below confirms.
    auto* held = static_cast<fxRumbleState*>(rumble->stateHead);
    // 400 steps of 0.05 s are 20 s, far longer than the timed record above was held.
    for (int i = 0; i < 400; ++i) fxRumbleState_Play(held, 0.05f);
    EXPECT_TRUE(held->IsHeld());
    EXPECT_EQ(held->output.small, 90u);
}

// The oscillator's level is the waveform at the fraction of (time + phase) x frequency, at any
// time: around whole cycles, below zero, at -0 and NaN, and near and past 2^31 cycles.
TEST_F(RumbleTest, TheOscillatorsLevelFollowsItsFormulaAtAnyTime) {
    static fxRumbleInput r = Steady(0.0f, 0.0f);
    r.Sustain = 0.75f;
    Contribute(r);
    Rumble_FrameUpdate();
    auto* state = static_cast<fxRumbleState*>(rumble->stateHead);
    // The values sit at the edges of float and integer range. 0.99999994 is the last float below
    // 1, from 8388608 (2^23) on a float has no fraction, 2147483520 is the last float below 2^31,
    // and 3e9 no longer fits in an int32_t.
    const float times[] = {0.0f,          -0.0f,      0.25f,      1.0f,
                           0.99999994f,   3.5f,       -0.3f,      -2.0f,
                           1e-30f,        8388607.5f, 8388608.0f, 2147483520.0f,
                           2147483648.0f, 3e9f,       -3e9f,      std::numeric_limits<float>::quiet_NaN()};
    const float frequencies[] = {1.0f, 8.0f, 0.3f, -1.0f};
    int32_t checked = 0;
    // Goes one past the last waveform, so an unknown kind is compared with the formula as well.
    for (uint8_t waveform = kZero; waveform <= kReverseSaw + 1; ++waveform)
        for (float time : times)
            for (float frequency : frequencies) {
                r.SMWaveform = r.LMWaveform = waveform;
                r.SMFrequency = frequency;
                // The large motor gets another frequency, amplitude, phase and bias than the small
                // one, so a mix-up between the two cannot pass.
                r.LMFrequency = 2.0f * frequency;
                r.SMAmplitude = 200.0f;
                r.LMAmplitude = 120.0f;
                r.SMPhase = 0.125f;
                r.LMBias = 10.0f;
                // Time, phase and the held mark are set again for each combination, so none
                // depends on where the one before left the state. A step of 0 then evaluates the
                // level without moving the time.
                state->time = time;
                state->phase = kRumbleSustain;
                state->held = 1;
                fxRumbleState_Play(state, 0.0f);
                // For time 0.25, phase 0.125 and frequency 1, h is 0.375; a sawtooth then gives
                // 0.375 x (0.75 x 200) = 56.25, cut to 56. Below zero, floor still leaves a
                // fraction from 0 up to 1: h = -1.875 becomes 0.125.
                const auto expected = [&](float phase, float f, float amplitude, float bias) {
                    const float h = (time + phase) * f;
                    const float v =
                        Rumble_EvalWaveform(waveform, h - std::floor(h)) * (0.75f * amplitude) + bias;
                    // Written as "not above 0" instead of "at most 0" because a NaN fails each
                    // ordered comparison: this way it ends as 0 and is never converted to an
                    // integer, which would be undefined.
                    return !(v > 0.0f) ? 0u : v >= 255.0f ? 255u : uint32_t(v);
                };
                SCOPED_TRACE(testing::Message() << "waveform " << int(waveform) << " time " << time
                                                << " frequency " << frequency);
                EXPECT_EQ(state->output.small, expected(0.125f, frequency, 200.0f, 0.0f));
                EXPECT_EQ(state->output.large, expected(0.0f, 2.0f * frequency, 120.0f, 10.0f));
                ++checked;
            }
    // 8 waveforms, 16 times and 4 frequencies make 512 combinations. The count shows that the
    // loops really ran through all of them.
    EXPECT_EQ(checked, 8 * 16 * 4);
}

TEST_F(RumbleTest, DistanceWeightScalesTheState) {
    static fxRumbleInput r = Steady(200.0f, 0.0f);
    r.Inner = 2.0f;
    r.Outer = 10.0f;
    Contribute(r);
    Rumble_FrameUpdate();
    auto* state = static_cast<fxRumbleState*>(rumble->stateHead);
    // The test camera is at the origin, so x alone is the distance.
    const float source[3] = {6.0f, 0.0f, 0.0f};
    fxRumbleState_SetSource(state, 0, -1, source);
    // The weight is worked out when the state plays, so a step is needed after the source was set.
    fxRumbleState_Play(state, 0.01f);
    EXPECT_FLOAT_EQ(state->scale, 0.5f) << "6 m between 2 and 10";
}

// The frame step asks the camera once a frame, and only when a state weighs by distance from a
// source; without a camera every state weighs 1.
TEST_F(RumbleTest, TheFrameStepAsksTheCameraOnceAndOnlyForSourcedStates) {
    // Static because the service lambdas cannot capture locals; the test sets them between frames.
    static int asks = 0;
    static bool cameraKnown = true;
    RumbleServices services{};
    services.cameraBlenderRunning = [] { return true; };
    services.cameraPosition = [](float out[3]) {
        ++asks;
        for (int i = 0; i < 3; ++i) out[i] = 0.0f;
        return cameraKnown;
    };
    Rumble_Install(&services);
    static fxRumbleInput near = Steady(200.0f, 0.0f), far = Steady(100.0f, 0.0f), plain = Steady(0.0f, 50.0f);
    near.Inner = far.Inner = 2.0f;
    near.Outer = far.Outer = 10.0f;
    Contribute(near);
    Contribute(far);
    Contribute(plain);
    asks = 0;
    Rumble_FrameUpdate();
    EXPECT_EQ(asks, 0) << "no state has a source yet";
    fxRumbleState* states[3] = {};
    // The states are told apart by the record they point to, so the test does not depend on the
    // order of the list. Whatever is neither of the first two counts as the plain one.
    for (blender::State* s = rumble->stateHead; s != nullptr; s = s->next) {
        auto* state = static_cast<fxRumbleState*>(s);
        states[state->GetParams() == &near ? 0 : state->GetParams() == &far ? 1 : 2] = state;
    }
    ASSERT_TRUE(states[0] && states[1] && states[2]);
    // 6 lies between the bounds and gives (10 - 6) / 8 = 0.5; 12 lies beyond the outer bound and
    // gives 0.
    const float at6[3] = {6.0f, 0.0f, 0.0f}, at12[3] = {12.0f, 0.0f, 0.0f};
    fxRumbleState_SetSource(states[0], 0, -1, at6);
    fxRumbleState_SetSource(states[1], 0, -1, at12);
    fxRumbleState_SetSource(states[2], 0, -1, at6); // no distance range: weighs 1
    for (const bool known : {true, false}) {
        cameraKnown = known;
        Contribute(near);
        Contribute(far);
        Contribute(plain);
        // Zeroed just before the update, so the count covers this one frame. It has to be 1
        // although more than one state has a source: the answer is shared and not asked for per
        // state.
        asks = 0;
        Rumble_FrameUpdate();
        EXPECT_EQ(asks, 1) << known;
        // With no camera position there is no distance to measure, and the states then keep full
        // strength instead of falling silent.
        EXPECT_FLOAT_EQ(states[0]->scale, known ? 0.5f : 1.0f);
        EXPECT_FLOAT_EQ(states[1]->scale, known ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(states[2]->scale, 1.0f);
    }
}

TEST_F(RumbleTest, AStateMadeForAnObjectWeighsByItsDistance) {
    // The smallest record the object can be built on: zeroed but for the type word, which carries
    // the instance kind.
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    goGameObject object(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    object.transform.local.r[3] = Vec4_Set(6.0f, 0.0f, 0.0f, 1.0f);
    fxRumbleInput r = Steady(200.0f, 0.0f);
    r.Inner = 2.0f;
    r.Outer = 10.0f;
    r.Joint = 0x1234; // no skeleton: the origin
    fxBlenderTarget target;
    fxBlenderTarget_Clear(&target);
    target.refs.record = &r;
    target.refs.gameObject = &object;
    {
        // The inner block ends this state before the record is changed and a second state is made
        // from the same target.
        fxRumbleState state(rumble, target);
        EXPECT_EQ(state.joint, -1);
        EXPECT_FLOAT_EQ(state.position[0], 6.0f) << "its place when it was made";
        // The fourth component tells whether there is a source: 1 here, and 0 for the state made
        // below without a distance range.
        EXPECT_FLOAT_EQ(state.position[3], 1.0f);
        fxRumbleState_Play(&state, 0.01f);
        EXPECT_FLOAT_EQ(state.scale, 0.5f) << "6 m between 2 and 10";
    }
    r.Outer = -1.0f; // no distance weight: no source
    fxRumbleState state(rumble, target);
    EXPECT_EQ(state.gameObject, 0u);
    EXPECT_FLOAT_EQ(state.position[3], 0.0f);
    fxRumbleState_Play(&state, 0.01f);
    EXPECT_FLOAT_EQ(state.scale, 1.0f);
}

TEST_F(RumbleTest, TheMaximumWinsPerMotorAndThePadGetsIt) {
    const fxRumbleInput blend = Steady(150.0f, 40.0f); // records outlive their blends
    Contribute(blend);
    Rumble_FrameUpdate(); // the state plays from the next frame's refresh
    // The blend is contributed again for the second frame, beside the raw levels. For the small
    // motor 150, 100 and 180 compete and 180 wins; for the large one the blend's 40 beats the
    // zeros.
    Contribute(blend);
    Rumble_AddRawLevels(100, 0);
    Rumble_AddRawLevels(180, 0);
    Rumble_FrameUpdate();
    EXPECT_EQ(Rumble_LastControls().small, 180) << "maximum, not sum";
    EXPECT_EQ(Rumble_LastControls().large, 40);
    EXPECT_EQ(Last().first, 180.0f);
    EXPECT_EQ(Last().second, 40.0f);

    Rumble_AddLevel(kEMSmall | kEMLarge, 0.8f);
    Rumble_FrameUpdate();
    // 0.8 x 255 = 204, the same for both motors as the mask names both.
    EXPECT_EQ(Rumble_LastControls().small, 204) << "both motors from one node";
    EXPECT_EQ(Rumble_LastControls().large, 204);
    EXPECT_TRUE(Rumble_WasActive());

    g_blenderRunning = false;
    Rumble_AddLevel(kEMSmall, 1.0f);
    Rumble_FrameUpdate();
    EXPECT_EQ(Last().first, 0.0f) << "no camera blender running: the controls are 0";
    g_blenderRunning = true;

    Rumble_AddLevel(kEMSmall, 1.0f);
    // A paused world silences the pad, but the controls are still worked out: the last controls
    // say 255 while the pad is sent 0.
    FrameClock_SetWorldTimeFactor(0.0f);
    Rumble_FrameUpdate();
    EXPECT_EQ(Last().first, 0.0f) << "time scale 0: (0, 0)";
    EXPECT_EQ(Rumble_LastControls().small, 255) << "even though levels were computed";
    FrameClock_SetWorldTimeFactor(1.0f);

    PadServices services{};
    services.cinematicSkipScreenUp = [] { return true; };
    Pads_SetServices(services);
    // The number of vibrations is compared and not the last value, because sending nothing is
    // different from sending 0.
    const size_t sent = pad.vibrations.size();
    Rumble_AddLevel(kEMSmall, 1.0f);
    Rumble_FrameUpdate();
    EXPECT_EQ(pad.vibrations.size(), sent) << "the cinematic skip screen: nothing sent";
    // The skip screen has to be gone before the next part, which looks at a newly sent vibration.
    Pads_SetServices({});

    Player().vibrationScale = std::numeric_limits<float>::quiet_NaN();
    Rumble_AddLevel(kEMSmall, 1.0f);
    Rumble_FrameUpdate();
    EXPECT_EQ(Last().first, 0.0f) << "a NaN strength counts as 0";
    // The strength scales the value on its way to the pad: 255 x 0.5 = 127.5, sent as a float
    // without rounding.
    Player().vibrationScale = 0.5f;
    Rumble_AddLevel(kEMSmall, 1.0f);
    Rumble_FrameUpdate();
    EXPECT_EQ(Last().first, 127.5f);
}

TEST_F(RumbleTest, KeyboardAndMouseGetsZero) {
    padtest::FakePad keyboard{"keyboard", true};
    AddPad(&keyboard);
    keyboard.states[0] = kPadConnected;
    keyboard.hadInput = true;
    // The first pad falls quiet, so the keyboard is the one that last had input when the read job
    // runs.
    pad.hadInput = false;
    PadReadJob();
    ASSERT_TRUE(Pads_LastActiveIsKeyboardAndMouse());
    Rumble_AddLevel(kEMSmall, 1.0f);
    Rumble_FrameUpdate();
    // Asks for the current pad instead of assuming which one it is. The cast below holds because
    // both pads added in this test are FakePads.
    HwPad* current = Pads_CurrentPad();
    auto* fake = static_cast<padtest::FakePad*>(current);
    ASSERT_FALSE(fake->vibrations.empty());
    EXPECT_EQ(fake->vibrations.back().first, 0.0f);
}

TEST_F(RumbleTest, TailsFadeDropTheNinthAndFreeTheirSlots) {
    const float dt = 0.05f;
    TimeGroupSteps[0] = dt;
    // ForceDuration 0, fade 0.5: from the current level to 0 over 0.5 s.
    ASSERT_TRUE(Rumble_StartTail(Record(kEMSmall, 0.8f, 0.5f, 0.0f), 0.2f, 0.0f, 1.0f));
    // Starts at the highest level, so the first comparison always holds and each later one checks
    // that the tail never rises.
    uint8_t previous = 255;
    int frames = 0;
    // The limit of 100 frames ends the loop should the slot never become free; the count check
    // then fails instead of the test hanging.
    while (Rumble_TailBusy(0) && frames < 100) {
        Rumble_FrameUpdate();
        EXPECT_LE(Rumble_LastControls().small, previous);
        previous = Rumble_LastControls().small;
        ++frames;
    }
    // The fade begins at once, because ForceDuration is 0 and nothing has to be held first.
    EXPECT_EQ(frames, 10) << "0.5 s at 0.05 s a frame";
    EXPECT_EQ(previous, 0);

    // ForceDuration 2, stopped at 0.5 s, fade 1: unfaded until 2 s, then 1 s of fade.
    ASSERT_TRUE(Rumble_StartTail(Record(kEMLarge, 1.0f, 1.0f, 2.0f), 0.5f, 0.0f, 2.0f));
    int unfaded = 0;
    for (; unfaded < 100; ++unfaded) {
        Rumble_FrameUpdate();
        if (Rumble_LastControls().large < 255) break;
    }
    // The tolerance of one frame is for the rounding that builds up when 0.05 is added again and
    // again.
    EXPECT_NEAR(unfaded, 30, 1) << "full level until elapsed reaches 2 s (1.5 s at 0.05 s)";
    // Starts at 1 because the frame that broke the loop above already belonged to the fade.
    int fade = 1;
    for (; Rumble_TailBusy(0) && fade < 100; ++fade) Rumble_FrameUpdate();
    EXPECT_NEAR(fade, 20, 1) << "then a second of fade, and the slot is free";
    // This needs each slot to be free, which the loops above saw to by running their tails to the
    // end.
    for (int i = 0; i < kRumbleTailCount; ++i)
        ASSERT_TRUE(Rumble_StartTail(Record(kEMSmall, 1.0f, 1.0f, 0.0f), 0, 0, 1));
    EXPECT_FALSE(Rumble_StartTail(Record(kEMSmall, 1.0f, 1.0f, 0.0f), 0, 0, 1)) << "a ninth tail is dropped";
    // The tails just started have a whole second to run, so only the reset can have freed the
    // slots checked next.
    Rumble_Reset();
    for (int i = 0; i < kRumbleTailCount; ++i) EXPECT_FALSE(Rumble_TailBusy(i));
}

TEST(RumbleShapes, ANodeWithoutAWindowHasNoLevel) {
    const ActionRumble r = Record(kEMSmall, 1.0f, 0.0f, 0.0f);
    EXPECT_EQ(Rumble_PatternLevel(r, 0.5f, 0.0f, 0.0f, 1.0f), 0) << "duration 0: a finished envelope";
    // A NaN duration is treated like 0. It fails each ordered comparison, so a plain test for "at
    // most 0" would let it through.
    EXPECT_EQ(Rumble_PatternLevel(r, 0.5f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f), 0);
    EXPECT_EQ(Rumble_PatternLevel(r, 0.5f, 0.0f, 1.0f, 1.0f), 255);
    ActionRumble huge = r;
    // 1e30 x 255 is still a finite float but fits no integer type used for levels, so the clamp
    // has to come before the conversion. Below, a negative amplitude is held at 0 in the same way.
    huge.Amplitude = 1e30f;
    EXPECT_EQ(Rumble_PatternLevel(huge, 0.5f, 0.0f, 1.0f, 1.0f), 255) << "clamped, no overflowing conversion";
    huge.Amplitude = -3.0f;
    EXPECT_EQ(Rumble_PatternLevel(huge, 0.5f, 0.0f, 1.0f, 1.0f), 0);
}

} // namespace
