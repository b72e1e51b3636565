// The main-section blocks whose owners the game installs: the remembered music event, the game
// statistics and the story time travel in a save and come back only in the late apply; a block
// whose owner refuses its size restores nothing and says so.
#include "app/flow/save_services.h"

#include "cinematics/banter/banter_facts.h"
#include "cinematics/banter/banter_save.h"
#include "lua/hooks/lua_progress_hooks.h"
#include "save/save_sections.h"
#include "save/save_stream.h"
#include "save/tests/save_game_test_support.h"
#include "sound/global_controls.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace snd = sound::wwise;

// One sample value for each owner under test. The defaulted comparison covers all three fields, so
// a single EXPECT_EQ against Now() notices a change in any of them.
struct Owners {
    uint64_t music;
    int32_t stat;
    int32_t storyTime;
    bool operator==(const Owners&) const = default;
};

// Reads the live owners, not a copy kept by the test. Counter 7 stands in for the whole statistics
// block.
Owners Now() {
    return {snd::RememberedMusic(), GameStats_Get().counters[7], StoryTime_Count()};
}

void Set(const Owners& owners) {
    snd::SetRememberedMusic(owners.music);
    GameStats_Clear();
    GameStats_Get().counters[7] = owners.stat;
    StoryTime_SetCount(owners.storyTime);
}

// Adds the raw bytes of the value in the machine's own byte order, so T must be trivially
// copyable. Callers name T because it fixes the width: Append<uint16_t>(bytes_, 0) adds two bytes,
// where a deduced int would add four.
template <class T> void Append(std::vector<uint8_t>& out, T value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

class SaveServicesTest : public savegametest::SaveGameFixture {
protected:
    void SetUp() override {
        SaveGameFixture::SetUp();
        SaveServices_InstallSections();
    }
    void TearDown() override {
        // The services go before the owners are reset and the base fixture is torn down. Set({})
        // then puts music, statistic and story time back to 0, so nothing leaks into the next
        // test.
        SaveSections_SetServices(nullptr);
        Set({});
        SaveGameFixture::TearDown();
    }

    void WriteMain() {
        bytes_.assign(0x4000, 0);
        // The error is cleared before opening because it is checked after closing; an error left
        // by an earlier stream would otherwise be blamed on this one.
        SaveData_ClearStreamError();
        SaveData_OpenStream(kSaveSectionMain, bytes_.data(), static_cast<uint32_t>(bytes_.size()));
        MainSection_WriteBlocks();
        SaveData_CloseStream();
        ASSERT_EQ(SaveData_Stream().error, kSaveStreamOk);
    }
    // Reads whatever bytes_ holds, which may be the image WriteMain produced or one that a test
    // put together by hand. It stops short of MainSection_ApplySteps, so a test can look at the
    // owners between reading and applying.
    void ReadMain() {
        SaveData_ClearStreamError();
        SaveData_OpenStream(kSaveSectionMain, bytes_.data(), static_cast<uint32_t>(bytes_.size()));
        MainSection_ReadBlocks();
        SaveData_CloseStream();
        ASSERT_EQ(SaveData_Stream().error, kSaveStreamOk);
    }

    // The section image shared by WriteMain and ReadMain. The stream is given a raw pointer into
    // it, so it must not be resized while a stream is open.
    std::vector<uint8_t> bytes_;
};

TEST_F(SaveServicesTest, MusicStatisticsAndStoryTimeComeBackInTheLateApply) {
    const Owners saved{0x1122334455667788ull, 41, 9};
    Set(saved);
    WriteMain();
    uint32_t length = 0;
    // Values different from the saved ones, so that what the owners already held cannot pass for a
    // restore.
    Set({1, 2, 3});
    ReadMain();
    ASSERT_NE(MainSection_Block(5, &length), nullptr);
    // 8 bytes are the uint64_t music event, and the 4 of block 22 are the int32_t story time. Each
    // lookup overwrites length, so it is checked before the next call.
    EXPECT_EQ(length, 8u);
    ASSERT_NE(MainSection_Block(12, &length), nullptr);
    EXPECT_EQ(length, 112u);
    ASSERT_NE(MainSection_Block(22, &length), nullptr);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(Now(), (Owners{1, 2, 3})) << "nothing is restored before the levels are built";
    MainSection_ApplySteps();
    EXPECT_EQ(Now(), saved);
}

TEST_F(SaveServicesTest, ABlockItsOwnerRefusesRestoresNothingAndIsLogged) {
    struct Case {
        const char* block;
        int32_t index;
        uint32_t length;
        uint32_t firstWord; // M12's version
    };
    // The sizes sit just beside the ones the round trip produces: 7 and 9 around 8, 111 below 112,
    // 3 below 4. The fourth case has the right size, 112, and differs in its first word instead.
    const Case cases[] = {
        {"M5", 5, 7, 0}, {"M5", 5, 9, 0}, {"M12", 12, 111, 5}, {"M12", 12, 112, 4}, {"M22", 22, 3, 0},
    };
    for (const Case& c : cases) {
        // M0-M23 empty but the block under test.
        bytes_.clear();
        // Builds the section by hand in block order, since blocks are found by walking the lengths
        // before them. Block 4 has a form of its own, a 16-bit word followed by a 32-bit zero, and
        // the closing block after the loop takes 32 bits.
        for (int32_t i = 0; i <= 22; ++i) {
            if (i == 4) {
                Append<uint16_t>(bytes_, 0xFFFA);
                Append<uint32_t>(bytes_, 0);
                continue;
            }
            if (i != c.index) {
                Append<uint16_t>(bytes_, i == 0 ? 1 : 0);
                continue;
            }
            Append<uint16_t>(bytes_, static_cast<uint16_t>(c.length));
            // The filler differs from the values in `before`, so a block accepted by mistake would
            // show up in the comparison.
            std::vector<uint8_t> body(c.length, 0x5A);
            // A 3-byte body has no room for the word and stays pure filler; copying four bytes
            // into it would write past its end.
            if (c.length >= 4) std::memcpy(body.data(), &c.firstWord, 4);
            bytes_.insert(bytes_.end(), body.begin(), body.end());
        }
        Append<uint32_t>(bytes_, 0); // M23
        const Owners before{0xAB, 5, 6};
        Set(before);
        // Made anew for each case, so a message from an earlier one cannot satisfy the check, and
        // made before ReadMain, so it sees messages from both the read and the apply.
        testsupport::LogCapture log;
        ReadMain();
        MainSection_ApplySteps();
        EXPECT_EQ(Now(), before) << c.block << " of " << c.length;
        EXPECT_TRUE(log.Contains(std::string("block ") + c.block + " of " + std::to_string(c.length) +
                                 " bytes is refused"))
            << log.All();
    }
}

} // namespace

namespace {

// The progress hooks' lists and the level counters go into the checkpoint and come back; a
// checkpoint whose counters are all 0 carries none.
TEST_F(SaveServicesTest, ProgressHookNamesAndLevelCountersMakeTheRoundTrip) {
    // The fixture does not reset the hook lists, so the test clears them itself at both ends.
    LuaProgressHooks_Clear();
    uint8_t block[512];
    EXPECT_EQ(MainSection_WriteProgress(block, sizeof block), 12u) << "n = 0 and two empty lists";
    LuaProgressHooks_Add(false, "OnLoadFoo");
    LuaProgressHooks_Add(false, "OnLoad");
    LuaProgressHooks_Add(true, "OnAfter");
    // The low byte, 02, is the pre-load count and the high byte, 01, the post-load count, as the
    // two Delivered checks below confirm.
    LuaProgressHooks_Values()[18] = 0x0102; // level record 18: two pre-load names, one post-load
    const uint32_t length = MainSection_WriteProgress(block, sizeof block);
    // Counters are written up to the last non-zero one, so index 18 gives 19 of two bytes after
    // the 4-byte n: 42. Each list has a 4-byte count, then a 4-byte length and the characters of
    // each name without a terminator: 27 and 15. The total is 84.
    ASSERT_EQ(length, 4u + 19 * 2 + (4 + 4 + 9 + 4 + 6) + (4 + 4 + 7));
    LuaProgressHooks_Clear();
    LuaProgressHooks_Add(true, "Stale");
    MainSection_ApplyProgress(block, length);
    EXPECT_EQ(LuaProgressHooks_Delivered(18, false), 2);
    EXPECT_EQ(LuaProgressHooks_Delivered(18, true), 1);
    ASSERT_EQ(LuaProgressHooks_Count(false), 2);
    EXPECT_STREQ(LuaProgressHooks_Name(false, 1), "OnLoad");
    ASSERT_EQ(LuaProgressHooks_Count(true), 1);
    EXPECT_STREQ(LuaProgressHooks_Name(true, 0), "OnAfter") << "reading starts from a reset";
    LuaProgressHooks_Clear();
}

} // namespace
