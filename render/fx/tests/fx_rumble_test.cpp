// The rumble blender: one state per requested record, the motor-pair fold with its truncation,
// and a state that ends with its requests so the next request starts the envelope anew.
#include "render/fx/kinds/fx_rumble.h"
#include "render/fx/tests/blend_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

class FxRumble : public fxtest::BlendTest {
protected:
    void SetUp() override {
        BlendTest::SetUp();
        // A playback of the tests: each record's levels are its amplitudes, time advances.
        fxRumble_SetPlayback([](fxRumbleState* state) {
            const auto* r = static_cast<const dc::tForceFeedback*>(state->GetParams());
            state->output = {uint32_t(r->SMAmplitude), uint32_t(r->LMAmplitude)};
            state->time += 0.5f;
        });
        ASSERT_TRUE(fxRumble_Create());
        rumble = fxRumble_Get();
    }
    void TearDown() override {
        fxRumble_Destroy();
        fxRumble_SetPlayback(nullptr);
        BlendTest::TearDown();
    }
    void Contribute(const fxRumbleInput& r, float weight, int64_t priority = 0) {
        fxBlendEntry* e = rumble->CreateBlendEntry(&r, weight, priority, kFxTag_Code, "FFB_Test");
        ASSERT_NE(e, nullptr);
        rumble->InsertPending(e);
    }
    // The driver's frame: clear, update.
    fxRumbleOutput Frame() {
        rumble->output = {};
        rumble->Update(false);
        return rumble->output;
    }
    static fxRumbleInput Record(float small, float large) {
        fxRumbleInput r;
        r.SMAmplitude = small;
        r.LMAmplitude = large;
        return r;
    }
    fxRumble* rumble = nullptr;
};

TEST_F(FxRumble, PairsFoldWithTruncation) {
    const fxRumbleInput a = Record(100, 200), b = Record(51, 0);
    Contribute(a, 1.0f);
    Contribute(b, 1.0f);
    fxRumbleOutput out = Frame();
    EXPECT_EQ(out.small, 76u) << "100 + trunc(-24.5): truncated toward zero";
    EXPECT_EQ(out.large, 100u);

    Contribute(b, 0.5f);
    out = Frame();
    EXPECT_EQ(out.small, 25u) << "trunc(51 x 0.5)";
    EXPECT_EQ(out.large, 0u);

    Contribute(a, 1.0f, 0);
    Contribute(b, 0.5f, 3); // laid over by 0.5
    out = Frame();
    EXPECT_EQ(out.small, 76u) << "the same running form for groups";
    EXPECT_EQ(out.large, 100u);
}

// The motor blend is a + trunc((b - a) x t) in floats, then no lower than 0 and truncated,
// whatever the sizes: also where the sum is not exact in floats, for t outside 0..1, NaN and -0.
TEST(FxRumbleOutput, BlendIsTheTruncatedFloatFormula) {
    const uint32_t levels[] = {0, 1, 76, 255, 8388607, 8388608, 8388609, 16777217, 1u << 30};
    const float ts[] = {0.0f,       -0.0f,   0.5f,   1.0f / 3.0f, 1.0f,
                        0.9999999f, 3.3e-8f, -0.25f, 2.0f,        std::numeric_limits<float>::quiet_NaN()};
    for (uint32_t a : levels)
        for (uint32_t b : levels)
            for (float t : ts) {
                const float v = float(a) + std::trunc((float(b) - float(a)) * t);
                const uint32_t expected = v > 0.0f ? uint32_t(v) : 0u;
                fxRumbleOutput out;
                fxRumbleOutput::Blend(&out, {a, b}, {b, a}, t);
                EXPECT_EQ(out.small, expected) << a << " toward " << b << " by " << t;
                const float back = float(b) + std::trunc((float(a) - float(b)) * t);
                EXPECT_EQ(out.large, back > 0.0f ? uint32_t(back) : 0u)
                    << b << " toward " << a << " by " << t;
            }
}

TEST_F(FxRumble, AStateLivesWhileItsRecordIsRequested) {
    const fxRumbleInput a = Record(10, 20);
    Contribute(a, 1.0f);
    Frame();
    ASSERT_EQ(rumble->StateCount(), 1);
    const auto* first = static_cast<const fxRumbleState*>(rumble->stateHead);
    EXPECT_TRUE(first->IsHeld()) << "held until its envelope ends";
    EXPECT_EQ(first->phase, kRumbleAttack);
    Contribute(a, 1.0f);
    Frame();
    EXPECT_EQ(rumble->StateCount(), 1) << "the same state, its playback continuing";
    EXPECT_FLOAT_EQ(static_cast<const fxRumbleState*>(rumble->stateHead)->time, 1.0f);

    Frame(); // a frame without the request: the state goes
    EXPECT_EQ(rumble->StateCount(), 0);
    Contribute(a, 1.0f);
    Frame();
    ASSERT_EQ(rumble->StateCount(), 1);
    EXPECT_FLOAT_EQ(static_cast<const fxRumbleState*>(rumble->stateHead)->time, 0.5f) << "started anew";
}

// Requests find the first listed state of their record, also when later states share it (as a
// started blend's may) and after the list changes under them.
TEST_F(FxRumble, RequestsFindTheFirstListedStateOfTheirRecord) {
    const fxRumbleInput a = Record(10, 20), b = Record(30, 40);
    const auto append = [&](const fxRumbleInput& r) {
        fxBlenderTarget target;
        fxBlenderTarget_Clear(&target);
        target.Init("FFB_Test", &r, nullptr, nullptr, nullptr, nullptr);
        blender::State* state = rumble->CreateState(target, nullptr, 0);
        EXPECT_NE(state, nullptr);
        rumble->AppendState(state);
        return state;
    };
    blender::State* a1 = append(a);
    blender::State* b1 = append(b);
    blender::State* a2 = append(a);
    EXPECT_EQ(rumble->FindStateByClient(&a), a1);
    EXPECT_EQ(rumble->FindStateByClient(&b), b1);
    rumble->DestroyState(a1);
    EXPECT_EQ(rumble->FindStateByClient(&a), a2);
    blender::State* a3 = append(a);
    EXPECT_EQ(rumble->FindStateByClient(&a), a2) << "a later state of the record is not the first";
    rumble->DestroyState(a2);
    EXPECT_EQ(rumble->FindStateByClient(&a), a3);
    rumble->DestroyState(a3);
    EXPECT_EQ(rumble->FindStateByClient(&a), nullptr);
    EXPECT_EQ(rumble->FindStateByClient(&b), b1);

    // Requests of a frame: a new state for a, then the same one, beside b's.
    Contribute(a, 1.0f);
    Contribute(a, 1.0f);
    Contribute(b, 1.0f);
    EXPECT_EQ(rumble->StateCount(), 2);
    EXPECT_EQ(rumble->FindStateByClient(&b), b1);
    ASSERT_NE(rumble->FindStateByClient(&a), nullptr);
    EXPECT_EQ(rumble->FindStateByClient(&a), rumble->stateTail);
    Frame();
}

// The frame step's update, which refreshes each state as the fold first reads it and frees each
// entry once read, against Update over the same frames: requests over two priority groups with
// a zero weight and a repeated record, a started blend, a paused frame, a frame in which no entry
// is free for the started blend's copy (its state is refreshed all the same), a fade-out and
// frames without requests. Each state is refreshed once a frame, and its weight is read after.
TEST_F(FxRumble, TheFrameStepsUpdateMatchesUpdate) {
    fxRumble_SetPlayback([](fxRumbleState* state) {
        const auto* r = static_cast<const dc::tForceFeedback*>(state->GetParams());
        state->time += 0.5f;
        state->output = {uint32_t(r->SMAmplitude * state->time), uint32_t(r->LMAmplitude)};
        state->scale = state->time > 1.0f ? 1.0f : 0.5f;
    });
    static bool paused = false;
    fxBlender_SetWorldPausedQuery([] { return paused; });
    fxRumbleInput a = Record(10, 200), b = Record(51, 7), c = Record(90, 30), d = Record(33, 66);
    d.TweenOut.Time = 0.5f;
    const auto run = [&](bool frameStep) {
        std::vector<std::string> frames;
        fxBlendId started = 0;
        std::vector<fxBlendEntry*> held;
        for (int32_t frame = 0; frame < 9; ++frame) {
            switch (frame) {
            case 0: {
                Contribute(a, 1.0f);
                Contribute(b, 0.5f);
                Contribute(a, 0.25f, 3);
                Contribute(c, 0.0f, 3);
                fxBlenderTarget target;
                fxBlenderTarget_Clear(&target);
                target.Init("FFB_Started", &d, nullptr, nullptr, nullptr, nullptr);
                rumble->StartBlend(&started, target, kHold_Forever, nullptr, 0, kFxTag_Code);
                break;
            }
            case 1:
                Contribute(b, 1.0f);
                Contribute(c, 0.5f, 3);
                break;
            case 2:
                paused = true;
                Contribute(a, 1.0f);
                break;
            case 3:
                while (fxBlendEntry* e = fxBlendEntry_Take()) held.push_back(e);
                break;
            case 4:
                rumble->StopById(started, nullptr);
                Contribute(a, 1.0f, 5);
                Contribute(c, 0.75f, 5);
                break;
            case 5:
                Contribute(b, 1.0f);
                break;
            default:
                break;
            }
            rumble->output = {};
            const bool result = frameStep ? rumble->UpdateRefreshingInFold(false) : rumble->Update(false);
            paused = false;
            for (fxBlendEntry* e : held) fxBlendEntry_Release(e);
            held.clear();
            char line[160];
            std::snprintf(line, sizeof line, "%d: %d (%u, %u) %s active %d pending %d/%d states %d free %d",
                          frame, int(result), rumble->output.small, rumble->output.large, rumble->topName,
                          int(rumble->active), rumble->pendingCount, rumble->PendingCount(),
                          rumble->StateCount(), fxBlendEntryPool_FreeCount());
            std::string text = line;
            for (const blender::State* s = rumble->stateHead; s != nullptr; s = s->next) {
                const auto* state = static_cast<const fxRumbleState*>(s);
                std::snprintf(line, sizeof line, " [%.1f x%d %g]", double(state->time), state->referenceCount,
                              double(state->scale));
                text += line;
            }
            frames.push_back(text);
        }
        rumble->Clear();
        return frames;
    };
    const std::vector<std::string> updated = run(false);
    fxRumble_Destroy();
    ASSERT_TRUE(fxRumble_Create());
    rumble = fxRumble_Get();
    const std::vector<std::string> stepped = run(true);
    EXPECT_EQ(stepped, updated);
    fxBlender_SetWorldPausedQuery(nullptr);
}

} // namespace
