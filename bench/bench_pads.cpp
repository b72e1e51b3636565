// One frame of pad input for two players: the pad-read job's work (the back end's update, the
// choice of the current pad, both players' input states with their records, history, sticks
// and options) against the floor of only copying the two players' samples out of the device.
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

constexpr int kPlayers = 2;
constexpr int kStates = 64; // a moving stick and changing buttons, cycled

/// What the two controllers hold, frame by frame.
struct Script {
    PadSample samples[kStates][kPlayers];

    Script() {
        std::memset(samples, 0, sizeof samples);
        for (int frame = 0; frame < kStates; ++frame)
            for (int player = 0; player < kPlayers; ++player) {
                PadSample& s = samples[frame][player];
                s.buttons = (frame & 8) != 0 ? kPadBitFaceBottom | kPadBitL1 : kPadBitR2;
                s.pressures[kPressureFaceBottom] = (frame & 8) != 0 ? 1.0f : 0.0f;
                s.leftX = static_cast<float>(frame) / kStates - 0.5f;
                s.leftY = 0.25f - static_cast<float>(frame % 7) / 10.0f;
                s.rightX = static_cast<float>(player) * 0.3f;
                s.r2 = (frame & 8) != 0 ? 0.0f : 1.0f;
                s.orientation[3] = 1.0f;
            }
    }
};

/// A controller back end that serves the script's current frame (no device of its own).
class ScriptedPads final : public HwPad {
public:
    explicit ScriptedPads(const Script& script) : HwPad(16), script_(script) {}
    void SetFrame(int frame) { frame_ = frame; }
    bool Init() override { return true; }
    PadConnectionState GetConnectionState(int32_t index) override {
        return index >= 0 && index < kPlayers ? kPadConnected : kPadDisconnected;
    }
    bool Update() override { return true; }
    PadConnectionState ReadState(PadSample* out, int32_t index) override {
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

void BM_PadFrame_ReadAndUpdate(benchmark::State& state) {
    static const Script script;
    ScriptedPads pads(script);
    Pads_ResetList();
    AddPad(&pads);
    PadInput_SetUpPlayers(Pads_List().defaultOrder);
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
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PadFrame_CopySamples)->Name("PadFrame2Players/floor:copy-samples");

} // namespace
