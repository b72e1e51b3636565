#include "anim/anm_warp_window.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_events.h"
#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_player.h"
#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using anim_test::AnimWorld;

namespace {

// A tag block as the players read it: the records' address at +8, their count at +20.
struct TagBlock {
    uint8_t bytes[24] = {};
    explicit TagBlock(const std::vector<anmTag>& tags) {
        const anmTag* at = tags.data();
        const int32_t n = int32_t(tags.size());
        std::memcpy(bytes + 8, &at, sizeof at);
        std::memcpy(bytes + 20, &n, sizeof n);
    }
};

anmTag Tag(const char* name, float start, float duration = 0.0f) {
    return anmTag{StringHash32(name), start, duration, 0, nullptr};
}

} // namespace

TEST(WarpWindow, TagsNarrowTheCurrentClipsWindow) {
    AnimWorld w;
    anmClient* c = w.AddWalker();
    anmPlayer* players[4] = {};
    ASSERT_EQ(c->PlayAnim(w.Set()->FlatToId(0), players, 4, true, true, -1.0f, kAnmCurveLinear), 1u);
    const uint64_t walk = StringHash64NoCase("walk");
    const float duration = w.Set()->GetAnimation(0)->duration;
    ASSERT_GT(duration, 0.0f);
    ASSERT_EQ(FindCurrentAnimClip(c, walk), w.Set()->GetAnimation(0));
    ASSERT_EQ(FindWarpAnimNode(c, walk), players[0]);

    struct Case {
        const char* what;
        std::vector<anmTag> tags;
        float start, end;
    } cases[] = {
        {"no tags", {}, 0.0f, duration},
        {"other tags only", {Tag("Warp Frame", 0.1f), Tag("footstep", 0.2f)}, 0.0f, duration},
        {"a frame", {Tag("warp frame", 0.4f)}, 0.0f, 0.4f},
        {"a duration", {Tag("warp duration", 0.2f, 0.3f)}, 0.2f, 0.5f},
        {"a later frame moves the end",
         {Tag("warp duration", 0.2f, 0.3f), Tag("warp frame", 0.6f)},
         0.2f,
         0.6f},
        {"a later duration wins", {Tag("warp frame", 0.6f), Tag("warp duration", 0.1f, 0.2f)}, 0.1f, 0.3f},
    };
    for (const Case& k : cases) {
        TagBlock block(k.tags);
        players[0]->tagData = k.tags.empty() ? nullptr : block.bytes;
        float start = -1.0f, end = -1.0f;
        GetWarpWindow(c, walk, &start, &end);
        EXPECT_FLOAT_EQ(start, k.start) << k.what;
        EXPECT_FLOAT_EQ(end, k.end) << k.what;
    }
    players[0]->tagData = nullptr;
}

TEST(WarpWindow, MissingClipOrPlayerGivesAnEmptyWindow) {
    AnimWorld w;
    anmClient* c = w.AddWalker();
    const uint64_t walk = StringHash64NoCase("walk");
    float start = -1.0f, end = -1.0f;
    // The walk is in the set, but before it plays no player in the tree plays it.
    c->StopAll();
    EXPECT_EQ(FindWarpAnimNode(c, walk), nullptr);
    GetWarpWindow(c, walk, &start, &end);
    EXPECT_EQ(start, 0.0f);
    EXPECT_EQ(end, 0.0f);
    anmPlayer* players[4] = {};
    ASSERT_EQ(c->PlayAnim(w.Set()->FlatToId(0), players, 4, true, true, -1.0f, kAnmCurveLinear), 1u);
    // A current animation the set does not hold.
    start = end = -1.0f;
    EXPECT_EQ(FindCurrentAnimClip(c, StringHash64NoCase("run")), nullptr);
    GetWarpWindow(c, StringHash64NoCase("run"), &start, &end);
    EXPECT_EQ(start, 0.0f);
    EXPECT_EQ(end, 0.0f);
}

// The walk goes depth first through plain nodes down to the deepest level its path stack
// holds; the player one level further down is not searched.
TEST(WarpWindow, WalkReachesPlayersDownToItsDepthBound) {
    AnimWorld w;
    anmClient* c = w.AddWalker();
    anmPlayer* players[4] = {};
    ASSERT_EQ(c->PlayAnim(w.Set()->FlatToId(0), players, 4, true, true, -1.0f, kAnmCurveLinear), 1u);
    const uint64_t walk = StringHash64NoCase("walk");
    anmPlayer* player = players[0];
    anmNode* home = player->GetParent();
    ASSERT_NE(home, nullptr);
    home->RemoveChild(player);
    // An empty plain node first, then a chain: the root is level 0, the player hangs below
    // the chain's last node.
    anmNode empty(kAnmNodePlain);
    std::vector<std::unique_ptr<anmNode>> chain;
    c->root.AddChildFront(&empty);
    for (int32_t depth : {kWarpWalkDepth, kWarpWalkDepth + 1}) {
        chain.clear();
        anmNode* at = &c->root;
        for (int32_t i = 1; i < depth; ++i) {
            chain.push_back(std::make_unique<anmNode>(kAnmNodePlain));
            if (i == 1) {
                // A sibling subtree ahead of the chain, to pass through on the way.
                at->AddChildFront(chain.back().get());
            } else {
                at->AddChildBack(chain.back().get());
            }
            at = chain.back().get();
        }
        at->AddChildBack(player);
        EXPECT_EQ(FindWarpAnimNode(c, walk), depth <= kWarpWalkDepth ? player : nullptr) << depth;
        at->RemoveChild(player);
        for (size_t i = chain.size(); i-- > 0;) chain[i]->GetParent()->RemoveChild(chain[i].get());
    }
    c->root.RemoveChild(&empty);
    home->AddChildBack(player);
    EXPECT_EQ(FindWarpAnimNode(c, walk), player);
}
