// The hit table's facts and keys (empty without a record, the head-shot mask, the throw mode's
// collision values), the table built in each receiving Lua state, and the pass-through rules.
#include "gameplay/weapons/weapon_hits.h"

#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Response sets, throw actions and collision contexts are compared by this case-insensitive hash,
// so the tests build their keys the same way.
uint64_t WeaponHitsH(const char* name) {
    return StringHash64NoCase(name);
}

TEST(WeaponHitFacts, WithoutARecordNothingAndTheHeadShotNeedsEveryMaskBit) {
    EXPECT_FALSE(WeaponHit_Gather(nullptr, nullptr, 0xFF, nullptr, 0x3).hasRecord);
    // The first value is the blocked flag and the second the precision flag, as the checks in the
    // loop show.
    const WeaponStrike strike{1, 0};
    struct Case {
        uint32_t partFlags, mask;
        bool headShot;
    };
    // A head shot needs (partFlags & mask) == mask with a mask that is not zero. 0x7 & 0x3 gives
    // 0x3 and matches, 0x1 & 0x3 gives 0x1 and does not. With mask 0 the comparison alone would
    // hold for any part, so that case has to be refused separately.
    for (const Case c : {Case{0x3, 0x3, true}, Case{0x7, 0x3, true}, Case{0x1, 0x3, false}, Case{0x2, 0x3, false},
                         Case{0xFF, 0x0, false}}) {
        const WeaponHitFacts f = WeaponHit_Gather(nullptr, &strike, c.partFlags, nullptr, c.mask);
        EXPECT_EQ(f.headShot, c.headShot) << c.partFlags << " against " << c.mask;
        EXPECT_TRUE(f.blocked);
        EXPECT_FALSE(f.precision);
        EXPECT_FALSE(f.hitCreature) << "no target";
        EXPECT_FALSE(f.hasCollision);
        EXPECT_EQ(f.throwName, nullptr) << "no throw mode";
    }
    dc::tCollision collision{};
    collision.HitFlags = 0x1234;
    collision.Context = WeaponHitsH("Melee");
    dc::tThrowModeData mode{};
    mode.ThrowName = "Lob";
    WeaponHitFacts f = WeaponHit_Gather(nullptr, &strike, 0, &mode, 0);
    EXPECT_FALSE(f.hasCollision) << "a throw mode without a Collision record";
    // The name is taken from the throw mode itself, so it is present even when the mode has no
    // collision record.
    EXPECT_STREQ(f.throwName, "Lob");
    mode.Collision = &collision;
    // The facts are a snapshot, so they are gathered again after the mode gained its collision
    // record.
    f = WeaponHit_Gather(nullptr, &strike, 0, &mode, 0);
    EXPECT_TRUE(f.hasCollision);
    EXPECT_EQ(f.hitFlags, 0x1234u);
    EXPECT_EQ(f.context, WeaponHitsH("Melee"));
}

/// The table's keys and values as text, sorted.
std::vector<std::string> Keys(lua_State* L) {
    std::vector<std::string> out;
    // A nil key starts the traversal. With it on top, the table is at -2, which is where lua_next
    // looks for it in every round.
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
        // The string conversion is applied to a value just when it is already a string; other
        // values are read as numbers. Keys are converted in place, which lua_next tolerates
        // because the keys here are strings.
        std::string value = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1)
                                                            : std::to_string(int(lua_tonumber(L, -1)));
        out.push_back(std::string(lua_tostring(L, -2)) + "=" + value);
        // Pops the value and leaves the key, which lua_next needs to find the following entry.
        lua_pop(L, 1);
    }
    // Lua gives no fixed order for a table's entries, so they are sorted before being compared
    // with a literal list.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(WeaponHitTable, EachReceivingStateBuildsItsOwnTable) {
    const WeaponStrike strike{0, 1};
    dc::tThrowModeData mode{};
    mode.ThrowName = "Spin";
    // Part flags 0x5 contain the whole mask 0x4, so this is a head shot. The facts hold no Lua
    // values, so one set of them can fill a table in both states.
    const WeaponHitFacts facts = WeaponHit_Gather(nullptr, &strike, 0x5, &mode, 0x4);
    lua_State* owner = luaL_newstate();
    lua_State* weapon = luaL_newstate();
    for (lua_State* L : {owner, weapon}) {
        LuaPushWeaponHitTable(L, facts);
        ASSERT_EQ(lua_gettop(L), 1);
        // The mode has no collision record, so the table has no entries for one, just the six
        // listed here.
        EXPECT_EQ(Keys(L), (std::vector<std::string>{"HitCreature=0", "IsBlocked=0", "IsHeadShot=1",
                                                     "IsPrecision=1", "PartFlags=5", "ThrowName=Spin"}));
    }
    EXPECT_NE(lua_topointer(owner, 1), lua_topointer(weapon, 1));
    // This table lands on top of the first one in the same state. Keys reads the top of the stack,
    // so it sees the new table.
    LuaPushWeaponHitTable(owner, WeaponHit_Gather(nullptr, nullptr, 0x5, &mode, 0x4));
    EXPECT_TRUE(Keys(owner).empty()) << "no record: an empty table";
    lua_close(owner);
    lua_close(weapon);
}

TEST(WeaponPassThrough, TheResponseSetsOverridesDecide) {
    // An override pairs the throw action it applies to, or "ALL", with the response. A weapon
    // passes through when the response that applies is "Ignore".
    const dc::tThrowableResponseOverride waterAll{WeaponHitsH("ALL"), WeaponHitsH("Ignore")};
    const dc::tThrowableResponseOverride bushStick{WeaponHitsH("Stick"), WeaponHitsH("Ignore")};
    const dc::tThrowableResponseOverride bushAll{WeaponHitsH("ALL"), WeaponHitsH("Default")};
    dc::tThrowableResponseOverride* water[] = {const_cast<dc::tThrowableResponseOverride*>(&waterAll)};
    dc::tThrowableResponseOverride* bush[] = {const_cast<dc::tThrowableResponseOverride*>(&bushStick),
                                              const_cast<dc::tThrowableResponseOverride*>(&bushAll)};
    dc::tThrowableResponseSurface surfaces[2]{};
    surfaces[0].ResponseOverrides.Set(water, 1);
    surfaces[1].ResponseOverrides.Set(bush, 2);
    std::vector<std::pair<uint64_t, dc::tThrowableResponseSurface*>> sorted = {
        {WeaponHitsH("RS_Water"), &surfaces[0]}, {WeaponHitsH("RS_Bush"), &surfaces[1]}};
    // Pairs compare by their first member, so this orders the entries by hash, as the layout step
    // below requires.
    std::sort(sorted.begin(), sorted.end());
    int32_t order[2];
    BreadthFirst_Layout(2, order);
    BankTableEntry<uint64_t> slots[2];
    // The map is searched as a tree stored breadth first, so slot i takes the sorted entry number
    // order[i]. The entry's value comes first and its key second.
    for (int slot = 0; slot < 2; ++slot) slots[slot] = {sorted[size_t(order[slot])].second, sorted[size_t(order[slot])].first};
    auto global = std::make_unique<dc::tGlobal>();
    global->ThrowableResponseMap.Set(slots, 2);

    dc::tThrowModeData stick{}, bounce{};
    stick.OnHitWorldAction = WeaponHitsH("Stick");
    bounce.OnHitWorldAction = WeaponHitsH("Bounce");
    struct Case {
        const char* set;
        const dc::tThrowModeData* mode;
        bool passes;
        const char* why;
    };
    // In the bush set, "Stick" has its own override with "Ignore" and passes, although "ALL" says
    // "Default" there. "Bounce" has none, falls back to "ALL" and is stopped. Without a throw mode
    // even the water set stops the weapon.
    const Case cases[] = {
        {"RS_Water", &stick, true, "\"ALL\" with \"Ignore\" passes every mode"},
        {"RS_Water", &bounce, true, "\"ALL\" with \"Ignore\" passes every mode"},
        {"RS_Bush", &stick, true, "the mode's own action first"},
        {"RS_Bush", &bounce, false, "then \"ALL\", which does not ignore"},
        {"RS_DEFAULT", &stick, false, "the default set never passes"},
        {"RS_Stone", &stick, false, "a set the table lacks"},
        {"RS_Water", nullptr, false, "no throw mode"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShouldPassThrough(WeaponHitsH(c.set), c.mode, global.get()), c.passes) << c.why;
}

} // namespace
