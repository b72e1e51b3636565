// The engine's main function and its process-wide state: the quit code that ends the main
// loop, the shutting-down flag, the sizing and start of the job scheduler, the main thread's
// working memory, networking, the two 24-byte block pools, the session id, and the ordered
// shutdown. Main thread; the quit code and the flag may be read on any thread.
//
//   Startup_Run();          // the start-up table (the early boot among its rows)
//   Engine_Main();          // start-up, game initialisation, the main loop, shutdown
//   ExitList_Run();         // what start-up and the engine made, in reverse order
#pragma once

#include <cstdint>

struct MemPool;

// The quit code: 0 while the program runs. Never cleared once set.

/// Sets the quit code to code + 1 and returns it.
int32_t Engine_RequestQuit(uint8_t code);
/// Sets the quit code (1: window quit, render-thread or device failure).
void Engine_SetQuitCode(int32_t code);
int32_t Engine_QuitCode();
bool Engine_IsQuitting();
/// Marks a start-up failure (the device could not be created, game initialisation failed): the
/// process then ends with a failure status instead of 0.
void Engine_MarkStartupFailure();
bool Engine_StartupFailed();
/// When the quit code is set: sets the shutting-down flag and ends the process (status 0 for a
/// requested quit, 1 after a start-up failure), without the ordered shutdown. Else false.
bool Engine_ExitIfQuitting();

/// The shutting-down flag (the file layer's): set when the program ends; never cleared.
void Engine_SetShuttingDown();
bool Engine_IsShuttingDown();

// Scheduler sizing.
int32_t Engine_ProcessorCount();
/// n < 3 gives 2, else n.
int32_t ClampWorkersLow(int32_t n);
/// n < 6 gives n, else 6.
int32_t ClampWorkersHigh(int32_t n);
/// clamp(processors - 2, 2, 6).
int32_t Engine_WorkerCount(int32_t processors);
/// Sizes and starts the scheduler from "Root" (workers x 1 MiB + 64 KiB, 16 KiB-aligned), with
/// the options' worker count when one is set.
bool Engine_StartScheduler();

constexpr uint32_t kMainFrameStackBytes = 6 * 1024 * 1024;
/// The main thread's 6 MiB working block from "Root", behind its current scope's frame stack.
bool Engine_SetUpMainThreadMemory();

// Networking: libcurl's global state, with the C library's allocation functions.
bool Engine_StartNetworking();
void Engine_StopNetworking();
bool Engine_NetworkingStarted();

constexpr uint32_t kBlockPoolBlockSize = 24;
constexpr uint32_t kSharedBlockPoolCount = 65536;
constexpr uint32_t kFallbackBlockPoolCount = 128;
/// The shared pool of 65,536 and the fallback pool of 128 24-byte blocks, in the current heap,
/// owned by the calling thread.
void Engine_CreateBlockPools();
MemPool* Engine_SharedBlockPool();
MemPool* Engine_FallbackBlockPool();

/// The session id: made once, only when the boot options mark a packaged build; then the
/// telemetry set-up runs.
void Session_CreateId();
/// The session id as 8-4-4-4-12 upper-case hex digits, "" until made.
const char* Session_IdText();
bool Boot_IsPackage();

/// What the command line asks of a run.
struct EngineOptions {
    int32_t frameCount = 300;           // the main loop quits after this many frames; 0: until quit
    bool quiet = false;                 // no per-second lines
    const char* level = nullptr;        // wanted by the streaming manager once the game is ready
    uint32_t screenShotFrame = 0;       // frame after which the screenshot pass takes one; 0: none
    int32_t workers = 0;                // scheduler workers; 0: Engine_WorkerCount of the processors
    uint8_t desktop = 0;                // desktop::Request: 0 as settings.ini says, 1 --window, 2 --headless
    const char* captureAudio = nullptr; // the mix written to this WAV file; null: none
    bool inputReplay = false;           // a replay drives the input: the desktop's devices do not
};
EngineOptions& Engine_Options();

/// True when game initialisation succeeded (the main loop may run).
bool Engine_GameReady();
/// Frames run by the main loop.
uint32_t Engine_FramesRun();

/// The engine's main function: start-up, game initialisation, the main loop, the ordered
/// shutdown. Returns 0 when the program is to end.
int Engine_Main();
/// The parts of Engine_Main: everything up to the main loop (game initialisation and the first
/// pump included), and everything after it (shutdown, HTTP queue stop, networking, the
/// shutting-down flag). Tools and benchmarks run frames between them.
void Engine_Start();
void Engine_Stop();
/// The ordered shutdown (20 steps, inside an immediate scope of the framework).
void Engine_Shutdown();
