// The strike's three hooks on the owner's, the target's and the weapon's scripts (with and
// without a strike record) and the pass-through report with its threshold.
#include "gameplay/weapons/weapon_hits.h"

#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "gameplay/weapons/throwable_base.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_context.h"
#include "lua/lua_server.h"
#include "lua/tests/lua_test_support.h"
#include "resources/tests/resources_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using luatest::World;

constexpr int32_t kPool = 46;

// Each hook appends one line to order, naming the objects by number, so a test sees which hooks
// ran, in what sequence and with which arguments. Tables are logged by their entry count, because
// pairs has no fixed order. The hit flags and context are logged by type alone.
constexpr char kLevelScript[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
local function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
local function id(o) return o and tostring(o.object) or "nil" end
function OnWeaponHitGameObject(self, weapon, target, t)
    Note("owner " .. id(self) .. " " .. id(weapon) .. " " .. id(target) .. " " .. count(t))
end
function OnHitByWeapon(self, weapon, owner, hitFlags, context)
    Note("target " .. id(self) .. " " .. id(weapon) .. " " .. id(owner) .. " " .. type(hitFlags) .. " " .. type(context))
end
function OnHitGameObject(self, owner, target, t)
    Note("weapon " .. id(self) .. " " .. id(owner) .. " " .. id(target) .. " " .. count(t) .. " " .. tostring(t.IsPrecision))
end
function OnTargetPassedThrough(self, owner, weapon, a, b)
    Note("passed " .. id(self) .. " " .. id(owner) .. " " .. id(weapon) .. " '" .. a .. "' " .. b)
end
)";

class WeaponHooksTest : public luatest::LuaServerFixture {
protected:
    void SetUpNeighbours() override {
        World::Current() = World{};
        const LuaNeighbourHooks hooks = World::Hooks();
        LuaNeighbours_Set(&hooks);
    }
    // Taken down in reverse of construction: the throwable was built on the system and the system
    // on the owner. The owner was constructed inside body_, so it is destroyed in place, not
    // deleted. The null check covers a Start that returned before making it.
    void TearDownNeighbours() override {
        throwable_.reset();
        system_.reset();
        if (owner_ != nullptr) goBody_Destroy(owner_, kGoDestroyInPlace);
        GameObjectPool_ReleaseId(kPool, false);
        LuaNeighbours_Set(nullptr);
        World::Current() = World{};
    }
    // Loads the level script, brings its Lua client to life and builds the owner, its attachment
    // system and the throwable. It returns null as soon as a step fails, so the tests assert on
    // the result before using the members.
    LuaLevelClient* Start() {
        wadContext* wad = LoadLevelPackage("return {}", "return {}", kLevelScript);
        if (wad == nullptr) return nullptr;
        LuaContext* context = ContextOf(wad);
        {
            // The inner block confines this scope to adding and activating the client; it has
            // ended before LuaServer_AttachAll runs.
            svrImmediateScope immediate;
            svrClientList* level = AddLevelClient(wad, context);
            if (level == nullptr || !wads->Activate(wad) || !context->ActivateClient(level)) return nullptr;
        }
        LuaServer_AttachAll();
        LuaLevelClient* client = LuaLevelClientOf(wad);
        if (client == nullptr || !client->IsLive()) return nullptr;
        if (!GameObjectPool_CreateWithId(kPool)) return nullptr;
        // Object 1 is the owner, 2 the target, 3 the weapon and 4 a second target. They share one
        // client, so the hooks of all of them write to the same order list.
        for (int n = 1; n <= 4; ++n) {
            World::Current().objectClients[n] = client;
            if (!GameObjectPool_Register(World::MakeObject(n), kPool, nullptr)) return nullptr;
        }
        owner_ = new (body_) goSoldier(World::MakeObject(1), nullptr);
        system_ = std::make_unique<attachment::AttachmentSystem>(owner_);
        entry_ = dc::tAttachments_tThrowableBase{};
        entry_.ParentPickupId = -1;
        throwable_ = std::make_unique<attachment::tThrowableBase>(system_.get(), nullptr, &entry_,
                                                                  World::MakeObject(3), attachment::eKind::kThrowable);
        // Order returns the lines noted so far and empties the list, so this call discards
        // anything logged during the setup.
        Order(client);
        return client;
    }
    static goGameObject* Target() { return World::MakeObject(2); }

    alignas(goSoldier) unsigned char body_[sizeof(goSoldier)];
    goSoldier* owner_ = nullptr;
    std::unique_ptr<attachment::AttachmentSystem> system_;
    dc::tAttachments_tThrowableBase entry_{};
    std::unique_ptr<attachment::tThrowableBase> throwable_;
};

TEST_F(WeaponHooksTest, AStrikeTellsTheOwnerTheTargetAndTheWeaponEachWithItsTable) {
    LuaLevelClient* client = Start();
    ASSERT_NE(client, nullptr);
    ReportWeaponHit(throwable_.get(), Target(), nullptr, 0x5);
    // The first line reads: owner 1, weapon 3, target 2, table with 0 entries. The weapon's line
    // ends in nil because an empty table has no IsPrecision.
    EXPECT_EQ(Order(client), (std::vector<std::string>{"owner 1 3 2 0", "target 2 3 1 userdata userdata",
                                                       "weapon 3 1 2 0 nil"}))
        << "without a strike record both tables are empty";
    const WeaponStrike strike{0, 1};
    ReportWeaponHit(throwable_.get(), Target(), &strike, 0x5);
    // With a strike record the table has five entries, not six, since the throwable has no throw
    // mode here to give a name. The final 1 is the strike's precision flag.
    EXPECT_EQ(Order(client), (std::vector<std::string>{"owner 1 3 2 5", "target 2 3 1 userdata userdata",
                                                       "weapon 3 1 2 5 1"}));
    ReportWeaponHit(throwable_.get(), nullptr, &strike, 0x5);
    EXPECT_TRUE(Order(client).empty()) << "no target, no hooks";
}

TEST_F(WeaponHooksTest, PassThroughsBeyondANonNegativeThresholdAreDroppedWithoutHooks) {
    LuaLevelClient* client = Start();
    ASSERT_NE(client, nullptr);
    dc::tThrowModeData lob{};
    lob.ThrowName = "Lob";
    const uint64_t target = GameObjectId_Of(Target());
    const uint64_t other = GameObjectId_Of(World::MakeObject(4));
    ASSERT_NE(target, 0u);
    ASSERT_NE(other, 0u);
    // The third add names a target already listed: it succeeds but leaves the count at 2, and the
    // first entry keeps its mode and fraction. That is why the reports below still say "Lob" for
    // object 2.
    auto fill = [&] {
        ASSERT_TRUE(throwable_->AddPassThrough({target, &lob, 0.4f}));
        ASSERT_TRUE(throwable_->AddPassThrough({other, nullptr, 0.7f}));
        ASSERT_TRUE(throwable_->AddPassThrough({target, nullptr, 0.1f})) << "a target is listed once";
        ASSERT_EQ(throwable_->passThroughCount, 2);
    };
    fill();
    // With 0.5 as the limit, the entry at 0.4 is reported and the one at 0.7 is dropped.
    throwable_->passThroughThreshold = 0.5f;
    // Places a pending hit on the target that is about to be reported, to check that the report
    // clears it.
    throwable_->SetPendingCreatureHit(Target(), -1, Mat44_Identity());
    ReportPassThroughs(throwable_.get());
    EXPECT_EQ(Order(client), (std::vector<std::string>{"passed 2 1 3 '' Lob", "target 2 3 1 userdata userdata"}));
    EXPECT_EQ(throwable_->passThroughCount, 0);
    // Entry 1 is the one beyond the threshold, so this shows that dropped entries are emptied like
    // reported ones.
    EXPECT_EQ(throwable_->passThroughs[1].target, 0u) << "every entry emptied";
    EXPECT_EQ(throwable_->pendingHit.pending, 0) << "the reported target held the pending hit";

    fill();
    throwable_->passThroughThreshold = -1.0f;
    ReportPassThroughs(throwable_.get());
    EXPECT_EQ(Order(client), (std::vector<std::string>{"passed 2 1 3 '' Lob", "target 2 3 1 userdata userdata",
                                                       "passed 4 1 3 '' ??", "target 4 3 1 userdata userdata"}));
}

} // namespace
