// libFuzzer target of what scripts and saves hand the game flow: a saved UI request ring image
// (restored, posted to past its capacity and drained) and game-variable names with their index
// (read and written). Whatever the bytes, the ring's indexes stay inside its four entries and a
// name that is not a row answers "no such variable".
#include "app/flow/game_variables.h"
#include "app/flow/ui_request_ring.h"

#include "core/system/debug_output.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Quiet(const char*) {}

void CheckRing() {
    const UiRequestQueue& q = UiRequestQueue_Get();
    if (q.capacity != kUiRequestCapacity || q.entries != q.storage) __builtin_trap();
    const bool empty = q.readIndex == kUiRequestEmpty && q.writeIndex == 0;
    if (!empty && (q.readIndex >= kUiRequestCapacity || q.writeIndex >= kUiRequestCapacity)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready =
        (tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : &Quiet), true);
    (void)ready;
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        // A saved ring image, then more requests than it holds, then the drains.
        UiRequestQueue_Reset();
        UiRequestQueue_RestoreImage(data + 1, size - 1);
        CheckRing();
        for (size_t i = 0; i < 6; ++i) {
            const int32_t id = static_cast<int32_t>(i < size ? data[i] : 0) - 8;
            if (i % 3 == 0) UiRequestQueue_PostMessage(id, 1.0f, 0);
            if (i % 3 == 1) UiRequestQueue_PostMenu(id, 0);
            if (i % 3 == 2) UiRequestQueue_PostEx(id, 1, 2, 3, 4);
            CheckRing();
        }
        for (int i = 0; i < 6; ++i) {
            UiRequestQueue_DrainOne();
            CheckRing();
        }
        return 0;
    }
    // A variable name (the bytes after the index, as a script hands it over) and its index.
    if (size < 5) return 0;
    int32_t index = 0;
    std::memcpy(&index, data + 1, sizeof index);
    std::unique_ptr<char[]> name(new char[size - 4]);
    std::memcpy(name.get(), data + 5, size - 5);
    name[size - 5] = '\0';
    uint64_t value = 0;
    const int32_t kind = GameVariable_Get(name.get(), nullptr, &value, index);
    if (kind != kGameVarMissing && GameVariables_Find(name.get()) == nullptr) __builtin_trap();
    // Writes leave strings alone: a script's string slot is a pointer the fuzzer cannot make.
    if (kind == kGameVarInt || kind == kGameVarBool || kind == kGameVarFloat) {
        value = static_cast<uint64_t>(index) * 2654435761u;
        GameVariable_Set(name.get(), nullptr, &value, index);
    }
    return 0;
}
