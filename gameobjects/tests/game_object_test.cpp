// Game objects: construction from records, flags and state, destruction with children baked,
// reset, the controller, paths and time; the clients' lists and their iterator.
#include "core/memory/global_operators.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/tagged_mat44.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameobjects/tests/override_table_builder.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using gotest::Calls;
using gotest::ExpectNear;
using gotest::GameObjectTest;
using gotest::Placement;
using gotest::Translation;

struct TestClient : goAttachmentClient {
    using goAttachmentClient::goAttachmentClient;
};

// Builds the parm for a client of any type. The joint word goes into animChannelFirst; the tests
// use 0xFFFF for a client placed in the world and 0xFFFD for one that follows the model root. The
// placement is only pointed at, so the caller must keep it alive and free it after the clients are
// gone.
goAttachmentClientParm ClientParm(uint8_t type, uint8_t subKind, uint16_t jointWord,
                                  void* placement = nullptr) {
    goAttachmentClientParm parm;
    parm.typeWord = type | (uint32_t(subKind) << kSvrKindShift);
    parm.animChannelFirst = jointWord;
    parm.localTransform = placement;
    return parm;
}

// Each case builds a parent and a child and checks which flags the child ends up with and whether
// it may move.
TEST_F(GameObjectTest, ConstructionCompletesFlagsAndState) {
    struct Case {
        uint32_t parentFlags;
        uint32_t flags;
        uint32_t expectedFlags;
        bool mayMove;
    };
    // b is part of every expected value, because construction adds kGoFlagScaledTime although no
    // case asks for it.
    const uint32_t b = kGoFlagScaledTime, fixed = kGoFlagFixedToParent;
    const Case cases[] = {
        {0, 0, b, true},
        {1u << 20, 0, b | (1u << 20), true}, // inherited from the parent
        {0xFFFFFFFFu & ~kGoFlagClears26, 1u << 0, b | kGoFlagsInherited | 1u, true},
        {0, kGoFlagClears26 | (1u << 26), b | kGoFlagClears26, true}, // bit 31 clears 26
        {1u << 26, kGoFlagClears26, b | kGoFlagClears26, true},       // also when inherited
        {0, fixed, b | fixed, true},                                  // fixed to a moving parent
        {fixed, fixed, b | fixed, false},                             // fixed to a static one
    };
    // In the third case the parent has every bit except kGoFlagClears26, yet the child takes over
    // only those in kGoFlagsInherited and adds its own bit 0. In the last case the parent is
    // itself fixed and has no parent, so it cannot move, and neither can the child fixed to it.
    for (const Case& c : cases) {
        goGameObject* parent = Make("GO_Parent", nullptr, c.parentFlags);
        goGameObject* child = Make("GO_Child", parent, c.flags);
        EXPECT_EQ(child->flags, c.expectedFlags) << std::hex << c.flags;
        EXPECT_EQ((child->state & kGoStateMayMove) != 0, c.mayMove);
        EXPECT_EQ((child->state & kGoStateFrozen) != 0, !c.mayMove) << "a static child is frozen at once";
        EXPECT_TRUE(child->IsGameObject());
        EXPECT_EQ(child->owner, parent);
        EXPECT_EQ(parent->FirstClient(1), child);
        EXPECT_EQ(child->childFlags, kGoClientCreatedAsChild);
        EXPECT_EQ(child->transform.node.parent, parent);
        EXPECT_EQ(child->poolId, -1);
        EXPECT_EQ(child->lodEntry, -1);
        EXPECT_EQ(child->factors[0], 0x3C00);
    }
    goGameObject* alone = Make("GO_Alone", nullptr, kGoFlagFixedToParent);
    EXPECT_EQ(alone->state & kGoStateMayMove, 0u) << "no parent and fixed: static";
}

// Only the flags decide the mask, so no object is needed. Flags 0 give 21 bits without bit 2, and
// flag bit 0 adds that one. Flag bit 15 takes away bits 9, 10, 12 and 13, bit 16 takes bit 4, bit
// 17 takes bits 3, 5, 6, 7 and 11, and bit 18 takes bit 15.
TEST(GameObjectMask, DefaultEnabledClientTypes) {
    struct Case {
        uint32_t flags;
        uint32_t mask;
    };
    const Case cases[] = {
        {0, 0x1FFFFB},        {1, 0x1FFFFF},        {1 | (1u << 15), 0x1FFFFF & ~0x3600u},
        {1u << 16, 0x1FFFEB}, {1u << 17, 0x1FF713}, {1u << 18, 0x1F7FFB},
    };
    for (const Case& c : cases)
        EXPECT_EQ(goGameObject_DefaultEnabledMask(c.flags), c.mask) << std::hex << c.flags;
}

TEST_F(GameObjectTest, DestroyingAParentLeavesEveryChildAtItsWorldPlacement) {
    goGameObject* parent = Make("GO_Parent", nullptr, 0, Placement(0.8f, 5, 1, -2));
    anmSkeleton* skeleton = GiveSkeleton(parent, {Translation(0, 3, 0)}, {-1});
    goGameObject* onRoot = Make("GO_OnRoot", nullptr, 0, Placement(-0.4f, 1, 0, 0));
    goGameObject* onJoint = Make("GO_OnJoint", nullptr, 0, Translation(0, 0, 2));
    goGameObject* grandchild = Make("GO_Grandchild", nullptr, 0, Translation(0, 1, 0));
    Hang(onRoot, parent);
    // A temporary node expresses "joint 0 of the parent", and ReattachTo moves the object to that
    // place. The temporary is destroyed right after, so that only the real children still hang on
    // the parent when it goes.
    goTransformNode joint0;
    joint0.Init();
    joint0.AttachToObject(parent, 0);
    onJoint->ReattachTo(joint0);
    joint0.Destroy();
    Hang(grandchild, onRoot);
    goAttachmentClientParm parm = ClientParm(12, 0, 0xFFFD);
    TestClient model(&parm, parent); // a model client: follows the model root
    (void)skeleton;

    Mat44 before[3], after[3];
    goGameObject* children[3] = {onRoot, onJoint, grandchild};
    // The world matrices are taken while the parent is still alive, as there is nothing to compare
    // with afterwards.
    for (int i = 0; i < 3; ++i) children[i]->transform.GetWorldMatrix(&before[i]);
    Mat44 modelBefore, modelAfter;
    model.transform.GetWorldMatrix(&modelBefore);

    // Destruction bakes the direct children: each gets its current world placement as its own and
    // a world parent. The grandchild is not baked, and keeps its place because the object it
    // follows does.
    Destroy(parent);
    for (int i = 0; i < 3; ++i) children[i]->transform.GetWorldMatrix(&after[i]);
    model.transform.GetWorldMatrix(&modelAfter);
    for (int i = 0; i < 3; ++i) ExpectNear(after[i], before[i], 1e-4f);
    ExpectNear(modelAfter, modelBefore, 1e-4f);
    EXPECT_EQ(onRoot->transform.node.kind, kTransformParentWorld);
    EXPECT_EQ(onJoint->transform.node.kind, kTransformParentWorld);
    EXPECT_EQ(onRoot->owner, nullptr) << "no client keeps the destroyed object";
    EXPECT_EQ(model.owner, nullptr);
    EXPECT_EQ(grandchild->transform.node.parent, onRoot) << "the grandchild still follows its parent";

    // The baked child moves on as a world-placed object, its children with it.
    onRoot->transform.local = Translation(10, 0, 0);
    // The local matrix was written directly, so the test itself has to advance the generation and
    // mark the node as changed; otherwise the grandchild could be read from a stale cached matrix.
    TransformGeneration_Advance();
    onRoot->transform.node.MarkChanged();
    Mat44 moved;
    grandchild->transform.GetWorldMatrix(&moved);
    Mat44 expected, rootWorld;
    onRoot->transform.GetWorldMatrix(&rootWorld);
    // The result is the middle argument of Mul: this computes the local matrix times the parent's
    // world, in that order.
    Mat44::Mul(grandchild->transform.local, expected, rootWorld);
    ExpectNear(moved, expected);
}

// A hung object follows the host's joint (or the host itself) at its local matrix, leaves its
// earlier host, joins no client list, and is baked to the world when the host goes.
TEST_F(GameObjectTest, AHungObjectFollowsTheHostsJointAndStaysWhenTheHostGoes) {
    struct Case {
        const char* name;
        int32_t joint;
        bool withLocal;
    };
    const Case cases[] = {{"joint 1 at a local matrix", 1, true},
                          {"the host itself, world kept", -1, false},
                          {"joint 0, world kept", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The object is hung on this host first, so that the second hang also has to take it off
        // an earlier one.
        goGameObject* first = Make("GO_First", nullptr, 0, Translation(-3, 0, 0));
        goGameObject* host = Make("GO_Host", nullptr, 0, Placement(0.6f, 2, 0, 1));
        GiveSkeleton(host, {Translation(0, 1, 0), Placement(-0.3f, 0, 2, 0)}, {-1, 0});
        // An object fixed to its parent but without one is static. Hanging it on a host that may
        // move has to set kGoStateMayMove again, as checked below.
        goGameObject* hung = Make("GO_Hung", nullptr, kGoFlagFixedToParent, Placement(1.1f, 4, 5, 6));
        ASSERT_TRUE(goGameObject_HangOn(hung, first, -1, nullptr));
        Mat44 before;
        hung->transform.GetWorldMatrix(&before);

        const Mat44 local = Placement(0.2f, 0, 0, -0.5f);
        // A null local matrix asks for the current world placement to be kept, and a given one
        // places the object relative to the joint or the host.
        ASSERT_TRUE(goGameObject_HangOn(hung, host, c.joint, c.withLocal ? &local : nullptr));
        EXPECT_EQ(hung->Parent(), host);
        EXPECT_EQ(hung->transform.node.kind, kTransformParentObject);
        EXPECT_EQ(hung->owner, nullptr) << "in no client list";
        EXPECT_EQ(host->FirstClient(1), nullptr);
        EXPECT_EQ(first->childNodes, nullptr) << "it left the first host";
        EXPECT_NE(hung->state & kGoStateMayMove, 0u) << "fixed to a host that moves";
        Mat44 world;
        hung->transform.GetWorldMatrix(&world);
        // The frame the object should follow: the host's own world matrix for joint -1, otherwise
        // the world matrix of that joint.
        const auto frameOf = [&](Mat44* out) {
            if (c.joint < 0)
                host->transform.GetWorldMatrix(out);
            else
                *out = host->skeleton->ComputeWorld(c.joint, true);
        };
        Mat44 frame, expected;
        frameOf(&frame);
        // With a local matrix the object lands at local times frame. Without one it has to stay
        // where it was before the call.
        if (c.withLocal)
            Mat44::Mul(local, expected, frame);
        else
            expected = before;
        ExpectNear(world, expected);

        // The host moves: the hung object keeps its place on the joint.
        Mat44 relative, inverse;
        // World times the inverse of the frame gives the object's place as seen from the joint.
        // Multiplied by the frame after the move, it gives the expected new world matrix, which
        // works the same for all three cases.
        Mat44_InverseAffine(&inverse, frame);
        Mat44::Mul(world, relative, inverse);
        host->transform.local = Placement(-0.9f, 0, 3, 0);
        // Writing the local matrix directly does not reach the cached world matrices, so the node
        // is touched before the frame is read again.
        host->transform.node.Touch();
        frameOf(&frame);
        Mat44::Mul(relative, expected, frame);
        hung->transform.GetWorldMatrix(&world);
        ExpectNear(world, expected);

        // Destroying the host must leave the object at its latest world placement, the one after
        // the host's move.
        Destroy(host);
        EXPECT_EQ(hung->transform.node.kind, kTransformParentWorld);
        Mat44 after;
        hung->transform.GetWorldMatrix(&after);
        ExpectNear(after, world);
        Destroy(hung);
        Destroy(first);
    }
}

TEST_F(GameObjectTest, HangingRefusesAMissingJointAndACycleAndANullHostDetaches) {
    goGameObject* host = Make("GO_Host", nullptr, 0, Translation(1, 0, 0));
    GiveSkeleton(host, {Translation(0, 1, 0)}, {-1});
    goGameObject* plain = Make("GO_Plain", nullptr, 0, Translation(0, 0, 1));
    goGameObject* hung = Make("GO_Hung", nullptr, 0, Translation(0, 2, 0));
    // The host has a single joint, so index 0 is the last valid one. The next two calls ask for a
    // joint of an object without a skeleton, and for an object to hang on itself.
    EXPECT_FALSE(goGameObject_HangOn(hung, host, 1, nullptr)) << "one joint only";
    EXPECT_FALSE(goGameObject_HangOn(hung, plain, 0, nullptr)) << "no skeleton";
    EXPECT_FALSE(goGameObject_HangOn(hung, hung, -1, nullptr));
    // Refused calls must leave the object as it was, still without a parent.
    EXPECT_EQ(hung->Parent(), nullptr);
    ASSERT_TRUE(goGameObject_HangOn(hung, host, 0, nullptr));
    // hung already follows host, so the reverse link would close a loop, and any walk up the
    // parents would never end.
    EXPECT_FALSE(goGameObject_HangOn(host, hung, -1, nullptr)) << "the host hangs on it";
    EXPECT_EQ(host->Parent(), nullptr);
    Mat44 world, after;
    hung->transform.GetWorldMatrix(&world);
    // A null host means detach. The object leaves the host's child nodes and keeps its world
    // placement.
    ASSERT_TRUE(goGameObject_HangOn(hung, nullptr, -1, nullptr));
    EXPECT_EQ(hung->Parent(), nullptr);
    EXPECT_EQ(host->childNodes, nullptr);
    hung->transform.GetWorldMatrix(&after);
    ExpectNear(after, world);
}

// The attach chain hides an object when a parent up the chain has a hidden skeleton or the
// object (or a parent) hangs from a joint whose visibility lacks a bit of 0x43; a hidden chain
// also makes a detach drop the world placement.
TEST_F(GameObjectTest, TheAttachChainHidesThroughHiddenSkeletonsAndJoints) {
    // Static, because the hooks are plain functions without captures and can reach only static
    // state. Each case sets both before it builds its objects.
    static const anmSkeleton* s_hidden;
    static uint8_t s_visibility;
    goObjectSeamHooks objectHooks{};
    // With s_hidden null no skeleton matches, so every skeleton counts as shown.
    objectHooks.skeletonHidden = [](const anmSkeleton* s) { return s == s_hidden; };
    objectHooks.jointVisibility = [](const anmSkeleton*, int32_t) { return s_visibility; };
    goObjectSeams_Install(&objectHooks);
    struct Case {
        const char* what;
        bool hideRoot;      // the grandparent's skeleton is hidden
        uint8_t visibility; // of every joint
        bool onJoint;       // the child hangs from joint 0 of its parent, else the model root
        bool visible;
    };
    // A joint counts as visible only when all bits of 0x43 are set: 0x03 lacks 0x40 and hides the
    // child, while 0xFF has them all. A child on the model root depends on no joint, so the same
    // 0x03 leaves it visible.
    const Case cases[] = {
        {"shown chain", false, 0x43, true, true},
        {"hidden skeleton two up", true, 0x43, false, false},
        {"joint missing bit 0x40", false, 0x03, true, false},
        {"joint missing a bit, but hung from the model root", false, 0x03, false, true},
        {"extra bits on the joint", false, 0xFF, true, true},
    };
    for (const Case& c : cases) {
        s_visibility = c.visibility;
        goGameObject* root = Make("GO_Root", nullptr, 0, Translation(4, 0, 0));
        goGameObject* parent = Make("GO_Parent");
        goGameObject* child = Make("GO_Child", nullptr, 0, Translation(0, 1, 0));
        anmSkeleton* rootSkeleton = GiveSkeleton(root, {Mat44_Identity()}, {-1});
        GiveSkeleton(parent, {Mat44_Identity()}, {-1});
        s_hidden = c.hideRoot ? rootSkeleton : nullptr;
        Hang(parent, root);
        if (c.onJoint) {
            goTransformNode node;
            node.Init();
            node.AttachToObject(parent, 0);
            child->ReattachTo(node);
            node.Destroy();
        } else {
            Hang(child, parent);
        }
        // The root has no parent and so nothing that could hide it, even when its own skeleton is
        // the hidden one.
        EXPECT_TRUE(goGameObject_IsAttachChainVisible(root)) << c.what << ": no parent";
        EXPECT_EQ(goGameObject_IsAttachChainVisible(child), c.visible) << c.what;
        child->DetachFromParent();
        EXPECT_EQ(child->owner, nullptr) << c.what;
        EXPECT_EQ(child->transform.node.kind, kTransformParentNone) << c.what;
        Mat44 world;
        child->transform.GetWorldMatrix(&world);
        // The root stands at x = 4 and the child's own matrix has x = 0. A visible chain keeps the
        // world placement, 4; a hidden one leaves the child with its own matrix alone, 0.
        EXPECT_FLOAT_EQ(Vec4_GetX(world.r[3]), c.visible ? 4.0f : 0.0f) << c.what;
        // The objects go before the skeletons they use, and the next case starts from nothing.
        objects_.clear();
        skeletons_.clear();
    }
    goObjectSeams_Install(nullptr);
}

// Showing and hiding work on the root joint's own bit and re-propagate from it and from joint
// 0; only a show of a hidden root makes the world cache stale.
TEST_F(GameObjectTest, ShowingAndHidingTheSkeletonWorkFromItsRoot) {
    static std::vector<std::string> s_calls;
    static uint8_t s_rootBits;
    goObjectSeamHooks objectHooks{};
    // The root joint is 2 here and not 0, so the two propagations, from the root and from joint 0,
    // can be told apart in the log.
    objectHooks.referenceJoint = [](const anmSkeleton*) { return 2; };
    // Only joint 2 reports bits. Code that asked another joint would see 0, take the root for
    // hidden, and log a "dirty" where none is expected.
    objectHooks.jointVisibility = [](const anmSkeleton*, int32_t joint) {
        return joint == 2 ? s_rootBits : uint8_t{0};
    };
    objectHooks.setJointVisible = [](anmSkeleton*, int32_t joint, bool on) {
        s_calls.push_back((on ? "set " : "clear ") + std::to_string(joint));
    };
    objectHooks.propagateVisibility = [](anmSkeleton*, int32_t joint) {
        s_calls.push_back("propagate " + std::to_string(joint));
    };
    objectHooks.markWorldDirty = [](anmSkeleton*) { s_calls.push_back("dirty"); };
    goObjectSeams_Install(&objectHooks);
    goGameObject* object = Make("GO_Shown");
    GiveSkeleton(object, {Mat44_Identity(), Mat44_Identity(), Mat44_Identity()}, {-1, 0, 1});
    using Calls = std::vector<std::string>;
    // 0x42 lacks bit 0 of the 0x43 a visible joint needs, so the root counts as hidden and showing
    // it makes the cache stale. With 0x43, below, it is already shown.
    s_rootBits = 0x42;
    goGameObject_ShowSkeleton(object);
    EXPECT_EQ(s_calls, (Calls{"dirty", "set 2", "propagate 2", "propagate 0"}));
    s_calls.clear();
    s_rootBits = 0x43;
    goGameObject_ShowSkeleton(object);
    EXPECT_EQ(s_calls, (Calls{"set 2", "propagate 2", "propagate 0"})) << "already shown: no stale cache";
    s_calls.clear();
    goGameObject_HideSkeleton(object);
    EXPECT_EQ(s_calls, (Calls{"clear 2", "propagate 2", "propagate 0"}));
    s_calls.clear();
    // An object without a skeleton and a null object are both accepted and reach none of the
    // hooks.
    goGameObject_ShowSkeleton(Make("GO_NoSkeleton"));
    goGameObject_HideSkeleton(nullptr);
    EXPECT_TRUE(s_calls.empty());
    goObjectSeams_Install(nullptr);
}

TEST_F(GameObjectTest, DetachingTheChildrenResetsEveryChildNodeTwice) {
    goGameObject* parent = Make("GO_Parent", nullptr, 0, Translation(4, 0, 0));
    goGameObject* first = Make("GO_First", nullptr, 0, Translation(0, 1, 0));
    goGameObject* second = Make("GO_Second", nullptr, 0, Translation(0, 0, 2));
    Hang(first, parent);
    Hang(second, parent);
    goAttachmentClientParm parm = ClientParm(12, 0, 0xFFFD);
    TestClient model(&parm, parent); // a model client: its node is a child node too
    goTransformNode* nodes[3] = {&first->transform.node, &second->transform.node, &model.transform.node};

    // Without the bake bit the call leaves every child node attached.
    parent->DetachChildren(0);
    for (goTransformNode* node : nodes) EXPECT_EQ(node->parent, parent) << "without bake nothing changes";

    // One reset's share of the generation, measured on a node of its own.
    goTransformNode probe;
    // The cost of one reset is measured and not assumed, so the check below depends only on how
    // many resets are made.
    probe.Init();
    const uint64_t beforeProbe = TransformGeneration_Read();
    probe.Reset();
    const uint64_t perReset = TransformGeneration_Read() - beforeProbe;
    probe.Destroy();

    // Read after the probe is destroyed, so that its own changes to the generation are not
    // counted.
    const uint64_t before = TransformGeneration_Read();
    parent->DetachChildren(0x2);
    EXPECT_EQ(TransformGeneration_Read() - before, 3 * 2 * perReset) << "three child nodes, two resets each";
    EXPECT_EQ(parent->childNodes, nullptr);
    for (goTransformNode* node : nodes) {
        EXPECT_EQ(node->kind, kTransformParentNone);
        EXPECT_EQ(node->parent, nullptr);
        EXPECT_EQ(node->joint, -1);
        EXPECT_EQ(node->flags & kTransformNodeLinked, 0);
        ExpectNear(node->local, Mat44_Identity(), 0.0f);
    }
    // Reset, not baked: a child is placed by its own matrix alone.
    Mat44 world;
    // The parent stood at x = 4. A baked child would keep that offset, but a reset one has only
    // its own y = 1.
    first->transform.GetWorldMatrix(&world);
    ExpectNear(world, Translation(0, 1, 0));
    EXPECT_EQ(first->owner, parent) << "the client lists are not touched";
}

// Must be created with new and never deleted by its creator, as it deletes itself when its object
// goes. The object must not touch the controller again after calling OnGameObjectDestroyed.
struct SelfDeletingController : goGameObjectController {
    explicit SelfDeletingController(goGameObject* object) { Bind(object, kGoControllerWildlife); }
    ~SelfDeletingController() override { Calls().push_back("controller deleted"); }
    void OnGameObjectDestroyed() override { delete this; }
};

// Unlike the self-deleting one, this controller outlives its object. It logs what it is told and
// answers GetLuaClass with cls_, which a test can change while it is bound.
struct ScriptedController : goGameObjectController {
    explicit ScriptedController(goGameObject* object, const LuaClassDesc* cls) : cls_(cls) {
        Bind(object, kGoControllerBreakable);
    }
    void OnGameObjectDestroyed() override { Calls().push_back("told"); }
    void OnReset(bool full, bool recursive) override {
        Calls().push_back(std::string("controller reset ") + (full ? "full" : "") +
                          (recursive ? " recursive" : ""));
    }
    const LuaClassDesc* GetLuaClass() override { return cls_; }
    const LuaClassDesc* cls_;
};

TEST_F(GameObjectTest, TheControllerIsToldAndUnboundAndMayDeleteItself) {
    goGameObject* wild = Make("GO_Wild");
    // The pointer is dropped on purpose, because the controller ends its own life when the object
    // is destroyed.
    new SelfDeletingController(wild);
    EXPECT_STREQ(wild->GetControllerKindName(), "Wildlife");
    Destroy(wild);
    EXPECT_EQ(Calls(), std::vector<std::string>{"controller deleted"});

    static constinit LuaClassDesc s_breakable("Breakable", LuaClassDescUnregistered{});
    goGameObject* plain = Make("GO_Plain");
    EXPECT_EQ(plain->GetType(), &g_LuaClassGameObject);
    EXPECT_STREQ(plain->GetControllerKindName(), "NULL");
    auto scripted = std::make_unique<ScriptedController>(plain, &s_breakable);
    EXPECT_EQ(plain->GetType(), &s_breakable);
    // A null class from the controller sends GetType back to the class of plain game objects.
    scripted->cls_ = nullptr;
    EXPECT_EQ(plain->GetType(), &g_LuaClassGameObject) << "a kind that keeps the base slot";
    Destroy(plain);
    // The controller is still alive here, so its link to the destroyed object must have been
    // cleared.
    EXPECT_EQ(scripted->gameObject, nullptr);
    EXPECT_EQ(Calls().back(), "told");
}

TEST_F(GameObjectTest, DestroyingARegisteredObjectUnregistersItAndItsChildren) {
    ASSERT_TRUE(GameObjectPool_CreateWithId(41));
    goGameObject* parent = Make("GO_Parent");
    goGameObject* child = Make("GO_Child", parent);
    // Only the parent is passed in, but registration reaches the child as well, which is why the
    // child's id resolves below.
    ASSERT_TRUE(GameObjectPool_Register(parent, 41, nullptr));
    // The ids are taken before the destruction, since the parent can no longer be asked for one
    // later.
    const uint64_t parentId = GameObjectId_Of(parent), childId = GameObjectId_Of(child);
    ASSERT_EQ(GameObjectId_Resolve(childId), child);
    Destroy(parent);
    EXPECT_EQ(GameObjectId_Resolve(parentId), nullptr);
    EXPECT_EQ(GameObjectId_Resolve(childId), nullptr);
    // The child itself survives its parent, so its state is checked directly: it is no longer
    // marked as registered and belongs to no pool.
    EXPECT_EQ(child->state & kGoStateRegistered, 0u);
    EXPECT_EQ(child->poolId, -1);
    // The pool was created by this test and is given back by it.
    GameObjectPool_ReleaseId(41, false);
}

TEST_F(GameObjectTest, ResetRunsItsStepsInOrderAndReachesTheChildren) {
    goGameObject* parent = Make("GO_Parent", nullptr, 0, Translation(1, 2, 3));
    goGameObject* child = Make("GO_Child", parent);
    GiveSkeleton(parent, {Translation(0, 1, 0)}, {-1});
    // With no class of its own, the controller only logs. The log shows that it hears of the reset
    // before any skeleton or animation step.
    ScriptedController controller(parent, nullptr);
    goAttachmentClientParm animation = ClientParm(2, 0, 0xFFFF), behaviour = ClientParm(3, 0, 0xFFFF);
    TestClient a(&animation, parent), bh(&behaviour, parent);
    // A script object with its own copy of its record's data: the reset refills it.
    const char defaults[8] = "default";
    // kGoScriptOwnsData gives the script a copy of the defaults. The test overwrites that copy
    // with "changed", eight bytes with the terminator, and the reset has to bring "default" back
    // from the record.
    goScriptParm scriptParm{};
    ASSERT_TRUE(goScriptParm::InitFromDesc(&scriptParm, &goScriptDesc_Default, "script", kGoScriptOwnsData,
                                           defaults, sizeof defaults));
    auto script = std::make_unique<goScript>(&scriptParm, parent);
    std::memcpy(script->data, "changed", 8);
    // Scale, group and matrix are all moved away from their starting values, so that the checks
    // after the reset can fail.
    parent->timeScale = 3.0f;
    parent->timeGroup = 2;
    parent->transform.local = Mat44_Identity();
    Calls().clear();
    parent->Reset(true, true);
    // The order is part of the contract: the animation is reset before the bind pose is restored
    // and started only after it, so the new animation begins from a clean pose.
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"controller reset full recursive", "reset-visibility",
                                        "animation-reset", "bind-pose", "animation-start", "queue 110"}));
    EXPECT_STREQ(static_cast<const char*>(script->data), "default");
    // The script goes first, because it still refers to the parm whose data is released next.
    script.reset();
    goScriptParm::ReleaseData(&scriptParm);
    EXPECT_EQ(parent->timeScale, 1.0f);
    EXPECT_EQ(parent->timeGroup, 0u);
    EXPECT_FLOAT_EQ(Vec4_GetX(parent->transform.local.r[3]), 1.0f) << "placed from its record again";
    (void)child;
}

// Every skeleton below the object is shown again, also under a child that has none.
TEST_F(GameObjectTest, SkeletonVisibilityIsResetDownTheWholeTree) {
    // The strap between hero and plume gets no skeleton, so the plume is reached only if the walk
    // continues through objects that have none.
    goGameObject* hero = Make("Hero");
    goGameObject* strap = Make("Strap", hero);
    goGameObject* plume = Make("Plume", strap);
    goGameObject* shield = Make("Shield", hero);
    for (goGameObject* o : {hero, plume, shield}) GiveSkeleton(o, {Mat44_Identity()}, {-1});
    Calls().clear();
    goGameObject_ResetSkeletonVisibility(hero);
    // Three skeletons are reset: the hero's, the plume's and the shield's.
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "reset-visibility"), 3);
    Calls().clear();
    goGameObject_ResetSkeletonVisibility(strap);
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "reset-visibility"), 1) << "the plume only";
    goGameObject_ResetSkeletonVisibility(nullptr);
}

TEST_F(GameObjectTest, PathsNameTheObjectAndItsClients) {
    const Guid kParentId{1, 2, 3, 4}, kChildId{5, 6, 7, 8}, kRegistered{9, 9, 9, 9};
    gotest::Record parentRecord("GO_Parent");
    parentRecord.record.id = kParentId;
    // The registered override table carries the path.
    const std::vector<uint8_t> table = gotest::OverrideTableBytes(gotest::PathText({kRegistered}), {});
    // The table bytes are turned into a record, and the parent's record points at the result. The
    // registered id in the parent's path is read from there.
    svrClientParm* registered = goServer_CopyRelocatedRecord(table.data(), uint32_t(table.size()));
    ASSERT_NE(registered, nullptr);
    parentRecord.record.registered = registered;
    goGameObject parent(parentRecord.Parm(), nullptr, nullptr);
    GuidList path{};
    parent.GetIdPath(&path);
    ASSERT_EQ(path.count, 2u) << "the registered record's path, then the own id";
    EXPECT_EQ(path.entries[0], kRegistered);
    EXPECT_EQ(path.entries[1], kParentId);

    gotest::Record childRecord("GO_Child", kGoFlagIdPathIsGuidPath);
    childRecord.record.id = kChildId;
    // The child has no registered record of its own and takes the parent's GUID path. Its flag
    // keeps its own id out, so the path stays at one entry.
    goGameObject child(childRecord.Parm(), &parent, nullptr);
    path = GuidList{};
    child.GetIdPath(&path);
    ASSERT_EQ(path.count, 1u) << "flag 19: the GUID path alone";
    EXPECT_EQ(path.entries[0], kRegistered);
    EXPECT_EQ(child.state & kGoStateNoIdPath, 0u);
    ASSERT_NE(child.idPath, nullptr);

    goAttachmentClientParm parm = ClientParm(12, 0, 0xFFFF);
    TestClient client(&parm, &parent);
    const Guid kClientId{0xA, 0xB, 0xC, 0xD};
    client.id = kClientId;
    path = GuidList{};
    client.GetIdPath(&path);
    // The owner's own path already has two entries, so a count of two shows that the client's id
    // is not put after the whole of it.
    ASSERT_EQ(path.count, 2u);
    EXPECT_EQ(path.entries[1], kClientId);

    char text[1024], first[kGuidTextSize], second[kGuidTextSize];
    kRegistered.ToString(first);
    kParentId.ToString(second);
    parent.GetIdPathString(text, sizeof text);
    EXPECT_EQ(std::string(text), std::string(first) + "." + second);
    // Ten bytes hold nine characters of the first id and the terminator.
    char small[10];
    parent.GetIdPathString(small, sizeof small);
    EXPECT_EQ(std::string(small), std::string(first, 9)) << "cut, and terminated";

    gotest::Record noPath("GO_NoPath");
    // With neither a registered record nor a parent there is nothing to build a GUID path from,
    // and the state records that.
    goGameObject orphan(noPath.Parm(), nullptr, nullptr);
    EXPECT_NE(orphan.state & kGoStateNoIdPath, 0u) << "an empty GUID path";
    Mem_GlobalFree(registered);
}

TEST_F(GameObjectTest, TimeScalesMultiplyUpToAnObjectWithItsOwnTime) {
    goGameObject* root = Make("GO_Root");
    goGameObject* middle = Make("GO_Middle", nullptr, kGoFlagOwnTime);
    goGameObject* leaf = Make("GO_Leaf");
    Hang(middle, root);
    Hang(leaf, middle);
    // Three different scales and two different groups, so that each product shows which objects
    // took part.
    root->timeScale = 2.0f;
    middle->timeScale = 3.0f;
    leaf->timeScale = 5.0f;
    root->timeGroup = 1;
    middle->timeGroup = 0;
    TimeGroupSteps[0] = 0.5f; // the frame clock's group steps
    TimeGroupSteps[1] = 0.25f;
    goAttachmentClientParm parm = ClientParm(12, 0, 0xFFFF);
    TestClient client(&parm, leaf);
    // The client asks through its owner, the leaf. The walk multiplies 5 by 3 and stops at the
    // middle object, which has its own time; group 0's step of 0.5 then gives 7.5, and the root's
    // scale and group play no part.
    EXPECT_FLOAT_EQ(goGameObject_GetDeltaTime(&client), 5.0f * 3.0f * 0.5f)
        << "the middle keeps its own time";
    middle->flags &= ~kGoFlagOwnTime;
    // Without the flag the walk goes on to the root, whose scale of 2 joins the product and whose
    // group 1 supplies the step of 0.25.
    EXPECT_FLOAT_EQ(goGameObject_GetDeltaTime(leaf), 5.0f * 3.0f * 2.0f * 0.25f);
    root->timeGroup = 4;
    EXPECT_EQ(goGameObject_GetDeltaTime(leaf), 0.0f) << "a group past the clock's four";
    // The group steps are global, so they are restored for the tests that follow.
    FrameClock_Reset();
}

TEST_F(GameObjectTest, SpecialObjectsAreListedWhileTheyLive) {
    // The count is compared with its starting value, so special objects that exist already do not
    // disturb the check.
    const int32_t before = goGameObject_SpecialCount();
    goGameObject* a = Make("GO_A", nullptr, kGoFlagSpecial12);
    goGameObject* b = Make("GO_B", nullptr, kGoFlagSpecial13);
    Make("GO_C");
    std::vector<goGameObject*> seen;
    // The callback has no captures, so the vector travels through the user pointer. GO_C carries
    // neither special flag and must not turn up.
    goGameObject_ForEachSpecial(
        [](goGameObject* o, void* user) {
            static_cast<std::vector<goGameObject*>*>(user)->push_back(o);
            return true;
        },
        &seen);
    EXPECT_EQ(seen, (std::vector<goGameObject*>{b, a})) << "newest first";
    Destroy(a);
    // Destroying a takes it off the list by itself and leaves b as the only addition.
    EXPECT_EQ(goGameObject_SpecialCount(), before + 1);
}

TEST_F(GameObjectTest, ClientsKeepTheirOrderAndAreWalkedByType) {
    goGameObject* object = Make("GO_Object");
    goAttachmentClientParm kinds[] = {ClientParm(12, 1, 0xFFFF), ClientParm(12, 2, 0xFFFF),
                                      ClientParm(12, 1, 0xFFFF), ClientParm(9, 1, 0xFFFF)};
    std::vector<std::unique_ptr<TestClient>> clients;
    for (goAttachmentClientParm& p : kinds) clients.push_back(std::make_unique<TestClient>(&p, object));
    std::vector<goClient*> models;
    // Clients of one type are chained through objectLink in the order in which they were added.
    for (goClient* c = object->FirstClient(12); c != nullptr; c = c->objectLink) models.push_back(c);
    EXPECT_EQ(models, (std::vector<goClient*>{clients[0].get(), clients[1].get(), clients[2].get()}));

    struct Case {
        int16_t first, last;
        int32_t subKind;
        std::vector<int> expected;
    };
    // The ranges count lists from 0 and include both ends, so type 12 is list 11 and type 9 is
    // list 8. That is why {11, 11} with kind 2 finds client 1, while {12, 19} finds nothing. Kind
    // -1 accepts every kind.
    const Case cases[] = {
        {0, 19, -1, {3, 0, 1, 2}}, {0, 19, 1, {3, 0, 2}}, {11, 11, 2, {1}}, {12, 19, -1, {}}};
    for (const Case& c : cases) {
        std::vector<int> got;
        goClientIterator it = goClientIterator::Over(object, c.first, c.last, c.subKind);
        // An iterator made by Over returns its first client from the first Next, so the loop has
        // to begin with that call.
        for (goClient* client = it.Next(); client != nullptr; client = it.Next())
            for (size_t i = 0; i < clients.size(); ++i)
                if (clients[i].get() == client) got.push_back(int(i));
        EXPECT_EQ(got, c.expected) << c.first << ".." << c.last << " kind " << c.subKind;
    }
    clients[1].reset();
    // Removing the middle client joins its neighbours, so the chain stays whole for later walks.
    EXPECT_EQ(clients[0]->objectLink, clients[2].get()) << "a destroyed client leaves the list";
}

TEST_F(GameObjectTest, AttachmentClientsArePlacedByTheirJointWord) {
    goGameObject* owner = Make("GO_Owner", nullptr, 0, Translation(0, 0, 9));
    // Both cases share this packed matrix, so it is freed only after the last client is gone.
    void* placement = TaggedMat44_Pack(Translation(1, 0, 0));
    struct Case {
        uint16_t jointWord;
        int32_t kind;
        float z;
    };
    // Both clients take x = 1 from their placement. Only the one on the model root adds the
    // owner's z = 9; the one in the world stays at z = 0.
    const Case cases[] = {{0xFFFF, kTransformParentWorld, 0.0f}, {0xFFFD, kTransformParentModelRoot, 9.0f}};
    for (const Case& c : cases) {
        goAttachmentClientParm parm = ClientParm(12, 0, c.jointWord, placement);
        parm.auxIndex = 3;
        TestClient client(&parm, owner);
        EXPECT_EQ(client.attachment, 1);
        EXPECT_EQ(client.transform.node.kind, c.kind);
        Mat44 world;
        client.transform.GetWorldMatrix(&world);
        EXPECT_FLOAT_EQ(Vec4_GetX(world.r[3]), 1.0f);
        EXPECT_FLOAT_EQ(Vec4_GetZ(world.r[3]), c.z);
        // The world matrix must read back exactly as set, also for the client that follows an
        // owner standing at z = 9.
        client.SetWorldMatrix(Translation(0, 4, 0));
        client.transform.GetWorldMatrix(&world);
        ExpectNear(world, Translation(0, 4, 0));
    }
    TaggedMat44_Free(placement);
}

} // namespace
