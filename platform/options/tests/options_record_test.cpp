/*
 * Tests the fixed-size options record and the way it travels between the live options, the save
 * container and settings.ini. The OptionsRecordTest cases work on byte buffers: they encode live
 * values, decode prepared records and compare the two. The OptionsStoreTest cases go through an
 * open container, where Options_Store queues a record, Flush writes it out and Options_Apply or
 * Options_RevertKeyMapping brings values back. Live options, settings and key bindings are
 * process-wide, so tests that change them reset them.
 */
#include "platform/input/key_bindings.h"
#include "platform/input/pad_input_state.h"
#include "platform/options/options_record.h"
#include "platform/options/settings_file.h"
#include "platform/save/tests/save_test_support.h"
#include "platform/store/achievements.h"
#include "platform/store/store.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <vector>

namespace {

// Encodes with the fixed build number 7, so two results differ only where the live options do.
std::vector<uint8_t> Encode(const OptionsLive& live) {
    std::vector<uint8_t> bytes(kSaveOptionsSize);
    Options_Encode(live, 7, bytes.data());
    return bytes;
}

// A record with zero in every byte except the version, which shows how the decoder reads a zero in
// each field.
std::vector<uint8_t> ZeroedRecord() {
    std::vector<uint8_t> r(kSaveOptionsSize);
    optrec::SetU32(r.data(), optrec::kVersion, kSaveOptionsVersion);
    return r;
}

// Each row changes one or more live settings and lists the bytes that must differ from the default
// record. The whole record is compared, so a setting that spills into a neighbouring field fails
// as well.
TEST(OptionsRecordTest, TheRecordsBytesForATableOfSettings) {
    const std::vector<uint8_t> base = Encode(OptionsLive{});
    EXPECT_EQ(27u, optrec::U32(base.data(), optrec::kVersion));
    EXPECT_EQ(7u, optrec::U32(base.data(), optrec::kBuild));
    // Constant bytes that the encoder writes itself; an all-zero buffer would not equal a default
    // record.
    EXPECT_EQ(4, base[optrec::k4KPresent]);
    EXPECT_EQ(100, base[optrec::kHundred]);
    EXPECT_EQ(102, base[optrec::kDlssSharpness]);                       // no sharpness set
    EXPECT_EQ(0u, optrec::Bits(base.data(), optrec::kWord116, 12, 10)); // live 1 is stored as 0

    // Flags may be stored inverted: switching notifications off sets a bit. Rounding differs by
    // field too: motion blur 0.349 becomes 35, but subtitle scale 0.5 becomes 127 and not 128.
    // Sharpness is stored one higher, so 35 becomes 36. A render scale of 45 has code 5.
    struct Case {
        const char* what;
        std::function<void(OptionsLive&)> change;
        // The value replaces the whole byte, so it must include any bits that the default record
        // already has set there.
        std::vector<std::pair<uint32_t, uint8_t>> bytes; // offset and whole new value of each changed byte
    } cases[] = {
        {"vsync", [](OptionsLive& o) { o.vsync = true; }, {{optrec::kWord124 + 3, 0x02}}},
        {"window",
         [](OptionsLive& o) {
             // The position takes three bytes, low byte first, so -2 is FE FF FF from offset 28.
             // The width takes two, so 0x0780 (1920) is 80 07 from offset 36.
             o.windowLeft = -2;
             o.windowWidth = 0x0780;
         },
         {{28, 0xFE}, {29, 0xFF}, {30, 0xFF}, {36, 0x80}, {37, 0x07}}},
        {"fps 60", [](OptionsLive& o) { o.fpsLimit = 60; }, {{optrec::kWord120, 4 << 1}}},
        {"dlss quality",
         [](OptionsLive& o) {
             // Code 0 means off, so a mode is stored one higher: live mode 3 becomes 4, shifted to
             // bit 5. With dlssOn false the field stays 0 whatever the mode, which the next row
             // checks.
             o.dlssOn = true;
             o.dlssMode = 3;
         },
         {{optrec::kWord120, 4 << 5}}},
        {"dlss off keeps the mode out", [](OptionsLive& o) { o.dlssMode = 3; }, {}},
        {"render scale 45", [](OptionsLive& o) { o.renderScale = 45; }, {{optrec::kWord120 + 2, 5}}},
        {"hud compass off", [](OptionsLive& o) { o.hudCodes[0] = 0; }, {{optrec::kWord116 + 1, 1 << 4}}},
        {"notifications off",
         [](OptionsLive& o) { o.hudGameplayNotif = false; },
         {{optrec::kWord116 + 3, 0x02}}},
        {"keep running unfocused",
         [](OptionsLive& o) { o.pauseOnFocusLoss = false; },
         {{optrec::kWord120 + 3, 0x06}}},
        {"invert y", [](OptionsLive& o) { o.invertY = -1.0f; }, {{optrec::kWord116, 0x40}}},
        {"shake half", [](OptionsLive& o) { o.cameraShake = 0.5f; }, {{optrec::kShake, 50}}},
        {"motion blur rounds", [](OptionsLive& o) { o.motionBlur = 0.349f; }, {{optrec::kMotionBlur, 35}}},
        {"subtitle scale", [](OptionsLive& o) { o.subtitleScale = 0.5f; }, {{optrec::kSubtitleScale, 127}}},
        {"sharpness 35", [](OptionsLive& o) { o.dlssSharpnessSet = true; }, {{optrec::kDlssSharpness, 36}}},
        {"precision, triple",
         [](OptionsLive& o) { o.precisionMouse = o.tripleBuffering = true; },
         {{optrec::kFlags196, 0x06}}},
        {"key byte", [](OptionsLive& o) { o.keys[optrec::kHotkeySecondary + 3] = 0x70; }, {{188, 0x70}}},
    };
    for (const Case& c : cases) {
        OptionsLive live;
        c.change(live);
        // Starts again from the default record for each row, so changes do not add up.
        std::vector<uint8_t> expected = base;
        for (const auto& [at, value] : c.bytes) expected[at] = value;
        EXPECT_EQ(expected, Encode(live)) << c.what;
    }
}

TEST(OptionsRecordTest, AZeroedRecordAppliesTheNeutralSettings) {
    OptionsLive live;
    // Set to a value other than 0 to show that decoding a switched-off DLSS leaves the live mode
    // alone.
    live.dlssMode = 2;
    Options_Decode(ZeroedRecord().data(), &live);
    EXPECT_FALSE(live.borderless);
    EXPECT_EQ(0, live.aspectRatio);
    EXPECT_EQ(0, live.preset);
    // HUD codes 0 and 1 trade places between record and live options: stored 0 is live 1, and live
    // 0 is stored as 1. A code of 2 stays 2.
    for (uint8_t code : live.hudCodes) EXPECT_EQ(1, code);
    EXPECT_TRUE(live.hudGameplayNotif);
    EXPECT_TRUE(live.pauseOnFocusLoss);
    // A zero shake byte means full camera shake, not none.
    EXPECT_FLOAT_EQ(1.0f, live.cameraShake);
    EXPECT_FALSE(live.dlssOn);
    EXPECT_EQ(2, live.dlssMode); // DLSS off leaves the mode
    EXPECT_EQ(0u, live.minFrameIntervalUs);
    EXPECT_FLOAT_EQ(0.5f, live.blockHoldDelay); // 0 keeps the live delay
}

TEST(OptionsRecordTest, OutOfRangeCodesAreClamped) {
    struct Case {
        // Byte offset of a 32-bit word, lowest bit and width of the field in it, and the raw code
        // to put there.
        uint32_t at, shift, width, code;
        std::function<int32_t(const OptionsLive&)> get;
        // The value after clamping and conversion. DLSS code 7 would be mode 6 and is held at 4;
        // render scale codes 16 and 31 both give 100, while code 5 gives 45; frame-rate code 4 is
        // 60 fps, hence 16666 microseconds.
        int32_t want;
    } cases[] = {
        {optrec::kWord124, 3, 3, 6, [](const OptionsLive& o) { return o.textureQuality; }, 4},
        {optrec::kWord124, 26, 4, 9, [](const OptionsLive& o) { return o.aspectRatio; }, 4},
        {optrec::kWord124, 18, 2, 3, [](const OptionsLive& o) { return o.occlusionQuality; }, 2},
        {optrec::kWord120, 16, 5, 16, [](const OptionsLive& o) { return o.renderScale; }, 100},
        {optrec::kWord120, 16, 5, 5, [](const OptionsLive& o) { return o.renderScale; }, 45},
        {optrec::kWord120, 16, 5, 31, [](const OptionsLive& o) { return o.renderScale; }, 100},
        {optrec::kWord120, 12, 4, 14, [](const OptionsLive& o) { return o.fsrMode; }, 3},
        {optrec::kWord120, 5, 3, 7, [](const OptionsLive& o) { return o.dlssMode; }, 4},
        {optrec::kWord120, 1, 4, 4,
         [](const OptionsLive& o) { return static_cast<int32_t>(o.minFrameIntervalUs); }, 16666},
    };
    for (const Case& c : cases) {
        // A fresh record per row, so that the field under test is the one non-zero setting in it.
        std::vector<uint8_t> r = ZeroedRecord();
        optrec::SetBits(r.data(), c.at, c.shift, c.width, c.code);
        OptionsLive live;
        Options_Decode(r.data(), &live);
        EXPECT_EQ(c.want, c.get(live)) << c.at << ":" << c.shift << " code " << c.code;
    }
    std::vector<uint8_t> r = ZeroedRecord();
    r[optrec::kTextLanguage] = 200;
    r[optrec::kBrightness] = 250;
    // Unlike the two bytes above, a sharpness out of range is not clamped: it counts as not set,
    // as does the 102 the encoder writes for that state.
    r[optrec::kDlssSharpness] = 150;
    OptionsLive live;
    Options_Decode(r.data(), &live);
    EXPECT_EQ(99, live.textLanguage);
    EXPECT_EQ(100, live.brightness);
    EXPECT_FALSE(live.dlssSharpnessSet);
}

// Reads raw codes through the named fields, then decodes the same record. Fields expected to be 0,
// such as StrafeAssist and AutoTraverse, would catch a wrong shift that picks up a neighbour's
// bit.
TEST(OptionsRecordTest, NamedFieldsSitWhereTheRecordKeepsThem) {
    std::vector<uint8_t> r(kSaveOptionsSize);
    // Eight four-bit speeds, lowest first, so the digits read from the right give 1 to 8. A
    // different value in each place makes a swapped pair visible.
    optrec::SetU32(r.data(), optrec::kSpeeds, 0x87654321);
    optrec::SetU32(r.data(), optrec::kWord116, (1u << 9) | (2u << 20) | (3u << 30));
    optrec::SetU32(r.data(), optrec::kWord120, 0x80000000u | (5u << 5));
    // Aspect code 11 fits the four-bit field but names no ratio: Get returns 11 as stored, while
    // the decoded option below is 4.
    optrec::SetU32(r.data(), optrec::kWord124, (1u << 24) | (11u << 26));
    r[optrec::kFlags196] = 0x18;
    const struct {
        const char* name;
        const optrec::OptionsField& field;
        uint32_t value;
    } rows[] = {
        {"CameraHorRotSpeed", optrec::CameraHorRotSpeed, 1},
        {"CameraMouseHorRotSpeed", optrec::CameraMouseHorRotSpeed, 2},
        {"AimHorRotSpeed", optrec::AimHorRotSpeed, 3},
        {"MouseAimHorRotSpeed", optrec::MouseAimHorRotSpeed, 4},
        {"CameraVerRotSpeed", optrec::CameraVerRotSpeed, 5},
        {"CameraMouseVerRotSpeed", optrec::CameraMouseVerRotSpeed, 6},
        {"AimVerRotSpeed", optrec::AimVerRotSpeed, 7},
        {"MouseAimVerRotSpeed", optrec::MouseAimVerRotSpeed, 8},
        {"AimAssist", optrec::AimAssist, 1},
        {"StrafeAssist", optrec::StrafeAssist, 0},
        {"HudBossHealthBars", optrec::HudBossHealthBars, 2},
        {"QuickTurn", optrec::QuickTurn, 3},
        {"DataCollectionAnswered", optrec::DataCollectionAnswered, 1},
        {"DlssMode", optrec::DlssMode, 5},
        {"DisplayMode", optrec::DisplayMode, 1},
        {"AspectRatio", optrec::AspectRatio, 11},
        {"AimToggle", optrec::AimToggle, 1},
        {"BlockHold", optrec::BlockHold, 1},
        {"AutoTraverse", optrec::AutoTraverse, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(row.field.Get(r.data()), row.value) << row.name;
    OptionsLive live;
    Options_Decode(r.data(), &live);
    EXPECT_EQ((std::vector<uint8_t>(live.speedSteps, live.speedSteps + 8)),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(live.aimAssist);
    EXPECT_EQ(live.hudCodes[4], 2);
    EXPECT_EQ(live.aspectRatio, 4) << "codes above 4 read as 4";
}

// Decoding a filled record and encoding it again must give the same bytes. A value put in here has
// to be one the decoder accepts unchanged, because a clamped one would come back different.
// Starting from an encoded record supplies the constant bytes, the version and the build number 7.
TEST(OptionsRecordTest, AGoldenRecordRoundTrips) {
    std::vector<uint8_t> golden = Encode(OptionsLive{});
    uint8_t* r = golden.data();
    // Uses the top bit and two low ones, so losing either half of the 64-bit value would show.
    const uint64_t progress = 0x8000000000000005ull;
    std::memcpy(r + optrec::kProgress, &progress, 8);
    optrec::SetU32(r, optrec::kUrns, 0x7FF);
    optrec::SetI24(r, optrec::kLeft, -100);
    optrec::SetI24(r, optrec::kTop, 40);
    optrec::SetU16(r, optrec::kWidth, 1600);
    optrec::SetU16(r, optrec::kHeight, 900);
    optrec::SetU32(r, optrec::kSpeeds, 0x87654321);
    r[optrec::kTextLanguage] = 3;
    r[optrec::kMusic] = 80;
    r[optrec::kBrightness] = 61;
    r[optrec::kMotionBlur] = 40;
    r[optrec::kSway] = 75;
    r[optrec::kLayouts + 1] = 2;
    r[optrec::kVibration] = 90;
    // One byte of the carried range, which has to survive the trip through the live options.
    r[optrec::kCarried + 5] = 0xAB;
    r[optrec::kRender4K] = 1;
    r[optrec::kSubtitleBackground] = 255;
    r[optrec::kShake] = 20;
    r[optrec::kResolution] = 4;
    optrec::SetU32(r, optrec::kWord116, 0xDEADBEEF);
    optrec::SetU32(r, optrec::kWord120, 0x0FCA3E49 | (3u << 8));
    optrec::SetU32(r, optrec::kWord124, 0x4B5A3A8A);
    // Gives each of the 61 key bytes its own value, so an exchanged or shifted slot cannot go
    // unnoticed.
    for (uint32_t i = 0; i < 61; ++i) r[optrec::kKeys + i] = static_cast<uint8_t>(i + 1);
    r[optrec::kAdapter] = 1;
    r[optrec::kAutoSprintDelay] = 25;
    r[optrec::kDlssSharpness] = 51;
    r[optrec::kFlags196] = 0x3F;
    r[optrec::kBlockHoldDelay] = 75;
    OptionsLive live;
    Options_Decode(r, &live);
    EXPECT_EQ(golden, Encode(live));
}

// Tries each of the 16 codes that the four bits from bit 8 can hold. Whatever the live options
// make of a code, encoding must return exactly that code.
TEST(OptionsRecordTest, EveryCasStepRoundTrips) {
    for (uint32_t step = 0; step < 16; ++step) {
        std::vector<uint8_t> r = Encode(OptionsLive{});
        optrec::SetBits(r.data(), optrec::kWord120, 8, 4, step);
        OptionsLive live;
        Options_Decode(r.data(), &live);
        EXPECT_EQ(r, Encode(live)) << step;
    }
}

TEST(OptionsRecordTest, EarlyBootTakesTheStoredWindowAndTheDataCollectionAnswer) {
    Options_Reset();
    Settings_Reset();
    std::vector<uint8_t> r = ZeroedRecord();
    // Sets the two top bits, so data collection counts as both answered and allowed.
    optrec::SetU32(r.data(), optrec::kWord120, 3u << 30);
    // Bit 24 is the display mode; 1 is borderless.
    optrec::SetBits(r.data(), optrec::kWord124, 24, 1, 1);
    optrec::SetI24(r.data(), optrec::kLeft, -1920);
    optrec::SetI24(r.data(), optrec::kTop, 8);
    optrec::SetU16(r.data(), optrec::kWidth, 1280);
    r[optrec::kAdapter] = 2;
    // The height is not stored yet: no geometry.
    EXPECT_FALSE(Options_EarlyBoot(r.data()).present);
    // The answer reaches the live options even though the missing height made the call report no
    // geometry.
    EXPECT_TRUE(Options_Live().dataCollectionAnswered && Options_Live().dataCollectionAllowed);
    // With a height as well as a width, the same record now yields a window. The left edge of
    // -1920 must keep its sign, as a monitor to the left of the main one has negative coordinates.
    optrec::SetU16(r.data(), optrec::kHeight, 720);
    const OptionsEarlyDisplay display = Options_EarlyBoot(r.data());
    EXPECT_TRUE(display.present);
    EXPECT_TRUE(display.borderless);
    EXPECT_EQ(2, display.adapterIndex);
    EXPECT_EQ(-1920, display.left);
    EXPECT_EQ(8, display.top);
    EXPECT_EQ(1280, display.width);
    EXPECT_EQ(720, display.height);
    // A plain TEST has no fixture to clean up, and the answers taken from the record would
    // otherwise stay in the live options.
    Options_Reset();
}

// Adds clean options and settings to the save fixture and opens the container, which Options_Store
// needs for queuing a record.
class OptionsStoreTest : public savetest::SaveFixture {
protected:
    void SetUp() override {
        // The base set-up comes first and its tear-down last, so the save fixture is there for as
        // long as the options are in use.
        SaveFixture::SetUp();
        Options_Reset();
        Settings_Reset();
        Open();
    }
    void TearDown() override {
        Options_Reset();
        Settings_Reset();
        SaveFixture::TearDown();
    }
};

TEST_F(OptionsStoreTest, StoreQueuesOnlyARealChangeAndApplyReadsItBack) {
    Settings_SetPath((root_ + "/settings.ini").c_str());
    savetest::g_recorder.now = 1234;
    // The third service is the clock. Reading the recorder's time lets the test choose the stamp
    // and move it at will.
    Options_SetServices({nullptr, nullptr, [] { return savetest::g_recorder.now; }});
    Options_Live().vsync = true;
    Options_Live().fpsLimit = 60;
    // BlockHold is a global outside OptionsLive, so the store has to collect it and Options_Apply
    // has to put it back.
    BlockHold = true;
    ASSERT_TRUE(Options_Store());
    // Options_Store only queues the record; until the queue is flushed, the container does not
    // hold it.
    Flush();
    std::vector<uint8_t> stored = FileBytes(kSaveOptionsOffset, kSaveOptionsSize);
    int64_t time;
    // The time stamp takes the first eight bytes of the record. memcpy avoids reading them through
    // a pointer that may not be aligned.
    std::memcpy(&time, stored.data(), 8);
    EXPECT_EQ(1234, time);
    EXPECT_TRUE(std::filesystem::exists(root_ + "/settings.ini"));

    // Only the time stamp would differ: nothing is queued.
    savetest::g_recorder.now = 9999;
    EXPECT_FALSE(Options_Store());
    EXPECT_EQ(0, SaveData_QueuedCount());

    // The file overrides the record when applied.
    Options_Reset();
    // Both places are cleared, so a true value afterwards must have come from the record.
    BlockHold = false;
    // Replaces the whole file with a single key. The limit of 30 then wins over the stored 60,
    // while vsync, absent from the file, keeps the record's value.
    std::ofstream(root_ + "/settings.ini") << "[Settings]\nFPSLimit=30\n";
    Options_Apply();
    EXPECT_TRUE(Options_Live().vsync);
    EXPECT_TRUE(BlockHold);
    EXPECT_EQ(30, Options_Live().fpsLimit);
}

TEST_F(OptionsStoreTest, KeyBindingsRoundTripThroughTheRecord) {
    SetDefaultKeyBindings();
    // A zeroed record changes no binding.
    const int32_t before = GetButtonSlotKey(0, true);
    Options_ApplyKeyMapping(ZeroedRecord().data());
    EXPECT_EQ(before, GetButtonSlotKey(0, true));

    // Binds one key in each of three tables, in both primary and secondary columns, so that a
    // mix-up of table or column would show.
    ClearKeyBindings();
    BindButtonKey(KeyLetter('q'), 2, true);
    BindMoveKey(KeyLetter('w'), 3, false);
    BindHotkeyKey(KeyDigit(1), 1, true);
    ASSERT_TRUE(Options_Store());
    // Puts other bindings in place, so the checks below cannot pass on what was still in memory.
    SetDefaultKeyBindings();
    EXPECT_TRUE(Options_RevertKeyMapping());
    EXPECT_EQ(KeyLetter('q'), GetButtonSlotKey(2, true));
    EXPECT_EQ(KeyLetter('w'), GetMoveSlotKey(3, false));
    EXPECT_EQ(KeyDigit(1), GetHotkeySlotKey(1, true));
    EXPECT_EQ(kKeyUnbound, GetButtonSlotKey(0, true)); // the button table was cleared first
}

// A record that is short, of another version or holding a byte that is no key is refused whole.
TEST(OptionsRecordTest, StoredKeyBindingsAreCheckedBeforeAnyIsApplied) {
    // Valid in itself, with two bound buttons. Each refused row spoils a copy in one way, so the
    // refusal has that one cause.
    std::vector<uint8_t> good = ZeroedRecord();
    optrec::SetU32(good.data(), optrec::kVersion, static_cast<uint32_t>(kSaveOptionsVersion));
    good[optrec::kKeys + optrec::kButtonPrimary + kButtonSlotBlock] = static_cast<uint8_t>(KeyLetter('g'));
    good[optrec::kKeys + optrec::kButtonPrimary + kButtonSlotAim] = static_cast<uint8_t>(kKeyMouseRight);
    const struct {
        const char* what;
        // Offset 0 stands for no change, so a row cannot alter the first byte of the record.
        uint32_t at; // a byte set to `value`, or none
        uint8_t value;
        uint64_t bytes;
    } refused[] = {
        {"short", 0, 0, kSaveOptionsSize - 1},
        {"long", 0, 0, kSaveOptionsSize + 1},
        {"version 26", optrec::kVersion, 26, kSaveOptionsSize},
        {"code 81", optrec::kKeys + optrec::kMovePrimary, 81, kSaveOptionsSize},
        {"code 200", optrec::kKeys + optrec::kHotkeySecondary + 3, 200, kSaveOptionsSize},
        {"code 98", optrec::kKeys + optrec::kChordKeys, 98, kSaveOptionsSize},
    };
    for (const auto& c : refused) {
        std::vector<uint8_t> record(good.begin(), good.end());
        // Cuts off the last byte or adds a zero one. The length must match exactly; a longer
        // record is refused as well.
        record.resize(c.bytes);
        if (c.at != 0) record[c.at] = c.value;
        // Restores the defaults for each row. The valid record binds Block to G, so still finding
        // Q there shows that nothing was applied before the bad byte was met.
        SetDefaultKeyBindings();
        EXPECT_FALSE(Options_RevertKeyMappingFrom(record.data(), record.size())) << c.what;
        EXPECT_EQ(GetButtonSlotKey(kButtonSlotBlock, true), KeyLetter('q')) << c.what;
        EXPECT_EQ(GetMoveSlotKey(kMoveSlotLeft, true), KeyLetter('a')) << c.what;
    }
    // A null record is refused even when the length given with it is right.
    EXPECT_FALSE(Options_RevertKeyMappingFrom(nullptr, kSaveOptionsSize));
    EXPECT_TRUE(Options_RevertKeyMappingFrom(good.data(), good.size()));
    EXPECT_EQ(GetButtonSlotKey(kButtonSlotBlock, true), KeyLetter('g'));
    EXPECT_EQ(GetButtonSlotKey(kButtonSlotAim, true), kKeyMouseRight);
    // The accepted record has no key for moving left, and the default A is gone: applying a record
    // replaces the tables and does not merge into them.
    EXPECT_EQ(GetMoveSlotKey(kMoveSlotLeft, true), kKeyUnbound) << "the tables were cleared first";
    SetDefaultKeyBindings();
}

TEST_F(OptionsStoreTest, TheEleventhUrnUnlocksItsAchievementOnceARun) {
    steam::UseLocalStore(steam::LocalStoreConfig{});
    Achievements_Reset();
    Store_Construct();
    ASSERT_TRUE(Store_Start());
    // Ten of the eleven urn bits; one missing bit is enough to hold the achievement back.
    Options_AddUrns(0x3FF);
    EXPECT_FALSE(steam::LocalStore_IsAchieved("ACHIEVEMENT_31"));
    Options_AddUrns(0x400); // complete before the statistics arrived: kept until they do
    // Delivers the statistics, and with them the unlock that was waiting.
    Store_RunCallbacks();
    EXPECT_TRUE(steam::LocalStore_IsAchieved("ACHIEVEMENT_31"));
    // Taken away by hand, so a second unlock in the same run would become visible at the next
    // call.
    steam::LocalStore_SetAchieved("ACHIEVEMENT_31", false);
    Options_AddUrns(0x1);
    EXPECT_FALSE(steam::LocalStore_IsAchieved("ACHIEVEMENT_31")); // not again this run
    // Added bits are merged with those already held: 0x3FF, 0x400 and a repeated 0x1 make 0x7FF.
    EXPECT_EQ(0x7FFu, Options_Live().urns);
    Options_SetProgressFlags(0x5);
    ASSERT_TRUE(Options_Store());
    Flush();
    const std::vector<uint8_t> stored = FileBytes(kSaveOptionsOffset, kSaveOptionsSize);
    EXPECT_EQ(0x7FFu, optrec::U32(stored.data(), optrec::kUrns));
    EXPECT_EQ(0x5u, optrec::U32(stored.data(), optrec::kProgress));
    // Shuts the store down before its callbacks are destroyed and the local store is taken away,
    // so later tests start without one.
    Store_Shutdown();
    Store_DestroyCallbacks();
    steam::UseNoStore();
}

} // namespace
