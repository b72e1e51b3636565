// The package's chunk list: registration while the package loads, module lookups across
// dependencies, the _PRELOAD loaders and the main chunks.
#include "core/memory/heap_stack.h"
#include "core/system/debug_output.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/lua_api.h"
#include "lua/lua_neighbours.h"
#include "resources/external_file_loader.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_load_journal.h"
#include "resources/wad_server.h"

#include <cstring>
#include <new>

namespace {

// Rounded up to a multiple of 16, so that the data copied behind the record starts on a 16-byte
// boundary of its block: a 100-byte record would take (100 + 15) & ~15 = 112 bytes.
constexpr uint64_t kRecordSpace = (sizeof(LuaScriptChunk) + 15) & ~uint64_t(15);

wadContext* CurrentPackage() {
    wadServer* wads = wadServer_Get();
    return wads != nullptr ? wads->CurrentWad() : nullptr;
}

// Depth first: the package's own chunks win over its dependencies', and one dependency is searched
// with everything below it before the next. The depth limit also ends the recursion when packages
// depend on each other in a circle.
LuaScriptChunk* FindModuleIn(wadContext* package, const char* name, int32_t depth) {
    if (package == nullptr || depth > kLuaChunkDependencyDepth) return nullptr;
    for (LuaScriptChunk* chunk = package->luaChunks; chunk != nullptr; chunk = chunk->next)
        if (chunk->IsModule() && chunk->ModuleNameIs(name)) return chunk;
    // The first null entry ends the list, so dependencies must be stored without gaps.
    for (int32_t i = 0; i < kWadDependencyCount && package->dependencies[i] != nullptr; ++i)
        if (LuaScriptChunk* found = FindModuleIn(package->dependencies[i], name, depth + 1)) return found;
    return nullptr;
}

void RegisterDependencyPreloaders(wadContext* package, lua_State* L, int32_t depth) {
    if (package == nullptr || depth > kLuaChunkDependencyDepth) return;
    for (int32_t i = 0; i < kWadDependencyCount && package->dependencies[i] != nullptr; ++i) {
        // The deeper packages go first: a module name set again replaces the earlier loader, so a
        // package overrides its own dependencies.
        RegisterDependencyPreloaders(package->dependencies[i], L, depth + 1);
        LuaRegisterPreloaders(package->dependencies[i], L);
    }
}

void PurgeReferenceTables() {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.refTablesPurge != nullptr) hooks.refTablesPurge(false);
}

} // namespace

bool LuaChunkLoadedCallback(const WadChunkHeader* header, const void* payload) {
    char name[kLuaChunkNameSize + 1];
    // The header's name may fill its whole field without a terminator; the extra byte of the
    // buffer supplies one.
    std::memcpy(name, header->name, kLuaChunkNameSize);
    name[kLuaChunkNameSize] = '\0';
    // A chunk too short is only logged and skipped, and the load goes on; the refusals further
    // down return false instead.
    if (header->length < kLuaChunkHeaderSize || payload == nullptr) {
        LuaLog(nullptr, 2, "Script chunk '%s' is %u bytes, shorter than its %u-byte header: skipped", name,
               header->length, kLuaChunkHeaderSize);
        return true;
    }
    wadContext* package = CurrentPackage();
    if (package == nullptr) {
        ExternalFileLoader_Refuse("script chunk '%s' needs a current package", name);
        return false;
    }
    // Must come before registration, which links the new record into the package's list at once.
    if (!WadJournal_IsFresh(package)) {
        ExternalFileLoader_Refuse("script chunk '%s' would change package '%s' of an earlier load", name,
                                  package->ChunkName());
        return false;
    }
    if (LuaRegisterChunkIn(package, name, payload, header->length) == nullptr) {
        ExternalFileLoader_Refuse("no memory for script chunk '%s' (%u bytes)", name, header->length);
        return false;
    }
    return true;
}

LuaScriptChunk* LuaRegisterChunk(const char* name, const void* data, uint32_t length) {
    return LuaRegisterChunkIn(CurrentPackage(), name, data, length);
}

LuaScriptChunk* LuaRegisterChunkIn(wadContext* package, const char* name, const void* data, uint32_t length) {
    // The upper limit is there because the record keeps its length as an int32_t.
    if (package == nullptr || data == nullptr || length < kLuaChunkHeaderSize || length > INT32_MAX)
        return nullptr;
    // The record and its private copy of the data in one block of the current heap, kept with
    // the package being loaded.
    void* block = ExternalFileLoader_AllocKept(kRecordSpace + length, 16);
    if (block == nullptr) return nullptr;
    auto* copy = static_cast<uint8_t*>(block) + kRecordSpace;
    std::memcpy(copy, data, length);
    auto* record = new (block) LuaScriptChunk(name, copy, static_cast<int32_t>(length));
    // Appending at the tail keeps registration order, which lookups and the running of main chunks
    // follow. In an empty list the tail is null, so the record becomes the head as well.
    record->previous = package->luaChunksTail;
    if (package->luaChunksTail != nullptr)
        package->luaChunksTail->next = record;
    else
        package->luaChunks = record;
    package->luaChunksTail = record;
    return record;
}

LuaScriptChunk* LuaFindModuleChunk(wadContext* package, const char* name) {
    return name != nullptr ? FindModuleIn(package, name, 0) : nullptr;
}

// False both when no module has this name and when loading the one found fails.
bool LuaLoadModuleChunk(wadContext* package, lua_State* L, const char* name) {
    LuaScriptChunk* chunk = LuaFindModuleChunk(package, name);
    return chunk != nullptr && LuaLoadChunk(chunk, L);
}

// Expects the table to fill on top of the stack, and leaves it there.
void LuaRegisterPreloaders(wadContext* package, lua_State* L) {
    if (package == nullptr) return;
    for (LuaScriptChunk* chunk = package->luaChunks; chunk != nullptr; chunk = chunk->next) {
        if (!chunk->IsModule()) continue;
        char module[kLuaChunkPathSize];
        chunk->ModuleName(module);
        // The closure carries the bare pointer as its upvalue and Lua does not own the record, so
        // the record must outlive every loader registered here.
        lua_pushlightuserdata(L, chunk);
        lua_pushcclosure(L, &LuaPreloadLoader, 1);
        // With the closure on top, the table is at -2; the call pops the closure, so the next pass
        // finds the table on top again.
        lua_setfield(L, -2, module);
    }
}

void LuaRegisterDependencyPreloaders(wadContext* package, lua_State* L) {
    RegisterDependencyPreloaders(package, L, 0);
}

int LuaPreloadLoader(lua_State* L) {
    // Reads back the pointer stored as the closure's single upvalue.
    const auto* record = static_cast<const LuaScriptChunk*>(lua_touserdata(L, lua_upvalueindex(1)));
    return LuaRunChunk(record, L);
}

LuaScriptChunk* LuaFirstMainChunk(wadContext* package) {
    if (package == nullptr) return nullptr;
    for (LuaScriptChunk* chunk = package->luaChunks; chunk != nullptr; chunk = chunk->next)
        if (!chunk->IsModule()) return chunk;
    return nullptr;
}

void LuaRunMainChunks(wadContext* package, lua_State* L) {
    if (package == nullptr) return;
    for (LuaScriptChunk* chunk = package->luaChunks; chunk != nullptr; chunk = chunk->next) {
        if (chunk->IsModule()) continue;
        const int results = LuaRunChunk(chunk, L);
        // Drops what the chunk returned, so that the stack does not grow from one chunk to the
        // next and no longer holds those values when the purge runs.
        lua_pop(L, results);
        PurgeReferenceTables();
    }
}
