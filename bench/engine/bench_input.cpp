// Draining raw input: 10,000 keyboard and mouse records a frame taken in by the engine, in
// rounds of 250 (a frame's queue holds 256), against the floor of only copying the records.
#include "app/window/input.h"
#include "app/window/key_events.h"
#include "app/window/raw_input.h"
#include "app/window/window.h"
#include "shim/rawinput/raw_input.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Measures how fast 10,000 prepared input records are taken in, by three routes over the same
// records. The first delivers each record to the window, pumps messages and runs the frame update;
// the second puts records straight into the raw input queue and updates the key events; the third
// only copies bytes. The two engine routes share one start-up, and their state carries over from
// round to round.
constexpr int kRecords = 10000;
// Must divide kRecords exactly, since the inner loops index a full round without checking the end:
// 10,000 / 250 gives 40 rounds. It must also stay within the 256 records a frame's queue holds.
constexpr int kRound = 250;

/// Key presses and releases among mouse motion and buttons, as a busy player makes them.
const std::vector<rawinput::RAWINPUT>& Records() {
    static const std::vector<rawinput::RAWINPUT> records = [] {
        std::vector<rawinput::RAWINPUT> all;
        const uint16_t keys[][2] = {{0x11, 'W'}, {0x1E, 'A'}, {0x1F, 'S'}, {0x20, 'D'}, {0x39, ' '}};
        for (int i = 0; i < kRecords; ++i) {
            // i / 4 is the same for four records running, so a press and its release name the same
            // key: i = 4 presses A and i = 6 releases it. A round can end between the two: S goes
            // down at 248 and up at 250, in the next round.
            const auto& key = keys[(i / 4) % 5];
            switch (i % 4) {
            case 0:
                all.push_back(rawinput::MakeKeyboardRecord(key[0], 0, key[1], win32::WM_KEYDOWN));
                break;
            case 1:
                all.push_back(rawinput::MakeMouseRecord(0, 0, 0, i % 7 - 3, i % 5 - 2));
                break;
            case 2:
                all.push_back(rawinput::MakeKeyboardRecord(key[0], 1, key[1], win32::WM_KEYUP));
                break;
            default:
                all.push_back(rawinput::MakeMouseRecord(0, (i / 4) % 2 ? 0x0001 : 0x0002, 0, 1, 1));
                break;
            }
        }
        return all;
    }();
    return records;
}

/// Memory, the input start-up and a shown window, once.
void StartOnce() {
    static bool started = [] {
        testsupport::StartSmallMemory();
        const bool ready = Input_Startup(1920, 1080) && Window_Create(1920, 1080);
        Window_Show();
        uint32_t changes = 0;
        // Takes the messages left over from showing the window, so that they don't fall into the
        // first timed round.
        Window_PumpMessages(&changes, 256, false);
        return ready;
    }();
    if (!started) std::abort();
}

void BM_Drain_PumpAndTranslate(benchmark::State& state) {
    StartOnce();
    const std::vector<rawinput::RAWINPUT>& records = Records();
    const win32::HWND window = Window_Handle();
    for (auto _ : state) {
        for (int first = 0; first < kRecords; first += kRound) {
            for (int i = first; i < first + kRound; ++i) {
                const uint32_t size = records[i].header.dwSize;
                rawinput::DeliverRecord(window, &records[i], size);
            }
            uint32_t changes = 0;
            Window_PumpMessages(&changes, 256, false);
            Input_FrameUpdate();
        }
    }
    // A lost record would be work not done, so the timing would count for nothing.
    if (RawInput_Rejects().arenaFull != 0) state.SkipWithError("records were lost");
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Drain_PumpAndTranslate)->Name("RawInputDrain/ours:post-pump-translate");

void BM_Drain_QueueAndTranslate(benchmark::State& state) {
    StartOnce();
    const std::vector<rawinput::RAWINPUT>& records = Records();
    for (auto _ : state) {
        for (int first = 0; first < kRecords; first += kRound) {
            // Each round starts from an empty queue; without this the rounds would pile up past
            // its 256 places.
            RawInput_ResetQueue();
            for (int i = first; i < first + kRound; ++i) RawInput_QueueRecord(&records[i]);
            KeyEvents_Update();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Drain_QueueAndTranslate)->Name("RawInputDrain/ours:queue-translate");

void BM_Drain_CopyFloor(benchmark::State& state) {
    const std::vector<rawinput::RAWINPUT>& records = Records();
    std::vector<uint8_t> arena(kRound * sizeof(rawinput::RAWINPUT));
    for (auto _ : state) {
        for (int first = 0; first < kRecords; first += kRound) {
            size_t used = 0;
            for (int i = first; i < first + kRound; ++i) {
                // Records are packed by their own stated size, so the arena's full-size slots are
                // an upper bound.
                const uint32_t size = records[i].header.dwSize;
                std::memcpy(arena.data() + used, &records[i], size);
                used += size;
            }
            benchmark::DoNotOptimize(arena.data());
            // Makes the compiler treat the copied bytes as read; otherwise it could drop the
            // copies.
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Drain_CopyFloor)->Name("RawInputDrain/floor:copy-records");

} // namespace
