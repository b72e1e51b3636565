// The script-visible game variables: the rows sorted by their case-insensitive hash and found in
// any letter case, refused names, and the accessors whose rules are easy to get wrong (bounds,
// clamps, paired flags, the play-time text, message lines, volumes, urns, owned credits texts).
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/game_variables.h"
#include "app/flow/pause_manager.h"
#include "app/window/window.h"
#include "cinematics/trophies.h"
#include "core/text/string_hash.h"
#include "platform/language/language_list.h"
#include "platform/options/display_settings.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "platform/store/achievements.h"
#include "ui/lams_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Filled by the note hook that SetUp installs, one line per flow call in the form "UI event 352".
// The list outlives a single test, so SetUp empties it.
std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}
// The single block that the textAlloc hook hands out for any request of up to 600 bytes. Each
// later message read can overwrite it, so a line must be compared before the next one is fetched.
char g_textBlock[600];
// The playerVariables hook lends out this variable's address, so a script's write to urnsEnabled
// lands here and can be checked bit by bit.
uint16_t g_urnsEnabled = 0;
// Two entries share kind 0 so that the lookup has to prefer the first, and no entry has kind 2 so
// that one volume finds nothing. The fractions test rounding: 40.4 reads 40 and 62.5 reads 63.
SoundParameterEntry g_params[3] = {{1, 40.4f, "Speech", 7}, {0, 62.5f, "Music", 9}, {0, 10.0f, "Second", 3}};
SoundParameterTable g_table{g_params, 3, false};
std::vector<std::string>& Sent() {
    static std::vector<std::string> sent;
    return sent;
}

class GameVariables : public testing::Test {
protected:
    void SetUp() override {
        GameFlowNeighbourHooks hooks{};
        hooks.note = [](eFlowCall call, int32_t argument) {
            Notes().push_back(std::string(FlowCall_Name(call)) + " " + std::to_string(argument));
        };
        // Only ids 5 and 6 have a text. Any other id, such as 77, gives null, and the message
        // variables must pass that on.
        hooks.lookupText = [](int32_t id) -> const char* {
            return id == 5 ? "first\nsecond line\nlast" : id == 6 ? "only" : nullptr;
        };
        // A request larger than the block gets null instead of a pointer that would be overrun.
        hooks.textAlloc = [](size_t bytes) -> char* { return bytes <= sizeof g_textBlock ? g_textBlock : nullptr; };
        hooks.playerVariables = [](FlowPlayerVariables* out) {
            out->urnsEnabled = &g_urnsEnabled;
            return true;
        };
        hooks.soundParameters = []() -> SoundParameterTable* { return &g_table; };
        hooks.soundParameter = [](const SoundParameterEntry& entry, float value) {
            Sent().push_back(std::string(entry.name) + "=" + std::to_string(static_cast<int>(value)));
        };
        GameFlowNeighbours_Install(&hooks);
        // The same texts as the localised table: msg_A..msg_L read its lines.
        texts_ = "2 0 0 0\n*5*\nfirst\nsecond line\nlast\n*6*\nonly\n";
        // The size counts the terminating zero. The text is a member, so its buffer still exists
        // when TearDown unloads the table.
        ASSERT_TRUE(Lams_LoadText(texts_.data(), texts_.size() + 1, nullptr));
        Notes().clear();
        Sent().clear();
        GameFlow_Reset();
        GameVariables_Reset();
        DisplaySettings_Reset();
        Options_Live() = OptionsLive{};
        g_table.muted = false;
    }
    void TearDown() override {
        Lams_UnloadTextTable();
        GameFlowNeighbours_Install(nullptr);
    }
    std::string texts_;

    // Presets the slot with a marker, so an accessor that reports a kind without writing the slot
    // shows up as 0xdeadbeef instead of passing for zero. The return value is the variable's kind,
    // or kGameVarMissing.
    static int32_t Get(const char* name, uint64_t* value, int32_t index = 0) {
        *value = 0xdeadbeef;
        return GameVariable_Get(name, nullptr, value, index);
    }
    // Returns the kind that the set call reports. An index out of range still gives the normal
    // kind, so a refused write can be seen only by reading the state back.
    static int32_t SetInt(const char* name, int32_t x, int32_t index = 0) {
        uint64_t value = GameVar_FromInt(x);
        return GameVariable_Set(name, nullptr, &value, index);
    }
    // Drops the kind. The zero given to value is replaced by the marker in Get, so a slot left
    // unwritten does not read as 0.
    static int32_t GetInt(const char* name, int32_t index = 0) {
        uint64_t value = 0;
        Get(name, &value, index);
        return GameVar_ToInt(value);
    }
    // Turns a null pointer into "(null)", because a std::string must not be built from null and
    // because the tests tell a missing text from an empty one.
    static std::string GetString(const char* name, int32_t index = 0) {
        uint64_t value = 0;
        Get(name, &value, index);
        const char* text = GameVar_ToString(value);
        return text != nullptr ? text : "(null)";
    }
};

TEST_F(GameVariables, RowsAreSortedByTheirFoldedHashAndFoundInAnyLetterCase) {
    size_t count = 0;
    const GameVariableEntry* rows = GameVariables_Table(&count);
    // Pins the size of the table: adding or removing a variable means changing this number too.
    ASSERT_EQ(count, 86u);
    std::set<uint32_t> hashes;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(rows[i].nameHash, StringHash32NoCase(rows[i].name));
        // Strictly less, so the check rejects equal neighbouring hashes as well as rows out of
        // order.
        if (i > 0) EXPECT_LT(rows[i - 1].nameHash, rows[i].nameHash) << rows[i].name;
        hashes.insert(rows[i].nameHash);
        std::string upper = rows[i].name;
        std::string lower = rows[i].name;
        // The cast to unsigned char is needed because toupper and tolower are undefined for
        // negative values other than EOF.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Compares addresses, so the search must return this very row and not just one with a
        // similar name.
        EXPECT_EQ(GameVariables_Find(upper.c_str()), &rows[i]) << upper;
        EXPECT_EQ(GameVariables_Find(lower.c_str()), &rows[i]) << lower;
    }
    EXPECT_EQ(hashes.size(), count) << "no two names share a hash";

    uint64_t value = 0;
    // An unknown long name, an empty name and a null name must all end as missing.
    const std::string longName(64, 'a');
    EXPECT_EQ(GameVariable_Get("noSuchVariable", nullptr, &value, 0), kGameVarMissing);
    EXPECT_EQ(GameVariable_Get(longName.c_str(), nullptr, &value, 0), kGameVarMissing);
    EXPECT_EQ(GameVariable_Get("", nullptr, &value, 0), kGameVarMissing);
    EXPECT_EQ(GameVariable_Get(nullptr, nullptr, &value, 0), kGameVarMissing);
    EXPECT_EQ(GameVariable_Get("TIMEPLAYED", nullptr, &value, 0), kGameVarString);
}

TEST_F(GameVariables, BoundsClampsAndPairedFlags) {
    uint64_t value = 0;
    // Index 99 is one past the last slot. The kind is still reported, while the value goes from
    // the marker to zero.
    EXPECT_EQ(Get("extra", &value, 99), kGameVarInt);
    EXPECT_EQ(value, 0u) << "the slot is zeroed and left";
    // The write to 99 is dropped and the one to 98 is kept, which fixes 98 as the last usable
    // index.
    SetInt("extra", 5, 99);
    SetInt("extra", 7, 98);
    EXPECT_EQ(GetInt("extra", 98), 7);
    EXPECT_EQ(GetInt("extra", 99), 0);

    const struct {
        int32_t scale, offset, read;
    } scales[] = {{50, 40, 90}, {80, 5, 90}, {95, 2, 97}, {100, 0, 100}, {100, 30, 100}};
    // The read value is scale plus offset, held to 90..100. 80+5 is 85 and reads 90, 95+2 reads
    // 97, and 100+30 reads 100. 50+40 reads 90, which shows that the limit applies to the sum:
    // raising 50 to 90 first would give 100.
    for (const auto& s : scales) {
        SetInt("screenScale", s.scale);
        SetInt("screenScaleUserOffset", s.offset);
        EXPECT_EQ(GetInt("screenScale"), s.read) << s.scale << "+" << s.offset;
    }
    SetInt("brightness", 140);
    EXPECT_EQ(GetInt("brightness"), 100);
    SetInt("screenOffsetY", -3);
    EXPECT_EQ(GetInt("screenOffsetY"), 0);

    // Both names reach the same setting, so a write through either one is read back through the
    // other.
    SetInt("tutorialsOn", 1);
    EXPECT_EQ(GetInt("hintsOn"), 1);
    SetInt("hintsOn", 0);
    EXPECT_EQ(GetInt("tutorialsOn"), 0);

    // Urns run from 0 to 10. Index 11 still answers with the bool kind but must set no bit in the
    // options.
    EXPECT_EQ(SetInt("urnsAcquired", 1, 11), kGameVarBool);
    EXPECT_EQ(Options_Live().urns, 0u);
    EXPECT_EQ(Get("treasure", &value, 64), kGameVarBool);
    EXPECT_EQ(value, 0u);
    // 0x6 has bits 1 and 2 set and reads as 2, the higher one. With no bit set the answer is -1,
    // since 0 would mean bit 0.
    Options_Live().progressFlags = 0x6;
    EXPECT_EQ(GetInt("difficultyBeaten"), 2);
    Options_Live().progressFlags = 0;
    EXPECT_EQ(GetInt("difficultyBeaten"), -1);
}

TEST_F(GameVariables, ScreenFlagsMoveTheCursorCountOnlyWhenTheyChange) {
    // The window state is not reset by SetUp, so the test compares against the count it finds.
    const int32_t before = Window_State().cursorRequests;
    SetInt("inScreen", 1, 3);
    EXPECT_EQ(Window_State().cursorRequests, before + 1);
    // Repeating the same value must not count again, otherwise the single clear below could not
    // bring the count back.
    SetInt("inScreen", 1, 3);
    EXPECT_EQ(Window_State().cursorRequests, before + 1);
    SetInt("inScreen", 0, 3);
    EXPECT_EQ(Window_State().cursorRequests, before);
    SetInt("inScreen", 1, 10); // outside the ten flags
    EXPECT_EQ(Window_State().cursorRequests, before);
}

TEST_F(GameVariables, PlayTimeReadsMinutesUnderAnHourAndHoursFromThere) {
    PlayTime_Reset();
    // 3599 seconds is the last value in minute form. One second more makes 3600 and switches to
    // the form with hours.
    PlayTime_Add(3599.0f);
    EXPECT_EQ(GetString("timePlayed"), "59:59");
    PlayTime_Add(1.0f);
    EXPECT_EQ(GetString("timePlayed"), "1:00:00");
}

TEST_F(GameVariables, MessageLinesSplitAtNewlinesIntoTheTextHeap) {
    uint64_t value = 0;
    // For the msg variables the index is the text id, and the letter picks the line: B is the
    // second line of text 5.
    Get("msg_B", &value, 5);
    const char* second = GameVar_ToString(value);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second, "second line");
    // The lines start one byte into the block, behind a leading zero byte, so the first line is at
    // offset 1 and not 0.
    EXPECT_EQ(second, g_textBlock + 1);
    EXPECT_EQ(g_textBlock[0], '\0');
    EXPECT_EQ(GetString("msg_A", 5), "first");
    EXPECT_EQ(GetString("msg_C", 5), "last");
    // Text 5 has three lines, so the fourth reads as null and not as an empty string.
    EXPECT_EQ(GetString("msg_D", 5), "(null)");
    EXPECT_EQ(GetString("msg_A", 6), "only");
    // Id -1 means no message: the first line and the whole message read as empty, while the later
    // lines read as null.
    EXPECT_EQ(GetString("msg_A", -1), "");
    EXPECT_EQ(GetString("msg_B", -1), "(null)");
    EXPECT_EQ(GetString("msg_A", 77), "(null)");
    EXPECT_EQ(GetString("msg", -1), "");
}

TEST_F(GameVariables, VolumesGoThroughTheSoundParameterTableUnlessMuted) {
    EXPECT_EQ(GetInt("musicVolume"), 63) << "the first entry of its kind, rounded";
    EXPECT_EQ(GetInt("speechVolume"), 40);
    EXPECT_EQ(GetInt("sfxVolume"), 0) << "no entry of that kind";
    // Unmuted, a write both changes the table and is sent on through the soundParameter hook.
    SetInt("musicVolume", 30);
    EXPECT_EQ(GetInt("musicVolume"), 30);
    // While muted, a write is kept in the table and reads back as 80 but is not sent, so the list
    // of sent values still holds only the music entry.
    g_table.muted = true;
    SetInt("speechVolume", 80);
    EXPECT_EQ(GetInt("speechVolume"), 80);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"Music=30"}));
}

TEST_F(GameVariables, UrnsAreCollectedOnceAndEachCollectionIsAnnounced) {
    // Eleven urns fill bits 0 to 10, which together make 0x7ff.
    for (int32_t urn = 0; urn < 11; ++urn) SetInt("urnsAcquired", 1, urn);
    SetInt("urnsAcquired", 1, 4); // already collected
    SetInt("urnsAcquired", 0, 5); // a collected urn stays collected
    EXPECT_EQ(Options_Live().urns, 0x7ffu);
    EXPECT_EQ(GetInt("urnsAcquired", 10), 1);
    int32_t announced = 0;
    // Other notes may be in the list, so only exact matches count. Thirteen writes were made, but
    // the repeat and the zero write must not announce anything.
    for (const std::string& note : Notes()) announced += note == "UI event 352" ? 1 : 0;
    EXPECT_EQ(announced, 11);

    SetInt("urnsEnabled", 1, 10);
    EXPECT_EQ(g_urnsEnabled, 1u << 10);
    // The 16-bit field has room for bit 11, so it is the accessor's own limit of eleven urns that
    // refuses this write.
    SetInt("urnsEnabled", 1, 11);
    EXPECT_EQ(g_urnsEnabled, 1u << 10);
}

TEST_F(GameVariables, TheScreenScaleUserOffsetIsTheDisplaySettingsOwn) {
    // A script's write moves the safe area, and a write from the options menu reads back.
    ScreenScale_Set(85);
    // 85+10 gives 95, which the safe area must show as 0.95.
    SetInt("screenScaleUserOffset", 10);
    EXPECT_EQ(ScreenScale_GetUserOffset(), 10);
    EXPECT_FLOAT_EQ(SafeArea_Get(1920, 1080).scale, 0.95f);
    EXPECT_EQ(GetInt("screenScale"), 95);
    // Goes past the script variable on purpose. 85-5 is 80, which the lower limit raises to 90,
    // while the offset itself still reads -5.
    ScreenScale_SetUserOffset(-5);
    EXPECT_EQ(GetInt("screenScaleUserOffset"), -5);
    EXPECT_EQ(GetInt("screenScale"), 90);
    EXPECT_FLOAT_EQ(SafeArea_Get(1920, 1080).scale, 0.9f);
}

TEST_F(GameVariables, EachUrnAsksForAnOptionsSaveAndTheLastSetsTheTrophyFlagWithoutAStore) {
    const struct {
        bool achievementsActive;
        uint32_t collected; // before the write of urn 10
        bool trophy;        // flag 31 afterwards
        bool optionsSave;
    } rows[] = {
        {true, 0x3ff, true, true},   // the eleventh urn
        {true, 0x1ff, false, true},  // ten of eleven
        {false, 0x3ff, false, true}, // achievements are not active
        {true, 0x7ff, false, false}, // urn 10 already collected: nothing
    };
    // Trophy flags, save requests and urns outlast a row, so each row starts by clearing or
    // setting all of them.
    for (const auto& row : rows) {
        Achievements_Reset();
        Trophies_ClearUnlocked();
        SaveData_Reset();
        GameFlow_State().achievementsActive = row.achievementsActive ? 1 : 0;
        // Set directly, so preparing the row neither announces an urn nor asks for a save.
        Options_Live().urns = row.collected;
        SetInt("urnsAcquired", 1, 10);
        // For the second row, 0x1ff plus bit 10 makes 0x5ff: bit 9 is missing, so the flag stays
        // clear.
        EXPECT_EQ(GetInt("trophy", 31), row.trophy ? 1 : 0) << row.collected;
        EXPECT_EQ(SaveData_OptionsSaveRequested(), row.optionsSave) << row.collected;
    }
    Achievements_Reset();
    Trophies_ClearUnlocked();
    SaveData_Reset();
}

TEST_F(GameVariables, TheTrophyVariableIsTheGameModulesAchievementFlag) {
    Trophies_ClearUnlocked();
    // With achievements inactive a write would leave the flag clear, as the third row of the urn
    // test shows.
    GameFlow_State().achievementsActive = 1;
    SetInt("trophy", 0, 40);
    EXPECT_EQ(GetInt("trophy", 40), 0) << "a zero write unlocks nothing";
    SetInt("trophy", 1, 40);
    EXPECT_TRUE(Trophy_IsUnlocked(40)) << "an id of the game's own, past the store's 37";
    EXPECT_EQ(GetInt("trophy", 40), 1);
    SetInt("trophy", 1, 60);
    EXPECT_EQ(GetInt("trophy", 60), 0) << "ids past 49 hold nothing";
    Trophies_ClearUnlocked();
}

TEST_F(GameVariables, AChangedTextLanguageIsMarkedForTheUi) {
    const char list[] = "1 en ENGLISH\n2 fr FRENCH\n";
    // The length leaves out the terminating zero, unlike the size given for the message texts.
    LanguageList_LoadText(list, sizeof list - 1);
    Language_SetText(1);
    // Takes the mark that the set-up above may have left, so the checks below see only what the
    // script's writes do.
    Language_TakeTextChanged();
    SetInt("textLanguage", 0); // the language it already has
    EXPECT_FALSE(Language_TakeTextChanged());
    // The variable counts positions in the list from 0, while the language functions use the ids
    // in the list: position 1 is id 2.
    SetInt("textLanguage", 1);
    EXPECT_EQ(Language_GetText(), 2);
    EXPECT_TRUE(Language_TakeTextChanged());
    EXPECT_FALSE(Language_TakeTextChanged()) << "taking it clears it";
    LanguageList_Reset();
}

TEST_F(GameVariables, CreditsTextsAreKeptAsCopies) {
    char script[32] = "Made by many hands";
    uint64_t value = GameVar_FromString(script);
    GameVariable_Set("teamCredits", nullptr, &value, 0);
    // Overwrites the script's buffer but leaves its last byte zero. Had only the pointer been
    // kept, the credits would now read as a row of x.
    std::memset(script, 'x', sizeof script - 1);
    EXPECT_EQ(GetString("teamCredits"), "Made by many hands");
    EXPECT_EQ(GetString("karsundCredits"), "(null)");
}

} // namespace
