// Client ids in a package's id registry: entered under the hash of the id path, replaced,
// ignored for sentinels, and removed from the package they entered when the client goes.
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_package_hooks.h"
#include "resources/tests/resources_test_support.h"

namespace {

struct IdClient : goAttachmentClient {
    using goAttachmentClient::goAttachmentClient;
};

class ClientIdTest : public restest::PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        goGameObject_InstallPackageHooks();
        Write("R_Ids", Wad("R_Ids", 2u << 20, 0, [](tools::WadWriter&) {}));
        wad = LoadSync("R_Ids");
        ASSERT_NE(wad, nullptr);
        parm.typeWord = 12;
        parm.animChannelFirst = 0xFFFF;
    }
    void TearDown() override {
        if (wad != nullptr) Destroy(wad);
        PackageTest::TearDown();
    }
    static GuidList PathOf(const Guid& id) { return GuidList_FromGuid(id); }
    svrClient* Find(const Guid& id) { return wadContext::FindByGuidPath(wad, nullptr, PathOf(id), -1); }

    wadContext* wad = nullptr;
    goAttachmentClientParm parm;
};

TEST_F(ClientIdTest, IdsEnterTheCurrentPackageAndLeaveIt) {
    const Guid kFirst{0x100, 1, 2, 3}, kSecond{0x100, 4, 5, 6};
    auto client = std::make_unique<IdClient>(&parm, nullptr);
    wads->PushContext(wad);
    client->SetId(kFirst);
    wads->PopContext();
    svrClient* asServerClient = client.get();
    EXPECT_EQ(Find(kFirst), asServerClient);

    struct Case {
        Guid id;
        bool replaces;
    };
    const Case cases[] = {
        {{0xBAAAAAAA, 0xAAAAAAAA, 7, 7}, false}, // sentinels change nothing
        {{0xBADBADBA, 0xDBADBAD0, 7, 7}, false},
        {kSecond, true},
    };
    for (const Case& c : cases) {
        client->SetId(c.id); // no package is current: the old entry still leaves its own
        EXPECT_EQ(client->id == c.id, c.replaces);
        EXPECT_EQ(Find(kFirst) == nullptr, c.replaces);
    }
    EXPECT_EQ(Find(kSecond), nullptr) << "entered nowhere: no package was current";

    wads->PushContext(wad);
    client->SetId(kSecond);
    wads->PopContext();
    EXPECT_EQ(Find(kSecond), asServerClient);
    client.reset();
    EXPECT_EQ(Find(kSecond), nullptr) << "a client that goes leaves the registry";

    // A zero id on a client without one changes nothing.
    IdClient fresh(&parm, nullptr);
    fresh.SetId(Guid{});
    EXPECT_EQ(fresh.idRegistry, nullptr);
}

TEST_F(ClientIdTest, TheKeyIsTheIdPathUnderTheOwnerAndThePackageLayerReadsIt) {
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    record.id = Guid{0x100, 0, 0, 1};
    std::strcpy(record.name, "GO_Holder");
    wads->PushContext(wad);
    auto* object = new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    IdClient client(&parm, object);
    client.SetId(Guid{0x100, 0, 0, 2});
    wads->PopContext();

    // The owner has no GUID path (no path of its own, no parent): the key is the client's id.
    EXPECT_NE(object->state & kGoStateNoIdPath, 0u);
    GuidList path = PathOf(client.id);
    svrClient* asServerClient = &client;
    EXPECT_EQ(wadContext::FindByGuidPath(wad, nullptr, path, 12), asServerClient);
    svrClient* objectClient = object;
    EXPECT_EQ(wadContext::FindByGuidPath(wad, nullptr, PathOf(record.id), 1), objectClient);

    const WadObjectHooks& hooks = Wad_GetObjectHooks();
    GuidList seen{};
    ASSERT_TRUE(hooks.clientIdPath(&client, &seen));
    EXPECT_TRUE(GuidList_Equals(seen, path));
    EXPECT_EQ(hooks.clientGameObject(&client), object);
    EXPECT_EQ(hooks.clientGameObject(object), object);
    EXPECT_STREQ(hooks.objectName(object), "GO_Holder");
    delete object;
    EXPECT_EQ(wadContext::FindByGuidPath(wad, nullptr, PathOf(record.id), 1), nullptr);
    EXPECT_EQ(client.owner, nullptr);
}

} // namespace
