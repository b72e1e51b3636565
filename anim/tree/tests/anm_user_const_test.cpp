// The user-constant animator: animated channels grouped by the set's constant table and written
// into material parameters, over a default block word by word, to at most 16 materials; a
// constant table outside its set drives nothing.
#include "anim/anm_seams.h"
#include "anim/tree/anm_user_const.h"
#include "anim/tree/tests/tree_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

namespace {

using tools::anim::KeyBytes;

// One recorded material write. The words are copied because the hook receives only a pointer to
// them.
struct Write {
    void* material;
    std::vector<uint32_t> words;
    uint32_t mask;
};
std::vector<Write> g_writes;
// The hooks are lambdas that capture nothing, so a test steers them through these globals and must
// set the ones it relies on before evaluating.
int32_t g_materials = 0;
bool g_hasDefault = true;
int g_fakeMaterials[32];

// Builds a table with one record: an 8-byte head whose first word is the record's offset, then 16
// bytes of key, then the first channel and the channel count as two 16-bit values at byte 24. With
// (0, 5) the record groups channels 0 to 4.
std::vector<uint8_t> ConstantTable(uint32_t first, uint32_t count) {
    std::vector<uint8_t> t(8 + 20, 0);
    const uint32_t head[2] = {8, 1};
    std::memcpy(t.data(), head, 8);
    const uint32_t key[4] = {0xA, 0xB, 0xC, 0xD};
    std::memcpy(t.data() + 8, key, 16);
    const uint16_t channels[2] = {uint16_t(first), uint16_t(count)};
    std::memcpy(t.data() + 24, channels, 4);
    return t;
}

struct UserConstFixture {
    explicit UserConstFixture(std::vector<uint8_t> table) {
        tools::anim::SetDesc desc;
        desc.animators = {{.kind = 9, .valueBytes = 32, .channelCount = 1, .data = std::move(table)}};
        tools::anim::SetSection s;
        // Two values per key, one for each bit set in the mask; 10.0 thus belongs to channel 0 and
        // 30.0 to channel 2.
        s.stride = 2;
        s.masks = {0b101}; // channels 0 and 2
        s.tracks = {{.keyCount = 1, .keys = KeyBytes<float>({10.0f, 30.0f})}};
        tools::anim::SetEntry entry{.name = "glow", .duration = 1.0f};
        entry.descriptors = {{.sections = {s}}};
        desc.groups = {{.name = "G", .entries = {entry}}};
        built = tools::anim::BuildSet(desc);
        const char* why = nullptr;
        EXPECT_TRUE(anmAnimSet_Validate(built.Set(), built.size, &why)) << (why != nullptr ? why : "");
        client = std::make_unique<anmClient>(&context, built.Set());
        animator = new (context.TakeAnimator(9))
            anmUserConstAnimator(built.Set(), client.get(), 0, built.Set()->Animators()[0]);
        client->root.AddChildBack(animator);
        EXPECT_EQ(animator->ReserveOutput(sizeof buffer0), sizeof buffer0 + 32);
        animator->BindOutput(buffer);
        hooks.materialTargets = [](goGameObject*, const uint32_t*, void** out, int32_t capacity) {
            // The list is cut at the capacity but the full number is returned, so the caller has
            // to limit its own count before it walks the array.
            for (int32_t i = 0; i < g_materials && i < capacity; ++i) out[i] = &g_fakeMaterials[i];
            return g_materials; // every match, also those past the capacity
        };
        // Only the key that starts with 0xA, as the table's record does, names a parameter; other
        // keys get -1.
        hooks.materialParameter = [](void*, const uint32_t* key) { return key[0] == 0xA ? 3 : -1; };
        hooks.materialDefault = [](void*, int32_t, uint32_t* block) {
            // The block is filled even when the hook then reports no default, so the return value
            // has to decide whether these words are used.
            for (uint32_t i = 0; i < 5; ++i) block[i] = 100 + i;
            return g_hasDefault;
        };
        hooks.writeMaterialParameter = [](void* m, int32_t, const uint32_t* w, uint32_t n, uint32_t mask) {
            g_writes.push_back({m, std::vector<uint32_t>(w, w + n), mask});
        };
        // The installed hooks are a member of this fixture, so the destructor withdraws them while
        // the member still exists.
        anmSeams_Install(&hooks);
        g_writes.clear();
    }
    ~UserConstFixture() {
        anmSeams_Install(nullptr);
        animator->Release();
        EXPECT_EQ(context.BlocksInUse(), 0);
    }
    // Two stages: Sample puts the channels' values into the bound buffer, and Evaluate then
    // carries them from there to the materials.
    void PlayAndEvaluate() {
        auto* p = static_cast<anmPlayer*>(
            animator->Play(nullptr, built.Entry(0, 0), false, false, 0.0f, kAnmCurveLinear));
        ASSERT_NE(p, nullptr);
        p->Sample(-0.01f, 0.0f);
        animator->Evaluate(0);
    }

    anim_test::SafeRefPoolScope refs;
    anmSeamHooks hooks{};
    anmContext context;
    tools::anim::BuiltSet built;
    std::unique_ptr<anmClient> client;
    anmUserConstAnimator* animator;
    alignas(16) uint8_t buffer[128] = {};
    static constexpr size_t buffer0 = 64;
};

TEST(AnmUserConst, AMaskedGroupWritesItsAnimatedWordsOverTheDefault) {
    UserConstFixture f(ConstantTable(0, 5));
    g_materials = 1;
    g_hasDefault = true;
    f.PlayAndEvaluate();
    ASSERT_EQ(g_writes.size(), 1u);
    // The mask 0b101 picks words 0 and 2, so 10.0 and 30.0 replace the defaults 100 and 102 and
    // the other three stay.
    EXPECT_EQ(g_writes[0].words, (std::vector<uint32_t>{std::bit_cast<uint32_t>(10.0f), 101,
                                                        std::bit_cast<uint32_t>(30.0f), 103, 104}))
        << "mask 0x5: words 1 and 3 animated, 2, 4 and 5 kept";

    // Without a default the group's channels go as they are, with the mask to merge by.
    g_writes.clear();
    g_hasDefault = false;
    // No new sample is taken: the values are still in the buffer, and Evaluate asks for the
    // default again each time.
    f.animator->Evaluate(0);
    ASSERT_EQ(g_writes.size(), 1u);
    EXPECT_EQ(g_writes[0].mask, 0x5u);
    ASSERT_EQ(g_writes[0].words.size(), 5u);
    EXPECT_EQ(g_writes[0].words[2], std::bit_cast<uint32_t>(30.0f));
}

TEST(AnmUserConst, SixteenMaterialsAreDrivenAndABadTableDrivesNone) {
    {
        // The inner scope ends this fixture before the next one starts, since the hooks and the
        // write log are shared.
        UserConstFixture f(ConstantTable(0, 5));
        g_materials = 17;
        g_hasDefault = true;
        f.PlayAndEvaluate();
        EXPECT_EQ(f.animator->targetCount, kAnmUserConstTargets);
        ASSERT_EQ(g_writes.size(), size_t(kAnmUserConstTargets));
        EXPECT_EQ(g_writes.back().material, &g_fakeMaterials[15]) << "the seventeenth is not driven";
    }
    std::vector<uint8_t> outside = ConstantTable(0, 5);
    // An offset of 1,048,576 lies far outside this small set. The set itself still passes
    // validation in the fixture, so it is the animator that must refuse the table, which it does
    // by leaving groups null.
    const uint32_t far = 1u << 20;
    std::memcpy(outside.data(), &far, 4);
    UserConstFixture f(outside);
    g_materials = 1;
    f.PlayAndEvaluate();
    EXPECT_EQ(f.animator->groups, nullptr);
    EXPECT_TRUE(g_writes.empty());
}

} // namespace
