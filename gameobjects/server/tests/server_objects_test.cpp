// The server's object queries over a loaded package: category lists by name, objects of a
// record or template, objects made by name, and the parameter hook of template records.
#include "gameobjects/server/go_server.h"

#include "framework/server/svr_globals.h"
#include "gameobjects/tests/go_package_fixture.h"

namespace {

using namespace gotest;

// What the hook's doubles saw (plain storage: the tests' heaps go between tests).
struct HookedCalls {
    // Pointers are stored as given, without copying the text, so a caller passes strings that
    // outlive the test, such as literals.
    const char* calls[8];
    int count;
    // A ninth call is dropped and count stays at 8, so List never reads past the array; a test
    // expecting more than eight calls needs a larger one.
    void Add(const char* call) {
        if (count < 8) calls[count++] = call;
    }
    std::vector<std::string> List() const { return std::vector<std::string>(calls, calls + count); }
};
HookedCalls g_hooked;

// A component server whose parms are copies of their records and whose clients are never made.
class ParmServer : public svrMultiContext {
public:
    explicit ParmServer(int32_t id) : svrMultiContext(id) {}
    svrClient* Create(const svrClientParm*, void*) override { return nullptr; }
    svrContextBase* NewContext(const svrMultiClientParm*, void*) override { return nullptr; }
    void DeleteContext(svrContextBase*) override {}
    // The length comes from the chunk header in front of the record, so the copy holds exactly the
    // bytes the chunk announces, in a block aligned to 16.
    svrClientParm* CreateClientParm(const void* header, const svrClientType* record) override {
        const auto* h = static_cast<const WadChunkHeader*>(header);
        auto* copy = static_cast<uint8_t*>(ExternalFileLoader_AllocKept(h->length, 16));
        std::memcpy(copy, record, h->length);
        return reinterpret_cast<svrClientParm*>(copy);
    }
};

TEST(GoServerCategories, NamesFindTheirCategoryWholeAndCaseInsensitive) {
    const struct {
        const char* name;
        int32_t category;
    } cases[] = {{"VesMorning", 0}, {"vesfog", 1},   {"FXSunny", 2},   {"VesSun", 2}, {"VESSTORM", 3},
                 {"FXSnow", 4},     {"FXDragon", 5}, {"VesSnowy", -1}, {"FXSun", -1}, {"", -1}};
    // "VesSnowy" gives -1 although it starts with the category name "VesSnow": the whole name has
    // to match. Two spellings may share a category, as "FXSunny" and "VesSun" both give 2.
    for (const auto& c : cases) EXPECT_EQ(goServer_FindNameCategory(c.name), c.category) << c.name;
}

TEST_F(GoServerTest, RegisteredObjectsJoinTheCategoryTheirNameBeginsWith) {
    // The category name follows "GO" or "GOCal" and may have a tail: "GOCalVesFog2" lands in
    // category 1 and "GOVesSnow01" in 4. "GOCalNothing" and "GOPlain" belong to none.
    const char* names[] = {"GOVesSnow01",  "GOFXSunny_a", "GOCalVesFog2",
                           "GOCalNothing", "GOPlain",     "GOvesmorning"};
    wadContext* wad = LoadAndConstruct(LevelPackage([&](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
        for (uint32_t i = 0; i < std::size(names); ++i)
            w.ClientParm(names[i], G(0x211 + 16 * i), InstanceRecord(names[i]));
        w.EndChildren();
    }));
    ASSERT_NE(wad, nullptr);
    // Indexed by category; a null entry means that the category must be empty.
    const char* expected[kGoNameCategoryCount] = {"GOvesmorning", "GOCalVesFog2", "GOFXSunny_a",
                                                  nullptr,        "GOVesSnow01",  nullptr};
    for (int32_t i = 0; i < kGoNameCategoryCount; ++i) {
        goGameObject* found[4] = {};
        // The list has room for four while one object at most is expected, so a wrongly added
        // object shows up in the count.
        const int32_t n = goServer_CategoryObjects(wad, i, found, 4);
        ASSERT_EQ(n, expected[i] != nullptr ? 1 : 0) << i;
        if (n == 1) EXPECT_STREQ(found[0]->GetName(), expected[i]);
    }
}

TEST_F(GoServerTest, ObjectsAreFoundByRecordAndTemplateAndMadeByName) {
    auto* particles = new ParmServer(13);
    auto* behaviours = new ParmServer(3);
    // Both servers are registered before the load, because the records that name them by id are
    // turned into parms while the package is made.
    particles->Register();
    behaviours->Register();
    g_hooked = HookedCalls{};
    goSeamHooks hooks = Doubles();
    hooks.particlePrepare = [](svrClientParm*) { g_hooked.Add("particle"); };
    hooks.reactiveAssetHash = [](const svrClientParm*) -> uint64_t {
        g_hooked.Add("behaviour");
        return 0;
    };
    goSeams_Install(&hooks);
    wadContext* wad = LoadAndConstruct(LevelPackage(
        [](tools::WadWriter& w) {
            w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
            w.ClientParm("GO_A", G(0x211), InstanceRecord("GO_A", 0, {}, G(0x900)));
            w.ClientParm("GO_B", G(0x221), InstanceRecord("GO_B", 0, {}, G(0x900)));
            w.ClientParm("GO_C", G(0x231), InstanceRecord("GO_C"));
            w.EndChildren();
        },
        true,
        [](tools::WadWriter& w) {
            w.BeginChildren().ClientParm("TPL_Post", G(0x900), TemplateRecord());
            tools::ByteVector particle(64, 0), behaviour(64, 0);
            // The first byte of a record names its server: 13 goes to particles and 3 to
            // behaviours.
            particle[0] = 13;
            particle[2] = 3;
            behaviour[0] = 3;
            // Written between the template's BeginChildren and EndChildren, these two records need
            // no name or GUID to belong to TPL_Post.
            w.ClientParm("", tools::WadGuid{}, particle).ClientParm("", tools::WadGuid{}, behaviour);
            w.EndChildren();
        }));
    ASSERT_NE(wad, nullptr);
    // GO_A and GO_B both use the template, yet each double is noted a single time: the hook goes
    // with the template's record, not with the objects made from it.
    EXPECT_EQ(g_hooked.List(), (std::vector<std::string>{"particle", "behaviour"}))
        << "the template's hook ran once";
    const auto* post = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "TPL_Post"));
    ASSERT_NE(post, nullptr);

    // Two objects use this template; the one made first is returned. An unknown GUID or a null
    // package gives null.
    goGameObject* first = goServer_FindObjectByTemplateGuid(wad, ToGuid(G(0x900)), nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "GO_A");
    EXPECT_EQ(goServer_FindObjectByTemplateGuid(wad, ToGuid(G(0x999)), nullptr), nullptr);
    EXPECT_EQ(goServer_FindObjectByTemplateGuid(nullptr, ToGuid(G(0x900)), nullptr), nullptr);
    // GO_A and GO_B have instance records that merely refer to the template, so they do not count;
    // only an object made straight from the template can.
    EXPECT_EQ(goServer_CountTemplateObjects(), 0);

    // goServer_CreateObjectByName takes no package, so the one holding TPL_Post is made current
    // around the calls and popped again before the asserts can leave the test.
    wads->PushContext(wad);
    goGameObject* made = goServer_CreateObjectByName("TPL_Post");
    EXPECT_EQ(goServer_CreateObjectByName("TPL_None"), nullptr);
    wads->PopContext();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsActive());
    // Counted in the active lists of active contexts only.
    EXPECT_EQ(goServer_CountTemplateObjects(), goGameObject_GetContext(made)->IsActive() ? 1 : 0);

    PooledListNode* list = nullptr;
    // GO_C names no template and is left out. The list nodes belong to the caller, who gives them
    // back with Destroy.
    EXPECT_EQ(goServer_CollectObjectsOfRecord(post, &list), 3) << "GO_A, GO_B and the one made";
    PooledList::Destroy(&list);
    {
        svrImmediateScope immediate;
        wads->DestroyAllContexts();
    }
    // The servers are deleted after DestroyAllContexts, so the package is gone before the servers
    // that made its parms.
    delete particles;
    delete behaviours;
}

// A component server that notes the clients moved into its current context.
class MovingServer : public NullServer {
public:
    // Only notes the client and moves nothing, so the list shows exactly which clients were handed
    // to this server.
    void MoveClientToCurrent(svrClient* client) override { moved.push_back(client); }
    std::vector<svrClient*> moved;
};

TEST_F(GoServerTest, MovingAnObjectTreeMovesItsOtherClientsThroughTheirOwnServers) {
    auto* lights = new MovingServer;
    // Slot 9 is filled by hand and matches the type word 9 given to the light client below.
    svrServerTable[9] = lights;
    wadContext* wad = LoadAndConstruct(LevelPackage([](tools::WadWriter& w) {
        w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
        w.ClientParm("GO_Lit", G(0x211), InstanceRecord("GO_Lit"));
        w.EndChildren();
    }));
    ASSERT_NE(wad, nullptr);
    goGameObject* lit = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)))->ObjectAt(0);
    ASSERT_NE(lit, nullptr);
    svrMultiClientParm parm;
    parm.typeWord = 9u;
    {
        // The client lives on the stack in an inner scope, so it leaves lit before
        // DestroyAllContexts takes the object away.
        goClient light(&parm, lit);
        wads->PushContext(wad);
        goServer_MoveObjectTreeToCurrent(lit);
        wads->PopContext();
        // A single entry: the object itself does not pass through this server, only the client
        // that belongs to it.
        EXPECT_EQ(lights->moved, std::vector<svrClient*>{&light});
    }
    {
        svrImmediateScope immediate;
        wads->DestroyAllContexts();
    }
    // The slot is cleared before the delete, so the table never points to a deleted server.
    svrServerTable[9] = nullptr;
    delete lights;
}

TEST_F(GoServerTest, ATemplateRecordShorterThanItsFlagWordMakesNoTemplate) {
    wadContext* wad = LoadAndConstruct(LevelPackage(
        [](tools::WadWriter& w) {
            w.BeginChildren().ClientParm("CXT_A", G(0x200), ContextRecord());
            w.ClientParm("GO_A", G(0x211), InstanceRecord("GO_A", 0, {}, G(0x900)));
            w.EndChildren();
        },
        true,
        [](tools::WadWriter& w) {
            tools::ByteVector shortRecord;
            // The record is just its type word, 0x10001: server 1 in the low byte and sub-kind 1
            // from bit 16. It ends after four bytes, before the flags.
            tools::Put32(&shortRecord, 1u | (1u << 16));
            w.ClientParm("TPL_Short", G(0x900), shortRecord);
        }));
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(wadContext::LookupByName(wad, "TPL_Short"), nullptr);
    goGameObject* a = goServerContext_FindClientByGuid(wad, ToGuid(G(0x200)))->ObjectAt(0);
    ASSERT_NE(a, nullptr);
    // The object is still made; only its link to the refused template stays null.
    EXPECT_EQ(goRecord_AsInstance(a->parameters)->templateRecord, nullptr);
}

// What the attach double was handed.
struct AttachCall {
    const svrClientParm* templateRecord;
    const void* asset;
    bool assetInView;
    wadContext* owner;
};
struct AttachCalls {
    AttachCall calls[4];
    size_t count;
} g_attached;

TEST_F(GoServerTest, AReactiveBehaviourRecordHandsItsCreatureAndItsPackageToTheCameraAttach) {
    auto* behaviours = new ParmServer(3);
    behaviours->Register();
    goSeamHooks hooks = Doubles();
    // Byte 8 of the record picks the name: 0 gives the creature the package holds, anything else
    // the absent one.
    hooks.reactiveAssetHash = [](const svrClientParm* record) -> uint64_t {
        // The second behaviour record names a creature the package does not hold.
        return reinterpret_cast<const uint8_t*>(record)[8] == 0 ? StringHash64NoCase("CRT_Bear")
                                                                : StringHash64NoCase("CRT_Gone");
    };
    goSeams_Install(&hooks);
    g_attached = AttachCalls{};
    goServer_InstallTargetAttach(
        [](svrClientParm* t, const void* asset, const WadDataView& view, wadContext* owner) {
            // Whether the view holds the asset's first 16 bytes is asked during the call and kept
            // as a bool, so no view has to be stored.
            if (g_attached.count < 4)
                g_attached.calls[g_attached.count++] = {t, asset, view.Holds(asset, 16), owner};
            return 1;
        });
    wadContext* wad = LoadAndConstruct(LevelPackage(
        [](tools::WadWriter&) {}, true,
        [](tools::WadWriter& w) {
            // The creature loads before the template whose hook looks it up.
            w.DataPackage("PKG_Bear", {{"CRT_Bear", kGoTargetAssetType, tools::ByteVector(64, 0), {}, {}}});
            w.BeginChildren().ClientParm("TPL_Bear", G(0x900), TemplateRecord());
            tools::ByteVector found(64, 0), missing(64, 0);
            found[0] = missing[0] = 3;
            missing[8] = 1;
            w.ClientParm("", tools::WadGuid{}, found).ClientParm("", tools::WadGuid{}, missing);
            w.EndChildren();
        }));
    // Removed before the first assert, so a failing check cannot leave the double installed for
    // later tests.
    goServer_InstallTargetAttach(nullptr);
    ASSERT_NE(wad, nullptr);
    ASSERT_EQ(g_attached.count, 1u) << "only the creature the package holds";
    // The record handed over is the template's, not that of the behaviour whose hash led to the
    // creature.
    EXPECT_EQ(g_attached.calls[0].templateRecord, wadContext::LookupByName(wad, "TPL_Bear"));
    EXPECT_EQ(g_attached.calls[0].asset, Wad_FindAssetByName("CRT_Bear", wad, kGoTargetAssetType));
    EXPECT_TRUE(g_attached.calls[0].assetInView);
    EXPECT_EQ(g_attached.calls[0].owner, wad);
    {
        svrImmediateScope immediate;
        wads->DestroyAllContexts();
    }
    delete behaviours;
}

} // namespace
