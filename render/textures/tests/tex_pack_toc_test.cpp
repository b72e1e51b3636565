// Texture-pack TOCs through the file layer (separate and embedded), their checks, and the
// index's order, probing and limits.
#include "render/textures/tex_pack_toc.h"

#include "core/memory/global_operators.h"
#include "filesystem/tests/file_test_support.h"
#include "tools/tex_pack_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using filetest::FileSystemTest;
using filetest::ReadBytes;
using filetest::WriteBytes;
using tools::TexPackTexture;

constexpr uint64_t kShared = 0x5A0100000000A002ull;

std::vector<TexPackTexture> PackA() {
    return {{0xA001, 1, {{16, 16, 4, 2048, 0x11}, {64, 64, 6, 20480, 0x22}}},
            {kShared, 2, {{32, 32, 5, 4096, 0x33}}}};
}
std::vector<TexPackTexture> PackB() {
    return {{kShared, 3, {{8, 8, 3, 256, 0x44}}}, {0xB001, 4, {{128, 64, 7, 32768, 0x55}}}};
}

// A copy of a TOC in a block the index may own.
void* Block(const std::vector<uint8_t>& bytes) {
    void* block = Mem_GlobalAlloc(bytes.size(), 16);
    std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

class TexPackTocTest : public FileSystemTest {
protected:
    void TearDown() override {
        renDestroyTexPackIndex();
        renSetPatchTexPacks(nullptr, 0);
        renSetTexPackTocsSeparate(true);
        FileSystemTest::TearDown();
    }
    void WritePack(const std::string& name, const std::vector<TexPackTexture>& textures, bool embedded,
                   uint32_t version = 5) {
        const tools::TexPackFiles files = tools::TexPack_Build(textures, embedded, version);
        const std::string base = RootPath("exec/wad/PC_LE/" + name);
        WriteBytes(base + ".texpack", std::string(files.pack.begin(), files.pack.end()));
        if (!embedded) WriteBytes(base + ".texpack.toc", std::string(files.toc.begin(), files.toc.end()));
    }
};

// Patch packs load before the packages' packs, so a key in both resolves to the patch; entries,
// records and chains are relocated; a missing pack and a version-4 TOC are skipped.
TEST_F(TexPackTocTest, PatchPacksComeFirstAndTheFirstPackWins) {
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded ? "embedded" : "separate");
        WritePack("Base", PackA(), embedded);
        WritePack("Patch", PackB(), embedded);
        WritePack("Old", {{0xC001, 5, {{4, 4, 2, 64, 0x66}}}}, embedded, 4);
        Start();
        renSetTexPackTocsSeparate(!embedded);
        const char patches[3][kTexPackPatchNameSize] = {"Patch", "", "Never"};
        renSetPatchTexPacks(patches, 3);
        const char* packages[] = {"Missing", "Old", "Base"};
        ASSERT_TRUE(renBuildTexPackIndex(packages, 3));
        ASSERT_EQ(renTexPackToc_Count(), 2)
            << "the empty patch name ends the list; missing and old are skipped";
        EXPECT_STREQ(renTexPackToc_Get(0)->name, "Patch");
        EXPECT_STREQ(renTexPackToc_Get(1)->name, "Base");
        EXPECT_EQ(renTexPackIndex_Get()->Count(), 3u);
        EXPECT_EQ(renTexPackIndex_Find(0xC001), nullptr);

        const TexPackEntry* shared = renTexPackIndex_Find(kShared);
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->runtimeWord, 3u) << "the patch pack's entry";
        EXPECT_EQ(TexPackEntry_FirstRecord(shared)->tocIndex, 0);
        EXPECT_EQ(TexPackRecord_Next(TexPackEntry_FirstRecord(shared)), nullptr) << "all ones becomes null";

        const TexPackEntry* chained = renTexPackIndex_Find(0xA001);
        ASSERT_NE(chained, nullptr);
        const TexPackRecord* first = TexPackEntry_FirstRecord(chained);
        const TexPackRecord* last = TexPackRecord_Next(first);
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(first->tocIndex, 1);
        EXPECT_EQ(last->tocIndex, 1);
        EXPECT_EQ(last->width, 64);
        EXPECT_EQ(last->level, 6);
        EXPECT_EQ(last, renTexPackToc_GetRecord(renTexPackToc_Get(1), 1));
        EXPECT_EQ(TexPackRecord_Next(last), nullptr);
        // Part data lies where the record says, behind the TOC when the TOC opens the pack.
        const std::string pack = ReadBytes(RootPath("exec/wad/PC_LE/Base.texpack"));
        ASSERT_LE(uint64_t{last->offset16} * 16 + last->size, pack.size());
        EXPECT_EQ(static_cast<uint8_t>(pack[uint64_t{last->offset16} * 16]), 0x22);

        const TexPackEntry* skipped = renTexPackToc_FindByObject(2);
        ASSERT_NE(skipped, nullptr) << "Base's entry of the shared key is found by its word";
        EXPECT_EQ(skipped->key, kShared);
        EXPECT_NE(skipped, shared);
        EXPECT_EQ(renTexPackToc_FindByObject(4), renTexPackIndex_Find(0xB001));
        renDestroyTexPackIndex();
        sysStopFileSystem();
        started_ = false;
    }
}

// Names from boot options and group lists stay plain file names inside the pack folder.
TEST_F(TexPackTocTest, PackNamesArePlainFileNames) {
    WritePack("Base", PackA(), false);
    Start();
    ASSERT_TRUE(renBuildTexPackIndex(nullptr, 0));
    const std::string longName(32, 'a');
    for (const char* name : {"", "../Base", "..", "a/Base", "a\\Base", "C:Base", longName.c_str()}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(renLoadTexPackToc(name));
    }
    EXPECT_FALSE(renLoadTexPackToc(nullptr));
    EXPECT_TRUE(renLoadTexPackToc("Base"));
}

// Each corruption is refused before anything is relocated or indexed.
TEST_F(TexPackTocTest, CorruptTocsAreRefused) {
    const std::vector<uint8_t> good = tools::TexPack_Build(PackA(), false).toc;
    const char* why = nullptr;
    ASSERT_TRUE(renTexPackToc_Check(good.data(), good.size(), &why)) << why;
    // TOC of PackA: 2 entries (56..104), record table at 104, 3 records.
    const auto with = [&](size_t at, uint64_t value, size_t width) {
        std::vector<uint8_t> bytes = good;
        std::memcpy(bytes.data() + at, &value, width);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 55)},
        {"version 4", with(48, 4, 4)},
        {"entries past the end", with(44, 0x0AAAAAAA, 4)},
        {"records past the end", with(36, 4, 4)},
        {"table overlaps entries", with(40, 96, 4)},
        {"table not aligned", with(40, 108, 4)},
        {"entry data inside a record", with(56 + 16, 104 + 8, 8)},
        {"entry data past the table", with(56 + 16, 104 + 3 * 32, 8)},
        {"next points back", with(104 + 24, 104, 8)},
        {"next points at itself", with(136 + 24, 136, 8)},
        {"next past the table", with(104 + 24, 104 + 3 * 32, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(renTexPackToc_Check(c.bytes.data(), c.bytes.size(), &why));
    }
    ASSERT_TRUE(renBuildTexPackIndex(nullptr, 0));
    EXPECT_FALSE(renAddTexPackToc("Bad", Block(cases[1].bytes), cases[1].bytes.size()))
        << "freed, not leaked";
    EXPECT_EQ(renTexPackToc_Count(), 0);
}

// The list holds 128 TOCs; the 129th is refused and freed.
TEST_F(TexPackTocTest, TheTocListTakesItsLastAndRefusesOneMore) {
    ASSERT_TRUE(renBuildTexPackIndex(nullptr, 0));
    for (uint64_t i = 0; i < kTexPackMaxTocs + 1; ++i) {
        const std::vector<uint8_t> toc =
            tools::TexPack_Build({{0x1000 + i, i, {{4, 4, 2, 16, 0}}}}, false).toc;
        EXPECT_EQ(renAddTexPackToc("P", Block(toc), toc.size()), i < kTexPackMaxTocs) << i;
    }
    EXPECT_EQ(renTexPackToc_Count(), kTexPackMaxTocs);
    EXPECT_EQ(renTexPackToc_Refused(), 1);
    EXPECT_NE(renTexPackIndex_Find(0x1000 + kTexPackMaxTocs - 1), nullptr);
    EXPECT_EQ(renTexPackIndex_Find(0x1000 + kTexPackMaxTocs), nullptr);
}

// Probes wrap past the last slot; a full index drops further keys and still answers the ones
// it holds, and a miss in a full index ends.
TEST(TexPackIndexTest, ProbesWrapAndAFullIndexDropsKeys) {
    EXPECT_NE(TexPackIndex_Hash(0), 0u) << "key 0 hashes to 0, the free mark, and is moved off it";
    // Keys of one level group differ in their low bits only, keys of two groups in their high
    // bits only: both spread over the probe starts.
    for (const uint64_t step : {uint64_t{1}, uint64_t{1} << 40}) {
        std::vector<int> homes(1024, 0);
        for (uint64_t i = 0; i < 1024; ++i)
            ++homes[TexPackIndex_Hash(0x5A0100000000A000ull + i * step) & 1023];
        EXPECT_LE(*std::max_element(homes.begin(), homes.end()), 8) << step;
    }

    TexPackIndex index;
    EXPECT_FALSE(index.Create(24)) << "not a power of two";
    EXPECT_FALSE(index.Create(8)) << "fewer slots than a probe reads at once";
    ASSERT_TRUE(index.Create(16));
    // Three keys whose home is the last slot, so that two wrap to slots 0 and 1, then keys of
    // other homes until the index is full, and one more.
    std::vector<TexPackEntry> entries;
    for (uint64_t key = 1; entries.size() < 3; ++key)
        if ((TexPackIndex_Hash(key) & 15) == 15) entries.push_back({0, key, 0});
    for (uint64_t key = 1; entries.size() < 17; ++key)
        if ((TexPackIndex_Hash(key) & 15) != 15) entries.push_back({0, key, 0});
    const auto findAll = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(index.Find(entries[i].key), &entries[i]) << i;
    };
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(index.Insert(&entries[i])) << i;
    findAll(3);
    EXPECT_EQ(index.Find(entries[3].key), nullptr) << "a miss ends at a free slot";
    for (size_t i = 3; i < 16; ++i) EXPECT_TRUE(index.Insert(&entries[i])) << i;
    EXPECT_FALSE(index.Insert(&entries[0])) << "present";
    EXPECT_FALSE(index.Insert(&entries[16])) << "no slot left";
    EXPECT_EQ(index.Count(), 16u);
    EXPECT_EQ(index.Dropped(), 1u);
    findAll(16);
    EXPECT_EQ(index.Find(entries[16].key), nullptr) << "a miss in a full index ends after one cycle";
}

} // namespace
