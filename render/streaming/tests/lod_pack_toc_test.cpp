// LOD pack tables: the TOC check, loading at start through the file layer, attaching and
// detaching packages, and the lookups.
#include "render/streaming/lod_pack_toc.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/memory/split_range.h"
#include "filesystem/tests/file_test_support.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/tests/lod_test_support.h"
#include "resources/install_groups.h"
#include "testsupport/small_memory.h"
#include "tools/lod_pack_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tools::LodPackDescription;

LodPackDescription Pack(bool shared, std::vector<uint64_t> keys, uint32_t blocks = 2) {
    LodPackDescription pack;
    pack.shared = shared;
    pack.bindingCount = 8;
    for (uint32_t b = 0; b < blocks; ++b) pack.blocks.push_back({4096, 0, 0, {}});
    for (size_t i = 0; i < keys.size(); ++i)
        pack.meshes.push_back({keys[i], static_cast<uint32_t>(i % blocks), 16 * static_cast<uint32_t>(i)});
    return pack;
}

template <typename T> void Poke(std::vector<uint8_t>* bytes, size_t at, T value) {
    std::memcpy(bytes->data() + at, &value, sizeof value);
}

struct Package {
    std::vector<uint8_t> index;
    LodBindingTable* table = nullptr;
    Package(const char* name, const LodPackDescription& pack, bool flagged = false)
        : index(tools::LodPack_BuildToc(pack)) {
        table = LodBindingTable_Init(nullptr, name, flagged ? kLodPackageFlagged : 0, index.data(),
                                     index.size(), 8);
    }
    ~Package() { LodBindingTable_Destroy(table); }
};

class LodPackTocTest : public filetest::FileSystemTest {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        manager_ = std::make_unique<renStreamedLodManager>(nullptr);
    }
    void TearDown() override {
        manager_.reset();
        InstallGroups_Build(nullptr, 0);
        FileSystemTest::TearDown();
    }
    void WriteToc(const std::string& name, const std::vector<uint8_t>& toc) {
        filetest::WriteBytes(RootPath("exec/wad/PC_LE/" + name + ".lodpack.toc"),
                             std::string(toc.begin(), toc.end()));
    }
    LodPackToc* Table(const LodPackDescription& pack, const char* name) {
        const std::vector<uint8_t> toc = tools::LodPack_BuildToc(pack);
        LodPackToc* table = LodPackToc::Create(toc.data(), toc.size(), name);
        EXPECT_TRUE(manager_->AddPackTable(table));
        return table;
    }
    std::unique_ptr<renStreamedLodManager> manager_;
};

// Every way a TOC is refused, beside the one it passes: sizes in 64 bits against what is at
// hand, sort order, block indices.
TEST(LodTocCheck, RefusesTablesThatDoNotHoldWhatTheyCount) {
    const std::vector<uint8_t> good = tools::LodPack_BuildToc(Pack(true, {3, 5, 5, 9}));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t available;
        bool passes;
        uint64_t size = 0; // the table's own size when it passes, if not the whole input
    };
    std::vector<Case> cases;
    cases.push_back({"good", good, good.size(), true});
    std::vector<uint8_t> longer = good;
    longer.resize(good.size() + 40, 0xEE);
    cases.push_back({"good with bytes behind it", longer, longer.size(), true, good.size()});
    cases.push_back({"truncated", good, good.size() - 1, false});
    cases.push_back({"shorter than a header", good, 15, false});
    std::vector<uint8_t> wraps = good; // (B + M) x 24 passes 2^32: a 32-bit size would be small
    Poke<uint32_t>(&wraps, 0, 0x0AAAAAABu);
    Poke<uint32_t>(&wraps, 4, 0);
    cases.push_back({"counts past 32 bits", wraps, wraps.size(), false});
    std::vector<uint8_t> unsorted = good;
    Poke<uint64_t>(&unsorted, 16 + 24 * (2 + 1) + 8, 1); // the second key below the first
    cases.push_back({"unsorted", unsorted, unsorted.size(), false});
    std::vector<uint8_t> block = good;
    Poke<uint32_t>(&block, 16 + 24 * (2 + 3), 2); // the last entry names block 2 of 2
    cases.push_back({"block index past B", block, block.size(), false});
    std::vector<uint8_t> range = good;
    Poke<uint64_t>(&range, 16, ~0ull - 100); // block 0 ends past 2^64
    cases.push_back({"range past 2^64", range, range.size(), false});
    const std::vector<uint8_t> empty = tools::LodPack_BuildToc(Pack(true, {}, 0));
    cases.push_back({"no blocks", empty, empty.size(), true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t size = 1;
        const char* why = nullptr;
        EXPECT_EQ(LodToc_Check(c.bytes.data(), c.available, &size, &why), c.passes)
            << (why != nullptr ? why : "");
        EXPECT_EQ(size, c.passes ? (c.size != 0 ? c.size : c.bytes.size()) : 0u);
    }
}

// Non-language install groups in order, then patch names until the first empty one (a 32nd
// still loads); missing and refused tables are skipped, tables without blocks dropped, names
// with paths never opened. Tables live in the "Streaming" heap.
TEST_F(LodPackTocTest, LoadsGroupsThenPatchesAndSkipsWhatItCannotUse) {
    WriteToc("LevelA", tools::LodPack_BuildToc(Pack(false, {1, 2})));
    WriteToc("LevelB", tools::LodPack_BuildToc(Pack(true, {2, 3})));
    WriteToc("fr", tools::LodPack_BuildToc(Pack(true, {4})));
    WriteToc("Empty", tools::LodPack_BuildToc(Pack(true, {}, 0)));
    std::vector<uint8_t> bad = tools::LodPack_BuildToc(Pack(true, {7, 8}));
    bad.resize(bad.size() - 8);
    WriteToc("Short", bad);
    for (int i = 0; i < 32; ++i)
        WriteToc("P" + std::to_string(i), tools::LodPack_BuildToc(Pack(true, {100u + i})));
    Start();
    const char* lines[] = {"en", "LevelA", "fr", "Missing", "Empty", "Short", "LevelB"};
    InstallGroups_Build(lines, 7);

    char patches[32][kLodPatchNameSize] = {};
    for (int i = 0; i < 32; ++i) std::snprintf(patches[i], sizeof patches[i], "P%d", i);
    std::strcpy(patches[3], "../P3");
    manager_->SetPatchPackNames(patches, 32);
    manager_->LoadPackTables();
    ASSERT_EQ(manager_->TableCount(), 2 + 31);
    EXPECT_STREQ(manager_->Table(0)->Name(), "LevelA");
    EXPECT_STREQ(manager_->Table(1)->Name(), "LevelB");
    EXPECT_STREQ(manager_->Table(2)->Name(), "P0");
    EXPECT_STREQ(manager_->Table(32)->Name(), "P31");
    EXPECT_EQ(Mem_FindHeap(manager_->Table(0)), static_cast<HeapZone*>(Mem_GetStreamingHeap()));

    std::strcpy(patches[1], "");
    auto second = std::make_unique<renStreamedLodManager>(nullptr);
    second->SetPatchPackNames(patches, 32);
    second->LoadPackTables();
    EXPECT_EQ(second->TableCount(), 2 + 1) << "an empty patch name ends the list";
}

// A shared table takes any package that shares a key with it, a per-package table only its
// own; an unflagged package joins on its first key, a flagged one marks every block it uses;
// the second offer, and a package without shared keys, add nothing.
TEST_F(LodPackTocTest, AttachingFollowsNamesKeysAndFlags) {
    LodPackToc* shared = Table(Pack(true, {10, 11, 12, 13}, 4), "A");
    LodPackToc* own = Table(Pack(false, {10, 11}), "B");
    // Packages whose own index is shared are offered to every table.
    Package other("C", Pack(true, {11, 13, 99}, 1));
    Package flagged("D", Pack(true, {11, 13}, 1), true);
    Package stranger("E", Pack(true, {77}, 1));

    EXPECT_TRUE(manager_->AttachPackage(other.table));
    EXPECT_TRUE(shared->HasContext(other.table));
    EXPECT_FALSE(own->HasContext(other.table)) << "a per-package table named B";
    for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(shared->Needed(b), 0) << "unflagged: no needed bits";
    EXPECT_FALSE(shared->AttachPackage(other.table));
    EXPECT_EQ(shared->UserCount(), 1) << "a second attach adds nothing";

    EXPECT_TRUE(manager_->AttachPackage(flagged.table));
    EXPECT_EQ(shared->Needed(1), kLodBlockNeeded) << "key 11 lies in block 1";
    EXPECT_EQ(shared->Needed(3), kLodBlockNeeded) << "key 13 lies in block 3";
    EXPECT_EQ(shared->Needed(0) | shared->Needed(2), 0);

    EXPECT_FALSE(manager_->AttachPackage(stranger.table))
        << "a shared index offered everywhere, no key matches";

    Package ownPackage("B", Pack(false, {10}, 1));
    EXPECT_TRUE(manager_->AttachPackage(ownPackage.table));
    EXPECT_TRUE(own->HasContext(ownPackage.table));
    EXPECT_FALSE(shared->HasContext(ownPackage.table)) << "an unshared index goes to its own table only";

    manager_->DetachPackage(other.table);
    EXPECT_FALSE(shared->HasContext(other.table));
    EXPECT_TRUE(shared->HasContext(flagged.table));
}

// A package whose name no table has brings its own table, made from its index; one with no
// blocks, or an index that fails the check, attaches nowhere.
TEST_F(LodPackTocTest, APackageWithoutATableBringsItsOwn) {
    Package own("Level", Pack(false, {5, 6}));
    EXPECT_TRUE(manager_->AttachPackage(own.table));
    ASSERT_EQ(manager_->TableCount(), 1);
    EXPECT_STREQ(manager_->Table(0)->Name(), "Level");
    EXPECT_EQ(manager_->FindEntry(6, own.table).table, manager_->Table(0));

    Package empty("Empty", Pack(false, {}, 0));
    EXPECT_FALSE(manager_->AttachPackage(empty.table));
    std::vector<uint8_t> unsorted = tools::LodPack_BuildToc(Pack(false, {9, 8}), /*keepOrder=*/true);
    LodBindingTable* refused = LodBindingTable_Init(nullptr, "Bad", 0, unsorted.data(), unsorted.size(), 4);
    EXPECT_EQ(refused->index, nullptr) << "an unsorted index is refused";
    EXPECT_FALSE(manager_->AttachPackage(refused));
    LodBindingTable_Destroy(refused);
    EXPECT_EQ(manager_->TableCount(), 1);
}

// The first table holding a key wins; with a package, only the tables it uses are searched.
TEST_F(LodPackTocTest, FindEntryTakesTheFirstTableAndHonoursThePackage) {
    LodPackToc* first = Table(Pack(true, {1, 20, 30}), "First");
    LodPackToc* second = Table(Pack(true, {20, 40}), "Second");
    renLodKey key = manager_->FindEntry(20, nullptr);
    EXPECT_EQ(key.table, first);
    EXPECT_EQ(key.entryIndex, 1u);
    EXPECT_EQ(key.blockIndex, 1u);
    EXPECT_EQ(manager_->FindEntry(21, nullptr).table, nullptr);

    Package user("U", Pack(true, {40}, 1));
    ASSERT_TRUE(manager_->AttachPackage(user.table));
    EXPECT_EQ(manager_->FindEntry(20, user.table).table, second) << "the package uses only the second";
    EXPECT_EQ(manager_->FindEntry(1, user.table).table, nullptr);
}

// The 97th package is refused; the 769th table too; a name is cut to 255 characters.
TEST_F(LodPackTocTest, LimitsOfUsersTablesAndNames) {
    LodPackToc* shared = Table(Pack(true, {1}, 1), "Shared");
    std::vector<std::unique_ptr<Package>> packages;
    for (int i = 0; i < kLodPackMaxUsers + 1; ++i)
        packages.push_back(std::make_unique<Package>(("P" + std::to_string(i)).c_str(), Pack(true, {1}, 1)));
    for (int i = 0; i < kLodPackMaxUsers; ++i) EXPECT_TRUE(shared->AttachPackage(packages[i]->table));
    EXPECT_FALSE(shared->AttachPackage(packages[kLodPackMaxUsers]->table));
    EXPECT_EQ(shared->UserCount(), kLodPackMaxUsers);

    const std::vector<uint8_t> toc = tools::LodPack_BuildToc(Pack(true, {1}, 1));
    for (int i = 1; i < kLodPackMaxTables; ++i)
        ASSERT_TRUE(manager_->AddPackTable(LodPackToc::Create(toc.data(), toc.size(), "T")));
    EXPECT_FALSE(manager_->AddPackTable(LodPackToc::Create(toc.data(), toc.size(), "T")));
    EXPECT_EQ(manager_->TableCount(), kLodPackMaxTables);

    const std::string longName(300, 'n');
    LodPackToc* named = LodPackToc::Create(toc.data(), toc.size(), longName.c_str());
    EXPECT_EQ(std::strlen(named->Name()), 255u);
    LodPackToc::Destroy(named);
}

} // namespace
