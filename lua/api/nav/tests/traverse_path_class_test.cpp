// "TraversePath" values over a real traverse path of the waypoint context: its name and object,
// identifiers found without regard to case (the first of two alike), the flags by whole names,
// and the values of a path that went.
#include "lua/api/nav/lua_traverse_path.h"

#include "lua/api/nav/tests/nav_test_world.h"
#include "nav/tests/wyp_traverse_fixture.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh fixture: one four-node path owned by GO_Wall and bound to the Lua global
// "p". Node indices follow the record's order, so 0 is "Climb", 1 and 2 are the two "Shimmy" nodes
// and 3 is "Ledge".
class TraversePathClassTest : public navluatest::NavLuaTest {
protected:
    void SetUp() override {
        NavLuaTest::SetUp();
        dc::InstallSchema();
        wypTraverse_SetGlobal(&types.global);
        owner = Spawn("GO_Wall");
        // Root "Climb", then "Shimmy" twice (the second its child), then the exit "Ledge".
        bytes = navtest::PathRecordBytes({{1, -1, "Climb", "Climb", "", ""},
                                          {2, -1, "Shimmy", "Shimmy", "", ""},
                                          {3, -1, "Shimmy", "shimmy", "", ""},
                                          {-1, -1, "Ledge", "Ledge", "", ""}});
        WadChunkHeader header{};
        header.length = uint32_t(bytes.size());
        std::snprintf(header.name, sizeof header.name, "TR_Wall");
        svrClientParm* parm =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(bytes.data()));
        ASSERT_NE(parm, nullptr);
        // static_cast keeps a null pointer null, so the assertion on the next line still catches a
        // failed creation.
        path = static_cast<wypTraversePathClient*>(context->AddClientToContext(parm, owner));
        ASSERT_NE(path, nullptr);
        ASSERT_EQ(path->NodeCount(), 4);
        // The package's sub-object table would list the path; the test lists it by hand.
        subObjects[0] = path;
        // The index has to agree with the slot used in subObjects, here 0.
        path->clientIndex = 0;
        owner->subObjects = subObjects;
        owner->subObjectCount = 1;
        LuaPushScriptObject(L, path);
        lua_setglobal(L, "p");
    }
    void TearDown() override {
        // TearDown also runs after a fatal assertion in SetUp, when owner may still be null. The
        // list is a member of this fixture, not of the object, so it is detached before the base
        // class destroys the object.
        if (owner != nullptr) owner->subObjects = nullptr, owner->subObjectCount = 0;
        wypTraverse_SetGlobal(nullptr);
        NavLuaTest::TearDown();
    }

    navtest::TraverseGlobal types;
    // A member rather than a local of SetUp, so the bytes handed over as the client type stay in
    // place for the whole test.
    tools::ByteVector bytes;
    goGameObject* owner = nullptr;
    wypTraversePathClient* path = nullptr;
    goClient* subObjects[1] = {};
};

TEST_F(TraversePathClassTest, IdentifiersAndFlagsChangeTheFirstMatchingNode) {
    lua_getglobal(L, "p");
    ASSERT_EQ(LuaToTraversePath(L, -1), path);
    lua_pop(L, 1);
    EXPECT_EQ(Run("return tostring(p)"), "TraversePath 'Wall'");
    EXPECT_EQ(Run("return p:GetName(), p:GetGameObject() == GO_Wall"), "Wall true");

    EXPECT_EQ(Run("p:Disable('SHIMMY')"), "");
    EXPECT_EQ(path->nodes[1].enabled, 0);
    EXPECT_EQ(path->nodes[2].enabled, 1) << "only the first of two alike";
    EXPECT_EQ(Run("p:Enable('shimmy')"), "");
    EXPECT_EQ(path->nodes[1].enabled, 1);

    // The record may already set flags, so expectations build on this value. Starting from 0, the
    // two names give 1 | 4 = 5, and clearing 'NO ENTRY' leaves 4. That last check also relies on
    // bit 1 being clear here.
    const uint32_t before = path->nodes[3].flags;
    EXPECT_EQ(Run("p:SetFlag('Ledge', 'no entry') p:SetFlag('Ledge', 'Limit Random Chooser')"), "");
    EXPECT_EQ(path->nodes[3].flags, before | 1u | 4u);
    EXPECT_EQ(Run("p:SetFlag('Ledge', 'No Entry please') p:ClearFlag('Ledge', 'Flying')"), "");
    EXPECT_EQ(path->nodes[3].flags, before | 1u | 4u) << "names not in the table change nothing";
    EXPECT_EQ(Run("p:ClearFlag('Ledge', 'NO ENTRY')"), "");
    EXPECT_EQ(path->nodes[3].flags, before | 4u);

    EXPECT_EQ(Run("p:Enable('Roof')"), "error: Wall does not contain identifier 'Roof'.");
    EXPECT_EQ(Run("p:SetFlag('Ledge', {})").find("string expected") != std::string::npos, true);
    EXPECT_EQ(Run("return debug.getmetatable(p).__isnil(p)"), "false");
    // The dot call passes GO_Wall as self, which a colon call on p could not do.
    EXPECT_NE(Run("p.Enable(GO_Wall, 'Climb')").find("'TraversePath'"), std::string::npos)
        << "another class's value raises the unbox error";
}

TEST_F(TraversePathClassTest, ABoxCopiesToAnotherStateAsTheSamePathOnlyWhileItResolves) {
    lua_State* other = luaL_newstate();
    LuaCreateMemoTables(other);
    lua_getglobal(L, "p");
    EXPECT_EQ(LuaToTraversePathObject(L, -1), path);
    ASSERT_TRUE(TraversePath_CopyToState(L, -1, other));
    EXPECT_EQ(LuaToTraversePath(other, -1), path) << "the copy names the same path";
    // Emptied so that the later check for a height of 0 shows that the refused copy pushed
    // nothing.
    lua_settop(other, 0);
    // The number now lies above p's box, so index -1 means the 4 from here on.
    lua_pushnumber(L, 4);
    EXPECT_EQ(LuaToTraversePathObject(L, -1), nullptr);
    EXPECT_FALSE(TraversePath_CopyToState(L, -1, other));
    EXPECT_EQ(lua_gettop(other), 0) << "nothing pushed for another value";
    lua_settop(L, 0);
    lua_close(other);
}

} // namespace
