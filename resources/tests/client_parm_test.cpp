// Client parm chunks: registration by name and GUID, the resource index, parents and children,
// references by GUID with the default-material fallback, and the data-component record view.
#include "resources/tests/resources_test_support.h"

#include "resources/wad_client_record.h"

#include <cstring>
#include <vector>

namespace {

using restest::PackageTest;
using restest::Record;
using tools::ByteVector;
using tools::MakeGuid;
using tools::WadWriter;

constexpr uint32_t kHeap = 2u << 20;
constexpr uint8_t kServer = 5;

class ClientParmTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        server = new restest::RecordServer(kServer);
        server->Register();
        objects = new restest::RecordServer(1);
        objects->Register();
    }
    void TearDown() override {
        delete server;
        delete objects;
        PackageTest::TearDown();
    }
    restest::RecordServer* server = nullptr;
    restest::RecordServer* objects = nullptr;
};

TEST_F(ClientParmTest, ParmsAreRegisteredByNameAndGuidAndIndexedByKind) {
    const std::vector<tools::ResourceRecord> index = {{kServer, 0, 0, 2}, {kServer, 1, 2, 2}, {9, 0, 4, 1}};
    Write("R_Parms", Wad(
                         "R_Parms", kHeap, 8,
                         [](WadWriter& w) {
                             w.ClientParm("CLI_A", MakeGuid(1, 1, 1, 1), Record(kServer, 0));
                             w.ClientParm("CLI_B", MakeGuid(2, 2, 2, 2), Record(kServer, 1));
                             w.ClientParm(" Blank", MakeGuid(3, 3, 3, 3), Record(kServer, 0));
                             w.ClientParm("CTX_Five", MakeGuid(4, 4, 4, 4), Record(kServer, 0, 3, true));
                             w.ClientParm("CTX_Object", MakeGuid(5, 5, 5, 5), Record(1, 0, 3, true));
                             w.ClientParm("CLI_Placeholder", MakeGuid(0xBADBADBA, 0xDBADBAD0, 1, 1),
                                          Record(kServer, 1));
                             w.ClientParm("CLI_NoServer", MakeGuid(6, 6, 6, 6), Record(17, 0));
                         },
                         5, index));
    wadContext* wad = LoadSync("R_Parms");
    ASSERT_NE(wad, nullptr);
    ASSERT_EQ(server->parms.size(), 5u);
    auto parm = [&](size_t i) { return static_cast<svrClientParm*>(server->parms[i]); };
    EXPECT_EQ(wadContext::LookupByName(wad, "CLI_A"), parm(0));
    EXPECT_EQ(wadContext::LookupByName(wad, "CLI_B"), parm(1));
    EXPECT_FALSE(wad->registry->Contains(" Blank")) << "a name beginning with a blank is not registered";
    EXPECT_EQ(wadContext::FindByGuid(wad, Guid{3, 3, 3, 3}, 0), parm(2)) << "but its GUID is entered";
    EXPECT_FALSE(wad->registry->Contains("CTX_Five"))
        << "a context parm of another server than 1 is not named";
    EXPECT_EQ(wadContext::FindByGuid(wad, Guid{4, 4, 4, 4}, 0), nullptr);
    EXPECT_EQ(wadContext::LookupByName(wad, "CTX_Object"), objects->parms[0])
        << "server 1 templates are named";
    EXPECT_EQ(wadContext::FindByGuid(wad, Guid{5, 5, 5, 5}, 0), objects->parms[0]);
    EXPECT_EQ(wadContext::FindByGuid(wad, Guid{0xBADBADBA, 0xDBADBAD0, 1, 1}, 0), nullptr);
    EXPECT_FALSE(wad->registry->Contains("CLI_NoServer")) << "no server: the chunk is done";

    const WadResourceIndex& resources = wad->WadParm()->index;
    wadResourceIter kindZero(&resources, kServer, 0);
    EXPECT_EQ(kindZero.Next(), parm(0));
    EXPECT_EQ(kindZero.Next(), parm(2));
    EXPECT_EQ(kindZero.Next(), nullptr);
    wadResourceIter anyKind(&resources, kServer, -1);
    int count = 0;
    while (anyKind.Next() != nullptr) ++count;
    EXPECT_EQ(count, 4) << "A, Blank, B and the placeholder";
    wadResourceIter none(&resources, 9, -1);
    EXPECT_EQ(none.Next(), nullptr) << "a record with no parms";
    EXPECT_EQ(resources.FindRecord(parm(1))->usedCount, 2u) << "B and the placeholder";
    Destroy(wad);
}

// A package's records need not be sorted: a server's walk takes its own records' entries and
// never another server's lying between them (whose parms may be gone by then).
TEST(WadResourceIndexTest, AWalkTakesOnlyTheEntriesOfItsRecords) {
    const WadResourceRecord records[] = {
        {kServer, 0, 0, 0, 0, 2, 0}, {9, 0, 0, 0, 2, 1, 0}, {kServer, 0, 1, 0, 3, 1, 0}};
    WadResourceIndex index{};
    ASSERT_TRUE(index.Init(reinterpret_cast<const uint8_t*>(records), 3, 4));
    svrClientParm a{}, b{}, other{}, c{};
    a.typeWord = b.typeWord = kServer;
    other.typeWord = 9;
    c.typeWord = kServer | (1u << 16);
    for (svrClientParm* parm : {&a, &b, &other, &c}) ASSERT_GE(index.Append(parm, Guid{}), 0);
    const svrClientParm* gone[] = {&b};
    index.Remove(gone, 1);
    struct Case {
        uint8_t server;
        int32_t kind;
        std::vector<const svrClientParm*> parms;
    } const cases[] = {
        {kServer, -1, {&a, &c}}, {kServer, 1, {&c}}, {9, -1, {&other}}, {0, -1, {&a, &other, &c}}};
    for (const Case& k : cases) {
        wadResourceIter it(&index, k.server, k.kind);
        std::vector<const svrClientParm*> seen;
        while (const svrClientParm* parm = it.Next()) seen.push_back(parm);
        EXPECT_EQ(seen, k.parms) << int(k.server) << " " << k.kind;
    }
    index.Release();
}

// A context's parms leave together, in any order, spread over records, with strays among them:
// exactly their entries go.
TEST(WadResourceIndexTest, ManyParmsForgottenTogetherClearOnlyTheirOwnEntries) {
    const WadResourceRecord records[] = {
        {kServer, 0, 0, 0, 0, 6, 0}, {9, 0, 0, 0, 6, 2, 0}, {kServer, 0, 1, 0, 8, 2, 0}};
    WadResourceIndex index{};
    ASSERT_TRUE(index.Init(reinterpret_cast<const uint8_t*>(records), 3, 10));
    svrClientParm p[6]{}, q[2]{}, c[2]{}, stray{};
    for (svrClientParm& parm : p) parm.typeWord = kServer;
    for (svrClientParm& parm : q) parm.typeWord = 9;
    for (svrClientParm& parm : c) parm.typeWord = kServer | (1u << 16);
    stray.typeWord = 7;
    for (svrClientParm* parm : {&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &q[0], &q[1], &c[0], &c[1]})
        ASSERT_GE(index.Append(parm, Guid{1, 2, 3, 4}), 0);
    const svrClientParm* gone[] = {&p[4], &c[1], nullptr, &p[0], &stray, &q[1], &p[2], &p[4]};
    index.Remove(gone, 8);
    wadResourceIter it(&index, 0, -1);
    std::vector<const svrClientParm*> kept;
    while (const svrClientParm* parm = it.Next()) kept.push_back(parm);
    EXPECT_EQ(kept, (std::vector<const svrClientParm*>{&p[1], &p[3], &p[5], &q[0], &c[0]}));
    index.Release();
}

TEST_F(ClientParmTest, ChildrenJoinTheirParentAndTheParentIsReportedAtItsEnd) {
    const std::vector<tools::ResourceRecord> index = {{kServer, 0, 0, 4}};
    Write("R_Kids", Wad(
                        "R_Kids", kHeap, 4,
                        [](WadWriter& w) {
                            w.ClientParm("CLI_Shared", MakeGuid(7, 7, 7, 7), Record(kServer, 0));
                            w.BeginChildren().ClientParm("CTX_Parent", MakeGuid(8, 8, 8, 8),
                                                         Record(kServer, 0, 3, true));
                            w.ClientParm("CLI_One", {}, Record(kServer, 0));
                            w.ClientParm("CLI_Two", {}, Record(kServer, 0));
                            w.ClientRef("", MakeGuid(7, 7, 7, 7));  // found by GUID, becomes a child too
                            w.ClientRef("", MakeGuid(99, 0, 0, 0)); // not found: adds nothing
                            w.EndChildren();
                        },
                        4, index));
    wadContext* wad = LoadSync("R_Kids");
    ASSERT_NE(wad, nullptr);
    ASSERT_EQ(server->released.size(), 1u);
    auto* parent = static_cast<svrMultiClientParm*>(server->released[0]);
    EXPECT_EQ(parent, server->parms[1]);
    EXPECT_EQ(server->childCounts, std::vector<int>{3});
    EXPECT_EQ(parent->children->prev->value, server->parms[0])
        << "the shared parm found by GUID is the last child";
    EXPECT_EQ(wadContext::CreateClientsFromGuid(wad, nullptr, nullptr), 0)
        << "no parm under the placeholder GUID";
    Destroy(wad);
}

/// A context that reports whether loading told it to stop creating clients.
class StopContext : public svrContext<svrListContainer> {
public:
    StopContext(const svrMultiClientParm* contextParm, bool aborted)
        : svrContext<svrListContainer>(contextParm), aborted_(aborted) {}
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
    svrClientList* CreateClient(const svrClientParm*, void*) override { return nullptr; }
    void DestroyClient(svrClientList*) override {}
    bool CreationAborted() const override { return aborted_; }

private:
    bool aborted_;
};

/// Makes StopContexts; the one made as number `abortAt` (1-based) reports an aborted creation.
class StoppingServer : public restest::RecordServer {
public:
    explicit StoppingServer(int32_t id) : restest::RecordServer(id) {}
    svrContextBase* NewContext(const svrMultiClientParm* contextParm, void*) override {
        ScopedHeap outside(nullptr);
        ++made;
        return new StopContext(contextParm, made == abortAt);
    }
    void DeleteContext(svrContextBase* context) override {
        ScopedHeap outside(nullptr);
        delete static_cast<StopContext*>(context);
    }
    int made = 0;
    int abortAt = 0;
};

TEST_F(ClientParmTest, CreatingTheChildrenOfAGuidStopsAfterAnAbortedContext) {
    constexpr uint8_t kStopServer = 7;
    const Guid parent{8, 8, 8, 8};
    Write("R_Stop", Wad("R_Stop", kHeap, 4, [](WadWriter& w) {
              w.BeginChildren().ClientParm("CTX_Parent", MakeGuid(8, 8, 8, 8), Record(1, 0, 3, true));
              for (int i = 0; i < 3; ++i) w.ClientParm("", {}, Record(kStopServer, 0, 3, true));
              w.EndChildren();
          }));
    const struct {
        int abortAt;
        int32_t handled;
    } cases[] = {{0, 3}, {1, 1}, {2, 2}, {3, 3}};
    for (const auto& c : cases) {
        StoppingServer stopping(kStopServer);
        stopping.Register();
        wadContext* wad = LoadSync("R_Stop");
        ASSERT_NE(wad, nullptr);
        stopping.abortAt = c.abortAt;
        {
            svrImmediateScope immediate;
            EXPECT_EQ(wadContext::CreateClientsFromGuid(wad, &parent, nullptr), c.handled) << c.abortAt;
        }
        EXPECT_EQ(stopping.made, c.handled) << "nothing is created after the aborted context";
        {
            svrImmediateScope immediate;
            stopping.DestroyAllContexts();
        }
        Destroy(wad);
        objects->released.clear();
    }
}

TEST_F(ClientParmTest, AReferenceWithoutGuidFallsBackToTheDefaultMaterial) {
    const std::vector<tools::ResourceRecord> index = {{kServer, 0, 0, 1}};
    Write("R_System",
          Wad(
              "R_System", kHeap, 1,
              [](WadWriter& w) { w.ClientParm("MAT_00000000DEFA0017", {}, Record(kServer, 0)); }, 1, index));
    wadContext* system = LoadSync("R_System");
    ASSERT_NE(system, nullptr);
    {
        svrImmediateScope immediate;
        wads->Activate(system);
    }
    Write("R_Mat", Wad("R_Mat", kHeap, 1, [](WadWriter& w) {
              w.BeginChildren().ClientParm("", {}, Record(kServer, 0, 3, true));
              w.ClientRef("", {}, kWadChunkFlagDefaultMaterial);
              w.ClientRef("", {}); // without the flag nothing is added
              w.EndChildren();
          }));
    wadContext* wad = LoadSync("R_Mat");
    ASSERT_NE(wad, nullptr);
    ASSERT_EQ(server->released.size(), 1u);
    auto* parent = static_cast<svrMultiClientParm*>(server->released[0]);
    ASSERT_EQ(server->childCounts, std::vector<int>{1});
    EXPECT_EQ(parent->children->next->value, server->parms[0]);
    Destroy(wad);
    Destroy(system);
}

TEST_F(ClientParmTest, ARefusedParmIsPassedOver) {
    server->refuse = true;
    Write("R_Refuse", Wad("R_Refuse", kHeap, 1, [](WadWriter& w) {
              w.ClientParm("CLI", MakeGuid(1, 2, 3, 4), Record(kServer, 0));
          }));
    wadContext* wad = LoadSync("R_Refuse");
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(server->names, std::vector<std::string>{"CLI"});
    EXPECT_FALSE(wad->registry->Contains("CLI"));
    Destroy(wad);
}

// The data-component record view

ByteVector ClientRecord(uint32_t type, uint32_t defaultLength, uint32_t dataSize, uint32_t align,
                        std::vector<uint32_t> fixups, std::vector<uint32_t> links, ByteVector defaults) {
    ByteVector bytes(88, 0);
    tools::Set32(&bytes, 0, kServer);
    bytes[16] = 3;
    tools::Put32(&bytes, type);
    tools::Put32(&bytes, defaultLength);
    tools::Put32(&bytes, dataSize);
    tools::Put32(&bytes, align);
    tools::Put16(&bytes, static_cast<uint16_t>(fixups.size()));
    tools::Put16(&bytes, static_cast<uint16_t>(links.size()));
    for (uint32_t f : fixups) tools::Put32(&bytes, f);
    for (uint32_t l : links) tools::Put32(&bytes, l);
    bytes.insert(bytes.end(), defaults.begin(), defaults.end());
    return bytes;
}

TEST(WadClientRecordTest, ParsesOnlyWhatThePayloadHolds) {
    ByteVector defaults(48, 0);
    tools::Set32(&defaults, 4, 8); // the link field at 4 names the text at 8
    const char text[] = "01234567-89AB-CDEF-0123-456789ABCDEF";
    std::memcpy(defaults.data() + 8, text, sizeof text);
    const ByteVector good = ClientRecord(41, 48, 40, 0, {16}, {4}, defaults);
    WadClientRecordView view{};
    const char* reason = nullptr;
    ASSERT_TRUE(WadClientRecord_Parse(good.data(), static_cast<uint32_t>(good.size()), 1198, &view, &reason))
        << reason;
    EXPECT_EQ(view.auxIndex, 3);
    EXPECT_EQ(view.typeIndex, 41u);
    EXPECT_EQ(view.dataAlign, 4u) << "values below 5 read as 4";
    EXPECT_EQ(view.Fixup(0), 16u);
    EXPECT_STREQ(view.LinkText(0), text);
    EXPECT_TRUE(view.defaultsCoverData);

    struct Row {
        const char* name;
        ByteVector bytes;
        const char* reason;
    };
    const std::vector<Row> rows = {
        {"short", ByteVector(90, 0), "shorter than its head"},
        {"type", ClientRecord(1198, 0, 0, 4, {}, {}, {}), "type outside the schema"},
        {"align", ClientRecord(1, 0, 0, 24, {}, {}, {}), "alignment"},
        {"defaults past", ClientRecord(1, 64, 0, 4, {}, {}, ByteVector(16, 0)), "runs past the payload"},
        {"fixup past", ClientRecord(1, 16, 0, 4, {12}, {}, ByteVector(16, 0)), "fixup outside"},
        {"link past", ClientRecord(1, 16, 0, 4, {}, {14}, ByteVector(16, 0)), "link outside"},
    };
    for (const Row& row : rows) {
        EXPECT_FALSE(WadClientRecord_Parse(row.bytes.data(), static_cast<uint32_t>(row.bytes.size()), 1198,
                                           &view, &reason))
            << row.name;
        EXPECT_NE(std::string(reason).find(row.reason), std::string::npos) << row.name << ": " << reason;
    }
    // A link whose text runs to the end without a terminator is no text.
    ByteVector open(16, 'A');
    tools::Set32(&open, 0, 4);
    const ByteVector unterminated = ClientRecord(1, 16, 0, 4, {}, {0}, open);
    ASSERT_TRUE(WadClientRecord_Parse(unterminated.data(), static_cast<uint32_t>(unterminated.size()), 1198,
                                      &view, nullptr));
    EXPECT_EQ(view.LinkText(0), nullptr);
}

} // namespace
