// Root-motion channels: presence of all three, the first of duplicated names, groups that reach
// past the table, and the identity for a clip that lacks a channel.
#include "gameplay/movement/root_motion.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

namespace {

// Only the 32-bit hash of the name goes into the entry, and values left out are zero, so a
// one-value channel such as DeltaRotationW carries its number in the first lane.
ms::FloatChannelEntry Entry(const char* name, float a, float b = 0.0f, float c = 0.0f, float d = 0.0f) {
    return {StringHash32(name), {a, b, c, d}};
}

// The first index fills the low 24 bits and the count the top 8, so Group(1, 3) is 0x03000001. The
// shift binds before the or; a first above 0xFFFFFF would run into the count.
constexpr uint32_t Group(uint32_t first, uint32_t count) {
    return first | count << 24;
}

TEST(RootMotion, AClipHasRootMotionOnlyWithAllThreeChannelsOfItsVariant) {
    const ms::FloatChannelEntry entries[] = {
        Entry("Other", 9.0f),
        Entry("DeltaTranslation", 1.0f, 2.0f, 3.0f),
        Entry("DeltaRotation", 0.0f, 0.0f, 0.0f),
        Entry("DeltaRotationW", 1.0f),
        Entry("SynchJointTranslation", 4.0f),
        Entry("SynchJointRotation", 0.0f),
    };
    const ms::FloatChannelTable table{entries, 6};
    struct Case {
        uint32_t group;
        int32_t variant;
        bool has;
    };
    // Group(1, 2) stops before DeltaRotationW and fails. Variant 1 fails over all six entries
    // because its rotation has no W partner. Group(1, 255) reaches far past the table, yet entries
    // 1 to 3 suffice.
    for (const Case c :
         {Case{Group(0, 4), 0, true}, Case{Group(1, 3), 0, true}, Case{Group(1, 2), 0, false},
          Case{Group(1, 0), 0, false}, Case{Group(0, 6), 1, false}, Case{Group(0, 4), 2, false},
          Case{Group(1, 255), 0, true}, Case{Group(6, 3), 0, false}, Case{Group(0xFFFFFF, 255), 0, false}})
        EXPECT_EQ(ms::HasRootMotionChannels(c.group, &table, c.variant), c.has)
            << std::hex << c.group << " variant " << c.variant;
    const ms::FloatChannelTable none{};
    EXPECT_FALSE(ms::HasRootMotionChannels(Group(0, 4), &none, 0)) << "a set without a table";
}

TEST(RootMotion, TheDeltaComesFromTheFirstEntriesAndIsTheIdentityWhenAChannelIsMissing) {
    // The sine and cosine of 45 degrees are equal, so s serves as both y and w of the quaternion.
    const float s = 0.70710678f; // a quarter turn about Y
    const ms::FloatChannelEntry entries[] = {
        Entry("DeltaTranslation", 1.0f, 2.0f, 3.0f), Entry("DeltaRotation", 0.0f, s, 0.0f),
        Entry("DeltaRotationW", s),
        Entry("DeltaTranslation", 7.0f, 7.0f, 7.0f), // a duplicate: the first wins
    };
    const ms::FloatChannelTable table{entries, 4};
    Mat44 delta;
    ms::ReadRootMotionDelta(&delta, Group(0, 4), &table, 0);
    EXPECT_FLOAT_EQ(Vec4_GetX(delta.r[3]), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(delta.r[3]), 2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(delta.r[3]), 3.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(delta.r[3]), 1.0f);
    EXPECT_NEAR(Vec4_GetX(delta.r[0]), 0.0f, 1e-6f);
    EXPECT_NEAR(Vec4_GetZ(delta.r[0]), -1.0f, 1e-6f);

    // The matrix still holds the quarter turn here, so matching the identity also shows that a
    // failed read overwrites it, translation included.
    ms::ReadRootMotionDelta(&delta, Group(0, 2), &table, 0); // no rotation-w channel
    const Mat44 identity = Mat44_Identity();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(Vec4_GetLane(delta.r[r], c), Vec4_GetLane(identity.r[r], c)) << r << c;
}

} // namespace
