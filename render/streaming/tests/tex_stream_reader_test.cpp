/*
 * Exercises the texture stream reader against a real pack file on disk, then the chunk-list walk
 * and the de-tiling that turn pack data into mips. Batches of open, read and copy commands go to
 * the reader, which stages file bytes and copies them into slot memory that the fixture supplies;
 * the tests poll until the reader is idle before they look at that memory. Copies carry no source
 * offset, so their order within a batch has to follow the order of the reads. The chunk-list tests
 * need no reader and call the walk directly on lists held in memory.
 */
#include "render/streaming/tex_stream_reader.h"

#include "core/system/assert.h"
#include "filesystem/tests/file_test_support.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/streaming/streamed_tex.h"
#include "render/streaming/texture_streamer.h"
#include "shim/kdx/gpu_address.h"
#include "testsupport/log_capture.h"
#include "tools/tex_pack_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace tlx = kdx::Tlx;
using filetest::FileSystemTest;
using filetest::WorkerGate;
using filetest::WriteBytes;

constexpr uint32_t kPage = kStreamedTexPageBytes;

// Bytes of a pack file: byte i is (i * 7 + i / 251) & 0xFF, so misplaced ranges show.
std::string PackBytes(size_t size) {
    std::string bytes(size, '\0');
    // Seven times i alone repeats every 256 bytes; the i / 251 term breaks that. Byte 0 is 0 while
    // byte 256 is (1792 + 1) & 0xFF = 1, so a range shifted by 256 still compares unequal.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class TexStreamReaderTest : public FileSystemTest {
protected:
    void SetUp() override {
        Start();
        pack_ = PackBytes(3 * kPage);
        path_ = RootPath("a.texpack");
        WriteBytes(path_, pack_);
        for (int i = 0; i < 4; ++i) {
            // 0xEE marks memory that no copy has reached; the tests look for it where a copy must
            // have been skipped.
            memory_[i].assign(kPage, 0xEE);
            slots_[i].memory = memory_[i].data();
            // The slot is set up by hand over a vector, so its one committed page involves no page
            // pool or budget.
            slots_[i].reservedPages = slots_[i].committedPages = 1;
            slots_[i].reservedBytes = kPage;
        }
        ASSERT_TRUE(reader_.Start(slots_, 4));
    }
    void TearDown() override {
        // The reader goes first, while the base fixture it was started under is still set up.
        reader_.Shutdown();
        FileSystemTest::TearDown();
    }

    // Once this returns the reader is idle, so the test thread may look at slots and memory. The
    // ASSERT leaves only this helper: a refused batch marks the test as failed, but the test body
    // goes on.
    void Run(const std::vector<renTexStreamCmd>& commands) {
        ASSERT_TRUE(reader_.Submit(commands.data(), static_cast<int32_t>(commands.size())));
        while (!reader_.IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    renTexStreamCmd Open(const std::string& path) {
        renTexStreamCmd c;
        EXPECT_TRUE(renTexStreamCmd_Open(&c, nullptr, path.c_str()));
        return c;
    }
    renTexStreamCmd Read(renStreamedTex* owner, uint64_t offset, uint32_t length) {
        renTexStreamCmd c;
        renTexStreamCmd_Read(&c, owner, offset, length);
        return c;
    }
    // Turns an offset into the slot's memory into the destination address, so the owner's memory
    // pointer must be set before the command is built.
    renTexStreamCmd Copy(renStreamedTex* owner, uint32_t at, uint32_t length) {
        renTexStreamCmd c;
        renTexStreamCmd_Copy(&c, owner, owner->memory + at, length);
        return c;
    }
    // Compares slot memory with the pack bytes that should be there, which checks both the file
    // offset read and the place written.
    bool Landed(int slot, uint32_t at, uint64_t fileOffset, uint32_t length) const {
        return std::memcmp(memory_[slot].data() + at, pack_.data() + fileOffset, length) == 0;
    }

    std::string pack_;
    std::string path_;
    renStreamedTex slots_[4];
    std::vector<uint8_t> memory_[4];
    // Declared after the slots and their memory, so it is destroyed before them.
    renTexStreamReader reader_;
};

TEST_F(TexStreamReaderTest, ABatchReadsCopiesAndKeepsItsFileOpen) {
    // Both reads come before both copies. The staged bytes are consumed in order: the first copy
    // takes the 5000 bytes of slot 0, the second the 700 that follow.
    Run({Open(path_), Read(&slots_[0], 100, 5000), Read(&slots_[1], 9000, 700), Copy(&slots_[0], 16, 5000),
         Copy(&slots_[1], 0, 700)});
    EXPECT_TRUE(reader_.IsWanted(&slots_[0]));
    EXPECT_TRUE(reader_.IsWanted(&slots_[1]));
    EXPECT_TRUE(Landed(0, 16, 100, 5000));
    EXPECT_TRUE(Landed(1, 0, 9000, 700));
    EXPECT_EQ(reader_.OpenFiles(), 1);

    // The next batch finds the file in its slot and only restamps it.
    Run({Open(path_), Read(&slots_[2], 2 * kPage, 64), Copy(&slots_[2], 0, 64)});
    EXPECT_TRUE(Landed(2, 0, 2 * kPage, 64));
    EXPECT_EQ(reader_.OpenFiles(), 1);
    // One stamp per batch: two batches were run, so it stands at 2.
    EXPECT_EQ(reader_.BatchStamp(), 2u);
}

TEST_F(TexStreamReaderTest, FailuresCancelTheirOwnersAndLeaveTheOthersInPlace) {
    testsupport::LogCapture log;
    // A short read fails its owner and closes the file; the cursor still passes its bytes.
    Run({Open(path_), Read(&slots_[1], 0, 300), Copy(&slots_[1], 0, 300),
         Read(&slots_[0], 3 * kPage - 10, 100), Copy(&slots_[0], 0, 100), Open(path_),
         Read(&slots_[2], 0, 10), Copy(&slots_[2], 0, 10)});
    // Slot 1 was read and copied ahead of the failing read, so a failure does not reach back to
    // it.
    EXPECT_TRUE(reader_.IsWanted(&slots_[1]));
    EXPECT_TRUE(Landed(1, 0, 0, 300));
    // The read starts 10 bytes before the end of the pack and asks for 100, so it comes back 90
    // short.
    EXPECT_FALSE(reader_.IsWanted(&slots_[0]));
    EXPECT_EQ(memory_[0][0], 0xEE) << "a cancelled owner's copy is skipped";
    EXPECT_FALSE(reader_.IsWanted(&slots_[2])) << "the file was closed by the short read";
    // The second open in the same batch does not bring the file back, so making it current is what
    // gets logged.
    EXPECT_TRUE(log.Contains("[SetCurFile] file " + path_ + " not found"));

    // A read merged over two textures that fails cancels both.
    Run({Open(path_), Read(&slots_[3], 10, 50), Copy(&slots_[3], 0, 50), Read(nullptr, 3 * kPage - 100, 400),
         Copy(&slots_[0], 0, 200), Copy(&slots_[1], 0, 200)});
    // The merged read has no owner of its own, so its failure has to reach the owners of the
    // copies that draw on it. Only 100 of its 400 bytes exist, and the two copies would take 200
    // each.
    EXPECT_FALSE(reader_.IsWanted(&slots_[0]));
    EXPECT_FALSE(reader_.IsWanted(&slots_[1]));
    // Slot 3 also shows that a new batch can open the pack again after the short read closed it.
    EXPECT_TRUE(reader_.IsWanted(&slots_[3]));
    EXPECT_TRUE(Landed(3, 0, 10, 50));

    // A missing file fails what follows it.
    Run({Open(RootPath("missing.texpack")), Read(&slots_[2], 0, 10), Copy(&slots_[2], 0, 10)});
    EXPECT_FALSE(reader_.IsWanted(&slots_[2]));
    EXPECT_TRUE(log.Contains("failed to open texture file"));
}

TEST_F(TexStreamReaderTest, TheReaderRefusesWhatWouldOverrun) {
    // A copy outside the owner's committed pages, more than was staged, without an owner.
    Run({Open(path_), Read(&slots_[0], 0, 100), Copy(&slots_[0], kPage - 50, 100)});
    // The copy would start 50 bytes before the end of the only page and run 50 past it.
    EXPECT_FALSE(reader_.IsWanted(&slots_[0]));
    // Even the first byte, which lies inside the page, is untouched: the copy is refused whole and
    // not trimmed.
    EXPECT_EQ(memory_[0][kPage - 50], 0xEE);
    Run({Open(path_), Read(&slots_[1], 0, 100), Copy(&slots_[1], 0, 200)});
    EXPECT_FALSE(reader_.IsWanted(&slots_[1]));
    // The memory pointer stays valid here, so the committed count alone has to stop the copy. It
    // is put back to 1 below for the batches that follow.
    slots_[2].committedPages = 0;
    Run({Open(path_), Read(&slots_[2], 0, 100), Copy(&slots_[2], 0, 100)});
    EXPECT_FALSE(reader_.IsWanted(&slots_[2])) << "no committed pages";
    slots_[2].committedPages = 1;

    // A read past the staging buffer and the 65th read of a batch are not issued.
    Run({Open(path_), Read(&slots_[0], 0, kTexStreamStagingBytes + 1)});
    EXPECT_FALSE(reader_.IsWanted(&slots_[0]));
    std::vector<renTexStreamCmd> many = {Open(path_)};
    // Eight bytes per read keep the total small, so that the number of reads is the limit being
    // met.
    for (int i = 0; i < kTexStreamReadsPerBatch; ++i) many.push_back(Read(&slots_[1], 0, 8));
    many.push_back(Read(&slots_[2], 0, 8));
    Run(many);
    // Slot 1 was cancelled two batches earlier and is wanted again, so a cancellation does not
    // outlast a later batch that names the slot. Only the owner of the read over the limit is
    // cancelled here.
    EXPECT_TRUE(reader_.IsWanted(&slots_[1]));
    EXPECT_FALSE(reader_.IsWanted(&slots_[2]));

    // Batches above 192 commands and names of 192 bytes are refused before the thread sees them.
    std::vector<renTexStreamCmd> tooMany(kTexStreamCommands + 1, Open(path_));
    EXPECT_FALSE(reader_.Submit(tooMany.data(), kTexStreamCommands + 1));
    // An empty batch is refused as well.
    EXPECT_FALSE(reader_.Submit(tooMany.data(), 0));
    renTexStreamCmd longName;
    EXPECT_FALSE(renTexStreamCmd_Open(&longName, nullptr, std::string(kTexStreamNameBytes, 'a').c_str()));
    // A failed build still leaves a defined command behind, one that opens nothing.
    EXPECT_EQ(longName.kind, kTexCmdCloseAll);
    // One character fewer leaves room for the terminating NUL, which makes this the longest name
    // accepted.
    EXPECT_TRUE(renTexStreamCmd_Open(&longName, nullptr, std::string(kTexStreamNameBytes - 1, 'a').c_str()));

    // A command whose name fills the field without its NUL opens nothing, however it was made.
    renTexStreamCmd unterminated = Open(path_);
    // Overwrites the whole field, NUL included, after the builder's own length check has passed,
    // so the reader has to check for itself.
    std::memset(unterminated.name, 'a', sizeof unterminated.name);
    Run({unterminated, Read(&slots_[3], 0, 8), Copy(&slots_[3], 0, 8)});
    EXPECT_FALSE(reader_.IsWanted(&slots_[3]));
    EXPECT_EQ(reader_.OpenFiles(), 1) << "only the pack opened before";
}

TEST_F(TexStreamReaderTest, StopAndShutdownWaitForReadsInFlight) {
    // Round 0 goes through Stop and round 1 through Shutdown; both must wait for the reads.
    for (int round = 0; round < 2; ++round) {
        Run({Open(path_)}); // open before the gate: the held worker then has only the reads
        WorkerGate gate(root_);
        gate.WaitUntilHeld();
        // The pool may already have requests in use, so the wait below counts the eight reads from
        // this baseline.
        const int32_t inUse = AsyncFile_GetPoolStats().inUse;
        std::vector<renTexStreamCmd> batch = {Open(path_)};
        for (int i = 0; i < 8; ++i) batch.push_back(Read(&slots_[i % 4], uint64_t(i) * 1000, 20000));
        ASSERT_TRUE(reader_.Submit(batch.data(), static_cast<int32_t>(batch.size())));
        std::atomic<bool> released{false};
        // The release has to come from another thread, because this one is blocked inside Stop or
        // Shutdown until the reads end.
        std::thread release([&gate, &released] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            // Set before the gate opens. If the stop returned while the reads were still held, the
            // flag would still be false and the check below would catch it.
            released = true;
            gate.Release();
        });
        // The batch cannot end while the worker holds its reads: Stop returns only after.
        // Every read is queued behind the held worker before the stop comes.
        while (AsyncFile_GetPoolStats().inUse < inUse + 8)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (round == 0)
            reader_.Stop();
        else
            reader_.Shutdown();
        EXPECT_TRUE(reader_.IsIdle());
        EXPECT_TRUE(released) << "the reads ended first";
        // The thread refers to the gate and the flag, which are locals of this round, so it is
        // joined before they go.
        release.join();
        // In round 1 this is a second Shutdown in a row, so a repeated call has to be accepted.
        reader_.Shutdown();
        ASSERT_TRUE(reader_.Start(slots_, 4));
    }
}

// At namespace scope so that the handler below, a lambda without captures, can count into it.
std::atomic<int> g_asserts{0};

TEST_F(TexStreamReaderTest, PagesOfASlotWithAReadInFlightAreNotDecommittedUnseen) {
    // No pool and no budget: the slot's page comes from a local vector instead.
    auto streamer = std::make_unique<renTextureStreamer>(renStreamMemory{nullptr, nullptr});
    ASSERT_TRUE(streamer->StartWorker());
    renStreamedTex* slot = streamer->Slot(7);
    std::vector<uint8_t> pages(kPage);
    slot->memory = pages.data();
    slot->reservedPages = slot->committedPages = 1;
    slot->reservedBytes = kPage;
    ASSERT_TRUE(streamer->MarkInFlight(slot));
    // Opened ahead of the gate, so the held worker has only the read to keep waiting.
    std::vector<renTexStreamCmd> open = {Open(path_)};
    ASSERT_TRUE(streamer->Reader().Submit(open.data(), 1));
    while (!streamer->Reader().IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    tb::AssertHandler previous = tb::SetAssertHandler([](const tb::AssertionReport&) {
        ++g_asserts;
        return false;
    });
    {
        WorkerGate gate(root_);
        gate.WaitUntilHeld();
        std::vector<renTexStreamCmd> batch = {Open(path_), Read(slot, 0, 4096), Copy(slot, 0, 4096)};
        ASSERT_TRUE(streamer->Reader().Submit(batch.data(), 3));
        // The read is queued behind the gate, so its copy could still write into the page being
        // given back; the streamer has to assert.
        streamer->DecommitToMips(slot, 0); // the reader is busy with the slot's read
        EXPECT_EQ(g_asserts.load(), 1);
        // The reader must be idle before the scope ends and the slot is taken apart, as the batch
        // still copies into the local pages.
        gate.Release();
        while (!streamer->Reader().IsIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tb::SetAssertHandler(previous);
    streamer->ClearInFlight(slot);
    // Detaches the vector's memory and its page counts before the streamer is destroyed, since
    // none of it came from a pool.
    slot->memory = nullptr;
    slot->committedPages = slot->reservedPages = 0;
    streamer.reset();
}

// Chunk lists.

struct ChunkList {
    std::vector<uint8_t> bytes;
    // Appends through memcpy, so the value needs no alignment inside the byte vector.
    void U32(uint32_t v) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        std::memcpy(bytes.data() + at, &v, 4);
    }
    void Mips(uint32_t dataOffset, uint8_t fromEnd, uint8_t slice, uint8_t count) {
        U32(kTexChunkMips);
        U32(dataOffset);
        bytes.insert(bytes.end(), {fromEnd, slice, count, 0});
        U32(0); // the record is 16 bytes
    }
};

tlx::Texture Descriptor() {
    tlx::Texture d;
    EXPECT_EQ(d.initAs2d(16, 16, 5, tlx::DataFormat{DxPixelDataFormat(kPixelRGBA8)},
                         tlx::kTileModeDisplay_LinearAligned, tlx::kNumFragments1),
              0);
    return d;
}

// A list whose first record names the data area at 64: one type-1 record (12 bytes), mips
// 3..4 from offset 0, the end.
ChunkList GoodList(uint32_t dataBytes) {
    ChunkList l;
    l.U32(kTexChunkA);
    l.U32(64);
    l.U32(0);
    // Counted from the end of a chain of five, 2 makes the first mip 5 - 2 = 3, and a count of 2
    // ends at mip 4.
    l.Mips(0, 2, 0, 2);
    l.U32(kTexChunkEnd);
    l.bytes.resize(64 + dataBytes, 0);
    return l;
}

TEST(TexStreamChunkList, TheWalkDetilesGoodRecordsAndRefusesBadOnes) {
    const tlx::Texture d = Descriptor();
    uint64_t off3 = 0, size3 = 0, off4 = 0, size4 = 0, total = d.getSizeAlign().m_size;
    kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(&off3, &size3, &d, 3, 0);
    kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(&off4, &size4, &d, 4, 0);
    // Runs from the start of mip 3 to the end of mip 4, so padding between the two is part of the
    // chunk data.
    const uint32_t spanBytes = static_cast<uint32_t>(off4 + size4 - off3);
    std::vector<uint8_t> texture(total, 0);

    ChunkList good = GoodList(spanBytes);
    // Starts at 1 because the texture is zeroed: the first byte of mip 3 becomes 1 and the last
    // byte of mip 4 the low byte of the span's size.
    for (uint32_t i = 0; i < spanBytes; ++i) good.bytes[64 + i] = static_cast<uint8_t>(i + 1);
    int visits = 0;
    auto count = [](void* c, const renTexDetileSpan&) { ++*static_cast<int*>(c); };
    ASSERT_TRUE(renTexStream_WalkChunkList(good.bytes.data(), static_cast<uint32_t>(good.bytes.size()), d,
                                           texture.data(), texture.data(), texture.data() + total, count,
                                           &visits));
    // One call for one record, although the record covers two mips.
    EXPECT_EQ(visits, 1);
    ASSERT_TRUE(renTexStream_DetileMips(texture.data(), good.bytes.data() + 64, 3, 4, d));
    EXPECT_EQ(texture[off3], 1);
    EXPECT_EQ(texture[off4 + size4 - 1], static_cast<uint8_t>(spanBytes));

    struct Case {
        const char* what;
        ChunkList list;
        // Lets a case move the end of the destination while its list stays good.
        uint64_t destinationBytes;
    };
    auto edit = [&](auto change) {
        ChunkList l = GoodList(spanBytes);
        change(l);
        return l;
    };
    // The mips record starts at byte 12: data offset at 16, mips from the end at 20, slice at 21,
    // count at 22. From the end 6 would start at mip 5 - 6 = -1, and a count of 3 from mip 3 would
    // reach mip 5, one past the chain.
    const std::vector<Case> cases = {
        {"no end record", edit([](ChunkList& l) { l.bytes.resize(32); }), total},
        {"a record past the length", edit([](ChunkList& l) { l.bytes.resize(20); }), total},
        {"mips from the end 0", edit([](ChunkList& l) { l.bytes[12 + 8] = 0; }), total},
        {"mips from the end beyond the chain", edit([](ChunkList& l) { l.bytes[12 + 8] = 6; }), total},
        {"more mips than the chain holds", edit([](ChunkList& l) { l.bytes[12 + 10] = 3; }), total},
        {"no mips", edit([](ChunkList& l) { l.bytes[12 + 10] = 0; }), total},
        {"slice beyond the texture", edit([](ChunkList& l) { l.bytes[12 + 9] = 1; }), total},
        {"data offset past the list", edit([](ChunkList& l) { std::memset(l.bytes.data() + 16, 0x7F, 4); }),
         total},
        {"data short of the mips", edit([](ChunkList& l) { l.bytes.resize(l.bytes.size() - 1); }), total},
        {"data area past the list", edit([](ChunkList& l) { std::memset(l.bytes.data() + 4, 0xFF, 4); }),
         total},
        {"destination short of the mips", GoodList(spanBytes), off4 + size4 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(renTexStream_WalkChunkList(
            c.list.bytes.data(), static_cast<uint32_t>(c.list.bytes.size()), d, texture.data(),
            texture.data(), texture.data() + c.destinationBytes, nullptr, nullptr));
    }
}

// The pack writer's chunk parts, as the sample's streamed texture has them (64 x 64 RGBA8, seven
// mips: mips 2-6, then 0-1), walk into exactly the mips their heads name.
TEST(TexStreamChunkList, ThePackWritersChunkPartsWalkIntoTheMipsTheyName) {
    tlx::Texture d;
    ASSERT_EQ(d.initAs2d(64, 64, 7, tlx::DataFormat{DxPixelDataFormat(kPixelRGBA8)},
                         tlx::kTileModeThin_1dThin, tlx::kNumFragments1),
              0);
    const uint64_t total = d.getSizeAlign().m_size;
    uint64_t off2 = 0, size2 = 0;
    kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(&off2, &size2, &d, 2, 0);
    // The larger mips come first in memory, so everything before mip 2 is the part for mips 0-1
    // and the rest is the part for mips 2-6.
    const auto small = static_cast<uint32_t>(total - off2), large = static_cast<uint32_t>(off2);
    tools::TexPackPart a{16, 16, 4, small, 0x11};
    // Of seven mips, 5 from the end starts at 7 - 5 = 2, and five mips end at 6; part b starts at
    // 7 - 7 = 0.
    a.fromEnd = 5;
    a.mipCount = 5;
    tools::TexPackPart b{64, 64, 6, large, 0x22};
    b.fromEnd = 7;
    b.mipCount = 2;
    const tools::TexPackFiles files = tools::TexPack_Build({{0x5A01, 1, {a, b}}}, false);
    // Each part has 64 bytes ahead of its mip data. Parts start on 16-byte boundaries in the pack,
    // hence the rounding in the size check and in chunkB.
    const uint32_t sizeA = 64 + small, sizeB = 64 + large;
    ASSERT_EQ(files.pack.size(), (sizeA + 15) / 16 * 16 + (sizeB + 15) / 16 * 16);

    std::vector<uint8_t> texture(total, 0);
    struct Seen {
        int first[2], last[2], count;
    } seen{};
    auto note = [](void* c, const renTexDetileSpan& span) {
        auto* s = static_cast<Seen*>(c);
        // Stores only the first two spans but counts on, so an extra call shows in the count
        // without writing past the arrays.
        if (s->count < 2) s->first[s->count] = span.firstMip, s->last[s->count] = span.lastMip;
        ++s->count;
    };
    const uint8_t* chunkB = files.pack.data() + (sizeA + 15) / 16 * 16;
    ASSERT_TRUE(renTexStream_WalkChunkList(files.pack.data(), sizeA, d, texture.data(), texture.data(),
                                           texture.data() + total, note, &seen));
    ASSERT_TRUE(renTexStream_WalkChunkList(chunkB, sizeB, d, texture.data(), texture.data(),
                                           texture.data() + total, note, &seen));
    ASSERT_EQ(seen.count, 2);
    EXPECT_EQ(seen.first[0], 2);
    EXPECT_EQ(seen.last[0], 6);
    EXPECT_EQ(seen.first[1], 0);
    EXPECT_EQ(seen.last[1], 1);
    uint64_t off6 = 0, size6 = 0;
    kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(&off6, &size6, &d, 6, 0);
    // Measured to the end of mip 6 itself, since the total size may hold padding behind it; one
    // byte less must be refused.
    const auto needed = static_cast<uint32_t>(64 + off6 + size6 - off2);
    EXPECT_FALSE(renTexStream_WalkChunkList(files.pack.data(), needed - 1, d, texture.data(), texture.data(),
                                            texture.data() + total, nullptr, nullptr))
        << "a part cut short of its last mip";
}

} // namespace
