// A blender kind of the tests' own over plain tEffectParm records, its state (whose held flag
// a test sets), and a fixture that starts memory, fills the entry pool and sets the world
// clock's step; whatever a test registers is cleared and unregistered after it.
#pragma once

#include "core/memory/heap_stack.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace fxtest {

class TestState : public blender::State {
public:
    using blender::State::State;
    void Refresh() override { ++refreshes; }
    int32_t refreshes = 0;
};

class TestKind : public fxBlender {
public:
    TestKind(int32_t kindChannel, int32_t kindView) : fxBlender(kindChannel, kindView) {
        EXPECT_TRUE(InitStatePool(Mem_GetCurrentHeap(), sizeof(TestState), alignof(TestState)));
    }
    int32_t GetTypeId() const override { return 39; }
    blender::State* CreateState(const fxBlenderTarget& target, const dc::tActionEffect*, int32_t) override {
        return NewState<TestState>(this, target);
    }
    void Evaluate() override {
        BeginEvaluate();
        ++evaluations;
        EndEvaluate();
    }
    int32_t evaluations = 0;
};

/// A record of the channel with the defaults of the schema (ViewMask 1, tweens {0, 0, 0, 1, 1},
/// no duration).
inline dc::tEffectParm Record(uint32_t channel, uint32_t viewMask = 1, int32_t priority = 0) {
    dc::tEffectParm r{};
    r.ID = 24;
    r.Type = channel;
    r.ViewMask = viewMask;
    r.Priority = priority;
    r.TweenIn = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    r.Duration = -1.0f;
    r.TweenOut = {0.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    return r;
}

inline fxBlenderTarget TargetOf(const dc::tEffectParm* record, const char* name = "FSE_Test",
                                wadContext* package = nullptr) {
    fxBlenderTarget target;
    fxBlenderTarget_Clear(&target);
    fxBlend_CopyName(target.name, name);
    target.refs.record = record;
    target.refs.package = package;
    return target;
}

inline fxBlendEntry* ActiveEntryOf(fxBlender* blender, fxBlendId id) {
    for (fxBlendEntry* e = blender->activeHead; e != nullptr; e = e->next)
        if (e->state != nullptr && e->state->id == id) return e;
    return nullptr;
}

class BlendTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        fxBlendEntryPool_Construct();
        fxBlendEntryPool_Init();
        fxBlender_SetWorldPausedQuery(nullptr);
        TimeGroupSteps[1] = kStep;
    }
    void TearDown() override {
        kinds_.clear(); // each clears and leaves the table
        EXPECT_EQ(fxBlendEntryPool_FreeCount(), kFxBlendEntryCount) << "an entry was not given back";
        fxBlender_SetWorldPausedQuery(nullptr);
        TimeGroupSteps[1] = 0.0f;
    }
    TestKind* Kind(int32_t channel, int32_t view = 0) {
        kinds_.push_back(std::make_unique<TestKind>(channel, view));
        EXPECT_TRUE(fxBlenderTable_Register(kinds_.back().get()));
        return kinds_.back().get();
    }
    static constexpr float kStep = 0.25f;

private:
    std::vector<std::unique_ptr<TestKind>> kinds_;
};

} // namespace fxtest
