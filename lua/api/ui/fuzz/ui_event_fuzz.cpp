// libFuzzer target of UI event delivery: the input is a run of event records (id, text marks,
// machine byte, three argument words and the sender word), each delivered to a UI script, to
// Lua or to a machine, whose every hook reads every argument in every form and may deliver the
// next record from inside (nesting past the stack's depth is refused). A word marked as text
// points at a NUL-terminated copy of input bytes; no reader may follow any other word.
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/clients/lua_plain_client.h"
#include "lua/lua_api.h"
#include "lua/lua_heap.h"
#include "testsupport/small_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kScript[] = R"(
local ui = ...
local function ReadAll(level, id)
    for i = 1, 3 do
        ui.GetEventArgInt(i); ui.GetEventArgFloat(i); ui.GetEventArgBool(i)
        local s = ui.GetEventArgString(i); if s then local _ = #s end
        ui.GetEventArgStringHash(i); ui.GetEventArgLargeInteger(i)
    end
    pcall(ui.GetEventArgInt, 0); pcall(ui.GetEventArgInt, 4)
    ui.GetEventSenderGameObject()
    Nest()
end
setmetatable(_G, {__index = function(t, k) if type(k) == "string" and k:match("^[A-Z]") then return ReadAll end end})
)";

struct Record {
    uint16_t id;
    uint8_t marks;
    uint8_t machine; // 0xFF: to Lua
    uint64_t words[4];
};

struct Run {
    std::vector<Record> records;
    std::vector<std::string> texts;
    size_t next = 0;
};

Run* g_run = nullptr;
LuaPlainClient* g_client = nullptr;

void DeliverNext() {
    if (g_run == nullptr || g_run->next >= g_run->records.size()) return;
    const size_t at = g_run->next++;
    const Record& r = g_run->records[at];
    UIScriptEvent event{{r.words[0], r.words[1], r.words[2], r.words[3]}, r.id, 0};
    for (int32_t k = 1; k <= 3; ++k)
        if ((r.marks >> k & 1) != 0) event.WithText(k, g_run->texts[at * 3 + size_t(k - 1)].c_str());
    LuaUI_DeliverEvent(g_client, nullptr, event, r.machine == 0xFF ? -1 : r.machine & 63);
}

int Nest(lua_State*) {
    DeliverNext();
    return 0;
}

LuaPlainClient* TheClient() {
    static LuaPlainClient* client = [] {
        ScopedHeap heap(testsupport::FuzzHeapZone("ui event fuzz"));
        if (!FrameRegion_Init(8u << 20)) std::abort();
        LuaCodeSideClasses_Register();
        LuaUiApi_Register();
        constexpr uint32_t kHeapBytes = 16u << 20;
        static LuaHeap luaHeap;
        luaHeap.Init(std::aligned_alloc(16, kHeapBytes), kHeapBytes, 0);
        auto* made = new LuaPlainClient(nullptr, &luaHeap); // lives to the process's end
        made->CreateVM();
        lua_State* L = made->state;
        if (L == nullptr) std::abort();
        lua_newtable(L);
        for (uint32_t i = 0; i < g_LuaClassUI.m_staticFunctionCount; ++i) {
            lua_pushcfunction(L, g_LuaClassUI.m_staticFunctions[i].function);
            lua_setfield(L, -2, g_LuaClassUI.m_staticFunctions[i].name);
        }
        lua_pushcfunction(L, &Nest);
        lua_setglobal(L, "Nest");
        if (luaL_loadstring(L, kScript) != 0) std::abort();
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 0, 0) != 0) std::abort();
        return made;
    }();
    return client;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testsupport::StartSmallMemory();
    g_client = TheClient();
    FrameRegion_Swap(); // one input, one frame: the scopes' queues come from frame memory
    Run run;
    // Records of 36 bytes; each marked word's text is the next up to 15 input bytes.
    size_t at = 0;
    while (at + 36 <= size && run.records.size() < 64) {
        Record r{};
        std::memcpy(&r.id, data + at, 2);
        r.marks = data[at + 2];
        r.machine = data[at + 3];
        std::memcpy(r.words, data + at + 4, 32);
        at += 36;
        for (int k = 0; k < 3; ++k) {
            const size_t n = size - at < 15 ? size - at : 15;
            run.texts.emplace_back(reinterpret_cast<const char*>(data + at),
                                   strnlen(reinterpret_cast<const char*>(data + at), n));
            at += n;
        }
        run.records.push_back(r);
    }
    g_run = &run;
    while (run.next < run.records.size()) DeliverNext();
    g_run = nullptr;
    if (UiEventStack_Depth() != 0) std::abort(); // every delivery leaves the stack as it found it
    lua_settop(g_client->state, 0);
    lua_gc(g_client->state, LUA_GCCOLLECT, 0); // the client VM's collector is stopped
    return 0;
}
