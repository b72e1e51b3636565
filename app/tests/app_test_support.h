// Shared pieces of the application tests: a small memory start-up, a recorder of the step trace,
// servers that record what the engine calls on them, and a boot of the whole program in a
// child process (start-up, the shutting-down flag and the heaps exist once per process).
#pragma once

#include "app/boot/engine_main.h"
#include "app/boot/exit_list.h"
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/threads/thread.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "generated/startup.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/win32/window.h"
#include "testsupport/removed_at_exit.h"
#include "testsupport/small_memory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace apptest {

using testsupport::ShrinkMemoryConfig;

/// The save folder of the run PrepareQuietRun readied (the template until then).
inline char* QuietRunSaveDir() {
    static char saveDir[] = "/tmp/wyrm-save-XXXXXX";
    return saveDir;
}

/// The frame boots draw unless they check full-size output: the desktop's one monitor, which
/// the window fills, the swap chain and the render targets following it from the first display
/// update on. Every pixel goes through the CPU rasteriser and programs under the sanitizers,
/// so a sixteenth of the pixels takes most of a boot's time off; the aspect stays 16:9.
constexpr int32_t kTestFrameWidth = 480;
constexpr int32_t kTestFrameHeight = 270;

/// The test frame size for a boot readied without PrepareQuietRun.
inline void UseTestFrame() {
    const win32::RECT monitor = {0, 0, kTestFrameWidth, kTestFrameHeight};
    win32::SetMonitors(&monitor, 1);
}

/// The frame of a run none of whose checks reads what was drawn, after PrepareQuietRun: the
/// frame's pixels are most of a frame's cost under the sanitizers (a run of the sample level at it
/// takes a sixth of its time at the test frame).
constexpr int32_t kSmallFrameWidth = 160;
constexpr int32_t kSmallFrameHeight = 90;
inline void UseSmallFrame() {
    const win32::RECT monitor = {0, 0, kSmallFrameWidth, kSmallFrameHeight};
    win32::SetMonitors(&monitor, 1);
}

/// For a boot that checks full-size output, after PrepareQuietRun: the default desktop (one
/// 1920 x 1080 monitor).
inline void UseFullSizeFrame() {
    win32::SetHeadlessMonitors(nullptr, 0);
}

/// Readies a run of the program as main makes it, on the data under `root`: small memory ranges,
/// quiet, `frames` fixed steps, no limiter, the test frame size, saves in a new temporary folder,
/// and `level` (when given) in place of the game flow's start level. False when the folder could
/// not be made.
inline bool PrepareQuietRun(int32_t frames, const char* root, const char* level = nullptr) {
    testsupport::ShrinkMemoryConfigForProgram();
    UseTestFrame();
    setenv("PUB_PATH", root, 1);
    char* saveDir = QuietRunSaveDir();
    const bool made = mkdtemp(saveDir) != nullptr;
    if (made) testsupport::RemoveFolderAtExit(saveDir);
    CommandLine line;
    line.frames = frames;
    line.fixedStep = true;
    line.fpsLimit = 0;
    line.saveDir = saveDir;
    line.quiet = true;
    line.level = level;
    CommandLine_Apply(line);
    return made;
}

/// The most frames a run waits for its start level, in all.
constexpr int32_t kFramesWaitedForTheLevel = 2000;

/// For a test's once-a-frame hook: true while the start level is not up, and meanwhile the run's
/// frame budget grows by the frame (up to kFramesWaitedForTheLevel), so the frames a test counts
/// on start with the level however late it comes up under load.
inline bool WaitingForTheLevel() {
    if (GameFlow_State().levelStarted != 0) return false;
    if (Engine_Options().frameCount < kFramesWaitedForTheLevel) ++Engine_Options().frameCount;
    return true;
}

/// For a test's once-a-frame hook: the frame list's cross-frame kick once the start level is up.
inline bool AtTheLevelsFrame(const char* list, const char* step) {
    return std::strcmp(list, "frame") == 0 && std::strcmp(step, "KickCrossFrameGroups") == 0 &&
           !WaitingForTheLevel();
}

/// The sample's start level's object of that name (null while the level is not up).
inline goGameObject* SampleLevelObject(const char* name) {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    if (level == nullptr || level->wadId < 0) return nullptr;
    for (uint32_t slot = 0; slot < 256; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), name) == 0) return object;
    }
    return nullptr;
}

/// What the boot log calls the process's boot: a shared run's name, else the check's.
inline std::string& BootName() {
    static std::string name;
    return name;
}

/// A line for each boot of the program in the file WYRM_BOOT_LOG names (test.sh counts them at the
/// end): who booted, the frames it ran and whether the start level came up in it.
inline void NoteBoot(uint32_t frames, bool levelUp) {
    const char* log = std::getenv("WYRM_BOOT_LOG");
    if (log == nullptr || log[0] == '\0') return;
    std::string who = BootName();
    if (who.empty()) {
        const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
        who = test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "?";
    }
    if (FILE* file = std::fopen(log, "a")) {
        std::fprintf(file, "%s\t%u\t%s\n", levelUp ? "level" : "start-up", frames, who.c_str());
        std::fclose(file);
    }
}

/// Start-up, the program and the exit list, as main runs them.
inline void BootAndExit() {
    Startup_Run();
    Program_Entry();
    const bool levelUp = GameFlow_State().levelStartedFrame != 0;
    const uint32_t frames = Engine_FramesRun();
    ExitList_Run();
    NoteBoot(frames, levelUp);
}

/// Memory once per process (for tests that do not boot the program).
inline void StartMemory() {
    testsupport::StartSmallMemory();
}

/// "list/step" entries of the step trace, in order; seam calls are left out unless asked for.
/// Recording allocates nothing (the names are the program's own static texts and the room is
/// reserved when the recorder is made), so the heaps' exit check still sees only the engine.
class TraceRecorder {
public:
    explicit TraceRecorder(bool withSeams = false) {
        entries_.reserve(kRoom);
        Instance() = this;
        withSeams_ = withSeams;
        previous_ = StepTrace_SetHook(&Hook);
    }
    ~TraceRecorder() {
        StepTrace_SetHook(previous_);
        Instance() = nullptr;
    }
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    /// The steps of one list, in order.
    std::vector<std::string> List(const std::string& list) const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> steps;
        for (const auto& [name, step] : entries_)
            if (list == name) steps.push_back(step);
        return steps;
    }
    /// Every entry as "list/step".
    std::vector<std::string> All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> all;
        for (const auto& [name, step] : entries_) all.push_back(std::string(name) + "/" + step);
        return all;
    }
    /// Called with each main-thread entry as it is recorded; must not allocate.
    void (*observer)(const char* list, const char* step) = nullptr;

private:
    static constexpr size_t kRoom = 1 << 16;
    static TraceRecorder*& Instance() {
        static TraceRecorder* instance = nullptr;
        return instance;
    }
    static void Hook(const char* list, const char* step) {
        TraceRecorder* self = Instance();
        if (self == nullptr) return;
        if (!self->withSeams_ && std::strcmp(list, "seam") == 0) return;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            if (self->entries_.size() < kRoom) self->entries_.emplace_back(list, step);
        }
        if (self->observer != nullptr && Thread_IsMainThread()) self->observer(list, step);
    }

    mutable std::mutex mutex_;
    std::vector<std::pair<const char*, const char*>> entries_;
    bool withSeams_ = false;
    StepTraceHook previous_ = nullptr;
};

/// What the engine did to a recording server.
struct ServerEvent {
    int32_t id;
    const char* what; // "update", "pause", "resume"
    int32_t stage;    // the frame stage running on the main thread then
    bool onMainThread;
};

/// Room for the events is reserved at the first use.
inline std::vector<ServerEvent>& ServerEvents() {
    static std::vector<ServerEvent> events = [] {
        std::vector<ServerEvent> room;
        room.reserve(4096);
        return room;
    }();
    return events;
}
inline std::mutex& ServerEventsLock() {
    static std::mutex lock;
    return lock;
}

/// Records what the engine did to a server, with the stage running then.
inline void RecordServerEvent(int32_t id, const char* what) {
    std::lock_guard<std::mutex> lock(ServerEventsLock());
    if (ServerEvents().size() < ServerEvents().capacity())
        ServerEvents().push_back({id, what, Frame_CurrentStage(), Thread_IsMainThread()});
}

/// A server with no contexts of its own that records its updates, pauses and resumes.
class RecordingServer : public svrMultiContext {
public:
    explicit RecordingServer(int32_t id) : svrMultiContext(id) {}
    svrContextBase* NewContext(const svrMultiClientParm*, void*) override { return nullptr; }
    void DeleteContext(svrContextBase*) override {}
    void Update(void* argument) override {
        Record("update");
        svrMultiContext::Update(argument);
    }
    void PauseContexts() override {
        Record("pause");
        svrMultiContext::PauseContexts();
    }
    void ResumeContexts() override {
        Record("resume");
        svrMultiContext::ResumeContexts();
    }

private:
    void Record(const char* what) { RecordServerEvent(serverId, what); }
};

template <int32_t kId> svrServerBase* MakeRecordingServer() {
    return new RecordingServer(kId);
}

/// The child's failed checks, on standard error (the parent shows what the child wrote there).
inline void ReportChildFailures() {
    std::fflush(stdout);
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    for (int i = 0; i < result->total_part_count(); ++i) {
        const testing::TestPartResult& part = result->GetTestPartResult(i);
        if (part.failed())
            std::fprintf(stderr, "%s:%d: %s\n", part.file_name() ? part.file_name() : "?", part.line_number(),
                         part.message());
    }
}

/// Runs `body` in a child process that must end with status 0; the child's failed checks make
/// it end with 1 (and show in the report of the parent).
template <class Body> void RunInChild(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            ReportChildFailures();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace apptest
