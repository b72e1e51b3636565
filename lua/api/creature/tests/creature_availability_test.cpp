// Availability requests over a creature whose package lists three sources ("Script",
// "ContextAction", "Cine", in priority order): the wanted bytes, what the first requesting source
// decides, the delayed clear that the next set cuts short, and the verbatim errors.
#include "core/memory/frame_allocator.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/go_soldier_status.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/tests/resources_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// Short Lua chunks run against one creature whose package holds a hand-built list of three source
// names, and the availability is read back as five digits. Each chunk gets its own immediate
// request scope, so what one chunk posts is visible to the next chunk but not to its own queries.
// SetUp builds from the package up to the Lua box of the creature, and TearDown starts by closing
// the Lua state that holds this box.
constexpr int32_t kCreatureAvailabilityPool = 23;
// Read by the combatSwitch service, whose lambda captures nothing. True clears the combat flag of
// the current state whatever the source asked for; TearDown puts it back to false for the next
// test.
bool g_noCombat = false;

class CreatureAvailabilityTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        // The function-local static makes the frame region come up once per process, however many
        // tests run this SetUp.
        static const bool frames = FrameRegion_Init(4 << 20);
        (void)frames;
        Write("Avail", Wad("Avail", 1 << 20, 4, [](tools::WadWriter& w) {
                  const char* names[] = {"Script", "ContextAction", "Cine"};
                  // A 16-byte header, then 8 bytes per name: three names take 40 bytes. The count
                  // goes to offset 8 and the hashes to 16, 24 and 32; the rest stays zero.
                  tools::ByteVector bytes(16 + 8 * std::size(names), 0);
                  const uint32_t count = uint32_t(std::size(names));
                  std::memcpy(bytes.data() + 8, &count, 4);
                  for (size_t i = 0; i < std::size(names); ++i) {
                      // Hashed without regard to case, which is why the tests can ask for 'cine'
                      // or 'script'. The position in the array is the source's priority and its
                      // index in availabilityDelays.
                      const uint64_t hash = StringHash64NoCase(names[i]);
                      std::memcpy(bytes.data() + 16 + 8 * i, &hash, 8);
                  }
                  // The pair {0, 16} ties the start of the header to the offset where the hashes
                  // begin, so 16 must change together with the header size above.
                  w.DataPackage("PKG_Availability",
                                {{kAvailabilityConfigName, kAvailabilityConfigType, bytes, {{0u, 16u}}, {}}});
              }));
        wad_ = LoadSync("Avail");
        ASSERT_NE(wad_, nullptr);
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaCreatureClassInit();
        LuaCreature_InstallGameObjectServices();
        LuaCreatureServices services{};
        // The one service these tests supply; the other entries keep their value-initialized
        // state, so a new test that needs another must fill it here.
        services.combatSwitch = [] { return g_noCombat; };
        LuaCreatureServices_Set(&services);
        ASSERT_TRUE(GameObjectPool_CreateWithId(kCreatureAvailabilityPool));
        record_.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        std::snprintf(record_.name, sizeof record_.name, "CRT_Sentinel");
        object_ = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record_), nullptr,
                                                 nullptr);
        // Built in the fixture's own storage, so it must never be deleted: TearDown destroys it
        // with the in-place flag.
        soldier_ = new (body_) goSoldier(object_.get(), nullptr);
        // Ties the creature to the loaded package, which holds the list of sources its requests
        // are checked against.
        soldier_->objectDataContext = wad_;
        ASSERT_TRUE(GameObjectPool_Register(object_.get(), kCreatureAvailabilityPool, nullptr));
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        LuaPushCreature(L, soldier_);
        lua_setglobal(L, "sentinel");
    }
    void TearDown() override {
        // The order matters: the Lua state goes first because its global refers to the creature,
        // then the creature before the game object it was built on, and the object leaves the pool
        // before it is freed.
        lua_close(L);
        goBody_Destroy(soldier_, kGoDestroyInPlace);
        GameObjectPool_Unregister(object_.get());
        object_.reset();
        GameObjectPool_ReleaseId(kCreatureAvailabilityPool, false);
        LuaCreatureServices_Set(nullptr);
        LuaGameObjectServices_Set(nullptr);
        g_noCombat = false;
        PackageTest::TearDown();
    }
    // Runs the chunk in an immediate request scope: its requests run as it returns.
    std::string Run(const std::string& script) {
        // Declared first, so it is destroyed last: the chunk's answer is already copied into the
        // result when its requests run.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        std::string got;
        // One result is asked for, so a chunk that returns nothing yields nil, and both give an
        // empty string. If loading or running fails, the message is on top of the stack instead.
        if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK) {
            if (!lua_isnil(L, -1)) got = luaL_tolstring(L, -1, nullptr);
        } else {
            got = std::string("error: ") + lua_tostring(L, -1);
            const size_t at = got.find("]:1: ");
            if (at != std::string::npos) got = "error: " + got.substr(at + 5);
        }
        lua_settop(L, 0);
        return got;
    }
    // The five flags of a table as "sync banter level combat unoccupied", 1 or 0 each.
    std::string State(const std::string& call) {
        // The call is spliced in as an expression, so nil and no value both read as 'none'. A
        // state where only combat is off reads "11101".
        return Run("local t = " + call +
                   " if t == nil then return 'none' end local s = '' "
                   "for _, k in ipairs({'AvailableForSync', 'AvailableForBanter', 'AvailableInLevel', "
                   "'AvailableForCombat', 'Unoccupied'}) do s = s .. (t[k] and '1' or '0') end return s");
    }

    wadContext* wad_ = nullptr;
    goInstanceRecord record_{};
    std::unique_ptr<goGameObject> object_;
    // Raw storage with the alignment of goSoldier, used by the placement new in SetUp.
    alignas(goSoldier) unsigned char body_[sizeof(goSoldier)];
    goSoldier* soldier_ = nullptr;
    lua_State* L = nullptr;
};

TEST_F(CreatureAvailabilityTest, TheWantedBytesAreGatedByBeingInTheLevel) {
    struct Case {
        const char* flags;
        const char* stored;
    };
    // Flags that are absent or nil count as true, and so does everything when the argument is no
    // table. AvailableInLevel = false also clears sync, banter and combat but leaves Unoccupied,
    // hence "00001".
    const Case cases[] = {
        {"", "11111"},
        {", {AvailableInLevel = false}", "00001"},
        {", {AvailableForCombat = nil, AvailableForBanter = false}", "10111"},
        {", {AvailableForSync = 0, Unoccupied = false}", "11110"}, // 0 is true in Lua
        {", 'not a table'", "11111"},
    };
    // All cases set the same source in turn, so each also shows that a new set replaces every flag
    // of the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(Run(std::string("sentinel:SetNewAvailabilityRequest('Cine'") + c.flags + ")"), "");
        EXPECT_EQ(State("sentinel:GetAvailabilityStateRequestByName('cine')"), c.stored);
    }
}

TEST_F(CreatureAvailabilityTest, TheFirstListedRequestingSourceDecidesAndQueriesDoNotSeeTheQueue) {
    // With no source requesting, all five flags are on.
    EXPECT_EQ(State("sentinel:GetCurrentAvailabilityState()"), "11111");
    EXPECT_EQ(
        Run("sentinel:SetNewAvailabilityRequest('Cine', {AvailableForCombat = true, Unoccupied = false}) "
            "return sentinel:IsAvailabilitySourceRequesting('Cine')"),
        "false")
        << "the request runs when the scope ends";
    EXPECT_EQ(Run("return sentinel:IsAvailabilitySourceRequesting('Cine')"), "true");
    EXPECT_EQ(Run("sentinel:SetNewAvailabilityRequest('Script', {AvailableForCombat = false})"), "");
    // The sources are not merged: Cine asks for "11110", yet Unoccupied reads 1 here because only
    // Script's "11101" is used.
    EXPECT_EQ(State("sentinel:GetCurrentAvailabilityState()"), "11101") << "Script, listed first, decides";
    g_noCombat = true;
    EXPECT_EQ(Run("sentinel:RemoveAvailabilityRequest('Script')"), "");
    // Script's removal took effect at once, so Cine's "11110" decides, and the global switch takes
    // its combat flag away.
    EXPECT_EQ(State("sentinel:GetCurrentAvailabilityState()"), "11100") << "Cine now; combat off globally";
    EXPECT_EQ(State("sentinel:GetAvailabilityStateRequestByName('Script')"), "none");
    // State cannot tell nil from no value; select('#') can, and 0 means nothing was returned.
    EXPECT_EQ(Run("return select('#', sentinel:GetAvailabilityStateRequestByName('Script'))"), "0");
}

TEST_F(CreatureAvailabilityTest, ADelayedClearIsCutShortByTheNextSet) {
    EXPECT_EQ(Run("sentinel:SetNewAvailabilityRequest('ContextAction', {AvailableInLevel = false})"), "");
    EXPECT_EQ(Run("sentinel:RemoveAvailabilityRequest('ContextAction')"), "");
    // The removal only starts a countdown. Nothing in this test runs the creature's updates, so
    // the source keeps requesting until something else ends the wait.
    EXPECT_EQ(Run("return sentinel:IsAvailabilitySourceRequesting('ContextAction')"), "true")
        << "15 updates to go";
    // Index 1 is ContextAction's place in the package's list.
    EXPECT_EQ(soldier_->availabilityDelays[1], kAvailabilityClearDelay);
    // Setting a different source is enough to finish the pending clear.
    EXPECT_EQ(Run("sentinel:SetNewAvailabilityRequest('Cine')"), "");
    EXPECT_EQ(Run("return sentinel:IsAvailabilitySourceRequesting('ContextAction')"), "false");
    EXPECT_EQ(soldier_->availabilityDelays[1], 0);
    EXPECT_EQ(Run("sentinel:RemoveAvailabilityRequest('Cine')"), "");
    EXPECT_EQ(Run("return sentinel:IsAvailabilitySourceRequesting('Cine')"), "false")
        << "other removals at once";
}

TEST_F(CreatureAvailabilityTest, UnknownTypesRaiseTheirOwnMessages) {
    // The set has its own wording, while the removal and the two queries name another table. The
    // texts are compared whole, so a changed character in any of them fails the test.
    const std::string set =
        "error: Setting a request for an unknown type! Make sure the request type you enter is in "
        "the list in 'GBL_AVAILABILITY_CONFIG' in tweaks!";
    const std::string remove =
        "error: Setting a request for an unknown type! Make sure the request type you enter "
        "is in the list in 'tAvailabilityGlobalConfig' in tweaks!";
    const std::string check =
        "error: Checking a request for an unknown type! Make sure the request type you enter is "
        "in the list in 'tAvailabilityGlobalConfig' in tweaks!";
    // 'Banter' appears in a flag's name but is no source in the package's list.
    EXPECT_EQ(Run("sentinel:SetNewAvailabilityRequest('Banter')"), set);
    EXPECT_EQ(Run("sentinel:RemoveAvailabilityRequest('Banter')"), remove);
    EXPECT_EQ(Run("return sentinel:IsAvailabilitySourceRequesting('Banter')"), check);
    EXPECT_EQ(Run("return sentinel:GetAvailabilityStateRequestByName('Banter')"), check);
    EXPECT_EQ(Run("return sentinel:IsAvailabilitySourceRequesting('script')"), "false")
        << "names ignore case";
}

} // namespace
