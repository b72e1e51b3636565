// One frame of pad input for two players: the pad-read job's work (the back end's update, the
// choice of the current pad, both players' input states with their records, history, sticks
// and options) against the floor of only copying the two players' samples out of the device.
#include "platform/input/dx_pad.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/input/pell_pad.h"
#include "platform/input/raw_input_pad.h"
#include "platform/input/swaymo_pad.h"
#include "platform/netlink/net_link.h"
#include "shim/kdx/pad.h"
#include "shim/xinput/xinput.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// The script holds one sample per player and frame, and ScriptedPads reports every index outside 0
// and 1 as disconnected, so this number also bounds its array access.
constexpr int kPlayers = 2;
// The buttons repeat every 16 frames and 64 is a multiple of that, so going from frame 63 back to
// 0 continues the pattern without a shortened phase.
constexpr int kStates = 64; // a moving stick and changing buttons, cycled

/// What the two controllers hold, frame by frame.
struct Script {
    PadSample samples[kStates][kPlayers];

    Script() {
        // Whatever the loop below does not set stays zero in every sample, such as the other
        // pressures and the first three orientation components.
        std::memset(samples, 0, sizeof samples);
        for (int frame = 0; frame < kStates; ++frame)
            for (int player = 0; player < kPlayers; ++player) {
                PadSample& s = samples[frame][player];
                // Bit 3 of the frame picks the phase: frames 0 to 7 hold R2, frames 8 to 15 the
                // bottom face button and L1, then it repeats. A press and a release therefore come
                // every eighth frame, and the pressure and the r2 value below follow the same bit
                // so that they agree with the buttons.
                s.buttons = (frame & 8) != 0 ? kPadBitFaceBottom | kPadBitL1 : kPadBitR2;
                s.pressures[kPressureFaceBottom] = (frame & 8) != 0 ? 1.0f : 0.0f;
                // Runs from -0.5 at frame 0 to 63/64 - 0.5 = 0.484 at frame 63. The cast makes the
                // division a float one; in integers it would be 0 for every frame.
                s.leftX = static_cast<float>(frame) / kStates - 0.5f;
                s.leftY = 0.25f - static_cast<float>(frame % 7) / 10.0f;
                // The only value that differs between the players: 0 for the first, 0.3 for the
                // second.
                s.rightX = static_cast<float>(player) * 0.3f;
                s.r2 = (frame & 8) != 0 ? 0.0f : 1.0f;
                s.orientation[3] = 1.0f;
            }
    }
};

/// A controller back end that serves the script's current frame (no device of its own).
class ScriptedPads final : public HwPad {
public:
    // Keeps a reference to the script, not a copy, so the script must outlive the pads; the
    // benchmark passes a static one.
    explicit ScriptedPads(const Script& script) : HwPad(16), script_(script) {}
    // The frame is not checked here, and ReadState indexes the script with it: callers must stay
    // within 0 to kStates - 1.
    void SetFrame(int frame) { frame_ = frame; }
    bool Init() override { return true; }
    PadConnectionState GetConnectionState(int32_t index) override {
        return index >= 0 && index < kPlayers ? kPadConnected : kPadDisconnected;
    }
    bool Update() override { return true; }
    PadConnectionState ReadState(PadSample* out, int32_t index) override {
        // The range test comes before the array access, and a disconnected index leaves *out
        // untouched. GetConnectionState and IsConnected use the same range and must change
        // together with it.
        if (index < 0 || index >= kPlayers) return kPadDisconnected;
        *out = script_.samples[frame_][index];
        return kPadConnected;
    }
    void SetVibration(int32_t, float, float) override {}
    bool IsConnected(int32_t index) override { return index >= 0 && index < kPlayers; }
    bool IsGeneric() override { return true; }
    bool HadInput() override { return true; }

private:
    const Script& script_;
    int frame_ = 0;
};

// PadReadJob takes no argument, so the pads reach it through the global list: the list is emptied,
// the scripted pads added, and the players set up from its default order before the first frame.
// The list is emptied again at the end because the pads are a local object.
void BM_PadFrame_ReadAndUpdate(benchmark::State& state) {
    static const Script script;
    ScriptedPads pads(script);
    Pads_ResetList();
    AddPad(&pads);
    PadInput_SetUpPlayers(Pads_List().defaultOrder);
    // Both options are globals, so they are set back to false after the loop, where later
    // benchmarks in the process would otherwise inherit them.
    BlockHold = true;
    AimToggle = true;
    int frame = 0;
    for (auto _ : state) {
        pads.SetFrame(frame);
        frame = (frame + 1) % kStates;
        PadReadJob();
        benchmark::DoNotOptimize(PadInput_Player(0)->recordB.buttons);
        benchmark::DoNotOptimize(PadInput_Player(1)->sticks[kPadStickLeft].outX);
    }
    Pads_ResetList();
    BlockHold = AimToggle = false;
}
BENCHMARK(BM_PadFrame_ReadAndUpdate)->Name("PadFrame2Players/ours:read-and-update");

void BM_PadFrame_CopySamples(benchmark::State& state) {
    static const Script script;
    PadSample copies[kPlayers];
    int frame = 0;
    for (auto _ : state) {
        for (int player = 0; player < kPlayers; ++player) copies[player] = script.samples[frame][player];
        frame = (frame + 1) % kStates;
        benchmark::DoNotOptimize(copies);
        // Makes the compiler treat the copies as observed, so that it can't drop the stores of an
        // otherwise unused array.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PadFrame_CopySamples)->Name("PadFrame2Players/floor:copy-samples");

// The four device back ends' own frame: four XInput users with a new packet each, a platform pad
// sample for each of four users, eight keyboard-and-mouse events, and the motion pad's copy of a
// pad record; against only copying what the devices deliver.
constexpr int kDevicePads = 4;
constexpr int kKeyEvents = 8;

// Every frame changes the left trigger and the left stick, so no two consecutive frames are equal.
// The ranges fit their types over 64 frames: the trigger reaches 63 * 3 = 189, and the stick goes
// from -9000 to 9900.
xinput::XINPUT_GAMEPAD DeviceGamepad(int frame, int user) {
    return {static_cast<uint16_t>((frame & 4) != 0 ? 0x1000 : 0x0010),
            static_cast<uint8_t>(frame * 3),
            0,
            static_cast<int16_t>(frame * 300 - 9000),
            static_cast<int16_t>(user * 1000),
            0,
            0};
}

void FillKeyEvents(KeyboardEvent* events, int frame) {
    for (int i = 0; i < kKeyEvents; ++i) {
        events[i] = {};
        // The keys stay within 28 to 53. Steps of 5 modulo 26 give eight different keys in a
        // frame: at frame 0 they are 28, 33, 38, 43, 48, 53, 32 and 37.
        events[i].key = 28 + (i * 5 + frame) % 26;
        events[i].mouseDx = i == 0 ? frame % 9 : 0;
    }
}

void BM_DeviceBackEnds_Update(benchmark::State& state) {
    xinput::Device_Reset();
    kdx::PadDevice_Install(true);
    Pads_SetServices({});
    for (int user = 0; user < kDevicePads; ++user)
        xinput::Device_SetGamepad(static_cast<xinput::DWORD>(user), {});
    // Static, so that the captureless lambda below can use it and the clock keeps rising when the
    // benchmark function is run again.
    static int64_t counter = 0;
    DxPad dx([] { return counter += 2000; }, 1000); // every frame probes: all four found quickly
    tb::PellPad pell;
    RawInputPad keyboard;
    SwaymoPad motion;
    dx.Init();
    pell.Init();
    keyboard.Init();
    motion.Init();
    for (int i = 0; i < 4; ++i) dx.Update();
    KeyboardEvent events[kKeyEvents];
    PadSample sample = {};
    int frame = 0;
    for (auto _ : state) {
        // Feeding the simulated devices is inside the clock here and in the copying floor alike,
        // so the difference between the two results is the work of the back ends.
        for (int user = 0; user < kDevicePads; ++user) {
            xinput::Device_SetGamepad(static_cast<xinput::DWORD>(user), DeviceGamepad(frame, user));
            kdx::PadData data = kdx::PadDevice_RestingSample();
            data.buttons = (frame & 4) != 0 ? 0x4000u : 0u;
            // This device counts its pads from 1 and XInput its users from 0: user 0 feeds pad 1,
            // user 3 pad 4.
            kdx::PadDevice_Push(user + 1, data);
        }
        FillKeyEvents(events, frame);
        // The events are latched before the updates, so that this frame's keyboard update has
        // them.
        RawInputPad_LatchEvents(events, kKeyEvents);
        dx.Update();
        pell.Update();
        keyboard.Update();
        motion.Update();
        for (int user = 0; user < kDevicePads; ++user) {
            dx.ReadState(&sample, user);
            pell.ReadState(&sample, user);
        }
        keyboard.ReadState(&sample, 0);
        motion.ReadState(&sample, 0);
        benchmark::DoNotOptimize(sample);
        frame = (frame + 1) % kStates;
    }
    RawInputPad_ResetFrameState();
    xinput::Device_Reset();
    kdx::PadDevice_Install(false);
}
BENCHMARK(BM_DeviceBackEnds_Update)->Name("DeviceBackEnds/ours:update-and-read");

void BM_DeviceBackEnds_CopySamples(benchmark::State& state) {
    xinput::Device_Reset();
    kdx::PadDevice_Install(true);
    for (int user = 0; user < kDevicePads; ++user) {
        xinput::Device_SetGamepad(static_cast<xinput::DWORD>(user), {});
        kdx::kdxPadInit();
    }
    int32_t handles[kDevicePads];
    for (int user = 0; user < kDevicePads; ++user) handles[user] = kdx::kdxPadOpen(user + 1, 0, 0);
    // The record is never filled and stays zero; only the cost of copying its size counts.
    static uint8_t record[kNetLinkPadRecordSize];
    static uint8_t recordCopy[kNetLinkPadRecordSize];
    KeyboardEvent events[kKeyEvents];
    KeyboardEvent eventCopies[kKeyEvents];
    xinput::XINPUT_STATE states[kDevicePads];
    uint8_t platformSamples[kDevicePads][kdx::kPadSampleSize];
    int frame = 0;
    for (auto _ : state) {
        for (int user = 0; user < kDevicePads; ++user) {
            xinput::Device_SetGamepad(static_cast<xinput::DWORD>(user), DeviceGamepad(frame, user));
            kdx::PadData data = kdx::PadDevice_RestingSample();
            data.buttons = (frame & 4) != 0 ? 0x4000u : 0u;
            kdx::PadDevice_Push(user + 1, data);
        }
        FillKeyEvents(events, frame);
        // One state per XInput user and one sample per platform pad, read through the devices' own
        // calls without a back end in between.
        for (int user = 0; user < kDevicePads; ++user) {
            xinput::XInputGetState(static_cast<xinput::DWORD>(user), &states[user]);
            kdx::kdxPadRead(handles[user], platformSamples[user], 1);
        }
        std::memcpy(eventCopies, events, sizeof events);
        std::memcpy(recordCopy, record, sizeof record);
        benchmark::DoNotOptimize(states);
        benchmark::DoNotOptimize(platformSamples);
        benchmark::DoNotOptimize(eventCopies);
        benchmark::DoNotOptimize(recordCopy);
        benchmark::ClobberMemory();
        frame = (frame + 1) % kStates;
    }
    xinput::Device_Reset();
    kdx::PadDevice_Install(false);
}
BENCHMARK(BM_DeviceBackEnds_CopySamples)->Name("DeviceBackEnds/floor:copy-samples");

} // namespace
