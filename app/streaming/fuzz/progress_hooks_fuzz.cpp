// libFuzzer target of the progress hooks' checkpoint block (M19): the input is the block, read
// into the Lua host's lists and counters through the save section's reader. A block is taken
// whole or not at all; what was taken holds at most 255 names a list, none longer than 63
// characters and none twice, and writing it, reading that back and writing again agree.
#include "app/flow/save_services.h"
#include "core/system/debug_output.h"
#include "lua/hooks/lua_progress_hooks.h"
#include "save/save_sections.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Quiet(const char*) {}

void Install() {
    SaveSectionServices services{};
    SaveServices_FillProgressHooks(&services);
    SaveSections_SetServices(&services);
}

std::vector<uint8_t> Written() {
    std::vector<uint8_t> out(1 << 17);
    const uint32_t length = MainSection_WriteProgress(out.data(), static_cast<uint32_t>(out.size()));
    if (length > out.size()) std::abort();
    out.resize(length);
    return out;
}

void CheckLists() {
    for (bool post : {false, true}) {
        const int32_t count = LuaProgressHooks_Count(post);
        if (count < 0 || count > kLuaProgressHookCapacity) std::abort();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = LuaProgressHooks_Name(post, i);
            if (name == nullptr || std::strlen(name) >= kLuaProgressHookNameSize) std::abort();
            for (int32_t j = 0; j < i; ++j)
                if (std::strcmp(name, LuaProgressHooks_Name(post, j)) == 0) std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        testsupport::StartSmallMemory();
        tb::SetDebugSink(&Quiet);
        Install();
        return true;
    }();
    (void)ready;
    if (size > (1u << 16)) return 0;
    // A state the block replaces, or keeps when it is refused.
    LuaProgressHooks_Clear();
    LuaProgressHooks_Add(false, "OnKept");
    LuaProgressHooks_Values()[3] = 0x0101;
    std::vector<uint8_t> copy(data, data + size); // the reader's input ends where the fuzzer's does
    MainSection_ApplyProgress(copy.data(), static_cast<uint32_t>(copy.size()));
    CheckLists();
    const std::vector<uint8_t> first = Written();
    LuaProgressHooks_Clear();
    MainSection_ApplyProgress(first.data(), static_cast<uint32_t>(first.size()));
    CheckLists();
    if (Written() != first) std::abort();
    return 0;
}
