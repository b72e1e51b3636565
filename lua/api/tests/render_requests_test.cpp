// The render and visibility requests: the emissive narrowing, the show and hide methods' client
// activations in order with their saving notes, joint visibility and joint direction over a real
// skeleton, and the joint hook's own request scope.
#include "lua/api/object/lua_render_requests.h"

#include "anim/anm_skeleton.h"
#include "gameobjects/go_save_marks.h"
#include "lua/api/tests/api_test_support.h"
#include "tools/anim_skeleton_builder.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using apitest::ApiTest;
using apitest::ExpectRow;

// One recorded call of setClientsActive. The fields stand in another order than the callback's
// parameters, where `immediate` comes before `filter`.
struct Activation {
    int32_t mode, clientType, filter;
    bool immediate;
};
std::vector<Activation> g_activations;
std::vector<uint16_t> g_emissive;

// Fills in two services and leaves the others null. The lambdas capture nothing, so they record
// into the globals above, which the fixture clears before each test.
LuaGameObjectServices RecordingServices() {
    LuaGameObjectServices services{};
    services.setClientsActive = [](goGameObject*, int32_t mode, int32_t clientType, bool immediate,
                                   int32_t filter) {
        g_activations.push_back({mode, clientType, filter, immediate});
        return true;
    };
    services.setEmissiveScale = [](goGameObject*, uint16_t half) { g_emissive.push_back(half); };
    return services;
}

// A real skeleton from a built description: a top joint and a chain of two below it.
struct Skeleton {
    explicit Skeleton(goGameObject* object) {
        tools::anim::SkeletonDesc d;
        d.joints = {{"Top", -1}, {"Neck", 0, {0, 1, 0}}, {"Head", 1, {0, 1, 0}}};
        // The bytes and the bound data are members, not locals, so that both last as long as the
        // skeleton made from them.
        bytes = tools::anim::BuildSkeletonDescription(d);
        const char* why = "";
        EXPECT_TRUE(anmSkeletonData_Check(bytes.data(), uint32_t(bytes.size()), &why)) << why;
        // The size comes in bytes and the vector holds 8-byte words. The + 2 makes up for the
        // remainder lost in the division: 100 bytes give 12 + 2 = 14 words, or 112 bytes.
        bound.resize(anmSkeletonData_BoundBytes(bytes.data(), uint32_t(bytes.size())) / 8 + 2);
        const anmSkeletonData* data =
            anmSkeletonData_BindInto(bound.data(), bytes.data(), uint32_t(bytes.size()));
        skeleton = anmSkeleton_Create(block, object, data, nullptr);
        anmSkeleton_Init(skeleton, nullptr);
        object->skeleton = skeleton;
        owner = object;
    }
    ~Skeleton() {
        // The object lets go of the skeleton before it is destroyed, so it never holds a dangling
        // pointer. This writes through `owner`, so the object must outlive this struct.
        owner->skeleton = nullptr;
        anmSkeleton_Destroy(skeleton);
    }
    Mat44 World(int32_t joint) {
        Mat44 m;
        // Brings the matrices up to date first, so that a joint changed just before the call is
        // read in its new place.
        skeleton->UpdateWorldMatrices(false, true);
        skeleton->GetJointWorldMatrix(&m, joint);
        return m;
    }
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> bound;
    alignas(16) uint8_t block[256];
    anmSkeleton* skeleton = nullptr;
    goGameObject* owner = nullptr;
};

class RenderRequestsTest : public ApiTest {
protected:
    void SetUp() override {
        // The base set-up runs first; the recording services are then installed over whatever it
        // left.
        ApiTest::SetUp();
        g_activations.clear();
        g_emissive.clear();
        const LuaGameObjectServices services = RecordingServices();
        LuaGameObjectServices_Set(&services);
    }
    void RunQueue(std::initializer_list<void (*)(RequestQueue*, goGameObject*)> pushes,
                  goGameObject* object) {
        RequestQueue* queue = LuaNewFrameRequestQueue();
        for (auto push : pushes) push(queue, object);
        RequestContext context;
        queue->ExecuteAll(&context);
    }
};

TEST_F(RenderRequestsTest, TheEmissiveScaleNarrowsToAHalfWithinItsRange) {
    // Half floats have 5 exponent bits with a bias of 15, so 0.5 = 2^-1 is stored as 14 << 10 =
    // 0x3800. The largest finite value, 65504, is 0x7BFF. Larger inputs are held there, with
    // 0xFBFF as the negative end, and NaN becomes zero.
    const struct {
        float value;
        uint16_t half;
    } cases[] = {
        {1.0f, 0x3C00},      {0.5f, 0x3800},  {-2.0f, 0xC000},         {65504.0f, 0x7BFF},
        {131072.0f, 0x7BFF}, // clamped: unclamped it came out as 0x8000
        {1e6f, 0x7BFF},      {-1e6f, 0xFBFF}, {std::nanf(""), 0x0000}, {0.0f, 0x0000},
    };
    for (const auto& c : cases) EXPECT_EQ(LuaEmissiveScaleHalf(c.value), c.half) << c.value;
    goGameObject* lamp = Spawn("goLamp");
    RequestQueue* queue = LuaNewFrameRequestQueue();
    queue->Push(LuaGameObjectSetEmissiveScaleRequest(lamp, 0.5f));
    queue->Push(LuaGameObjectSetEmissiveScaleRequest(nullptr, 1.0f)); // no target: nothing
    RequestContext context;
    queue->ExecuteAll(&context);
    // Exactly one entry: the request without a target ran too, but never reached the service.
    EXPECT_EQ(g_emissive, std::vector<uint16_t>{0x3800});
}

TEST_F(RenderRequestsTest, ShowAndHidePostTheirActivationsInTheTablesOrder) {
    goGameObject* shrine = Spawn("goShrine");
    // ShowModel posts two activations, for client types 10 and 12, and HideModel one, for 12 only.
    // Mode 1 switches on and mode 2 off.
    ASSERT_EQ(RunScoped("goShrine:ShowModel() goShrine:HideModel()"), "");
    // Fatal, because the loop below reads three entries.
    ASSERT_EQ(g_activations.size(), 3u);
    const Activation expected[] = {{1, 10, -1, true}, {1, 12, -1, true}, {2, 12, -1, true}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_activations[i].mode, expected[i].mode) << i;
        EXPECT_EQ(g_activations[i].clientType, expected[i].clientType) << i;
        EXPECT_EQ(g_activations[i].filter, expected[i].filter) << i;
        EXPECT_EQ(g_activations[i].immediate, expected[i].immediate) << i;
    }
    // Materials stay on: nothing switched them off after ShowModel switched them on.
    EXPECT_EQ((shrine->saveWordB >> kGoSaveVisibilityShift) & 3u, uint32_t(kGoSaveHidden))
        << "the last one hid";
    // Only the bits in the mask are compared, so the visibility value checked above does not
    // disturb this.
    EXPECT_EQ(shrine->saveWordB & 0x13u, 0x13u) << "the change bit, save-required and joint aspects";

    // Each row gives the method's first activation in full and the number it posts. Showing can
    // post more than hiding: ShowParticles starts with type 10, as ShowModel does, and
    // HideParticles posts a single entry for its own type.
    const struct {
        const char* method;
        Activation first;
        size_t count;
    } cases[] = {
        {"ShowParticles", {1, 10, -1, true}, 2},   {"HideParticles", {2, 13, 3, true}, 1},
        {"ShowLua", {1, 19, 3, true}, 2},          {"HideTraverseLink", {2, 6, 4, false}, 1},
        {"ShowTriggerVolume", {1, 4, 5, true}, 1}, {"HideCameraTargets", {2, 7, 1, true}, 1},
        {"ShowBehaviors", {1, 3, -1, true}, 1},    {"HideScripts", {2, 5, -1, true}, 1},
    };
    for (const auto& c : cases) {
        // Emptied for each method, so that entry 0 is the first one this method posted.
        g_activations.clear();
        ASSERT_EQ(RunScoped(std::string("goShrine:") + c.method + "()"), "") << c.method;
        ASSERT_EQ(g_activations.size(), c.count) << c.method;
        EXPECT_EQ(g_activations[0].mode, c.first.mode) << c.method;
        EXPECT_EQ(g_activations[0].clientType, c.first.clientType) << c.method;
        EXPECT_EQ(g_activations[0].filter, c.first.filter) << c.method;
        EXPECT_EQ(g_activations[0].immediate, c.first.immediate) << c.method << ": the alternate entry";
    }
    g_activations.clear();
    // Called with a dot, so 7 takes the place of the object. Unboxing fails before anything is
    // queued, and the list stays empty.
    EXPECT_EQ(
        RunScoped("goShrine.ShowModel(7)"),
        "error: Failed to unbox argument 1 as a 'GameObject' during method call -- got a 'number' instead");
    EXPECT_TRUE(g_activations.empty());

    goGameObject* engine = Spawn("goEngineThing", apitest::kEnginePool);
    ASSERT_EQ(RunScoped("goEngineThing:HideLights()"), "");
    EXPECT_FALSE(GoSave_HasChange(engine)) << "pool 17 is not marked";
    EXPECT_EQ(g_activations.size(), 1u) << "but its lights go off";
}

TEST_F(RenderRequestsTest, JointRequestsChangeTheJointAndNoteIt) {
    goGameObject* head = Spawn("goHead");
    goGameObject* engine = Spawn("goEngineThing", apitest::kEnginePool);
    // Declared after the objects, because its destructor writes to the object it was built on.
    Skeleton skeleton(head);
    Skeleton engineSkeleton(engine);
    RequestQueue* queue = LuaNewFrameRequestQueue();
    queue->Push(JointVisibilityRequest(head, 2, false));
    queue->Push(JointVisibilityRequest(engine, 2, false));
    // The joint index is checked when the request runs, so a bad one can be queued without harm to
    // the requests around it.
    queue->Push(JointVisibilityRequest(head, 9, false)); // past the joints: nothing
    RequestContext context;
    queue->ExecuteAll(&context);
    EXPECT_FALSE(skeleton.skeleton->IsJointVisible(2));
    // Joint 1 is the parent of joint 2, and hiding the child leaves it visible.
    EXPECT_TRUE(skeleton.skeleton->IsJointVisible(1));
    EXPECT_EQ(head->saveWordB & 0x13u, 0x13u);
    EXPECT_FALSE(engineSkeleton.skeleton->IsJointVisible(2)) << "the engine's object changes";
    EXPECT_FALSE(GoSave_HasChange(engine)) << "but is not marked";

    // The joint turns to face the flattened, negated direction and keeps its place.
    const Vec4 place = skeleton.World(2).r[3];
    queue = LuaNewFrameRequestQueue();
    // The direction (1, 5, 0) loses its height and becomes (1, 0, 0), which is negated into the z
    // axis. Then x = (0, 1, 0) × (-1, 0, 0) = (0, 0, 1), and y = z × x = (0, 1, 0).
    queue->Push(SetJointDirectionRequest(head, Vec4_Set(1, 5, 0, 0), 2, ""));
    queue->ExecuteAll(&context);
    const Mat44 turned = skeleton.World(2);
    ExpectRow(turned.r[2], -1, 0, 0, "z: the direction negated, its height dropped");
    ExpectRow(turned.r[0], 0, 0, 1, "x = up × z");
    ExpectRow(turned.r[1], 0, 1, 0, "y = z × x");
    ExpectRow(turned.r[3], Vec4_GetX(place), Vec4_GetY(place), Vec4_GetZ(place),
              "the joint stays where it was");
    EXPECT_NE(skeleton.skeleton->visibility[2] & kAnmJointNoPoseWrite, 0)
        << "driven from outside the animation";

    queue = LuaNewFrameRequestQueue();
    // Without its height this direction has no length, so there is nothing to face. Joint 1 is
    // used because joint 2 already carries the flag checked at the end.
    queue->Push(SetJointDirectionRequest(head, Vec4_Set(0, -3, 0, 0), 1, ""));
    const Mat44 before = skeleton.World(1);
    queue->ExecuteAll(&context);
    const Mat44 after = skeleton.World(1);
    for (int row = 0; row < 4; ++row)
        ExpectRow(after.r[row], Vec4_GetX(before.r[row]), Vec4_GetY(before.r[row]), Vec4_GetZ(before.r[row]),
                  "a vertical direction leaves the matrix");
    // A request that turned nothing must not take the joint away from the animation either.
    EXPECT_EQ(skeleton.skeleton->visibility[1] & kAnmJointNoPoseWrite, 0);
}

// The joint hook in the object's own script: its requests run in a scope of their own, before
// the queue the direction request came from goes on.
std::vector<int> g_order;

// Adds its number to g_order when it runs, not when it is queued, so the list shows the order of
// execution across queues.
struct OrderRequest : RequestWithType<OrderRequest> {
    explicit OrderRequest(int n) : number(n) {}
    void Execute(RequestContext*) override { g_order.push_back(number); }
    int number;
};

int PostOrder(lua_State* L) {
    // Goes through the Lua request path, so the number lands in the scope open at the time of the
    // call. A value that is no integer raises a Lua error.
    LuaPushRequest(L, OrderRequest(static_cast<int>(luaL_checkinteger(L, 1))));
    return 0;
}

// Built on the server fixture and not on ApiTest, because the hook is looked up in the script of a
// client attached to the object; the test sets up the package, pool and object itself.
class JointHookTest : public luatest::LuaServerFixture {};

TEST_F(JointHookTest, TheHookRunsItsRequestsBeforeTheOuterQueueGoesOn) {
    luatest::StartMemory();
    LuaCodeSideClasses_Register();
    LuaGameObjectClassInit();
    wadContext* wad = LoadLevelPackage("return {}", "", "");
    ASSERT_NE(wad, nullptr);
    LuaContext* context = ContextOf(wad);
    // Marked as started by hand, before the client attaches to it.
    context->started = true;
    ASSERT_TRUE(GameObjectPool_CreateWithId(apitest::kLevelPool));
    goInstanceRecord record{};
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::snprintf(record.name, sizeof record.name, "goTurret");
    // Ones on the diagonal of a 3 × 3 rotation. The record starts zeroed, and without them the
    // object's axes would have no length.
    record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
    auto object =
        std::make_unique<goGameObject>(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    ASSERT_TRUE(GameObjectPool_Register(object.get(), apitest::kLevelPool, nullptr));
    luatest::TestHeap heap(2 << 20);
    {
        // The client and the skeleton live in this inner block, so both are gone before the object
        // they refer to is unregistered and freed below.
        auto client = std::make_unique<luatest::TestClient>(&heap.heap, kLuaClientObject, object.get());
        client->Attach(context);
        ASSERT_NE(client->state, nullptr);
        lua_register(client->state, "order", &PostOrder);
        // The hook queues a request and also writes a global straight away. `turned` shows that it
        // was given the object itself as `self`.
        ASSERT_EQ(client->Run("function OnTurn(self) order(1) turned = self:GetName() end"), "");
        Skeleton skeleton(object.get());
        g_order.clear();
        RequestQueue* outer = LuaNewFrameRequestQueue();
        // The hook is called even though a vertical direction turns no joint.
        outer->Push(
            SetJointDirectionRequest(object.get(), Vec4_Set(0, 1, 0, 0), 1, "OnTurn")); // vertical: hook only
        outer->Push(OrderRequest(2));
        RequestContext run;
        outer->ExecuteAll(&run);
        // The first outer request calls OnTurn, which queues 1 in its own scope; that scope ends
        // and runs it, and only then does the outer queue reach 2. Had the hook's request joined
        // the outer queue, the result would be 2, 1.
        EXPECT_EQ(g_order, (std::vector<int>{1, 2}));
        EXPECT_EQ(client->Eval("turned"), "goTurret");

        // No such hook: nothing is called, nothing breaks.
        outer = LuaNewFrameRequestQueue();
        // This direction is not vertical, so the joint part has work to do while the hook name
        // leads to no function; g_order stays as it was.
        outer->Push(SetJointDirectionRequest(object.get(), Vec4_Set(1, 0, 0, 0), 1, "OnMissing"));
        outer->ExecuteAll(&run);
        EXPECT_EQ(g_order, (std::vector<int>{1, 2}));
    }
    // The object leaves the pool while it still exists, is then freed, and the pool's id is given
    // back last.
    GameObjectPool_Unregister(object.get());
    object.reset();
    GameObjectPool_ReleaseId(apitest::kLevelPool, false);
}

} // namespace
