// Lookups from the current name scope with their fallback through the current package, and
// the dispatch of parms to the servers named in their identity words.
#include "resources/tests/resources_test_support.h"

#include "core/memory/global_operators.h"
#include "resources/wad_lookup.h"

namespace {

using restest::PackageTest;
using restest::Record;
using tools::MakeGuid;
using tools::WadWriter;

// The tests also use the ids just above it: 6 for the recorder that watches Create and 7 for
// ChildMaker. Id 17 stands for a server that was never registered.
constexpr uint8_t kServer = 5;

// The server must be registered before a test loads a package, because the parm handler asks the
// server named in the payload to build the parm and makes none when there is no such server.
class WadLookupTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        server = new restest::RecordServer(kServer);
        server->Register();
    }
    void TearDown() override {
        // Teardown mirrors SetUp: the server goes before the package fixture that was set up ahead
        // of it.
        delete server;
        PackageTest::TearDown();
    }

    // R_Dep holds CLI_Dep; R_Top, loaded while R_Dep is current, depends on it.
    void LoadPair() {
        // The asserts in this helper only leave the helper. A caller goes on after a failure with
        // dep or top possibly still null.
        Write("R_Dep",
              Wad("R_Dep", 2u << 20, 2,
                  [](WadWriter& w) { w.ClientParm("CLI_Dep", MakeGuid(1, 2, 3, 4), Record(kServer, 0)); }, 1,
                  {{kServer, 0, 0, 1}}));
        dep = LoadSync("R_Dep");
        ASSERT_NE(dep, nullptr);
        wads->PushContext(dep);
        Write("R_Top",
              Wad("R_Top", 2u << 20, 2,
                  [](WadWriter& w) { w.ClientParm("CLI_Top", MakeGuid(5, 6, 7, 8), Record(kServer, 0)); }, 1,
                  {{kServer, 0, 0, 1}}));
        top = LoadSync("R_Top");
        // Popped before the asserts, since a failing ASSERT returns at once and would leave dep
        // current for whatever runs next.
        wads->PopContext();
        ASSERT_NE(top, nullptr);
        ASSERT_TRUE(top->HasDependency(dep));
    }
    void DestroyPair() {
        // The dependent package goes first, so top never lists a destroyed dependency.
        Destroy(top);
        Destroy(dep);
    }

    restest::RecordServer* server = nullptr;
    wadContext* dep = nullptr;
    wadContext* top = nullptr;
};

// With no package current the names land in the permanent registry, so these lookups are answered
// without any dependency walk.
TEST_F(WadLookupTest, TheCurrentScopeAnswersWithoutAPackage) {
    ASSERT_EQ(wadCurrentContext(), nullptr);
    int value = 0;
    ASSERT_TRUE(wadRegisterName("CLI_Scoped", &value));
    EXPECT_FALSE(wadRegisterName("cli_scoped", &value)) << "the name is taken";
    // The null entry separates "stored as null" from "not stored". Both give a null pointer, and
    // only the found flag tells them apart.
    ASSERT_TRUE(wadRegisterName("CLI_Null", nullptr));
    EXPECT_EQ(wadLookupByName("cli_SCOPED"), &value);
    EXPECT_EQ(wadLookupByHash(StringHash64NoCase("CLI_Scoped")), &value);
    bool found = false;
    EXPECT_EQ(wadLookupByNameFound("CLI_Scoped", &found), &value);
    EXPECT_TRUE(found);
    EXPECT_EQ(wadLookupByNameFound("CLI_Null", &found), nullptr);
    EXPECT_TRUE(found) << "a stored null is a value";
    EXPECT_EQ(wadLookupByNameFound("CLI_Missing", &found), nullptr);
    EXPECT_FALSE(found);
    {
        restest::LogCapture log;
        EXPECT_EQ(wadFindHolderOfName("CLI_Scoped"), nullptr);
        EXPECT_TRUE(log.Contains("no current package"));
    }
    NameRegistry* permanent = NameRegistry_GetPermanent();
    // The permanent registry outlives this test, and CLI_Scoped points at a local variable, so
    // both names must be taken out again.
    EXPECT_TRUE(permanent->Remove("CLI_Scoped"));
    EXPECT_TRUE(permanent->Remove("CLI_Null"));
}

// Each lookup starts with top current, so CLI_Top is answered by top itself and CLI_Dep only
// through its dependency on dep.
TEST_F(WadLookupTest, MissesFallBackToTheCurrentPackageAndItsDependencies) {
    LoadPair();
    wads->PushContext(top);
    EXPECT_EQ(wadCurrentContext(), top);
    void* depParm = wadContext::LookupByName(dep, "CLI_Dep");
    ASSERT_NE(depParm, nullptr);
    EXPECT_EQ(wadLookupByName("CLI_Top"), wadContext::LookupByName(top, "CLI_Top"));
    EXPECT_EQ(wadLookupByName("cli_dep"), depParm) << "found in the dependency";
    bool found = false;
    EXPECT_EQ(wadLookupByNameFound("CLI_Dep", &found), depParm);
    EXPECT_TRUE(found);
    EXPECT_EQ(wadFindHolderOfName("CLI_Dep"), dep);
    EXPECT_EQ(wadFindHolderOfName("CLI_Top"), top);
    EXPECT_EQ(wadFindHolderOfName("CLI_Nowhere"), nullptr);

    // A permanent value counts as found only when it lies in some package's heap.
    void* inHeap = nullptr;
    {
        // Making dep's heap current for one allocation gives a pointer that lies inside a
        // package's heap, in contrast to the stack variable below.
        ScopedHeap packageHeap(dep->scope.heap);
        inHeap = Mem_GlobalAlloc(16, 16);
    }
    ASSERT_NE(inHeap, nullptr);
    int outside = 0;
    NameRegistry* permanent = NameRegistry_GetPermanent();
    ASSERT_TRUE(permanent->Add("PERM_InHeap", inHeap));
    ASSERT_TRUE(permanent->Add("PERM_Outside", &outside));
    EXPECT_EQ(wadLookupByNameFound("PERM_InHeap", &found), inHeap);
    EXPECT_TRUE(found);
    // The value still comes back while the flag says false, so a caller that tests only the
    // pointer sees a hit here.
    EXPECT_EQ(wadLookupByNameFound("PERM_Outside", &found), &outside);
    EXPECT_FALSE(found);
    EXPECT_EQ(wadLookupByName("PERM_Outside"), &outside);
    EXPECT_EQ(wadLookupByNameFound("CLI_Nowhere", &found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_TRUE(permanent->Remove("PERM_InHeap"));
    EXPECT_TRUE(permanent->Remove("PERM_Outside"));
    // Freed while dep still exists, because the block belongs to dep's heap.
    Mem_GlobalFree(inHeap);
    wads->PopContext();
    DestroyPair();
}

// A server whose parms bring a second parm along as a child of the open parent.
class ChildMaker : public restest::RecordServer {
public:
    ChildMaker() : RecordServer(kServer + 2) {}
    // The extra parm is added while the chunk's own parm is still being created. The handler
    // attaches its own parm only after this returns, so the parent receives the extra one first.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override {
        svrClientParm* parm = RecordServer::CreateClientParm(chunkHeader, record);
        ScopedHeap outside(nullptr);
        // The block comes from calloc and is freed by the destructor, so the maker has to outlive
        // the package whose parent lists it.
        extra = static_cast<svrClientParm*>(std::calloc(1, sizeof(svrClientParm)));
        extra->typeWord = kServer + 2;
        added = svrAddChildParm(extra);
        return parm;
    }
    ~ChildMaker() override { std::free(extra); }
    svrClientParm* extra = nullptr;
    bool added = false;
};

// CTX_Parent is opened by the begin mark, then the single CLI_Child chunk yields two children: one
// from svrAddChildParm and one from the handler.
TEST_F(WadLookupTest, ExtraParmsJoinTheOpenParent) {
    ChildMaker maker;
    maker.Register();
    Write("R_Kids", Wad("R_Kids", 2u << 20, 2,
                        [](WadWriter& w) {
                            w.BeginChildren().ClientParm("CTX_Parent", MakeGuid(9, 9, 9, 9),
                                                         Record(kServer, 0, 3, true));
                            w.ClientParm("CLI_Child", {}, Record(kServer + 2, 0));
                            w.EndChildren();
                        },
                        2, {{kServer, 0, 0, 1}, {kServer + 2, 0, 1, 1}}));
    wadContext* wad = LoadSync("R_Kids");
    ASSERT_NE(wad, nullptr);
    EXPECT_TRUE(maker.added);
    ASSERT_EQ(server->childCounts.size(), 1u);
    EXPECT_EQ(server->childCounts[0], 2) << "the extra parm and the chunk's own";
    Destroy(wad);
}

// Covers both directions of dispatch: a stored record reaches CreateClientParm of its server, and
// a finished parm reaches Create of its server.
TEST_F(WadLookupTest, ParmsGoToTheServerOfTheirFirstByte) {
    WadChunkHeader header{};
    std::strcpy(header.name, "CTX_Dispatch");
    const tools::ByteVector context = Record(kServer, 0, 3, true);
    svrClientParm* parm = svrCreateParmFor(&header, reinterpret_cast<const svrClientType*>(context.data()));
    ASSERT_NE(parm, nullptr);
    EXPECT_EQ(server->names.back(), "CTX_Dispatch");
    // Create is handed the parm and the owner as they came.
    struct CreateRecorder : restest::RecordServer {
        CreateRecorder() : RecordServer(kServer + 1) {}
        // Returning the address of a member lets the test check that the very same object comes
        // back through svrCreateFromParm.
        svrClient* Create(const svrClientParm* p, void* o) override {
            parm = p;
            owner = o;
            return &made;
        }
        const svrClientParm* parm = nullptr;
        void* owner = nullptr;
        svrClient made;
    } recorder;
    recorder.Register();
    svrClientParm forRecorder{};
    forRecorder.typeWord = kServer + 1;
    int owner = 0;
    EXPECT_EQ(svrCreateFromParm(&forRecorder, &owner), &recorder.made);
    EXPECT_EQ(recorder.parm, &forRecorder);
    EXPECT_EQ(recorder.owner, &owner);

    // Nothing is registered under 17, so both creating a parm and creating a client answer null
    // instead of failing harder.
    const tools::ByteVector stranger = Record(17, 0);
    EXPECT_EQ(svrCreateParmFor(&header, reinterpret_cast<const svrClientType*>(stranger.data())), nullptr);
    svrClientParm orphan{};
    orphan.typeWord = 17;
    EXPECT_EQ(svrCreateFromParm(&orphan, nullptr), nullptr);
    EXPECT_EQ(svrCreateFromParm(nullptr, nullptr), nullptr);

    // Outside a load no parent is open: nothing to add, nothing to pop.
    EXPECT_TRUE(svrAddChildParm(parm));
    // The cast holds because this parm was made from a context record, and context parms are built
    // as multi-client parms. The child list is still null, so the call above added nothing.
    EXPECT_EQ(static_cast<svrMultiClientParm*>(parm)->children, nullptr);
    svrPopParentParm(&header);
    // With no parent popped, no parm was handed back to the server for release.
    EXPECT_TRUE(server->released.empty());
}

} // namespace
