// "Vector": its functions, methods, attributes and operators as scripts see them, the readers
// other bindings use, and its copy and pack hooks.
#include "lua/api/lua_vector.h"

#include "lua/api/tests/api_test_support.h"

#include <cmath>
#include <cstring>

namespace {

using apitest::ApiTest;

class VectorTest : public ApiTest {};

TEST_F(VectorTest, ScriptsComputeWithVectorsAsTheTableSays) {
    // Each script's result is compared as text, and a raised error arrives with "error: " in
    // front. Get counts from 0, so Get(2) of (7, 8, 9) is 9. RotateXZ(90) turns (1, 1, 0) into the
    // flat plane with its full length, the root of 2 or 1.414. Times accepts a number, or a string
    // that reads as one, on either side. An unusable left operand counts as 0, while an unusable
    // right one raises.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        // New: absent or nil arguments are 0; the text form
        {"return tostring(Vector.New())", "(+0.000 +0.000 +0.000)"},
        {"return tostring(Vector.New(1))", "(+1.000 +0.000 +0.000)"},
        {"return tostring(Vector.New(nil, 2))", "(+0.000 +2.000 +0.000)"},
        {"return tostring(Vector.New(1, -2, 0.5))", "(+1.000 -2.000 +0.500)"},
        {"return tostring(Vector.New('3', 0, 0))", "(+3.000 +0.000 +0.000)"},
        {"return Vector.New({})", "error: bad argument #1 to 'New' (number expected, got table)"},
        // products, lengths and units
        {"return tostring(Vector.New(1, 0, 0):Cross(Vector.New(0, 1, 0)))", "(+0.000 +0.000 +1.000)"},
        {"return Vector.New(1, 2, 3):Dot(Vector.New(4, 5, 6))", "32"},
        {"return string.format('%.4f', Vector.New(3, 4, 0):Length())", "5.0000"},
        {"return Vector.New(1e-20, 0, 0).length", "0"}, // its square is below the smallest normal float
        {"return tostring(Vector.New(1e-16, 0, 0).unit)", "(+0.000 +0.000 +0.000)"},
        {"return tostring(Vector.New(0, 0, 0):Normalized())", "(+0.000 +0.000 +0.000)"},
        {"return tostring(Vector.New(0, 3, 4).unit)", "(+0.000 +0.600 +0.800)"},
        {"return string.format('%.4f', Vector.New(1, 1, 1):Distance(Vector.New(1, 4, 5)))", "5.0000"},
        // laid flat, the full length kept, turned by the angle
        {"return tostring(Vector.New(1, 1, 0):RotateXZ(90))", "(-0.000 +0.000 +1.414)"},
        // Get, Set and the attributes
        {"return Vector.New(7, 8, 9):Get(2)", "9"},
        {"return Vector.New(7, 8, 9):Get(3)", "error: bad argument #1 to 'Get' (index out of range)"},
        {"return Vector.New(7, 8, 9):Get(-1)", "error: bad argument #1 to 'Get' (index out of range)"},
        {"return Vector.New(7, 8, 9):Get('x')",
         "error: bad argument #1 to 'Get' (number expected, got string)"},
        {"local v = Vector.New() v:Set(1, 2, 3) v.y = 5 return tostring(v)", "(+1.000 +5.000 +3.000)"},
        {"local v = Vector.New() v.x = 'a'", "error: bad argument #2 to '?' (number expected, got string)"},
        {"return Vector.New(1, 2, 3).z", "3"},
        {"return Vector.New(1, 2, 3).w", "nil"},
        // operators
        {"return tostring(Vector.New(1, 2, 3) + Vector.New(1, 1, 1))", "(+2.000 +3.000 +4.000)"},
        {"return tostring(Vector.New(1, 2, 3) - Vector.New(1, 1, 1))", "(+0.000 +1.000 +2.000)"},
        {"return tostring(-Vector.New(0, 0, 0))", "(+0.000 +0.000 +0.000)"}, // 0 - a: never -0
        {"return tostring(2 * Vector.New(1, 2, 3))", "(+2.000 +4.000 +6.000)"},
        {"return tostring(Vector.New(1, 2, 3) * 2)", "(+2.000 +4.000 +6.000)"},
        {"return tostring(Vector.New(1, 2, 3) * '2')", "(+2.000 +4.000 +6.000)"},
        {"return tostring(Vector.New(1, 2, 3) * Vector.New(2, 3, 4))", "(+2.000 +6.000 +12.000)"},
        {"return tostring({} * Vector.New(1, 2, 3))", "(+0.000 +0.000 +0.000)"},
        {"return Vector.New(1, 2, 3) * {}",
         "error: Failed to unbox argument 2 as a 'Vector' during method call -- got a 'table' instead"},
        {"return tostring(Vector.New(2, 4, 6) / 2)", "(+1.000 +2.000 +3.000)"},
        {"local v = Vector.New(1, -1, 0) / 0 return v.x == math.huge and v.y == -math.huge", "true"},
        {"return Vector.New(1, 2, 3) / 'x'",
         "error: bad argument #2 to '__div' (Second argument of division should be a number.)"},
        {"return Vector.New(1, 2, 3) + 1",
         "error: Failed to unbox argument 2 as a 'Vector' during method call -- got a 'number' instead"},
        {"return Vector.New(1, 2, 3):Dot(5)",
         "error: Failed to unbox argument 2 as a 'Vector' during method call -- got a 'number' instead"},
    };
    // The failing script is printed with the mismatch, since every case reports from this one
    // line.
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
}

TEST_F(VectorTest, ReadersTakeVectorsAndGameObjectsAsPositions) {
    goGameObject* shrine = Spawn("goShrine");
    // Row 3 of the matrix is the translation. The matrix is written directly, so Touch follows
    // before the world position is read from the object.
    shrine->transform.local.r[3] = Vec4_Set(-4, 0, 20, 1);
    shrine->transform.node.Touch();
    const float xyz[3] = {1, 2, 3};
    // The three values stay at fixed indexes to the end of the test: a Vector, an object box and a
    // plain table that no reader accepts.
    LuaPushVector(L, xyz);              // 1
    LuaPushGameObjectHandle(L, shrine); // 2
    lua_newtable(L);                    // 3
    EXPECT_TRUE(LuaIsVector(L, 1));
    EXPECT_FALSE(LuaIsVector(L, 2));
    apitest::ExpectRow(LuaToVectorDirection(L, 1), 1, 2, 3, "direction");
    // A box holds three floats, and the reader chosen supplies w: 0 for a direction and 1 for a
    // point.
    EXPECT_EQ(Vec4_GetW(LuaToVectorDirection(L, 1)), 0.0f);
    EXPECT_EQ(Vec4_GetW(LuaToVectorPoint(L, 1)), 1.0f);
    // For a value that is no Vector the point reader returns w 0 as well, so the result is not the
    // origin as a point.
    EXPECT_EQ(Vec4_GetW(LuaToVectorPoint(L, 3)), 0.0f) << "not a Vector: all zero";
    Vec4 out;
    // A false return still fills out, here with the default.
    EXPECT_FALSE(LuaToVectorOr(L, 3, Vec4_Set(9, 9, 9, 7), &out));
    apitest::ExpectRow(out, 9, 9, 9, "the whole default");
    EXPECT_TRUE(LuaToVectorOr(L, 1, Vec4_Set(9, 9, 9, 7), &out));
    // x, y and z came from the Vector, but w stays 7 from the default, as the box has no fourth
    // float to give.
    EXPECT_EQ(Vec4_GetW(out), 7.0f);
    // Positions may be given as an object, whose world translation is then used, though the same
    // box is not a Vector to LuaIsVector.
    ASSERT_TRUE(LuaToPosition(L, 2, &out));
    apitest::ExpectRow(out, -4, 0, 20, "the object's world translation");
    // Unlike LuaToVectorPoint, a failed position read gives a proper origin with w 1, and the
    // return value alone tells it from a real one.
    EXPECT_FALSE(LuaToPosition(L, 3, &out));
    apitest::ExpectRow(out, 0, 0, 0, "the origin");
    EXPECT_EQ(Vec4_GetW(out), 1.0f);
    // Pushes a zeroed box and returns its floats for the caller to fill. A chunk then runs to show
    // that the state still works after the direct write.
    float* filled = LuaNewVectorZero(L);
    filled[1] = 5;
    EXPECT_EQ(Run("return 1"), "1");
    lua_settop(L, 0);
}

TEST_F(VectorTest, CopiesAndPacksAreThreeFloats) {
    const float xyz[3] = {1.5f, -2, 3};
    LuaPushVector(L, xyz);
    // A second, independent state. The transfer reads from one state's stack and pushes onto the
    // other's.
    lua_State* other = luaL_newstate();
    ASSERT_TRUE(g_LuaClassVector.m_transfer(L, 1, other));
    float back[4];
    ASSERT_TRUE(LuaToVector(other, -1, back));
    EXPECT_EQ(std::memcmp(back, xyz, sizeof xyz), 0);
    // This number sits at index 2 of L. It serves as the value that is no Vector both for the
    // transfer and for the failed pack below.
    lua_pushnumber(L, 1);
    ASSERT_TRUE(g_LuaClassVector.m_transfer(L, 2, other)) << "anything else copies as (0, 0, 0)";
    ASSERT_TRUE(LuaToVector(other, -1, back));
    // back still held 1.5 from the first copy, so a 0 here was really written by the second one.
    EXPECT_EQ(back[0], 0.0f);
    lua_close(other);

    uint8_t bytes[16];
    uint32_t written = 0;
    ASSERT_TRUE(g_LuaClassVector.m_pickle(L, 1, bytes, sizeof bytes, &written));
    // Three floats of 4 bytes each. The buffer has 16, so the count shows that no fourth float is
    // packed.
    EXPECT_EQ(written, 12u);
    EXPECT_FALSE(g_LuaClassVector.m_pickle(L, 2, bytes, sizeof bytes, &written)) << "not a Vector";
    // The length has to match exactly: one byte less and one byte more than 12 are both refused.
    EXPECT_FALSE(g_LuaClassVector.m_unpickle(L, bytes, 11));
    EXPECT_FALSE(g_LuaClassVector.m_unpickle(L, bytes, 13));
    // Taken after the refused calls, so the check below counts what the successful unpack pushes:
    // one value.
    const int top = lua_gettop(L);
    ASSERT_TRUE(g_LuaClassVector.m_unpickle(L, bytes, 12));
    EXPECT_EQ(lua_gettop(L), top + 1);
    ASSERT_TRUE(LuaToVector(L, -1, back));
    // Compared byte for byte, since packing copies the floats and rounds nothing.
    EXPECT_EQ(std::memcmp(back, xyz, sizeof xyz), 0);
    lua_settop(L, 0);
}

} // namespace
