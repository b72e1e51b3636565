// libFuzzer target of the "InteractZone" methods' script arguments. Each step takes a byte that
// picks a method (or New, Destroy, a collection), then up to four arguments built from the bytes
// after it: nil, numbers (NaN and the infinities included), texts, booleans and tables keyed by
// the template and icon names. Nothing may crash or overread, and a call that raises must leave
// the zone's tuning as it was.
#include "lua/api/world/lua_interact_zone.h"

#include "anim/anm_skeleton.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "script/entity/interact_zone.h"
#include "testsupport/small_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kPool = 23;

// A step picks a name here with its first byte modulo the 29 entries, so adding or moving one
// changes what stored inputs call. Byte 40, for example, gives 40 % 29 = 11,
// SetPlayerMaxYDifference.
constexpr const char* kMethods[] = {
    "SetTags",
    "ClearTags",
    "HasTag",
    "SetPromptIconSet",
    "SetPromptJoint",
    "SetTemplateValues",
    "SetHintXZRange",
    "SetHintAngle",
    "SetGlintXZRange",
    "SetGlintAngle",
    "SetYRangeWeight",
    "SetPlayerMaxYDifference",
    "SetYRange",
    "SetXZRange",
    "SetAngle",
    "SetPlayerFrontAngle",
    "SetCameraFrontAngle",
    "SetInteractFrontPlayerFrontAngle",
    "SetOnScreenPercent",
    "SetOnScreenPercentWeight",
    "SetEnabled",
    "SetEnableSphereTest",
    "SetInteractCarryAllowed",
    "CanInteract",
    "CanSeeHint",
    "CanSeeGlint",
    "GetObjectName",
    "ClearAllTags",
    "Lock",
};
// PushTable indexes this with a literal 4, so the two must change together.
constexpr const char* kIconKeys[] = {"normal", "unavailable", "locked", "hint"};

// The object points at the record's neighbour skeleton, and the skeleton at joints, so a fixture
// must not be copied or moved once Make has wired it. Make keeps it in a static for that reason.
struct Fixture {
    lua_State* L = nullptr;
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    anmSkeleton skeleton;
    uint64_t joints[2] = {StringHash64NoCase("Root"), StringHash64NoCase("Lid")};
};

Fixture* Make() {
    static Fixture fixture;
    testsupport::StartSmallMemory();
    if (!FrameRegion_Init(4 << 20)) std::abort();
    // The 128 spare bytes pay for rounding the start up to a multiple of 128. A block at 0x1010
    // becomes 0x1080, 112 bytes in, and a full 1 MiB still fits behind it.
    static std::unique_ptr<unsigned char[]> block(new unsigned char[(1 << 20) + 128]);
    static FrameStackAllocator stack;
    void* aligned =
        reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block.get()) + 127) & ~uintptr_t(127));
    FrameStack_Init(&stack, aligned, 1 << 20);
    if (AllocScope* scope = AllocScope_Current()) scope->frameStack = &stack;
    LuaCodeSideClasses_Register();
    LuaVectorClassInit();
    LuaGameObjectClassInit();
    LuaInteractZoneClassInit();
    if (!GameObjectPool_CreateWithId(kPool)) std::abort();
    fixture.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    // The record starts zeroed and the copy stops one byte short of the array, so the name is
    // terminated whatever its length.
    std::strncpy(fixture.record.name, "Chest", sizeof fixture.record.name - 1);
    fixture.object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&fixture.record),
                                                    nullptr, nullptr);
    if (!GameObjectPool_Register(fixture.object.get(), kPool, nullptr)) std::abort();
    // The count must match the joints array. Its second hash is that of Lid, the name the New
    // script in the entry point passes.
    fixture.skeleton.jointCount = 2;
    fixture.skeleton.jointNameHashes = fixture.joints;
    fixture.object->skeleton = &fixture.skeleton;
    lua_State* L = fixture.L = luaL_newstate();
    luaL_openlibs(L);
    LuaCreateMemoTables(L);
    lua_pushglobaltable(L);
    LuaPushModuleTable(&g_LuaClassInteractZone, L, -1);
    lua_settop(L, 0);
    // The global Chest serves twice: the New script builds the zone on it, and PushValue hands it
    // out as an object argument.
    LuaPushGameObjectHandle(L, fixture.object.get());
    lua_setglobal(L, "Chest");
    return &fixture;
}

// Once the bytes are spent, Byte keeps answering 0 and does not fail, so loops that should end
// with the input must ask More.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    bool More() const { return at < size; }
    // Four bytes form the bit pattern, first byte highest, so an input can spell any float: 3F 80
    // 00 00 is 1.0 and 7F C0 00 00 is a NaN.
    float Float() {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

// The text has 0 to 15 bytes and may hold zeros in its middle, so it is pushed with its length and
// never terminated.
void PushText(lua_State* L, Reader& in) {
    char text[16];
    const size_t length = in.Byte() % sizeof text;
    for (size_t i = 0; i < length; ++i) text[i] = char(in.Byte());
    lua_pushlstring(L, text, length);
}

// Declared ahead because tables and values build each other.
void PushValue(lua_State* L, Reader& in, int depth);

void PushTable(lua_State* L, Reader& in, int depth) {
    lua_newtable(L);
    const int count = in.Byte() % 8;
    for (int i = 0; i < count && in.More(); ++i) {
        const uint8_t pick = in.Byte();
        // The low bit chooses the key list and the rest the entry: 7 is odd and 7 / 2 = 3, which
        // gives the icon key hint. A repeated key overwrites the earlier value.
        const char* key =
            pick % 2 == 0 ? kInteractTuningKeys[(pick / 2) % kTuneCount] : kIconKeys[(pick / 2) % 4];
        PushValue(L, in, depth + 1);
        lua_setfield(L, -2, key);
    }
}

// Pushes exactly one value on every path, which the argument count and lua_setfield rely on. A
// spent input reads as 0 and so gives nil.
void PushValue(lua_State* L, Reader& in, int depth) {
    switch (in.Byte() % 7) {
    case 0:
        lua_pushnil(L);
        break;
    case 1:
        lua_pushnumber(L, in.Float());
        break;
    case 2:
        // The byte is taken as signed, so 0xFF becomes -1 and the range is -128 to 127.
        lua_pushnumber(L, double(int8_t(in.Byte())));
        break;
    case 3:
        PushText(L, in);
        break;
    case 4:
        lua_pushboolean(L, in.Byte() & 1);
        break;
    case 5:
        // Arguments start at depth 0, so a table may hold tables, but a third level turns into
        // nil.
        if (depth < 2)
            PushTable(L, in, depth);
        else
            lua_pushnil(L);
        break;
    default:
        lua_getglobal(L, "Chest");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* fixture = Make();
    lua_State* L = fixture->L;
    if (size > 2048) return 0;
    Reader in{data, size};
    for (int step = 0; step < 16 && in.More(); ++step) {
        // The scope opens anew for each step and closes on the continue paths too, so no request
        // waits past its own step.
        ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
        const uint8_t pick = in.Byte();
        const size_t methods = sizeof kMethods / sizeof kMethods[0];
        lua_getglobal(L, "z");
        // The global z outlives an input, so the zone found here may come from an earlier one. It
        // also keeps the box reachable after the pop.
        InteractZone* zone = LuaToInteractZone(L, -1);
        lua_pop(L, 1);
        // Without a zone any byte makes one. With a zone, 31, 63, 95 and so on replace it, leaving
        // the old box to the collector.
        if (zone == nullptr || pick % 32 == 31) {
            if (luaL_dostring(L, "z = InteractZone.New(Chest, 'Lid')") != 0) std::abort();
            continue;
        }
        // The top bit separates the two ways a zone can go: 158 destroys it through the script,
        // while 30 drops the last reference and collects.
        if (pick % 32 == 30) {
            (void)luaL_dostring(L, pick & 0x80 ? "z:Destroy()" : "z = nil collectgarbage()");
            lua_settop(L, 0);
            continue;
        }
        float before[kTuneCount];
        // Taken before the arguments are built and compared as bytes after the call. A float
        // comparison would report an unchanged NaN as a difference.
        std::memcpy(before, zone->tuning, sizeof before);
        lua_getglobal(L, "z");
        lua_getfield(L, -1, kMethods[pick % methods]);
        // The stack is now z, the method, z again as self. Self is the extra one in the pcall's
        // argument count.
        lua_pushvalue(L, -2);
        const int arguments = in.Byte() % 5;
        for (int i = 0; i < arguments; ++i) PushValue(L, in, 0);
        const bool failed = lua_pcall(L, arguments + 1, 0, 0) != 0;
        if (failed && std::memcmp(before, zone->tuning, sizeof before) != 0) std::abort();
        lua_settop(L, 0);
    }
    lua_gc(L, LUA_GCCOLLECT, 0); // boxes a step replaced: marked, then freed by the drain
    LuaInteractZones_DrainDropped();
    FrameRegion_Swap(); // the requests' frame memory goes, as at a frame's end
    FrameRegion_Swap();
    return 0;
}
