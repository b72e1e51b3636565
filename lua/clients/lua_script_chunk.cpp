#include "lua/clients/lua_script_chunk.h"

#include "core/system/debug_output.h"
#include "lua/clients/lua_chunk_check.h"
#include "lua/lua_api.h"
#include "lua/lua_neighbours.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

LuaScriptChunk::LuaScriptChunk(const char* resourceName, const uint8_t* bytes, int32_t size)
    : next(nullptr), previous(nullptr), name{}, chunkName{}, length(size), data(bytes) {
    std::memcpy(name, resourceName,
                strnlen(resourceName, sizeof name)); // unterminated when it fills the field
    // The path may fill its field without a terminator: no more is read than "@" and the
    // terminator leave room for.
    std::snprintf(chunkName, sizeof chunkName, "@%.*s", static_cast<int>(kLuaChunkChunkNameSize - 2),
                  reinterpret_cast<const char*>(bytes));
    for (char& c : chunkName)
        if (c == '/') c = '\\';
}

bool LuaScriptChunk::IsModule() const {
    uint32_t flag;
    std::memcpy(&flag, data + kLuaChunkModuleFlagOffset, sizeof flag);
    return flag != 0;
}

void LuaScriptChunk::ModuleName(char out[kLuaChunkPathSize]) const {
    const char* text = reinterpret_cast<const char*>(data + kLuaChunkModuleNameOffset);
    const size_t n = strnlen(text, kLuaChunkPathSize - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

bool LuaScriptChunk::ModuleNameIs(const char* text) const {
    const char* stored = reinterpret_cast<const char*>(data + kLuaChunkModuleNameOffset);
    const size_t n = strnlen(stored, kLuaChunkPathSize - 1);
    return std::strlen(text) == n && std::memcmp(stored, text, n) == 0;
}

const char* LuaChunkReader::Read(lua_State* L, void* reader, size_t* size) {
    auto* self = static_cast<LuaChunkReader*>(reader);
    // A spawn fiber loading a long script pauses here, inside lua_load: the state is parked
    // until the next slice resumes the load where it stopped.
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (self->started && self->size != 0 && hooks.spawnYieldPoint != nullptr) hooks.spawnYieldPoint(L);
    self->started = true;
    *size = self->size < kLuaChunkReadPiece ? self->size : kLuaChunkReadPiece;
    const char* bytes = self->bytes;
    self->bytes = *size != 0 ? bytes + *size : nullptr;
    self->size -= *size;
    return *size != 0 ? bytes : nullptr;
}

void LuaLog(lua_State*, int32_t level, const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    tb::DebugPrintf("Lua(%d): %s\n", level, text);
}

bool LuaLoadChunk(const LuaScriptChunk* record, lua_State* L) {
    LuaChunkReader reader{nullptr, 0, false};
    if (record != nullptr && record->length > static_cast<int32_t>(kLuaChunkHeaderSize)) {
        reader.bytes = reinterpret_cast<const char*>(record->data + kLuaChunkHeaderSize);
        reader.size = static_cast<size_t>(record->length) - kLuaChunkHeaderSize;
    }
    const char* chunkName = record != nullptr ? record->chunkName : "?";
    // Lua trusts precompiled chunks: a damaged one is refused before it reaches the loader. Text
    // is left to the loader, which refuses it in binary mode.
    const char* reason = nullptr;
    if (reader.size != 0 && reader.bytes[0] == '\x1B' &&
        !LuaChunk_Check(reinterpret_cast<const uint8_t*>(reader.bytes), reader.size, &reason)) {
        LuaLog(L, 2, "Error loading lua: %.*s : %s: corrupted precompiled chunk (%s)",
               static_cast<int>(kLuaChunkNameSize), record->name, chunkName, reason);
        return false;
    }
    const int status = lua_load(L, &LuaChunkReader::Read, &reader, chunkName, "binary");
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.refTrackerScanning != nullptr && hooks.refTrackerScanning() && hooks.refTablesPurge != nullptr)
        hooks.refTablesPurge(false);
    if (status == LUA_OK) return true;
    const char* message = lua_tostring(L, -1);
    LuaLog(L, 2, "Error loading lua: %.*s : %s", static_cast<int>(kLuaChunkNameSize),
           record != nullptr ? record->name : "?", message != nullptr ? message : "(no message)");
    lua_pop(L, 1);
    return false;
}

int LuaRunChunk(const LuaScriptChunk* record, lua_State* L) {
    const int top = lua_gettop(L);
    if (!LuaLoadChunk(record, L)) return 0;
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - top;
}
