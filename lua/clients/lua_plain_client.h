// A VM client with no game object and no pickled state: the VM of a package's scripts (or of
// no package) where no Lua context exists to own a level script yet, and for tools, benchmarks
// and fuzz targets. Its VM is shut down when it is destroyed. Main thread.
#pragma once

#include "lua/clients/lua_client_base.h"

class LuaPlainClient final : public LuaClientBase {
public:
    /// A level-script client of the package (null: none) on the heap.
    LuaPlainClient(wadContext* package, LuaHeap* heap);
    ~LuaPlainClient() override;

    wadContext* GetWadContext() const override { return package_; }
    void Pickle(LuaPickleOutput*) override {}
    void Unpickle(const void*, uint32_t) override {}

private:
    wadContext* package_;
};
