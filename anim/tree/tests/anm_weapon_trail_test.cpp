/*
 * Checks the weapon trail's animation side: finding the clip a client is playing, sampling one
 * channel of it over its frames, and reporting the latest player time. TrailWorld supplies the
 * client, a heap zone, the work buffer and the installed hooks, and the tests add players to it.
 * Sampled values are compared with a direct evaluation of the same joint, so the expected numbers
 * come from the sampler itself.
 */
#include "anim/anm_object_hooks.h"
#include "anim/runtime/track_sample.h"
#include "anim/tree/anm_blend_eval.h"
#include "anim/tree/tests/matrix_array_fixture.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/creatures/weapon_trail.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace anim_test;
namespace build = tools::anim;

constexpr uint32_t kFrames = 31;

build::HierarchyDesc Chain() {
    return build::ChainHierarchy(0x72, 3, 2);
}

struct TrailWorld {
    // The zone exists before the work buffer is started. The 64 KB block (8192 words of 8 bytes)
    // is static and so the same for each TrailWorld, which means two of them must not be alive at
    // once.
    TrailWorld() : f(Chain(), {{"swing", build::SineClip(Chain(), 0, kFrames)}}) {
        static uint64_t heap[1 << 13];
        zone = Mem_CreateHeap(heap, sizeof heap, "CorvelAnimWorkBuffer", nullptr);
        CorvelAnimWorkBuffer_Init();
        anmWeaponTrail_Install(true);
    }
    // Undoes the constructor's steps in reverse order. The fixture `f` is a member, so its client
    // is destroyed after this body, when the hooks are already out.
    ~TrailWorld() {
        anmWeaponTrail_Install(false);
        CorvelAnimWorkBuffer_Shutdown();
        Mem_DestroyHeap(zone);
    }
    ArrayFixture f;
    HeapZone* zone = nullptr;
};

// The trail's samples are the sampler's track of the same joint, field by field (the trail keeps
// rotation, translation, scale; the sampler scale, rotation, translation), and samples past the
// clip hold its last frame.
TEST(AnmWeaponTrail, SamplesTheWeaponChannelOfTheCurrentClip) {
    TrailWorld w;
    anmTrailClip clip{};
    EXPECT_FALSE(anmClient_GetTrailClip(w.f.client.get(), &clip)) << "no player: no clip";
    anmPlayer* player = w.f.AddPlayer(0, 1.0f);
    ASSERT_TRUE(anmClient_GetTrailClip(w.f.client.get(), &clip));
    EXPECT_EQ(clip.frameCount, int32_t(kFrames));
    EXPECT_EQ(clip.clip, w.f.array->ClipOf(player));
    EXPECT_EQ(clip.hierarchy, w.f.array->hierarchy);

    for (int32_t channel = 0; channel < 3; ++channel) {
        std::vector<CorvelAnim::JointParams> track(kFrames);
        uint32_t status = 0;
        ASSERT_EQ(CorvelAnim_EvaluateClip(&status, w.f.array->hierarchy, w.f.array->ClipOf(player),
                                          CorvelAnim_ClipJointIndex(uint32_t(channel), w.f.array->hierarchy),
                                          track.data()),
                  CorvelAnim::kStatusOk);
        // Two samples more than the clip has frames: indices 31 and 32 are compared with frame 30,
        // the last one.
        std::vector<WeaponTrailSample> samples(kFrames + 2);
        ASSERT_TRUE(CorvelAnim_EvaluateClip(clip, channel, samples.data(), int32_t(samples.size())));
        for (size_t i = 0; i < samples.size(); ++i) {
            const CorvelAnim::JointParams& p = track[i < kFrames ? i : kFrames - 1];
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(samples[i].rotation[c], p.rotation[c]) << channel << " " << i;
                EXPECT_EQ(samples[i].translation[c], p.translation[c]) << channel << " " << i;
                EXPECT_EQ(samples[i].scale[c], p.scale[c]) << channel << " " << i;
            }
        }
        // Compares frame 0 with frame 7 (31 / 4). Without this a track that never moves would
        // satisfy the comparisons above.
        EXPECT_NE(samples[0].rotation[3], samples[kFrames / 4].rotation[3]) << "the joint moves";
    }
}

TEST(AnmWeaponTrail, RefusesWhatItCannotSample) {
    TrailWorld w;
    w.f.AddPlayer(0, 1.0f);
    anmTrailClip clip{};
    ASSERT_TRUE(anmClient_GetTrailClip(w.f.client.get(), &clip));
    // Differs from the valid clip in its hierarchy alone, so a refusal can't come from another
    // field.
    anmTrailClip noHierarchy = clip;
    noHierarchy.hierarchy = nullptr;
    // Each case spoils one argument of a call that otherwise succeeds; the count case asks for 30
    // samples of a 31-frame clip.
    const struct {
        const char* what;
        anmTrailClip clip;
        int32_t channel, count;
    } cases[] = {
        {"no channel", clip, -1, int32_t(kFrames)},
        {"a channel past the hierarchy", clip, 99, int32_t(kFrames)},
        {"fewer samples than frames", clip, 0, int32_t(kFrames) - 1},
        {"no hierarchy", noHierarchy, 0, int32_t(kFrames)},
    };
    std::vector<WeaponTrailSample> samples(kFrames);
    for (const auto& c : cases)
        EXPECT_FALSE(CorvelAnim_EvaluateClip(c.clip, c.channel, samples.data(), c.count)) << c.what;

    // The same call fails without the work buffer and succeeds once it is back. Starting it again
    // also restores the state that TrailWorld's destructor shuts down.
    CorvelAnimWorkBuffer_Shutdown(); // no scratch for the track
    EXPECT_FALSE(CorvelAnim_EvaluateClip(clip, 0, samples.data(), int32_t(kFrames)));
    CorvelAnimWorkBuffer_Init();
    EXPECT_TRUE(CorvelAnim_EvaluateClip(clip, 0, samples.data(), int32_t(kFrames)));
}

TEST(AnmWeaponTrail, PlayerTimeIsTheTreesLatest) {
    TrailWorld w;
    EXPECT_EQ(anmClient_MaxPlayerTime(w.f.client.get()), 0.0f);
    w.f.AddPlayer(0, 1.0f)->time = 0.2f;
    // The later time sits on the player with the lower weight, so an answer picked by weight would
    // give 0.2 and fail.
    w.f.AddPlayer(0, 0.5f)->time = 0.5f;
    EXPECT_EQ(anmClient_MaxPlayerTime(w.f.client.get()), 0.5f);
    EXPECT_EQ(anmClient_MaxPlayerTime(nullptr), 0.0f);
}

// The animation's answers come and go without touching the weapons' hooks.
TEST(AnmWeaponTrail, InstallingLeavesTheOtherHooksAlone) {
    // Installed before TrailWorld, so both its install and its uninstall run while this hook is in
    // place.
    goWeaponSeamHooks weapons{};
    weapons.trailStyle = [](uint64_t) { return 7; };
    goWeaponSeams_Install(&weapons);
    {
        TrailWorld w;
        w.f.AddPlayer(0, 1.0f)->time = 0.25f;
        EXPECT_EQ(TrailStyleTable_Find(1), 7);
        EXPECT_EQ(anmClient_MaxPlayerTime(w.f.client.get()), 0.25f);
        // Uninstalls early to see the neutral answer while the client still has a player at 0.25;
        // the destructor then uninstalls a second time.
        anmWeaponTrail_Install(false);
        EXPECT_EQ(anmClient_MaxPlayerTime(w.f.client.get()), 0.0f) << "the neutral answer again";
        EXPECT_EQ(TrailStyleTable_Find(1), 7);
    }
    goWeaponSeams_Install(nullptr);
}

} // namespace
