// Whether a creature's current move carries it along: the root channel of its animation in the
// creature's own animation set.
#include "gameplay/movement/tests/move_test_support.h"

#include "anim/anm_client.h"
#include "gameplay/movement/move_system.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mvtest;

// Packs the three floats and a zero fourth into 16 raw bytes, the form in which the set builder
// takes a node's data.
std::vector<uint8_t> Floats(float x, float y, float z) {
    const float values[4] = {x, y, z, 0.0f};
    std::vector<uint8_t> bytes(sizeof values);
    std::memcpy(bytes.data(), values, sizeof values);
    return bytes;
}

class MoveTranslationTest : public MoveWorld {};

TEST_F(MoveTranslationTest, OnlyARootChannelAboveTheNoiseOfTheCurrentMovesAnimationDrivesTheCreature) {
    tools::anim::SetDesc desc;
    // Only the first two entries should drive: 0.5 and -0.01 both count, so the sign does not
    // matter, while 5e-5 is taken as noise and a rotation channel alone is no translation.
    desc.groups = {{.name = "Boat",
                    .entries = {{.name = "row", .nodeData = {{"DeltaTranslation", Floats(0, 0, 0.5f)}}},
                                {.name = "back", .nodeData = {{"DeltaTranslation", Floats(-0.01f, 0, 0)}}},
                                {.name = "drift", .nodeData = {{"DeltaTranslation", Floats(0, 5e-5f, 0)}}},
                                {.name = "turn", .nodeData = {{"DeltaRotation", Floats(0, 1, 0)}}}}}};
    tools::anim::BuiltSet built = tools::anim::BuildSet(desc);
    // The client is given a pointer into the built set, so the set is declared first and outlives
    // it.
    anmClient client(nullptr, const_cast<anmAnimSet*>(built.Set()));
    EXPECT_FALSE(ms::goSoldier_MoveDrivesTranslation(soldier)) << "no move";
    soldier->gameObject->clientLists[1] = &client;
    EXPECT_FALSE(ms::goSoldier_MoveDrivesTranslation(soldier)) << "still no move";
    const struct {
        const char* anim;
        bool drives;
    } cases[] = {
        {"row", true}, {"back", true}, {"drift", false}, {"turn", false}, {"missing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anim);
        // A clip is registered under the missing name too, so that move plays like the others and
        // its case fails only at the lookup in the animation set.
        neighbours().clips[Name(c.anim)] = ms::MoveClip{1.0f, 1.0f, true};
        ASSERT_TRUE(Play(data.Branch(data.Move((std::string("m_") + c.anim).c_str(), 1.0f, 0, c.anim))));
        EXPECT_EQ(ms::goSoldier_MoveDrivesTranslation(soldier), c.drives);
    }
    // The slot holds a raw pointer to a local, so it is emptied before that local goes out of
    // scope.
    soldier->gameObject->clientLists[1] = nullptr;
    EXPECT_FALSE(ms::goSoldier_MoveDrivesTranslation(soldier)) << "no animation client";
    EXPECT_FALSE(ms::goSoldier_MoveDrivesTranslation(nullptr));
}

} // namespace
