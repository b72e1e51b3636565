// Transform nodes: world matrices of chains against a direct product, the cache and its
// validation, readers on many threads against a writer, kinds and the save record.
#include "gameobjects/go_pool.h"
#include "gameobjects/tagged_mat44.h"
#include "gameobjects/tests/go_test_support.h"

#include <random>
#include <thread>

namespace {

using gotest::ExpectNear;
using gotest::GameObjectTest;
using gotest::Placement;
using gotest::Translation;

/// A chain of objects, each hanging from the model root of the one before (joint word -1).
class ChainTest : public GameObjectTest {
protected:
    std::vector<goGameObject*> MakeChain(int length) {
        std::vector<goGameObject*> chain;
        for (int i = 0; i < length; ++i) {
            goGameObject* o = Make(("GO_Link" + std::to_string(i)).c_str());
            if (i > 0) Hang(o, chain.back());
            chain.push_back(o);
        }
        return chain;
    }
    static void SetLocal(goGameObject* object, const Mat44& local) {
        object->transform.local = local;
        TransformGeneration_Advance();
        object->transform.node.MarkChanged();
    }
    /// The direct product of the locals from the leaf up.
    static Mat44 Direct(const std::vector<goGameObject*>& chain, size_t leaf) {
        Mat44 world = chain[leaf]->transform.local;
        for (size_t i = leaf; i-- > 0;) Mat44::Mul(world, world, chain[i]->transform.local);
        return world;
    }
};

TEST_F(ChainTest, DeepChainsMatchTheDirectProductAfterRandomChanges) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<goGameObject*> chain = MakeChain(16);
    for (int round = 0; round < 200; ++round) {
        // A few links move; every link's world is read, on the main path and the read-only one.
        for (int k = 0; k < 3; ++k) {
            goGameObject* o = chain[random() % chain.size()];
            SetLocal(o, Placement(unit(random) * 3.0f, unit(random) * 5, unit(random) * 5, unit(random) * 5));
        }
        for (size_t i = 0; i < chain.size(); i += 3) {
            Mat44 world;
            if (round % 2 == 0)
                chain[i]->transform.GetWorldMatrix(&world);
            else
                chain[i]->transform.GetWorldMatrixReadOnly(&world);
            ExpectNear(world, Direct(chain, i), 2e-3f);
        }
        if (HasFailure()) return;
    }
}

TEST_F(ChainTest, ACacheIsRevalidatedWithoutRecomputingAndRecomputedWhenAnAncestorChanges) {
    std::vector<goGameObject*> chain = MakeChain(4);
    goGameObject* unrelated = Make("GO_Elsewhere");
    Mat44 world;
    chain[3]->transform.GetWorldMatrix(&world); // warm every link

    // The root's matrix changes behind the generation's back: a read that recomputed would see it.
    const Mat44 before = world;
    chain[0]->transform.local = Translation(100, 0, 0);
    SetLocal(unrelated, Translation(1, 2, 3)); // the generation moves elsewhere
    chain[3]->transform.GetWorldMatrix(&world);
    ExpectNear(world, before, 0.0f);

    // Marking an ancestor makes the chain walk fail: the leaf recomputes.
    SetLocal(chain[1], Translation(0, 5, 0));
    chain[3]->transform.GetWorldMatrix(&world);
    ExpectNear(world, Direct(chain, 3));
    EXPECT_FLOAT_EQ(Vec4_GetX(world.r[3]), 100.0f);
}

TEST_F(ChainTest, ACacheHoldsOnlyWhenStampedAfterEveryChangeOnItsChain) {
    // A cache stamped with a change's own generation was made while the change was under way.
    std::vector<goGameObject*> chain = MakeChain(3);
    goTransformNode* nodes[3] = {&chain[2]->transform.node, &chain[1]->transform.node,
                                 &chain[0]->transform.node};
    constexpr uint64_t g = 1000;
    struct Case {
        const char* what;
        uint64_t changes[3]; // the leaf's, its parent's, the root's
        uint64_t cache;
        bool valid;
    };
    const Case cases[] = {
        {"after every change", {g - 1, g - 1, g - 1}, g, true},
        {"with the node's own change", {g, g - 1, g - 1}, g, false},
        {"with the parent's change", {g - 1, g, g - 1}, g, false},
        {"with the root's change", {g - 1, g - 1, g}, g, false},
        {"one after the latest changes", {g, g, g}, g + 1, true},
        {"before the node's change", {g + 1, g - 1, g - 1}, g, false},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) nodes[i]->changeGeneration = c.changes[i];
        EXPECT_EQ(nodes[0]->IsCacheValid(c.cache), c.valid) << c.what;
    }
}

TEST_F(ChainTest, FrozenAncestorsEndTheChainWalkAndFixedObjectsAddNoGenerationOfTheirOwn) {
    // root (static, frozen) <- middle (fixed to a static parent) <- leaf
    goGameObject* root = Make("GO_Root", nullptr, kGoFlagFixedToParent);
    goGameObject* middle = Make("GO_Middle", nullptr, kGoFlagFixedToParent);
    goGameObject* leaf = Make("GO_Leaf");
    Hang(middle, root);
    Hang(leaf, middle);
    EXPECT_EQ(root->state & kGoStateMayMove, 0u) << "no parent and fixed: static";
    goGameObject_MarkStatic(root);
    EXPECT_NE(root->state & kGoStateFrozen, 0u);
    EXPECT_NE(middle->state & kGoStateFrozen, 0u) << "children of a static object are frozen too";

    Mat44 world;
    leaf->transform.GetWorldMatrix(&world);
    // The walk stops at the frozen middle: the root's mark is never looked at.
    SetLocal(root, Translation(7, 0, 0));
    Mat44 again;
    leaf->transform.GetWorldMatrix(&again);
    ExpectNear(again, world, 0.0f);

    // A fixed object whose parent may move is skipped by the walk; its parent is not.
    goGameObject* mover = Make("GO_Mover");
    goGameObject* rider = Make("GO_Rider", nullptr, kGoFlagFixedToParent);
    goGameObject* passenger = Make("GO_Passenger");
    Hang(rider, mover);
    Hang(passenger, rider);
    EXPECT_NE(rider->state & kGoStateMayMove, 0u) << "fixed to a moving parent: moves";
    passenger->transform.GetWorldMatrix(&world);
    rider->transform.node.changeGeneration = ~0ull; // would fail the walk if it were read
    SetLocal(Make("GO_Other"), Translation(0, 0, 1));
    passenger->transform.GetWorldMatrix(&again);
    ExpectNear(again, world, 0.0f);
    SetLocal(mover, Translation(0, 3, 0));
    passenger->transform.GetWorldMatrix(&again);
    EXPECT_FLOAT_EQ(Vec4_GetY(again.r[3]), 3.0f);

    // Making a frozen object's parent movable again thaws it.
    root->flags &= ~kGoFlagFixedToParent;
    goGameObject_RefreshInheritedState(root);
    EXPECT_EQ(middle->state & kGoStateFrozen, 0u);
    EXPECT_NE(middle->state & kGoStateMayMove, 0u);
}

TEST_F(ChainTest, EightReadersAndAWriterNeverSeeAStaleCache) {
    std::vector<goGameObject*> chain = MakeChain(8);
    goGameObject* leaf = chain.back();
    constexpr int kWrites = 3000;
    std::atomic<int> published{0};
    std::atomic<bool> done{false};
    std::atomic<int> stale{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const int atLeast = published.load();
                Mat44 world;
                leaf->transform.GetWorldMatrixReadOnly(&world);
                // Every write moves the root further along x: a read may not go back.
                if (Vec4_GetX(world.r[3]) < float(atLeast)) ++stale;
                ++reads;
            }
        });
    }
    for (int k = 1; k <= kWrites; ++k) {
        SetLocal(chain[k % 2 == 0 ? 0 : 3], Translation(k % 2 == 0 ? float(k) : 0.0f, 0, 0));
        if (k % 2 != 0) continue;
        published.store(k);
        // Readers get a moment to see a stale cache before the next write moves the generation.
        const int seen = reads.load();
        for (int spin = 0; spin < 20000 && reads.load() < seen + 16; ++spin) CpuPause();
    }
    done.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(stale.load(), 0) << "of " << reads.load() << " reads";
    Mat44 world;
    leaf->transform.GetWorldMatrixReadOnly(&world);
    EXPECT_FLOAT_EQ(Vec4_GetX(world.r[3]), float(kWrites));
}

TEST_F(GameObjectTest, JointsAndModelRootsOfASkeletonAreFollowed) {
    goGameObject* body = Make("GO_Body", nullptr, 0, Placement(0.5f, 10, 0, 0));
    anmSkeleton* skeleton = GiveSkeleton(body, {Translation(0, 1, 0), Placement(1.0f, 0, 2, 0)}, {-1, 0});
    skeleton->rootOffset = Translation(0, 0, 4);
    goGameObject* hat = Make("GO_Hat");
    goGameObject* badge = Make("GO_Badge");
    hat->transform.node.AttachToObject(body, 1);
    badge->transform.node.AttachToObject(body, 0xFFFD); // -3: the model root
    EXPECT_EQ(hat->transform.node.kind, kTransformParentObject);
    EXPECT_EQ(badge->transform.node.kind, kTransformParentModelRoot);

    Mat44 bodyWorld, modelRoot, expected, world;
    body->transform.GetWorldMatrix(&bodyWorld);
    Mat44::Mul(skeleton->rootOffset, modelRoot, bodyWorld);
    Mat44::Mul(skeleton->ModelMatrix(1), expected, modelRoot);

    // Off the main thread a stale skeleton cache is not touched: the joint is computed aside.
    std::thread([&] { hat->transform.GetWorldMatrix(&world); }).join();
    ExpectNear(world, expected);
    EXPECT_EQ(skeleton->updates.load(), 0);
    EXPECT_EQ(skeleton->computedOnTheSide.load(), 1);
    // The main thread brings it up to date and reads it.
    TransformGeneration_Advance();
    hat->transform.node.MarkChanged();
    hat->transform.GetWorldMatrix(&world);
    ExpectNear(world, expected);
    EXPECT_EQ(skeleton->updates.load(), 1);
    badge->transform.GetWorldMatrix(&world);
    ExpectNear(world, modelRoot);

    // A joint past the skeleton gives the identity.
    hat->transform.node.AttachToObject(body, 2);
    hat->transform.GetWorldMatrix(&world);
    ExpectNear(world, Mat44_Identity(), 0.0f);
}

TEST_F(GameObjectTest, NodesWithoutALiveParentGiveTheIdentityWithoutTheirLock) {
    goGameObject* owner = Make("GO_Owner");
    goAttachmentClientParm parm;
    parm.typeWord = 4;
    parm.animChannelFirst = 0xFFFF;
    AttachmentRecord records[2] = {AttachmentRecord(&parm, owner), AttachmentRecord(&parm, owner)};
    records[0].recordFlags = 0; // inactive
    records[1].recordFlags = 1;
    records[1].recordState = 1; // active, but state 1
    GiveSkeleton(owner, {Translation(1, 1, 1)}, {-1});

    goTransformNode nodes[4];
    for (goTransformNode& n : nodes) n.Init();
    nodes[1].DetachToWorld(Translation(3, 0, 0));
    nodes[2].AttachToRecord(&records[0], 0);
    nodes[3].AttachToRecord(&records[1], 0);
    for (goTransformNode& n : nodes) {
        EXPECT_FALSE(n.HasActiveParent());
        n.lock = 1; // held elsewhere: a getter that took it would never return
        Mat44 parentWorld;
        n.GetParentWorldMatrix(&parentWorld, true);
        ExpectNear(parentWorld, Mat44_Identity(), 0.0f);
        n.lock = 0;
    }
    records[0].recordFlags = 1;
    EXPECT_TRUE(nodes[2].HasActiveParent());
    for (goTransformNode& n : nodes) n.Destroy();
}

TEST_F(GameObjectTest, AChangeOfKindResetsTheNodeLocalMatrixAndTheJoint) {
    goGameObject* parent = Make("GO_Parent");
    goTransformNode node;
    node.Init();
    node.DetachToWorld(Translation(5, 6, 7));
    EXPECT_EQ(node.kind, kTransformParentWorld);
    EXPECT_FLOAT_EQ(Vec4_GetX(node.local.r[3]), 5.0f);
    node.AttachToObject(parent, 3);
    EXPECT_EQ(node.kind, kTransformParentObject);
    ExpectNear(node.local, Mat44_Identity(), 0.0f);
    EXPECT_EQ(node.joint, 3);
    EXPECT_EQ(parent->childNodes, &node);
    node.local = Translation(1, 0, 0);
    node.AttachToObject(parent, 4); // same kind: kept
    EXPECT_FLOAT_EQ(Vec4_GetX(node.local.r[3]), 1.0f);
    node.AttachToObject(parent, 0xFFFF);
    ExpectNear(node.local, Mat44_Identity(), 0.0f);
    EXPECT_EQ(node.joint, -1);
    node.Destroy();
    EXPECT_EQ(parent->childNodes, nullptr);
}

// A render model takes joint 0 of its object: without a skeleton that is the object itself (it
// follows the object instead of staying at the origin); a joint past 0 still gives nothing.
TEST_F(GameObjectTest, JointZeroOfAnObjectWithoutASkeletonIsTheObject) {
    goGameObject* box = Make("GO_Box", nullptr, 0, Translation(-8, 1.5f, 1));
    goGameObject* model = Make("GO_BoxModel");
    goGameObject* other = Make("GO_Other");
    model->transform.node.AttachToObject(box, 0);
    other->transform.node.AttachToObject(box, 2);
    Mat44 world;
    model->transform.GetWorldMatrix(&world);
    ExpectNear(world, Translation(-8, 1.5f, 1), 1e-6f);
    other->transform.GetWorldMatrix(&world);
    ExpectNear(world, Mat44_Identity(), 0.0f);
}

TEST_F(GameObjectTest, AReaderThatLosesTheRaceToAWriterDoesNotCache) {
    goGameObject* body = Make("GO_Body");
    anmSkeleton* skeleton = GiveSkeleton(body, {Translation(0, 2, 0)}, {-1});
    goGameObject* hat = Make("GO_Hat");
    hat->transform.node.AttachToObject(body, 0);
    // While the reader computes the joint, a writer moves the reader's node.
    static goTransformNode* s_racing = nullptr;
    s_racing = &hat->transform.node;
    goSeamHooks hooks = gotest::Doubles();
    hooks.skeletonComputeJointWorldMatrix = [](const anmSkeleton* s, Mat44* out, int32_t joint) {
        *out = s->ComputeWorld(joint, false);
        TransformGeneration_Advance();
        s_racing->MarkChanged();
    };
    goSeams_Install(&hooks);
    const uint64_t cacheBefore = hat->transform.node.cacheGeneration;
    const uint64_t generationBefore = TransformGeneration_Read();
    Mat44 parentWorld;
    hat->transform.node.GetParentWorldMatrix(&parentWorld, false);
    EXPECT_FLOAT_EQ(Vec4_GetY(parentWorld.r[3]), 2.0f);
    EXPECT_EQ(hat->transform.node.cacheGeneration, cacheBefore) << "the result was not cached";
    EXPECT_GT(TransformGeneration_Read(), generationBefore + 1) << "and every reader revalidates";
    EXPECT_EQ(hat->transform.node.validatedGeneration, 0u);
    (void)skeleton;
}

TEST_F(GameObjectTest, ReadersWithoutTheLockSeeNoTornOrStaleCache) {
    // The joint's matrix holds one value k in all four rows; readers on eight threads copy the
    // cache without the lock while others rewrite and revalidate it. A copy that met a rewrite
    // would mix two values of k.
    static std::atomic<int> s_k{1};
    s_k.store(1);
    goSeamHooks hooks = gotest::Doubles();
    hooks.skeletonComputeJointWorldMatrix = [](const anmSkeleton*, Mat44* out, int32_t) {
        const float k = float(s_k.load());
        *out = Mat44_FromRows(Vec4_Set(k, 0, 0, 0), Vec4_Set(0, k, 0, 0), Vec4_Set(0, 0, k, 0),
                              Vec4_Set(k, k, k, 1));
    };
    goSeams_Install(&hooks);
    goGameObject* body = Make("GO_Body");
    GiveSkeleton(body, {Translation(0, 2, 0)}, {-1});
    goGameObject* hat = Make("GO_Hat");
    hat->transform.node.AttachToObject(body, 0);

    constexpr int kWrites = 2000;
    std::atomic<int> published{1};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, stale{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const int atLeast = published.load();
                Mat44 m;
                hat->transform.node.GetParentWorldMatrix(&m, false);
                const float k = Vec4_GetX(m.r[0]);
                const float row[4][4] = {{k, 0, 0, 0}, {0, k, 0, 0}, {0, 0, k, 0}, {k, k, k, 1}};
                for (int r = 0; r < 4; ++r)
                    for (int c = 0; c < 4; ++c)
                        if (Mat44_Get(m, r, c) != row[r][c]) ++torn;
                if (k < float(atLeast)) ++stale;
                ++reads;
            }
        });
    }
    int k = 1;
    for (int step = 1; step <= kWrites; ++step) {
        // The parent's mark, the node's own, or (every third step) the generation alone:
        // readers then revalidate the cache they hold while others copy it.
        if (step % 3 == 0) {
            TransformGeneration_Advance();
        } else {
            s_k.store(++k);
            TransformGeneration_Advance();
            (step % 3 == 1 ? body : hat)->transform.node.MarkChanged();
        }
        published.store(k);
        const int seen = reads.load();
        for (int spin = 0; spin < 20000 && reads.load() < seen + 16; ++spin) CpuPause();
    }
    done.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(stale.load(), 0);
}

TEST_F(GameObjectTest, TheSaveRecordStoresTheLinkAndRestoresTheSameAttachment) {
    ASSERT_TRUE(GameObjectPool_CreateWithId(5));
    goGameObject* parent = Make("GO_Parent");
    const goSpawnRequest request{0, 0x345};
    ASSERT_TRUE(GameObjectPool_Register(parent, 5, &request));
    goAttachmentClientParm parm;
    parm.typeWord = 4;
    parm.animChannelFirst = 0xFFFF;
    std::vector<std::unique_ptr<AttachmentRecord>> attachments;
    for (int i = 0; i < 3; ++i) {
        attachments.push_back(std::make_unique<AttachmentRecord>(&parm, parent));
        attachments.back()->recordFlags = 1;
    }
    goGameObject* child = Make("GO_Child");
    child->transform.node.AttachToRecord(attachments[2].get(), 7);

    goTransformNodeSaveRecord record;
    EXPECT_EQ(child->transform.node.StoreSaveRecord(&record), parent);
    uint8_t bytes[40];
    std::memcpy(bytes, &record, sizeof bytes);
    EXPECT_EQ(bytes[28], 2) << "the third client of type 4";
    EXPECT_EQ((record.linkWord >> 8) & 0xF, 4u);
    EXPECT_EQ(record.linkWord & 0x1F000u, kNodeSaveOrthonormalize | kNodeSaveHasParent | kNodeSaveLinked |
                                              kNodeSaveParentByHandle | kNodeSaveParentSelector);
    EXPECT_EQ(record.zero, 0);
    EXPECT_EQ(record.joint, 7);
    EXPECT_EQ(record.parentPoolId, 5);
    EXPECT_EQ(record.parentSlot, 0x345);
    EXPECT_FLOAT_EQ(record.rotationW, 1.0f);

    // Restoring resolves the parent by its handle and takes the same attachment.
    goGameObject* restored = Make("GO_Restored");
    restored->transform.node.LoadSaveRecord(nullptr, record);
    EXPECT_EQ(restored->transform.node.kind, kTransformParentRecord);
    EXPECT_EQ(restored->transform.node.record, attachments[2].get());
    EXPECT_EQ(restored->transform.node.joint, 7);
    restored->transform.node.Destroy();
    child->transform.node.Destroy();

    // Only a kind-0 record keeps its rebuilt matrix: every attach changes the kind from 0.
    struct Case {
        int32_t kind;
        bool keepsMatrix;
    };
    for (Case c : {Case{0, true}, Case{1, false}, Case{3, false}}) {
        goTransformNode node;
        node.Init();
        node.local = Placement(0.7f, 1, 2, 3);
        if (c.kind == 3) {
            node.AttachToObject(parent, 0xFFFF);
            node.local = Placement(0.7f, 1, 2, 3);
        }
        if (c.kind == 1) node.kind = kTransformParentWorld;
        goTransformNodeSaveRecord saved;
        node.StoreSaveRecord(&saved);
        goTransformNode loaded;
        loaded.Init();
        loaded.LoadSaveRecord(parent, saved);
        EXPECT_EQ(loaded.kind, c.kind);
        if (c.keepsMatrix)
            ExpectNear(loaded.local, Placement(0.7f, 1, 2, 3), 1e-5f);
        else
            ExpectNear(loaded.local, Mat44_Identity(), 0.0f);
        loaded.Destroy();
        node.Destroy();
    }
    GameObjectPool_ReleaseId(5, false);
}

TEST(TaggedMat44, PacksByWhatTheMatrixHolds) {
    svrtest::StartMemory();
    struct Case {
        Mat44 matrix;
        uint32_t tag;
    };
    const Case cases[] = {
        {Mat44_Identity(), kTaggedMat44Identity},
        {Translation(1, 2, 3), kTaggedMat44Translation},
        {Placement(0.3f, 0, 0, 0), kTaggedMat44Axes},
        {Placement(0.3f, 4, 5, 6), kTaggedMat44Full},
    };
    for (const Case& c : cases) {
        void* word = TaggedMat44_Pack(c.matrix);
        EXPECT_EQ(word == nullptr, c.tag == kTaggedMat44Identity);
        EXPECT_EQ(TaggedMat44_Tag(word), c.tag);
        Mat44 back;
        TaggedMat44_Unpack(word, &back);
        ExpectNear(back, c.matrix, 0.0f);
        TaggedMat44_Free(word);
    }
}

} // namespace
