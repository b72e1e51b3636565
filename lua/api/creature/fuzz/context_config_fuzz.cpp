// libFuzzer target of the banter context configuration reader: the input is a data block whose
// first bytes are the record. Its pointer fields, and the elements of the text arrays they name,
// are read as offsets that may fall inside the block, outside it, unaligned or onto texts
// without a terminator; the reader must push a table from an in-block record or refuse it, and
// never read outside the block (ASan guards the block's edges).
#include "lua/api/creature/lua_creature_config.h"
#include "lua/lua_api.h"
#include "resources/wad_data_view.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

template <class T> void Relocate(uint8_t* base, size_t size, T* field) {
    uint64_t offset = 0;
    std::memcpy(&offset, field, sizeof offset);
    // Most land inside, some just beyond the end; 0 stays a null pointer.
    const uint64_t at = offset % (size + 64);
    const T value = offset == 0 ? T{} : reinterpret_cast<T>(base + at);
    std::memcpy(field, &value, sizeof value);
}

void RelocateTexts(uint8_t* base, size_t size, const char* const* texts, uint32_t count) {
    const auto* p = reinterpret_cast<const uint8_t*>(texts);
    if (p < base || p >= base + size || (reinterpret_cast<uintptr_t>(p) % alignof(const char*)) != 0) return;
    const size_t room = (size - size_t(p - base)) / sizeof(const char*);
    auto* elements = const_cast<const char**>(texts);
    for (size_t i = 0; i < count && i < room; ++i) Relocate(base, size, &elements[i]);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < sizeof(LuaBanterContextConfig)) return 0;
    // An exact allocation, so a read past the block's end is a fault ASan reports.
    std::vector<uint64_t> words((size + 7) / 8);
    auto* base = reinterpret_cast<uint8_t*>(words.data());
    std::memcpy(base, data, size);
    auto* c = reinterpret_cast<LuaBanterContextConfig*>(base);
    Relocate(base, size, &c->enterBanter);
    Relocate(base, size, &c->loopBanter);
    Relocate(base, size, &c->oneOffBanter);
    Relocate(base, size, &c->exitBanter);
    Relocate(base, size, &c->enterAnimEvent);
    Relocate(base, size, &c->exitAnimEvent);
    Relocate(base, size, &c->enterBanterModeEvent);
    Relocate(base, size, &c->exitBanterModeEvent);
    Relocate(base, size, &c->unread);
    Relocate(base, size, &c->transitionToComplimentEvent);
    Relocate(base, size, &c->complimentaryConfigName);
    Relocate(base, size, &c->loopAnimEvents);
    Relocate(base, size, &c->oneOffAnimEvents);
    Relocate(base, size, &c->oneOffWeights);
    RelocateTexts(base, size, c->loopBanter, c->loopBanterCount);
    RelocateTexts(base, size, c->oneOffBanter, c->oneOffBanterCount);
    RelocateTexts(base, size, c->loopAnimEvents, c->loopAnimEventCount);
    RelocateTexts(base, size, c->oneOffAnimEvents, c->oneOffAnimEventCount);

    static lua_State* L = luaL_newstate();
    const WadDataView view{base, base + size};
    const int top = lua_gettop(L);
    if (LuaCreature_PushContextConfig(L, view, base, "CFG_Fuzz") && !lua_istable(L, -1)) __builtin_trap();
    lua_settop(L, top);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
