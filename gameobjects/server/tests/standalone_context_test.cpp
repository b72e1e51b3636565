// Stand-alone contexts of the game-object server: made from a name and component requests, no
// package record behind them, found by name in their package and gone with it.
#include "core/memory/global_operators.h"
#include "core/memory/pooled_list.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client_block.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/tests/go_package_fixture.h"

#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace gotest;

// A server whose contexts hold nothing: only the component part of a stand-alone context.
class PlainContext : public svrContext<svrListContainer> {
public:
    using svrContext<svrListContainer>::svrContext;
    // The context has no clients of its own, so both factories give null and DestroyClient has
    // nothing to undo.
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
    svrClientList* CreateClient(const svrClientParm*, void*) override { return nullptr; }
    void DestroyClient(svrClientList*) override {}
};
class PlainServer : public svrMultiContext {
public:
    explicit PlainServer(int32_t id) : svrMultiContext(id) {}
    ~PlainServer() override {
        // The contexts must go in this destructor: once a base class destructor runs, the virtual
        // DeleteContext no longer reaches the override below. The scope makes the destruction
        // happen now instead of being queued on a server that is about to end.
        svrImmediateScope immediate;
        DestroyAllContexts();
    }
    svrContextBase* NewContext(const svrMultiClientParm* parm, void*) override {
        // For server 9 this is 0x90000009. It shows that the component is made from its own
        // request record and not from the word given for the stand-alone context, which is
        // 0x90000001 by default.
        EXPECT_EQ(parm->typeWord, 0x90000000u + uint32_t(serverId)) << "the request's own word";
        return new PlainContext(parm);
    }
    void DeleteContext(svrContextBase* context) override { delete context; }
};

// The caller's requests: 24-byte records {0x90000000 + server id, 0...}, freed after the call.
struct Requests {
    // Stays null until the first push, so an empty set of requests reaches the server as a null
    // list.
    PooledListHead* head = nullptr;
    // Sized once in the constructor and not grown afterwards: the list nodes point into these
    // arrays, and a reallocation would leave them dangling.
    std::vector<std::array<uint32_t, 6>> records;
    explicit Requests(std::initializer_list<uint8_t> servers) : records(servers.size()) {
        size_t i = 0;
        for (uint8_t id : servers) {
            // {5, 9} gives the words 0x90000005 and 0x90000009, each followed by five zero words.
            records[i] = {0x90000000u + id, 0, 0, 0, 0, 0};
            EXPECT_TRUE(PooledList::PushBackLazy(&head, records[i++].data()));
        }
    }
    // Runs before the records member is destroyed, so the nodes go before the arrays they point
    // at.
    ~Requests() { PooledList::Destroy(&head); }
};

// Three servers take part: the fixture's game-object server, which makes the stand-alone contexts,
// and the script server and the plain server, which supply component contexts for them.
class StandaloneContextTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        scripts_.Register();
        plain_.Register();
        package_ = LoadAndConstruct(LevelPackage([](tools::WadWriter&) {}));
        ASSERT_NE(package_, nullptr);
    }
    void TearDown() override {
        // The package's contexts go while their servers are still registered.
        {
            // The inner braces close the immediate scope before the base TearDown runs.
            svrImmediateScope immediate;
            wads->DestroyAllContexts();
        }
        GoServerTest::TearDown();
    }
    // Makes the context while the package is current, which is how it gets its ownerPackage. The
    // request records die when this returns, so the context must not keep pointers to them. The
    // result is null when the word is refused.
    goServerContext* Make(const char* name, std::initializer_list<uint8_t> servers,
                          uint32_t word = 0x90000001u) {
        Requests requests(servers);
        wads->PushContext(package_);
        goServerContext* made = goServer_CreateStandalone(word, StringHash64NoCase(name), requests.head);
        wads->PopContext();
        return made;
    }
    // Lists the server ids of a context's components in block order, passing over empty blocks.
    // Tests with several requests compare without regard to order.
    static std::vector<uint8_t> ComponentServers(svrContextBase* context) {
        std::vector<uint8_t> ids;
        svrForEachComponent(context->componentBlocks, [&](svrClient* c, svrServerBase*, uint32_t) {
            if (c != nullptr) ids.push_back(c->ServerId());
        });
        return ids;
    }

    goScriptServer scripts_;
    // The id 9 is the one the tests put in their requests to get a component from this server.
    PlainServer plain_{9};
    wadContext* package_ = nullptr;
};

TEST_F(StandaloneContextTest, EachRequestOfAServerThatExistsGivesAComponentContextOfIt) {
    // 17 names no server: skipped, the others still made.
    goServerContext* pause = Make("CTX_SwitchPause_Test", {5, 17, 9});
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(pause->ownerPackage, package_);
    // Made as "CTX_SwitchPause_Test" and looked up in lower case: both sides use a hash that
    // ignores case.
    EXPECT_EQ(goServerContext_FindClientByName(package_, "ctx_switchpause_test"), pause)
        << "found by its name, as a lookup makes its key";
    EXPECT_THAT(ComponentServers(pause), testing::UnorderedElementsAre(5, 9));
    svrContextBase* script = scripts_.GetCurrentContext();
    EXPECT_EQ(script, nullptr) << "the component contexts are current only while it is made";
    svrForEachComponent(pause->componentBlocks, [&](svrClient* c, svrServerBase*, uint32_t) {
        auto* component = static_cast<svrContextBase*>(c);
        EXPECT_EQ(component->componentOwner, pause);
        EXPECT_EQ(component->ownerPackage, package_);
        EXPECT_FALSE(component->IsActive());
    });

    // Activated, its components follow; pushed, they are current on their servers.
    EXPECT_TRUE(server->Activate(pause));
    svrForEachComponent(pause->componentBlocks, [&](svrClient* c, svrServerBase*, uint32_t) {
        EXPECT_TRUE(c->IsActive()) << int(c->ServerId());
    });
    // One push on the game-object server makes the component contexts current on their own
    // servers, and the one pop below takes them all off again.
    server->PushContext(pause);
    ASSERT_NE(scripts_.GetCurrentContext(), nullptr);
    EXPECT_EQ(scripts_.GetCurrentContext()->componentOwner, pause);
    EXPECT_EQ(plain_.GetCurrentContext()->componentOwner, pause);
    server->PopContext();
    EXPECT_EQ(plain_.GetCurrentContext(), nullptr);
    // The package's unload takes it and its components (the fixture checks no context is left).
}

TEST_F(StandaloneContextTest, AWordOfAnotherKindMakesNothingAndNoRequestsMakeABareContext) {
    // The request for server 9 is valid in both calls; it is the context's own word that is
    // refused.
    EXPECT_EQ(Make("CTX_Script", {9}, 0x90000005u), nullptr) << "a context word of another server";
    EXPECT_EQ(Make("CTX_Client", {9}, 0x00010001u), nullptr) << "no context word";
    // Both lists are added up because a component context starts out inactive: one left behind by
    // a refused call would show in the inactive count.
    EXPECT_EQ(plain_.activeContexts.count + plain_.inactiveContexts.count, 0);
    goServerContext* bare = Make("CTX_Bare", {});
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(ComponentServers(bare).empty());
}

TEST_F(StandaloneContextTest, ASecondOfTheSameNameIsItsOwnAndOutlivesTheFirst) {
    goServerContext* first = Make("CTX_Twice", {9});
    goServerContext* second = Make("CTX_Twice", {9});
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(plain_.inactiveContexts.count, 2) << "each has a component of its own";
    {
        // Destruction has to take place now, since the counts are checked right after.
        svrImmediateScope immediate;
        EXPECT_TRUE(server->Destroy(first));
    }
    EXPECT_EQ(plain_.inactiveContexts.count, 1) << "the first's component went with it";
    // Both contexts were entered under the same name, so the removal has to go by the context
    // itself; removing by name could have taken the second one's entry.
    EXPECT_EQ(goServerContext_FindClientByName(package_, "CTX_Twice"), second)
        << "the registry lost only the first's entry";
    EXPECT_THAT(ComponentServers(second), testing::ElementsAre(9));
}

} // namespace
