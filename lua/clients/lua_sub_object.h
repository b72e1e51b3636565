// Sub-objects: scripted things of a level without a VM of their own. Each runs its script in the
// VM of its package's level script, in an environment table of its own (_ENV) over a chunk that
// is loaded once per script name per activation pass. Hooks are called as
// hook(level, self, arguments...). Main thread, inside the level VM.
#pragma once

#include "gameobjects/go_client.h"

#include <cstdint>

struct lua_State;
class LuaClientBase;
class LuaContext;
class LuaLevelClient;

enum eLuaSubObjectFlag : uint8_t {
    kSubObjectInactive = 0x01,
    kSubObjectHeld = 0x02,
    kSubObjectUpdateActive = 0x04,
    kSubObjectCheckpointPickled = 0x08,
    kSubObjectSoftPickled = 0x10,
    kSubObjectFirstStartDone = 0x20,
};

enum eLuaSubObjectState : uint8_t {
    kSubObjectIdle = 0,
    kSubObjectPending = 1,
    kSubObjectStarting = 2,
    kSubObjectRunning = 3,
};

constexpr char kLuaSubObjectsKey[] = "_SUBOBJECTS";
constexpr char kLuaSubObjectChunksKey[] = "_SUBOBJECT_CHUNKS";
/// Where a sub-object record keeps its script name.
constexpr uint32_t kLuaSubObjectNameOffset = 12;
/// The longest script name (a module name of a package's script is read to as many).
constexpr uint32_t kLuaSubObjectMaxName = 255;
/// The header word of a sub-object record: server 19, kind 3.
constexpr uint32_t kLuaSubObjectRecordWord = 0x00030013;
/// A record made while the game runs: the header, the name at byte 12 and its terminator.
constexpr uint32_t LuaSubObjectRecordSize(uint32_t nameLength) {
    return nameLength + kLuaSubObjectNameOffset + 1;
}

class LuaSubObjectClient final : public goClient {
public:
    /// `record` is the component record (the script name at byte 12, NUL-terminated); `object`
    /// the object whose box is the hooks' self.
    LuaSubObjectClient(const svrClientParm* record, goGameObject* object);
    ~LuaSubObjectClient() override;

    /// Builds the environment in the level VM and runs the script's chunk in it. Nothing (logged)
    /// when the script cannot be found or loaded.
    void Init(lua_State* L, LuaContext* owningContext);
    /// Appends to the level client's pending-start list (Pending).
    void ScheduleUpdate();
    /// Idle, out of the pending-start list.
    void Unschedule();
    /// "OnTeardown" once per activation; out of the pending list; Idle.
    void Teardown();
    /// "OnUpdate".
    void Update();
    /// The script name of the record, "" when there is none or it was longer than 255
    /// characters (refused, logged: no script runs).
    const char* RecordScriptName() const { return recordName_; }
    bool ScriptNameRefused() const { return nameRefused_; }
    /// The package's level client, or null: that of the context it was bound to while the Lua
    /// server still holds that context, else that of the context it is in.
    LuaLevelClient* Level() const;
    /// The context its script is bound to while it is in `owning`: its own live bound context
    /// when that is of another package (its script, environment and level are that package's),
    /// else `owning`.
    LuaContext* ScriptContextIn(LuaContext* owning) const;
    bool Enabled() const { return IsActive(); }

    uint8_t flags = kSubObjectInactive | kSubObjectUpdateActive | kSubObjectCheckpointPickled;
    // The scheduler copies both beside its slots when it lists or moves the client: the object
    // stays while the client is listed, the distance changes through SetSubObjectUpdateRadius.
    goGameObject* object;
    float updateRadius = -1.0f;
    uint8_t state = kSubObjectIdle;
    uint32_t slotWord = 0; // the scheduler's slot of this client
    const char* scriptName = nullptr;
    LuaContext* context = nullptr;

private:
    void Bind(LuaContext* owning);
    LuaContext* LiveBoundContext() const;

    uint16_t contextSlot_ = 0xFFFF; // the Lua server's slot of `context` when it was bound
    char recordName_[kLuaSubObjectMaxName + 1] = {};
    bool nameRefused_ = false;
};

/// The object's sub-object client (its Lua client of kind 3), or null.
LuaSubObjectClient* LuaSubObjectClientOf(goGameObject* object);

/// Pushes the sub-object's hook ready to call: the function, the Level (or nil), the object's box
/// (or nil) and copies of the nargs values on top. False (nothing pushed) when the sub-object has
/// no environment or no such hook; raises "%s is not a function" for a non-function.
bool LuaPushSubObjectMethod(LuaSubObjectClient* subObject, LuaClientBase* level, const char* name, int nargs);
/// Calls the hook with the nargs values the caller pushed (they stay) and r results; the number
/// of results left (0 without the hook).
int LuaSubObjectCallHookArgs(LuaSubObjectClient* subObject, LuaClientBase* level, const char* name, int nargs,
                             int results);
int LuaSubObjectCallHook(LuaSubObjectClient* subObject, LuaClientBase* level, const char* name);
/// A sub-object record made while the game runs, for `scriptName`: one zeroed block of the
/// name's length + 13 bytes from the calling thread's current heap (Mem_Free releases it once
/// its client is gone). Null (logged) for a name longer than 255 characters or without memory.
svrClientParm* LuaSubObjectRecord_New(const char* scriptName);
/// registry._SUBOBJECT_CHUNKS = nil.
void LuaClearSubObjectChunks(lua_State* L);
