/*
 * Checks the crash data from end to end: each test feeds the crash context through its setters,
 * has the writer run inside CaptureCrashStream, and looks up the decoded records by key. The
 * fixture swaps the machine's graphics facts for a fixed adapter and a one-property tree, which
 * makes the complete key list predictable. The context and the installed graphics source are
 * global, so SetUp starts the context again and TearDown takes back the pointers and the call
 * stack a test may have set. One test leaves the context out and writes an assertion record
 * directly.
 */
#include "platform/crash/assertion_record.h"
#include "platform/crash/crash_context.h"
#include "platform/crash/system_info.h"

#include "testsupport/crash_records.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using kdx::StructuredData::CrashWriterContext;
using kdx::StructuredData::StructuredWindowsData;
using testsupport::CrashStream;

// A graphics layer with a fixed adapter and a one-property tree, so the key list is known.
class FixedGraphics final : public CrashGraphicsInfo {
public:
    // The root stores a pointer to the child, so the name and the property given to it afterwards
    // still show in the walk. The root itself stays unnamed, and the key under test starts with
    // the child's name.
    FixedGraphics() {
        root.AddChild(&system);
        system.SetName("DxDiag_SystemInfo");
        system.AddText("szProcessorEnglish", "Test CPU");
    }
    bool AdapterDescription(char* description, size_t size, uint64_t* memory) const override {
        // snprintf cuts the text to the caller's buffer and terminates it.
        std::snprintf(description, size, "Test Adapter");
        *memory = 8ull << 30;
        // 8 << 30 bytes is 8 GB, which the writer must turn into "8192 MB".
        return true;
    }
    const SysInfoContainer* DiagnosticsRoot() const override { return &root; }
    // The root points at its neighbour, so a copied object would still walk the original's child.
    SysInfoNode root, system;
};

// googletest builds a new fixture for each test, so graphics_ is new every time while the state
// behind the CrashContext and SystemInfo functions carries over within the process.
class CrashData : public testing::Test {
protected:
    void SetUp() override {
        CrashContext_Init();
        SystemInfo_SetGraphicsInfo(&graphics_);
    }
    void TearDown() override {
        // The installed pointer refers to graphics_, which is destroyed with the fixture, so it
        // has to go back to the default first.
        SystemInfo_SetGraphicsInfo(nullptr);
        // The tests that set no timing or call stack rely on these two resets: the fallback test
        // expects the matching keys to be absent.
        CrashContext_SetPassTiming(nullptr, nullptr);
        CrashContext_SetLuaCallstack(0, nullptr);
    }

    // A complete set of build facts, so that a test can spoil single fields and see which fallback
    // each one brings.
    static CrashBuildSource Source() {
        CrashBuildSource source{};
        source.buildInfoPresent = true;
        source.buildId = 7;
        source.codeChangelist = 1234;
        source.codeBranch = "main";
        source.dataBranch = "sample";
        source.contentId = "WF0001-WYRM00001_00-SAMPLEDATA000001";
        source.appVersion = "0.1";
        source.masterVersion = "0.2";
        source.versionMajor = 0;
        source.versionMinor = 1;
        source.versionBuildNumber = 1;
        source.productName = "Wyrmfall";
        return source;
    }

    FixedGraphics graphics_;
};

TEST_F(CrashData, TheLogRingKeepsTheNewest128Lines) {
    // Expects "Boot" alone and without a frame prefix, so nothing logged by an earlier test may be
    // left once SetUp has run.
    EXPECT_EQ(testsupport::CaptureCrashStream([](StructuredWindowsData& d) { CrashData_Write(&d); })
                  .Find("tb_crash_log")
                  ->strings,
              std::vector<std::string>{"Boot"});

    // Lines logged after this update carry the frame number in front, as "<7> ".
    CrashFrameState frame{};
    frame.frameNumber = 7;
    CrashContext_UpdateFrame(frame);
    // With "Boot" and the long line below this makes 132 lines for 128 places, so the four oldest
    // drop out.
    for (int i = 1; i <= 130; ++i) CrashLog_Printf("msg %d", i);
    CrashLog_Printf("%s", std::string(400, 'x').c_str());
    const CrashStream stream =
        testsupport::CaptureCrashStream([](StructuredWindowsData& d) { CrashData_Write(&d); });
    // The oldest line comes first. Index 0 is message 4, so index 126 is message 130 and index 127
    // the long line.
    const std::vector<std::string>& lines = stream.Find("tb_crash_log")->strings;
    ASSERT_EQ(lines.size(), 128u);
    EXPECT_EQ(lines.front(), "<7> msg 4"); // "Boot" and the first three went
    EXPECT_EQ(lines[126], "<7> msg 130");
    // The limit covers the prefix as well: 4 characters of "<7> " leave 251 of the 400.
    EXPECT_EQ(lines.back(), "<7> " + std::string(255 - 4, 'x')); // cut to 255 characters
}

TEST_F(CrashData, KeysComeInTheirOrderAndDecode) {
    CrashContext_SetVersionInfo(Source());
    CrashMemoryRange ranges[kCrashMemoryRangeCount] = {};
    ranges[0] = {0x10, 0x20}; // the command buffers are always written as 0 - 0
    // Entries left at zero are still written, as a range from 0 to 0.
    ranges[3] = {0x7f0000000000, 0x7f0010000000};
    CrashContext_SetStartupInfo("1B4E28BA-2FA1-11D2-883F-0016D3CCA427", ranges);
    CrashFrameState frame{};
    frame.frameNumber = 42;
    frame.playerPackage = "P_Hero";
    frame.playerPosition[0] = 1.5f;
    frame.cinematicNumber = 3;
    frame.textLanguage = 2;
    // The writer sees only what this call takes from the frame, so the fields must be filled in
    // before it.
    CrashContext_UpdateFrame(frame);
    const char* levels[] = {"L_Woods"};
    const char* resources[] = {"R_Perm", "R_System"};
    // Only the package name is expected in the output; the two numbers do not show up in the text.
    const CrashUpgradePackage upgrades[] = {{"U_Axe", 1, 2}};
    CrashContext_UpdateLoadedPackages(levels, 1, resources, 2, upgrades, 1);
    // A hash other than zero, so that both call stack keys appear in the list below.
    CrashContext_SetLuaCallstack(0xABCDEF, "stack text");

    const CrashStream stream =
        testsupport::CaptureCrashStream([](StructuredWindowsData& d) { CrashData_Write(&d); });
    // The checks below read decoded records, so the test stops here if the stream did not decode.
    ASSERT_TRUE(stream.wellFormed);
    EXPECT_EQ(stream.records.back().kind, 1); // closed once, by the callback
    EXPECT_EQ(stream.records.size(), stream.Keys().size() + 2);
    // The whole list is compared, order included: a record added to the writer needs its key at
    // the same place here. No pass timing is set in this test, so "tb_pass_timestamps" and
    // "tb_pass_times" are not in it.
    const std::vector<std::string> expected = {"tb_build_storefront",
                                               "tb_build_version",
                                               "tb_build_major_number",
                                               "tb_build_minor_number",
                                               "tb_build_patch_number",
                                               "tb_changelist",
                                               "tb_changelist_module",
                                               "tb_build_id",
                                               "tb_frame_number",
                                               "tb_cine_number",
                                               "tb_telemetry_session",
                                               "tb_text_language",
                                               "tb_speech_language",
                                               "tb_last_known_pass_name",
                                               "tb_longest_pass_id",
                                               "tb_longest_pass_name",
                                               "tb_longest_pass_time",
                                               "tb_suspected_last_pass_id",
                                               "tb_suspected_last_pass_name",
                                               "tb_lua_callstack_hash",
                                               "tb_lua_callstack",
                                               "tb_pcdx_adapter",
                                               "tb_pcdx_dedicatedVRAM",
                                               "tb_pcdx_memglbl_MemoryLoadPercent",
                                               "tb_pcdx_memglbl_TotalPhysKb",
                                               "tb_pcdx_memglbl_AvailPhysKb",
                                               "tb_pcdx_memglbl_TotalPageFileKb",
                                               "tb_pcdx_memglbl_AvailPageFileKb",
                                               "tb_pcdx_memglbl_TotalVirtualKb",
                                               "tb_pcdx_memglbl_AvailExtendedVirtualKb",
                                               "tb_pcdx_memproc_PeakWorkingSetSizeKb",
                                               "tb_pcdx_memproc_WorkingSetSizeKb",
                                               "tb_pcdx_memproc_QuotaPeakPagedPoolUsageKb",
                                               "tb_pcdx_memproc_QuotaPagedPoolUsageKb",
                                               "tb_pcdx_memproc_QuotaPeakNonPagedPoolUsageKb",
                                               "tb_pcdx_memproc_QuotaNonPagedPoolUsageKb",
                                               "tb_pcdx_memproc_PagefileUsageKb",
                                               "tb_pcdx_memproc_PeakPagefileUsageKb",
                                               "tb_module_hash",
                                               "tb_module_hash_hex",
                                               "DxDiag_SystemInfo.szProcessorEnglish",
                                               "tb_memory_ranges",
                                               "tb_crash_log",
                                               "tb_loaded_level_wads",
                                               "tb_loaded_resource_wads",
                                               "tb_loaded_upgrade_wads",
                                               "tb_player_pos_x",
                                               "tb_player_pos_y",
                                               "tb_player_pos_z",
                                               "tb_player_wad"};
    EXPECT_EQ(stream.Keys(), expected);

    EXPECT_EQ(stream.Find("tb_build_storefront")->text, "STEAM");
    EXPECT_EQ(stream.Find("tb_changelist")->unsignedInteger, 1234u);
    EXPECT_EQ(stream.Find("tb_changelist_module")->type, MSGPACK_OBJECT_STR);
    EXPECT_EQ(stream.Find("tb_build_minor_number")->integer, 0);
    EXPECT_EQ(stream.Find("tb_build_patch_number")->integer, 1);
    EXPECT_EQ(stream.Find("tb_frame_number")->unsignedInteger, 42u);
    // Written as text in hexadecimal, not as a number; the exact form is checked below.
    EXPECT_EQ(stream.Find("tb_lua_callstack_hash")->type, MSGPACK_OBJECT_STR);
    EXPECT_EQ(stream.Find("tb_pcdx_dedicatedVRAM")->type, MSGPACK_OBJECT_STR);
    // 1.5 has an exact binary form in float and double alike, so an exact comparison holds after
    // the conversion.
    EXPECT_EQ(stream.Find("tb_player_pos_x")->real, 1.5);
    // Addresses are padded to ten hexadecimal digits but not cut: zero gets ten digits, while
    // 0x7f0000000000 keeps its twelve.
    const std::vector<std::string>& memory = stream.Find("tb_memory_ranges")->strings;
    ASSERT_EQ(memory.size(), 15u);
    EXPECT_EQ(memory[0], "command buffers: 0x0000000000 - 0x0000000000");
    EXPECT_EQ(memory[3], "root heap: 0x7f0000000000 - 0x7f0010000000");
    EXPECT_EQ(memory[14], "particles ramp 3: 0x0000000000 - 0x0000000000");
    EXPECT_EQ(stream.Find("tb_loaded_level_wads")->strings, std::vector<std::string>{"L_Woods"});
    EXPECT_EQ(stream.Find("tb_loaded_resource_wads")->strings,
              (std::vector<std::string>{"R_Perm", "R_System"}));
    EXPECT_EQ(stream.Find("tb_loaded_upgrade_wads")->strings, std::vector<std::string>{"U_Axe"});
    EXPECT_EQ(stream.Find("tb_player_wad")->text, "P_Hero");
    // 0xABCDEF has six digits and is padded with zeros to sixteen.
    EXPECT_EQ(stream.Find("tb_lua_callstack_hash")->text, "0x0000000000abcdef");
    EXPECT_EQ(stream.Find("tb_pcdx_dedicatedVRAM")->text, "8192 MB");
}

TEST_F(CrashData, FallbacksWhenSourcesAreMissing) {
    // No boot build information: the change list comes from the file version, versions "00.00".
    CrashBuildSource source = Source();
    // With this flag off the build number 7 must not come through either; the block is expected to
    // hold 0.
    source.buildInfoPresent = false;
    source.versionMinor = -1; // no fixed version information
    // Differs from the code change list 1234 in Source(), so the check on the block shows which of
    // the two was used.
    source.versionBuildNumber = 4572935;
    CrashContext_SetVersionInfo(source);
    // 128 package entries fit; a 129th is left out.
    std::vector<std::string> names(129);
    // The names vector has its full size from the start and does not reallocate, so the pointers
    // taken from its strings stay valid.
    std::vector<const char*> pointers;
    for (size_t i = 0; i < names.size(); ++i)
        pointers.push_back((names[i] = "L_" + std::to_string(i)).c_str());
    CrashContext_UpdateLoadedPackages(pointers.data(), 128, nullptr, 0, nullptr, 0);
    // Both sides of the limit are tried: exactly 128 entries are all kept, and 129 give the same
    // count, with "L_127" in the last place.
    EXPECT_EQ(CrashContext_Get()->packageCount, 128);
    CrashContext_UpdateLoadedPackages(pointers.data(), 129, nullptr, 0, nullptr, 0);
    EXPECT_EQ(CrashContext_Get()->packageCount, 128);
    EXPECT_STREQ(CrashContext_Get()->loadedPackages[127], "L_127");

    const CrashContextHead* block = CrashContext_BuildBlock();
    EXPECT_EQ(block->changeList, 4572935u);
    // Source() gives "0.1" and "0.2", so this text can only come from the fallback.
    EXPECT_STREQ(block->appVersion, "00.00");
    EXPECT_STREQ(block->masterVersion, "00.00");
    EXPECT_STREQ(block->productName, "Wyrmf"); // 5 characters kept
    EXPECT_EQ(block->buildId, 0);

    const CrashStream stream =
        testsupport::CaptureCrashStream([](StructuredWindowsData& d) { CrashData_Write(&d); });
    // A fact that was not supplied leaves its key out altogether. No frame, pass timing or call
    // stack was set in this test.
    for (const char* absent :
         {"tb_build_patch_number", "tb_build_id", "tb_cine_number", "tb_telemetry_session",
          "tb_pass_timestamps", "tb_lua_callstack_hash", "tb_player_wad"})
        EXPECT_EQ(stream.Find(absent), nullptr) << absent;
    // These pass records are the exception: they are written without any timing, the name as a
    // placeholder and the time still as an integer.
    EXPECT_EQ(stream.Find("tb_last_known_pass_name")->text, "Unknown");
    EXPECT_EQ(stream.Find("tb_longest_pass_time")->type, MSGPACK_OBJECT_POSITIVE_INTEGER);
}

TEST_F(CrashData, PassTimesFollowTheFrameFromItsFirstPass) {
    // Static, because the context is handed pointers to this data and not the data itself;
    // TearDown clears them again.
    static CrashPassTiming timing{};
    static char names[kCrashPassCount][24];
    static const char* pointers[kCrashPassCount];
    for (uint32_t i = 0; i < kCrashPassCount; ++i) {
        std::snprintf(names[i], sizeof names[i], "P%u", i);
        pointers[i] = names[i];
    }
    std::snprintf(names[kCrashFramePassId], sizeof names[0], "SharedBuffersPass");
    // The frame goes in the upper 32 bits and the pass in the lower 32, so this reads back as
    // frame 9 and pass 200. The latter has no name in the table and is reported as
    // "InvalidPassID".
    timing.lastKnownPass = (uint64_t{9} << 32) | 200; // an id above 127
    // The stamp of a pass is one place above its id: pass 5 is at index 6, and index 0 belongs to
    // no pass.
    auto stamp = [](uint32_t pass, uint64_t value) { timing.timestamps[pass + 1] = value; };
    stamp(kCrashFramePassId, 1000);
    stamp(5, 1100);
    stamp(7, 1500);
    // Pass 2 has the latest stamp though the lowest id, which shows that the list follows time and
    // not the ids.
    stamp(2, 1600);
    CrashContext_SetPassTiming(&timing, pointers);

    CrashStream stream =
        testsupport::CaptureCrashStream([](StructuredWindowsData& d) { CrashData_Write(&d); });
    EXPECT_EQ(stream.Find("tb_last_known_pass_frame")->unsignedInteger, 9u);
    EXPECT_EQ(stream.Find("tb_last_known_pass_id")->unsignedInteger, 200u);
    EXPECT_EQ(stream.Find("tb_last_known_pass_name")->text, "InvalidPassID");
    EXPECT_EQ(stream.Find("tb_pass_timestamps")->arraySize, 141u);
    // A pass lasts until the next stamp: pass 5 runs from 1100 to 1500, the widest gap. Its 400 is
    // reported as 4, so 100 of the stamps' units make one in the record.
    EXPECT_EQ(stream.Find("tb_longest_pass_id")->integer, 5);
    EXPECT_EQ(stream.Find("tb_longest_pass_time")->unsignedInteger, 4u);
    // The gaps are 100, 400 and 100. The last pass has no later stamp to measure against, so its
    // name stands without a time.
    EXPECT_EQ(stream.Find("tb_pass_times")->strings,
              (std::vector<std::string>{"SharedBuffersPass-1", "P5-4", "P7-1", "P2"}));
    // The key order test, which sets no timing, does expect this key.
    EXPECT_EQ(stream.Find("tb_suspected_last_pass_id"), nullptr);

    // Every pass after the frame's first: more texts than the list holds.
    for (uint32_t i = 0; i < kCrashPassCount; ++i) stamp(i, (i + 1) * 10);
    // The frame's first pass must stay the earliest stamp. Pass 0 follows at 10, and a gap of 5 is
    // reported as 0.
    stamp(kCrashFramePassId, 5);
    stream = testsupport::CaptureCrashStream([](StructuredWindowsData& d) { CrashData_Write(&d); });
    const std::vector<std::string>& texts = stream.Find("tb_pass_times")->strings;
    // 31 passes and the closing marker fill the list.
    ASSERT_EQ(texts.size(), 32u);
    EXPECT_EQ(texts.front(), "SharedBuffersPass-0");
    EXPECT_EQ(texts.back(), "---truncated---");
    // Neighbouring stamps lie 10 apart, but pass 123 was moved to the front. Pass 122 at 1230 is
    // therefore followed by pass 124 at 1250, a gap of 20.
    EXPECT_EQ(stream.Find("tb_longest_pass_id")->integer, 122); // 122 to 124 spans the moved pass
}

TEST_F(CrashData, FrameStateAndTheFrameTimeHistory) {
    CrashFrameState frame{};
    // One frame more than the history holds, with the time equal to the frame number, so each
    // statistic tells which frames were kept.
    for (int i = 1; i <= 201; ++i) {
        frame.frameNumber = static_cast<uint32_t>(i);
        frame.frameMilliseconds = static_cast<float>(i); // frame 1 falls out of the 200
        CrashContext_UpdateFrame(frame);
    }
    const CrashContext* record = CrashContext_Get();
    EXPECT_EQ(record->frameNumber, 201u);
    EXPECT_EQ(record->frameTimeCount, 200);
    // The minimum is 2 because the values left are 2 to 201.
    EXPECT_FLOAT_EQ(record->frameStats.minimum, 2.0f);
    EXPECT_FLOAT_EQ(record->frameStats.maximum, 201.0f);
    // (2 + 201) / 2 is 101.5. The median of 200 values is the middle of the 100th and 101st, 101
    // and 102, which gives the same.
    EXPECT_FLOAT_EQ(record->frameStats.mean, 101.5f);
    EXPECT_FLOAT_EQ(record->frameStats.median, 101.5f);
    // 95 percent of 200 is the 190th value in ascending order; counting from 2 that is 191.
    EXPECT_FLOAT_EQ(record->frameStats.percentile95, 191.0f);
}

TEST_F(CrashData, AssertionRecordsCarryTheSiteAndItsHash) {
    tb::AssertSite site{"/src/engine/core/thing.cpp", 77, nullptr, "count > 0", 0};
    // The site is captured by reference, so the hash compared below is read from the same object
    // the writer was given.
    const CrashStream stream = testsupport::CaptureCrashStream([&](StructuredWindowsData& d) {
        WriteAssertionRecord(d, site, "thing.cpp", "count was -1", "count was %d", "gameinit", nullptr);
    });
    ASSERT_TRUE(stream.wellFormed);
    EXPECT_EQ(stream.Keys(),
              (std::vector<std::string>{"tb_assertion_failure", "tb_assert_filename", "tb_assert_fullpath",
                                        "tb_assert_line", "tb_assert_expression", "tb_assert_message",
                                        "tb_assert_unformatted_message", "tb_assert_hash", "tb_assert_scope",
                                        "tb_assert_lua_stack"}));
    EXPECT_TRUE(stream.Find("tb_assertion_failure")->boolean);
    EXPECT_EQ(stream.Find("tb_assert_line")->integer, 77);
    // The record must agree with the site, and the next check rules out that both are merely zero.
    EXPECT_EQ(stream.Find("tb_assert_hash")->unsignedInteger, site.hash);
    EXPECT_NE(site.hash, 0u);
    EXPECT_EQ(stream.Find("tb_assert_fullpath")->text, "/src/engine/core/thing.cpp");
    // A null call stack still gets its key, with an empty text, so the list of keys stays the
    // same.
    EXPECT_EQ(stream.Find("tb_assert_lua_stack")->text, "");
}

} // namespace
