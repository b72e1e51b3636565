// The support routines: bounded formatting, the level hook broadcast reaching a running level
// script and its sub-objects, and the player's sample ring.
#include "lua/api/game/lua_support_routines.h"

#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_context.h"
#include "lua/lua_server.h"
#include "lua/tests/lua_test_support.h"

#include "framework/server/svr_client_block.h"
#include "framework/server/svr_globals.h"
#include "framework/server/tests/svr_test_support.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The registry walks over a package's component blocks: resource items (server 16) handed on
// with the variant's class, an owner context (server 1) walked in turn, other items skipped,
// busy items marked by the marking form, and an owner that holds itself walked no deeper than
// the bound.
struct WalkLog {
    // One entry for each service call, in call order: "label:class", with "-" for a null class, or
    // "mark label". Comparing the whole list checks the walk's order as well as its choice of
    // items.
    std::vector<std::string> calls;
    // Compared by address. While it is null, no item is busy, so a test that needs a busy item
    // sets it itself.
    const svrClient* busy = nullptr;
};
// The service lambdas capture nothing and so cannot see the fixture; they reach the log through
// this static. It outlives each test.
WalkLog& Walked() {
    static WalkLog log;
    return log;
}

class RegistryWalkTest : public svrtest::FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        // Replaces the whole log, so neither calls nor a busy pointer to a destroyed item carries
        // over from the test before.
        Walked() = WalkLog{};
        PackageResourceWadsServices services{};
        // The unchecked cast to TestClient holds because the resource items in these tests come
        // from Item(). A resource item of another class would need a different way to get its
        // label.
        services.process = [](svrClient* item, wadContext*, const char* className) {
            Walked().calls.push_back(static_cast<svrtest::TestClient*>(item)->label + ":" +
                                     (className != nullptr ? className : "-"));
        };
        services.busy = [](svrClient* item) { return item == Walked().busy; };
        services.mark = [](svrClient* item) {
            Walked().calls.push_back("mark " + static_cast<svrtest::TestClient*>(item)->label);
        };
        PackageResourceWads_SetServices(&services);
    }
    void TearDown() override {
        // The lambdas are unhooked first, then the component chains are freed while the base
        // fixture is still up. The chains hang off contexts that are members of this fixture and
        // hold bare pointers to its items.
        PackageResourceWads_SetServices(nullptr);
        Mem_FreeChain(&owner.componentBlocks);
        Mem_FreeChain(&nested.componentBlocks);
        FrameworkTest::TearDown();
    }
    // Makes an item that the fixture owns. Client and parm each sit in their own heap block, so
    // growth of the vectors moves neither and the returned pointer stays good until the fixture is
    // destroyed.
    svrtest::TestClient* Item(uint8_t server, const std::string& label) {
        parms_.push_back(std::make_unique<svrtest::TestParm>(svrtest::ClientParm(server, 0, label)));
        items_.push_back(std::make_unique<svrtest::TestClient>(parms_.back().get()));
        return items_.back().get();
    }

    svrtest::TestParm ownerParm = svrtest::ContextParm(3, "package");
    // The owner server number is what makes the walk enter this context when it meets it as an
    // item of another one.
    svrtest::TestParm nestedParm = svrtest::ContextParm(kPackageItemOwner, "objects");
    svrtest::ListContext owner{&ownerParm};
    svrtest::ListContext nested{&nestedParm};
    // Declared before items_, so the clients are destroyed before the parms they were built on.
    std::vector<std::unique_ptr<svrtest::TestParm>> parms_;
    std::vector<std::unique_ptr<svrtest::TestClient>> items_;
};

TEST_F(RegistryWalkTest, ResourceItemsAreHandedOnInBlockOrderAndOwnersWalkedInTurn) {
    // Slots fill from 13 down and the walk goes up: the last added comes first.
    ASSERT_TRUE(svrAddComponent(&owner.componentBlocks, Item(kPackageItemResource, "r1")));
    // Server 5 is neither a resource nor an owner, so this label must be missing from every
    // expected list.
    ASSERT_TRUE(svrAddComponent(&owner.componentBlocks, Item(5, "skipped")));
    ASSERT_TRUE(svrAddComponent(&owner.componentBlocks, &nested));
    // Carries the owner's server number but is a plain client, not a context with component
    // blocks: the walk has to pass over it without a call.
    ASSERT_TRUE(svrAddComponent(&owner.componentBlocks, Item(kPackageItemOwner, "no registry")));
    ASSERT_TRUE(svrAddComponent(&owner.componentBlocks, Item(kPackageItemResource, "r2")));
    // Kept by name because the marking walk below makes this nested item the busy one.
    svrtest::TestClient* r4 = Item(kPackageItemResource, "r4");
    ASSERT_TRUE(svrAddComponent(&nested.componentBlocks, r4));
    // A second block (the new head) once the first holds 13.
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(svrAddComponent(&owner.componentBlocks, Item(5, "filler")));
    // Five items and eight fillers make 13, which fills the first block. This one opens a second
    // block that becomes the head, so r5 is met before everything else.
    ASSERT_TRUE(svrAddComponent(&owner.componentBlocks, Item(kPackageItemResource, "r5")));
    // Without a second block the order below would say nothing about following the chain.
    ASSERT_NE(owner.componentBlocks->next, nullptr);

    Package_VisitResourceWads(&owner, nullptr);
    // After r5 the older block gives r2, then the nested owner, whose r4 comes at the owner's own
    // place in the order, and last r1.
    EXPECT_EQ(Walked().calls, (std::vector<std::string>{"r5:-", "r2:-", "r4:-", "r1:-"}));
    Walked().calls.clear();
    Package_VisitResourceWadsForHero(&owner, nullptr);
    EXPECT_EQ(Walked().calls, (std::vector<std::string>{"r5:R_Hero", "r2:R_Hero", "r4:R_Hero", "r1:R_Hero"}));
    Walked().calls.clear();
    Walked().busy = r4;
    Package_VisitResourceWadsOrMark(&owner, nullptr);
    // The busy item is marked instead of processed, not both, and the walk goes on to r1 after it.
    EXPECT_EQ(Walked().calls, (std::vector<std::string>{"r5:-", "r2:-", "mark r4", "r1:-"}));
    Walked().calls.clear();
    Package_VisitResourceWads(&owner, nullptr); // the plain walk hands a busy item on
    EXPECT_EQ(Walked().calls.size(), 4u);
}

// Added last, the owner is met before "r" at each level, so the walk goes down to the bound first
// and hands "r" on while coming back up.
TEST_F(RegistryWalkTest, AnOwnerHoldingItselfIsWalkedNoDeeperThanTheBound) {
    ASSERT_TRUE(svrAddComponent(&nested.componentBlocks, Item(kPackageItemResource, "r")));
    ASSERT_TRUE(svrAddComponent(&nested.componentBlocks, &nested));
    Package_VisitResourceWads(&nested, nullptr);
    // Each level hands on "r" once, so the number of calls is the number of levels walked. Without
    // the bound the walk would never end.
    EXPECT_EQ(Walked().calls.size(), size_t(kPackageRegistryDepth));
    Mem_FreeChain(&nested.componentBlocks);
    Package_VisitResourceWads(nullptr, nullptr);
    // The log was not cleared, so an unchanged count shows that a null owner is accepted and adds
    // no call.
    EXPECT_EQ(Walked().calls.size(), size_t(kPackageRegistryDepth));
}

TEST(SupportRoutinesTest, FormatString256AnswersTheStoredLength) {
    char buffer[kFormatString256Size];
    const std::string long300(300, 'a');
    // The answer is what the buffer holds, 255 characters before the terminator, and not the 300
    // that snprintf would return for the untruncated text.
    EXPECT_EQ(FormatString256(buffer, "%s", long300.c_str()), 255u);
    EXPECT_EQ(std::string(buffer), long300.substr(0, 255));
    EXPECT_EQ(FormatString256(buffer, "%s", ""), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(FormatString256(buffer, "%d-%s", 42, "x"), 4u);
    EXPECT_STREQ(buffer, "42-x");
    // The longest text that fits without being cut gives the same answer as a cut one, so 255
    // alone does not tell a caller that text was lost.
    const std::string long255(255, 'b');
    EXPECT_EQ(FormatString256(buffer, "%s", long255.c_str()), 255u);
}

TEST(SupportRoutinesTest, TheSampleRingCountsWrapsAndRefusesWhenFull) {
    PlayerSample block[4] = {};
    PlayerSampleRing ring;
    // The ring works in the caller's array, so the block has to outlive its use.
    ring.Attach(block);
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.Count(), 0);
    // Each sample carries its push number in the first value, which lets the checks below tell
    // which sample sits where.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(ring.Push({{float(i), 0, 0, 0}}));
    EXPECT_EQ(ring.Count(), 4);
    // All four slots are usable; none is kept free to tell a full ring from an empty one.
    EXPECT_TRUE(ring.Full());
    EXPECT_FALSE(ring.Push({{9, 0, 0, 0}})) << "refused, nothing overwritten";
    EXPECT_EQ(ring.Front().value[0], 0.0f);
    PlayerSample out{};
    EXPECT_TRUE(ring.Pop(&out));
    EXPECT_EQ(out.value[0], 0.0f);
    EXPECT_EQ(ring.Count(), 3);
    EXPECT_TRUE(ring.Push({{4, 0, 0, 0}})); // wraps into slot 0
    EXPECT_EQ(ring.Back().value[0], 4.0f);
    // Indices count from the oldest sample and not from the start of the block: slot 0 now holds
    // 4, yet At(0) is 1.
    EXPECT_EQ(ring.At(0).value[0], 1.0f);
    EXPECT_EQ(ring.Count(), 4);
    // A null target drops the sample. Pop answers false once the ring is empty, which ends the
    // loop.
    while (ring.Pop(nullptr)) {
    }
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(PlayerSampleRing_Get().capacity, 4);
    void* slots[18];
    // Filled with a non-null pointer first, so a slot the clear misses would show.
    for (void*& s : slots) s = &out;
    PointerSlots_Clear18(slots);
    for (void* s : slots) EXPECT_EQ(s, nullptr);
}

// At namespace scope because the observer lambda captures nothing and needs somewhere to leave the
// event.
UIScriptEvent g_posted{};

TEST(SupportRoutinesTest, BhvrPostEventPostsThePointerAndTheValue) {
    UIEvents_SetObserver([](const UIScriptEvent& event) { g_posted = event; });
    int target = 0;
    BhvrPostEvent(kUiEvtEnemyMeter, &target, -2);
    // Taken off before the checks, so events posted later do not overwrite the copy.
    UIEvents_SetObserver(nullptr);
    EXPECT_EQ(g_posted.id, kUiEvtEnemyMeter);
    // The pointer goes to argument 1 and the value to argument 2; arguments 0 and 3 stay zero.
    EXPECT_EQ(g_posted.args[0], 0u);
    EXPECT_EQ(g_posted.args[1], reinterpret_cast<uint64_t>(&target));
    EXPECT_EQ(g_posted.args[2], UiWord(-2));
    EXPECT_EQ(g_posted.args[3], 0u);
}

constexpr char kLevelWithHook[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
function OnUseWorld(level) Note("level") end
function OnSequenceSkipped(level) Note("skipped") end
)";
// Still defines order and Note, because the sub-object script calls Note and the test reads order
// from the level's state.
constexpr char kLevelWithoutHook[] = R"(
order = {}
function Note(text) order[#order + 1] = text end
)";
// Has no OnSequenceSkipped, so a broadcast of that hook adds the level's note alone.
constexpr char kSubObjectScript[] = R"(
function OnUseWorld(level, self) Note("sub") end
)";

class LevelHookBroadcastTest : public luatest::LuaServerFixture {
protected:
    // Adds the level client and two sub-objects made from the same record, activates the package,
    // the sub-objects and then the level, and attaches the scripts last. Any step that fails
    // answers null, so callers must check the result before using it.
    LuaLevelClient* StartLevel(const char* levelScript, const svrClientParm* record) {
        wadContext* wad = LoadLevelPackage("return {}", kSubObjectScript, levelScript);
        if (wad == nullptr) return nullptr;
        LuaContext* context = ContextOf(wad);
        svrImmediateScope immediate;
        svrClientList* level = AddLevelClient(wad, context);
        if (level == nullptr) return nullptr;
        LuaSubObjectClient* subs[2] = {};
        for (LuaSubObjectClient*& sub : subs) {
            // The casts are unchecked: the record passed in must describe a Lua sub-object.
            sub = static_cast<LuaSubObjectClient*>(
                static_cast<goClient*>(context->AddClientToContext(record, nullptr)));
            if (sub == nullptr) return nullptr;
        }
        if (!wads->Activate(wad)) return nullptr;
        for (LuaSubObjectClient* sub : subs)
            if (!context->ActivateClient(sub)) return nullptr;
        if (!context->ActivateClient(level)) return nullptr;
        LuaServer_AttachAll();
        return LuaLevelClientOf(wad);
    }
    // Copies the script's global order table into a vector and leaves the Lua stack as it found
    // it.
    static std::vector<std::string> Order(LuaLevelClient* level) {
        std::vector<std::string> got;
        lua_State* L = level->state;
        lua_getglobal(L, "order");
        // Starts at 1 as Note does, and stops at the first nil. If order is not a table the loop
        // never runs and the result is empty.
        for (int i = 1; lua_istable(L, -1); ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            // Copied before the pop, since Lua keeps the string's pointer valid only while the
            // value is on the stack.
            got.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return got;
    }
};

TEST_F(LevelHookBroadcastTest, ReachesTheRunningLevelScriptAndItsSubObjects) {
    luatest::SubObjectRecord record("sub.thing");
    LuaLevelClient* level = StartLevel(kLevelWithHook, record.Parm());
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(level->IsLive());
    // The broadcast must leave the level's stack balanced, or each hook would leak slots.
    const int top = lua_gettop(level->state);
    LuaBroadcastLevelHook("OnUseWorld");
    EXPECT_EQ(lua_gettop(level->state), top);
    const std::vector<std::string> order = Order(level);
    // The level's own script hears the hook first, then each of its two sub-objects.
    EXPECT_EQ(order, (std::vector<std::string>{"level", "sub", "sub"}));
    OnSequenceSkipped_Broadcast();
    EXPECT_EQ(Order(level).back(), "skipped") << "the skip's hook, which the sub-objects lack";
    EXPECT_EQ(Order(level).size(), order.size() + 1);
    // A client whose script has not started hears nothing.
    level->levelFlags &= static_cast<uint8_t>(~LuaLevelClient::kStarted);
    LuaBroadcastLevelHook("OnUseWorld");
    EXPECT_EQ(Order(level).size(), order.size() + 1);
}

TEST_F(LevelHookBroadcastTest, ALevelWithoutTheHookStillReachesItsSubObjects) {
    luatest::SubObjectRecord record("sub.thing");
    LuaLevelClient* level = StartLevel(kLevelWithoutHook, record.Parm());
    ASSERT_NE(level, nullptr);
    // Goes straight to one client instead of through the broadcast. The missing level function
    // must not end the call before the sub-objects are reached.
    LuaCallLevelHookOfClient(level, "OnUseWorld");
    EXPECT_EQ(Order(level), (std::vector<std::string>{"sub", "sub"}));
}

} // namespace
