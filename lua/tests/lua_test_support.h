// Shared pieces of the Lua host tests: memory, frame memory and a frame stack; a client over a
// heap of its own; chunk records compiled in-test with this library's lua_dump; neighbour
// doubles in which game objects and Levels are tables {object = n} and {level = n}; a capture of
// the debug output.
#pragma once

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_stack.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "lua/clients/lua_client_base.h"
#include "lua/clients/lua_script_chunk.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_context.h"
#include "lua/lua_heap.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_server.h"
#include "lua/pickle/lua_blob.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "testsupport/small_memory.h"
#include "tools/lua_compile.h"
#include "tools/wad_writer.h"

#include <gtest/gtest.h>
#include <msgpack.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace luatest {

/// One attribute of a test table record: its name, type and value bytes.
struct TableValue {
    const char* name;
    uint32_t type;
    std::string bytes;
};

inline std::string FloatBytes(float f) {
    return std::string(reinterpret_cast<const char*>(&f), 4);
}
inline std::string IntBytes(int32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

// A checked copy of a table record (the context's own path), owned by the caller.
inline svrClientParm* TableRecord(const std::vector<TableValue>& values) {
    const uint32_t count = static_cast<uint32_t>(values.size());
    std::vector<uint8_t> record(32 + 16 * count, 0);
    const uint32_t word = 0x00010013;
    std::memcpy(record.data(), &word, 4);
    std::memcpy(record.data() + 28, &count, 4);
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t offset = static_cast<int32_t>(record.size() - 32);
        const uint64_t key = StringHash64(values[i].name);
        record.insert(record.end(), values[i].bytes.begin(), values[i].bytes.end());
        std::memcpy(record.data() + 32 + 16 * i, &key, 8);
        std::memcpy(record.data() + 40 + 16 * i, &values[i].type, 4);
        std::memcpy(record.data() + 44 + 16 * i, &offset, 4);
    }
    return LuaCopyClientRecord(record.data(), static_cast<uint32_t>(record.size()));
}

/// Memory, two frame halves and a frame stack for the main thread, once per process.
inline void StartMemory() {
    static bool started = [] {
        testsupport::StartSmallMemory();
        if (!FrameRegion_Init(4 << 20)) std::abort();
        static std::unique_ptr<unsigned char[]> block(new unsigned char[(1 << 20) + 128]);
        static FrameStackAllocator stack;
        void* aligned =
            reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block.get()) + 127) & ~uintptr_t(127));
        FrameStack_Init(&stack, aligned, 1 << 20);
        if (AllocScope* scope = AllocScope_Current()) scope->frameStack = &stack;
        return true;
    }();
    (void)started;
}

/// Every line of the debug output while alive (the package tests' capture).
using LogCapture = restest::LogCapture;

/// The bytes msgpack-c packs: the independent encoder the binding is checked against.
inline std::string MsgPack(const std::function<void(msgpack_packer*)>& write) {
    msgpack_sbuffer buffer;
    msgpack_sbuffer_init(&buffer);
    msgpack_packer packer;
    msgpack_packer_init(&packer, &buffer, &msgpack_sbuffer_write);
    write(&packer);
    std::string bytes(buffer.data, buffer.size);
    msgpack_sbuffer_destroy(&buffer);
    return bytes;
}

/// A heap over a region of its own.
class TestHeap {
public:
    explicit TestHeap(uint32_t bytes, uint64_t key = 0)
        : memory_(static_cast<uint8_t*>(std::aligned_alloc(16, bytes))) {
        heap.Init(memory_.get(), bytes, key);
    }
    LuaHeap heap;

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> memory_;
};

/// A client that records what the base asks of it.
class TestClient : public LuaClientBase {
public:
    TestClient(LuaHeap* heap, uint8_t kind = kLuaClientLevel, goGameObject* ownerObject = nullptr,
               wadContext* package = nullptr)
        : LuaClientBase(&kRecords[kind], ownerObject, heap), package_(package) {}
    ~TestClient() override { ShutdownVM(); }

    wadContext* GetWadContext() const override { return package_; }
    void Pickle(LuaPickleOutput*) override {}
    void Unpickle(const void* data, uint32_t length) override {
        events.push_back("Unpickle " + std::string(static_cast<const char*>(data), length));
    }
    void SoftUnpickle(const void* data, uint32_t length) override {
        events.push_back("SoftUnpickle " + std::string(static_cast<const char*>(data), length));
    }
    void OnVMCreated() override { events.push_back("OnVMCreated"); }
    void OnScriptsLoaded() override { events.push_back("OnScriptsLoaded"); }
    void OnVMShutdown() override { events.push_back("OnVMShutdown"); }

    /// Runs source text in the VM under lua_pcall; "" or the error message.
    std::string Run(const std::string& source) {
        if (luaL_loadstring(state, source.c_str()) != LUA_OK || lua_pcall(state, 0, 0, 0) != LUA_OK) {
            std::string message = lua_tostring(state, -1) != nullptr ? lua_tostring(state, -1) : "?";
            lua_pop(state, 1);
            return message;
        }
        return "";
    }
    /// Evaluates an expression to a string through tostring.
    std::string Eval(const std::string& expression) {
        const int top = lua_gettop(state);
        if (luaL_loadstring(state, ("return tostring(" + expression + ")").c_str()) != LUA_OK ||
            lua_pcall(state, 0, 1, 0) != LUA_OK) {
            std::string message = std::string("error: ") + lua_tostring(state, -1);
            lua_settop(state, top);
            return message;
        }
        std::string value = lua_tostring(state, -1);
        lua_settop(state, top);
        return value;
    }

    void SetPackage(wadContext* package) { package_ = package; }

    std::vector<std::string> events;

private:
    // Records of kinds 0-4: the header word alone.
    static constexpr svrClientParm kRecords[] = {
        LuaStandaloneRecord(kLuaServerId), LuaStandaloneRecord(kLuaServerId | 1u << 16),
        LuaStandaloneRecord(kLuaServerId | 2u << 16), LuaStandaloneRecord(kLuaServerId | 3u << 16),
        LuaStandaloneRecord(kLuaServerId | 4u << 16)};
    wadContext* package_;
};

/// A bare VM with the standard libraries and the weak memo tables the client set-up makes, and
/// scripts run in it with their first result as text.
class BareVM {
protected:
    void OpenVM() {
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
    }
    void CloseVM() { lua_close(L); }

    // Runs the script; its first result as text ("nil", "true" ...) or the error without its
    // position.
    std::string RunScript(const std::string& script) {
        std::string got;
        if (luaL_dostring(L, script.c_str()) == LUA_OK) {
            got = lua_gettop(L) == 0 ? "" : luaL_tolstring(L, 1, nullptr);
        } else {
            got = lua_tostring(L, -1);
            const size_t at = got.find(": ");
            if (got.rfind("[string", 0) == 0 && at != std::string::npos) got = got.substr(at + 2);
        }
        lua_settop(L, 0);
        return got;
    }
    struct Case {
        const char* script;
        const char* result;
    };
    void RunCases(std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(RunScript(c.script), c.result) << c.script;
    }

    lua_State* L = nullptr;
};

/// The stand-in of the context a client attaches to: the base never reads it.
inline LuaContext* AnyContext() {
    static int token;
    return reinterpret_cast<LuaContext*>(&token);
}

/// A script chunk record compiled from source.
inline tools::ByteVector Record(const std::string& path, const std::string& source,
                                const std::string& module = "", bool isModule = false) {
    tools::LuaScriptRecord record{path, module, isModule, {}};
    std::string error;
    EXPECT_TRUE(tools::CompileLuaChunk(source, tools::LuaChunkName(path), &record.chunk, &error)) << error;
    return tools::LuaScriptRecordBytes(record);
}

/// Writes a script chunk record compiled from source into a package.
inline void AddScript(tools::WadWriter& w, const std::string& name, const std::string& path,
                      const std::string& module, const std::string& source) {
    tools::LuaScriptRecord record{path, module, !module.empty(), {}};
    std::string error;
    EXPECT_TRUE(tools::CompileLuaChunk(source, tools::LuaChunkName(path), &record.chunk, &error)) << error;
    w.LuaScript(name, record);
}

/// A sub-object record: the header word (server 19, kind 3), then the script name.
struct SubObjectRecord {
    alignas(16) uint8_t bytes[64] = {};
    explicit SubObjectRecord(const char* name) {
        const uint32_t word = 0x00030013;
        std::memcpy(bytes, &word, 4);
        std::strncpy(reinterpret_cast<char*>(bytes) + kLuaSubObjectNameOffset, name, 40);
    }
    const svrClientParm* Parm() const { return reinterpret_cast<const svrClientParm*>(bytes); }
};

/// A Lua server over the package tests' servers, with a level package "Lvl" of three scripts and
/// Lua contexts of packages.
class LuaServerFixture : public restest::PackageTest {
protected:
    void SetUp() override {
        restest::PackageTest::SetUp();
        static const bool frames = FrameRegion_Init(4 << 20);
        (void)frames;
        // As at start-up: the code-side classes come before the server attaches their rows (a
        // later first registration would clear them).
        LuaCodeSideClasses_Register();
        SetUpNeighbours();
        lua = new LuaServer;
        lua->Register();
    }
    void TearDown() override {
        {
            svrImmediateScope immediate;
            lua->DestroyAllContexts();
        }
        delete lua;
        TearDownNeighbours();
        Wad_SetLuaChunkCallback(nullptr);
        restest::PackageTest::TearDown();
    }
    /// What a fixture puts in place before the server starts and takes down after it is gone.
    virtual void SetUpNeighbours() {}
    virtual void TearDownNeighbours() {}

    /// Loads "Lvl": the module "core.pickle", the sub-object script "sub.thing" and a level script.
    wadContext* LoadLevelPackage(const char* pickleModule, const char* subObjectScript,
                                 const char* levelScript) {
        Write("Lvl", Wad("Lvl", 4 << 20, 1, [&](tools::WadWriter& w) {
                  AddScript(w, "SCR_Pickle", "core/pickle.lua", "core.pickle", pickleModule);
                  AddScript(w, "SCR_Sub", "sub/thing.lua", "sub.thing", subObjectScript);
                  AddScript(w, "SCR_Level", "lvl/level.lua", "", levelScript);
              }));
        return LoadSync("Lvl");
    }

    /// A Lua context of the package with a level heap (of levelHeapBytes) and pool.
    LuaContext* ContextOf(wadContext* wad, uint32_t levelHeapBytes = 1 << 20) {
        wads->PushContext(wad);
        svrMultiClientParm parm;
        parm.typeWord = 0x80000013;
        contextParm = parm;
        auto* context = static_cast<LuaContext*>(lua->Create(&contextParm, nullptr));
        wads->PopContext();
        EXPECT_NE(context, nullptr);
        EXPECT_EQ(wad->luaContext, context);
        EXPECT_TRUE(context->AddHeap(Mem_GetCurrentHeap(), {levelHeapBytes, LuaLevelMemoryKey()}));
        EXPECT_TRUE(context->CreateLevelClientPool(1));
        return context;
    }

    /// The package's level client, made on the context (inside an immediate scope) and set as the
    /// package's level.
    svrClientList* AddLevelClient(wadContext* wad, LuaContext* context) {
        levelParm = LuaStandaloneRecord(kLuaStandaloneLevelRecord);
        svrClientList* level = context->AddClientToContext(&levelParm, nullptr);
        wad->luaLevelClient = level;
        return level;
    }

    /// The level's global list `order` so far; it starts again empty.
    std::vector<std::string> Order(LuaClientBase* level) {
        std::vector<std::string> out;
        lua_State* L = level->state;
        lua_getglobal(L, "order");
        for (int i = 1; lua_istable(L, -1); ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            out.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        lua_newtable(L);
        lua_setglobal(L, "order");
        return out;
    }

    LuaServer* lua = nullptr;
    svrMultiClientParm contextParm;
    svrClientParm levelParm{};
};

// Neighbour doubles: a game object n (a real one, made on first use) appears in Lua as the
// table {object = n}, a Level n (a package stand-in nothing reads through) as {level = n}.
struct World {
    std::map<int, LuaClientBase*> objectClients; // object n -> its script client
    std::map<int, LuaSubObjectClient*> subObjects;
    std::map<int, LuaClientBase*> levelClients; // level n -> level client
    std::vector<std::string> calls;             // the recorded neighbour calls

    struct Object {
        goInstanceRecord record{};
        std::unique_ptr<goGameObject> object;
    };
    std::map<int, std::unique_ptr<Object>> objects;

    static World& Current() {
        static World world;
        return world;
    }

    /// The game object of number n, named `name` when it is made.
    static goGameObject* MakeObject(int n, const char* name = "") {
        std::unique_ptr<Object>& made = Current().objects[n];
        if (made == nullptr) {
            made = std::make_unique<Object>();
            made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            std::snprintf(made->record.name, sizeof made->record.name, "%s", name);
            made->object = std::make_unique<goGameObject>(
                reinterpret_cast<const svrClientParm*>(&made->record), nullptr, nullptr);
        }
        return made->object.get();
    }
    static int ObjectNumber(const goGameObject* object) {
        for (const auto& [n, made] : Current().objects)
            if (made->object.get() == object) return n;
        return 0;
    }
    static wadContext* Level(int n) { return reinterpret_cast<wadContext*>(static_cast<uintptr_t>(n) << 4); }
    static int LevelNumber(const wadContext* level) {
        return static_cast<int>(reinterpret_cast<uintptr_t>(level) >> 4);
    }
    static int TableNumber(lua_State* L, int index, const char* field) {
        if (!lua_istable(L, index)) return 0;
        lua_getfield(L, index, field);
        const int n = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : 0;
        lua_pop(L, 1);
        return n;
    }

    static LuaNeighbourHooks Hooks() {
        LuaNeighbourHooks hooks{};
        hooks.toGameObject = [](lua_State* L, int index) -> goGameObject* {
            auto found = Current().objects.find(TableNumber(L, index, "object"));
            return found != Current().objects.end() ? found->second->object.get() : nullptr;
        };
        hooks.pushGameObject = [](lua_State* L, goGameObject* object) {
            lua_createtable(L, 0, 1);
            lua_pushinteger(L, ObjectNumber(object));
            lua_setfield(L, -2, "object");
            return true;
        };
        hooks.toLevelPackage = [](lua_State* L, int index) -> wadContext* {
            const int n = TableNumber(L, index, "level");
            return Current().levelClients.count(n) != 0 ? Level(n) : nullptr;
        };
        hooks.pushLevel = [](lua_State* L, wadContext* package) {
            lua_createtable(L, 0, 1);
            lua_pushinteger(L, LevelNumber(package));
            lua_setfield(L, -2, "level");
            return true;
        };
        hooks.levelClient = [](wadContext* package) -> LuaClientBase* {
            auto found = Current().levelClients.find(LevelNumber(package));
            return found != Current().levelClients.end() ? found->second : nullptr;
        };
        hooks.findGameObjectClient = [](goGameObject* object, LuaSubObjectClient** sub) -> LuaClientBase* {
            const int n = ObjectNumber(object);
            Current().calls.push_back("findGameObjectClient " + std::to_string(n));
            auto found = Current().objectClients.find(n);
            auto subObject = Current().subObjects.find(n);
            if (sub != nullptr) *sub = subObject != Current().subObjects.end() ? subObject->second : nullptr;
            return found != Current().objectClients.end() ? found->second : nullptr;
        };
        hooks.cleanUpWaypoints = [](wadContext*) { Current().calls.push_back("cleanUpWaypoints"); };
        hooks.releaseMonitors = [](lua_State*) { Current().calls.push_back("releaseMonitors"); };
        hooks.removeBlackboard = [](goGameObject* object) {
            Current().calls.push_back("removeBlackboard " + std::to_string(ObjectNumber(object)));
        };
        return hooks;
    }
};

/// Installs the world's doubles for a test and clears the world afterwards.
class WorldScope {
public:
    WorldScope() {
        World::Current() = World{};
        const LuaNeighbourHooks hooks = World::Hooks();
        LuaNeighbours_Set(&hooks);
    }
    ~WorldScope() {
        LuaNeighbours_Set(nullptr);
        World::Current() = World{};
    }
};

} // namespace luatest
