/*
 * Drives the codec through its public calls, on pattern files written to a temporary folder and a
 * clock that moves only when a test moves it. Buffers stands in for the program's mapped memory,
 * and PlayFrame takes one due frame through begin, decode, complete and advance. The tests check
 * pacing, decoded bytes, refused files, the memory callbacks and the silent sound system. The
 * clock, the call counts and the memory callbacks are process-wide, so the fixture or the test
 * itself has to put them back.
 */
#include "shim/video/container.h"
#include "shim/video/test_view.h"
#include "shim/video/tests/video_test_files.h"
#include "shim/video/video_codec.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace video {
namespace {

uint64_t g_now = 0;
uint64_t FakeClock() {
    return g_now;
}

// GPU data buffers of the sizes the codec reports, owned here as the program's mapped memory.
struct Buffers {
    // The codec keeps a pointer to this member once registered, so the object must stay in place
    // and outlive the decoding.
    BINKGPUDATABUFFERS info{};
    std::vector<uint8_t> coefficients[kBinkPlaneCount];
    std::vector<int16_t> blocks[kBinkPlaneCount];
    std::vector<int16_t> flags;

    explicit Buffers(BINK* bink) {
        EXPECT_EQ(BinkGetGPUDataBuffersInfo(bink, &info), 1);
        for (uint32_t p = 0; p < kBinkPlaneCount; ++p) {
            coefficients[p].resize(info.coefficientBytes[p]);
            // Sizes are reported in bytes, while these vectors hold 16-bit words.
            blocks[p].resize(info.blockBytes[p] / 2);
            // An absent plane gets an explicit null, since data() of an empty vector need not be
            // null.
            info.coefficientData[p] = info.coefficientBytes[p] != 0 ? coefficients[p].data() : nullptr;
            info.blockData[p] = info.blockBytes[p] != 0 ? blocks[p].data() : nullptr;
        }
        flags.resize(info.blockFlagBytes / 2);
        info.blockFlags = flags.data();
        BinkRegisterGPUDataBuffers(bink, &info, 0x1234);
    }
};

class CodecTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000000;
        test::SetClock(&FakeClock);
        // Zeroes the shared counts, so the exact totals expected below do not depend on which
        // tests ran before.
        test::Reset();
    }
    void TearDown() override { test::SetClock(nullptr); }

    // A second call with the same name overwrites the earlier file, so a video should be closed
    // before its name is reused.
    std::string Write(const ContainerHeader& header, const char* name = "clip.bk2") {
        const std::string path = folder_.File(name);
        videotest::WriteFile(path, videotest::PatternVideo(header));
        return path;
    }

    // GoogleTest builds a new fixture for each test, so each one gets its own folder, removed with
    // the fixture.
    videotest::TempFolder folder_;
};

// One frame through the three modes on the clock: false when it was not due.
bool PlayFrame(BINK* bink) {
    // Doubles as the due check. The expectations after it are not fatal, so the video advances
    // even when one of them fails.
    if (BinkWait(bink) != 0) return false;
    EXPECT_EQ(BinkDoFramePlane(bink, kBinkFrameBegin), 1);
    EXPECT_EQ(BinkDoFramePlane(bink, kBinkFrameDecode), 1);
    EXPECT_EQ(BinkDoFramePlane(bink, kBinkFrameComplete), 1);
    BinkNextFrame(bink);
    return true;
}

TEST_F(CodecTest, OpensPacesDecodesAndCloses) {
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "alpha" : "opaque");
        // A rate of 25000 makes 1,000,000,000 / 25000 = 40,000 microseconds a frame.
        const ContainerHeader header = videotest::Header(64, 64, 5, alpha, 25000); // 40 ms a frame
        BINK* bink = BinkOpen(Write(header).c_str(), 0x100400);
        ASSERT_NE(bink, nullptr);
        EXPECT_EQ(test::OpenVideos(), 1);
        EXPECT_EQ(test::LastOpenFlags(), 0x100400u);
        EXPECT_EQ(bink->width, 64u);
        EXPECT_EQ(bink->height, 64u);
        EXPECT_EQ(bink->frames, 5u);
        EXPECT_EQ(bink->flags, alpha ? kBinkAlphaPlane : 0u);
        EXPECT_EQ(bink->frameNum.load(), 0u);

        Buffers buffers(bink);
        EXPECT_EQ(buffers.info.blocksX, 2u);
        EXPECT_EQ(buffers.info.blocksY, 2u);
        EXPECT_EQ(buffers.info.coefficientBytes[kBinkPlaneY], 64u * 64u);
        EXPECT_EQ(buffers.info.coefficientBytes[kBinkPlaneCb], 32u * 32u);
        EXPECT_EQ(buffers.info.coefficientBytes[kBinkPlaneA], alpha ? 64u * 64u : 0u);

        // Frame 0 is due at once; frame 1 only 40 ms later; a pause holds the clock.
        EXPECT_TRUE(PlayFrame(bink));
        EXPECT_EQ(bink->frameNum.load(), 1u);
        EXPECT_EQ(BinkWait(bink), 1);
        // Stops one microsecond short of frame 1. The 100 ms spent paused count for nothing, so
        // after resuming the video still stands at 39,999 and the single microsecond added later
        // makes the frame due.
        g_now += 39999;
        EXPECT_EQ(BinkWait(bink), 1);
        EXPECT_EQ(BinkPause(bink, 1), 1);
        g_now += 100000;
        EXPECT_EQ(BinkWait(bink), 1);
        EXPECT_EQ(BinkPause(bink, 0), 0);
        EXPECT_EQ(BinkWait(bink), 1);
        g_now += 1;
        EXPECT_TRUE(PlayFrame(bink));
        g_now += 40000;
        EXPECT_TRUE(PlayFrame(bink));
        // Frame 3 (the fourth) is in the buffers: its planes as the pattern makes them.
        EXPECT_EQ(bink->frameNum.load(), 3u);
        // The frame number counts from 1, the pattern from 0, hence index 2. Both sides are
        // multiples of 32, so the aligned planes carry no padding and whole vectors can be
        // compared.
        const ContainerFrame expected = PatternFrame(header, 2);
        EXPECT_EQ(buffers.coefficients[kBinkPlaneY], expected.y);
        EXPECT_EQ(buffers.coefficients[kBinkPlaneCb], expected.cb);
        EXPECT_EQ(buffers.coefficients[kBinkPlaneCr], expected.cr);
        if (alpha) EXPECT_EQ(buffers.coefficients[kBinkPlaneA], expected.a);
        // The still left column of blocks repeats; the moving right one is new.
        EXPECT_EQ(buffers.flags[0], kBinkBlockSame);
        // Index 8 is the luma kind of block 1, the right-hand block of the top row.
        EXPECT_EQ(buffers.flags[kBinkBlockFlagWords], kBinkBlockNew);

        // The video's clock goes from 80 to 160 ms while frame 3 was due at 120. That is exactly
        // one frame late, and skipping needs more than one.
        g_now += 80000;
        EXPECT_TRUE(PlayFrame(bink));
        EXPECT_EQ(BinkShouldSkip(bink), 0);
        g_now += 40000;
        EXPECT_TRUE(PlayFrame(bink));
        EXPECT_EQ(bink->frameNum.load(), 5u);
        g_now += 400000;
        EXPECT_EQ(BinkWait(bink), 1) << "the last frame stays";
        // Unregistered first, because the buffers die at the end of this loop pass.
        BinkRegisterGPUDataBuffers(bink, nullptr, 0);
        BinkClose(bink);
        EXPECT_EQ(test::OpenVideos(), 0);
    }
    // Five frames in each of the two passes; the counts are reset per test, not per pass.
    EXPECT_EQ(test::FramePlaneCount(kBinkFrameDecode), 10u);
}

TEST_F(CodecTest, LateFrameAsksToSkip) {
    BINK* bink = BinkOpen(Write(videotest::Header(32, 32, 4, false, 10000)).c_str(), 0);
    ASSERT_NE(bink, nullptr);
    Buffers buffers(bink);
    ASSERT_EQ(BinkWait(bink), 0);
    ASSERT_EQ(BinkDoFramePlane(bink, kBinkFrameBegin), 1);
    EXPECT_EQ(BinkWait(bink), 1) << "a frame in flight";
    EXPECT_EQ(BinkDoFramePlane(bink, kBinkFrameBegin), 0) << "never two in flight";
    ASSERT_EQ(BinkDoFramePlane(bink, kBinkFrameDecode), 1);
    // The frame began on time, and at 100 ms a frame the delay falls between decode and
    // completion, which shows that lateness is taken at completion.
    g_now += 250000; // 2.5 frames behind
    ASSERT_EQ(BinkDoFramePlane(bink, kBinkFrameComplete), 1);
    EXPECT_EQ(BinkShouldSkip(bink), 1);
    BinkClose(bink);
}

TEST_F(CodecTest, BeginNeedsRegisteredBuffers) {
    BINK* bink = BinkOpen(Write(videotest::Header(32, 32, 2, false)).c_str(), 0);
    ASSERT_NE(bink, nullptr);
    // Being due depends on the clock, not on buffers, so the wait succeeds and it is the begin
    // that refuses. Decode and complete then answer 0 because no frame was begun, and mode 7 is
    // not a mode at all.
    EXPECT_EQ(BinkWait(bink), 0);
    EXPECT_EQ(BinkDoFramePlane(bink, kBinkFrameBegin), 0);
    EXPECT_EQ(BinkDoFramePlane(bink, kBinkFrameDecode), 0);
    EXPECT_EQ(BinkDoFramePlane(bink, kBinkFrameComplete), 0);
    EXPECT_EQ(BinkDoFramePlane(bink, 7), 0);
    BinkClose(bink);
}

TEST_F(CodecTest, RefusesFilesThatDoNotAddUp) {
    // One frame is 2 x 128 + 2 x 32 = 320 bytes, so the whole file is 32 + 2 x 320 = 672, and the
    // short and long variants have 671 and 673.
    const ContainerHeader good = videotest::Header(16, 8, 2, true);
    const std::vector<uint8_t> bytes = videotest::PatternVideo(good);
    // Overwrites one little-endian header field and leaves the file's length alone.
    auto with = [&](size_t offset, uint32_t value) {
        std::vector<uint8_t> copy = bytes;
        for (int i = 0; i < 4; ++i) copy[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        return copy;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> shortFile(bytes.begin(), bytes.end() - 1);
    std::vector<uint8_t> longFile = bytes;
    longFile.push_back(0);
    // The rates sit one step outside 1000..240000. Flags of 3 keep the alpha bit, so the size
    // still adds up and only the unknown bit can cause the refusal.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32)},
        {"a byte short", shortFile},
        {"a byte long", longFile},
        {"magic", with(0, 0x564d4658)},
        {"version", with(4, 2)},
        {"zero width", with(8, 0)},
        {"wide", with(8, 4097)},
        {"zero frames", with(16, 0)},
        {"frames overflow", with(16, 0xFFFFFFFF)},
        {"slow rate", with(20, 999)},
        {"fast rate", with(20, 240001)},
        {"flags", with(24, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.File("bad.bk2");
        videotest::WriteFile(path, c.bytes);
        EXPECT_EQ(BinkOpen(path.c_str(), 0), nullptr);
    }
    EXPECT_EQ(BinkOpen(folder_.File("missing.bk2").c_str(), 0), nullptr);
    EXPECT_EQ(BinkOpen(folder_.Path().c_str(), 0), nullptr) << "a folder";
    const std::string link = folder_.File("link.bk2");
    // Points at a valid video, so the refusal comes from the link itself and not from the
    // contents.
    ASSERT_EQ(symlink(Write(good).c_str(), link.c_str()), 0);
    EXPECT_EQ(BinkOpen(link.c_str(), 0), nullptr) << "a link";
    const std::string pipe = folder_.File("pipe.bk2");
    // Opening a pipe for reading normally blocks until a writer appears, so a codec that did so
    // would hang here.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(BinkOpen(pipe.c_str(), 0), nullptr) << "a pipe";
    EXPECT_EQ(BinkOpen(nullptr, 0), nullptr);
    EXPECT_EQ(test::OpenVideos(), 0);
}

uint64_t g_allocated = 0;
void* CountingAlloc(uint64_t bytes) {
    // A running total that is never reduced by frees.
    g_allocated += bytes;
    return std::malloc(bytes);
}
void* RefusingAlloc(uint64_t) {
    return nullptr;
}

TEST_F(CodecTest, MemoryGoesThroughTheCallbacks) {
    const std::string path = Write(videotest::Header(16, 16, 1, false));
    BinkSetMemory(&CountingAlloc, &std::free);
    g_allocated = 0;
    BINK* bink = BinkOpen(path.c_str(), 0);
    ASSERT_NE(bink, nullptr);
    // Room for at least two frames of 256 + 128 bytes, 768 in all; a lower bound, as the video
    // record is allocated the same way.
    EXPECT_GE(g_allocated, 2u * (16 * 16 + 2 * 8 * 8));
    BinkClose(bink);
    // Swapped only after the close, so blocks are released by the callback that matches their
    // allocator.
    BinkSetMemory(&RefusingAlloc, &std::free);
    EXPECT_EQ(BinkOpen(path.c_str(), 0), nullptr);
    // Without this, later tests in the process would still be refused memory.
    BinkSetMemory(nullptr, nullptr);
    EXPECT_EQ(test::OpenVideos(), 0);
}

void* NoOutput(uintptr_t) {
    return nullptr;
}

TEST_F(CodecTest, NoSoundOutput) {
    EXPECT_EQ(BinkOpenDirectSound(7), nullptr);
    // Answers 0 because the opener returns null, yet the opener and its parameter are recorded all
    // the same.
    EXPECT_EQ(BinkSetSoundSystem(&NoOutput, 42), 0);
    EXPECT_EQ(test::SoundSystem(), &NoOutput);
    EXPECT_EQ(test::SoundParameter(), 42u);
}

} // namespace
} // namespace video
