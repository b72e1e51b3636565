// The traversal nodes' root-motion prediction (TraversalAdjust_PredictMoveEnd) over a move's
// blend tree of 64 player nodes in eight play-list subtrees, half of them driven blends that
// the prediction skips with their subtrees: the walk reads each visited player's
// "DeltaTranslation" entry and sums the weighted translations, then one basis and one
// transform. The floor is a plain recursive walk over the same tree that reads the same
// channel entries and sums the same weighted translations (the least the prediction can do).
#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_play_list.h"
#include "anim/tree/anm_player.h"
#include "core/memory/mem_startup.h"
#include "core/text/string_hash.h"
#include "script/nodes/traversal_creature.h"
#include "tools/anim_set_builder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The smallest animator the tree needs: it makes plain anmPlayer nodes and lets groups be played.
class BenchAnimator : public anmDataAnimator {
public:
    using anmDataAnimator::anmDataAnimator;
    anmPlayer* CreatePlayer(const anmAnimEntry* entry) override { return NewPlayer<anmPlayer>(entry, this); }
    bool CanPlayGroups() override { return true; }
};

// Packs three floats into the 12 bytes of a node data block, in the order PlainWalk copies them
// back out.
std::vector<uint8_t> Translation(float x, float y, float z) {
    std::vector<uint8_t> bytes(12);
    const float t[3] = {x, y, z};
    std::memcpy(bytes.data(), t, sizeof t);
    return bytes;
}

// Owns the set, the context, the client and the tree built from them. Members are initialised in
// declaration order, and client takes the context's address and the built set, so it must stay
// declared after both.
struct MoveTree {
    MoveTree() : built(tools::anim::BuildSet(Desc())), context(Sizes()), client(&context, built.Set()) {
        // The pool size is passed as 1024 words times 8, or 8192. It is installed before the first
        // node is made.
        anmSafeRefPool_Install(refs.data(), int32_t(refs.size() * 8));
        anmAnimatorDescriptor descriptor{};
        descriptor.channelCount = 1;
        // The animator is constructed in storage taken from the context, so the context has to
        // outlive it.
        animator = new (context.TakeAnimator(1)) BenchAnimator(built.Set(), &client, 0, descriptor);
        animator->animatorKind = 1;
        client.root.AddChildBack(animator);
        // Group 0 holds the clips, so the eight lists are groups 1 to 8.
        for (uint32_t g = 1; g <= 8; ++g) {
            anmPlayList* list = animator->CreateNodeForEntry(built.Set()->Group(g));
            list->SetEntry(built.Set()->Group(g));
            animator->AddChildBack(list);
            for (size_t e = 0; e < 8; ++e) {
                anmPlayer* player = animator->AddChildNode(built.Entry(0, e));
                // AddChildNode puts the new player under the animator. It is detached there first
                // so that it can become a child of the list instead.
                animator->RemoveChild(player);
                // Eight players at 0.125 give each list a total weight of 1.
                player->SetWeight(0.125f);
                list->AddChildBack(player);
            }
        }
    }
    static tools::anim::SetDesc Desc() {
        tools::anim::SetDesc desc;
        tools::anim::SetGroup clips{.name = "Clips"};
        // Clip 3, for example, lasts 1.3 and moves by (0, 0.3, -0.5). Differing durations and y
        // values make each player's share of the sums distinct.
        for (int i = 0; i < 8; ++i)
            clips.entries.push_back(
                {.name = "clip" + std::to_string(i),
                 .duration = 1.0f + 0.1f * float(i),
                 .nodeData = {{"DeltaTranslation", Translation(0.0f, 0.1f * float(i), -0.5f)}}});
        desc.groups.push_back(clips);
        const char* types[] = {"UIAnimDrivenBlend", "UIAmpFreqDrivenBlend"};
        // Lists 0 and 4 get the first type, 2 and 6 the second, and the odd ones none. PlainWalk
        // therefore enters four lists and reads 32 of the 64 players.
        for (int g = 0; g < 8; ++g)
            desc.groups.push_back({.name = "List" + std::to_string(g),
                                   .nodeType = g % 2 == 0 ? StringHash32NoCase(types[g / 2 % 2]) : 0u});
        return desc;
    }
    static anmContextPoolSizes Sizes() {
        anmContextPoolSizes sizes;
        sizes.players = 128;
        return sizes;
    }
    std::vector<uint64_t> refs = std::vector<uint64_t>(1024);
    tools::anim::BuiltSet built;
    anmContext context;
    anmClient client;
    BenchAnimator* animator = nullptr;
};

// Built on first use and shared by both benchmarks. Mem_Startup runs before the tree is made, and
// the tree is never deleted, so no destructor runs at exit.
MoveTree& Tree() {
    static MoveTree* tree = [] {
        Mem_Startup();
        return new MoveTree;
    }();
    return *tree;
}

// Starts from the current creature fields and replaces two. Both callbacks ignore the creature
// they are given: the matrix is the identity and the node is the shared tree's animator.
void InstallCreature() {
    TraversalCreatureFields f = TraversalCreature();
    f.worldMatrix = [](goSoldier*, Mat44* out) {
        *out = Mat44_Identity();
        return true;
    };
    f.moveAnimNode = [](goSoldier*) -> anmNode* { return Tree().animator; };
    TraversalCreature_Install(&f);
}

void PredictMoveEnd_Ours(benchmark::State& state) {
    // Builds the tree ahead of the loop so that its cost is not timed.
    Tree();
    InstallCreature();
    // The tree's address merely stands for a creature; no goSoldier exists behind it, and the
    // callbacks installed above do not look at it.
    goSoldier* creature = reinterpret_cast<goSoldier*>(&Tree());
    const Vec4 facing = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f), target = Vec4_Set(0.0f, 1.5f, -2.0f, 1.0f);
    for (auto _ : state) {
        float time = 0.0f;
        Vec4 end;
        benchmark::DoNotOptimize(TraversalAdjust_PredictMoveEnd(facing, target, creature, &time, &end));
        benchmark::DoNotOptimize(time);
    }
}
BENCHMARK(PredictMoveEnd_Ours)->Name("PredictMoveEnd64/ours:blend-tree-walk");

// Hashed at compile time, so the walk compares integers. The strings must match those used in
// MoveTree::Desc, or nothing would be skipped or found.
constexpr uint32_t kDriven = StringHash32NoCase("UIAnimDrivenBlend");
constexpr uint32_t kAmpFreq = StringHash32NoCase("UIAmpFreqDrivenBlend");
constexpr uint32_t kDelta = StringHash32NoCase("DeltaTranslation");

// Adds each player's share to the caller's totals, which must start at zero. At an effective
// weight of 0.125, clip 3 adds 0.0375 to sum[1], and with a duration of 1.3 it adds 0.1625 to
// length.
void PlainWalk(anmNode* node, float* sum, float* weight, float* length) {
    if (node->IsPlayer()) {
        auto* player = static_cast<anmPlayer*>(node);
        const anmNodeDataRecord* r =
            anmAnimSet_FindNodeDataHash(player->GetSet(), player->entry->DirectoryRef(), kDelta);
        // A player without the entry adds nothing, not even its weight.
        if (r != nullptr) {
            float t[3];
            std::memcpy(t, r->Block(), sizeof t);
            const float w = player->GetEffectiveWeight();
            sum[0] += w * t[0], sum[1] += w * t[1], sum[2] += w * t[2];
            *weight += w;
            *length += w * player->Duration();
        }
    }
    // The list's end is asked of the node that owns it, not found by a null pointer.
    for (stdListNode* p = node->GetFirstChild(); !node->IsChildListEnd(p); p = p->next) {
        anmNode* child = anmNode::NodeAt(p);
        if (child->IsPlayList()) {
            const anmAnimGroup* g = static_cast<anmPlayList*>(child)->GetEntry();
            // Skipping the list here drops its whole subtree. A list without an entry is still
            // walked.
            if (g != nullptr && (g->nodeType == kDriven || g->nodeType == kAmpFreq)) continue;
        }
        PlainWalk(child, sum, weight, length);
    }
}

void PredictMoveEnd_PlainWalk(benchmark::State& state) {
    anmNode* root = Tree().animator;
    for (auto _ : state) {
        // Fresh totals for every pass; the sums are kept as they are, without dividing by the
        // weight.
        float sum[3] = {}, weight = 0.0f, length = 0.0f;
        PlainWalk(root, sum, &weight, &length);
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(weight);
        benchmark::DoNotOptimize(length);
    }
}
BENCHMARK(PredictMoveEnd_PlainWalk)->Name("PredictMoveEnd64/floor:plain-recursive-walk");

} // namespace
