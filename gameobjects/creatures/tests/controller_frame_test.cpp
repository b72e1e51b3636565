// The pad controller's frame state: double taps and analog presses, the swipe codes, the mash
// meter, the blend count and the controller table.
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_controller_frame.h"
#include "platform/input/pad_input_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Sets only the three values that the timer and mash tests depend on; a test that needs other
// fields sets them on its own copy.
ws::ControllerTuning Tuning() {
    ws::ControllerTuning t;
    t.doubleTapWindow = 0.25f;
    t.analogPressThreshold = 100;
    t.mashDecay = 0.5f;
    return t;
}

// The time between presses is counted from press to press, not from the release. The second press
// lies two frames of 0.05 s after the first, inside the 0.25 s window.
TEST(ControllerFrame, TwoPressesInsideTheWindowAreADoubleTapAndAnalogPressesCountTime) {
    ws::ControllerFrame f;
    f.Reset();
    uint32_t values[ws::kControllerChannels] = {};
    const ws::ControllerTuning t = Tuning();
    const float dt = 0.05f;
    // Button 6 down for one frame, up for one, down again: 0.1 s between the presses.
    for (const uint32_t down : {0x40u, 0u, 0x40u}) f.UpdateButtonTimers(down, values, dt, t);
    EXPECT_EQ(f.doubleTapBits, 0x40u);
    // The release cleared the hold, so the second press counts from its own frame only.
    EXPECT_FLOAT_EQ(f.heldTime[6], dt);

    ws::ControllerFrame slow;
    slow.Reset();
    // A negative time stands for no press so far, which keeps the first press from looking like
    // the second of a pair.
    EXPECT_EQ(slow.sincePressTime[3], -1.0f);
    slow.UpdateButtonTimers(0x8u, values, dt, t);
    // Six frames up and the frame of the next press make seven steps of 0.05 s, 0.35 s in all,
    // which is past the window.
    for (int i = 0; i < 6; ++i) slow.UpdateButtonTimers(0, values, dt, t);
    slow.UpdateButtonTimers(0x8u, values, dt, t);
    EXPECT_EQ(slow.doubleTapBits, 0u) << "0.35 s apart";
    EXPECT_EQ(slow.sincePressTime[3], 0.0f);

    values[8] = 200; // an analog trigger pressed past the threshold
    // No down bit is passed here: press time comes from the channel's value alone. It adds up
    // while the value stays above 100 and returns to zero in the first frame below it.
    f.UpdateButtonTimers(0, values, dt, t);
    f.UpdateButtonTimers(0, values, dt, t);
    EXPECT_FLOAT_EQ(f.pressureTime[8], 2 * dt);
    values[8] = 40;
    f.UpdateButtonTimers(0, values, dt, t);
    EXPECT_EQ(f.pressureTime[8], 0.0f);
}

TEST(ControllerFrame, AnAnalogPressIsAValueAboveTheThresholdForAnyThreshold) {
    struct Case {
        float threshold;
        uint32_t value;
        bool pressing;
    };
    // The rows sit where an integer form of the comparison could go wrong: a fractional threshold,
    // values that a signed integer would read as negative, and NaN, above which no value lies.
    // Near 3e7 a float holds only even whole numbers, so the value just above that threshold is
    // 30000002.
    const Case cases[] = {
        {100, 100, false},
        {100, 101, true},
        {100.5f, 100, false},
        {100.5f, 101, true},
        {0, 0, false},
        {0, 1, true},
        {100, 0x80000000u, true}, // past int32
        {100, 0xFFFFFFFFu, true},
        {-1, 0, true},
        {3e7f, 29999999, false},
        {3e7f, 30000002, true},
        {std::nanf(""), 255, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold << " " << c.value);
        ws::ControllerFrame f;
        f.Reset();
        ws::ControllerTuning t = Tuning();
        t.analogPressThreshold = c.threshold;
        uint32_t values[ws::kControllerChannels] = {};
        values[13] = c.value;
        f.UpdateButtonTimers(0, values, 0.5f, t);
        EXPECT_EQ(f.pressureTime[13], c.pressing ? 0.5f : 0.0f);
        // Channel 12 stays at 0, so it counts as pressed only when the threshold is negative.
        EXPECT_EQ(f.pressureTime[12], c.threshold < 0 ? 0.5f : 0.0f) << "a zero channel";
    }
}

// The same frames run through two paths: one is given the raw values with an enabled mask, the
// other the values the pad has already masked. Both frame states live through all 200 frames, so a
// difference in one frame carries on in the sums.
TEST(ControllerFrame, TimersUnderAMaskAreTimersOverThePadsMaskedValuesBitForBit) {
    PadInputState pad{};
    pad.Construct();
    // A fixed seed gives the same sequence in each run, so the frame number in a failure message
    // is enough to find the case again.
    uint32_t seed = 99;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // Whole-number bounds, fractional ones, one between 127 and the axes' 128, and NaN.
    const float thresholds[] = {100, 0, 127, 127.5f, 128, -1, 3e7f, std::nanf("")};
    for (const float threshold : thresholds) {
        SCOPED_TRACE(threshold);
        ws::ControllerTuning t = Tuning();
        t.analogPressThreshold = threshold;
        ws::ControllerFrame masked, plain;
        masked.Reset(), plain.Reset();
        for (int frame = 0; frame < 200; ++frame) {
            for (uint32_t& v : pad.recordB.values) {
                const uint32_t r = next();
                // One value in eight lies past the signed range, one in eight is exactly the axes'
                // rest value, and the others are ordinary bytes from 0 to 255.
                v = (r & 7) == 0 ? 0x80000000u + (r >> 8) : (r & 7) == 1 ? 128u : r >> 24;
            }
            // Each fourth frame enables everything, so press times can build up between the
            // randomly masked frames.
            const uint32_t enabled = (frame & 3) == 0 ? ~0u : next();
            // Joining two draws with AND leaves each bit set about a quarter of the time, which
            // gives the timers both presses and releases.
            const uint32_t down = next() & next();
            pad.suppressionMask = ~enabled; // at level 0: the enabled mask
            uint32_t values[ws::kControllerChannels];
            pad.GetValues(values, ws::kControllerChannels);
            masked.UpdateButtonTimers(down, pad.recordB.values, 1.0f / 30.0f, t, enabled);
            plain.UpdateButtonTimers(down, values, 1.0f / 30.0f, t);
            ASSERT_EQ(std::memcmp(masked.pressureTime, plain.pressureTime, sizeof plain.pressureTime), 0)
                << "frame " << frame;
            ASSERT_EQ(std::memcmp(masked.heldTime, plain.heldTime, sizeof plain.heldTime), 0);
            ASSERT_EQ(std::memcmp(masked.sincePressTime, plain.sincePressTime, sizeof plain.sincePressTime),
                      0);
            ASSERT_EQ(masked.doubleTapBits, plain.doubleTapBits);
        }
    }
    pad.Destroy();
}

TEST(ControllerFrame, StrokesGiveTheirSwipeCodes) {
    struct Case {
        float x0, x1, y0, y1;
        int samples;
        uint8_t code;
    };
    const Case cases[] = {
        {0, 10, 5, 5, 20, ws::kSwipeRight}, {10, 0, 5, 5, 20, ws::kSwipeLeft},
        {5, 5, 10, 0, 20, ws::kSwipeDown},  {5, 5, 0, 10, 20, ws::kSwipeUp},
        {0, 10, 5, 5, 70, ws::kSwipeNone}, // longer than a second
        {0, 2, 5, 5, 20, ws::kSwipeNone},  // too short a stroke
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.x0 << "->" << c.x1 << ", " << c.y0 << "->" << c.y1 << " x" << c.samples);
        ws::SwipeDetector s;
        for (int i = 0; i < c.samples; ++i) {
            // Runs from 0 at the first sample to 1 at the last, so every stroke covers its full
            // length whatever its sample count. The y cases show that y grows upward: 10 to 0 is a
            // swipe down.
            const float k = float(i) / float(c.samples - 1);
            // A little wobble across the stroke keeps the fit's other slope finite.
            const float wobble = (i & 1) ? 0.05f : -0.05f;
            // While the touch lasts no code is given, even once the stroke is long enough; the
            // code comes with the first sample that isn't touching.
            EXPECT_EQ(s.Sample(true, c.x0 + (c.x1 - c.x0) * k + (c.x0 == c.x1 ? wobble : 0),
                               c.y0 + (c.y1 - c.y0) * k + (c.y0 == c.y1 ? wobble : 0)),
                      ws::kSwipeNone);
        }
        EXPECT_EQ(s.Sample(false, 0, 0), c.code);
        EXPECT_EQ(s.count, 0u) << "cleared on release";
    }
}

TEST(ControllerFrame, MashingRaisesTheMeterAndAPauseDropsIt) {
    ws::ControllerFrame f;
    f.Reset();
    const ws::ControllerTuning t = Tuning();
    uint32_t values[ws::kControllerChannels] = {};
    const float zero[2] = {0, 0};
    const float dt = 0.1f;
    auto frame = [&](uint32_t down) {
        // UpdateMeters takes no button argument and reads the frame's own bits, so they are set by
        // hand. It runs before UpdateButtonTimers, so any timer it reads is still as the previous
        // frame left it.
        f.downBits = down;
        f.UpdateMeters(zero, zero, dt, t);
        f.UpdateButtonTimers(down, values, dt, t);
    };
    for (int press = 0; press < 5; ++press) frame(0x1u), frame(0);
    // Five presses 0.2 s apart: +1 each, less 0.05 per frame.
    EXPECT_NEAR(f.mashMeter, 5.0f - 10 * 0.05f, 1e-4f);
    frame(0x2u);
    EXPECT_NEAR(f.mashMeter, 1.0f - 0.05f, 1e-4f) << "another button starts over";
    // Decay alone would take only 0.55 from 0.95 in eleven frames and leave 0.4. Reaching exactly
    // zero shows that the pause itself drops the meter.
    for (int i = 0; i < 11; ++i) frame(0);
    EXPECT_EQ(f.mashMeter, 0.0f);
}

TEST(ControllerFrame, TheBlendCountFollowsTheFrameTimeAndTheTableKnowsOnlyItsTwo) {
    ws::Controller c(nullptr);
    c.SetUpInverted(true);
    EXPECT_EQ(c.Frame().flags & (ws::kFrameInvertUp | ws::kFrameResetBlend),
              ws::kFrameInvertUp | ws::kFrameResetBlend);
    c.ResetReferenceBlend(nullptr, 1.0f / 30.0f);
    // The count is one over the frame time, so the blend is spread over about a second: 30 steps
    // at 30 frames a second. The reset also uses up both flags.
    EXPECT_FLOAT_EQ(c.Frame().blendCount, 30.0f);
    EXPECT_EQ(c.Frame().flags & (ws::kFrameInvertUp | ws::kFrameResetBlend), 0u);
    c.ResetReferenceBlend(nullptr, 0.0f);
    EXPECT_EQ(c.Frame().blendCount, 0.0f) << "no division by a zero frame time";
    // This controller is a local that was never entered in the table, so it gets -1 just as null
    // does.
    EXPECT_EQ(VehicleControl_IndexOf(&c), -1);
    EXPECT_EQ(VehicleControl_IndexOf(nullptr), -1);
}

} // namespace

namespace {

float RowLane(const Mat44& m, int row, int lane) {
    return Vec4_GetLane(m.r[row], lane);
}

// The heading given to UpdateReference decides the number of blend steps in that frame: one for
// each yawStep of 5 degrees needed to come back within the threshold of 20. Each step uses up one
// of blendCount.
TEST(ControllerFrame, AfterACameraCutTheReferenceBlendsOverStepsOnceTheHeadingTurns) {
    ws::ControllerFrame f;
    f.Reset();
    ws::ControllerTuning t = Tuning();
    t.yawBlendThreshold = 20;
    t.yawStep = 5;
    const float up[3] = {0, 1, 0};
    const float push[2] = {0, 1}, rest[2] = {0, 0};
    // With the identity camera the back row is +z, so pushing the stick up points along -z.
    f.UpdateReference(up, push, rest, 0, false, t);
    EXPECT_NEAR(f.stickDirection[0][2], -1.0f, 1e-5f) << "stick up is the camera's forward";

    // The camera turns a quarter to the right: its back row becomes -x.
    f.camera = Mat44_FromRows(Vec4_Set(0, 0, 1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(-1, 0, 0, 0),
                              Vec4_Set(0, 0, 0, 1));
    f.blendCount = 30; // the cut's blend reset at 30 frames a second
    f.UpdateReference(up, push, rest, 10, false, t);
    EXPECT_NEAR(f.stickDirection[0][2], -1.0f, 1e-5f) << "within the threshold the old reference holds";

    // 40 goes to 35, 30, 25 and 20, four steps, which takes the count from 30 to 26.
    f.UpdateReference(up, push, rest, 40, false, t);
    EXPECT_FLOAT_EQ(f.blendCount, 26.0f) << "four steps bring 40 degrees within 20";
    EXPECT_GT(f.stickDirection[0][0], 0.05f) << "moving toward the new forward (+x)";
    EXPECT_LT(f.stickDirection[0][0], 0.9f) << "but not there at once";
    // Six frames of four steps bring 26 down to 2, and the seventh has only those two left, so the
    // count ends at zero and not below it.
    for (int frame = 0; frame < 7; ++frame) f.UpdateReference(up, push, rest, 40, false, t);
    EXPECT_EQ(f.blendCount, 0.0f);
    EXPECT_NEAR(RowLane(f.referenceMatrix, 2, 0), -1.0f, 1e-4f) << "the last step lands on the new frame";
    EXPECT_NEAR(f.stickDirection[0][0], 1.0f, 1e-4f);
}

// In this mode the stick's x scales the steering angle and its y gives the magnitude. An x of 1
// turns -z by the full 30 degrees, to sin 30 = 0.5 along x and -cos 30 along z.
TEST(ControllerFrame, VehicleSteeringTurnsTheObjectsHeadingByTheStick) {
    ws::ControllerFrame f;
    f.Reset();
    f.steeringKind = 1;
    f.steeringAngle = 30;
    const float up[3] = {0, 1, 0};
    const float right[2] = {0, 0};
    const float stick[2] = {1, 2};
    f.UpdateReference(up, stick, right, 0, false, Tuning());
    EXPECT_NEAR(f.stickDirection[0][0], 0.5f, 1e-5f);
    EXPECT_NEAR(f.stickDirection[0][2], -0.8660254f, 1e-5f);
    EXPECT_EQ(f.stickMagnitude[0], 1.0f) << "the stick's y, clamped";
}

// The plain one-stick form: normalise rx * x - rz * y (zero when too short), length at most 1.
void PlainStick(const Mat44& m, float x, float y, float direction[3], float* magnitude) {
    const float v[3] = {RowLane(m, 0, 0) * x - RowLane(m, 2, 0) * y,
                        RowLane(m, 0, 1) * x - RowLane(m, 2, 1) * y,
                        RowLane(m, 0, 2) * x - RowLane(m, 2, 2) * y};
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i) direction[i] = 0.0f;
    // A NaN length also fails this test and leaves the direction at zero. An infinite length
    // passes and scales by zero, so finite components then become zero.
    if (l > 1e-15f) {
        const float s = 1.0f / l;
        for (int i = 0; i < 3; ++i) direction[i] = v[i] * s;
    }
    // Written so that a NaN length gives 1: the comparison fails and the limit is taken.
    const float length = std::sqrt(x * x + y * y);
    *magnitude = length < 1.0f ? length : 1.0f;
}

// The expected values are worked out one stick at a time in plain scalar code, in the same order
// of operations, because a different order could round differently and fail the byte comparison.
TEST(ControllerFrame, StickDirectionsAndMetersAreThePlainFormBitForBit) {
    // Odd values among ordinary ones: both zeros, tiny and huge lengths, infinities and NaN.
    const float odd[] = {0.0f,   -0.0f,  1.0f,  -1.0f, 0.5f,     -0.70710677f, 1e-20f,
                         -3e-8f, 1e-45f, 1e19f, 3e38f, INFINITY, -INFINITY,    NAN};
    constexpr int kOdd = sizeof odd / sizeof odd[0];
    uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const auto pick = [&] {
        const uint32_t r = next();
        // Three picks in four come from the odd list; the others spread evenly over about -1.68 to
        // 1.68.
        return (r & 3) != 0 ? odd[(r >> 2) % kOdd] : float(int32_t(next() >> 8) - (1 << 23)) * 2e-7f;
    };
    const float up[3] = {0, 1, 0};
    for (int c = 0; c < 20000; ++c) {
        ws::ControllerFrame f;
        f.Reset();
        float rows[2][3];
        for (auto& row : rows)
            for (float& v : row) v = pick();
        f.referenceMatrix =
            Mat44_FromRows(Vec4_Set(rows[0][0], rows[0][1], rows[0][2], 0), Vec4_Set(0, 1, 0, 0),
                           Vec4_Set(rows[1][0], rows[1][1], rows[1][2], 0), Vec4_Set(0, 0, 0, 1));
        // Without this flag UpdateReference could replace the random matrix that the expected
        // values are computed from.
        f.flags |= ws::kFrameKeepReference;
        float left[2] = {pick(), pick()}, right[2] = {pick(), pick()};
        if (c % 7 == 0) left[0] = left[1] = right[0] = right[1] = (c & 2) != 0 ? -0.0f : 0.0f; // at rest
        const bool invert = (c & 1) != 0;
        f.UpdateReference(up, left, right, 0, invert, Tuning());
        float want[2][3], wantMagnitude[2];
        PlainStick(f.referenceMatrix, left[0], left[1], want[0], &wantMagnitude[0]);
        // Inversion negates only the second stick's x; the first stick and both y values stay as
        // they are.
        PlainStick(f.referenceMatrix, invert ? -right[0] : right[0], right[1], want[1], &wantMagnitude[1]);
        // Bytes are compared because == would fail on equal NaNs and would accept -0 for 0.
        ASSERT_EQ(std::memcmp(f.stickDirection, want, sizeof want), 0) << "case " << c;
        ASSERT_EQ(std::memcmp(f.stickMagnitude, wantMagnitude, sizeof wantMagnitude), 0) << "case " << c;

        // The two stick meters from the same sticks and odd last values.
        ws::ControllerTuning t = Tuning();
        t.stickRotationDecay = 0.5f, t.secondStickDecay = 0.25f;
        f.lastLeft[0] = pick(), f.lastLeft[1] = pick(), f.lastRight[0] = pick(), f.lastRight[1] = pick();
        f.stickRotationMeter = pick(), f.secondStickMeter = pick();
        // With sticks that did not move, the added part is zero, so these cases check the decay
        // alone, and the sign of zero where the decay is zero too.
        if (c % 5 == 0) { // sticks that did not move, meters and decays of either zero
            f.lastLeft[0] = left[0], f.lastLeft[1] = left[1], f.lastRight[0] = right[0],
            f.lastRight[1] = right[1];
            if (c % 3 == 0) t.stickRotationDecay = t.secondStickDecay = (c & 8) != 0 ? -0.0f : 0.0f;
        }
        const float leftLength = std::sqrt(left[0] * left[0] + left[1] * left[1]);
        const float dl[2] = {left[0] - f.lastLeft[0], left[1] - f.lastLeft[1]};
        const float dr[2] = {right[0] - f.lastRight[0], right[1] - f.lastRight[1]};
        // Movement counts more near the centre: the weight is 0.32 with the stick at rest and
        // falls to 0.2 at full length. The expected values are taken before UpdateMeters, which
        // changes the meters in place.
        float rotation =
            f.stickRotationMeter + ((1.0f - (leftLength < 1.0f ? leftLength : 1.0f)) * 0.12f + 0.2f) *
                                       std::sqrt(dl[0] * dl[0] + dl[1] * dl[1]);
        rotation -= t.stickRotationDecay * (1.0f / 30.0f);
        float second = f.secondStickMeter + 0.2f * std::sqrt(dr[0] * dr[0] + dr[1] * dr[1]);
        second -= 0.4f * t.secondStickDecay * (1.0f / 30.0f);
        f.UpdateMeters(left, right, 1.0f / 30.0f, t);
        // The comparison also turns a NaN or a negative zero into plain 0, and UpdateMeters has to
        // give the same bits.
        const float wantMeters[2] = {rotation > 0.0f ? rotation : 0.0f, second > 0.0f ? second : 0.0f};
        const float meters[2] = {f.stickRotationMeter, f.secondStickMeter};
        ASSERT_EQ(std::memcmp(meters, wantMeters, sizeof meters), 0) << "case " << c;
    }
}

} // namespace
