// libFuzzer target of the small save blocks read from saves: the input is a save section read
// through the save stream, the game module's block first; what it restores then runs for a few
// frames (fades, level timers on the HUD) and is written back, and a block written from it must
// read back to the same bytes. The input's last 48 bytes are also the interface's
// UIMessageState: restored, its request shown, a few frames of the message lines run. The
// whole input is also a banter memory, story-time and statistics block: what a load takes must
// save back to the same bytes.
#include "cinematics/banter/banter_save.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/screen_fade.h"
#include "cinematics/script_timers.h"
#include "platform/time/frame_clock.h"
#include "save/save_stream.h"
#include "ui/ui_messages.h"
#include "ui/ui_neighbours.h"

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
    // The request ring stands in as an immediate show; a player so that the lines advance.
    UiNeighbourHooks ui{};
    static int player = 0;
    ui.player = [] { return reinterpret_cast<goGameObject*>(&player); };
    ui.requestMessage = [](int32_t id, float seconds, int32_t argument) {
        UI_ShowMessage(id, seconds, argument);
    };
    ui.requestMenu = [](int32_t id, int32_t argument) { UI_ShowMenu(id, argument); };
    ui.frameTimeStep = [] { return 0.5f; };
    UiNeighbours_Install(&ui);
}

void RestoreMessageState(const uint8_t* data, size_t size) {
    UI_ResetMessages();
    UI_MessageState().options = 5;
    if (UIMessageState_Restore(data, size) != (size == kUIMessageStateBytes)) std::abort();
    if (size == kUIMessageStateBytes && UI_MessageState().options != 5) std::abort(); // the running game's
    for (int frame = 0; frame < 4; ++frame) UI_UpdateMessages();
    uint8_t saved[kUIMessageStateBytes];
    if (UIMessageState_Save(saved) != kUIMessageStateBytes) std::abort();
    UI_ResetMessages();
}

void LoadBanterBlocks(const uint8_t* data, size_t size) {
    BanterMemory_Clear();
    if (BanterMemory_Load(data, size)) {
        if (BanterMemory_SaveSize() != size) std::abort();
        std::vector<uint8_t> saved(size);
        if (BanterMemory_Save(saved.data(), saved.size()) != size) std::abort();
        if (size > 0 && std::memcmp(saved.data(), data, size) != 0) std::abort();
    } else if (BanterMemory_SaveSize() != 0) {
        std::abort(); // a refused block leaves the memory as it was
    }
    BanterMemory_Clear();
    if (StoryTime_Load(data, size)) {
        uint8_t saved[4];
        if (StoryTime_Save(saved, sizeof saved) != 4 || std::memcmp(saved, data, 4) != 0) std::abort();
    }
    GameStats_Clear();
    if (GameStats_Load(data, size)) {
        uint8_t saved[kGameStatsBytes];
        if (GameStats_Save(saved, sizeof saved) != kGameStatsBytes) std::abort();
        for (int32_t k = 0; k < kGameStatsCount; ++k) {
            const bool same = std::memcmp(saved + 4 + 4 * k, data + 4 + 4 * k, 4) == 0;
            if (same != GameStats::Kept(k) && !(same && std::memcmp(data + 4 + 4 * k, "\0\0\0\0", 4) == 0))
                std::abort();
        }
    }
    GameStats_Clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Install();
    LoadBanterBlocks(data, size);
    if (size >= kUIMessageStateBytes)
        RestoreMessageState(data + size - kUIMessageStateBytes, kUIMessageStateBytes);
    RestoreMessageState(data, size % (kUIMessageStateBytes + 1));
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
