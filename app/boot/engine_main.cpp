/*
 * Runs the engine's life as three step tables handed to StepList_Run: start, the main loop, stop.
 * Each start step builds on earlier ones: the frame stack and the scheduler take their memory from
 * "Root", and the boot options are read once the file system is mounted. The quit code is the
 * shared signal: a non-zero value skips or ends the loop, after which Engine_Stop still runs. What
 * the steps create is given back in one of two ways, either by an exit action registered at
 * creation or by a matching step in the stop table.
 */
#include "app/boot/engine_main.h"

#include "app/boot/alloc_scope_hook.h"
#include "app/boot/boot_options.h"
#include "app/boot/crash_metadata.h"
#include "app/boot/early_boot.h"
#include "app/boot/exit_list.h"
#include "app/boot/game_init.h"
#include "app/boot/quit_signals.h"
#include "app/boot/run_report.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_variables.h"
#include "app/flow/pause_manager.h"
#include "app/flow/ui_request_ring.h"
#include "app/frame/frame_timer.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "app/streaming/wad_stream.h"
#include "app/window/input_replay.h"
#include "app/window/window.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "core/system/http_queue.h"
#include "core/system/timer.h"
#include "core/text/format.h"
#include "core/text/guid.h"
#include "core/threads/scheduler.h"
#include "core/threads/semaphore.h"
#include "core/threads/thread.h"
#include "filesystem/async_file.h"
#include "filesystem/mount.h"
#include "framework/schema/schema.h"
#include "render/passes/ren_pass_screenshot.h"
#include "resources/install_groups.h"

#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sched.h>
#include <unistd.h>

namespace {

// Atomic because other threads may ask for the quit while the main thread polls it between frames;
// the last store wins.
std::atomic<int32_t> g_quitCode{0};
std::atomic<bool> g_startupFailed{false};

// The blocks and pools below belong to this file. Null means not made yet or already given back,
// which the release functions rely on.
constinit void* g_mainFrameBlock = nullptr;
constinit FrameStackAllocator g_mainFrameStack = {};
constinit void* g_schedulerBlock = nullptr;
constinit bool g_networkingStarted = false;
constinit MemPool* g_sharedPool = nullptr;
constinit MemPool* g_fallbackPool = nullptr;
constinit char g_sessionId[kGuidTextSize] = {};
constinit bool g_gameReady = false;
constinit uint32_t g_framesRun = 0;

EngineOptions& Options() {
    static EngineOptions options;
    return options;
}

// The scope lets go of the frame stack before its block is freed, so that a later allocation
// through the scope cannot land in freed memory. A scope that points at another stack by then is
// left alone.
void ReleaseMainThreadMemory() {
    if (AllocScope* scope = EarlyBoot_BaseScope(); scope != nullptr && scope->frameStack == &g_mainFrameStack)
        scope->frameStack = nullptr;
    if (g_mainFrameBlock != nullptr) Mem_Free(g_mainFrameBlock);
    g_mainFrameBlock = nullptr;
}

// The scheduler runs inside g_schedulerBlock, so it has to be down before the block is freed.
void StopScheduler() {
    Scheduler_Shutdown();
    if (g_schedulerBlock != nullptr) Mem_Free(g_schedulerBlock);
    g_schedulerBlock = nullptr;
}

// Either pool may be null when its creation failed. Clearing both pointers makes the accessors
// return null afterwards.
void DestroyBlockPools() {
    if (g_sharedPool != nullptr) Mem_DestroyPool(g_sharedPool);
    if (g_fallbackPool != nullptr) Mem_DestroyPool(g_fallbackPool);
    g_sharedPool = g_fallbackPool = nullptr;
}

// The heap takes 32-bit sizes. Without the check a request of 4 GiB + 16 bytes would be cut to 16
// and the caller would write past its block; null reports the failure instead.
void* HttpAllocate(size_t size, size_t alignment) {
    if (size > UINT32_MAX || Mem_GetRootHeap() == nullptr) return nullptr;
    return Mem_HeapAlloc(Mem_GetRootHeap(), static_cast<uint32_t>(size), static_cast<uint32_t>(alignment));
}

void HttpRelease(void* block) {
    Mem_Free(block);
}

// Has static storage, so the pointer given to HttpQueue_SetAllocator stays valid until
// StepHttpQueueStop takes it back.
constexpr HttpQueueAllocator kHttpFromRoot{&HttpAllocate, &HttpRelease};
constexpr uint32_t kStartupPumpBudget = 10000;

// The steps of Engine_Main.
// Field lookups by name hash rely on the sorted index from here on.
void StepBuildNameIndex() {
    dc::BuildFieldIndex();
    // Kept for the whole run; given back at exit so the heaps' check sees only real leaks.
    ExitList_Add("the field-name index", &dc::ReleaseFieldIndex);
}
void StepInstallScopeHook() {
    AllocScope_InstallDefaultHook(EarlyBoot_BaseScope());
}
// The failing start steps end the process with std::exit, which does not return to Engine_Main:
// none of the steps in the stop table run then.
void StepMainThreadMemory() {
    if (!Engine_SetUpMainThreadMemory()) {
        std::fprintf(stderr, "Wyrmfall: \"Root\" has no room for the main thread's %u-byte working block\n",
                     kMainFrameStackBytes);
        std::exit(1);
    }
}
void StepStartScheduler() {
    if (!Engine_StartScheduler()) {
        std::fprintf(stderr, "Wyrmfall: the job scheduler could not start\n");
        std::exit(1);
    }
}
void StopFileSystem() {
    sysStopFileSystem();
    // The stop readies the queue set for another start; nothing starts again at exit.
    Semaphore_Close(&AsyncFile_GetQueueSet()->semaphore);
}
void StepStartFileSystem() {
    if (!sysStartFileSystem()) {
        std::fprintf(stderr, "Wyrmfall: no mount root can be formed, so no data can be found\n");
        std::exit(1);
    }
    // Registered only after a successful start, so the stop has something to undo.
    ExitList_Add("sysStopFileSystem", &StopFileSystem);
    const sysMountTable& mounts = sysGetMountTable();
    int32_t overlays = 0;
    for (const MountOverlay& overlay : mounts.overlays)
        if (overlay.type != kMOT_None) ++overlays;
    // One overlay prints "with 1 overlay"; 0 or 2 print "overlays".
    RunReport_Line("mounted \"%s\" with %d overlay%s (exec/configuration.pcpath)", mounts.root, overlays,
                   overlays == 1 ? "" : "s");
}
void StepBootOptions() {
    BootOptions_Read();
    const BootOptions& options = BootOptions_Get();
    // Both results in the first case leave values from the file to report. Whatever the result,
    // the start goes on, with the defaults if need be.
    switch (BootOptions_LastResult()) {
    case eBootOptionsResult::kRead:
    case eBootOptionsResult::kContentIdNoMatch:
        // Every text here comes from the file: printed with its control bytes escaped.
        RunReport_Line("read exec/boot-options.json: content \"%s\", title \"%s\", build %s #%d (%s), %s",
                       Text_Printable(options.contentId).text, Text_Printable(options.titleId).text,
                       Text_Printable(options.build.appVersion).text, options.build.buildId,
                       Text_Printable(options.build.dataBranch).text,
                       options.isPackage ? "package" : "development");
        break;
    case eBootOptionsResult::kMissing:
        RunReport_Line("no exec/boot-options.json: the defaults hold");
        break;
    default:
        RunReport_Line("exec/boot-options.json could not be used (%s): the defaults hold",
                       BootOptions_LastProblem());
        break;
    }
    // Comes after the read, as the chunks are part of the options, and before the count below,
    // which reports what was handed over.
    BootOptions_HandInstallChunks();
    RunReport_Line("install groups: %d listed", InstallGroups_Count());
}
void StepBuildInfo() {
    CrashMetadata_SetVersionInfo();
}
void StepNetworking() {
    Engine_StartNetworking();
}
void StepHttpQueue() {
    // Set before the start, so that the queue finds its allocator in place from its first block
    // on. A queue that does not start is only logged; the game runs without it.
    HttpQueue_SetAllocator(&kHttpFromRoot);
    if (!HttpQueue_Start()) tb::DebugPrintf("Engine_Main: the HTTP request queue did not start\n");
}
void StepBlockPools() {
    Engine_CreateBlockPools();
}
void StepGameInit() {
    // A failure does not stop the step: the resets below still run, so the flow, variables, pause
    // state and request queue are in a known state for the shutdown.
    g_gameReady = Game_Init();
    // The loop is skipped and shutdown runs as usual, but the run did not do its work.
    if (!g_gameReady) Engine_MarkStartupFailure();
    // The game flow asks for its start level itself; the command line may name another.
    GameFlow_Reset();
    GameVariables_Reset();
    Pause_Reset();
    UiRequestQueue_Reset();
    if (Options().level == nullptr) return;
    // A level no package holds would be asked for and waited on for the whole run.
    if (g_gameReady && !WadStream_PackageFileFound(Options().level)) {
        tb::DebugPrintf("wyrmfall: no package holds the level \"%s\" that --level names; the run ends\n",
                        Options().level);
        g_gameReady = false;
        Engine_MarkStartupFailure();
        return;
    }
    // Has to follow GameFlow_Reset above, or the reset could undo the choice.
    GameFlow_SetStartLevel(Options().level);
}
void StepPump() {
    // Posted before the pump, so that input due at this frame is already waiting when the messages
    // are handled.
    InputReplay_PostDue(Frame_Number());
    uint32_t changes = 0;
    if (Window_PumpMessages(&changes, kStartupPumpBudget, false)) return;
    RunReport_Line("the window's quit message came before the first frame");
    // The non-zero code makes StepMainLoop return before its first frame.
    Engine_SetQuitCode(1);
}
// The command line's screenshot: requested after its frame, reported once the pass has written it.
void StepScreenShot(uint32_t frame, bool* pending) {
    const uint32_t wanted = Options().screenShotFrame;
    // Frames count from 1 here, because g_framesRun is raised before the call; that leaves 0 free
    // to mean no screenshot.
    if (wanted != 0 && frame == wanted) {
        renRequestScreenShot();
        *pending = true;
    }
    // The request and its result may be frames apart. The caller keeps the pending flag between
    // calls, and this line polls after each frame until the pass is done.
    if (!*pending || !renIsScreenShotDone()) return;
    *pending = false;
    const char* path = renFinishScreenCapture();
    if (path != nullptr && path[0] != '\0')
        RunReport_Line("screenshot written to %s", path);
    else
        RunReport_Line("the screenshot was not written (the log says why)");
}
void StepMainLoop() {
    if (!g_gameReady || Engine_IsQuitting()) return;
    const EngineOptions& options = Options();
    QuitSignals_NoteFrame(); // a quit signal can tell a loop that stopped ending frames
    bool screenShotPending = false;
    // The test sits at the end, so a loop that is entered runs at least one frame.
    do {
        const int64_t start = Timer_GetTicks();
        FrameTimer_MarkStart();
        Game_UpdateFrame();
        Game_EndFrame();
        FrameTimer_MeasureBudget();
        ++g_framesRun;
        StepScreenShot(g_framesRun, &screenShotPending);
        QuitSignals_NoteFrame();
        RunReport_Frame(Timer_GetTicks() - start, Frame_WorkTicks());
        // With frameCount 300, the 300th frame raises g_framesRun to 300 and the quit is
        // requested; 0 or less sets no limit, and the cast is reached only for positive values. A
        // quit code that is already set is kept.
        if (options.frameCount > 0 && g_framesRun >= static_cast<uint32_t>(options.frameCount) &&
            !Engine_IsQuitting())
            Engine_RequestQuit(0);
    } while (!Engine_IsQuitting());
    // Happens, for instance, when the screenshot is asked for after frame 300 of 300 and the pass
    // has not written it by then.
    if (screenShotPending) RunReport_Line("the run ended before the screenshot was taken");
    QuitSignals_LeaveLoop();
    RunReport_EndFrames();
}
void StepShutdown() {
    Engine_Shutdown();
}
void StepHttpQueueStop() {
    // The queue stops while its allocator is still set, so blocks it gives back on the way down go
    // to the heap they came from.
    HttpQueue_Stop();
    HttpQueue_SetAllocator(nullptr);
}
void StepStopNetworking() {
    Engine_StopNetworking();
}
void StepShuttingDown() {
    Engine_SetShuttingDown();
}

// Keep the order. The exit actions registered along the way later run in reverse: block pools,
// file system, scheduler, the main thread's block, the name index. So the scheduler is down before
// the memory made ahead of it is freed.
constexpr AppStep kEngineStartSteps[] = {
    {"Reflection_BuildNameIndex", &StepBuildNameIndex},
    {"AllocScope_InstallDefaultHook", &StepInstallScopeHook},
    {"Engine_SetUpMainThreadMemory", &StepMainThreadMemory},
    {"Engine_StartScheduler", &StepStartScheduler},
    {"sysStartFileSystem", &StepStartFileSystem},
    {"BootOptions_Read", &StepBootOptions},
    {"BuildInfo_Init", &StepBuildInfo},
    {"Engine_StartNetworking", &StepNetworking},
    {"AsyncHTTPQueue_Start", &StepHttpQueue},
    {"Engine_CreateBlockPools", &StepBlockPools},
    {"Game_Init", &StepGameInit},
    {"Window_Pump", &StepPump},
};

// A table of its own, so that callers of Engine_Start and Engine_Stop can run their own frames in
// between.
constexpr AppStep kEngineLoopSteps[] = {
    {"MainLoop", &StepMainLoop},
};

// Mirrors the start for its pair: networking came up before the HTTP queue, so the queue stops
// first.
constexpr AppStep kEngineStopSteps[] = {
    {"Engine_Shutdown", &StepShutdown},
    {"AsyncHTTPQueue_Stop", &StepHttpQueueStop},
    {"Engine_StopNetworking", &StepStopNetworking},
    {"Engine_SetShuttingDown", &StepShuttingDown},
};

} // namespace

int32_t Engine_RequestQuit(uint8_t code) {
    // The + 1 keeps a quit with code 0 apart from "still running": 0 is stored as 1, 255 as 256.
    // The sum is made in 32 bits and cannot wrap.
    const int32_t value = static_cast<int32_t>(code) + 1;
    g_quitCode.store(value);
    return value;
}

// Stores the value as given, without the + 1, so 1 here equals Engine_RequestQuit(0).
void Engine_SetQuitCode(int32_t code) {
    g_quitCode.store(code);
}

int32_t Engine_QuitCode() {
    return g_quitCode.load();
}

bool Engine_IsQuitting() {
    return g_quitCode.load() != 0;
}

void Engine_MarkStartupFailure() {
    g_startupFailed.store(true);
}

bool Engine_StartupFailed() {
    return g_startupFailed.load();
}

bool Engine_ExitIfQuitting() {
    if (!Engine_IsQuitting()) return false;
    Engine_SetShuttingDown();
    // The status depends on the failure flag alone: a quit requested with code 4, stored as 5,
    // still ends with 0.
    std::exit(Engine_StartupFailed() ? 1 : 0);
}

void Engine_SetShuttingDown() {
    AsyncFile_BeginShutdown();
}

bool Engine_IsShuttingDown() {
    return AsyncFile_IsShuttingDown();
}

// The processors this process may run on: held to a few cores (taskset, a container's limit), it
// starts workers for those, not for the machine, whose extra workers would only spin and wait.
int32_t Engine_ProcessorCount() {
    return Thread_UsableProcessors();
}

int32_t ClampWorkersLow(int32_t n) {
    return n < 3 ? 2 : n;
}

int32_t ClampWorkersHigh(int32_t n) {
    return n < 6 ? n : 6;
}

// Examples: 3 processors give 1, raised to 2; 7 give 5; 16 give 14, lowered to 6. A count set in
// the options bypasses both limits.
int32_t Engine_WorkerCount(int32_t processors) {
    return ClampWorkersHigh(ClampWorkersLow(processors - 2));
}

bool Engine_StartScheduler() {
    // A second start would overwrite g_schedulerBlock and lose the running scheduler's memory.
    if (Scheduler_IsRunning()) return true;
    const int32_t workers =
        Engine_Options().workers > 0 ? Engine_Options().workers : Engine_WorkerCount(Engine_ProcessorCount());
    const uint64_t bytes = Scheduler_MemorySize(workers);
    HeapZone* root = Mem_GetRootHeap();
    // Large worker counts outgrow the heap's 32-bit size: at 1 MiB each plus 64 KiB, 4096 workers
    // need 4 GiB + 64 KiB, which the cast below would cut to 64 KiB.
    if (root == nullptr || bytes > UINT32_MAX) return false;
    g_schedulerBlock = Mem_HeapAlloc(root, static_cast<uint32_t>(bytes), 16 * 1024);
    if (g_schedulerBlock == nullptr) return false;
    // The calling thread takes slot 0 before the workers start.
    Scheduler_SetThreadSlot(0);
    if (!Scheduler_Start(workers, g_schedulerBlock)) {
        // Freed here because the exit action is registered only after a successful start.
        Mem_Free(g_schedulerBlock);
        g_schedulerBlock = nullptr;
        return false;
    }
    ExitList_Add("Scheduler_Shutdown", &StopScheduler);
    return true;
}

bool Engine_SetUpMainThreadMemory() {
    AllocScope* scope = AllocScope_Current();
    HeapZone* root = Mem_GetRootHeap();
    // Needs a current scope and the "Root" heap, so the early boot must have run.
    if (scope == nullptr || root == nullptr) return false;
    g_mainFrameBlock = Mem_HeapAlloc(root, kMainFrameStackBytes, 128);
    if (g_mainFrameBlock == nullptr) return false;
    FrameStack_Init(&g_mainFrameStack, g_mainFrameBlock, kMainFrameStackBytes);
    scope->frameStack = &g_mainFrameStack;
    ExitList_Add("the main thread's working memory", &ReleaseMainThreadMemory);
    return true;
}

bool Engine_StartNetworking() {
    if (g_networkingStarted) return true;
    httpAbort.store(0);
    // No socket layer to start on this host; libcurl's global state once per process.
    if (!httpInitialised.load()) {
        if (curl_global_init_mem(CURL_GLOBAL_NOTHING, &std::malloc, &std::free, &std::realloc, &strdup,
                                 &std::calloc) == CURLE_OK)
            httpInitialised.store(1);
        else
            tb::DebugPrintf("Engine_StartNetworking: libcurl's global initialisation failed\n");
    }
    // Set even when libcurl failed, so the initialisation is not tried again. httpInitialised
    // records whether libcurl is up, and Engine_StopNetworking cleans up only then, as libcurl
    // wants one cleanup for each successful initialisation.
    g_networkingStarted = true;
    return true;
}

void Engine_StopNetworking() {
    if (!g_networkingStarted) return;
    if (httpInitialised.load()) {
        curl_global_cleanup();
        httpInitialised.store(0);
    }
    httpAbort.store(0);
    g_networkingStarted = false;
}

bool Engine_NetworkingStarted() {
    return g_networkingStarted;
}

void Engine_CreateBlockPools() {
    // Takes the heap that is current at the call, not "Root" by name. The blocks alone need 65,536
    // x 24 bytes, or 1.5 MiB, for the shared pool and 3 KiB for the fallback.
    HeapZone* heap = Mem_GetCurrentHeap();
    g_sharedPool = Mem_CreatePool(heap, kBlockPoolBlockSize, kSharedBlockPoolCount, 0, 8, 0, 0);
    g_fallbackPool = Mem_CreatePool(heap, kBlockPoolBlockSize, kFallbackBlockPoolCount, 0, 8, 0, 0);
    if (g_sharedPool == nullptr || g_fallbackPool == nullptr)
        tb::DebugPrintf("Engine_CreateBlockPools: the current heap has no room for the block pools\n");
    // Registered even if a pool is missing, because DestroyBlockPools checks each one.
    ExitList_Add("the 24-byte block pools", &DestroyBlockPools);
}

MemPool* Engine_SharedBlockPool() {
    return g_sharedPool;
}

MemPool* Engine_FallbackBlockPool() {
    return g_fallbackPool;
}

bool Boot_IsPackage() {
    return BootOptions_Get().isPackage;
}

void Session_CreateId() {
    // A development build keeps the empty text, so callers of Session_IdText must accept "".
    if (!Boot_IsPackage()) return;
    Guid id = Guid_Create();
    id.ToString(g_sessionId);
}

const char* Session_IdText() {
    return g_sessionId;
}

EngineOptions& Engine_Options() {
    return Options();
}

bool Engine_GameReady() {
    return g_gameReady;
}

uint32_t Engine_FramesRun() {
    return g_framesRun;
}

void Engine_Start() {
    StepList_Run("engine", kEngineStartSteps, std::size(kEngineStartSteps));
}

void Engine_Stop() {
    QuitSignals_LeaveLoop(); // also when start-up ended without a loop
    StepList_Run("engine", kEngineStopSteps, std::size(kEngineStopSteps));
}

// Returns 0 whatever happened in the run; whether start-up failed has to be asked of
// Engine_StartupFailed.
int Engine_Main() {
    Engine_Start();
    StepList_Run("engine", kEngineLoopSteps, std::size(kEngineLoopSteps));
    Engine_Stop();
    return 0;
}
