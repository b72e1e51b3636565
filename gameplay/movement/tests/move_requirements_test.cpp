/*
 * Checks the queries that turn a surface normal, a direction, a facing and a few flag bytes into
 * small codes. The quadrant and side tests fill a MoveReqState by hand and pass it straight in, so
 * they need no world or creature. The posture test goes through a query installed with
 * MoveReq_SetPoseQuery, which stays installed between calls and has to be cleared again.
 */
#include "gameplay/movement/move_requirements.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Fields not set here keep the state's defaults, so a test that needs a surface, a facing or flags
// sets them itself.
MoveReqState Wall(float dx, float dy, float dz) {
    MoveReqState state;
    state.normal[2] = 1.0f; // a wall facing +z: t = (-1, 0, 0), u = (0, 1, 0)
    state.direction[0] = dx;
    state.direction[1] = dy;
    state.direction[2] = dz;
    return state;
}

// A boundary belongs to the range below it: 1 covers (-45, 45] degrees, 3 covers (45, 135], 4
// covers (-135, -45] and 2 the rest. The row {1.01, 1} gives about 45.3 degrees and so 3, while
// {1, 1} at exactly 45 stays 1.
TEST(MoveRequirements, DirectionQuadrantBoundaries) {
    // d = -direction; the angle is atan2(d.t, d.u) with t = (-1, 0, 0) and u = up.
    // With the wall's t = (-1, 0, 0) and u = up, d = -direction = (-dt, du, 0) gives the angle
    // atan2(dt, du); equal magnitudes land exactly on the boundaries.
    const struct {
        float dt, du;
        int32_t quadrant;
    } rows[] = {{0, 1, 1},  {1, 1, 1},      {1.01f, 1, 3}, {-1, 1, 4},      {-1, 1.01f, 1},
                {1, -1, 3}, {1, -1.01f, 2}, {-1, -1, 2},   {-1, -1.01f, 2}, {-1.01f, -1, 4},
                {1, 0, 3},  {-1, 0, 4},     {0, -1, 2}};
    for (const auto& row : rows)
        EXPECT_EQ(MoveReqState_DirectionQuadrant(Wall(row.dt, -row.du, 0.0f)), row.quadrant)
            << row.dt << " " << row.du;
    EXPECT_EQ(MoveReqState_DirectionQuadrant(Wall(0.0f, -1.0f, 0.0f)), 1) << "d up along the wall";
    EXPECT_EQ(MoveReqState_DirectionQuadrant(Wall(0.0f, 1.0f, 0.0f)), 2);
    MoveReqState flat = Wall(0.0f, 1.0f, 0.0f);
    // The same direction gave 2 on the upright wall, so the 1 expected here comes from the normal.
    flat.normal[1] = 0.995f;
    flat.normal[2] = 0.0999f;
    EXPECT_EQ(MoveReqState_DirectionQuadrant(flat), 1) << "near-up normal: 1 whatever the direction";
    flat.normal[1] = -0.995f;
    EXPECT_EQ(MoveReqState_DirectionQuadrant(flat), 2);
    EXPECT_EQ(MoveReqState_DirectionQuadrant(Wall(NAN, NAN, 0.0f)), 2) << "an undefined angle";
}

// A side is 0 until the surface, state bit 0x02 and mode bit 0 are present together, so they are
// added one at a time. After that, 2 stands for a zero upward part or a facing along the reversed
// direction, and 1 for the opposite outcome.
TEST(MoveRequirements, SidesNeedAnEngagedState) {
    MoveReqState state = Wall(0.0f, 0.0f, 1.0f);
    state.hasSurface = state.hasFacing = 1;
    state.facing[2] = -1.0f;
    EXPECT_EQ(MoveReqState_VerticalSide(state), 0);
    EXPECT_EQ(MoveReqState_FacingSide(state), 0);
    state.stateFlags = 0x02;
    EXPECT_EQ(MoveReqState_VerticalSide(state), 0) << "mode bit 0 is needed too";
    state.modeFlags = 0x01;
    EXPECT_EQ(MoveReqState_VerticalSide(state), 2) << "a level direction";
    EXPECT_EQ(MoveReqState_FacingSide(state), 2) << "facing . -direction = 1";
    state.direction[1] = 0.5f;
    EXPECT_EQ(MoveReqState_VerticalSide(state), 1);
    state.facing[2] = 1.0f;
    EXPECT_EQ(MoveReqState_FacingSide(state), 1);
    state.hasSurface = 0;
    EXPECT_EQ(MoveReqState_VerticalSide(state), 0);
}

TEST(MoveRequirements, PostureWithoutEntryOrPoseClientPointsDown) {
    MoveReqState state;
    EXPECT_TRUE(MoveReqState_JointPointsDown(nullptr, state));
    // The return value says that a pose is held, and the answer itself goes through down. Writing
    // false makes it differ from the true that is given without a query.
    MoveReq_SetPoseQuery([](const goSoldier*, bool* down) {
        *down = false;
        return true;
    });
    int creature = 0;
    // The address of an int is enough as a creature, because the installed query never looks at
    // it.
    EXPECT_FALSE(MoveReqState_JointPointsDown(reinterpret_cast<const goSoldier*>(&creature), state))
        << "the pose client's answer wins while it holds a pose";
    MoveReq_SetPoseQuery(nullptr);
}

} // namespace
