// The request model as scripts meet it (call order, a getter between two requests, targets that
// went away, deferred and failed scopes) and the placement requests' results on unparented and
// parented objects, with their saving notes.
#include "lua/api/object/lua_game_object_requests.h"

#include "core/system/assert.h"
#include "gameobjects/go_save_marks.h"
#include "lua/api/tests/api_test_support.h"

#include <cmath>
#include <string>

namespace {

using apitest::ApiTest;
using apitest::ExpectRow;
using apitest::Row;

// Rows 0 to 2 of the result are the object's axes in the world and row 3 is its position.
Mat44 World(goGameObject* object) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    return world;
}

// Hangs the child from the parent's model root.
void Hang(goGameObject* child, goGameObject* parent) {
    // The node is a local that only carries the attachment over to the child, so it is initialised
    // before use and destroyed once ReattachTo has read it.
    goTransformNode node;
    node.Init();
    node.AttachToObject(parent, 0xFFFF);
    child->ReattachTo(node);
    node.Destroy();
}

// Runs a queue made here: requests pushed by C++ directly.
void RunQueue(RequestQueue* queue) {
    // Push only queues. Nothing touches an object before ExecuteAll, which lets a test look at the
    // state in between.
    RequestContext context;
    queue->ExecuteAll(&context);
}

// Execute gets nothing but the context, so the object to destroy and the running fixture reach
// DestroyNowRequest through these two. Both must be set before its queue runs.
goGameObject* g_doomed = nullptr;
ApiTest* g_test = nullptr;

class PlacementTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        // Set anew for each test, since the test framework builds a fresh fixture object every
        // time.
        g_test = this;
    }
    void DestroyNow(goGameObject* object) { Destroy(object); }
    // DestroyNow is protected, and the request below is not derived from this fixture, so it needs
    // the friendship to call it.
    friend struct DestroyNowRequest;
};

// A request that destroys an object when it runs (as a destroy request does).
struct DestroyNowRequest : RequestWithType<DestroyNowRequest> {
    // The downcast holds only because PlacementTest::SetUp stored its own `this` in g_test. Queued
    // from a test on another fixture, it would be undefined behaviour.
    void Execute(RequestContext*) override { static_cast<PlacementTest*>(g_test)->DestroyNow(g_doomed); }
};

TEST_F(PlacementTest, RequestsApplyInCallOrderWhenTheScopeEndsAndGettersSeeTheOldState) {
    goGameObject* shrine = Spawn("goShrine");
    // All four statements run in one scope. Both getters run while requests are waiting, so both
    // still read the origin; the two moves are applied after the script has ended.
    EXPECT_EQ(RunScoped("goShrine:SetWorldPosition(Vector.New(1, 2, 3))\n"
                        "seen = tostring(goShrine:GetWorldPosition())\n"
                        "goShrine:SetWorldPosition(Vector.New(4, 5, 6))\n"
                        "seenAfter = tostring(goShrine.WorldPosition)"),
              "");
    EXPECT_EQ(Run("return seen .. seenAfter"), "(+0.000 +0.000 +0.000)(+0.000 +0.000 +0.000)")
        << "nothing moves during the call";
    ExpectRow(World(shrine).r[3], 4, 5, 6, "the last request applied last");
    EXPECT_EQ(Vec4_GetW(Row(shrine, 3)), 1.0f);
}

TEST_F(PlacementTest, ARequestWhoseObjectWentEarlierInTheQueueDoesNothing) {
    goGameObject* shrine = Spawn("goShrine");
    RequestQueue* queue = LuaNewFrameRequestQueue();
    ASSERT_NE(queue, nullptr);
    g_doomed = shrine;
    // The three requests run in this order: move the shrine, destroy it, move it again. The last
    // finds no object, because a request keeps an id and looks the object up when it runs.
    queue->Push(SetPositionRequest(shrine, Vec4_Set(1, 0, 0, 1), false));
    queue->Push(DestroyNowRequest{});
    // Kept in a local so that its target can be resolved once more after the queue has run.
    const SetPositionRequest late(shrine, Vec4_Set(2, 0, 0, 1), false);
    queue->Push(late);
    RunQueue(queue); // the slot is empty when the third one runs: no object, no assertion
    EXPECT_EQ(late.target.Resolve(), nullptr);
    // An object without an id, or no object, gives id 0, which resolves to nothing.
    EXPECT_EQ(SetPositionRequest(nullptr, Vec4_Zero(), false).target.id, 0u);
    // A pool of -1 spawns the object without an id, so a request cannot name it, even though the
    // object exists.
    goGameObject* loose = Spawn("goLoose", -1);
    EXPECT_EQ(SetPositionRequest(loose, Vec4_Zero(), false).target.id, 0u);
}

#ifndef NDEBUG
// The handler below captures nothing, so it leaves its messages in this global.
std::vector<std::string> g_asserts;

// The id leads to a slot, and after the refill the slot holds a live object, so a lookup alone
// would succeed with the wrong one. The check can tell them apart because the two objects have
// different addresses.
TEST_F(PlacementTest, ADebugBuildCatchesASlotRefilledByAnotherObject) {
    goGameObject* first = Spawn("goFirst");
    const SetPositionRequest request(first, Vec4_Set(1, 0, 0, 1), false);
    // The slot number is taken from the request's own id, so that the newcomer can ask for exactly
    // that place.
    const GameObjectIdParts parts = GameObjectId_Unpack(request.target.id);
    // The newcomer is made while the first still lives, so it cannot take the first's address.
    auto made = std::make_unique<apitest::TestObject>();
    made->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    made->object = std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&made->record),
                                                  nullptr, nullptr);
    // The order matters: the newcomer exists already, and the slot must be free before it can be
    // registered there.
    Destroy(first);
    const goSpawnRequest wanted{0, parts.slot};
    ASSERT_TRUE(GameObjectPool_Register(made->object.get(), apitest::kLevelPool, &wanted));
    g_asserts.clear();
    const tb::AssertHandler previous = tb::SetAssertHandler([](const tb::AssertionReport& report) {
        g_asserts.emplace_back(report.message);
        return false;
    });
    // The returned object does not matter here, only the assertion raised on the way.
    request.target.Resolve();
    // The old handler comes back before the checks, because a failing ASSERT leaves the test at
    // once and would leave the capturing one installed.
    tb::SetAssertHandler(previous);
    ASSERT_EQ(g_asserts.size(), 1u);
    EXPECT_NE(g_asserts[0].find("finds another object there"), std::string::npos) << g_asserts[0];
    // This object was registered by hand and not through Spawn, so it has to leave the pool by
    // hand before its unique_ptr frees it.
    GameObjectPool_Unregister(made->object.get());
}
#endif

TEST_F(PlacementTest, ADeferredScopeKeepsItsQueueAndAFailingCallKeepsWhatCameBefore) {
    goGameObject* shrine = Spawn("goShrine");
    RequestQueue* queue = LuaNewFrameRequestQueue();
    {
        // The inner block ends the scope before the checks, which shows that its end runs nothing.
        // The requests go into the queue passed in, and that queue outlives the scope.
        ScopedLuaRequestQueue deferred(kLuaRequestScopeDeferred, nullptr, L, queue);
        // The first call queues its request. The second fails while its argument is being unboxed,
        // before it can queue anything, so one request remains.
        EXPECT_EQ(
            Run("goShrine:SetWorldPosition(Vector.New(1, 0, 0))\ngoShrine:SetWorldPosition(5)"),
            "error: Failed to unbox argument 2 as a 'Vector' during method call -- got a 'number' instead");
    }
    EXPECT_EQ(queue->Count(), 1u) << "the raising call queued nothing; the one before it stays";
    ExpectRow(World(shrine).r[3], 0, 0, 0, "a deferred scope runs nothing at its end");
    RunQueue(queue);
    ExpectRow(World(shrine).r[3], 1, 0, 0, "its owner runs it later");
}

// scoped(f): calls f inside an immediate scope of its own, unprotected, so that an error in f
// unwinds through the scope.
int Scoped(lua_State* L) {
    // The scope's destructor has to run when the error passes, so this relies on Lua errors
    // unwinding C++ frames; a plain longjmp would skip it.
    ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
    // This name is what the log line gives as the place of the error.
    scope.name = "OnTest";
    // The function to call must be the only argument, as lua_call with no arguments takes it from
    // the top of the stack.
    lua_call(L, 0, 0);
    return 0;
}

// An immediate scope differs from a deferred one here: when an error leaves it, the requests it
// has already queued are dropped and not run.
TEST_F(PlacementTest, AScopeAnErrorUnwindsDropsItsRequestsWithOneLogLine) {
    goGameObject* shrine = Spawn("goShrine");
    lua_register(L, "scoped", &Scoped);
    luatest::LogCapture log;
    EXPECT_EQ(Run("scoped(function() goShrine:SetWorldPosition(Vector.New(1, 0, 0)) error('late') end)"),
              "error: late");
    ExpectRow(World(shrine).r[3], 0, 0, 0, "the failed call's request never ran");
    EXPECT_TRUE(log.Contains("ScopedLuaRequestQueue: a Lua error in OnTest dropped 1 queued requests\n"))
        << log.All();
}

TEST_F(PlacementTest, PlacementGivesTheSameWorldRowsWithAndWithoutAParent) {
    goGameObject* parent = Spawn("goParent");
    // A quarter turn about y: the parent's x axis points along the world's -z and its z axis along
    // the world's x.
    parent->transform.local =
        Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(1, 0, 0, 0),
                       Vec4_Set(10, 2, 0, 1)); // turned 90 degrees, moved
    parent->transform.node.Touch();
    goGameObject* loose = Spawn("goLoose");
    goGameObject* child = Spawn("goChild");
    Hang(child, parent);
    // Without a live parent the second pass of the loop would only repeat the first.
    ASSERT_TRUE(child->transform.node.HasActiveParent());

    // The expected rows are world rows and the same for both objects. For the child, each request
    // has to work out a local matrix that gives them under the parent.
    for (const char* name : {"goLoose", "goChild"}) {
        goGameObject* object = std::string(name) == "goLoose" ? loose : child;
        const std::string self = name;
        // An object faces along -z, so facing (1, 0, 0) makes z (-1, 0, 0). With y up, x = y × z =
        // (0, 0, 1).
        ASSERT_EQ(RunScoped(self + ":SetWorldFacing(Vector.New(1, 0, 0))"), "");
        Mat44 w = World(object);
        ExpectRow(w.r[0], 0, 0, 1, "facing x");
        ExpectRow(w.r[1], 0, 1, 0, "facing y");
        ExpectRow(w.r[2], -1, 0, 0, "facing z");
        ASSERT_EQ(RunScoped(self + ":SetWorldFacing(Vector.New(0, 0, -1))"), "");
        w = World(object);
        ExpectRow(w.r[0], 1, 0, 0, "identity x");
        ExpectRow(w.r[2], 0, 0, 1, "identity z");
        // For the child this equals the parent's own turn, so its local rotation comes out as the
        // identity.
        ASSERT_EQ(RunScoped(self + ":SetWorldOrientation(0, 90, 0)"), "");
        w = World(object);
        ExpectRow(w.r[0], 0, 0, -1, "orientation x");
        ExpectRow(w.r[1], 0, 1, 0, "orientation y");
        ExpectRow(w.r[2], 1, 0, 0, "orientation z");
        // For the child the offset from the parent is (-14, -2, 21). Measured along the parent's
        // axes, that makes the local position (-21, -2, -14).
        ASSERT_EQ(RunScoped(self + ":SetWorldPosition(Vector.New(-4, 0, 21))"), "");
        ExpectRow(World(object).r[3], -4, 0, 21, "world position");
        // The axes come in with lengths 2 and 3 and end up with length 1. The z axis is nil, so it
        // is made from the other two: (0, 0, 1) × (0, 1, 0) = (-1, 0, 0).
        ASSERT_EQ(RunScoped(self + ":SetWorldTransform(Vector.New(0, 0, 2), Vector.New(0, 3, 0), nil, "
                                   "Vector.New(1, 2, 3))"),
                  "");
        w = World(object);
        ExpectRow(w.r[0], 0, 0, 1, "orthonormalised x");
        ExpectRow(w.r[2], -1, 0, 0, "z = x × y");
        ExpectRow(w.r[3], 1, 2, 3, "translation");
    }
    // The local position runs along the parent's axes: 1·(0, 0, -1) + 2·(0, 1, 0) + 3·(1, 0, 0) +
    // (10, 2, 0) = (13, 4, -1).
    ASSERT_EQ(RunScoped("goChild:SetLocalPosition(Vector.New(1, 2, 3))"), "");
    ExpectRow(Row(child, 3), 1, 2, 3, "a local position is written as it is");
    ExpectRow(World(child).r[3], 13, 4, -1, "and placed in the parent's frame");
    // The parent moved: its child's cached parent matrix is stale and rebuilt.
    ASSERT_EQ(RunScoped("goParent:SetWorldPosition(Vector.New(0, 0, 0))"), "");
    ExpectRow(World(child).r[3], 3, 2, -1, "the child follows its moved parent");
}

TEST_F(PlacementTest, ScaleIsAbsoluteAndDegenerateValuesKeepTheRotation) {
    goGameObject* shrine = Spawn("goShrine");
    shrine->transform.local.r[3] = Vec4_Set(5, 6, 7, 1);
    RequestQueue* queue = LuaNewFrameRequestQueue();
    // If scales multiplied, 2 and then 1 would leave rows of length 2.
    queue->Push(LuaGameObjectSetScaleRequest(shrine, 2.0f));
    queue->Push(LuaGameObjectSetScaleRequest(shrine, 1.0f));
    RunQueue(queue);
    for (int row = 0; row < 3; ++row)
        EXPECT_NEAR(Vec4_GetX(Vec4_Length3(Row(shrine, row))), 1.0f, 1e-5f) << "scale 2 then 1: unit rows";
    ExpectRow(Row(shrine, 3), 5, 6, 7, "the position never changes");

    queue = LuaNewFrameRequestQueue();
    // A scale of zero would wipe out the rows and the rotation with them. The small floor keeps
    // their direction, which is why the scale of 3 below can restore them.
    queue->Push(LuaGameObjectSetScaleRequest(shrine, 0.0f));
    RunQueue(queue);
    EXPECT_NEAR(Vec4_GetX(Vec4_Length3(Row(shrine, 0))), 1e-6f, 1e-9f) << "held at 1e-6";
    queue = LuaNewFrameRequestQueue();
    queue->Push(LuaGameObjectSetScaleRequest(shrine, 3.0f));
    queue->Push(LuaGameObjectSetScaleRequest(shrine, std::nanf("")));
    RunQueue(queue);
    ExpectRow(Row(shrine, 0), 3, 0, 0, "recovered from the small scale; NaN changed nothing");

    const Mat44 before = shrine->transform.local;
    // The first facing is parallel to up, so no sideways axis can be made from the two; the second
    // has no direction at all. Both leave the rows as they were, including their scale of 3.
    ASSERT_EQ(RunScoped("goShrine:SetWorldFacing(Vector.New(0, 2, 0))\n"
                        "goShrine:SetWorldFacing(Vector.New(0, 0, 0))"),
              "");
    for (int row = 0; row < 3; ++row)
        ExpectRow(Row(shrine, row), Vec4_GetX(before.r[row]), Vec4_GetY(before.r[row]),
                  Vec4_GetZ(before.r[row]), "a facing along up keeps the rotation");
    // x and y are parallel here, so their cross product is zero and gives no z axis. The rotation
    // is refused, but the position is still taken.
    ASSERT_EQ(
        RunScoped(
            "goShrine:SetWorldTransform(Vector.New(1, 0, 0), Vector.New(2, 0, 0), nil, Vector.New(8, 0, 0))"),
        "");
    ExpectRow(Row(shrine, 0), 3, 0, 0, "a y along x keeps the rotation");
    ExpectRow(Row(shrine, 3), 8, 0, 0, "the translation still applies");
    ASSERT_EQ(RunScoped("goShrine:SetWorldTransform()"), "");
    ExpectRow(Row(shrine, 3), 0, 0, 0, "no translation: the origin");
    EXPECT_EQ(Vec4_GetW(Row(shrine, 3)), 1.0f) << "the matrix stays affine";
}

TEST_F(PlacementTest, PlacementIsNotedForSavingOnlyInLevelPools) {
    goGameObject* level = Spawn("goLevelThing", apitest::kLevelPool);
    goGameObject* engine = Spawn("goEngineThing", apitest::kEnginePool);
    // Both moves go through the same request in one scope, so the pool is the only thing that
    // differs between the two objects.
    ASSERT_EQ(RunScoped("goLevelThing:SetWorldPosition(Vector.New(1, 0, 0))\n"
                        "goEngineThing:SetWorldPosition(Vector.New(1, 0, 0))"),
              "");
    EXPECT_NE(level->saveWordA & kGoSavePlacementChanged, 0u);
    EXPECT_TRUE(GoSave_HasChange(level));
    EXPECT_EQ(engine->saveWordA & kGoSavePlacementChanged, 0u) << "pool 17 is below the level pools";
    EXPECT_FALSE(GoSave_HasChange(engine));
    ExpectRow(World(engine).r[3], 1, 0, 0, "moved all the same");
}

} // namespace

namespace {

TEST_F(PlacementTest, GetBoundingSphereGivesTheCollisionSphereAsAVectorAndARadius) {
    Spawn("goShrine");
    EXPECT_EQ(Run("local c, r = goShrine:GetBoundingSphere() return tostring(c) .. ' ' .. r"),
              "(+0.000 +0.000 +0.000) 0") << "no collision service: the empty sphere";
    // Static, so that the lambda below can write to it without capturing anything.
    static goGameObject* asked = nullptr;
    LuaGameObjectServices services{};
    // The service packs the sphere into one Vec4, the centre in x, y, z and the radius in w. The
    // binding hands it to the script as two values, which the select('#') in the script counts.
    services.boundingSphere = [](goGameObject* object) {
        asked = object;
        return Vec4_Set(1.0f, -2.0f, 3.5f, 0.75f);
    };
    LuaGameObjectServices_Set(&services);
    EXPECT_EQ(Run("local c, r = goShrine:GetBoundingSphere() return tostring(c) .. ' ' .. r .. ' ' .. "
                  "select('#', goShrine:GetBoundingSphere())"),
              "(+1.000 -2.000 +3.500) 0.75 2");
    // objects_.back() is the object spawned last, here the shrine, so the service was asked about
    // the one the script named.
    EXPECT_EQ(asked, objects_.back()->object.get());
    EXPECT_EQ(Run("return goShrine.GetBoundingSphere(5)").rfind("error: ", 0), 0u) << "not an object";
}

} // namespace
