// Pad-driven animations: the stick sets the client's rate scale through the game module's
// update; removal and the purge put it back to 1.
#include "anim/anm_client.h"
#include "cinematics/pad_anims.h"
#include "cinematics/tests/cine_test_support.h"
#include "platform/input/pad_input_state.h"

namespace {

using cinetest::CineTest;

// The pad table and player 0's input state are shared by the whole process. Each test therefore
// starts with an empty table, and the input state is put back as it was found.
class PadAnims : public CineTest {
protected:
    void SetUp() override {
        CineTest::SetUp();
        PadAnim_ClearAll();
        saved_ = *PadInput_Player(0);
    }
    void TearDown() override {
        PadAnim_ClearAll();
        *PadInput_Player(0) = saved_;
        CineTest::TearDown();
    }
    // Writes the stick's output fields directly, so no real pad is needed. With `present` false
    // the values stay in place and only the two enables go to 0, which separates an axis that is
    // not reported from one that is centred.
    static void Stick(ePadStick which, float x, float up, bool present = true) {
        PadStick& s = PadInput_Player(0)->sticks[which];
        s.outX = x;
        s.outUp = up;
        s.enableX = s.enableY = present ? 1 : 0;
    }
    PadInputState saved_;
};

TEST_F(PadAnims, StickValuesGiveTheRateScale) {
    // The rows fit a dead zone of 0.1 followed by a square that keeps the sign: (0.55 - 0.1) / 0.9
    // = 0.5, and 0.5 squared is 0.25. Full deflection stays at 1 or -1, and 0.1 itself still gives
    // 0.
    const struct {
        float v, rate;
    } cases[] = {{0.55f, 0.25f}, {-1.0f, -1.0f}, {1.0f, 1.0f}, {0.1f, 0.0f}, {-0.1f, 0.0f}, {0.0f, 0.0f}};
    for (const auto& c : cases) EXPECT_NEAR(PadAnim_RateOfInput(c.v), c.rate, 1e-5f) << c.v;
    // NaN compares unequal to everything, so this passes only if the input is turned into a real
    // 0.
    EXPECT_EQ(PadAnim_RateOfInput(__builtin_nanf("")), 0.0f);
}

TEST_F(PadAnims, EntriesFollowTheirStickAxisAndGiveTheRateBack) {
    anmClient left(nullptr, nullptr), right(nullptr, nullptr), absent(nullptr, nullptr);
    // The flags pick the input: the left stick unless the second-stick bit is set, and its up axis
    // unless the first-axis bit is set. The third client, with neither bit, follows the left
    // stick's up.
    ASSERT_NE(PadAnim_Add(&left, kPadAnimFlag | kPadAnimFirstAxis), nullptr);
    ASSERT_NE(PadAnim_Add(&right, kPadAnimFlag | kPadAnimSecondStick), nullptr);
    ASSERT_NE(PadAnim_Add(&absent, kPadAnimFlag), nullptr);
    EXPECT_EQ(left.rate, 0.0f) << "still until the stick moves";
    EXPECT_NE(PadAnim_Add(&left, kPadAnimFlag | kPadAnimFirstAxis), nullptr);
    EXPECT_EQ(PadAnim_Count(), 3) << "a client has one entry";

    // The four axis values all differ, so an entry reading the wrong axis would show a wrong rate.
    // For up at 0.9 the curve gives (0.8 / 0.9) squared, about 0.79.
    Stick(kPadStickLeft, 0.55f, 0.9f);
    Stick(kPadStickRight, 0.3f, -1.0f);
    GameModule_Update();
    EXPECT_NEAR(left.rate, 0.25f, 1e-5f) << "the left stick's x";
    EXPECT_NEAR(right.rate, -1.0f, 1e-5f) << "the right stick's up";
    EXPECT_NEAR(absent.rate, 0.79f, 1e-2f) << "the left stick's up";
    Stick(kPadStickLeft, 0.55f, 0.9f, false);
    GameModule_Update();
    EXPECT_EQ(left.rate, 0.0f) << "an axis the pad does not report reads 0";

    PadAnim_RemoveForClient(&left);
    EXPECT_EQ(left.rate, 1.0f);
    // The purge gives the rate back; the reset leaves it.
    alignas(16) static char package[64];
    right.package = reinterpret_cast<wadContext*>(package);
    PadAnim_Add(&right, kPadAnimFlag)->owner = right.package;
    // Both address bounds are 0, so the entry has to be found by its owner. Of the two entries
    // left after the removal above, only the one for `absent` remains.
    Wad_PurgePendingReferences(WadMemoryRange{0, 0, right.package});
    EXPECT_EQ(right.rate, 1.0f);
    EXPECT_EQ(PadAnim_Count(), 1);
    GameModule_Reset(false);
    EXPECT_EQ(PadAnim_Count(), 0);
    EXPECT_NEAR(absent.rate, 0.0f, 1e-5f) << "the reset restores no rate";

    // A full table refuses.
    std::vector<std::unique_ptr<anmClient>> clients;
    // The loop runs one past the capacity, and only that last add may fail. It relies on the reset
    // above having emptied the table.
    for (int i = 0; i <= kPadAnimCount; ++i) {
        clients.push_back(std::make_unique<anmClient>(nullptr, nullptr));
        EXPECT_EQ(PadAnim_Add(clients.back().get(), kPadAnimFlag) != nullptr, i < kPadAnimCount) << i;
    }
}

} // namespace
