/*
 * Exercises the crash report's system information from its sources to the written records: the
 * walk over a diagnostics tree, the parsers of proc text, the adapter and module figures, and the
 * files the data ends in. The stream tests run a writer inside CaptureCrashStream and look the
 * captured records up by key. The proc root, the graphics information, the adapters, the
 * diagnostics tree and the saved games folder are set through global calls, so what one test sets
 * can reach the next. SystemInfo_Capture must run after the adapters or tree are set and before
 * WriteSystemInfo, which reports what was captured.
 */
#include "platform/crash/crash_file.h"
#include "platform/crash/proc_facts.h"
#include "platform/crash/system_info.h"

#include "shim/d3d11/dxdiag.h"
#include "shim/d3d11/dxgi_config.h"
#include "shim/win32/known_folder.h"
#include "testsupport/crash_records.h"

#include <gtest/gtest.h>

#include <utility>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kdx::StructuredData::CrashWriterContext;
using kdx::StructuredData::StructuredWindowsData;
using testsupport::CrashStream;

// The process id keeps concurrent runs apart. Clearing first matters because ids are reused and an
// earlier run may have left files behind. A second call with the same name in one process empties
// the same folder, and the caller removes it at the end.
fs::path TempFolder(const char* name) {
    const fs::path folder = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A container whose calls fail where told.
class FailingContainer final : public SysInfoContainer {
public:
    // Two properties are promised but index 0 refuses its name, so the walk has to go on to index
    // 1 to reach szModel.
    bool PropertyCount(uint32_t* count) const override {
        *count = 2;
        return true;
    }
    bool PropertyName(uint32_t index, char* name, size_t size) const override {
        if (index == 0) return false; // skipped
        std::snprintf(name, size, "szModel");
        return true;
    }
    bool Property(const char*, SysInfoValue* value) const override {
        *value = SysInfoValue{eSysInfoType::kText, 0, 0, false, "M1"};
        return true;
    }
    bool ChildCount(uint32_t*) const override { return false; } // the walk ends here
    bool ChildName(uint32_t, char*, size_t) const override { return false; }
    const SysInfoContainer* Child(const char*) const override { return nullptr; }
};

// Covers which names are accepted, how values become text, and in what order keys come out, first
// for the crash stream and then for telemetry.
TEST(SystemInfoTree, TheWalkKeysAcceptsAndConvertsLikeTheDiagnosticsTree) {
    SysInfoNode root, devices, disks, device[4], system;
    FailingContainer failing;
    system.SetName("DxDiag_SystemInfo");
    system.AddText("szOSExEnglish", "Linux");
    devices.SetName("DxDiag_DisplayDevices");
    // Four devices are added but the expected keys stop at device 2, so device 3 shows the limit
    // of the walk.
    for (int i = 0; i < 4; ++i) {
        device[i].SetName(std::to_string(i).c_str());
        device[i].AddText("szDescription", ("GPU " + std::to_string(i)).c_str());
        devices.AddChild(&device[i]);
    }
    // 4294967295 is 2^32 - 1, whose 32 bits read as a signed number are -1; that is the text
    // expected below.
    device[0].AddUInt32("dwRefreshRate", 4294967295u); // printed signed
    device[0].AddText("szDriver", "prefix of szDriverVersion: accepted");
    device[0].AddText("szFoo", "refused");
    // A name is accepted whatever the type of its value: this text-like name carries a bool and
    // comes out as "true".
    device[0].AddBool("szManufacturer", true);
    // A value of a type with no text form still gets its key, with empty text.
    device[0].AddOther("szMonitorName");
    // szModel is an accepted name, as the failing container shows, so its absence here comes from
    // the container's name being refused.
    disks.SetName("Unlisted");
    disks.AddText("szModel", "never reached");
    root.AddChild(&system);
    root.AddChild(&devices);
    root.AddChild(&disks);

    const CrashStream stream = testsupport::CaptureCrashStream([&](StructuredWindowsData& d) {
        // With a null prefix the keys start at the child container's name; with "Failing" the
        // prefix itself is joined to the property.
        EXPECT_EQ(DxDiag_WriteCrashData(nullptr, &root, d), 0);
        DxDiag_WriteCrashData("Failing", &failing, d);
    });
    // The whole list is compared, so order counts and a refused name that slipped through would
    // fail the test too.
    EXPECT_EQ(stream.Keys(),
              (std::vector<std::string>{
                  "DxDiag_SystemInfo.szOSExEnglish", "DxDiag_DisplayDevices.0.szDescription",
                  "DxDiag_DisplayDevices.0.dwRefreshRate", "DxDiag_DisplayDevices.0.szDriver",
                  "DxDiag_DisplayDevices.0.szManufacturer", "DxDiag_DisplayDevices.0.szMonitorName",
                  "DxDiag_DisplayDevices.1.szDescription", "DxDiag_DisplayDevices.2.szDescription",
                  "Failing.szModel"}));
    EXPECT_EQ(stream.Find("DxDiag_DisplayDevices.0.dwRefreshRate")->text, "-1");
    EXPECT_EQ(stream.Find("DxDiag_DisplayDevices.0.szManufacturer")->text, "true");
    EXPECT_EQ(stream.Find("DxDiag_DisplayDevices.0.szMonitorName")->text, "");

    // The telemetry walk: "_" joins, szModel and the sound, input and disk containers are not
    // its names.
    SysInfoNode sound, soundDevice;
    sound.SetName("DxDiag_SoundDevices");
    soundDevice.SetName("0");
    soundDevice.AddText("szDescription", "speaker");
    sound.AddChild(&soundDevice);
    root.AddChild(&sound);
    device[1].AddText("szModel", "refused by telemetry");
    std::vector<std::pair<std::string, std::string>> members;
    EXPECT_EQ(DxDiag_AddToTelemetry(nullptr, &root,
                                    [](void* user, const char* key, const char* value) {
                                        // The callback captures nothing, so the vector it fills
                                        // travels through the user pointer.
                                        static_cast<std::vector<std::pair<std::string, std::string>>*>(user)
                                            ->emplace_back(key, value);
                                    },
                                    &members),
              0);
    std::vector<std::string> keys;
    for (const auto& member : members) keys.push_back(member.first);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "DxDiag_SystemInfo_szOSExEnglish", "DxDiag_DisplayDevices_0_szDescription",
                        "DxDiag_DisplayDevices_0_dwRefreshRate", "DxDiag_DisplayDevices_0_szDriver",
                        "DxDiag_DisplayDevices_0_szManufacturer", "DxDiag_DisplayDevices_0_szMonitorName",
                        "DxDiag_DisplayDevices_1_szDescription", "DxDiag_DisplayDevices_2_szDescription"}));
    // Index 2 is device 0's dwRefreshRate, after the system's text and the device's description;
    // telemetry prints it signed as well.
    EXPECT_EQ(members[2].second, "-1");
}

TEST(ProcFacts, ParsersReadTheirFiguresAndNothingElse) {
    // Mixes spaces and a tab after the colon, a figure that is not asked for and a line without a
    // colon; none of them may stop the parse.
    const std::string meminfo = "MemTotal:       16000000 kB\nMemFree: 1 kB\nMemAvailable:\t 8000000 kB\n"
                                "SwapTotal: 2048 kB\nSwapFree: 1024 kB\nBroken line without colon\n";
    ProcMemoryFigures memory{};
    EXPECT_TRUE(ProcFacts_ParseMeminfo(meminfo.data(), meminfo.size(), &memory));
    EXPECT_EQ(memory.totalKb, 16000000u);
    EXPECT_EQ(memory.availableKb, 8000000u);
    EXPECT_EQ(memory.swapFreeKb, 1024u);
    // The text ends where the length says, even mid-line.
    EXPECT_FALSE(ProcFacts_ParseMeminfo(meminfo.data(), meminfo.find("SwapTotal") + 8, &memory));
    // The cut leaves "SwapTota", so just MemTotal and MemAvailable were read: two figures, two
    // bits, 0x3.
    EXPECT_EQ(memory.found, 0x3u);

    // One number too large for 64 bits, two without a unit, one that is no number and a zero; the
    // parse as a whole still succeeds.
    const std::string huge = "VmPeak: 99999999999999999999999 kB\nVmHWM: 5\nVmRSS: 4\nVmData: x\nVmSwap: 0\n";
    ProcProcessFigures process{};
    EXPECT_TRUE(ProcFacts_ParseStatus(huge.data(), huge.size(), &process));
    // This is the largest count of kB whose size in bytes still fits 64 bits, so multiplying it by
    // 1024 cannot overflow.
    EXPECT_EQ(process.peakVirtualKb, UINT64_MAX / 1024); // saturates instead of wrapping
    EXPECT_EQ(process.dataKb, 0u);
}

// Supplies known adapter figures and no diagnostics tree. Clearing present makes the description
// fail, which stands for a machine without an adapter.
class FixedAdapter final : public CrashGraphicsInfo {
public:
    bool AdapterDescription(char* description, size_t size, uint64_t* memory) const override {
        if (!present) return false;
        std::snprintf(description, size, "Fixed");
        *memory = 3ull << 30;
        return true;
    }
    const SysInfoContainer* DiagnosticsRoot() const override { return nullptr; }
    bool present = true;
};

TEST(SystemInfo, FiguresComeFromProcAndTheGraphicsLayer) {
    const fs::path proc = TempFolder("wyrm-proc");
    // Mirrors the layout of /proc: meminfo at the root, the process's own status under self.
    fs::create_directories(proc / "self");
    std::ofstream(proc / "meminfo")
        << "MemTotal: 1000 kB\nMemAvailable: 250 kB\nSwapTotal: 100 kB\nSwapFree: 40 kB\n";
    std::ofstream(proc / "self" / "status")
        << "VmPeak: 900 kB\nVmHWM: 800 kB\nVmRSS: 700 kB\nVmData: 600 kB\n"
           "VmSwap: 0 kB\n";
    ProcFacts_SetRoot(proc.c_str());
    FixedAdapter adapter;
    // The adapter is a local object, so the pointer is taken back at the end of the test before it
    // goes out of scope.
    SystemInfo_SetGraphicsInfo(&adapter);

    bool complete = true;
    CrashStream stream =
        testsupport::CaptureCrashStream([&](StructuredWindowsData& d) { complete = WriteSystemInfo(d); });
    EXPECT_FALSE(complete); // no diagnostics tree; what came before stays
    EXPECT_EQ(stream.Find("tb_pcdx_adapter")->text, "Fixed");
    // 3 << 30 bytes divided by 2^20 is 3072 MB.
    EXPECT_EQ(stream.Find("tb_pcdx_dedicatedVRAM")->text, "3072 MB");
    // 750 of 1000 kB are in use, giving 75 percent.
    EXPECT_EQ(stream.Find("tb_pcdx_memglbl_MemoryLoadPercent")->unsignedInteger, 75u);
    // The 250 kB of available memory plus the 40 kB of free swap.
    EXPECT_EQ(stream.Find("tb_pcdx_memglbl_AvailPageFileKb")->unsignedInteger, 290u);
    EXPECT_EQ(stream.Find("tb_pcdx_memproc_PeakWorkingSetSizeKb")->unsignedInteger, 800u);
    const testsupport::CrashRecord* hash = stream.Find("tb_module_hash");
    ASSERT_NE(hash, nullptr);
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%016zx", static_cast<size_t>(hash->unsignedInteger));
    EXPECT_EQ(stream.Find("tb_module_hash_hex")->text, hex);
    // "0x" and 16 zero-padded digits make 18 characters, whatever the hash.
    EXPECT_EQ(std::string(hex).size(), 18u);

    adapter.present = false; // nothing is written without an adapter
    // The proc files are still readable here, so the empty stream is due to the missing adapter
    // alone.
    stream =
        testsupport::CaptureCrashStream([&](StructuredWindowsData& d) { complete = WriteSystemInfo(d); });
    EXPECT_FALSE(complete);
    EXPECT_TRUE(stream.Keys().empty());

    // The executable unreadable: no hash keys.
    uint64_t value = 0;
    EXPECT_FALSE(SystemInfo_ModuleHash((proc / "missing").c_str(), &value));
    SystemInfo_SetGraphicsInfo(nullptr);
    ProcFacts_SetRoot(nullptr);
    fs::remove_all(proc);
}

TEST(SystemInfo, TheDefaultInformationIsTheGraphicsLayersAdapterAndTree) {
    const d3d11::AdapterConfig adapters[] = {{"Test GPU", 0x10DE, 8ull << 30, 0},
                                             {"Second", 0x1002, 1u << 30, 0}};
    d3d11::SetAdapters(adapters, 2);
    SystemInfo_Capture();
    // The adapters are reset before anything is written, so the names found below must come from
    // the capture.
    d3d11::ResetAdapters();
    bool complete = false;
    CrashStream stream =
        testsupport::CaptureCrashStream([&](StructuredWindowsData& d) { complete = WriteSystemInfo(d); });
    EXPECT_TRUE(complete);
    EXPECT_EQ(stream.Find("tb_pcdx_adapter")->text, "Test GPU");
    EXPECT_EQ(stream.Find("tb_pcdx_dedicatedVRAM")->text, "8192 MB");
    EXPECT_NE(stream.Find("DxDiag_SystemInfo.szOSExEnglish"), nullptr);
    EXPECT_EQ(stream.Find("DxDiag_DisplayDevices.0.szDescription")->text, "Test GPU");
    EXPECT_EQ(stream.Find("DxDiag_DisplayDevices.1.szDescription")->text, "Second");

    // A scripted tree: its values keep their types through the copy taken at start-up.
    d3d11::DxDiagNode root;
    root.Child(u"DxDiag_SystemInfo").Text(u"szProcessorEnglish", u"Scripted CPU");
    root.Child(u"DxDiag_SystemInfo").Text(u"szUnlisted", u"left out");
    d3d11::DxDiagNode& device = root.Child(u"DxDiag_DisplayDevices").Child(u"0");
    device.UInt(u"dwRefreshRate", 4294967295u);
    device.Bool(u"szDriverAttributes", false);
    device.Int(u"szModel", -7);
    // "3" is only the second child here and is still left out, so the limit goes by the device's
    // name and not by how many were visited.
    root.Child(u"DxDiag_DisplayDevices").Child(u"3").Text(u"szDescription", u"fourth");
    d3d11::SetDxDiagTree(&root);
    SystemInfo_Capture();
    d3d11::SetDxDiagTree(nullptr);
    stream = testsupport::CaptureCrashStream([&](StructuredWindowsData& d) { WriteSystemInfo(d); });
    const std::vector<std::string> keys = stream.Keys();
    // The tree's records come after the adapter and memory figures, so the last four keys are
    // those of the scripted tree.
    EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
              (std::vector<std::string>{
                  "DxDiag_SystemInfo.szProcessorEnglish", "DxDiag_DisplayDevices.0.dwRefreshRate",
                  "DxDiag_DisplayDevices.0.szDriverAttributes", "DxDiag_DisplayDevices.0.szModel"}));
    EXPECT_EQ(stream.Find("DxDiag_DisplayDevices.0.dwRefreshRate")->text, "-1");
    EXPECT_EQ(stream.Find("DxDiag_DisplayDevices.0.szDriverAttributes")->text, "false");
    EXPECT_EQ(stream.Find("DxDiag_DisplayDevices.0.szModel")->text, "-7");
    // Captures again with the scripted tree gone, so that its values do not stay behind for later
    // tests.
    SystemInfo_Capture();
}

TEST(CrashFile, FilesAreTheOwnersOnlyAndNeverReplaceAnything) {
    const fs::path saved = TempFolder("wyrm-crashfile");
    // Must come before CrashFile_SetUp, which builds its folder under the saved games folder.
    win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, saved.c_str());
    ASSERT_TRUE(CrashFile_SetUp());
    const fs::path folder = saved / "Wyrmfall" / ".crashdata";
    EXPECT_EQ(fs::path(CrashFile_Directory()), folder);
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // st_mode also holds the file type; the mask leaves the permission bits.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A link planted where the first file would go is left alone.
    const fs::path target = saved / "target";
    std::ofstream(target) << "keep";
    // Takes the name with this process's id and counter 0, so the write has to move on to counter
    // 1 instead of following the link.
    fs::create_symlink(target, folder / ("crash-" + std::to_string(getpid()) + "-0.kdxfd"));
    char path[kCrashPathSize];
    ASSERT_TRUE(CrashFile_Write("abc", 3, path, sizeof path));
    EXPECT_EQ(fs::path(path), folder / ("crash-" + std::to_string(getpid()) + "-1.kdxfd"));
    ASSERT_EQ(stat(path, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 3);
    std::ifstream kept(target);
    // Had the write gone through the link, the target would now hold "abc".
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "keep");
    fs::remove_all(saved);
}

} // namespace
