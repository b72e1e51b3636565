// The base of every script client that owns a Lua 5.2 virtual machine (object and AI scripts,
// level scripts): the VM on the client's private heap, its set-up (libraries, registry tables,
// globals, start configuration, the package's main chunks), the allocator with its
// out-of-memory report, attaching with restoration of pickled state, and the shutdown that
// reclaims the VM's memory by resetting the heap instead of closing the VM. The Lua server's
// context decides when each transition happens. Main thread, except the GC step.
//
//   LevelScript client(&record, nullptr, heap);  // a derived client
//   client.Attach(context);                      // creates the VM and runs the main chunks
//   ...
//   client.ShutdownVM();                         // heap reset; start config and pickles kept
#pragma once

#include "core/math/ranmar.h"
#include "gameobjects/go_client.h"
#include "gameobjects/typed_handle.h"

#include <cstddef>
#include <cstdint>

struct lua_State;
struct LuaBlob;
struct LuaHeap;
struct LuaPickleOutput;
struct LuaGCStats;
struct RequestQueue;
class LuaContext;
class LuaSubObjectClient;
class wadContext;

constexpr uint8_t kLuaServerId = 19;

/// The kind byte of a Lua client record and client.
enum eLuaClientKind : uint8_t {
    kLuaClientObject = 0,
    kLuaClientTable = 1,
    kLuaClientLevel = 2,
    kLuaClientSubObject = 3,
    kLuaClientTableOverride = 4,
};

/// The header words of the server's two stand-alone records (bit 28: not package data).
constexpr uint32_t kLuaStandaloneObjectRecord = 0x10000013;
constexpr uint32_t kLuaStandaloneLevelRecord = 0x10020013;

/// A stand-alone record: the header word and zeros.
constexpr svrClientParm LuaStandaloneRecord(uint32_t headerWord) {
    svrClientParm record;
    record.typeWord = headerWord;
    return record;
}

class LuaClientBase : public goClient {
public:
    /// No VM yet. `record` starts with the header word (server id, kind); `owner` is the game
    /// object (null for a level script), whose client list the client joins; `heap` may be null
    /// (the VM then cannot be created).
    LuaClientBase(const svrClientParm* record, goGameObject* owner, LuaHeap* heap);
    /// Frees the blobs into the heap and shuts the VM down. A derived client that needs its
    /// shutdown hooks (OnVMShutdown, the package's clean-ups) shuts down in its own destructor.
    virtual ~LuaClientBase();
    LuaClientBase(const LuaClientBase&) = delete;
    LuaClientBase& operator=(const LuaClientBase&) = delete;

    // VM lifecycle
    /// Creates the VM on the heap, sets it up, applies the start configuration and runs the
    /// package's main chunks. A heap too small for a VM leaves `state` null (logged).
    void CreateVM();
    void EnsureVM();
    /// Libraries, globals, registry tables, preloaders and code-side modules of a fresh VM.
    void SetUpVM(wadContext* package);
    /// The global StartConfig from the start-configuration blob, decoded under lua_pcall: a
    /// malformed blob is logged and leaves StartConfig unset.
    void ApplyStartConfig();
    /// Ends the VM: shutdown hooks and clean-ups in one immediate request scope, then the heap
    /// reset that keeps the blobs. No effect without a VM.
    void ShutdownVM();
    void ResetHeapKeepingBlobs();

    // Blobs
    /// A copy of a MessagePack blob, applied when the VM is created; length 0 drops the one held.
    void SetStartConfig(const void* data, uint32_t length);
    /// Stores a copy as the soft or hard pickle; a blob already there is freed once the copy is
    /// made (the data may be its bytes). No room for the copy: the pickle is not kept (logged).
    void StorePickleBlob(const void* data, uint32_t length, bool soft);
    /// The chosen blob's length in `*length` (0 without one); its bytes are copied only when they
    /// fit `capacity`. False when there is none or it does not fit.
    bool CopyPickleBlob(void* buffer, uint32_t capacity, uint32_t* length, bool soft) const;

    /// The lua_Alloc of every client VM; `user` is the client. Never resizes in place; a shrink
    /// that cannot have a new block keeps the old one (Lua requires shrinking never to fail).
    static void* LuaAlloc(void* user, void* block, size_t oldSize, size_t newSize);

    // Virtual operations
    virtual void OnScriptsLoaded() {}
    virtual void OnVMShutdown() {}
    virtual void OnVMCreated() {}
    /// Attaches to the context, creates the VM when there is none and restores pending pickles.
    virtual void Attach(LuaContext* attachTo);
    /// Forgets the context; the VM stays.
    virtual void Detach();
    virtual wadContext* GetWadContext() const = 0;
    /// Writes the persistent state into the output (written 0: nothing).
    virtual void Pickle(LuaPickleOutput* out) = 0;
    virtual void SoftPickle(LuaPickleOutput*) {}
    virtual void Unpickle(const void* data, uint32_t length) = 0;
    virtual void SoftUnpickle(const void*, uint32_t) {}

    // Garbage collection (the GC scheduler's)
    /// One collection step by the client's mode, on a worker: requests raised by finalizers wait
    /// in `gcRequests`; the collector is left stopped.
    LuaGCStats GCStep();
    /// 0 timed, 1 a step of GetGCStepKB KB, 2 full; the UI package collects fully while the game
    /// is paused for a menu.
    int32_t GetGCMode() const;
    int32_t GetGCStepKB() const;
    /// Microseconds.
    int32_t GetGCTimeBudget() const;
    /// Executes and forgets the requests the last step queued. Main thread.
    void RunGCRequests();

    /// The client's kind byte (eLuaClientKind).
    uint8_t ClientKind() const { return Kind(); }
    /// A VM that hooks may enter: it exists and the client is attached to a context.
    bool IsLive() const { return state != nullptr && context != nullptr; }
    /// The owner object's name, else the package's name ("WAD_R_UI"); what reports print.
    const char* DisplayName() const;
    /// The client whose VM runs on the state (its allocator's user value), or null.
    static LuaClientBase* FromState(lua_State* L);

    // Fields
    lua_State* state = nullptr;
    LuaContext* context = nullptr; // read by nobody here: the server's
    LuaHeap* heap;
    LuaBlob* hardPickle = nullptr;
    LuaBlob* softPickle = nullptr;
    LuaBlob* startConfig = nullptr;
    int32_t gcTimeBudget = -1; // microseconds; -1 not set
    int32_t gcStepKB = -1;     // -1 not set
    RanmarState random;
    RequestQueue* gcRequests = nullptr;
    LuaSubObjectClient* currentSubObject = nullptr;
    TypedHandle typedHandle = 0; // names this client while it lives
    uint8_t attached = 0;

private:
    bool destroying_ = false;
    LuaBlob* NewBlob(const void* data, uint32_t length);
    void FreeBlob(LuaBlob** blob);
    /// ShutdownVM's steps; from the destructor (`fromDestructor`) without the virtual operations
    /// and the package's clean-ups.
    void EndVM(wadContext* package, bool fromDestructor);
};

/// A spawned object's packed spawn arguments (a MessagePack table) as its client's start
/// configuration, StartConfig of the VM made next; length 0 leaves none, so a pooled object's
/// next spawn does not see the last one's.
void LuaClient_SetSpawnArgs(LuaClientBase* client, const void* bytes, uint32_t length);
