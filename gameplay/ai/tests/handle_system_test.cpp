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
