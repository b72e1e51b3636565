// The grab handles a skeleton's joint names give: the list stops at the first gap after
// "handle1", and a missing "handle1" keeps its place only when others follow.
#include "gameplay/ai/handle_system.h"

#include "core/text/string_hash.h"
#include "gameobjects/go_class_pool.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Joints = std::map<uint64_t, int32_t>;

int32_t Find(const void* skeleton, uint64_t hash) {
    const Joints& joints = *static_cast<const Joints*>(skeleton);
    auto it = joints.find(hash);
    return it != joints.end() ? it->second : -1;
}

TEST(HandleSystem, JointNamesGiveTheHandleList) {
    struct Case {
        std::vector<int> present; // handle numbers the skeleton has
        std::vector<int16_t> expected;
    } cases[] = {
        {{1, 3}, {10}}, // no handle2: one handle
        {{1, 2, 3}, {10, 20, 30}},
        {{2, 3}, {-1, 20, 30}}, // handle1 missing keeps the first place
        {{3}, {}},              // nothing follows the missing first: empty
        {{}, {}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {10, 20, 30, 40, 50, 60, 70, 80}},
    };
    for (const Case& c : cases) {
        Joints joints;
        for (int n : c.present) joints[StringHash64NoCase(("HANDLE" + std::to_string(n)).c_str())] = n * 10;
        tHandleSystem handles;
        handles.handles = &joints;
        HandleSystem_Init(&handles, &Find, &joints);
        ASSERT_EQ(handles.count, c.expected.size()) << c.present.size();
        for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(handles.joints[i], c.expected[i]);
        EXPECT_EQ(handles.handles, nullptr);
    }
}

} // namespace

namespace {

TEST(HandleSystem, GrabPointsBySinglePointOrByTheBoxSideThePlayerFaces) {
    GrabPointQuery q;
    q.boxHalfX = 0.4f, q.boxHalfZ = 0.5f;
    // The player stands 1 m in front (-z) facing the creature (+z): the front side.
    q.playerPosition[2] = -1.0f;
    q.playerFacing[2] = 1.0f;
    GrabPoint p;
    EXPECT_EQ(HandleSystem_ChooseGrabPoint(q, &p), 0);
    EXPECT_FLOAT_EQ(p.point[2], -0.5f);
    EXPECT_EQ(p.joint, -1);
    q.playerFacing[2] = -1.0f; // looking away
    EXPECT_EQ(HandleSystem_ChooseGrabPoint(q, &p), -1);
    q.playerPosition[0] = 1.2f, q.playerPosition[2] = 0.0f, q.playerFacing[0] = -1.0f, q.playerFacing[2] = 0;
    EXPECT_EQ(HandleSystem_ChooseGrabPoint(q, &p), 3) << "the right side";
    q.playerPosition[0] = 3.0f;
    EXPECT_EQ(HandleSystem_ChooseGrabPoint(q, &p), -1) << "out of the grab radius";

    // Single point: the nearest usable handle to the raised reference point.
    GrabPointQuery s;
    s.hasSettings = true, s.settingsFlags = 1, s.verticalOffset = 1.0f;
    s.handleCount = 3;
    const float at[3][3] = {{0, 1.5f, 0}, {0, 1.1f, 0}, {0, 1.0f, 0}};
    for (int i = 0; i < 3; ++i) {
        s.handleJoint[i] = 10 + i;
        for (int k = 0; k < 3; ++k) s.handlePosition[i][k] = at[i][k];
        s.handleUsable[i] = i != 2; // the nearest is disabled
    }
    EXPECT_EQ(HandleSystem_ChooseGrabPoint(s, &p), 1);
    EXPECT_EQ(p.joint, 11);
    EXPECT_FLOAT_EQ(p.point[1], 1.0f);
    s.playerPosition[0] = 5.0f; // past the default radius 2
    EXPECT_EQ(HandleSystem_ChooseGrabPoint(s, &p), 0);
    EXPECT_EQ(p.joint, -1);
}

} // namespace
