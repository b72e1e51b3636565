// The crash handler in child processes that really crash: what they leave on standard error,
// the crash file under Saved Games (read back with msgpack-c) and the crash reporter's report.
#include "app/boot/brx_client.h"
#include "app/boot/crash_handler.h"
#include "app/boot/version.h"
#include "app/tests/brx_recorder.h"
#include "core/system/process.h"
#include "platform/crash/crash_context.h"
#include "platform/crash/crash_file.h"
#include "platform/crash/proc_facts.h"
#include "shim/win32/exception.h"
#include "shim/win32/known_folder.h"
#include "shim/win32/version.h"
#include "testsupport/crash_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The status is the raw value from waitpid, so read it with WIFSIGNALED and WTERMSIG. A body that
// returns normally ends in _exit(0) and leaves 0 here, which is how a test notices that an
// expected crash did not happen.
struct ChildResult {
    int status = 0;
    std::string err; // what the child wrote to standard error
};

// Runs `body` in a child whose standard error comes back through a pipe; a child that is still
// running after 60 s is killed.
ChildResult RunInChild(const std::function<void()>& body) {
    // Output still buffered at the fork would be copied into the child, which could then write it
    // a second time, so every stream is flushed first.
    std::fflush(nullptr);
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    // The child must never return into the test framework. It runs the body and leaves through
    // _exit, which skips the exit handlers and static destructors it shares with the parent's
    // image.
    if (child == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        body();
        _exit(0);
    }
    // The parent has to drop its own copy of the write end. While it held one, read would never
    // see the end of the stream, and even a child that had ended would use up the whole wait.
    close(pipeFds[1]);
    ChildResult result;
    char buffer[4096];
    // Only polls that time out are counted, and the count is not reset when data arrives: 600
    // silent waits of 100 ms make 60 s of silence in total. Reading while the child runs also
    // keeps a child with much to say from blocking on a full pipe.
    for (int waited = 0; waited < 600;) {
        pollfd readable{pipeFds[0], POLLIN, 0};
        if (poll(&readable, 1, 100) == 0) {
            ++waited;
            continue;
        }
        const ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
        // Zero means that every write end is closed, which is the normal way out of the loop. A
        // read error ends it as well, and what was collected so far is kept.
        if (got <= 0) break;
        result.err.append(buffer, static_cast<size_t>(got));
    }
    close(pipeFds[0]);
    // Standard error closes a moment before the child can be waited for.
    pid_t ended = 0;
    // WNOHANG makes waitpid return 0 while the child still runs, so this allows up to 500 tries 10
    // ms apart, about 5 s, before the child counts as stuck.
    for (int i = 0; i < 500 && (ended = waitpid(child, &result.status, WNOHANG)) == 0; ++i) usleep(10000);
    if (ended == 0) {
        // The second waitpid blocks until the killed child is reaped, so no zombie stays behind.
        // The status then reports a signal too, and a check for WIFSIGNALED alone would pass,
        // hence the explicit failure.
        kill(child, SIGKILL);
        waitpid(child, &result.status, 0);
        ADD_FAILURE() << "the child did not end";
    }
    return result;
}

// The search resumes one character after each match, so overlapping matches count: "aa" is found
// twice in "aaa". The tests use it where a message must appear exactly once, which a plain find
// could not show.
size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The file is read in binary mode because the crash file is a byte stream that may hold zeros. A
// file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives the running process a version resource with file version 1.2.build.revision. Each 32-bit
// half packs two 16-bit numbers, so build 7 with revision 0 makes the low half 0x00070000. The
// build is widened before the shift so that a large value cannot run into the sign bit of an int.
void AttachVersion(uint16_t build, uint16_t revision) {
    win32::VersionResource resource{};
    resource.fixed.dwSignature = win32::VS_FFI_SIGNATURE;
    resource.fixed.dwFileVersionMS = (1u << 16) | 2u;
    resource.fixed.dwFileVersionLS = (uint32_t{build} << 16) | revision;
    resource.language = 0x0409;
    resource.codePage = 1200;
    resource.strings[0] = {"ProductName", "Wyrmfall"};
    resource.stringCount = 1;
    win32::SetFileVersionResource(Process_GetImagePath(nullptr), &resource);
}

// Writes to a low address that is not mapped, which raises SIGSEGV. The volatile access keeps the
// compiler from dropping the store, and noinline keeps the fault in a function of its own.
__attribute__((noinline)) void Fault() {
    *reinterpret_cast<volatile int*>(uintptr_t{16}) = 1;
}

// A pure virtual call made the usual way: through the vtable while the base is being built.
struct Abstract;
// Kept out of line so that the call in Run's place stays a real dispatch through the object. It is
// declared ahead of Abstract because the constructor uses it, and defined once the class is
// complete.
__attribute__((noinline)) void CallRun(Abstract* object);
struct Abstract {
    Abstract() { CallRun(this); }
    virtual ~Abstract() = default;
    virtual void Run() = 0;
};
// Overrides Run so that an object can be created at all. The override is not reached: while the
// Abstract constructor runs, the object's dynamic type is still Abstract, whose Run is pure.
struct Concrete final : Abstract {
    void Run() override {}
};
void CallRun(Abstract* object) {
    object->Run();
}

// The parent owns the folders and does the checking, while the handlers are installed only in
// forked children. The paths are set before the fork, so parent and child agree on where the crash
// data goes.
class CrashHandler : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name together keep test programs that run side by side out
        // of each other's folders.
        saved_ = fs::temp_directory_path() / ("wyrm-crash-" + std::to_string(getpid()) + "-" +
                                              testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(saved_);
        fs::create_directories(saved_);
        // Only the path is formed here. The folder itself is not created, so its presence later is
        // the work of the crashing child.
        crashFolder_ = saved_ / "Wyrmfall" / ".crashdata";
    }
    void TearDown() override { fs::remove_all(saved_); }

    // In the child: Saved Games under the test's folder, the crash context, the version
    // information (build number 0 matches the default boot options: an official build), the
    // crash-reporter library from the build, and the handlers.
    void PrepareChild(uint16_t build = 0) const {
        // This and the calls below change state of the whole process, so the method belongs inside
        // a RunInChild body. Called in the parent, it would leave the handlers and the redirected
        // folder in place for the tests that follow.
        win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, saved_.c_str());
        CrashContext_Init();
        AttachVersion(build, 0);
        ver::init();
        BrxLibrary::Get().LoadFromDirectory(WYRM_BRX_CLIENT_DIR);
        BrxClient_Install();
        CrashData_InstallCallbacks();
    }

    // Lists the entries whose names start with the prefix, in no particular order. A missing
    // folder gives an empty list, so a test can expect zero files without first checking that
    // anything was written.
    std::vector<fs::path> Files(const char* prefix) const {
        std::vector<fs::path> files;
        if (!fs::is_directory(crashFolder_)) return files;
        for (const auto& entry : fs::directory_iterator(crashFolder_))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) files.push_back(entry.path());
        return files;
    }

    fs::path saved_;
    fs::path crashFolder_;
};

TEST_F(CrashHandler, AFaultLeavesADecodableCrashFileWithTheKeysInOrder) {
    const ChildResult child = RunInChild([&] {
        PrepareChild();
        CrashLog_Printf("before the fault");
        Fault();
    });
    // The handler must not swallow the crash: after its work the process still has to die of the
    // original signal, so that whoever started it sees a fault and not a normal exit.
    ASSERT_TRUE(WIFSIGNALED(child.status)) << child.err;
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
    EXPECT_NE(child.err.find("brxLibraryPath: ."), std::string::npos);
    EXPECT_NE(child.err.find("[ExceptionHandler] tb_pcdx_memglbl_LowMem: "), std::string::npos);
    EXPECT_NE(child.err.find("[ExceptionHandler] free reserve"), std::string::npos);
    EXPECT_NE(child.err.find("Application Crashed here (0xc0000005) ACCESS_VIOLATION:"), std::string::npos);
    EXPECT_NE(child.err.find("g_StructuredData data_start 0x"), std::string::npos);
    EXPECT_NE(child.err.find("Oh no, we crashed!"), std::string::npos) << child.err; // the reporter was told

    const std::vector<fs::path> files = Files("crash-");
    ASSERT_EQ(files.size(), 1u) << child.err;
    struct stat info {};
    ASSERT_EQ(stat(files[0].c_str(), &info), 0);
    // Only the owner may read or write the crash file; any group or other permission bit fails the
    // check.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string bytes = ReadFile(files[0]);
    const testsupport::CrashStream stream = testsupport::DecodeCrashStream(bytes.data(), bytes.size());
    ASSERT_TRUE(stream.wellFormed);
    EXPECT_EQ(stream.records.front().key, "KDXFD");
    EXPECT_EQ(stream.records.back().kind, 1);
    const std::vector<std::string> keys = stream.Keys();
    // Asserted rather than expected, because the range below takes begin() + 6 and would run past
    // the end of a shorter list.
    ASSERT_GE(keys.size(), 6u);
    EXPECT_EQ(
        std::vector<std::string>(keys.begin(), keys.begin() + 6),
        (std::vector<std::string>{"tb_pcdx_memglbl_LowMem", "tb_exception_dx11_hr", "tb_exception_dx11_err",
                                  "tb_exception_dx11_loc", "tb_build_storefront", "tb_build_version"}));
    // An ordinary fault carries no graphics failure, and the key is then still written, with
    // "S_OK". The test with a raised exception covers the other case.
    EXPECT_EQ(stream.Find("tb_exception_dx11_err")->text, "S_OK");
    // The line logged in the child comes back with a "<0> " prefix, after the "Boot" entry.
    EXPECT_EQ(stream.Find("tb_crash_log")->strings,
              (std::vector<std::string>{"Boot", "<0> before the fault"}));
    EXPECT_NE(stream.Find("tb_module_hash_hex"), nullptr);
    EXPECT_EQ(Files("report-").size(), 1u); // the reporter's own report beside it
}

TEST_F(CrashHandler, OnlyAnOfficialBuildReachesTheReporter) {
    // Each case changes one condition. Build 0 without the skip flag is reported; build 7 differs
    // from the change list 0 and is not; build 0 with the skip flag is not either.
    struct Case {
        uint16_t build; // the boot options' change list is 0
        bool skip;
        bool reported;
    };
    const Case cases[] = {{0, false, true}, {7, false, false}, {0, true, false}};
    for (const Case& c : cases) {
        // Cleared for each case, since the counts below would otherwise include the files of the
        // case before.
        fs::remove_all(crashFolder_);
        const ChildResult child = RunInChild([&] {
            PrepareChild(c.build);
            CrashHandler_SetSkipReport(c.skip);
            Fault();
        });
        EXPECT_EQ(Files("report-").size(), c.reported ? 1u : 0u) << c.build << c.skip;
        EXPECT_EQ(Files("crash-").size(), 1u) << c.build << c.skip; // the crash data is kept anyway
        EXPECT_NE(child.err.find("Application Crashed here"), std::string::npos);
    }
}

TEST_F(CrashHandler, TwoThreadsCrashingAtOnceGiveOneReport) {
    const ChildResult child = RunInChild([&] {
        PrepareChild();
        std::atomic<int> ready{0};
        // Each thread announces itself and then spins until both have arrived, so the two faults
        // come as close together as possible. Without this the first crash could end the process
        // before the second thread started, and the test would prove nothing.
        auto crash = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            Fault();
        };
        std::thread first(crash), second(crash);
        // The joins keep the child's main thread waiting while the crash is handled. Without them,
        // destroying a joinable std::thread would call std::terminate and add a third failure.
        first.join();
        second.join();
    });
    EXPECT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(Count(child.err, "Application Crashed here"), 1u) << child.err;
    EXPECT_EQ(Files("crash-").size(), 1u);
}

TEST_F(CrashHandler, LowMemoryLevelsAndTheOutOfMemoryBox) {
    // The level is the limit that the available memory falls below: 100 MB is under 128 and gives
    // 128, while 300 MB is past 256 but under 512 and gives 512. Of these two, only the first is
    // expected to bring the out-of-memory message.
    struct Case {
        uint64_t availableMb;
        int32_t level;
        bool box;
    };
    const Case cases[] = {{100, 128, true}, {300, 512, false}};
    for (const Case& c : cases) {
        fs::remove_all(crashFolder_);
        const fs::path proc = saved_ / "proc";
        fs::create_directories(proc / "self");
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before the child is forked. The values are in kB: 100 MB is written as
        // 102400.
        std::ofstream(proc / "meminfo") << "MemTotal: 9000000 kB\nMemAvailable: " << c.availableMb * 1024
                                        << " kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n";
        std::ofstream(proc / "self" / "status")
            << "VmPeak: 1 kB\nVmHWM: 1 kB\nVmRSS: 1 kB\nVmData: 1 kB\nVmSwap: 0 kB\n";
        const ChildResult child = RunInChild([&] {
            PrepareChild();
            // Points the memory readings at the made-up files, so the result does not depend on
            // the machine that runs the test.
            ProcFacts_SetRoot(proc.c_str());
            Fault();
        });
        EXPECT_NE(child.err.find("tb_pcdx_memglbl_LowMem: " + std::to_string(c.level) +
                                 "  Avail: " + std::to_string(c.availableMb) + " mb"),
                  std::string::npos)
            << child.err;
        // Compares whether the message was found with whether it is wanted, so an unexpected
        // message fails as surely as a missing one.
        EXPECT_EQ(child.err.find("Wyr: Out of Memory: Not enough available memory") != std::string::npos,
                  c.box);
        const std::vector<fs::path> files = Files("crash-");
        ASSERT_EQ(files.size(), 1u);
        const std::string bytes = ReadFile(files[0]);
        const testsupport::CrashStream stream = testsupport::DecodeCrashStream(bytes.data(), bytes.size());
        EXPECT_EQ(stream.Find("tb_pcdx_memglbl_LowMem")->integer, c.level);
    }

    // The thresholds: each limit is the first value of the next level.
    const uint64_t mb = 1ull << 20;
    // The pairs sit one byte either side of each limit, which catches a wrong comparison such as
    // <= for <. From 512 MB upwards the level is 0. The function is called directly, as no crash
    // is needed for this.
    const std::pair<uint64_t, int32_t> levels[] = {{128 * mb - 1, 128}, {128 * mb, 256},
                                                   {256 * mb - 1, 256}, {256 * mb, 512},
                                                   {512 * mb - 1, 512}, {512 * mb, 0}};
    for (const auto& [bytes, level] : levels) EXPECT_EQ(CrashHandler_LowMemoryLevel(bytes), level) << bytes;
}

TEST_F(CrashHandler, RaisedExceptionsAreHandledOnceAndCarryTheirGraphicsFailure) {
    const ChildResult child = RunInChild([&] {
        PrepareChild();
        // The three parameters are the failure code, its name and the place it came from. The
        // strings travel as plain addresses, which works because the handler runs in the same
        // process. They come back below under the _hr, _err and _loc keys.
        const uintptr_t parameters[3] = {0x887A0005u,
                                         reinterpret_cast<uintptr_t>("DXGI_ERROR_DEVICE_REMOVED"),
                                         reinterpret_cast<uintptr_t>("render.cpp(12)")};
        win32::RaiseException(0xE0000D11u, win32::EXCEPTION_NONCONTINUABLE, 3, parameters);
    });
    EXPECT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(WTERMSIG(child.status), SIGABRT); // the layer ends the process after the handler
    // The process ends by abort after the exception was handled. A count of one shows that this
    // SIGABRT is not taken for a second crash with a report of its own.
    EXPECT_EQ(Count(child.err, "Application Crashed here (0xe0000d11)"), 1u) << child.err;
    const std::vector<fs::path> files = Files("crash-");
    ASSERT_EQ(files.size(), 1u);
    const std::string bytes = ReadFile(files[0]);
    const testsupport::CrashStream stream = testsupport::DecodeCrashStream(bytes.data(), bytes.size());
    EXPECT_EQ(stream.Find("tb_exception_dx11_hr")->text, "0x887a0005");
    EXPECT_EQ(stream.Find("tb_exception_dx11_err")->text, "DXGI_ERROR_DEVICE_REMOVED");
    EXPECT_EQ(stream.Find("tb_exception_dx11_loc")->text, "render.cpp(12)");

    // The run time's terminate goes the same way.
    fs::remove_all(crashFolder_);
    // No exception is in flight here; std::terminate is called directly. The handler must still
    // produce the heading with its own code, and one crash file.
    const ChildResult terminated = RunInChild([&] {
        PrepareChild();
        std::terminate();
    });
    EXPECT_NE(terminated.err.find("Exception handling process was aborted abnormally"), std::string::npos);
    EXPECT_EQ(Count(terminated.err, "Application Crashed here (0xe000bad0)"), 1u) << terminated.err;
    EXPECT_EQ(Files("crash-").size(), 1u);
}

TEST_F(CrashHandler, EachRunTimeErrorEndsWithItsTextAndCode) {
    struct Case {
        const char* name;
        // A plain function pointer, which the lambdas in the table convert to because they capture
        // nothing.
        void (*raise)();
        const char* text;
        const char* crashed;
    };
    const Case cases[] = {
        {"pure virtual call", [] { Concrete concrete; },
         "A pure virtual function call was performed (virtual function call in ctor or dtor)\n",
         "Application Crashed here (0xe000bad2)"},
        {"invalid parameter", [] { win32::InvalidParameter(nullptr, nullptr, nullptr, 0); },
         "A C runtime function was passed an invalid parameter\n", "Application Crashed here (0xe000bad3)"},
        {"unexpected exception",
         [] {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
             // Calls the installed handler directly. Since C++17 an exception that leaves a
             // throw() function goes to std::terminate, so breaking a specifier would not reliably
             // get here.
             std::get_unexpected()();
#pragma GCC diagnostic pop
         },
         "A function threw an exception that is not in its throw() specifier\n",
         "Application Crashed here (0xe000bad1)"},
    };
    for (const Case& c : cases) {
        fs::remove_all(crashFolder_);
        const ChildResult child = RunInChild([&] {
            PrepareChild();
            c.raise();
        });
        // If the error were survived, the body would return and the child would exit with status
        // 0, which fails here.
        EXPECT_TRUE(WIFSIGNALED(child.status)) << c.name;
        EXPECT_NE(child.err.find(c.text), std::string::npos) << c.name << ":\n" << child.err;
        EXPECT_EQ(Count(child.err, c.crashed), 1u) << c.name << ":\n" << child.err;
        // This is the text of the C++ run time's default handling of a pure virtual call. Its
        // absence shows that the installed replacement ran instead.
        EXPECT_EQ(child.err.find("pure virtual method called"), std::string::npos) << c.name;
        EXPECT_EQ(Files("crash-").size(), 1u) << c.name;
    }
}

TEST_F(CrashHandler, TheReporterStartsWithTheLocaleTheUploadAddressAndTheCount) {
    const std::string key = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    const std::string other = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const ChildResult child = RunInChild([&] {
        win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, saved_.c_str());
        // An empty LC_ALL counts as unset, so LANG decides the locale whatever the machine running
        // the test has set. The environment is changed in the child only.
        setenv("LC_ALL", "", 1);
        setenv("LANG", "pt_BR.UTF-8", 1);
        setenv("WYRM_CRASH_UPLOAD_HOST", "crash.example.test", 1);
        setenv("WYRM_CRASH_UPLOAD_KEYS", (key + "/" + other).c_str(), 1);
        // A recording library takes the reporter's place, so the arguments of the start call can
        // be read back. If it cannot be loaded, the child ends without a "start " line and the
        // parent's ASSERT_NE fails.
        if (!BrxLibrary::Get().Load(WYRM_BRX_RECORDER)) return;
        BrxClient_Install();
        auto reader =
            reinterpret_cast<BrxRecordedStartReader>(BrxLibrary::Get().GetProcAddress(kBrxRecorderReader));
        if (reader == nullptr) return;
        const BrxRecordedStart& start = *reader();
        // All recorded values go out as one line with | between the fields, so a single comparison
        // in the parent covers them all and their order. Each attachment is followed by a comma,
        // which is why the expected text has one after settings.ini.
        std::fprintf(stderr, "start %d|%s|%s|%s|%s|%s|%s|", start.calls, start.libraryFolder,
                     start.dumpFolder, start.uploadUrl, start.locale, start.productName, start.iconFile);
        for (int i = 0; i < start.attachmentCount; ++i) std::fprintf(stderr, "%s,", start.attachments[i]);
        std::fprintf(stderr, "|%llu %llu %llu %llu|%d|%llu|%d\n",
                     static_cast<unsigned long long>(start.values[0]),
                     static_cast<unsigned long long>(start.values[1]),
                     static_cast<unsigned long long>(start.values[2]),
                     static_cast<unsigned long long>(start.values[3]), start.callbackGiven,
                     static_cast<unsigned long long>(start.values[4]), start.count);
    });
    const size_t at = child.err.find("start ");
    ASSERT_NE(at, std::string::npos) << child.err;
    const std::string line = child.err.substr(at, child.err.find('\n', at) - at);
    EXPECT_EQ(line, "start 1|.|" + crashFolder_.string() +
                        "|https://crash.example.test/crashrecorder/rest/recv/upload/v1/" + key + "/" + other +
                        "|pt-BR|Wyrmfall|./exec/PC_ICON_256.png|./settings.ini,|0 0 0 0|1|0|40");
    // The start call must also have passed without a complaint of its own on standard error.
    EXPECT_EQ(child.err.find("BrxClient::startHandler:"), std::string::npos) << child.err;

    struct Locale {
        const char* setting;
        const char* name;
    };
    // The encoding after a dot and the modifier after @ are dropped, and the underscore becomes a
    // hyphen: "de_DE@euro" gives "de-DE". A language alone is kept. "C", "POSIX" and null give no
    // name, and neither does text with characters that do not belong in a locale name.
    const Locale locales[] = {{"en_US.UTF-8", "en-US"},
                              {"de_DE@euro", "de-DE"},
                              {"fr", "fr"},
                              {"C", ""},
                              {"POSIX", ""},
                              {nullptr, ""},
                              {"en_US\n[x]", ""},
                              {"a/b", ""}};
    for (const Locale& l : locales) {
        // Filled beforehand so that an expected empty name proves the function wrote to the
        // buffer, rather than leaving it as it was.
        char name[85] = "unchanged";
        CrashHandler_LocaleName(l.setting, name, sizeof name);
        EXPECT_STREQ(name, l.name) << (l.setting != nullptr ? l.setting : "(null)");
    }
    char small[6];
    CrashHandler_LocaleName("en_US", small, sizeof small);
    EXPECT_STREQ(small, "en-US") << "five characters and the end fit six bytes";
    // With one byte less there is no room for the terminator. The result must be empty and not the
    // shortened "en-U", which would pass for a name.
    CrashHandler_LocaleName("en_US", small, 5);
    EXPECT_STREQ(small, "") << "a name that does not fit is none";
}

TEST_F(CrashHandler, ClientCallsReportWhatIsMissing) {
    const ChildResult child = RunInChild([&] {
        // Nothing loaded yet: every operation says so and nothing fails harder.
        const BrxResult results[] = {BrxClient::notifyHandler(nullptr), BrxClient::addMemoryRegion("x", 1),
                                     BrxClient::addUserData("k", "v"), BrxClient::cancelHandler()};
        for (const BrxResult& result : results) std::fprintf(stderr, "%d %s\n", result.ok, result.message);
        BrxLibrary::Get().LoadFromDirectory(WYRM_BRX_CLIENT_DIR);
        // With the library loaded but no handler started, addUserData succeeds while cancelHandler
        // still fails, now without the hint about startHandler(). The line joins the ok flag of
        // the first call with the message of the second.
        std::fprintf(stderr, "%d %s\n", BrxClient::addUserData("k", "v").ok,
                     BrxClient::cancelHandler().message);
    });
    // The whole of standard error is compared, so any further output from the client also fails
    // the test.
    EXPECT_EQ(child.err, "0 BrxClient::notifyHandler() failed - startHandler() must be called first\n"
                         "0 BrxClient::addMemoryRegion() failed - startHandler() must be called first\n"
                         "0 BrxClient::addUserData() failed - startHandler() must be called first\n"
                         "0 BrxClient::cancelHandler() failed - startHandler() must be called first\n"
                         "1 BrxClient::cancelHandler() failed\n");
}

TEST(CrashUpload, TheAddressIsBuiltOnlyFromWellFormedSettings) {
    const char* key = "1B4E28BA-2FA1-11D2-883F-0016D3CCA427";
    // Only the host and the first key vary; the second key is valid in each case, so an empty
    // address can be blamed on the one setting that was changed.
    struct Case {
        const char* host;
        const char* first;
        const char* expected;
    };
    const Case cases[] = {
        {"crash.example.test", key,
         "https://crash.example.test/crashrecorder/rest/recv/upload/v1/1B4E28BA-2FA1-11D2-883F-0016D3CCA427/"
         "1B4E28BA-2FA1-11D2-883F-0016D3CCA427"},
        {"", key, ""},                                         // the default: nothing is uploaded
        {"crash.example.test/other", key, ""},                 // no path in a host
        {"crash.example.test", "1B4E28BA-2FA1-11D2-883F", ""}, // a key must be a whole GUID text
        {"crash.example.test", "../../1-2FA1-11D2-883F-0016D3CCA427", ""},
    };
    for (const Case& c : cases) {
        CrashUploadSettings settings{};
        std::snprintf(settings.host, sizeof settings.host, "%s", c.host);
        std::snprintf(settings.keys[0], sizeof settings.keys[0], "%s", c.first);
        std::snprintf(settings.keys[1], sizeof settings.keys[1], "%s", key);
        char address[512];
        // The call returns true for rejected settings as well. No address is reported through the
        // empty string, so a caller has to look at the text and not only at the result.
        EXPECT_TRUE(CrashUpload_Address(settings, address, sizeof address));
        EXPECT_STREQ(address, c.expected) << c.host << " " << c.first;
    }
}

} // namespace
