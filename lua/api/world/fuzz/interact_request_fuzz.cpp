// libFuzzer target of the "Interact" library's tag requests. Each step takes a byte that picks a
// function, then a count (up to 20, so past the 16 a call takes) and that many tags from a small
// alphabet (empty names, case variants and repeats among them), and calls it in a queue scope of
// its own, so its requests run as the scope ends. A shadow of the filter follows every call that
// did not raise; after each step the filter must answer as the shadow does for every tag seen,
// and the disabled set never holds more than the scripts may keep. Nothing may crash or overread.
#include "lua/api/world/lua_interact.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "script/interact_tags.h"
#include "testsupport/small_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr const char* kFunctions[] = {"EnableAllTags",        "EnableTags", "DisableTags", "ExclusiveEnable",
                                      "ClearExclusiveEnable", "DisableAll", "ReenableAll"};
constexpr int kFunctionCount = int(sizeof kFunctions / sizeof kFunctions[0]);
constexpr const char* kAlphabet[] = {"", "Door", "door", "DOOR", "Lever", "Chest", "a", "b", "c", "d"};
constexpr int kAlphabetCount = int(sizeof kAlphabet / sizeof kAlphabet[0]);

// What the filter should hold.
struct Shadow {
    bool allDisabled = false;
    std::set<uint64_t> disabled, exclusive;
    bool Blocked(uint64_t key) const {
        if (allDisabled) return true;
        if (!exclusive.empty() && exclusive.count(key) == 0) return true;
        return disabled.count(key) != 0;
    }
};

lua_State* Make() {
    testsupport::StartSmallMemory();
    if (!FrameRegion_Init(4 << 20)) std::abort();
    static std::unique_ptr<unsigned char[]> block(new unsigned char[(1 << 20) + 128]);
    static FrameStackAllocator stack;
    void* aligned =
        reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block.get()) + 127) & ~uintptr_t(127));
    FrameStack_Init(&stack, aligned, 1 << 20);
    if (AllocScope* scope = AllocScope_Current()) scope->frameStack = &stack;
    LuaCodeSideClasses_Register();
    LuaInteractClassInit();
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    LuaCreateMemoTables(L);
    lua_pushglobaltable(L);
    LuaPushModuleTable(&g_LuaClassInteract, L, -1);
    lua_settop(L, 0);
    return L;
}

// The shadow after a call that did not raise, in the order its requests run.
void Apply(Shadow* s, int function, const std::vector<std::string>& tags) {
    std::vector<uint64_t> keys;
    for (const std::string& t : tags) keys.push_back(StringHash64NoCase(t.c_str()));
    switch (function) {
    case 0:
        s->disabled.clear();
        break;
    case 1:
        for (uint64_t k : keys) s->disabled.erase(k);
        break;
    case 2:
        for (uint64_t k : keys)
            if (s->disabled.size() < size_t(kInteractMostDisabled)) s->disabled.insert(k);
        break;
    case 3:
        s->exclusive = std::set<uint64_t>(keys.begin(), keys.end());
        break;
    case 4:
        s->exclusive.clear();
        break;
    case 5:
        s->allDisabled = true;
        break;
    default:
        s->allDisabled = false;
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = Make();
    if (size > 4096) return 0;
    InteractTags_Reset();
    Shadow shadow;
    size_t at = 0;
    const auto byte = [&] { return at < size ? data[at++] : uint8_t(0); };
    // A long run of distinct names fills the disabled set up to its limit.
    std::vector<std::string> names(kAlphabet, kAlphabet + kAlphabetCount);
    for (int step = 0; step < 64 && at < size; ++step) {
        const int function = byte() % kFunctionCount;
        const int count = byte() % 21;
        std::vector<std::string> tags;
        for (int i = 0; i < count; ++i) {
            const uint8_t pick = byte();
            if (pick < 200) {
                tags.push_back(names[pick % names.size()]);
            } else {
                tags.push_back("T" + std::to_string(names.size()));
                names.push_back(tags.back());
            }
        }
        FrameRegion_Swap(); // the requests live in frame memory, as in a frame of the game
        {
            ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
            lua_getglobal(L, "Interact");
            lua_getfield(L, -1, kFunctions[function]);
            lua_remove(L, -2);
            for (const std::string& t : tags) lua_pushlstring(L, t.data(), t.size());
            if (lua_pcall(L, int(tags.size()), 0, 0) == 0) Apply(&shadow, function, tags);
            lua_settop(L, 0);
        }
        if (InteractTags_DisabledCount() > kInteractMostDisabled) {
            std::fprintf(stderr, "%d tags disabled, more than the scripts may keep\n",
                         InteractTags_DisabledCount());
            std::abort();
        }
        if (InteractTags_AllDisabled() != shadow.allDisabled) std::abort();
        for (const std::string& n : names) {
            const uint64_t key = StringHash64NoCase(n.c_str());
            if (Interact_IsTagFiltered(key) != shadow.Blocked(key)) {
                std::fprintf(stderr, "tag '%s' after %s: filter %d, expected %d\n", n.c_str(),
                             kFunctions[function], int(Interact_IsTagFiltered(key)),
                             int(shadow.Blocked(key)));
                std::abort();
            }
        }
    }
    return 0;
}
