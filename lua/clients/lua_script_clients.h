// The script clients of a LuaContext other than the level script and sub-objects: an object's
// own script VM (kind 0), a package table holder (kind 1) and a table override (kind 4). Their
// hooks, tables and pickles come with their own owners; here they are what the context makes,
// lists and removes. Main thread.
#pragma once

#include "lua/clients/lua_client_base.h"

/// Kind 0: the script of a game object, with a VM of its own.
class LuaClient final : public LuaClientBase {
public:
    LuaClient(const svrClientParm* record, goGameObject* object, LuaHeap* heap, wadContext* package);
    ~LuaClient() override;

    /// The base's attach (a kept state restored through "OnUnpickleInternal"), then
    /// "OnGOCreateLuaState" and, for an AI creature, "OnAICreateLuaState", in one immediate scope.
    void Attach(LuaContext* attachTo) override;
    wadContext* GetWadContext() const override { return package_; }
    /// What "OnPickleInternal" returns (the picklable form), written as a pickle.
    void Pickle(LuaPickleOutput* out) override;
    /// Restores through "OnUnpickleInternal", or keeps the bytes while the machine may not run.
    void Unpickle(const void* data, uint32_t length) override;

    const void* objectRecord = nullptr; // the object's data record

private:
    wadContext* package_;
};

/// Kind 1: a package table, read by key; its id is the record's bytes 12-27.
class LuaTableClient final : public goClient {
public:
    LuaTableClient(const svrClientParm* record, goGameObject* object);
};

/// Kind 4: an override of a package table (lua_table_blob.h); the record it was made from is
/// its own when an update message made it.
class LuaTableOverrideClient final : public goClient {
public:
    LuaTableOverrideClient(const svrClientParm* record, goGameObject* object) : goClient(record, object) {}
    ~LuaTableOverrideClient() override;

    bool ownsRecord = false;
};
