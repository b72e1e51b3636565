// Replay text from the fuzzer: parsed, and when it parses, posted to a live window, pumped and
// read by the frame's input update, so that its raw records and messages reach every reader;
// its pad lines reach the replay pad and its XInput lines the XInput layer, which the pad-read
// job reads into both players.
#include "app/window/input.h"
#include "app/window/input_replay.h"
#include "app/window/window.h"
#include "platform/input/dx_pad.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/input/replay_pad.h"
#include "shim/xinput/xinput.h"
#include "testsupport/small_memory.h"

#include <cstddef>
#include <cstdint>

namespace {

InputReplay g_replay;

void EnsureWindow() {
    if (win32::IsWindow(Window_Handle())) return;
    Window_Create(1280, 720);
    Window_Show();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ReplayPad pad;
    static DxPad xinputPad;
    static bool started = [] {
        testsupport::StartSmallMemory();
        pad.Init();
        AddPad(&pad);
        AddPad(&xinputPad);
        PadInput_SetUpPlayers(Pads_List().defaultOrder);
        return Input_Startup(1280, 720);
    }();
    (void)started;
    char error[128];
    if (!InputReplay_Parse(reinterpret_cast<const char*>(data), size, &g_replay, error, sizeof error))
        return 0;
    EnsureWindow();
    // Frame by frame, so that the pads see each state the replay gives them.
    for (uint32_t i = 0; i < g_replay.count; ++i) {
        InputReplay_Post(&g_replay, g_replay.events[i].frame, Window_Handle());
        PadReadJob();
    }
    ReplayPadDevice_Reset();
    xinput::Device_Reset();
    uint32_t changes = 0;
    Window_PumpMessages(&changes, 10000, false);
    Input_FrameUpdate();
    Window_DispatchRawInput();
    Input_FrameUpdate();
    return 0;
}
