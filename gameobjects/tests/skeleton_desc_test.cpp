/*
 * Checks how goSkeletonDesc_Build turns a goSkeletonRecord, which points at arrays held by the
 * caller, into a goSkeletonDesc with vectors of its own. The first test follows joint names
 * through the length bound and into nameHashes. The second takes one description through a build,
 * a rebuild, refused builds, a destroy and a new build, so its steps depend on the state left by
 * the step before.
 */
#include "gameobjects/detail/go_skeleton_desc.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <string>

TEST(SkeletonDesc, JointNamesAreKeptUpToTheirBoundAndHashedAsKept) {
    struct Case {
        size_t length;
        // The bound is 56 characters: lengths 56 and 57 sit on either side of it, and 200 lies far
        // beyond.
        size_t kept;
    } const cases[] = {{0, 0}, {1, 1}, {56, 56}, {57, 56}, {200, 56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string name(c.length, 'j');
        if (c.length > 0) name[0] = 'J'; // the hash folds case
        // The record borrows these pointers, so the string and the array must stay alive until the
        // build returns.
        const goSkeletonJointRecord joints[] = {{"Root", -1, 0}, {name.c_str(), 0, 7}};
        goSkeletonRecord record;
        record.joints = joints;
        record.jointCount = 2;
        goSkeletonDesc desc;
        ASSERT_TRUE(goSkeletonDesc_Build(&desc, &record, nullptr));
        ASSERT_EQ(desc.joints.size(), 2u);
        const std::string kept = desc.joints[1].name;
        EXPECT_EQ(kept, name.substr(0, c.kept));
        EXPECT_EQ(desc.joints[1].parent, 0);
        EXPECT_EQ(desc.joints[1].flags, 7);
        const std::string lower(c.kept, 'j');
        // An empty name is expected to store the hash 0. For 57 characters the expected hash
        // covers 56 of them, so hashing the uncut name would fail here.
        EXPECT_EQ(desc.nameHashes[1], c.kept == 0 ? 0 : StringHash64NoCase(lower.c_str()));
        EXPECT_EQ(desc.nameHashes[0], StringHash64NoCase("root"));
        goSkeletonDesc_Destroy(&desc);
    }
}

TEST(SkeletonDesc, CountsFlagsPointAndPoseFollowTheRecord) {
    const uint64_t ids[] = {11, 22, 33};
    const goSkeletonJointRecord joints[] = {{"Root", -1, 0}, {"Hip", 0, 0}, {"Head", 1, 0}};
    const uint16_t indices[] = {2, 0, 1, 1};
    float pose[2 * kGoSkeletonPoseFloats] = {};
    for (uint32_t i = 0; i < 2 * kGoSkeletonPoseFloats; ++i) pose[i] = float(i);
    goSkeletonRecord record;
    record.flags = 0x84;
    record.ids = ids;
    record.idCount = 3;
    record.joints = joints;
    record.jointCount = 3;
    // Smaller than jointCount on purpose: the pose block is sized by this count, two joints, while
    // joints and nameHashes have three.
    record.poseJointCount = 2;
    record.pose = pose;
    record.indices = indices;
    record.indexCount = 4;
    const float point[3] = {1, 2, 3};

    goSkeletonDesc desc;
    ASSERT_TRUE(goSkeletonDesc_Build(&desc, &record, point));
    // The build adds its two bits to the record's 0x84 instead of replacing it.
    EXPECT_EQ(desc.flags, 0x84u | kGoSkeletonDescBuilt | kGoSkeletonDescOwnsArrays);
    EXPECT_TRUE(desc.hasPoint);
    EXPECT_EQ(desc.point[2], 3.0f);
    EXPECT_EQ(desc.ids, (std::vector<uint64_t>{11, 22, 33}));
    EXPECT_EQ(desc.joints.size(), 3u);
    EXPECT_EQ(desc.nameHashes.size(), 3u);
    ASSERT_EQ(desc.pose.size(), 2 * kGoSkeletonPoseFloats);
    EXPECT_EQ(desc.pose[23], 23.0f);
    EXPECT_EQ(desc.indices, (std::vector<uint16_t>{2, 0, 1, 1}));

    // Without a pose the block still has the record's size, each joint at identity.
    record.pose = nullptr;
    // Building into a description that is still filled replaces its contents, and the null point
    // clears hasPoint from the first build.
    ASSERT_TRUE(goSkeletonDesc_Build(&desc, &record, nullptr));
    EXPECT_FALSE(desc.hasPoint);
    ASSERT_EQ(desc.pose.size(), 2 * kGoSkeletonPoseFloats);
    EXPECT_EQ(desc.pose[kGoSkeletonPoseFloats + 4], 1.0f);
    EXPECT_EQ(desc.pose[kGoSkeletonPoseFloats + 3], 0.0f);

    // A record that counts what it does not hold builds nothing and leaves the old description.
    goSkeletonRecord broken;
    broken.jointCount = 5;
    EXPECT_FALSE(goSkeletonDesc_Build(&desc, &broken, nullptr));
    EXPECT_EQ(desc.joints.size(), 3u);
    EXPECT_FALSE(goSkeletonDesc_Build(nullptr, &record, nullptr));

    goSkeletonDesc_Destroy(&desc);
    EXPECT_EQ(desc.flags, 0u);
    // Capacity is compared, not size, because a cleared vector may keep its storage. The terms are
    // unsigned, so a zero sum means that none of the five holds memory.
    EXPECT_EQ(desc.ids.capacity() + desc.nameHashes.capacity() + desc.joints.capacity() +
                  desc.pose.capacity() + desc.indices.capacity(),
              0u);

    // A record without joints gives empty arrays and the two set bits.
    const goSkeletonRecord empty{};
    // A destroyed description can be built again.
    ASSERT_TRUE(goSkeletonDesc_Build(&desc, &empty, nullptr));
    EXPECT_EQ(desc.flags, kGoSkeletonDescBuilt | kGoSkeletonDescOwnsArrays);
    EXPECT_TRUE(desc.joints.empty() && desc.nameHashes.empty() && desc.pose.empty() && desc.indices.empty());
    goSkeletonDesc_Destroy(&desc);
}
