// libFuzzer target of the small save blocks read from saves: the input is a save section read
// through the save stream, the game module's block first; what it restores then runs for a few
// frames (fades, level timers on the HUD) and is written back, and a block written from it must
// read back to the same bytes.
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/screen_fade.h"
#include "cinematics/script_timers.h"
#include "platform/time/frame_clock.h"
#include "save/save_stream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Yes() {
    return true;
}
int32_t OneLevel() {
    return 1;
}
void DisplayTimer(bool, int32_t, int32_t) {}
void PostEvent(int32_t, uint64_t, uint64_t, uint64_t, goGameObject*, int32_t) {}

void Open(uint8_t* buffer, uint32_t size) {
    SaveData_ClearStreamError();
    SaveData_OpenStream(kSaveSectionMain, buffer, size);
}

void Install() {
    static bool done = false;
    if (done) return;
    done = true;
    CineNeighbourHooks hooks{};
    hooks.inGame = &Yes;
    hooks.loadedLevelCount = &OneLevel;
    hooks.displayTimer = &DisplayTimer;
    hooks.postEvent = &PostEvent;
    CineNeighbours_Install(&hooks);
    FrameClock_Init();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Install();
    Fades_ResetAll();
    GameModule_ClearLevelTimers();
    std::vector<uint8_t> section(data, data + size);
    Open(section.data(), static_cast<uint32_t>(section.size()));
    if (!GameModule_LoadState()) return 0;
    for (int frame = 0; frame < 4; ++frame) GameModule_Update();
    uint8_t first[kGameModuleSaveBytes];
    Open(first, sizeof first);
    if (!GameModule_SaveState()) std::abort();
    Open(first, sizeof first);
    if (!GameModule_LoadState()) std::abort();
    uint8_t second[kGameModuleSaveBytes];
    GameModule_EncodeSaveBlock(second);
    if (std::memcmp(first, second, sizeof first) != 0) std::abort();
    SaveData_CloseStream();
    return 0;
}
