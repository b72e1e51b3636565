// What a synchronised move reads of plain objects over the game's hooks: the clip end reaches
// the object's script ("OnSyncAnimComplete" with the object, protected: an error is logged under
// the hook's name and the stack is left as it was; its requests run before the call returns; an
// object without the function or without a script hears nothing), and its skeleton's joints by
// name and pose.
#include "lua/tests/lua_test_support.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/sync_move.h"
#include "lua/lua_context.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace {

using luatest::LogCapture;
using luatest::TestClient;
using luatest::TestHeap;
using luatest::World;
using luatest::WorldScope;

constexpr int32_t kPool = 31;

// A skeleton over its own arrays: joint 0 the root, then the named joints, each a child of the
// root with its local pose.
struct TestSkeleton {
    // Holds raw pointers into the three vectors below, so those must not grow after construction,
    // and a copy of this struct would still point at the original's arrays.
    anmSkeleton skeleton;
    std::vector<uint64_t> names;
    std::vector<int16_t> parents;
    std::vector<Mat44> matrices; // the locals, then the worlds
    TestSkeleton(std::initializer_list<std::pair<const char*, Mat44>> joints) {
        names.push_back(StringHash64NoCase("root"));
        parents.push_back(-1);
        // The root is identity and is every other joint's parent, so a joint's world matrix equals
        // its local one.
        std::vector<Mat44> locals{Mat44_Identity()};
        for (const auto& [name, local] : joints) {
            names.push_back(StringHash64NoCase(name));
            parents.push_back(0);
            locals.push_back(local);
        }
        matrices = locals;
        // The second half is a plain copy of the first. With two named joints there are 3 joints
        // and 6 matrices: locals at 0 to 2, worlds at 3 to 5.
        matrices.insert(matrices.end(), locals.begin(), locals.end());
        // The pointers are taken once the vectors have their final size, because a later push_back
        // could move the storage away from under them.
        skeleton.jointNameHashes = names.data();
        skeleton.parents = parents.data();
        skeleton.jointCount = uint16_t(names.size());
        skeleton.matrices = matrices.data();
    }
};

Mat44 ScaledAt(float scale, float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    // Scales the three axis rows and leaves the position alone: ScaledAt(2, 0, 0, 2) has axes of
    // length 2 and its origin at z = 2, not 4.
    for (int r = 0; r < 3; ++r) m.r[r] = Vec4_Scale(m.r[r], scale);
    m.r[3] = Vec4_Set(x, y, z, 1.0f);
    return m;
}

// Leaves a mark when the queue executes it, which makes the moment a script's request runs visible
// among the other calls. It holds the number by value because it runs after Told has pushed it.
struct NoteRequest : RequestWithType<NoteRequest> {
    explicit NoteRequest(int n) : number(n) {}
    void Execute(RequestContext*) override {
        World::Current().calls.push_back("request " + std::to_string(number));
    }
    int number;
};

// Notes the object it is told of and posts a request that notes the same number.
int Told(lua_State* L) {
    const int n = World::TableNumber(L, 1, "object");
    World::Current().calls.push_back("told " + std::to_string(n));
    // Queued, not executed here, so "told n" comes before "request n" in the log.
    LuaGetRequestQueue(L)->Push(NoteRequest(n));
    return 0;
}

constexpr char kHeard[] = "function OnSyncAnimComplete(self) Told(self) end";
constexpr char kRaises[] = "function OnSyncAnimComplete(self) error('clip end refused') end";
// Defines a different hook, so this client has a script but no OnSyncAnimComplete. Had OnStart
// been called by mistake, it would show up as a "told" entry.
constexpr char kDeaf[] = "function OnStart(self) Told(self) end";

class SyncObjectHooksTest : public testing::Test {
protected:
    // Objects 2 to 4 get a client each, running kHeard, kRaises and kDeaf in that order, while
    // object 5 gets none and serves as the object without a script. All four are registered in the
    // pool, which the tests rely on to get handles for them.
    void SetUp() override {
        luatest::StartMemory();
        world = std::make_unique<WorldScope>();
        parm.typeWord = 0x80000013;
        context = std::make_unique<LuaContext>(&parm);
        context->started = true;
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
        const char* scripts[] = {kHeard, kRaises, kDeaf};
        for (int i = 0; i < 3; ++i) {
            clients[i] = std::make_unique<TestClient>(&heap.heap, kLuaClientObject, World::MakeObject(2 + i));
            clients[i]->Attach(context.get());
            lua_register(clients[i]->state, "Told", &Told);
            ASSERT_EQ(clients[i]->Run(scripts[i]), "");
            // Makes the client the one the test world holds for that object; clients[i] belongs to
            // object 2 + i.
            World::Current().objectClients[2 + i] = clients[i].get();
        }
        for (int n = 2; n <= 5; ++n)
            ASSERT_TRUE(GameObjectPool_Register(World::MakeObject(n), kPool, nullptr));
        ms::SyncMove_InstallGameHooks();
    }
    // Undoes the setup from the outside in: the hooks go first, the objects leave the pool before
    // its id is released, and the clients are destroyed before the context they are attached to.
    void TearDown() override {
        ms::SyncMoveHooks_Install(nullptr);
        ms::SyncAlignHooks_Install(nullptr);
        for (int n = 2; n <= 5; ++n) GameObjectPool_Unregister(World::MakeObject(n));
        GameObjectPool_ReleaseId(kPool, false);
        for (auto& client : clients) client.reset();
        context.reset();
        world.reset();
    }
    static uint64_t Handle(int n) { return GameObjectId_Of(World::MakeObject(n)); }

    std::unique_ptr<WorldScope> world;
    svrMultiClientParm parm;
    std::unique_ptr<LuaContext> context;
    TestHeap heap{1 << 20};
    std::unique_ptr<TestClient> clients[3];
};

TEST_F(SyncObjectHooksTest, TheObjectsScriptHearsOfItsClipsEndUnderTheProtectedCallRules) {
    const ms::SyncAlignHooks& hooks = ms::SyncAlignHooks_Installed();
    ASSERT_NE(hooks.wantsCompletion, nullptr);
    ASSERT_NE(hooks.notifyComplete, nullptr);
    // Object 4 is included although its script lacks the function: the answer depends on having a
    // script, and the missing function matters only when the notification is made.
    for (int n = 2; n <= 4; ++n) EXPECT_TRUE(hooks.wantsCompletion(Handle(n))) << n;
    EXPECT_FALSE(hooks.wantsCompletion(Handle(5))) << "no script";
    EXPECT_FALSE(hooks.wantsCompletion(0));

    hooks.notifyComplete(Handle(2));
    EXPECT_EQ(World::Current().calls.back(), "request 2") << "the script's request ran within the call";
    std::vector<std::string> heard;
    // The test world also logs its client lookups. Dropping the entries that start with that name
    // leaves what the script and its request did.
    for (const std::string& call : World::Current().calls)
        if (call.rfind("findGameObjectClient", 0) != 0) heard.push_back(call);
    EXPECT_EQ(heard, (std::vector<std::string>{"told 2", "request 2"}));

    // Cleared so that the closing loop sees just the calls made for objects 3, 4, 5 and handle 0.
    World::Current().calls.clear();
    // Measured before the raising script runs: a protected call that fails leaves an error value
    // on the stack, and it must be popped for the height to match again.
    const int height = lua_gettop(clients[1]->state);
    {
        LogCapture log;
        hooks.notifyComplete(Handle(3));
        EXPECT_TRUE(log.Contains("Lua: hook 'OnSyncAnimComplete' of ")) << log.All();
        EXPECT_TRUE(log.Contains("clip end refused"));
    }
    EXPECT_EQ(lua_gettop(clients[1]->state), height);
    hooks.notifyComplete(Handle(4)); // no such function: nothing is called
    hooks.notifyComplete(Handle(5));
    hooks.notifyComplete(0);
    // Lookups are allowed, but nothing else may be logged: neither the failed hook nor the three
    // silent cases reached Told or queued a request.
    for (const std::string& call : World::Current().calls)
        EXPECT_EQ(call.rfind("findGameObjectClient", 0), 0u) << call;
}

TEST_F(SyncObjectHooksTest, AReferenceIsMetWhereItsSkeletonsRootMotionTakesIt) {
    const ms::SyncAlignHooks& hooks = ms::SyncAlignHooks_Installed();
    ASSERT_NE(hooks.pendingRoot, nullptr);
    const uint64_t reference = Handle(5);
    goGameObject* object = World::MakeObject(5);
    object->transform.local = Mat44_Identity();
    object->transform.local.r[3] = Vec4_Set(1.0f, 0.0f, 0.0f, 1.0f);
    // The local matrix was written directly, so the node has to be told that it changed before its
    // world placement is read.
    object->transform.node.MarkChanged();
    TestSkeleton bones({{"hand", Mat44_Identity()}});
    // A quarter turn and half a metre on along its own z, as the pose application took it out.
    bones.skeleton.rootMotion = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0),
                                               Vec4_Set(1, 0, 0, 0), Vec4_Set(0, 0, 0.5f, 1));
    // Builds the alignment with a fresh record on each call, so nothing carries over between the
    // two comparisons. The five numbers are the position followed by the x and z of the forward
    // axis.
    const auto frameOf = [&] {
        ms::SyncMove record(reference);
        ms::SyncAlignment alignment;
        record.BuildAlignment(reference, 0, &alignment);
        const Vec4 p = alignment.world.r[3], z = alignment.world.r[2];
        return std::vector<float>{Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p), Vec4_GetX(z), Vec4_GetZ(z)};
    };
    // Its place and forward axis: at x = 1 facing +z.
    const std::vector<float> still = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f},
                             advanced = {1.0f, 0.0f, 0.5f, 1.0f, 0.0f};
    Mat44 root;
    EXPECT_FALSE(hooks.pendingRoot(reference, &root)) << "no skeleton";
    object->skeleton = &bones.skeleton;
    // rootMotion is already filled in at this point, so the refusal comes from the zero joint not
    // being set.
    EXPECT_FALSE(hooks.pendingRoot(reference, &root)) << "a skeleton without a zero joint takes none out";
    EXPECT_EQ(frameOf(), still);
    bones.skeleton.zeroJoint = 0;
    ASSERT_TRUE(hooks.pendingRoot(reference, &root));
    // A bytewise comparison: the hook hands out the stored root motion unchanged, without
    // combining it with the object's placement.
    EXPECT_EQ(std::memcmp(&root, &bones.skeleton.rootMotion, sizeof root), 0);
    // The object stands at (1, 0, 0) with identity axes, so the root motion's step of 0.5 along z
    // puts it at (1, 0, 0.5), and its turned z row (1, 0, 0) makes it face +x.
    EXPECT_EQ(frameOf(), advanced) << "never placed by a motion: ahead by its root motion";
    // The skeleton lives on this test's stack while the object is used again in TearDown, so the
    // pointer is cleared before it dangles.
    object->skeleton = nullptr;
}

TEST_F(SyncObjectHooksTest, AnObjectsJointsAreFoundByNameAndReadRigidFromItsPose) {
    const ms::SyncAlignHooks& hooks = ms::SyncAlignHooks_Installed();
    ASSERT_NE(hooks.jointNamed, nullptr);
    ASSERT_NE(hooks.jointMatrix, nullptr);
    ASSERT_NE(hooks.syncJoint, nullptr);
    // The root takes index 0, which makes "hand" joint 1 and "SynchJoint" joint 2; the
    // expectations below use these indices.
    TestSkeleton bones(
        {{"hand", ScaledAt(2.0f, 0.0f, 0.0f, 2.0f)}, {"SynchJoint", ScaledAt(1.0f, 0.0f, 1.0f, 0.0f)}});
    const uint64_t object = Handle(5);
    Mat44 pose;
    EXPECT_EQ(hooks.jointNamed(object, StringHash64NoCase("hand")), -1) << "no skeleton";
    EXPECT_EQ(hooks.syncJoint(object), -1);
    EXPECT_FALSE(hooks.jointMatrix(object, 1, &pose));
    World::MakeObject(5)->skeleton = &bones.skeleton;
    EXPECT_EQ(hooks.jointNamed(object, StringHash64NoCase("HAND")), 1) << "names match without case";
    EXPECT_EQ(hooks.jointNamed(object, StringHash64NoCase("grip")), -1);
    EXPECT_EQ(hooks.jointNamed(object, 0), -1);
    // Found without the caller giving a name, unlike jointNamed.
    EXPECT_EQ(hooks.syncJoint(object), 2);
    ASSERT_TRUE(hooks.jointMatrix(object, 1, &pose));
    // The hand was built with axes of length 2. Making it rigid brings them back to length 1 but
    // keeps its position, so z is still 2.
    EXPECT_TRUE(Mat44_IsOrthonormal(pose)) << "made rigid";
    EXPECT_FLOAT_EQ(Vec4_GetX(pose.r[0]), 1.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(pose.r[3]), 2.0f) << "an object's size is 1";
    ASSERT_TRUE(hooks.jointMatrix(object, 2, &pose));
    EXPECT_FLOAT_EQ(Vec4_GetY(pose.r[3]), 1.0f);
    // Three joints make 3 the first index past the end. The -1 tried next is also what a failed
    // name lookup answers, so passing that result straight on is refused too.
    EXPECT_FALSE(hooks.jointMatrix(object, 3, &pose)) << "outside the skeleton";
    EXPECT_FALSE(hooks.jointMatrix(object, -1, &pose));
    World::MakeObject(5)->skeleton = nullptr;
}

} // namespace
