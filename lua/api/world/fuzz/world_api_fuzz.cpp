// libFuzzer target of the World library's script inputs and of saved object states. The first
// byte picks a call; the bytes after it build the call's parameter table (known keys and stray
// ones, each value a number, a text, a boolean, a table or a flag value made by "New" from
// fuzzed names) and the points and radius, which go through the three immediate queries, the
// deferred ones (then one frame's start and finish) and both flags' "New", against a world of
// three boxes. Inputs whose first byte is odd also read a GOState item from the rest and apply
// it to a fixture object: a box, or (bit 1) a walker with an animation client, its clip id then
// (bit 2) the walker's own walk so that the restored animation plays. Nothing may crash, overread
// or leave the frame memory moved.
#include "lua/api/world/collision_deferred.h"
#include "lua/api/world/lua_world_collision.h"
#include "lua/api/world/saved_state.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_context.h"
#include "anim/anm_object_hooks.h"
#include "anim/anm_server.h"
#include "anim/anm_skeleton.h"
#include "core/memory/frame_allocator.h"
#include "core/system/save_bit_stream.h"
#include "core/threads/scheduler.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "engine/physics/tests/physics_test_support.h"
#include "framework/script/code_side_classes.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "platform/time/frame_clock.h"
#include "save/save_list.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/anim_skeleton_builder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPool = 23;

// Holds what the process keeps between inputs. Objects and clients are built on addresses inside
// it, so records sit behind unique_ptr and the collision data in a list, where growth moves no
// element.
struct World {
    std::unique_ptr<testsupport::ThreadFrameStack> frameStack;
    physics::PoolLimits limits{64, 64, 0, 256, 0, 0};
    // Seven 8-byte slots, which Make fills with the address of limits.
    uint8_t settings[56] = {};
    std::vector<std::unique_ptr<goInstanceRecord>> records;
    std::vector<std::unique_ptr<goGameObject>> objects;
    std::list<CollisionClientData> data;
    goTemplateRecord templ{};
    lua_State* L = nullptr;
    // The walker: the animation server's context and a client over the walker set.
    uint8_t* set = nullptr;
    uint8_t* description = nullptr;
    std::vector<uint64_t> skeletonMemory;
    goTemplateRecord walkerTemplate{};
    goInstanceRecord walkerRecord{};
    std::unique_ptr<goGameObject> walker;
    anmContext* animContext = nullptr;
    anmClient* animation = nullptr;
};

/// The bytes in 64-byte aligned memory the process keeps.
uint8_t* Aligned(const std::vector<uint8_t>& bytes) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes are rounded up
    // to 128.
    auto* memory = static_cast<uint8_t*>(std::aligned_alloc(64, (bytes.size() + 63) & ~size_t(63)));
    if (memory == nullptr) std::abort();
    std::memcpy(memory, bytes.data(), bytes.size());
    return memory;
}

// Builds the walker from the bottom up: checked set and skeleton data, the template, the animation
// server and its context, the object, and last the client that ties set and object together. Each
// step uses the results of those before it.
void MakeWalker(World& world) {
    const std::vector<uint8_t> set = tools::anim::WalkerSetRecord();
    const std::vector<uint8_t> description =
        tools::anim::BuildSkeletonDescription(tools::anim::WalkerSkeleton());
    world.set = Aligned(set);
    world.description = Aligned(description);
    const char* why = "";
    // Both records are checked before anything is built on them. A failure here means the builders
    // and the checks disagree, not that the input was bad, so it aborts.
    if (!anmAnimSet_BindRecord(world.set, set.size(), &why) ||
        !anmSkeletonData_Check(world.description, uint32_t(description.size()), &why))
        std::abort();
    // The words give the bound skeleton 8-byte alignment. The division rounds down and the 2 makes
    // up for it: 100 bytes give 12 + 2 words, or 112 bytes. The vector must not be resized after
    // the bind.
    world.skeletonMemory.assign(
        anmSkeletonData_BoundBytes(world.description, uint32_t(description.size())) / 8 + 2, 0);
    world.walkerTemplate.typeWord = 0x10010001u;
    world.walkerTemplate.flags = kGoTemplateHasSkeleton;
    world.walkerTemplate.skeletonData = anmSkeletonData_BindInto(
        world.skeletonMemory.data(), world.description, uint32_t(description.size()));
    world.walkerTemplate.guid = Guid{5, 6, 7, 8};
    auto* server = new anmServer; // the process's
    server->Register();
    anmObjectHooks_Install(true);
    svrMultiClientParm contextParm{};
    contextParm.typeWord = 0x80000002u;
    // Stays open until the function returns, so the context and the client are both created and
    // activated inside it.
    svrImmediateScope immediate;
    world.animContext = static_cast<anmContext*>(server->Create(&contextParm, nullptr));
    if (world.animContext == nullptr) std::abort();
    server->Activate(world.animContext);
    world.walkerRecord.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::strncpy(world.walkerRecord.name, "GO_Walker", sizeof world.walkerRecord.name - 1);
    world.walkerRecord.templateRecord = &world.walkerTemplate;
    // The record and its template are complete and the object hooks installed before the object is
    // constructed from them.
    world.walker = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&world.walkerRecord),
                                                  nullptr, nullptr);
    world.walker->stateFlags |= kSvrStateActive;
    world.animation = static_cast<anmClient*>(world.animContext->AddClientToContext(
        reinterpret_cast<const svrClientParm*>(world.set), world.walker.get()));
    if (world.animation == nullptr) std::abort();
    world.animContext->ActivateClient(world.animation);
}

// Runs once, on the first input that passes the size check. Memory and the frame region come
// first, then the worker, physics and the Lua classes, since the boxes, the Lua state and the
// walker are built on them.
World* Make() {
    static World world;
    physicstest::StartMemory();
    if (!FrameRegion_Init(8u << 20)) std::abort();
    // One worker for the deferred queries' job, for the life of the process.
    Scheduler_SetThreadSlot(0);
    if (!Scheduler_Start(1, std::aligned_alloc(16384, Scheduler_MemorySize(1)))) std::abort();
    world.frameStack = std::make_unique<testsupport::ThreadFrameStack>(1u << 20);
    // Every slot refers to the same limits. memcpy is used because settings is a plain byte array
    // with no promise of 8-byte alignment.
    for (uint32_t i = 0; i < 7; ++i) {
        const uint64_t ref = reinterpret_cast<uint64_t>(&world.limits);
        std::memcpy(world.settings + 8 * i, &ref, 8);
    }
    Physics_CreateInHeapScope(world.settings, [](const void*, uint32_t) { return true; });
    FrameClock_Init();
    LuaCodeSideClasses_Register();
    LuaVectorClassInit();
    LuaGameObjectClassInit();
    LuaWorldClassInit();
    if (!GameObjectPool_CreateWithId(kPool)) std::abort();
    world.templ.guid = Guid{1, 2, 3, 4};
    // Three boxes along x, registered and active; the last one is the applied states' object.
    for (int32_t i = 0; i < 3; ++i) {
        auto record = std::make_unique<goInstanceRecord>();
        record->typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
        // Elements 0, 4 and 8 are the diagonal of the rotation, which makes it the identity.
        // Element 9 is the x position, so the boxes stand at 3, 6 and 9.
        record->placement[0] = record->placement[4] = record->placement[8] = 1.0f;
        record->placement[9] = 3.0f * float(i + 1);
        record->templateRecord = &world.templ;
        world.objects.push_back(std::make_unique<goGameObject>(
            reinterpret_cast<const svrClientParm*>(record.get()), nullptr, nullptr));
        // Moving the unique_ptr leaves the record where it is, so the address the object was built
        // with still holds.
        world.records.push_back(std::move(record));
        goGameObject* object = world.objects.back().get();
        object->stateFlags |= kSvrStateActive;
        physicstest::RecordSpec spec;
        spec.shapes = {physicstest::Box(1, 1, 1)};
        const std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        // Loaded in place in the list, because the client created below is given this element's
        // address.
        world.data.emplace_back();
        if (CollisionClientData::Load(&world.data.back(), bytes.data(), bytes.size()) == nullptr)
            std::abort();
        CollisionClient* client = CollisionClient::Create(&world.data.back(), object, nullptr);
        if (client == nullptr || !client->AddToWorld()) std::abort();
        (void)GameObjectPool_Register(object, kPool, nullptr);
    }
    world.L = luaL_newstate();
    luaL_openlibs(world.L);
    LuaCreateMemoTables(world.L);
    // The casts give the braced list a single element type. The tables must be in the globals
    // before any input runs, as Call and PushValue look the classes up there by name.
    for (const LuaClassDesc* desc : {static_cast<const LuaClassDesc*>(&g_LuaClassVector),
                                     static_cast<const LuaClassDesc*>(&g_LuaClassWorld),
                                     static_cast<const LuaClassDesc*>(&g_LuaClassCollisionType),
                                     static_cast<const LuaClassDesc*>(&g_LuaClassGroundType)}) {
        lua_pushglobaltable(world.L);
        LuaPushModuleTable(desc, world.L, -1);
        lua_settop(world.L, 0);
    }
    // Scripts see the first box, while ApplyState changes the last one, so a restored state never
    // lands on the object the queries name.
    LuaPushGameObjectHandle(world.L, world.objects[0].get());
    lua_setglobal(world.L, "box");
    MakeWalker(world);
    return &world;
}

/// The fuzz bytes, read front to back; zeros once spent.
struct Bytes {
    const uint8_t* at;
    size_t left;
    uint8_t Next() {
        if (left == 0) return 0;
        --left;
        return *at++;
    }
    // Eighths of a signed byte cover -16 to 15.875, a range that takes in all three boxes. Byte 24
    // gives 3.0, the x of the first.
    float Float() {
        const int8_t v = static_cast<int8_t>(Next());
        return float(v) / 8.0f;
    }
};

// Indexed by a byte modulo the length, so a new entry changes how stored inputs read.
constexpr const char* kKeys[] = {"GeometrySet",         "FindAnything",     "ExcludeGameObject",
                                 "EntityType",          "CollidesWith",     "AcceptMaterialFlags",
                                 "RejectMaterialFlags", "SourceGameObject", "Other"};
// Names for the flag classes, with variants that differ only in case, such as kPlayer and kplayer,
// and texts that belong to neither.
constexpr const char* kNames[] = {"kPlayer",   "kAI",     "kEnvironment", "kInvisbleBarrier", "kGT_ALL",
                                  "kGT_Death", "kplayer", "Entity",       "eNtItY",           "Visibility",
                                  "3",         ""};

// Up to 23 arbitrary bytes, zeros included, pushed with an explicit length because no terminator
// is written.
void PushText(lua_State* L, Bytes& in) {
    char text[24];
    const size_t n = in.Next() % sizeof text;
    for (size_t i = 0; i < n; ++i) text[i] = static_cast<char>(in.Next());
    lua_pushlstring(L, text, n);
}

/// One fuzzed value on the stack.
void PushValue(lua_State* L, Bytes& in, int depth) {
    switch (in.Next() % 9) {
    case 0:
        lua_pushnumber(L, double(static_cast<int32_t>(in.Next() << 24 | in.Next() << 8 | in.Next())) / 7.0);
        break;
    case 1:
        PushText(L, in);
        break;
    case 2:
        lua_pushstring(L, kNames[in.Next() % std::size(kNames)]);
        break;
    case 3:
        lua_pushboolean(L, in.Next() & 1);
        break;
    case 4:
    case 5: {
        // A flag value from names, or from a table of truths.
        const LuaClassDesc* desc = (in.Next() & 1) ? &g_LuaClassCollisionType : &g_LuaClassGroundType;
        uint32_t bits = 0;
        const int32_t names = in.Next() % 4;
        // The class table stays below the function during the call, so both ways out have to take
        // it off again to leave a single value.
        lua_getglobal(L, desc->m_name);
        lua_getfield(L, -1, "New");
        for (int32_t i = 0; i < names; ++i) PushValue(L, in, depth + 1);
        // On failure the error text and the class table are popped and an empty flag value takes
        // their place, so the caller still finds one value.
        if (lua_pcall(L, names, 1, 0) != LUA_OK) {
            lua_pop(L, 2);
            (void)LuaPushFlagBox(L, desc, bits);
            return;
        }
        // Takes the class table out from under the result.
        lua_remove(L, -2);
        return;
    }
    case 6:
        // PushParams starts at depth 1, so its tables can nest one level further; at depth 3 the
        // value becomes nil.
        if (depth < 3) {
            lua_newtable(L);
            const int32_t n = in.Next() % 4;
            for (int32_t i = 0; i < n; ++i) {
                // The value is read and pushed before its key byte, since lua_setfield takes the
                // value from the top with the table just below.
                PushValue(L, in, depth + 1);
                lua_setfield(L, -2, kKeys[in.Next() % std::size(kKeys)]);
            }
            return;
        }
        lua_pushnil(L);
        return;
    case 7:
        lua_getglobal(L, "box");
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

// Up to nine entries. Keys may repeat, in which case the last value stands, and a nil value
// removes the key again.
void PushParams(lua_State* L, Bytes& in) {
    lua_newtable(L);
    const int32_t n = in.Next() % 10;
    for (int32_t i = 0; i < n; ++i) {
        PushValue(L, in, 1);
        lua_setfield(L, -2, kKeys[in.Next() % std::size(kKeys)]);
    }
}

void PushPoint(lua_State* L, Bytes& in) {
    // About one byte in sixteen has its low four bits clear. A spent input reads as 0 and takes
    // this way too, ending up as the number 0.
    if ((in.Next() & 15) == 0) {
        PushValue(L, in, 2); // sometimes not a Vector at all
        return;
    }
    float* v = LuaNewVector(L);
    // The comma operators fix the order, so the bytes are read as x, then y, then z.
    v[0] = in.Float(), v[1] = in.Float(), v[2] = in.Float();
}

// Runs one script call in protected mode, with arguments in the order the native expects. Picks 0
// to 2 modulo 8 are the immediate queries, 3 to 5 the deferred ones, 6 and 7 the New of the two
// flag classes.
void Call(World* world, Bytes& in, uint8_t pick) {
    lua_State* L = world->L;
    static constexpr const char* kNatives[] = {
        "RaycastCollision",         "SpherecastCollision",         "SphereCollision",
        "DeferredRaycastCollision", "DeferredSpherecastCollision", "DeferredSphereCollision"};
    const int32_t which = pick % 8;
    if (which >= 6) {
        lua_getglobal(L, which == 6 ? "CollisionType" : "GroundType");
        lua_getfield(L, -1, "New");
        const int32_t n = in.Next() % 5;
        for (int32_t i = 0; i < n; ++i) PushValue(L, in, 1);
        (void)lua_pcall(L, n, 1, 0);
        lua_settop(L, 0);
        return;
    }
    lua_getglobal(L, "World");
    lua_getfield(L, -1, kNatives[which]);
    int n = 0;
    // Deferred queries take an object and a text ahead of the usual arguments. Three times in four
    // the object is the real box, so that most calls get past it.
    if (which >= 3) {
        if (in.Next() & 3)
            lua_getglobal(L, "box");
        else
            PushValue(L, in, 2);
        PushText(L, in);
        n += 2;
    }
    // Kind 0 is a ray with two points, 1 a sphere cast with two points and a radius, 2 a sphere
    // with one point and a radius. Pick 12 gives 12 % 8 = 4 and kind 1: object, text, two points,
    // radius and table, six arguments.
    const int32_t kind = which % 3;
    PushPoint(L, in);
    ++n;
    if (kind != 2) {
        PushPoint(L, in);
        ++n;
    }
    if (kind != 0) {
        if (in.Next() & 7)
            lua_pushnumber(L, in.Float());
        else
            PushValue(L, in, 2);
        ++n;
    }
    PushParams(L, in);
    ++n;
    (void)lua_pcall(L, n, LUA_MULTRET, 0);
    // Drops the World table along with the results or the error text, whichever the call left.
    lua_settop(L, 0);
}

// Reads one saved state from the remaining bytes, applies it as a level load would, lets the
// animation run once and then puts the object back.
void ApplyState(World* world, Bytes& in, uint8_t pick) {
    std::vector<uint8_t> bytes(in.at, in.at + in.left); // exact size: ASan sees an overread
    in.left = 0;
    // An empty vector's data() need not be null, so the empty case is passed as null explicitly.
    SaveBitReader reader(bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()));
    tb::ScopedStandardBookmarkAllocator joints;
    reader.allocator = &joints;
    GOState_SaveListItem item;
    // A state that does not read is dropped before any object is touched, so there is nothing to
    // put back.
    if (!item.ReadBits(reader)) return;
    const bool walker = (pick & 2) != 0;
    goGameObject* object = walker ? world->walker.get() : world->objects.back().get();
    // Arbitrary bytes would hardly ever hit a real clip hash. First byte 7 means the walker with
    // its own clip, 3 the walker with the id as read, and 5 a box, for which bit 2 has no effect.
    if (walker && (pick & 4) != 0) item.animId = world->animation->set->GetAnimation(0)->nameHash;
    SavedState_BeginLevel(nullptr);
    (void)SavedState_ApplyToObject(nullptr, object, item);
    // Comes after the object's own state has been applied, as a separate step of the load.
    SavedState_ApplyAttachments();
    // Ticks the clients before applying the poses, so the poses come from the restored animation.
    if (anmServer* server = anmServer_Get()) {
        server->TickQueuedClients();
        server->ApplyQueuedPoses();
    }
    // The next input finds it where the package put it.
    object->transform.local = Mat44_Identity();
    // The 9 is the third box's x from Make, 3 * (2 + 1), and has to follow it if the spacing
    // changes.
    object->transform.local.r[3] = Vec4_Set(9.0f, 0.0f, 0.0f, 1.0f);
    object->transform.node.Touch();
    // Both the playing clips and the rate would otherwise carry over and make a result depend on
    // earlier inputs.
    if (walker) {
        world->animation->StopAll();
        world->animation->rate = 1.0f;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no first byte to choose a branch, so it is turned away before data[0] is
    // read.
    if (size == 0 || size > 4096) return 0;
    static World* world = Make();
    FrameStackAllocator* stack = &world->frameStack->stack;
    // Remembered before any work, for the comparison at the end that shows whether every user of
    // the frame stack gave its memory back.
    const int32_t offset = stack->offset;
    Bytes in{data + 1, size - 1};
    const uint8_t pick = data[0];
    if (pick & 1) {
        ApplyState(world, in, pick);
    } else {
        // The first byte only chose this branch; each call reads a pick of its own. At most four
        // run, fewer if the bytes give out.
        for (int32_t calls = 0; calls < 4 && in.left != 0; ++calls) Call(world, in, in.Next());
        // Results go to a callback that drops them, so finishing the queries runs no script. It is
        // set before the start so that it is in place when they finish.
        CollisionDeferred_SetDelivery(
            [](const DeferredCollisionTarget&, bool, const collision::QueryHit&) {});
        CollisionDeferred_Start();
        CollisionDeferred_Finish();
        CollisionDeferred_Reset();
    }
    FrameRegion_Swap();                        // the frame's job records go with it, as at a frame's end
    if (stack->offset != offset) std::abort(); // a query kept frame memory
    static uint32_t inputs = 0;
    // Each input leaves boxes and tables behind in the shared Lua state. A full collection on
    // every one would be slow, so it happens on each 256th.
    if (++inputs % 256 == 0) lua_gc(world->L, LUA_GCCOLLECT, 0);
    return 0;
}
