// Script chunks: one record per Lua resource of a package, kept in the package's list in load
// order. The data is a 516-byte header (source path, module name, module flag) and a chunk
// precompiled by the same Lua library; chunks load in binary mode only. A record is outside
// data: its texts are read to at most 255 characters and a record shorter than its header is
// never registered. Registration on the loading thread; loading on the thread that runs the VM.
//
//   LuaRunMainChunks(package, L);                  // every main chunk, in load order
//   LuaLoadModuleChunk(package, L, "core.pickle"); // a module of the package or a dependency
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
struct WadChunkHeader;
class wadContext;

constexpr uint32_t kLuaChunkHeaderSize = 516;
constexpr uint32_t kLuaChunkPathSize = 256;
constexpr uint32_t kLuaChunkModuleNameOffset = 256;
constexpr uint32_t kLuaChunkModuleFlagOffset = 512;
constexpr uint32_t kLuaChunkNameSize = 64;
constexpr uint32_t kLuaChunkChunkNameSize = 256;
/// Package dependencies searched this deep at most (a cycle ends there).
constexpr int32_t kLuaChunkDependencyDepth = 64;

struct LuaScriptChunk {
    LuaScriptChunk* next;
    LuaScriptChunk* previous;
    char name[kLuaChunkNameSize];           // the resource's name; terminated only when shorter
    char chunkName[kLuaChunkChunkNameSize]; // "@" + source path, '/' turned into '\'
    int32_t length;                         // bytes of data, header included
    const uint8_t* data;

    /// Builds the record over `data` (at least the header): name cut to 64 characters, the
    /// chunk name from the source path. Links cleared.
    LuaScriptChunk(const char* resourceName, const uint8_t* bytes, int32_t size);

    bool IsModule() const;
    /// The module name (at most 255 characters) into a 256-byte buffer.
    void ModuleName(char out[kLuaChunkPathSize]) const;
    /// Whether the module name equals `text` byte for byte (case-sensitive).
    bool ModuleNameIs(const char* text) const;
};

/// The bytes the chunk reader hands Lua at a time: a creature spawn may pause between pieces.
constexpr size_t kLuaChunkReadPiece = 16 * 1024;

/// The lua_Reader of a chunk: the precompiled chunk in pieces of kLuaChunkReadPiece, then the
/// end. Each piece after the first is a spawn yield point (LuaNeighbourHooks::spawnYieldPoint).
struct LuaChunkReader {
    const char* bytes;
    size_t size;
    bool started = false;
    static const char* Read(lua_State* L, void* reader, size_t* size);
};

/// The script log: every message goes to the engine's debug output with its level.
void LuaLog(lua_State* L, int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));

/// Loads the record's chunk ("binary" mode) and leaves the function on the stack (true), or logs
/// "Error loading lua: %s : %s" and leaves nothing (false). A null record loads nothing.
bool LuaLoadChunk(const LuaScriptChunk* record, lua_State* L);
/// Loads and calls the chunk (unprotected); the number of results it left (0 after a failed load).
int LuaRunChunk(const LuaScriptChunk* record, lua_State* L);

// The package's list

/// The loader's callback for a script resource: registers it in the package being loaded.
/// False refuses the package (no current package, one of an earlier load, no memory); a record
/// shorter than its header is logged and skipped.
bool LuaChunkLoadedCallback(const WadChunkHeader* header, const void* payload);
/// Registers a copy of the data in the package that is current on the package server. The new
/// record (its `previous` is the former tail), or null when nothing was registered.
LuaScriptChunk* LuaRegisterChunk(const char* name, const void* data, uint32_t length);
LuaScriptChunk* LuaRegisterChunkIn(wadContext* package, const char* name, const void* data, uint32_t length);

/// The first module of that name in the package, then in its dependencies depth-first (in use up
/// to the first empty entry), or null.
LuaScriptChunk* LuaFindModuleChunk(wadContext* package, const char* name);
/// Finds the module and loads it (function on the stack); false when no package provides it.
bool LuaLoadModuleChunk(wadContext* package, lua_State* L, const char* name);
/// With _PRELOAD on top: a loader for every module of the package, in list order.
void LuaRegisterPreloaders(wadContext* package, lua_State* L);
/// With _PRELOAD on top: the loaders of every dependency, depth-first (its own dependencies
/// first, then the dependency itself); later stores win.
void LuaRegisterDependencyPreloaders(wadContext* package, lua_State* L);
/// The C function stored in _PRELOAD: runs the record of its upvalue and returns its results.
int LuaPreloadLoader(lua_State* L);
LuaScriptChunk* LuaFirstMainChunk(wadContext* package);
/// Runs every main chunk in list order, dropping their results; the reference tables may purge
/// after each.
void LuaRunMainChunks(wadContext* package, lua_State* L);
