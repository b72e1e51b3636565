/*
 * Builds banks and media blocks in memory with BankWriter and BuildMedia, then opens them through
 * BankView and MediaView to check what is read back and what is refused. The refusal test starts
 * from one good bank, damages a single spot by byte offset and expects Open to fail cleanly. Those
 * offsets follow from the entries SampleBank writes, so a change to that bank means working them
 * out again. The last test checks the name hash that links entries, parameters and calls.
 */
#include "shim/soundkit/bank_format.h"
#include "shim/soundkit/tests/kit_fixture.h"

#include <cstring>

namespace soundkit {
namespace {

using testing::AlignedBlock;

// Entries come out in the order of the calls: event 0, parameter 1, state 2, bus 3. Tests read
// them by index. Looping() adds no entry; it marks the event before it.
std::vector<uint8_t> SampleBank() {
    return BankWriter(77)
        .Event("Play_Step", 0.5f, {100, 200, 300}, "Volume", {{1, "left"}, {2, "right"}})
        .Looping()
        .GameParameter("Volume", 100.0f, 0.01f)
        .State("Weather", "Storm")
        .AuxBus("Cave")
        .Build();
}

// Copies bytes rather than storing through a cast pointer, because `at` need not be aligned for
// the vector's storage. The caller must keep at + 4 within the vector; nothing is checked here.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

TEST(BankFormat, ReadsWhatTheWriterWrote) {
    const AlignedBlock block(SampleBank());
    BankView view;
    ASSERT_TRUE(view.Open(block.data(), block.size()));
    EXPECT_EQ(view.BankId(), 77u);
    ASSERT_EQ(view.EntryCount(), 4u);
    const BankEntry step = view.Entry(0);
    EXPECT_STREQ(step.name, "Play_Step");
    EXPECT_EQ(step.id, GetIDFromString("play_step"));
    // The writer was given "Volume", so the link between event and parameter is kept as a
    // case-folded id, not as text.
    EXPECT_EQ(step.b, GetIDFromString("VOLUME"));
    ASSERT_EQ(step.samples, 3u);
    EXPECT_EQ(step.pcm[2], 300);
    ASSERT_EQ(step.markerCount, 2u);
    EXPECT_EQ(step.Marker(1).sample, 2u);
    EXPECT_STREQ(step.Marker(1).label, "right");
    EXPECT_TRUE(step.loops);
    EXPECT_EQ(step.sourceKind, SourceKind::kInBank);
    EXPECT_EQ(view.Entry(2).b, GetIDFromString("Weather"));
    // Looping must stick to its own event: the one added after it stays a one-shot.
    const AlignedBlock pair(
        BankWriter(1).Event("Loops", 1.0f, {1}).Looping().Event("Once", 1.0f, {1}).Build());
    BankView two;
    ASSERT_TRUE(two.Open(pair.data(), pair.size()));
    EXPECT_TRUE(two.Entry(0).loops);
    EXPECT_FALSE(two.Entry(1).loops);
}

TEST(BankFormat, RefusesBlocksWithAnythingOutsideThem) {
    // Each case breaks one thing. 27 bytes is one short of where entry 0 starts, and a fifth entry
    // would end at 28 + 5 * 96 = 508, beyond the data area's start at 412. Huge values also probe
    // the bounds arithmetic: 0x7FFFFFFF samples of two bytes are 0xFFFFFFFE bytes, so adding an
    // offset in 32 bits would wrap.
    const std::vector<uint8_t> good = SampleBank();
    // Entry 0 starts at 28; the data area at 28 + 4 * 96 = 412.
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"27 bytes", [](std::vector<uint8_t>& b) { b.resize(27); }},
        {"bad magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }},
        {"bank size past the block",
         [](std::vector<uint8_t>& b) { PutU32(b, 8, static_cast<uint32_t>(b.size() + 1)); }},
        {"entry count past the data", [](std::vector<uint8_t>& b) { PutU32(b, 16, 5); }},
        {"huge entry count", [](std::vector<uint8_t>& b) { PutU32(b, 16, 0xFFFFFFFF); }},
        {"data past the bank", [](std::vector<uint8_t>& b) { PutU32(b, 24, 0xFFFFFFF0); }},
        {"name not terminated", [](std::vector<uint8_t>& b) { std::memset(b.data() + 28, 'a', 64); }},
        {"unknown kind", [](std::vector<uint8_t>& b) { PutU32(b, 28 + 64, 9); }},
        {"samples past the data", [](std::vector<uint8_t>& b) { PutU32(b, 28 + 84, 0x7FFFFFFF); }},
        {"odd sample offset", [](std::vector<uint8_t>& b) { PutU32(b, 28 + 80, 1); }},
        {"unknown event flag", [](std::vector<uint8_t>& b) { PutU32(b, 28 + 76, 1 | 3u << 16); }},
        {"markers past the data", [](std::vector<uint8_t>& b) { PutU32(b, 28 + 92, 0x10000000); }},
        {"marker label not terminated",
         [](std::vector<uint8_t>& b) { std::memset(b.data() + 412 + 6 + 8, 'a', 64); }},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps one case's damage from causing the next one's refusal.
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        const AlignedBlock block(bytes);
        BankView view;
        const char* why = nullptr;
        EXPECT_FALSE(view.Open(block.data(), block.size(), &why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        // A refused view must look empty, so a caller that ignores the result finds no entries to
        // walk.
        EXPECT_EQ(view.EntryCount(), 0u) << c.what;
    }
}

TEST(BankFormat, MediaHeaderIsCheckedAgainstItsSamples) {
    const std::vector<uint8_t> good = BuildMedia({1, 2, 3, 4});
    MediaView media;
    ASSERT_TRUE(media.Open(good.data(), good.size()));
    EXPECT_EQ(media.samples, 4u);
    EXPECT_EQ(media.pcm[3], 4);
    EXPECT_FALSE(media.Open(good.data(), good.size() - 1)); // last sample cut
    std::vector<uint8_t> stereo = good;
    stereo[8] = 2;
    EXPECT_FALSE(media.Open(stereo.data(), stereo.size()));
    EXPECT_FALSE(media.Open(good.data(), 15));
    // This view opened successfully above, so a null pointer here shows that a failed Open clears
    // the earlier result.
    EXPECT_EQ(media.pcm, nullptr);
}

TEST(BankFormat, IdsIgnoreCaseAndEmptyIsZero) {
    EXPECT_EQ(GetIDFromString(""), 0u);
    EXPECT_EQ(GetIDFromString(nullptr), 0u);
    EXPECT_EQ(GetIDFromString("Music_Volume"), GetIDFromString("music_VOLUME"));
    EXPECT_NE(GetIDFromString("Music_Volume"), GetIDFromString("Music_Volume2"));
    // Pins the hash itself; the other checks would still pass if the function changed
    // consistently, while ids stored in built banks would stop matching.
    EXPECT_EQ(GetIDFromString("a"), 0xf76d65e0u); // fixed across runs and builds
    // Every byte counts and every letter folds, whatever the length's remainder.
    for (size_t n = 1; n <= 17; ++n) {
        std::string name(n, 'q');
        const uint32_t id = GetIDFromString(name.c_str());
        name.front() = 'Q';
        EXPECT_EQ(GetIDFromString(name.c_str()), id) << n;
        // Changes one position at a time, so a byte the hash skipped would show up as an equal id.
        for (size_t at = 0; at < n; ++at) {
            std::string other = name;
            other[at] = 'r';
            EXPECT_NE(GetIDFromString(other.c_str()), id) << n << " at " << at;
        }
        name.back() = 'r';
        EXPECT_EQ(GetIDFromString((name + "\0zz").c_str()), GetIDFromString(name.c_str())) << n;
    }
    // Only ASCII letters fold: the neighbours of 'A' and 'Z' and non-ASCII bytes keep their case.
    EXPECT_EQ(GetIDFromString("Footstep_Gravel_XYZ"), GetIDFromString("footstep_gravel_xyz"));
    // '@' (0x40) and '`' (0x60) differ by 0x20 just as 'A' and 'a' do, and so do '[' and '{' and
    // the last bytes of the pair below. Folding by setting that bit without a range check would
    // merge them.
    EXPECT_NE(GetIDFromString("@"), GetIDFromString("`"));
    EXPECT_NE(GetIDFromString("[x"), GetIDFromString("{x"));
    EXPECT_NE(GetIDFromString("ab\xC3\x89"), GetIDFromString("ab\xC3\xA9"));
}

} // namespace
} // namespace soundkit
