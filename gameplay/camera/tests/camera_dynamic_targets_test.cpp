// Dynamic camera targets: the 64 pooled objects, "AddAimAssist" hanging one on a creature from a
// Lua table, "RemoveAimAssist" and a context going away taking them back, and the exhaustion,
// full-pool and bad-table errors leaving the pool as it was.
#include "gameplay/camera/camera_dynamic_targets.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/detail/go_skeleton_desc.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameobjects/tests/go_package_fixture.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/tests/camera_test_support.h"

#include <lua.hpp>

#include <memory>
#include <string>

namespace {

using namespace gotest;

// Drives the pooled camera targets through a real object server, a constructed package holding one
// creature template, and a fresh Lua state. A test first fills the pool with
// CreateDynamicTargetPool, then hangs and unhangs targets through Call, which runs the binding as
// a script would. The outcome is read from two sides: DynamicTargetsInUse counts what hangs on a
// creature, FreeTargets what waits in the spawn pool. Errors and releases have to leave both
// counts as they were before the attach. SetUp and TearDown pair the pushed package, the camera
// server and object pool 0 around each test.
class DynamicTargetsTest : public GoServerTest {
protected:
    void SetUp() override {
        GoServerTest::SetUp();
        dc::InstallSchema();
        wad = LoadAndConstruct(
            LevelPackage([](tools::WadWriter&) {}, true,
                         [](tools::WadWriter& w) { w.ClientParm("TPL_Wolf", G(0x900), TemplateRecord()); }));
        ASSERT_NE(wad, nullptr);
        wolf = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "TPL_Wolf"));
        ASSERT_NE(wolf, nullptr);
        // Balanced by the PopContext in TearDown.
        wads->PushContext(wad);
        cameras = new camera::Server;
        cameras->Register();
        // The low bits carry the server id and the context bit marks the parm as a context. The
        // parm is a fixture member, so its address stays valid for the whole test.
        contextParm.typeWord = kSvrContextBit | camera::kServerId;
        context = static_cast<camera::Context*>(
            static_cast<svrContextBase*>(cameras->Create(&contextParm, nullptr)));
        ASSERT_NE(context, nullptr);
        cameras->Activate(context);
        // Attaching registers the hung object in pool 0, so without this pool each AddAimAssist
        // would end in an error.
        ASSERT_TRUE(GameObjectPool_CreateWithId(0));
        L = luaL_newstate();
    }
    void TearDown() override {
        // An ASSERT in SetUp returns early and TearDown still runs, so the Lua state and the
        // package may be null here.
        if (L != nullptr) lua_close(L);
        if (wad != nullptr) wads->PopContext();
        // The targets go first, while object pool 0, the package's objects and the camera server
        // their clients belong to still exist.
        camera::DestroyDynamicTargetPool();
        GameObjectPool_ReleaseId(0, false);
        GoServerTest::TearDown();
        // The table entry is cleared before the server is deleted, so the table never holds a
        // dangling pointer.
        svrServerTable[camera::kServerId] = nullptr;
        delete cameras;
    }
    goGameObject* MakeWolf() { return goServer_ObjectOf(server->Create(wolf, nullptr)); }
    // Answers -1 when the template has no spawn pool, which keeps a missing pool apart from one
    // that is used up and answers 0.
    int32_t FreeTargets() const {
        const goSpawnPool* pool = goGameObject_FindSpawnPool(camera::DynamicTargetTemplate());
        return pool != nullptr ? int32_t(pool->free) : -1;
    }

    // Calls "AddAimAssist" (detach false) or "RemoveAimAssist" under a protected call, with the
    // table the Lua source returns as argument 2. Answers the call's status; `error` keeps the
    // message.
    int Call(goGameObject* creature, const char* table, bool detach = false) {
        // Drops what the previous call left on the stack. The indices used below count from an
        // empty stack.
        lua_settop(L, 0);
        // The creature and the detach flag travel as upvalues 1 and 2, which leaves the argument
        // slots to the binding under test.
        lua_pushlightuserdata(L, creature);
        lua_pushboolean(L, detach ? 1 : 0);
        lua_pushcclosure(
            L,
            [](lua_State* l) -> int {
                auto* who = static_cast<goGameObject*>(lua_touserdata(l, lua_upvalueindex(1)));
                if (lua_toboolean(l, lua_upvalueindex(2)) != 0) {
                    lua_pushboolean(l, camera::DetachDynamicTargets(l, who) ? 1 : 0);
                    return 1;
                }
                // The binding's return value is passed on as the number of Lua results, and an
                // error it raises unwinds to the lua_pcall below.
                return camera::AttachDynamicTarget(l, who);
            },
            2);
        // Fills argument 1, so that the table lands at index 2, where the binding reads it.
        lua_pushnil(L);
        EXPECT_EQ(luaL_loadstring(L, (std::string("return ") + table).c_str()), LUA_OK);
        // Unprotected: the table text itself must evaluate without an error. Only the binding's
        // own errors are meant to be caught.
        lua_call(L, 0, 1);
        const int status = lua_pcall(L, 2, 1, 0);
        // Copied into a std::string because the next call clears the stack that holds the message.
        error = status != LUA_OK && lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        // True only for a boolean true, so a failed call and a detach that found nothing both read
        // as false; the status tells them apart.
        result = status == LUA_OK && lua_isboolean(L, -1) && lua_toboolean(L, -1) != 0;
        return status;
    }

    wadContext* wad = nullptr;
    const svrClientParm* wolf = nullptr;
    svrMultiClientParm contextParm{};
    camera::Server* cameras = nullptr;
    camera::Context* context = nullptr;
    lua_State* L = nullptr;
    std::string error;
    bool result = false;
};

// Walks the object's clients of the camera server and picks the first of the target kind, or
// answers null. The cast goes through dc::ClientBase, the base that links goClient to
// camera::Target.
camera::Target* TargetOf(goGameObject* object) {
    for (goClient* c = object->FirstClient(camera::kServerId); c != nullptr; c = c->objectLink)
        if (c->Kind() == camera::kClientKindTarget)
            return static_cast<camera::Target*>(static_cast<dc::ClientBase*>(c));
    return nullptr;
}

TEST_F(DynamicTargetsTest, SixtyFourTargetsWithRecordsOfTheirOwnWaitInThePool) {
    EXPECT_EQ(camera::CreateDynamicTargetPool(wad, context), camera::kDynamicTargetCount);
    // The answer is the number of objects newly made, so a repeated call gives 0 and leaves the
    // pool at 64.
    EXPECT_EQ(camera::CreateDynamicTargetPool(wad, context), 0) << "made once";
    EXPECT_EQ(FreeTargets(), camera::kDynamicTargetCount);
    const auto* templ = camera::DynamicTargetTemplate();
    ASSERT_NE(templ, nullptr);
    // The first component is reached through head->next, not the head itself.
    const PooledListNode* head = reinterpret_cast<const goTemplateRecord*>(templ)->components;
    const auto* parm = static_cast<const dc::ClientBase::ClientParmBase*>(head->next->value);
    // The type word packs the server id into bits 0 to 15 and the client kind into bits 16 to 23.
    EXPECT_EQ(parm->typeWord & 0xFFFFu, camera::kServerId);
    EXPECT_EQ((parm->typeWord >> 16) & 0xFFu, camera::kClientKindTarget);
    EXPECT_NE(parm->typeWord & (1u << 28), 0u);
    EXPECT_EQ(int16_t(parm->animChannelFirst), camera::kTargetJointModelRoot);
    EXPECT_STREQ(parm->name, camera::kDynamicTargetParmName);

    // Both are held at once, since taking, releasing and taking again could hand out the same
    // object twice.
    goGameObject* a = goGameObject_AcquireFromPool(templ);
    goGameObject* b = goGameObject_AcquireFromPool(templ);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    camera::Target* ta = TargetOf(a);
    camera::Target* tb = TargetOf(b);
    ASSERT_TRUE(ta != nullptr && tb != nullptr);
    EXPECT_NE(ta->data, tb->data) << "each its own record";
    // Writing one creature's values must not reach the parm's shared defaults either.
    EXPECT_NE(static_cast<const void*>(ta->data), parm->defaultData);
    EXPECT_EQ(ta->data->Radius, camera::DefaultTargetRecord().Radius);
    goGameObject_Release(a);
    goGameObject_Release(b);
}

TEST_F(DynamicTargetsTest, AddAimAssistHangsATargetOnTheCreatureAndRemoveTakesItBack) {
    ASSERT_EQ(camera::CreateDynamicTargetPool(wad, context), camera::kDynamicTargetCount);
    goGameObject* creature = MakeWolf();
    ASSERT_NE(creature, nullptr);
    // An unknown key is ignored; a joint the creature lacks hangs the target from its root.
    ASSERT_EQ(Call(creature, "{ Radius = 2.5, AimSphereRadius = 1, Joint = 'Head', Bogus = 3 }"), LUA_OK)
        << error;
    EXPECT_EQ(camera::DynamicTargetsInUse(), 1);
    EXPECT_EQ(FreeTargets(), camera::kDynamicTargetCount - 1);
    goGameObject* hung = nullptr;
    // The hung target is itself a game object, so it appears among the creature's clients of the
    // object server.
    for (goClient* c = creature->FirstClient(kGoServerId); c != nullptr; c = c->objectLink)
        if (camera::IsDynamicTarget(static_cast<goGameObject*>(c))) hung = static_cast<goGameObject*>(c);
    ASSERT_NE(hung, nullptr) << "a child of the creature";
    EXPECT_EQ(hung->Parent(), creature);
    EXPECT_EQ(hung->transform.node.kind, kTransformParentModelRoot);
    EXPECT_TRUE(hung->IsActive());
    EXPECT_EQ(hung->poolId, 0) << "registered in pool 0";
    camera::Target* target = TargetOf(hung);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->data->Radius, 2.5f);
    // The value has to reach the live target as well as its record; checking only the record would
    // miss a target still running on the old radius.
    EXPECT_EQ(target->Radius, 2.5f);
    EXPECT_EQ(target->data->AimSphereRadius, 1.0f);
    EXPECT_STREQ(target->data->Name, camera::kDynamicTargetParmName) << "the table's text is not kept";

    // Another joint has nothing; the root has the one.
    ASSERT_EQ(Call(creature, "{ Joint = 'Tail' }", true), LUA_OK) << error;
    EXPECT_TRUE(result) << "'Tail' is not on the creature either: the root";
    EXPECT_EQ(camera::DynamicTargetsInUse(), 0);
    EXPECT_EQ(FreeTargets(), camera::kDynamicTargetCount);
    // The pointers stay usable after the detach because a pooled object is returned, not
    // destroyed.
    EXPECT_EQ(hung->Parent(), nullptr);
    EXPECT_EQ(target->State, camera::Target::kOff);
    EXPECT_EQ(target->data->Radius, camera::DefaultTargetRecord().Radius)
        << "the record is the default again";
    ASSERT_EQ(Call(creature, "{}", true), LUA_OK) << error;
    EXPECT_FALSE(result) << "nothing left to remove";
}

// One target taken back by its object (a script's RemoveTarget): unhung and free again; any other
// object is refused.
TEST_F(DynamicTargetsTest, OneTargetGoesBackByItsObject) {
    ASSERT_EQ(camera::CreateDynamicTargetPool(wad, context), camera::kDynamicTargetCount);
    goGameObject* creature = MakeWolf();
    ASSERT_NE(creature, nullptr);
    ASSERT_EQ(Call(creature, "{ Radius = 2 }"), LUA_OK) << error;
    goGameObject* hung = nullptr;
    for (goClient* c = creature->FirstClient(kGoServerId); c != nullptr; c = c->objectLink)
        if (camera::IsDynamicTarget(static_cast<goGameObject*>(c))) hung = static_cast<goGameObject*>(c);
    ASSERT_NE(hung, nullptr);
    // A live object that isn't from this pool and a null pointer are both refused by the answer,
    // and neither changes the counts.
    EXPECT_FALSE(camera::ReleaseDynamicTarget(creature)) << "no dynamic target";
    EXPECT_FALSE(camera::ReleaseDynamicTarget(nullptr));
    EXPECT_TRUE(camera::ReleaseDynamicTarget(hung));
    EXPECT_EQ(camera::DynamicTargetsInUse(), 0);
    EXPECT_EQ(FreeTargets(), camera::kDynamicTargetCount);
    EXPECT_EQ(hung->Parent(), nullptr);
    EXPECT_EQ(TargetOf(hung)->data->Radius, camera::DefaultTargetRecord().Radius);
}

TEST_F(DynamicTargetsTest, ErrorsTakeNothingAndTheSixtyFifthIsRefused) {
    ASSERT_EQ(camera::CreateDynamicTargetPool(wad, context), camera::kDynamicTargetCount);
    goGameObject* creature = MakeWolf();
    ASSERT_NE(creature, nullptr);
    // A field of the wrong type, a key that is not a string: a Lua error, nothing taken.
    for (const char* bad : {"{ Radius = 'far' }", "{ [1] = 2 }"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(Call(creature, bad), LUA_OK);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(FreeTargets(), camera::kDynamicTargetCount);
    }
    // Object pool 0 without a slot: the target goes back and the error names the pool.
    GameObjectPool_ReleaseId(0, false);
    EXPECT_NE(Call(creature, "{}"), LUA_OK);
    EXPECT_NE(error.find("object pool 0"), std::string::npos) << error;
    EXPECT_EQ(FreeTargets(), camera::kDynamicTargetCount);
    EXPECT_EQ(camera::DynamicTargetsInUse(), 0);
    // Made again for the attaches below and for the release in TearDown.
    ASSERT_TRUE(GameObjectPool_CreateWithId(0));

    // One creature may carry many targets, so a single wolf is enough to drain all 64.
    for (int i = 0; i < camera::kDynamicTargetCount; ++i)
        ASSERT_EQ(Call(creature, "{}"), LUA_OK) << i << error;
    EXPECT_NE(Call(creature, "{}"), LUA_OK);
    // Compared whole: the message must arrive exactly as the constant, with no position text in
    // front.
    EXPECT_EQ(error, camera::kDynamicTargetsExhausted);
    EXPECT_EQ(camera::DynamicTargetsInUse(), camera::kDynamicTargetCount);

    // The creature's context going away takes them all back.
    EXPECT_EQ(camera::ReleaseDynamicTargetsOfContext(
                  static_cast<svrContextBase*>(goGameObject_GetContext(creature))),
              camera::kDynamicTargetCount);
    EXPECT_EQ(camera::DynamicTargetsInUse(), 0);
    EXPECT_EQ(FreeTargets(), camera::kDynamicTargetCount);
    EXPECT_EQ(Call(creature, "{}"), LUA_OK) << "reused";
}

TEST_F(DynamicTargetsTest, ATargetLeftByAReleasedCreatureGoesBackBeforeTheNextIsTaken) {
    ASSERT_EQ(camera::CreateDynamicTargetPool(wad, context), camera::kDynamicTargetCount);
    goGameObject* gone = MakeWolf();
    goGameObject* next = MakeWolf();
    ASSERT_TRUE(gone != nullptr && next != nullptr);
    ASSERT_EQ(Call(gone, "{}"), LUA_OK) << error;
    {
        // The creature has to be gone by the end of this block, as the checks after it depend on
        // that.
        svrImmediateScope immediate;
        server->Deactivate(gone);
        server->Destroy(gone);
    }
    EXPECT_EQ(camera::DynamicTargetsInUse(), 0) << "hung on nothing";
    ASSERT_EQ(Call(next, "{}"), LUA_OK) << error;
    EXPECT_EQ(camera::DynamicTargetsInUse(), 1);
    // The first attach leaves 63 free. Reclaiming the orphan makes 64 and the new attach 63 again;
    // without the reclaim this would be 62.
    EXPECT_EQ(FreeTargets(), camera::kDynamicTargetCount - 1) << "the orphan went back first";
}

TEST_F(DynamicTargetsTest, ThePackageGoingAndTheShutDownTakeThemBack) {
    ASSERT_EQ(camera::CreateDynamicTargetPool(wad, context), camera::kDynamicTargetCount);
    const uint64_t name = StringHash64NoCase(camera::kDynamicTargetTemplateName);
    EXPECT_EQ(wad->registry->Find(name), camera::DynamicTargetTemplate()) << "found by name";
    const goSkeletonDesc* skeleton = camera::DynamicTargetSkeleton();
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->flags, kGoSkeletonDescBuilt | kGoSkeletonDescOwnsArrays)
        << "built, from a record without joints";
    EXPECT_TRUE(skeleton->joints.empty());
    goGameObject* creature = MakeWolf();
    ASSERT_NE(creature, nullptr);
    ASSERT_EQ(Call(creature, "{}"), LUA_OK) << error;
    ASSERT_EQ(Call(creature, "{}"), LUA_OK) << error;
    // A null package matches no target, so the two hung ones stay for the next line to count.
    EXPECT_EQ(camera::ReleaseDynamicTargetsOfPackage(nullptr), 0);
    EXPECT_EQ(camera::ReleaseDynamicTargetsOfPackage(wad), 2);
    EXPECT_EQ(camera::DynamicTargetsInUse(), 0);
    EXPECT_EQ(FreeTargets(), camera::kDynamicTargetCount);

    // At shut-down the hung ones come back, the objects go and the name with them.
    ASSERT_EQ(Call(creature, "{}"), LUA_OK) << error;
    // Fetched before the shut-down, because afterwards the template is null and there is nothing
    // left to look the pool up by.
    const goSpawnPool* pool = goGameObject_FindSpawnPool(camera::DynamicTargetTemplate());
    ASSERT_NE(pool, nullptr);
    // TearDown calls this again, so it must also cope with a pool that is already gone.
    camera::DestroyDynamicTargetPool();
    EXPECT_EQ(pool->free, 0u);
    EXPECT_EQ(wad->registry->Find(name), nullptr);
    EXPECT_EQ(camera::DynamicTargetTemplate(), nullptr);
    EXPECT_EQ(camera::DynamicTargetSkeleton(), nullptr);
    EXPECT_EQ(creature->FirstClient(kGoServerId), nullptr) << "nothing hangs on the creature";
    // With no pool left, an attach reports the same exhaustion error as a drained one.
    EXPECT_NE(Call(creature, "{}"), LUA_OK);
    EXPECT_EQ(error, camera::kDynamicTargetsExhausted);
}

} // namespace
