#include "shim/soundkit/mix_output.h"
#include "shim/soundkit/tests/kit_fixture.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace soundkit {
namespace {

using testing::AlignedBlock;
using testing::KitTest;

struct MixOutputHeard {
    std::vector<float> samples;
    uint32_t calls = 0;
};

void Listen(const float* mono, uint32_t samples, void* context) {
    auto* heard = static_cast<MixOutputHeard*>(context);
    heard->samples.insert(heard->samples.end(), mono, mono + samples);
    ++heard->calls;
}

uint32_t U32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

class MixOutputTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        ASSERT_EQ(Load(bank_), kSuccess);
        ASSERT_EQ(RegisterGameObj(7, "obj"), kSuccess);
        ASSERT_NE(PostEvent("Tone", 7), kInvalidPlayingId);
    }
    // 1,500 samples of a quarter scale at gain 1: the second frame ends in silence.
    AlignedBlock bank_{BankWriter(3).Event("Tone", 1.0f, std::vector<int16_t>(1500, 8192)).Build()};
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("wyrm-mix-capture-" + std::to_string(getpid()) + ".wav");
};

TEST_F(MixOutputTest, SinksGetEachMixedFrameUntilRemoved) {
    MixOutputHeard first, second;
    ASSERT_TRUE(AddOutputSink(Listen, &first));
    ASSERT_TRUE(AddOutputSink(Listen, &second));
    RenderAudio();
    RemoveOutputSink(Listen, &second);
    RenderAudio();
    RemoveOutputSink(Listen, &first);
    RenderAudio();
    EXPECT_EQ(first.calls, 2u);
    EXPECT_EQ(second.calls, 1u);
    ASSERT_EQ(first.samples.size(), 2048u);
    EXPECT_FLOAT_EQ(first.samples[0], 0.25f);
    EXPECT_FLOAT_EQ(first.samples[1499], 0.25f);
    EXPECT_EQ(first.samples[1500], 0.0f);
    // The table holds four; a fifth is refused.
    MixOutputHeard more[kMaxOutputSinks + 1];
    for (uint32_t i = 0; i < kMaxOutputSinks; ++i) EXPECT_TRUE(AddOutputSink(Listen, &more[i]));
    EXPECT_FALSE(AddOutputSink(Listen, &more[kMaxOutputSinks]));
    for (MixOutputHeard& h : more) RemoveOutputSink(Listen, &h);
}

TEST_F(MixOutputTest, TheCaptureIsAFloatWavOfEveryFrameMixedWhileItRan) {
    ASSERT_TRUE(StartMixCapture(path_.c_str()));
    EXPECT_FALSE(StartMixCapture(path_.c_str())) << "one capture at a time";
    RenderAudio();
    RenderAudio();
    EXPECT_EQ(StopMixCapture(), 2048u);
    RenderAudio(); // after the stop: not in the file
    EXPECT_EQ(StopMixCapture(), 0u);
    std::ifstream in(path_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 58u + 2048u * 4u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(U32(bytes, 20) & 0xFFFF, 3u) << "IEEE float";
    EXPECT_EQ(U32(bytes, 20) >> 16, 1u) << "mono";
    EXPECT_EQ(U32(bytes, 24), kMixSampleRate);
    EXPECT_EQ(bytes.substr(38, 4), "fact");
    EXPECT_EQ(U32(bytes, 46), 2048u);
    EXPECT_EQ(bytes.substr(50, 4), "data");
    EXPECT_EQ(U32(bytes, 54), 2048u * 4u);
    float sample = 0;
    std::memcpy(&sample, bytes.data() + 58, 4);
    EXPECT_FLOAT_EQ(sample, 0.25f);
    std::memcpy(&sample, bytes.data() + 58 + 1500 * 4, 4);
    EXPECT_EQ(sample, 0.0f);
    std::filesystem::remove(path_);
}

TEST_F(MixOutputTest, ACaptureIsNeverWrittenThroughALink) {
    const std::filesystem::path target = path_.string() + ".target";
    std::ofstream(target) << "kept";
    std::filesystem::create_symlink(target, path_);
    errno = 0;
    EXPECT_FALSE(StartMixCapture(path_.c_str()));
    EXPECT_EQ(errno, ELOOP);
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "kept");
    std::filesystem::remove(path_);
    std::filesystem::remove(target);
    EXPECT_FALSE(StartMixCapture(""));
}

} // namespace
} // namespace soundkit
