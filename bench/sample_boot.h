// The engine booted on the sample data set with its level up, once per process, for the
// benchmarks that run the game's own frames (bench_app, bench_sample_frame): the memory ranges
// of the boot tests, no frame limiter, a save folder under /tmp removed at exit.
#pragma once

#include "app/boot/engine_main.h"
#include "app/boot/exit_list.h"
#include "app/boot/program_entry.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_update.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "generated/startup.h"
#include "testsupport/small_memory.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace benchsample {

inline char* SaveDir() {
    static char dir[] = "/tmp/wyrm-bench-XXXXXX";
    return dir;
}

inline void RemoveSaveDir() {
    std::error_code ignored;
    std::filesystem::remove_all(SaveDir(), ignored);
}

inline void StopEngine() {
    Engine_Stop();
    ExitList_Run();
    RemoveSaveDir();
}

/// One frame of the game: its update and its end, which hands it to the render thread.
inline void RunFrame() {
    Game_UpdateFrame();
    Game_EndFrame();
}

/// Frames until the streaming manager has nothing left to do (the boot's packages are in).
inline void SettleStreaming() {
    int idle = 0;
    for (int frame = 0; frame < 100000 && idle < 10; ++frame) {
        RunFrame();
        idle = WadStream_IsIdle() ? idle + 1 : 0;
    }
}

[[noreturn]] inline void FailBoot(const char* program, const char* why) {
    std::fprintf(stderr, "%s: %s\n", program, why);
    RemoveSaveDir();
    std::abort();
}

/// The engine up to its main loop and the sample level up, once per process.
inline void BootOnce(const char* program) {
    static bool booted = [program] {
        testsupport::ShrinkMemoryConfigForProgram();
        if (mkdtemp(SaveDir()) == nullptr) std::abort();
        CommandLine line;
        line.frames = 0;
        line.fixedStep = true;
        line.fpsLimit = 0;
        line.saveDir = SaveDir();
        line.quiet = true;
        CommandLine_Apply(line);
        setenv("PUB_PATH", WYRM_SAMPLE_ROOT, 1); // the sample data set with its packages
        Startup_Run();
        Engine_Start();
        std::atexit(&StopEngine);
        // Frames of a failed boot measure nothing.
        if (!Engine_GameReady()) FailBoot(program, "the engine did not get ready");
        for (int frame = 0; frame < 100000 && GameFlow_State().gameStarted == 0; ++frame) RunFrame();
        if (GameFlow_State().gameStarted == 0) FailBoot(program, "the game flow did not start its level");
        SettleStreaming();
        return true;
    }();
    (void)booted;
}

} // namespace benchsample
