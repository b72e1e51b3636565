/*
 * Checks the path from a texture's chunk records to stream commands. renTexPlan_SelectChunks walks
 * a linked chain and picks the records between the resident and the wanted mips; renTexBatch
 * admits such picks for several textures up to fixed limits, and Emit turns them into open, read
 * and decode commands ordered by pack and offset. Pack names come from a callback, here a fake
 * one, while the fixture tests build real paths under a mount root. The last test drives the gate
 * that makes planning take turns with a waiting LOD block.
 */
#include "render/streaming/tex_load_plan.h"

#include "core/memory/global_operators.h"
#include "filesystem/mount.h"
#include "filesystem/tests/file_test_support.h"
#include "render/streaming/streamed_tex.h"
#include "testsupport/log_capture.h"
#include "tools/tex_pack_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A chain of records linked by address, as a relocated TOC holds them.
struct Chain {
    // The links are raw addresses into this vector, so it must not grow after Link. Moving a Chain
    // keeps the vector's storage and the links with it; a copy would still point into the source's
    // records.
    std::vector<TexPackRecord> records;
    Chain(std::initializer_list<TexPackRecord> list) : records(list) { Link(); }
    void Link() {
        for (size_t i = 0; i < records.size(); ++i)
            records[i].next = i + 1 < records.size() ? reinterpret_cast<uint64_t>(&records[i + 1]) : 0;
    }
    const TexPackRecord* First() const { return records.data(); }
};

// Offsets are in units of 16 bytes: offset16 4 is byte 64, just behind a 64-byte chunk at 0.
// `next` stays 0, which ends a chain, until Link sets it.
TexPackRecord Rec(uint32_t offset16, uint32_t size, uint8_t level, uint8_t top, uint16_t toc = 0) {
    TexPackRecord r{};
    r.offset16 = offset16;
    r.size = size;
    r.level = level;
    r.top = top;
    r.tocIndex = toc;
    return r;
}

uint64_t PackOf1MiB(void*, uint16_t) {
    return 1 << 20;
}
constexpr renTexPackSizes kSizes{&PackOf1MiB, nullptr};

TEST(TexLoadPlan, ChunksAreChosenFromTheResidentToTheWantedMips) {
    const Chain chain{Rec(0, 64, 0, 0), Rec(4, 64, 1, 1), Rec(8, 64, 2, 2), Rec(12, 64, 3, 3)};
    struct Case {
        int32_t resident, wanted;
        std::vector<int> picked;
        int32_t target;
    };
    // Both numbers count levels from 0: resident 1 means level 0 is held, wanted 3 asks for levels
    // 0 to 2. The target is one past the last level picked, so a wanted 16 comes down to 4 on this
    // chain, and it is 0 when nothing is picked.
    const Case cases[] = {
        {1, 3, {1, 2}, 3},                                          // levels 1 and 2 read, 3 targeted
        {0, 1, {0}, 1},    {0, 16, {0, 1, 2, 3}, 4}, {2, 2, {}, 0}, // nothing above what is held
        {4, 16, {}, 0},                                             // all resident
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resident << " -> " << c.wanted);
        const TexPackRecord* out[kTexPlanMaxChunks];
        // Starting at -1 shows that the call itself writes the target, also when it picks nothing.
        int32_t target = -1;
        const int32_t n =
            renTexPlan_SelectChunks(chain.First(), c.resident, c.wanted, 10, kSizes, out, &target);
        ASSERT_EQ(n, static_cast<int32_t>(c.picked.size()));
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(out[i], &chain.records[c.picked[i]]);
        EXPECT_EQ(target, c.target);
    }
}

TEST(TexLoadPlan, ABadChainChoosesNothing) {
    struct Case {
        const char* what;
        Chain chain;
        bool cycle;
    };
    std::vector<Case> cases;
    // The second chunk starts at (65536 - 2) x 16 = 1048544, 32 bytes before the end of the 1 MiB
    // pack, so its 64 bytes run 32 past it.
    cases.push_back({"past the pack", Chain{Rec(0, 64, 0, 0), Rec((1 << 20) / 16 - 2, 64, 1, 1)}, false});
    // In 32 bits the offset would become 0xFFFFFFF0 and the chunk's end would wrap to 48, which
    // looks like it lies inside the pack.
    cases.push_back({"offset x 16 wraps 32 bits", Chain{Rec(0xFFFFFFFF, 64, 0, 0)}, false});
    cases.push_back({"empty chunk", Chain{Rec(0, 0, 0, 0)}, false});
    cases.push_back({"level beyond the mips", Chain{Rec(0, 64, 10, 0)}, false});
    cases.push_back({"top beyond the mips", Chain{Rec(0, 64, 0, 10)}, false});
    cases.push_back({"levels going down", Chain{Rec(0, 64, 2, 0), Rec(4, 64, 1, 0)}, false});
    cases.push_back({"a cycle", Chain{Rec(0, 64, 0, 0), Rec(4, 64, 0, 0)}, true});
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Link ends every chain with 0, so the loop is closed here, once the records have their
        // final address. Both records are at level 0, so going round never shows a falling level.
        if (c.cycle) c.chain.records[1].next = reinterpret_cast<uint64_t>(&c.chain.records[0]);
        const TexPackRecord* out[kTexPlanMaxChunks];
        int32_t target = -1;
        // A bad chain gives -1, distinct from the 0 of a chain with nothing left to load.
        EXPECT_EQ(renTexPlan_SelectChunks(c.chain.First(), 0, 16, 10, kSizes, out, &target), -1);
        EXPECT_EQ(target, 0);
    }
}

bool NamePack(uint16_t toc, char* path, int32_t capacity) {
    if (toc == 99) return false;
    std::snprintf(path, static_cast<size_t>(capacity), "/packs/p%u.texpack", toc);
    return true;
}

struct Emitted {
    std::vector<renTexStreamCmd> cmds;
    std::vector<renStreamedTex*> dropped;
    // One digit per command, so a whole sequence compares as a string: 0 is an open, 3 a read, 6 a
    // decode.
    std::string Kinds() const {
        std::string s;
        for (const renTexStreamCmd& c : cmds) s += static_cast<char>('0' + c.kind);
        return s;
    }
};

// Gives Emit room for the largest command list, then cuts it to the count returned.
Emitted Emit(renTexBatch& batch) {
    Emitted e;
    e.cmds.resize(kTexStreamCommands);
    renStreamedTex* dropped[kTexPlanMaxTextures];
    int32_t count = 0;
    e.cmds.resize(static_cast<size_t>(batch.Emit(e.cmds.data(), &NamePack, dropped, &count)));
    e.dropped.assign(dropped, dropped + count);
    return e;
}

TEST(TexLoadPlan, ReadsOfOnePackAreSortedAndMergedWhenContiguous) {
    renStreamedTex a, b;
    kdx::Tlx::Texture d{};
    uint8_t memA[16], memB[16];
    // b's chunk sits between a's two in pack 1; pack 0 sorts first.
    const TexPackRecord a0 = Rec(0, 32, 0, 0, 1), a1 = Rec(4, 48, 1, 1, 1), a2 = Rec(100, 16, 2, 2, 1);
    const TexPackRecord b0 = Rec(2, 32, 0, 0, 1), b1 = Rec(10, 16, 1, 1, 0);
    const TexPackRecord* ca[] = {&a0, &a1, &a2};
    const TexPackRecord* cb[] = {&b0, &b1};
    renTexBatch batch;
    ASSERT_TRUE(batch.Admit(&a, ca, 3, memA, d));
    ASSERT_TRUE(batch.Admit(&b, cb, 2, nullptr, d));
    // b was admitted without memory; this sets the destination of the texture admitted last, so it
    // must come before Emit.
    batch.SetLastDestination(memB);
    const Emitted e = Emit(batch);
    // pack 0: open, read b1, decode; pack 1: open, one read of a0 b0 a1 (0..112), three decodes,
    // then a2 apart.
    ASSERT_EQ(e.Kinds(), "0360366636");
    EXPECT_STREQ(e.cmds[0].name, "/packs/p0.texpack");
    EXPECT_EQ(e.cmds[1].read.fileOffset, 160u);
    EXPECT_STREQ(e.cmds[3].name, "/packs/p1.texpack");
    EXPECT_EQ(e.cmds[4].read.fileOffset, 0u);
    EXPECT_EQ(e.cmds[4].read.length, 32u + 32u + 48u) << "three contiguous chunks, one read";
    EXPECT_EQ(e.cmds[4].read.sequence, -1);
    EXPECT_EQ(e.cmds[5].owner, &a);
    EXPECT_EQ(e.cmds[6].owner, &b);
    EXPECT_EQ(e.cmds[6].copy.destination, memB);
    EXPECT_EQ(e.cmds[7].copy.length, 48u);
    EXPECT_EQ(e.cmds[8].read.fileOffset, 1600u);
    EXPECT_TRUE(e.dropped.empty());
}

TEST(TexLoadPlan, ABatchStopsAdmittingAtEachLimit) {
    kdx::Tlx::Texture d{};
    std::vector<renStreamedTex> owners(40);
    std::vector<TexPackRecord> recs(256);
    struct Case {
        const char* what;
        int32_t admitted; // before the refusal
        int32_t chunksEach;
        uint32_t bytesEach;
        bool filePerTexture;
    };
    // Each row reaches one limit before the others. Four textures of 25 MiB fill 100 MiB exactly
    // and the fifth is refused; two textures of 30 chunks make 60 reads, and a third would make
    // 90.
    const Case cases[] = {
        {"16 textures", 16, 1, 64, false},
        {"8 files", 8, 1, 64, true},
        {"100 MiB", 4, 1, 25u << 20, false},
        {"64 reads", 2, 30, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renTexBatch batch;
        int32_t next = 0;
        int32_t admitted = 0;
        for (int32_t t = 0; t < 20; ++t) {
            std::vector<const TexPackRecord*> chunks;
            for (int32_t k = 0; k < c.chunksEach; ++k) {
                // Chunks start 8 x 16 = 128 bytes apart, so those of 64 bytes leave gaps and
                // cannot merge: each costs one read. The records outlive the loop, as Emit still
                // follows it; the `chunks` list does not.
                recs[static_cast<size_t>(next % 256)] =
                    Rec(static_cast<uint32_t>(next * 8), c.bytesEach, 0, 0,
                        static_cast<uint16_t>(c.filePerTexture ? t : 0));
                chunks.push_back(&recs[static_cast<size_t>(next++ % 256)]);
            }
            if (!batch.Admit(&owners[static_cast<size_t>(t)], chunks.data(), c.chunksEach, nullptr, d)) break;
            ++admitted;
        }
        EXPECT_EQ(admitted, c.admitted);
        EXPECT_LE(Emit(batch).cmds.size(), size_t{kTexStreamCommands});
    }
}

TEST(TexLoadPlan, DroppingTheLastTextureTakesItsFilesAndAPathlessPackDropsItsOwners) {
    renStreamedTex a, b;
    kdx::Tlx::Texture d{};
    const TexPackRecord a0 = Rec(0, 32, 0, 0, 1), b0 = Rec(0, 32, 0, 0, 2), b1 = Rec(8, 32, 1, 1, 99);
    const TexPackRecord* ca[] = {&a0};
    const TexPackRecord* cb[] = {&b0, &b1};
    renTexBatch batch;
    ASSERT_TRUE(batch.Admit(&a, ca, 1, nullptr, d));
    ASSERT_TRUE(batch.Admit(&b, cb, 2, nullptr, d));
    EXPECT_EQ(batch.Files(), 3);
    batch.DropLast();
    EXPECT_EQ(batch.Files(), 1);
    EXPECT_EQ(batch.Bytes(), 32u);
    // The same texture can be admitted again after DropLast. Its pack 2 has a path, but pack 99
    // has none, so Emit leaves out even the open of pack 2, which only b uses.
    ASSERT_TRUE(batch.Admit(&b, cb, 2, nullptr, d));
    const Emitted e = Emit(batch);
    EXPECT_EQ(e.Kinds(), "036") << "b has a chunk in a pack without a path: none of its commands";
    ASSERT_EQ(e.dropped.size(), 1u);
    EXPECT_EQ(e.dropped[0], &b);
}

// A pack path is built under the mount root like every other: an install folder a few hundred
// characters deep still names its packs, and the streamer's commands carry them whole. A mount
// root that leaves no room for the pack's name says the path is too long.
class TexPackPathTest : public filetest::FileSystemTest {
protected:
    void TearDown() override {
        renDestroyTexPackIndex();
        FileSystemTest::TearDown();
    }
    // A root folder `length` characters long inside the temporary folder.
    std::string DeepRoot(size_t length) {
        std::string path = root_.Path();
        // Folder names stay at 200 characters or fewer, since file systems commonly limit one name
        // to 255. From a 20-character temporary folder, 300 is reached by adding 201 and then 79.
        while (path.size() + 2 < length)
            path += "/" + std::string(std::min<size_t>(200, length - path.size() - 1), 'd');
        path.resize(std::min(path.size(), length));
        // A cut of an already longer path can land on a slash, which would not count as part of a
        // folder name.
        if (path.back() == '/') path.back() = 'e';
        std::filesystem::create_directories(path);
        return path;
    }
    void StartAt(const std::string& root) {
        // The root has to be in the environment before the file system starts, and the index has
        // to exist before a TOC is added to it.
        setenv("PUB_PATH", root.c_str(), 1);
        sysStartFileSystem();
        started_ = true;
        ASSERT_TRUE(renBuildTexPackIndex(nullptr, 0));
        const std::vector<uint8_t> toc = tools::TexPack_Build({{0x1000, 0, {{4, 4, 2, 16, 0}}}}, false).toc;
        void* block = Mem_GlobalAlloc(toc.size(), 16);
        std::memcpy(block, toc.data(), toc.size());
        ASSERT_TRUE(renAddTexPackToc("R_Deep", block, toc.size()));
    }
};

TEST_F(TexPackPathTest, ADeepInstallNamesItsPacksWhole) {
    const std::string root = DeepRoot(300);
    ASSERT_EQ(root.size(), 300u);
    StartAt(root);
    char path[kTexStreamNameBytes];
    // R_Deep is the only TOC added, so its pack has index 0.
    ASSERT_TRUE(renTexPlan_PackPath(0, path, sizeof path));
    EXPECT_EQ(std::string(path), root + "/exec/wad/PC_LE/R_Deep.texpack");
    renTexStreamCmd open;
    EXPECT_TRUE(renTexStreamCmd_Open(&open, nullptr, path));
    EXPECT_STREQ(open.name, path);
}

TEST_F(TexPackPathTest, APathPastTheMountLimitIsSaidToBeTooLong) {
    // The root alone fits, but "/exec/wad/PC_LE/R_Deep.texpack" adds 30 characters where at most
    // 16 are left.
    const std::string root = DeepRoot(kMountPathSize - 16);
    StartAt(root);
    // Capturing begins after the start-up, so the message found must come from the path call.
    testsupport::LogCapture log;
    char path[kTexStreamNameBytes];
    EXPECT_FALSE(renTexPlan_PackPath(0, path, sizeof path));
    // A failed call leaves an empty string, not a cut path that could name another file.
    EXPECT_STREQ(path, "");
    EXPECT_TRUE(log.Contains("too long")) << log.All();
}

TEST(TexLoadPlan, TheLodGatePausesAtMost500msThenPlansAtLeast250ms) {
    renTexLodGate gate;
    struct Step {
        bool waiting;
        uint64_t ms;
        bool plans;
    };
    // One gate runs through all the steps, so their order matters. The pause from 1010 ends at
    // 1510, 500 ms later, and planning then holds until 1760. The 250 ms count from the end of a
    // pause: 1010 has no pause before it and stops planning at once, while 1900 still plans
    // because a pause ended at 1800.
    const Step steps[] = {
        {false, 1000, true}, {true, 1010, false}, {true, 1400, false}, {true, 1510, true}, // pause ends
        {true, 1600, true},  {true, 1759, true},  // 250 ms of planning
        {true, 1760, false}, {false, 1800, true}, // the block got its pages
        {true, 1900, true},                       // 250 ms from 1800
        {true, 2050, false},
    };
    for (const Step& s : steps) EXPECT_EQ(gate.Allow(s.waiting, s.ms), s.plans) << "at " << s.ms;
}

} // namespace
