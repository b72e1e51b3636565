/*
 * Checks that the axe's embed state is written to a byte section, read back within bounds and held
 * pending until there is an axe to restore it to. Sections are built by hand or by the writer
 * itself, and the axe is reached through callbacks installed with AxeEmbed_SetServices. The record
 * and the callbacks sit behind free functions and outlive a test, so the fixture resets the record
 * on both sides and removes the callbacks afterwards.
 */
#include "lua/api/world/axe_embed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Declared lengths and the bytes really appended are separate parameters, so a row can make them
// disagree. Section(true, 240, 240, 0, 0) gives 1 + 4 + 240 + 4 = 249 bytes, while a blockBytes of
// 100 leaves the block cut short.
std::vector<uint8_t> Section(bool hasAxe, uint32_t blockLength, uint32_t blockBytes, uint32_t n,
                             uint32_t nBytes) {
    std::vector<uint8_t> out;
    out.push_back(hasAxe ? 1 : 0);
    const auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    if (hasAxe) {
        put32(blockLength);
        out.insert(out.end(), blockBytes, 0);
    }
    put32(n);
    out.insert(out.end(), nBytes, 0x01);
    return out;
}

class AxeEmbedTest : public ::testing::Test {
protected:
    void SetUp() override { AxeEmbedRecord_Reset(); }
    void TearDown() override {
        AxeEmbed_SetServices(nullptr);
        AxeEmbedRecord_Reset();
    }
};

// The row with 300 reference bytes carries all 300, so the size limit is what refuses it, not the
// end of the section.
TEST_F(AxeEmbedTest, SectionsInAndOutOfBounds) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool read;
    } rows[] = {
        {"empty", {}, true},
        {"no axe, n = 0", Section(false, 0, 0, 0, 0), true},
        {"axe, n = 0", Section(true, 240, 240, 0, 0), true},
        {"axe flag alone", {1, 0, 0}, true},
        {"truncated axe block", Section(true, 240, 100, 0, 0), false},
        {"block length past the section", Section(true, 0xffffffffu, 240, 0, 0), false},
        {"no reference length", {0, 1, 2}, false},
        {"reference past the section", Section(false, 0, 0, 30, 10), false},
        {"reference above 256", Section(false, 0, 0, 300, 300), false},
        {"reference length wraps", Section(false, 0, 0, 0xfffffff0u, 4), false},
        {"a short block length", Section(true, 3, 3, 0, 0), true},
    };
    for (const auto& row : rows) {
        // A pending state is put in before each row, so the check after the read proves that a
        // refused section drops it as well.
        AxeEmbedRecord_SetSavedState(SavedAxeEmbedState{});
        EXPECT_EQ(
            AxeEmbedRecord_Read(row.bytes.empty() ? nullptr : row.bytes.data(), uint32_t(row.bytes.size())),
            row.read)
            << row.what;
        EXPECT_FALSE(AxeEmbedRecord_IsPending()) << row.what << ": a read drops the pending state";
    }
}

TEST_F(AxeEmbedTest, WriteWithAndWithoutTheAxe) {
    uint8_t out[600];
    uint32_t length = AxeEmbedRecord_Write(out, sizeof out);
    ASSERT_EQ(length, 5u);
    EXPECT_EQ(out[0], 0) << "no axe: no axe block";
    uint32_t n = 1;
    std::memcpy(&n, out + 1, 4);
    EXPECT_EQ(n, 0u);
    // Four bytes is one short of the five needed without an axe.
    EXPECT_GT(AxeEmbedRecord_Write(out, 4), 4u) << "too small: nothing fits, more is asked";

    // Static, because a lambda without captures, as a plain function pointer needs, can still name
    // it.
    static int axe = 0;
    AxeEmbedServices services{};
    services.findPlayerAxe = [] { return static_cast<void*>(&axe); };
    AxeEmbed_SetServices(&services);
    length = AxeEmbedRecord_Write(out, sizeof out);
    ASSERT_EQ(length, 1u + 4u + 240u + 4u);
    EXPECT_EQ(out[0], 1);
    uint32_t block = 0;
    std::memcpy(&block, out + 1, 4);
    EXPECT_EQ(block, 240u);
    // Bytes 5 to 244 are the block, zero here because the lookup is the one callback installed.
    for (uint32_t i = 5; i < 245; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_TRUE(AxeEmbedRecord_Read(out, length));
}

TEST_F(AxeEmbedTest, EmbedFlagAndPendingRestore) {
    uint32_t length = 0;
    EXPECT_FALSE(WeaponEmbedHooks_OnEmbed(nullptr, nullptr, nullptr, false));
    (void)AxeEmbedRecord_Reference(&length);
    EXPECT_EQ(length, 0u) << "without the embed-report flag the buffer stays";

    SavedAxeEmbedState state{};
    state.embedTarget = 77;
    state.embedCount = 2;
    AxeEmbedRecord_SetSavedState(state);
    EXPECT_TRUE(AxeEmbedRecord_IsEmbedTarget(77));
    AxeEmbedRecord_RestorePending();
    EXPECT_TRUE(AxeEmbedRecord_IsPending()) << "no axe yet: it keeps waiting";

    static int axe = 0;
    static int restored = 0;
    AxeEmbedServices services{};
    services.findPlayerAxe = [] { return static_cast<void*>(&axe); };
    services.restoreAxe = [](void*, const SavedAxeEmbedState& saved) { restored = saved.embedCount; };
    services.axeEmbedTarget = [](void*) -> uint64_t { return 5; };
    AxeEmbed_SetServices(&services);
    AxeEmbedRecord_RestorePending();
    EXPECT_EQ(restored, 2);
    EXPECT_FALSE(AxeEmbedRecord_IsPending());
    EXPECT_FALSE(AxeEmbedRecord_IsEmbedTarget(77));
    EXPECT_TRUE(AxeEmbedRecord_IsEmbedTarget(5)) << "the live axe's target";
    // Cleared so that a second restore would show up as 2 again.
    restored = 0;
    AxeEmbedRecord_RestorePending();
    EXPECT_EQ(restored, 0) << "nothing pending";
}

} // namespace
