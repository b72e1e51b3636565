// Corrupt packages are refused with an error naming package and chunk; what the refused load
// made is released and the package loaded before it keeps what it had.
#include "resources/tests/resources_test_support.h"

#include "core/memory/mem_config.h"
#include "core/text/string_hash.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

using restest::PackageTest;
using tools::Bytes32;
using tools::ByteVector;
using tools::WadWriter;

constexpr uint32_t kCorruptPackageHeap = 2u << 20;
constexpr uint8_t kCorruptPackageServer = 5;

struct Case {
    const char* name;
    std::function<ByteVector()> bytes;
    const char* message; // a part of the logged reason
};

class CorruptPackageTest : public PackageTest {
protected:
    void SetUp() override {
        PackageTest::SetUp();
        server = new restest::RecordServer(kCorruptPackageServer);
        server->Register();
        // A package loaded before, current while the corrupt ones load.
        Write("R_Base", Wad("R_Base", kCorruptPackageHeap, 1, [](WadWriter& w) {
                  w.NamedBlob("BLOB_Base", Bytes32({1, 2, 3}));
                  w.DataPackage("PKG_Base", {{"AST_Base", -1, Bytes32({77})}});
              }));
        base = LoadSync("R_Base");
        ASSERT_NE(base, nullptr);
        wads->PushContext(base);
    }
    void TearDown() override {
        wads->PopContext();
        Destroy(base);
        delete server;
        PackageTest::TearDown();
    }

    /// The chunks of a well-formed package of every kind the handlers take.
    static WadWriter Full(const std::function<void(WadWriter&)>& extra = {}) {
        const std::vector<tools::ResourceRecord> index = {{kCorruptPackageServer, 0, 0, 2}};
        return Wad(
            "R_Full", kCorruptPackageHeap, 8,
            [&](WadWriter& w) {
                w.ClientParm("CLI_A", tools::MakeGuid(1, 2, 3, 4), restest::Record(kCorruptPackageServer, 0));
                w.BeginChildren().ClientParm("CLI_Parent", tools::MakeGuid(5, 6, 7, 8),
                                             restest::Record(kCorruptPackageServer, 0, 3, true));
                w.ClientParm("CLI_B", tools::MakeGuid(9, 9, 9, 9), restest::Record(kCorruptPackageServer, 0))
                    .EndChildren();
                w.ClientAliases("CLI_A", {{"CLI_A_Alias", tools::MakeGuid(7, 7, 7, 7)}});
                w.NamedValue("VAL", 3).NamedBlob("BLOB", Bytes32({5})).EmbeddedFile("f.txt", Bytes32({6}));
                tools::Asset a{"AST_A", 41, ByteVector(32, 0)};
                a.pointers = {{0, 16}};
                a.links = {{8, "AST_Base"}};
                w.DataPackage("PKG_Full", {a, {"AST_B", -1, Bytes32({8})}});
                if (extra) extra(w);
            },
            2, index);
    }

    restest::RecordServer* server = nullptr;
    wadContext* base = nullptr;
};

// Bytes of a writer with one 32-bit field changed at `offset`.
ByteVector Patched(ByteVector bytes, size_t offset, uint32_t value) {
    tools::Set32(&bytes, offset, value);
    return bytes;
}

TEST_F(CorruptPackageTest, TheFullPackageLoadsAndUnloadsCleanly) {
    const restest::Counts before = Snapshot();
    const int32_t baseEntries = base->registry->Count();
    Write("R_Full", Full());
    wadContext* wad = LoadSync("R_Full");
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(base->registry->Count(), baseEntries + 1) << "the new parm registered in the current package";
    EXPECT_NE(wadContext::LookupByName(wad, "CLI_A_Alias"), nullptr);
    EXPECT_EQ(wadContext::LookupByName(wad, "CLI_A_Alias"), wadContext::LookupByName(wad, "CLI_A"));
    EXPECT_EQ(server->childCounts, std::vector<int>{1}) << "the parent heard of its one child at its end";
    Destroy(wad);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(base->registry->Count(), baseEntries);
}

TEST_F(CorruptPackageTest, EveryCutIsRefusedAndLeavesNothingBehind) {
    // The test's own copies live outside the engine heaps, whose use is compared.
    std::unique_ptr<WadWriter> full;
    std::vector<size_t> cuts;
    {
        ScopedHeap outside(nullptr);
        full = std::make_unique<WadWriter>(Full());
        cuts.assign(full->ChunkStarts().begin() + 1, full->ChunkStarts().end());
        // Inside a header and inside payloads too.
        for (size_t start : full->ChunkStarts()) cuts.push_back(start + 40);
        cuts.push_back(full->Bytes().size() - 8);
    }
    const ByteVector& bytes = full->Bytes();
    const restest::Counts before = Snapshot();
    const int32_t baseEntries = base->registry->Count();
    for (size_t cut : cuts) {
        if (cut >= bytes.size()) continue;
        {
            ScopedHeap outside(nullptr);
            WriteBytes("R_Cut", ByteVector(bytes.begin(), bytes.begin() + static_cast<long>(cut)));
        }
        restest::LogCapture log;
        EXPECT_FALSE(ExternalFileLoader_Load("R_Cut", kWadLoadSync)) << "cut at " << cut;
        EXPECT_TRUE(ExternalFileLoader_LastLoadFailed()) << "cut at " << cut;
        EXPECT_TRUE(log.Contains("package 'R_Cut' refused at chunk"))
            << "cut at " << cut << ": " << log.All();
        EXPECT_EQ(Snapshot(), before) << "cut at " << cut;
        EXPECT_EQ(base->registry->Count(), baseEntries) << "cut at " << cut;
        EXPECT_EQ(wads->inactiveContexts.count, 1) << "cut at " << cut;
    }
    EXPECT_EQ(Wad_FindAssetByName("AST_Base", base, -1), Wad_FindAssetByName("AST_Base", nullptr, -1));
    EXPECT_EQ(base->packages->nextInWad, nullptr) << "no package was added to the older package";
}

TEST_F(CorruptPackageTest, CorruptChunksAreRefused) {
    ScopedHeap outsideForTheTable(nullptr);
    const std::vector<Case> cases = {
        {"unknown type", [] { return Full([](WadWriter& w) { w.Chunk(99, "X", Bytes32({1})); }).Bytes(); },
         "unknown chunk type 99"},
        {"control bytes in the chunk's name",
         [] { return Full([](WadWriter& w) { w.Chunk(99, "X\x1b[2J\n", Bytes32({1})); }).Bytes(); },
         "'X\\x1B[2J\\x0A'"},
        {"length past the end",
         [] {
             WadWriter w = Full();
             return Patched(w.Bytes(), w.ChunkStarts().back() + 4, 0x7FFFFFF0);
         },
         "runs past the end"},
        {"debug length past the end",
         [] {
             return Full([](WadWriter& w) { w.RawChunk(7, 0x0800, 4, "D", Bytes32({0x10000000}), false); })
                 .Bytes();
         },
         "debug block"},
        {"asset count past the payload",
         [] {
             return Full([](WadWriter& w) {
                        w.Package("PKG_X").PackageData("PKG_X", ByteVector(16, 0));
                        w.Chunk(13, "PKG_X", Bytes32({1000, 0}));
                    })
                 .Bytes();
         },
         "asset count runs past"},
        {"asset offset outside the data",
         [] {
             return Full([](WadWriter& w) {
                        w.Package("PKG_X").PackageData("PKG_X", ByteVector(16, 0));
                        w.AssetTable("PKG_X", {{"AST_X", 64, -1}});
                    })
                 .Bytes();
         },
         "asset offset outside"},
        {"type count above the schema",
         [] {
             return Full([](WadWriter& w) {
                        w.Package("PKG_X").PackageData("PKG_X", ByteVector(16, 0));
                        w.Chunk(35, "PKG_X", Bytes32({100000, 0, 0}));
                    })
                 .Bytes();
         },
         "more types than the schema"},
        {"type entry past its offsets",
         [] {
             return Full([](WadWriter& w) {
                        w.Package("PKG_X").PackageData("PKG_X", ByteVector(16, 0));
                        w.Chunk(35, "PKG_X", Bytes32({1, 5, 0, 0}));
                    })
                 .Bytes();
         },
         "runs past the offsets"},
        {"link name outside the payload",
         [] {
             return Full([](WadWriter& w) {
                        w.Package("PKG_X").PackageData("PKG_X", ByteVector(16, 0));
                        w.Chunk(14, "PKG_X", Bytes32({1, 0, 4000}));
                    })
                 .Bytes();
         },
         "link name outside"},
        {"link name without a terminator",
         [] {
             return Full([](WadWriter& w) {
                        w.Package("PKG_X").PackageData("PKG_X", ByteVector(16, 0));
                        w.Chunk(14, "PKG_X", Bytes32({1, 0, 12, 0x41414141}));
                    })
                 .Bytes();
         },
         "without its terminator"},
        {"link target outside the data",
         [] {
             return Full([](WadWriter& w) {
                        w.Package("PKG_X").PackageData("PKG_X", ByteVector(16, 0));
                        w.AssetLinks("PKG_X", {{12, "AST_Base"}});
                    })
                 .Bytes();
         },
         "link target outside"},
        {"fixup outside the data",
         [] {
             return Full([](WadWriter& w) {
                        w.Package("PKG_X").PackageData("PKG_X", ByteVector(16, 0));
                        w.PointerFixups("PKG_X", {12});
                    })
                 .Bytes();
         },
         "fixup outside"},
        {"fixup pointing outside the data",
         [] {
             return Full([](WadWriter& w) {
                        ByteVector data(16, 0);
                        tools::Set64(&data, 0, 0x1000000);
                        w.Package("PKG_X").PackageData("PKG_X", data);
                        w.PointerFixups("PKG_X", {0});
                    })
                 .Bytes();
         },
         "fixup points outside"},
        {"overlapping fixups",
         [] {
             return Full([](WadWriter& w) {
                        w.Package("PKG_X").PackageData("PKG_X", ByteVector(32, 0));
                        w.PointerFixups("PKG_X", {0, 4});
                    })
                 .Bytes();
         },
         "fixups overlap"},
        {"data before its package",
         [] { return Full([](WadWriter& w) { w.PackageData("PKG_Y", ByteVector(16, 0)); }).Bytes(); },
         "comes before the package"},
        {"alias count past the payload",
         [] { return Full([](WadWriter& w) { w.Chunk(46, "CLI_A", Bytes32({50})); }).Bytes(); },
         "alias count runs past"},
        {"wad parm index past its payload",
         [] {
             WadWriter w;
             w.BeginScope("WAD_R_Bad", kCorruptPackageHeap, 0);
             ByteVector parm = Bytes32({0x80000016, 0, 0, 0, 0, 0, 0, 0, 40, 0});
             w.ClientParm("WAD_R_Bad", {}, parm).BeginContext("WAD_R_Bad").EndScope();
             return w.Bytes();
         },
         "index records run past"},
        {"wad parm record past its entries",
         [] {
             WadWriter w;
             w.BeginScope("WAD_R_Bad", kCorruptPackageHeap, 0)
                 .WadParm("WAD_R_Bad", {}, 0, 2, {{kCorruptPackageServer, 0, 1, 5}});
             w.BeginContext("WAD_R_Bad").EndScope();
             return w.Bytes();
         },
         "reserves entries past"},
        {"resource index record full",
         [] {
             return Full([](WadWriter& w) {
                        w.ClientParm("CLI_C", {}, restest::Record(kCorruptPackageServer, 0));
                        w.ClientParm("CLI_D", {}, restest::Record(kCorruptPackageServer, 0));
                    })
                 .Bytes();
         },
         "no room in the resource index"},
        {"scope of too many GUIDs",
         [] {
             WadWriter w;
             w.BeginScope("WAD_R_Bad", kCorruptPackageHeap, 0xFFFFFFF0u).EndScope();
             return w.Bytes();
         },
         "could not be made"},
        {"scope payload too short",
         [] {
             WadWriter w;
             w.Chunk(21, "WAD_R_Bad", Bytes32({0}));
             return w.Bytes();
         },
         "a scope needs 8 bytes"},
        {"end of a scope that is not open", [] { return WadWriter().EndScope().Bytes(); }, "not open"},
        {"package declared outside a scope",
         [] { return WadWriter().WadParm("WAD_R_Loose", {}).BeginContext("WAD_R_Loose").Bytes(); },
         "outside a name scope"},
        {"end of children without a parent",
         [] { return Full([](WadWriter& w) { w.EndChildren(); }).Bytes(); }, "no parent is open"},
        {"children nested too deep",
         [] {
             return Full([](WadWriter& w) {
                        for (int i = 0; i < 17; ++i)
                            w.BeginChildren().ClientParm("", {},
                                                         restest::Record(kCorruptPackageServer, 0, 3, true));
                    })
                 .Bytes();
         },
         "deeper than 16"},
        {"package begun a second time",
         [] { return Full([](WadWriter& w) { w.BeginContext("WAD_R_Full"); }).Bytes(); }, "second time"},
        {"a required external file is missing",
         [] {
             return Full([](WadWriter& w) { w.OpenExternal(31, "nothing_here").CloseExternal(); }).Bytes();
         },
         "is missing"},
        {"external files nested three deep",
         [] {
             return Full([](WadWriter& w) {
                        w.OpenExternal(52, "a").OpenExternal(52, "b").OpenExternal(52, "c");
                    })
                 .Bytes();
         },
         "nest deeper than 2"},
    };
    Mem_PopHeap(); // the loads run with the heap they would have
    const restest::Counts before = Snapshot();
    const int32_t baseEntries = base->registry->Count();
    for (const Case& c : cases) {
        {
            ScopedHeap outside(nullptr);
            WriteBytes("R_Bad", c.bytes());
        }
        restest::LogCapture log;
        const WadLoadResult result = ExternalFileLoader_Load("R_Bad", kWadLoadSync);
        EXPECT_EQ(result.status, eWadLoadStatus::kRefused) << c.name;
        EXPECT_NE(result.reason[0], '\0') << c.name;
        EXPECT_EQ(ExternalFileLoader_LastResult().status, eWadLoadStatus::kRefused) << c.name;
        EXPECT_TRUE(ExternalFileLoader_LastLoadFailed()) << c.name;
        EXPECT_TRUE(log.Contains("package 'R_Bad' refused at chunk " + std::to_string(result.chunkIndex)))
            << c.name << ": " << log.All();
        EXPECT_TRUE(log.Contains(c.message)) << c.name << ": " << log.All();
        EXPECT_EQ(log.All().find('\x1b'), std::string::npos) << c.name << ": printed escaped";
        EXPECT_EQ(Snapshot(), before) << c.name;
        EXPECT_EQ(base->registry->Count(), baseEntries) << c.name;
        EXPECT_EQ(WadChunkHandlers_ParentDepth(), 0) << c.name;
    }
    Mem_PushHeap(nullptr); // for the scope's pop
}

// No server has this id in these tests: its parms are never made.
constexpr uint8_t kUnknownServer = 23;

TEST_F(CorruptPackageTest, ChildrenNestSixteenDeepAndNoDeeper) {
    // A parent whose parm is not made still counts as a level.
    for (const bool innermostUnknown : {false, true}) {
        for (int depth : {16, 17}) {
            Write("R_Nest", Wad("R_Nest", kCorruptPackageHeap, 0, [depth, innermostUnknown](WadWriter& w) {
                      for (int i = 0; i < depth; ++i) {
                          const bool unknown = innermostUnknown && i == depth - 1;
                          w.BeginChildren().ClientParm(
                              "", {},
                              restest::Record(unknown ? kUnknownServer : kCorruptPackageServer, 0, 3, true));
                      }
                      w.ClientParm("", {}, restest::Record(kCorruptPackageServer, 0, 3, true));
                      for (int i = 0; i < depth; ++i) w.EndChildren();
                  }));
            const restest::Counts before = Snapshot();
            restest::LogCapture log;
            wadContext* wad = LoadSync("R_Nest");
            EXPECT_EQ(WadChunkHandlers_ParentDepth(), 0) << depth;
            if (depth == 16) {
                ASSERT_NE(wad, nullptr) << log.All();
                Destroy(wad);
            } else {
                EXPECT_EQ(wad, nullptr);
                EXPECT_TRUE(log.Contains("children nest deeper than 16")) << log.All();
            }
            EXPECT_EQ(Snapshot(), before) << depth << " " << innermostUnknown;
        }
    }
}

// A parm that is not made (no server, the server answers null, a GUID that names nothing) right
// after a begin-children: its children join no parent and the parent stack stays in step.
TEST_F(CorruptPackageTest, ChildrenOfAParmThatIsNotMadeJoinNoParent) {
    const std::vector<tools::ResourceRecord> index = {{kCorruptPackageServer, 0, 0, 2}};
    const struct {
        const char* name;
        std::function<void(WadWriter&)> parent;
        int refused; // the server answers null for this many parms first
    } cases[] = {
        {"no server",
         [](WadWriter& w) { w.ClientParm("CLI_Lost", {}, restest::Record(kUnknownServer, 0, 3, true)); }, 0},
        {"null parm",
         [](WadWriter& w) {
             w.ClientParm("CLI_Lost", {}, restest::Record(kCorruptPackageServer, 0, 3, true));
         },
         1},
        {"GUID not found", [](WadWriter& w) { w.ClientParm("", tools::MakeGuid(0xDEAD, 1, 2, 3), {}); }, 0},
    };
    for (const auto& c : cases) {
        Write("R_Lost", Wad(
                            "R_Lost", kCorruptPackageHeap, 8,
                            [&](WadWriter& w) {
                                w.BeginChildren();
                                c.parent(w);
                                w.ClientParm("CLI_Child", tools::MakeGuid(1, 1, 1, 1),
                                             restest::Record(kCorruptPackageServer, 0));
                                w.EndChildren();
                                w.ClientParm("CLI_Top", tools::MakeGuid(2, 2, 2, 2),
                                             restest::Record(kCorruptPackageServer, 0, 3, true));
                                w.ClientParm("CLI_After", tools::MakeGuid(3, 3, 3, 3),
                                             restest::Record(kCorruptPackageServer, 0));
                            },
                            2, index));
        server->refuseNext = c.refused;
        server->names.clear();
        server->released.clear();
        const size_t madeBefore = server->parms.size();
        restest::LogCapture log;
        wadContext* wad = LoadSync("R_Lost");
        ASSERT_NE(wad, nullptr) << c.name << ": " << log.All();
        EXPECT_EQ(WadChunkHandlers_ParentDepth(), 0) << c.name;
        EXPECT_TRUE(server->released.empty()) << c.name << ": the empty parent is no parm to release";
        // Made in order: the child, the top-level context parm, the parm after it.
        ASSERT_EQ(server->parms.size(), madeBefore + 3) << c.name;
        EXPECT_NE(wadContext::LookupByName(wad, "CLI_Child"), nullptr) << c.name;
        EXPECT_NE(wadContext::LookupByName(wad, "CLI_After"), nullptr) << c.name;
        auto* top = static_cast<svrMultiClientParm*>(server->parms[madeBefore + 1]);
        ASSERT_TRUE(top->IsContext()) << c.name;
        EXPECT_EQ(restest::RecordServer::CountChildren(top), 0)
            << c.name << ": the parms after the end are no children";
        Destroy(wad);
    }
}

// A context begun on another server is current there only while its load runs: loaded or
// refused, the context that was current before is on top again, even after nested begins.
TEST_F(CorruptPackageTest, ContextsBegunOnAnotherServerArePoppedWhenTheLoadEnds) {
    // Context parms are named only on the object server.
    constexpr uint8_t kObjects = 1;
    // Its contexts are made from a parm of the test's own (the double's parms carry no label).
    struct ObjectServer : restest::RecordServer {
        ObjectServer() : RecordServer(kObjects) {}
        svrContextBase* NewContext(const svrMultiClientParm*, void* owner) override {
            return RecordServer::NewContext(&own, owner);
        }
        svrtest::TestParm own = svrtest::ContextParm(kObjects, "begun");
    } objects;
    objects.Register();
    svrtest::TestParm outerParm = svrtest::ContextParm(kObjects, "outer");
    svrClient* outer = objects.Create(&outerParm, nullptr);
    ASSERT_NE(outer, nullptr);
    objects.PushContext(static_cast<svrContextBase*>(outer));
    const int32_t depth = objects.StackDepth();
    for (const bool refused : {false, true}) {
        Write("R_Begun", Wad("R_Begun", kCorruptPackageHeap, 8,
                             [&](WadWriter& w) {
                                 w.ClientParm("CLI_Outer", tools::MakeGuid(1, 1, 1, 1),
                                              restest::Record(kObjects, 0, 3, true));
                                 w.ClientParm("CLI_Inner", tools::MakeGuid(2, 2, 2, 2),
                                              restest::Record(kObjects, 0, 3, true));
                                 w.ClientParm("CLI_Plain", tools::MakeGuid(3, 3, 3, 3),
                                              restest::Record(kObjects, 0));
                                 w.BeginContext("CLI_Outer").BeginContext("CLI_Inner");
                                 if (refused) w.BeginContext("CLI_Plain");
                             },
                             1, {{kObjects, 0, 0, 1}}));
        const int32_t contextsBefore = objects.inactiveContexts.count;
        restest::LogCapture log;
        wadContext* wad = LoadSync("R_Begun");
        const char* what = refused ? "refused" : "loaded";
        EXPECT_EQ(wad == nullptr, refused) << log.All();
        if (!refused)
            EXPECT_EQ(objects.inactiveContexts.count, contextsBefore + 2) << "both contexts were made";
        EXPECT_EQ(objects.StackDepth(), depth) << what;
        EXPECT_EQ(objects.GetCurrentContext(), outer) << what;
        if (wad != nullptr) Destroy(wad);
        EXPECT_EQ(objects.GetCurrentContext(), outer) << what;
    }
    objects.PopContext();
}

// Chunks outside a scope change the current package's registry, so the load journals them. Two
// changes of one name undo correctly only newest first.
TEST_F(CorruptPackageTest, ARefusedLoadUndoesTwoChangesOfOneNameNewestFirst) {
    NameRegistry* registry = base->registry;
    ASSERT_EQ(NameRegistry_Current(), registry);
    const uint64_t blob = StringHash64NoCase("BLOB_Base");
    const uint64_t twice = StringHash64NoCase("CLI_Twice");
    void* const baseBlob = registry->FindData(blob);
    ASSERT_NE(baseBlob, nullptr);
    // Each package ends with a chunk that refuses the load.
    const std::vector<Case> cases = {
        {"a blob replaced twice",
         [] {
             return WadWriter()
                 .NamedBlob("BLOB_Base", Bytes32({9}))
                 .NamedBlob("BLOB_Base", Bytes32({10}))
                 .Chunk(99, "X", Bytes32({1}))
                 .Bytes();
         },
         ""},
        {"a parm registered twice",
         [] {
             WadWriter w;
             for (int i = 0; i < 2; ++i)
                 w.ClientParm("CLI_Twice", {}, restest::Record(kCorruptPackageServer, 0, 3, true));
             return w.Chunk(99, "X", Bytes32({1})).Bytes();
         },
         ""},
        {"a blob removed, then given again",
         [] {
             return WadWriter()
                 .NamedBlob("BLOB_Base", {})
                 .NamedBlob("BLOB_Base", Bytes32({9}))
                 .Chunk(99, "X", Bytes32({1}))
                 .Bytes();
         },
         ""},
    };
    const int32_t entries = registry->Count();
    for (const Case& c : cases) {
        {
            ScopedHeap outside(nullptr);
            WriteBytes("R_Twice", c.bytes());
        }
        restest::LogCapture log;
        EXPECT_FALSE(ExternalFileLoader_Load("R_Twice", kWadLoadSync)) << c.name;
        EXPECT_TRUE(log.Contains("unknown chunk type 99")) << c.name << ": " << log.All();
        EXPECT_EQ(registry->FindData(blob), baseBlob) << c.name;
        EXPECT_EQ(*static_cast<const uint32_t*>(baseBlob), 1u) << c.name;
        EXPECT_EQ(registry->Find(twice), nullptr) << c.name;
        EXPECT_EQ(registry->lookupFailed, 1) << c.name << ": the name is gone";
        EXPECT_EQ(registry->Count(), entries) << c.name;
    }
}

TEST_F(CorruptPackageTest, AFailedReadEndsTheLoadWithAnError) {
    // A package of several reads, async, whose second read fails on the file worker.
    Write("R_Big",
          Wad("R_Big", 8u << 20, 0, [](WadWriter& w) { w.NamedBlob("BLOB", ByteVector(3u << 20, 0x5A)); }));
    const restest::Counts before = Snapshot();
    ExternalFileLoader_SetReadFilter([](uint64_t offset, uint32_t) { return offset != kLoaderReadSize; });
    restest::LogCapture log;
    ASSERT_TRUE(ExternalFileLoader_Load("R_Big", kWadLoadAsync));
    int updates = 0;
    while (ExternalFileLoader_Update()) ASSERT_LT(++updates, 100000) << "the load must end";
    ExternalFileLoader_SetReadFilter(nullptr);
    EXPECT_TRUE(ExternalFileLoader_LastLoadFailed());
    EXPECT_EQ(ExternalFileLoader_LastResult().status, eWadLoadStatus::kReadFailed);
    EXPECT_STREQ(ExternalFileLoader_LastResult().reason, "a read of the package failed");
    EXPECT_TRUE(log.Contains("a read of the package failed")) << log.All();
    EXPECT_EQ(Snapshot(), before);
    // The next load waits for the reads of the failed one and then succeeds.
    wadContext* wad = LoadSync("R_Big");
    ASSERT_NE(wad, nullptr);
    Destroy(wad);
}

TEST_F(CorruptPackageTest, TooLittleLevelMemoryRefusesTheScope) {
    // More pages than the budget has left: the room is below one page.
    const uint64_t room = wadServer_LevelMemoryRoom();
    const int32_t pages = static_cast<int32_t>(room / kMemPageSize);
    Mem_CountPages(uint64_t(pages) * kMemPageSize, 1);
    Write("R_Huge", Wad("R_Huge", kCorruptPackageHeap, 0, [](WadWriter&) {}));
    restest::LogCapture log;
    EXPECT_FALSE(ExternalFileLoader_Load("R_Huge", kWadLoadSync));
    Mem_CountPages(uint64_t(pages) * kMemPageSize, -1);
    EXPECT_TRUE(log.Contains("*** WARNING: Could not allocate 2097152 bytes for 'R_Huge', got 0"))
        << log.All();
}

TEST_F(CorruptPackageTest, ABlobIsNeverTakenForAParmAndAScopeNeedsAPackage) {
    wads->PopContext(); // no package is current for these
    const restest::Counts before = Snapshot();
    struct Row {
        const char* name;
        WadWriter writer;
        const char* message;
    };
    std::vector<Row> rows;
    {
        ScopedHeap outside(nullptr);
        WadWriter fake;
        fake.BeginScope("WAD_R_Bad", kCorruptPackageHeap, 0);
        fake.NamedBlob("WAD_Fake",
                       Bytes32({0x80000016, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}));
        fake.BeginContext("WAD_Fake").Package("PKG").EndScope();
        rows.push_back({"blob named as a package", fake, "needs a current package"});
        WadWriter noContext;
        noContext.BeginScope("WAD_X", kCorruptPackageHeap, 0).NamedValue("VAL", 1).EndScope();
        rows.push_back({"scope without a package", noContext, "without a package context"});
    }
    for (const Row& row : rows) {
        WriteBytes("R_Bad", row.writer.Bytes());
        restest::LogCapture log;
        EXPECT_FALSE(ExternalFileLoader_Load("R_Bad", kWadLoadSync)) << row.name;
        EXPECT_TRUE(log.Contains(row.message)) << row.name << ": " << log.All();
        EXPECT_EQ(Snapshot(), before) << row.name;
    }
    wads->PushContext(base);
}

} // namespace
