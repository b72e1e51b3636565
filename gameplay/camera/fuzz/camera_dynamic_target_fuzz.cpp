// Script tables of "AddAimAssist" and "RemoveAimAssist": the input is a run of calls, each an
// operation byte (attach, detach, the creature's context going away) and a table built from the
// bytes that follow (field names of the record or any others, numbers with NaN, infinities and
// huge values, strings of any length, booleans, integer keys, nested tables). Every call runs
// under lua_pcall on one creature of a loaded package; after each, the pool's free count and the
// creature's dynamic children must add up to 64 (clang with libFuzzer only).
#include "framework/schema/schema.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/camera_dynamic_targets.h"
#include "testsupport/removed_at_exit.h"

#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Reading past the end yields 0 without advancing, so the builders need no length checks: a value
// asked for after the last byte becomes kind 0 with payload 0, the number 0.0.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Done() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
};

// Key bytes index this list modulo its size, so inserting or reordering names changes what stored
// inputs mean.
const char* const kKeys[] = {"Joint",
                             "Set",
                             "Radius",
                             "Offset",
                             "X",
                             "Y",
                             "Priority",
                             "Type",
                             "DefaultOn",
                             "BaseWeight",
                             "TweenIn",
                             "MinDistance",
                             "MaxDistance",
                             "Name",
                             "VisibilityRadius",
                             "SelfOcclude",
                             "Damping",
                             "DampingRadius",
                             "ZoomSnapRadius",
                             "AimSphereRadius",
                             "AimCylinderFarRadius",
                             "CapsuleRatio",
                             "RadiusFromCapsule",
                             "Bogus"};

// Created with new and started by Begin instead of a test runner, which is why TestBody has
// nothing to do.
class Fixture : public gotest::GoServerTest {
public:
    void TestBody() override {}
    void Begin() {
        SetUp();
        // The fixture lives as long as the process: its package folder goes at exit.
        testsupport::RemoveFolderAtExit(root_.Path().c_str());
        dc::InstallSchema();
        wad = LoadAndConstruct(LevelPackage([](tools::WadWriter&) {}, true,
                                            [](tools::WadWriter& w) {
                                                w.ClientParm("TPL_Wolf", gotest::G(0x900),
                                                             gotest::TemplateRecord());
                                            }));
        if (wad == nullptr) std::abort();
        const auto* wolf = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "TPL_Wolf"));
        wads->PushContext(wad);
        auto* cameras = new camera::Server;
        cameras->Register();
        static svrMultiClientParm contextParm{};
        contextParm.typeWord = kSvrContextBit | camera::kServerId;
        auto* context = static_cast<camera::Context*>(
            static_cast<svrContextBase*>(cameras->Create(&contextParm, nullptr)));
        if (context == nullptr || wolf == nullptr) std::abort();
        cameras->Activate(context);
        if (!GameObjectPool_CreateWithId(0)) std::abort();
        // The pool must come up complete, because the check after each operation compares against
        // this same count.
        if (camera::CreateDynamicTargetPool(wad, context) != camera::kDynamicTargetCount) std::abort();
        creature = goServer_ObjectOf(server->Create(wolf, nullptr));
        if (creature == nullptr) std::abort();
        L = luaL_newstate();
    }

    wadContext* wad = nullptr;
    goGameObject* creature = nullptr;
    lua_State* L = nullptr;
};

// The function-local static builds the world once, on the first input; later inputs reuse the same
// creature, pool and Lua state.
Fixture& TheFixture() {
    static Fixture* fixture = [] {
        tb::SetDebugSink(std::getenv("WYRM_FUZZ_LOG") != nullptr ? nullptr : [](const char*) {});
        auto* f = new Fixture;
        f->Begin();
        return f;
    }();
    return *fixture;
}

void PushValue(lua_State* L, Reader& in, int depth);

// Leaves exactly one new table on the stack, with at most seven entries. Tables are built outside
// lua_pcall, so a Lua error here would reach the panic handler and end the process; keys are
// therefore only strings or integers, not nil or NaN, which lua_settable rejects.
void PushTable(lua_State* L, Reader& in, int depth) {
    lua_newtable(L);
    const int entries = in.Byte() % 8;
    for (int i = 0; i < entries && !in.Done(); ++i) {
        const uint8_t k = in.Byte();
        if (k < 200) {
            lua_pushstring(L, kKeys[k % std::size(kKeys)]);
        } else if (k < 240) {
            // Bytes 200 to 239 give -20 to 19, so zero and negative indices occur beside ordinary
            // array ones (221 gives 1).
            lua_pushinteger(L, k - 220);
        } else {
            const size_t n = in.Byte();
            std::string key(n, 'k');
            // When the input runs out, the rest of the key keeps its 'k' filler and its announced
            // length.
            for (size_t j = 0; j < n && !in.Done(); ++j) key[j] = char(in.Byte());
            lua_pushlstring(L, key.data(), key.size());
        }
        PushValue(L, in, depth + 1);
        // Pops the key and the value, leaving the table on top for the next entry; a repeated key
        // overwrites the earlier value.
        lua_settable(L, -3);
    }
}

// Pushes exactly one value whatever the kind, as lua_settable and the argument count of lua_pcall
// rely on it.
void PushValue(lua_State* L, Reader& in, int depth) {
    const uint8_t kind = in.Byte();
    switch (kind % 8) {
    case 0:
        // Signed quarter steps from -32 to 31.75; byte 0xFF gives -0.25.
        lua_pushnumber(L, double(int8_t(in.Byte())) / 4.0);
        break;
    case 1: {
        // 3.5e38 is finite as a double but above the largest float (about 3.4e38), and 1e-310 is
        // too small for a float, so both probe narrowing.
        const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  1e300,
                                  -1e300,
                                  3.5e38,
                                  1e-310,
                                  0.0};
        lua_pushnumber(L, special[in.Byte() % std::size(special)]);
        break;
    }
    case 2: {
        // A name of any length: one byte repeated up to 4 KB, or spelled out.
        const size_t n = size_t(in.Byte()) * 16;
        lua_pushlstring(L, std::string(n, char('a' + in.Byte() % 26)).c_str(), n);
        break;
    }
    case 3: {
        const size_t n = in.Byte() % 24;
        std::string s(n, ' ');
        // No end check here: past the input the characters become NUL, and the explicit length
        // keeps them in the Lua string.
        for (size_t j = 0; j < n; ++j) s[j] = char(in.Byte());
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case 4:
        lua_pushboolean(L, in.Byte() & 1);
        break;
    case 5:
        // Tables nest at most six deep (depths 0 to 5). Each level holds a table and a key, so the
        // stack stays within the 20 slots Lua guarantees without lua_checkstack. At depth 6 an
        // integer is pushed instead.
        if (depth < 6) {
            PushTable(L, in, depth);
            break;
        }
        [[fallthrough]];
    default:
        lua_pushinteger(L, lua_Integer(int32_t(in.Byte() << 24 | in.Byte())));
        break;
    }
}

// Counts by walking the creature's own client chain, so the result can be compared with the pool's
// bookkeeping.
int32_t DynamicChildren(goGameObject* creature) {
    int32_t n = 0;
    for (goClient* c = creature->FirstClient(kGoServerId); c != nullptr; c = c->objectLink)
        if (camera::IsDynamicTarget(static_cast<goGameObject*>(c))) ++n;
    return n;
}

// Runs as a C closure so that errors raised by the camera functions unwind to lua_pcall. The
// upvalues carry the creature and the operation, leaving the argument slots to the script values.
int Call(lua_State* L) {
    auto* creature = static_cast<goGameObject*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int op = int(lua_tointeger(L, lua_upvalueindex(2)));
    if (op == 1) {
        lua_pushboolean(L, camera::DetachDynamicTargets(L, creature) ? 1 : 0);
        return 1;
    }
    return camera::AttachDynamicTarget(L, creature);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 14)) return 0;
    Fixture& f = TheFixture();
    lua_State* L = f.L;
    Reader in{data, size};
    while (!in.Done()) {
        // 0, 2 and 3 attach, 1 detaches and 4 releases through the creature's context without
        // entering Lua.
        const int op = in.Byte() % 5; // attach more often than the rest
        if (op == 4) {
            camera::ReleaseDynamicTargetsOfContext(
                static_cast<svrContextBase*>(goGameObject_GetContext(f.creature)));
        } else {
            lua_settop(L, 0);
            lua_pushlightuserdata(L, f.creature);
            lua_pushinteger(L, op == 1 ? 1 : 0);
            lua_pushcclosure(L, &Call, 2);
            // Nil fills argument 1, so the generated value arrives as argument 2.
            lua_pushnil(L);
            // Seven byte values in eight give a table; the others give any kind of value, so
            // arguments that are not tables are tried too.
            if ((in.Byte() & 7) != 0)
                PushTable(L, in, 0);
            else
                PushValue(L, in, 0);
            (void)lua_pcall(L, 2, 1, 0);
            // Drops the result or the error message. The status is ignored because a refused table
            // is an expected outcome; only the counts below decide failure.
            lua_settop(L, 0);
        }
        // With 3 targets in use, the pool must show 61 free and the chain 3 dynamic children. An
        // attach that ends in a Lua error must balance as well; a mismatch aborts, so libFuzzer
        // keeps the input.
        const goSpawnPool* pool = goGameObject_FindSpawnPool(camera::DynamicTargetTemplate());
        const int32_t used = camera::DynamicTargetsInUse();
        if (pool == nullptr || int32_t(pool->free) + used != camera::kDynamicTargetCount ||
            DynamicChildren(f.creature) != used)
            std::abort();
    }
    // Each input starts from an empty creature.
    camera::ReleaseDynamicTargetsOfContext(static_cast<svrContextBase*>(goGameObject_GetContext(f.creature)));
    // The Lua state outlives the input, so a full collection keeps garbage from piling up over
    // many runs.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
