// The "PrivateBlackboard" and "Blackboard" methods over an object's blackboard: keys, values,
// the full-table rule, erasing inside a probe chain, and the unbox errors of boxes whose owner
// or blackboard went.
#include "gameobjects/go_blackboard_map.h"
#include "lua/api/lua_blackboard_class.h"
#include "lua/api/lua_large_integer.h"
#include "lua/api/tests/api_test_support.h"
#include "lua/lua_engine_module.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace {

// Drives the blackboard methods from script and checks the answers against the native dictionary
// beneath them. SetUp empties the one shared map and spawns the shrine; Board then sizes its table
// through a posted request and leaves the private box in the global `board`. Tests write through
// that box and look at the result from script or through Own. Private writes show at once, while
// the public view changes only when the map's Update runs. The map outlives a test, so it is
// cleared on both sides.
class BlackboardClassTest : public apitest::ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        LuaLargeIntegerClassInit(); // its "__eq"
        BlackboardMap_Get().Clear();
        shrine = Spawn("goShrine");
    }
    void TearDown() override {
        // Clears the map while the VM and the shrine still exist; the base TearDown then closes
        // one and destroys the other.
        BlackboardMap_Get().Clear();
        ApiTest::TearDown();
    }
    /// Gives the shrine a blackboard of that many elements and the global `board` for it.
    void Board(int elements) {
        // The size change is a posted request that runs as RunScoped returns, so the table is in
        // place before the next line fetches its box.
        ASSERT_EQ(RunScoped("goShrine:SetBlackboardSize(" + std::to_string(elements) + ")"), "");
        ASSERT_EQ(Run("board = goShrine:GetPrivateBlackboard()"), "");
    }
    // Both Find's result and `own` are dereferenced unchecked, so call this only after Board and
    // before the blackboard is removed.
    BlackboardDictionary& Own() { return BlackboardMap_Get().Find(GameObjectId_Of(shrine))->own->dictionary; }
    goGameObject* shrine = nullptr;
};

// A number key is cut to a 32-bit integer and then sign-extended to 64 bits. So -1.9 becomes -1,
// which is all ones, 1e12 stops at INT32_MAX, and NaN gives key 0.
TEST(BlackboardKeys, NumbersTruncateTowardZeroAndSaturate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double number;
        uint64_t key;
    } rows[] = {
        {1.9, 1}, {-1.9, ~uint64_t(0)}, {-1, ~uint64_t(0)}, {0.5, 0}, {nan, 0},
        {1e12, uint64_t(INT32_MAX)}, {-1e12, uint64_t(int64_t(INT32_MIN))},
        {std::numeric_limits<double>::infinity(), uint64_t(INT32_MAX)},
    };
    for (const auto& row : rows) EXPECT_EQ(LuaBlackboard_NumberKey(row.number), row.key) << row.number;
}

TEST_F(BlackboardClassTest, KeysOfEveryKindShareOneSpaceAndChangesShowAtOnce) {
    Board(7);
    // The key 1.9 is stored as 1, which is why reading key 1 finds it. Run opens no request scope,
    // so Set writes directly instead of posting.
    EXPECT_EQ(Run("board:Set(1.9, 5)\nreturn board:GetNumber(1)"), "5") << "seen in the same call";
    // String keys ignore case.
    EXPECT_EQ(Run("board:Set('Visits', 2)\nreturn board:GetNumber('VISITS')"), "2");
    EXPECT_EQ(Run("board:Set(goShrine, true)\nreturn board:GetBoolean(goShrine)"), "true") << "an object key";
    EXPECT_EQ(Own().Count(), 3u);
    EXPECT_EQ(Run("return board:GetSize()"), "3");
    // Capacity can exceed the size asked for: 7 elements give ten slots here.
    EXPECT_EQ(Run("return board:GetCapacity()"), "10");
    EXPECT_EQ(Run("board:Set({}, 1)"), "error: Invalid key type");
    EXPECT_EQ(Run("return board:Exists(nil)"), "error: Invalid key type");
}

TEST_F(BlackboardClassTest, ValuesAreClassifiedInOrderAndReadOnlyByTheirOwnKind) {
    Board(7);
    // The bell must exist before the Set calls below, because the string 'go_shrinebell' is
    // matched to a live object, ignoring case, when it is stored.
    goGameObject* bell = Spawn("GO_ShrineBell");
    LuaPushLargeInteger(L, 0x123456789ABCull);
    lua_setglobal(L, "big");
    const float xyz[3] = {1, 2, 3};
    LuaPushVector(L, xyz);
    lua_setglobal(L, "v");
    // The value false is stored like any other; only nil, a missing value, an unknown name or an
    // unsupported type is refused.
    ASSERT_EQ(Run("board:Set('n', 2.5) board:Set('l', big) board:Set('b', false) board:Set('o', goShrine)\n"
                  "board:Set('name', 'go_shrinebell') board:Set('v', v)"),
              "");
    const struct {
        const char* script;
        const char* answer;
    } rows[] = {
        {"return board:GetNumber('n')", "2.5"},
        {"return board:IsLargeInteger('l') and board:GetLargeInteger('l') == big", "true"},
        {"return board:GetBoolean('b')", "false"},
        {"return board:IsBoolean('b')", "true"},
        {"return board:GetNumber('b')", "nil"},
        {"return board:GetObject('o') == goShrine", "true"},
        {"return board:IsObject('name')", "true"}, // a string naming an object is the object
        {"local p = board:GetVector('v') return p.x + p.y + p.z", "6"},
        {"return board:GetVector('n')", "nil"},
        {"return board:GetNumber('missing')", "nil"},
        {"board:Set('s', 'no such object')", "error: Invalid value type"},
        {"board:Set('s', nil)", "error: Invalid value type"},
        {"board:Set('s')", "error: Invalid value type"},
        {"board:Set('s', {})", "error: Invalid value type"},
    };
    // The rows run in order on one table. Reading a value as another kind gives nil rather than an
    // error, while storing a bad value raises.
    for (const auto& row : rows) EXPECT_EQ(Run(row.script), row.answer) << row.script;
    LuaPushGameObjectHandle(L, bell);
    lua_setglobal(L, "bell");
    EXPECT_EQ(Run("return board:GetObject('name') == bell"), "true");
    Destroy(bell);
    // The entry itself is still in the table; its object is checked again at each read.
    EXPECT_EQ(Run("return board:GetObject('name')"), "nil") << "the object went";
}

// Key 0 is held outside the slots with a flag of its own, yet it uses up room like any other key.
TEST_F(BlackboardClassTest, AFullTableTakesOnlyKeysItHoldsKeyZeroIncluded) {
    Board(2); // two slots
    ASSERT_EQ(Run("board:Set(1, 1) board:Set(0, 2)\nreturn board:GetSize()"), "2") << "key 0 counts";
    // Count sees only key 1 in the slots, while GetSize adds the zero key and answers 2.
    EXPECT_EQ(Own().Count(), 1u);
    EXPECT_EQ(Run("board:Set(2, 3)"), "error: Blackboard (<unknown>) has run out of room.");
    EXPECT_EQ(Run("board:Set(0, 4) board:Set(1, 5)\nreturn board:GetNumber(0) + board:GetNumber(1)"), "9")
        << "keys it holds are overwritten";
    // Erasing key 0 makes room for key 2 although no slot was emptied, so the limit applies to the
    // total including the zero key.
    EXPECT_EQ(Run("board:Erase(0) board:Set(2, 3)\nreturn board:GetNumber(2)"), "3");
    EXPECT_EQ(Run("board:Clear()\nreturn board:GetSize()"), "0");
    // Clear has to reset this flag as well as the slots, or key 0 would outlive it.
    EXPECT_EQ(Own().hasZeroKey, 0);
}

// If Erase merely emptied the slot of 13, a lookup of 23 or 4 would stop at the gap and miss a key
// that is still stored.
TEST_F(BlackboardClassTest, ErasingInsideAProbeChainKeepsTheRestReachable) {
    Board(7); // ten slots: 3, 13 and 23 share home slot 3, 4 sits behind them
    ASSERT_EQ(Own().SlotCount(), 10u);
    ASSERT_EQ(Run("for _, k in ipairs({3, 13, 23, 4}) do board:Set(k, k) end"), "");
    // Erasing 99, which was never stored, changes nothing and raises nothing. The expected text is
    // "false", 3, 23 and 4 run together.
    EXPECT_EQ(Run("board:Erase(13) board:Erase(99)\n"
                  "return tostring(board:Exists(13)) .. board:GetNumber(3) .. board:GetNumber(23) .. board:GetNumber(4)"),
              "false3234");
    EXPECT_EQ(Run("return board:GetSize()"), "3");
}

TEST_F(BlackboardClassTest, ThePublicViewReadsTheRefreshedCopyAndBoxesRecheckTheirOwner) {
    // The private box is handed out even when there is no blackboard. IsValid and
    // GetPublicBlackboard answer quietly, while GetSize raises.
    EXPECT_EQ(Run("return goShrine:GetPrivateBlackboard():GetPublicBlackboard()"), "nil") << "no blackboard";
    EXPECT_EQ(Run("return goShrine:GetPrivateBlackboard():IsValid()"), "false");
    EXPECT_EQ(Run("return goShrine:GetPrivateBlackboard():GetSize()"),
              "error: Failed to unbox private BlackboardTable; GameObject has no Blackboard");
    Board(7);
    // The public box is fetched before the write, so the later reads show that an existing box
    // follows the refresh.
    ASSERT_EQ(Run("public = board:GetPublicBlackboard() board:Set('k', 1)"), "");
    EXPECT_EQ(Run("return public:GetNumber('k')"), "nil") << "not refreshed yet";
    // Update copies the private table to the public one; until then the new key reads as nil.
    BlackboardMap_Get().Update();
    EXPECT_EQ(Run("return public:GetNumber('k')"), "1");
    EXPECT_EQ(Run("return public.Set"), "nil") << "the public view does not write";
    const struct {
        const char* script;
        const char* answer;
    } wrongBoxes[] = {
        {"return board.GetSize(public)", "error: Failed to unbox private BlackboardTable"},
        {"return public.GetSize(board)", "error: Failed to unbox public BlackboardTable"},
        {"return board.GetSize(goShrine)", "error: Failed to unbox private BlackboardTable"},
        {"return board.IsValid(public)", "false"},
        {"return board.GetPublicBlackboard(public)", "error: Failed to unbox private Blackboard"},
    };
    // Calling with a dot passes a box of the wrong class as self. Only IsValid answers false; the
    // others raise.
    for (const auto& row : wrongBoxes) EXPECT_EQ(Run(row.script), row.answer) << row.script;
    // The blackboard goes first and its owner second, so each of the two error endings is seen by
    // itself. GetPublicBlackboard gives nil in the first state and raises only in the second.
    BlackboardMap_Get().Remove(GameObjectId_Of(shrine));
    EXPECT_EQ(Run("return public:GetNumber('k')"),
              "error: Failed to unbox public BlackboardTable; GameObject has no Blackboard");
    EXPECT_EQ(Run("return board:GetPublicBlackboard()"), "nil");
    Destroy(shrine);
    EXPECT_EQ(Run("return board:Exists('k')"), "error: Failed to unbox private BlackboardTable; invalid GameObject");
    EXPECT_EQ(Run("return public:IsValid()"), "false");
    EXPECT_EQ(Run("return board:GetPublicBlackboard()"), "error: Failed to unbox private Blackboard; invalid GameObject");
}

} // namespace
