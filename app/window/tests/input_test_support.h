// Shared pieces of the window and input tests: input started once per process, everything the
// window and input layers keep reset between tests, and raw records queued as a driver would.
#pragma once

#include "app/tests/app_test_support.h"
#include "app/window/input.h"
#include "app/window/input_keys.h"
#include "app/window/input_mouse.h"
#include "app/window/key_events.h"
#include "app/window/raw_input.h"
#include "shim/rawinput/raw_input.h"
#include "shim/win32/window.h"

#include <gtest/gtest.h>

namespace inputtest {

/// Memory and the input start-up ("DebugInput" heap, raw-input arena), once per process.
inline void StartInput() {
    apptest::StartMemory();
    static bool started = Input_Startup(1920, 1080);
    ASSERT_TRUE(started);
}

/// The desktop, the stored records and every input table back to empty.
inline void ResetInput() {
    win32::ResetDesktop();
    rawinput::ResetRecords();
    Keys_Clear();
    Keys_BuildLists();
    Mouse_ResetState();
    MouseEvents_Clear();
    KeyEvents_Clear();
    KeyEvents_Update(); // an empty frame: the ring's frame is empty too
    RawInput_ResetQueue();
    RawInput_ResetRejects();
}

inline rawinput::RAWINPUT Key(uint16_t makeCode, uint16_t flags, uint16_t virtualKey) {
    return rawinput::MakeKeyboardRecord(
        makeCode, flags, virtualKey, (flags & rawinput::RI_KEY_BREAK) ? win32::WM_KEYUP : win32::WM_KEYDOWN);
}

inline rawinput::RAWINPUT Mouse(uint16_t buttonFlags, int32_t dx = 0, int32_t dy = 0, uint16_t data = 0,
                                uint16_t flags = rawinput::MOUSE_MOVE_RELATIVE) {
    return rawinput::MakeMouseRecord(flags, buttonFlags, data, dx, dy);
}

/// Queues the records as one frame's raw input and runs the frame's key-event step.
inline void Frame(std::initializer_list<rawinput::RAWINPUT> records) {
    for (const rawinput::RAWINPUT& record : records) EXPECT_TRUE(RawInput_QueueRecord(&record));
    KeyEvents_Update();
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartInput();
        ResetInput();
    }
    void TearDown() override { ResetInput(); }
};

} // namespace inputtest
