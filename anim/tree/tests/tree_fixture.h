// A client with one data animator over a built set, for the tree's tests: plain players, play
// lists for group plays, and the context's pools to count leaks with.
#pragma once

#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_play_list.h"
#include "anim/tree/anm_player.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace anim_test {

/// Plays plain players; accepts group plays; counts ClearOutput calls.
class TestAnimator : public anmDataAnimator {
public:
    using anmDataAnimator::anmDataAnimator;
    anmPlayer* CreatePlayer(const anmAnimEntry* entry) override { return NewPlayer<anmPlayer>(entry, this); }
    bool CanPlayGroups() override { return true; }
    void ClearOutput() override { ++clears; }
    void Evaluate(uint32_t) override { ++evaluations; }
    int clears = 0;
    int evaluations = 0;
};

/// Installs a safe-reference pool for the test's lifetime.
struct SafeRefPoolScope {
    std::vector<uint64_t> memory = std::vector<uint64_t>(1024);
    SafeRefPoolScope() { anmSafeRefPool_Install(memory.data(), int32_t(memory.size() * 8)); }
    ~SafeRefPoolScope() { anmSafeRefPool_Install(nullptr, 0); }
};

struct TreeFixture {
    /// `relocate` turns the blind data's offsets into addresses, as loading does.
    explicit TreeFixture(const tools::anim::SetDesc& desc,
                         std::function<void(tools::anim::BuiltSet&)> relocate = {})
        : built(tools::anim::BuildSet(desc)) {
        if (relocate) relocate(built);
        const char* why = nullptr;
        EXPECT_TRUE(anmAnimSet_Validate(built.Set(), built.size, &why)) << (why != nullptr ? why : "");
        client = std::make_unique<anmClient>(&context, built.Set());
        anmAnimatorDescriptor descriptor{};
        descriptor.channelCount = 1;
        animator = new (context.TakeAnimator(1)) TestAnimator(built.Set(), client.get(), 0, descriptor);
        animator->animatorKind = 1;
        client->root.AddChildBack(animator);
    }
    ~TreeFixture() {
        animator->Release();
        EXPECT_EQ(context.BlocksInUse(), 0) << "every node went back to its pool";
    }
    const anmAnimEntry* Entry(size_t g, size_t i) { return built.Entry(g, i); }
    const anmAnimGroup* Group(size_t g) { return built.Set()->Group(uint32_t(g)); }
    std::vector<anmNode*> Children() {
        std::vector<anmNode*> out;
        anmForEachChild(animator, [&](anmNode* n) { out.push_back(n); });
        return out;
    }

    SafeRefPoolScope refs;
    anmContext context;
    tools::anim::BuiltSet built;
    std::unique_ptr<anmClient> client;
    TestAnimator* animator;
};

} // namespace anim_test
