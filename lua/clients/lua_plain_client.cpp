/*
 * Gives the base client a compile-time level-script record and no owner object, and closes its VM
 * on destruction.
 */
#include "lua/clients/lua_plain_client.h"

namespace {

constexpr svrClientParm kPlainClientRecord = LuaStandaloneRecord(kLuaStandaloneLevelRecord);

} // namespace

LuaPlainClient::LuaPlainClient(wadContext* package, LuaHeap* heap)
    : LuaClientBase(&kPlainClientRecord, nullptr, heap), package_(package) {}

LuaPlainClient::~LuaPlainClient() {
    ShutdownVM();
}
