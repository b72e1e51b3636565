// libFuzzer target of the encounter queue: the input is a list of records (any kind byte
// -128..127, payload bytes with names that need not end, handles of any bits) and of main-thread
// steps. Eight threads post the records while the main thread flips, executes and forgets by
// creature or level as the steps say; the executor checks that it sees only valid records of
// kinds 0..21, and every accepted post runs at most once.
#include "script/encounter/encounter_queue.h"
#include "script/script_node.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

std::atomic<int64_t> g_executed{0};

void Check(const EncounterMessage& message, void*) {
    if (message.valid != 1 || message.kind < 0 || message.kind >= kEncounterKindCount) std::abort();
    g_executed.fetch_add(1, std::memory_order_relaxed);
}

constexpr size_t kRecordBytes = 1 + 24; // kind byte, then the first payload bytes (handles, names)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        ScriptNodes_SetMainThread();
        EncounterMessages_SetExecutor(&Check, nullptr);
        return true;
    }();
    (void)once;
    EncounterMessageQueue::Reset();
    g_executed = 0;
    if (size < 2) return 0;
    const uint8_t steps = data[0];
    const uint8_t* records = data + 1;
    const size_t count = (size - 1) / kRecordBytes;

    std::atomic<int64_t> accepted{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 8; ++t)
        posters.emplace_back([&, t] {
            for (size_t i = size_t(t); i < count; i += 8) {
                const uint8_t* r = records + i * kRecordBytes;
                EncounterMessage message = EncounterMessage_Make(static_cast<int8_t>(r[0]));
                std::memcpy(message.payload, r + 1, kRecordBytes - 1);
                if (message.kind == kEncounterPaused) {
                    // A script's name: copied with truncation from a text that need not end.
                    char name[80];
                    std::memset(name, r[1] | 1, sizeof name);
                    EncounterName_Copy(*reinterpret_cast<char(*)[kEncounterNameBytes]>(message.payload),
                                       name);
                }
                if (EncounterMessageQueue::Post(message)) accepted.fetch_add(1);
            }
        });
    for (int step = 0; step < 4 + (steps & 15); ++step) {
        EncounterMessageQueue::ExecutePrevious();
        uint64_t id = 0;
        if (count > 0) std::memcpy(&id, records + (size_t(step) % count) * kRecordBytes + 1, sizeof id);
        if (steps & 0x10) EncounterMessageQueue::ForgetObject(id);
        if (steps & 0x20)
            EncounterMessageQueue::ForgetLevel(records, static_cast<int32_t>(id >> 17) & 0xFFFF);
        EncounterMessageQueue::Flip();
    }
    for (std::thread& poster : posters) poster.join();
    if (steps & 0x40) EncounterMessageQueue::DrainForSave();
    EncounterMessageQueue::ExecutePrevious();
    EncounterMessageQueue::Flip();
    EncounterMessageQueue::ExecutePrevious();
    if (g_executed.load() > accepted.load()) std::abort();
    if (accepted.load() + EncounterMessageQueue::RefusedTotal() != static_cast<int64_t>(count)) std::abort();
    return 0;
}
