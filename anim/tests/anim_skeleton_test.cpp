// Joint flag bytes, skeleton descriptions, the world cache, visibility, variants, closest bones
// skinning buffers and the pose handed to attached objects.
#include "anim/anm_skeleton.h"

#include "anim/anm_object_hooks.h"
#include "anim/anm_seams.h"
#include "gameobjects/seams.h"

#include "anim/tests/anim_world_fixture.h"
#include "core/memory/mem_pool.h"
#include "gameobjects/go_transform.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

namespace {

// Enabled means that all bits of 0x43 are set. 0x42 lacks bit 0, 0x41 lacks bit 1 and 0x03 lacks
// bit 6, while 0xC3 shows that a further bit does no harm.
TEST(AnimSkeleton, JointsAreEnabledByAllThreeBits) {
    struct Case {
        uint8_t flags;
        bool enabled;
    } cases[] = {{0x43, true},  {0xFF, true},  {0xC3, true}, {0x42, false},
                 {0x41, false}, {0x03, false}, {0, false}};
    for (const Case& c : cases) EXPECT_EQ(Joint_IsEnabled(c.flags), c.enabled) << int(c.flags);

    uint8_t flags[3] = {0x43, 0x03, 0xC3};
    // A bare skeleton with just the joint count, flag bytes and flags filled in is enough, since
    // the indexed form of the query is what is tested here.
    anmSkeleton skeleton;
    skeleton.jointCount = 3;
    skeleton.visibility = flags;
    EXPECT_TRUE(Joint_IsEnabled(&skeleton, 0));
    EXPECT_FALSE(Joint_IsEnabled(&skeleton, 1));
    EXPECT_TRUE(Joint_IsEnabled(&skeleton, 2));
    EXPECT_FALSE(Joint_IsEnabled(&skeleton, 3)) << "outside the skeleton";
    EXPECT_FALSE(Joint_IsEnabled(&skeleton, -1));
    skeleton.flags = kAnmSkeletonJointsDisabled;
    EXPECT_FALSE(Joint_IsEnabled(&skeleton, 0)) << "bit 11 disables every joint";
    skeleton.flags = 0;
    skeleton.visibility = nullptr;
    EXPECT_FALSE(Joint_IsEnabled(&skeleton, 0)) << "no flag bytes";
    EXPECT_FALSE(Joint_IsEnabled(static_cast<const anmSkeleton*>(nullptr), 0));
}

} // namespace

// --- descriptions, the world cache, visibility and variants over built skeletons ---------

namespace {

using tools::anim::SkeletonDesc;

// A chain 0 - 1 - 2 and a branch 1 - 3, each joint one unit up from its parent.
SkeletonDesc Small() {
    // Added along the chain, the offsets put A at (0, 1, 0), B at (0, 2, 0) and C at (1, 1, 0) in
    // the model. C goes sideways from A. The heights and matrices expected by the tests below come
    // from these numbers.
    SkeletonDesc d;
    d.joints = {{"Top", -1}, {"A", 0, {0, 1, 0}}, {"B", 1, {0, 1, 0}}, {"C", 1, {1, 0, 0}}};
    return d;
}

// Holds the storage behind data, so it has to outlive any skeleton created from it. The order of
// the members matters: memory is sized from bytes, which must therefore be declared, and so built,
// before it.
struct Built {
    explicit Built(const SkeletonDesc& d)
        : bytes(tools::anim::BuildSkeletonDescription(d)),
          memory(anmSkeletonData_BoundBytes(bytes.data(), uint32_t(bytes.size())) / 8 + 2) {
        const char* why = "";
        // A constructor cannot use gtest's fatal ASSERT macros, so a refused description is
        // recorded as a failure here and the binding still runs.
        EXPECT_TRUE(anmSkeletonData_Check(bytes.data(), uint32_t(bytes.size()), &why)) << why;
        data = anmSkeletonData_BindInto(memory.data(), bytes.data(), uint32_t(bytes.size()));
    }
    std::vector<uint8_t> bytes;
    // Words of 8 bytes give the bound data its alignment. The size divided by 8 rounds down and
    // the 2 extra words make up for it: 100 bytes take 12 + 2 = 14 words, or 112 bytes.
    std::vector<uint64_t> memory;
    const anmSkeletonData* data;
};

// The type decides how many bytes are overwritten, so callers name or cast it. Poke<uint16_t>(b,
// 0, 0) changes two bytes, while a plain 0 would be an int and also wipe the next two. The caller
// has to keep the range inside the buffer.
template <class T> void Poke(std::vector<uint8_t>& b, size_t at, T v) {
    std::memcpy(b.data() + at, &v, sizeof v);
}

TEST(AnimSkeletonData, RefusesDescriptionsThatDoNotHoldTogether) {
    // Joints 2 and 3 are under variant control, and each variant gives one flag for each of them
    // in that order: Plain shows joint 2 and hides joint 3.
    SkeletonDesc variants = Small();
    variants.variantJoints = {2, 3};
    variants.variants = {{"Plain", {true, false}}, {"Fancy", {true, true}}};
    const std::vector<uint8_t> good = tools::anim::BuildSkeletonDescription(variants);
    const char* why = "";
    ASSERT_TRUE(anmSkeletonData_Check(good.data(), uint32_t(good.size()), &why)) << why;
    // The places are read back from the built header instead of being written down here, so the
    // corruptions follow the builder if it moves a part.
    uint32_t joints, rig, rigBytes;
    std::memcpy(&joints, good.data() + 8, 4);
    std::memcpy(&rig, good.data() + 16, 4);
    std::memcpy(&rigBytes, good.data() + 20, 4);
    uint32_t inverseAt;
    std::memcpy(&inverseAt, good.data() + rig + 8, 4);
    const size_t block = rig + inverseAt; // no inverse binds: the variant block follows
    // A joint record takes 8 bytes, with the first child at +2, the next sibling at +4 and the
    // parent at +6. So joints + 8 * 1 + 6 is A's parent, and setting it to 2 puts the parent after
    // its child.
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    } cases[] = {
        {"no joints", [](auto& b) { Poke<uint16_t>(b, 0, 0); }},
        {"more than 2048", [](auto& b) { Poke<uint16_t>(b, 0, 2049); }},
        {"a parent after its child", [&](auto& b) { Poke<int16_t>(b, joints + 8 * 1 + 6, 2); }},
        {"joint 0 with a parent", [&](auto& b) { Poke<int16_t>(b, joints + 6, 0); }},
        {"a first-child link off", [&](auto& b) { Poke<int16_t>(b, joints + 8 * 1 + 2, 3); }},
        {"a sibling link off", [&](auto& b) { Poke<int16_t>(b, joints + 8 * 2 + 4, -1); }},
        {"root joint outside", [](auto& b) { Poke<int16_t>(b, 2, 4); }},
        {"records outside", [&](auto& b) { Poke<uint32_t>(b, 8, uint32_t(b.size()) - 8); }},
        {"rig misaligned", [&](auto& b) { Poke<uint32_t>(b, 16, rig + 8); }},
        {"rig outside", [&](auto& b) { Poke<uint32_t>(b, 20, rigBytes + 16); }},
        {"inverse binds not one a joint", [&](auto& b) { Poke<uint32_t>(b, rig + 4, 2); }},
        {"variant counts differ", [&](auto& b) { Poke<uint16_t>(b, block + 2, 3); }},
        {"variant joint outside", [&](auto& b) { Poke<uint16_t>(b, block + 4, 4); }},
        {"variant block outside", [&](auto& b) { Poke<uint16_t>(b, block, 4000); }},
        {"variant name unterminated", [&](auto& b) { std::memset(b.data() + block + 4 + 4 + 4, 'x', 56); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.corrupt(bad);
        EXPECT_FALSE(anmSkeletonData_Check(bad.data(), uint32_t(bad.size()), &why)) << c.name;
    }
    // The bytes are the valid ones and just the length passed in is too short, so the refusal must
    // come from the length.
    EXPECT_FALSE(anmSkeletonData_Check(good.data(), 31, &why)) << "shorter than the header";
}

// Ties one object and one skeleton to each other for a test. The skeleton is created in place
// inside block, refers to built's data and is reachable from the object, and the destructor undoes
// these ties in a fixed order.
struct SkeletonFixture {
    explicit SkeletonFixture(const SkeletonDesc& d) : built(d) {
        object = new goGameObject(nullptr, nullptr, nullptr);
        object->transform.local = Mat44_Identity();
        // Writing the local matrix alone goes unnoticed by the caches. Touch marks the node as
        // changed and moves the transform generation on.
        object->transform.node.Touch();
        skeleton = anmSkeleton_Create(block, object, built.data, nullptr);
        anmSkeleton_Init(skeleton, nullptr);
        object->skeleton = skeleton;
    }
    ~SkeletonFixture() {
        // Unlinked before the skeleton is destroyed, so that the object's destructor cannot reach
        // a skeleton that is already gone.
        object->skeleton = nullptr;
        anmSkeleton_Destroy(skeleton);
        delete object;
    }
    // Goes through the skeleton's own query, which answers from the cache or, while a pose is
    // pending, computes the joint's chain. Worlds() shows the bare cache instead.
    Mat44 World(int32_t j) {
        Mat44 m;
        skeleton->GetJointWorldMatrix(&m, j);
        return m;
    }
    // Declared first, so the test heap is current before built and the object allocate, and stays
    // current until after they have been freed.
    ScopedHeap heap{anim_test::MatrixArrayTestHeap()};
    Built built;
    alignas(16) uint8_t block[256];
    goGameObject* object;
    anmSkeleton* skeleton;
};

// Matrices keep their translation in row 3, so this is the height of the joint's origin.
float Y(const Mat44& m) {
    return Vec4_GetY(m.r[3]);
}

// The cache is stamped with the global transform generation. When the generation has moved on but
// the owner's node has not changed since the stamp, the query itself raises the stamp, so that
// movement elsewhere does not cost this skeleton an update.
TEST(AnimSkeletonCache, TheStampRisesOnlyWhenTheOwnerStoodStill) {
    SkeletonFixture f(Small());
    anmSkeleton* s = f.skeleton;
    EXPECT_FALSE(s->IsWorldCacheCurrent()) << "reset leaves it stale";
    s->UpdateWorldMatrices(false, false);
    EXPECT_TRUE(s->IsWorldCacheCurrent());
    const uint64_t stamp = s->worldStamp.load();
    // Another object moves: the generation goes on, this owner's node did not change.
    goGameObject other(nullptr, nullptr, nullptr);
    other.transform.node.Touch();
    EXPECT_GT(TransformGeneration_Read(), stamp);
    // This call is not a plain read: it is the one that raises the stamp compared in the next
    // check.
    EXPECT_TRUE(s->IsWorldCacheCurrent());
    EXPECT_EQ(s->worldStamp.load(), TransformGeneration_Read()) << "raised to the generation";
    s->MarkWorldDirty();
    EXPECT_FALSE(s->IsWorldCacheCurrent());
    s->UpdateWorldMatrices(false, false);
    EXPECT_FLOAT_EQ(Y(f.World(2)), 2.0f);
    // The model world matrix for joint 0, not joint 0's local times it.
    s->Locals()[0].r[3] = Vec4_Set(0, 5, 0, 1);
    Mat44 zero;
    s->ComputeJointWorldMatrix(&zero, 0);
    // Joint 0 answers 0 and not 5, because its world matrix is the owner's model placement and its
    // own local is left out.
    EXPECT_FLOAT_EQ(Y(zero), 0.0f);
    // With a pose pending the chain is computed and the cache left as it was.
    s->Locals()[2].r[3] = Vec4_Set(0, 3, 0, 1);
    s->posePending.store(kAnmSkeletonPosePending);
    const uint64_t before = s->worldStamp.load();
    // A adds 1 and B's new local adds 3, which makes 4. Joint 0's local height of 5 does not enter
    // the sum here either.
    EXPECT_FLOAT_EQ(Y(f.World(2)), 4.0f);
    EXPECT_FLOAT_EQ(Y(s->Worlds()[2]), 2.0f) << "the cache is not refreshed";
    EXPECT_EQ(s->worldStamp.load(), before);
    s->posePending.store(0);
}

TEST(AnimSkeletonCache, TheGameObjectsReadAllJointsFromTheCacheAtOnce) {
    anmObjectHooks_Install(true); // as the server's creation does
    SkeletonFixture f(Small());
    anmSkeleton* s = f.skeleton;
    // Starts at -1, so that the 4 here, and the 0 after the refusal below, are known to have been
    // written by the call.
    int32_t count = -1;
    const Mat44* worlds = anmSkeleton_JointWorldMatrices(s, &count);
    ASSERT_NE(worlds, nullptr) << "brought up to date first";
    EXPECT_TRUE(s->IsWorldCacheCurrent());
    ASSERT_EQ(count, 4);
    for (int32_t j = 0; j < count; ++j) {
        Mat44 one;
        anmSkeleton_GetJointWorldMatrix(s, j, &one);
        // An exact byte comparison is possible because both ways of asking answer from the same
        // cached matrix, with no second computation that could round differently.
        EXPECT_EQ(std::memcmp(&one, &worlds[j], sizeof one), 0) << j;
    }
    // A pose still being written leaves no current cache: the caller asks joint by joint.
    s->posePending.store(kAnmSkeletonPosePending);
    count = -1;
    EXPECT_EQ(anmSkeleton_JointWorldMatrices(s, &count), nullptr);
    EXPECT_EQ(count, 0);
    s->posePending.store(0);
    EXPECT_EQ(anmSkeleton_JointWorldMatrices(nullptr, &count), nullptr);
}

TEST(AnimSkeletonJoints, HidingAJointHidesItsSubtreeAndVariantsSwitchJoints) {
    SkeletonDesc d = Small();
    d.variantJoints = {2, 3};
    d.variants = {{"Plain", {true, false}}, {"Fancy", {true, true}}};
    SkeletonFixture f(d);
    anmSkeleton* s = f.skeleton;
    s->UpdateWorldMatrices(false, true);
    s->SetJointVisible(1, false);
    EXPECT_FALSE(s->IsJointVisible(1));
    EXPECT_FALSE(s->IsJointVisible(2)) << "the subtree goes too";
    // A joint's own bit is kept apart from the effect of a hidden ancestor. That is how showing
    // joint 1 again can bring the subtree back without a record of what was visible before.
    EXPECT_EQ(s->visibility[2] & kAnmJointOwnVisible, kAnmJointOwnVisible) << "its own bit stays";
    s->Locals()[2].r[3] = Vec4_Set(0, 7, 0, 1);
    s->UpdateWorldMatrices(false, true);
    // An update passes over hidden joints: the new local would give 1 + 7 = 8, but the cached
    // height stays at 2.
    EXPECT_FLOAT_EQ(Y(s->Worlds()[2]), 2.0f) << "a hidden joint keeps its world matrix";
    s->SetJointVisible(1, true);
    // The matrices skipped while the joints were hidden are out of date, so the cache cannot be
    // called current until the next update.
    EXPECT_FALSE(s->IsWorldCacheCurrent()) << "showing a joint again marks the world dirty";
    EXPECT_TRUE(s->IsJointVisible(3));
    // Variants: the current index or one past the count changes nothing.
    EXPECT_EQ(s->FindVariantByHash(StringHash64NoCase("fancy")), 1);
    EXPECT_EQ(s->FindVariantByHash(StringHash64NoCase("none")), -1);
    // There are two variants, so index 2 is the first one outside. The current variant stays at
    // -1, which is its value before any has been selected.
    s->SetVariant(2);
    EXPECT_EQ(s->currentVariant, -1);
    s->SetVariant(0);
    // SetVariant just notes the choice and sets the pending flag. The joints change when the
    // pending variant is applied.
    s->ApplyPendingVariant();
    EXPECT_TRUE(s->IsJointVisible(2));
    EXPECT_FALSE(s->IsJointVisible(3)) << "plain hides joint 3";
    // Cleared by hand, so that a set flag after the next call could come only from that call.
    s->flags &= ~kAnmSkeletonVariantPending;
    s->SetVariant(0);
    EXPECT_EQ(s->flags & kAnmSkeletonVariantPending, 0) << "re-selecting the current variant does nothing";
}

TEST(AnimSkeletonJoints, TheClosestBoneClampsAtTheBonesEnd) {
    SkeletonFixture f(Small());
    anmSkeleton* s = f.skeleton;
    s->UpdateWorldMatrices(false, true);
    Vec4 result, direction;
    // Above joint 2, past the end of bone 1 - 2: the nearest point is joint 2 itself.
    const int32_t joint = s->FindClosestBone(Vec4_Set(0, 5, 0, 1), 1, 2, &result, &direction);
    // Bone 1 - 2 runs from height 1 to 2 and the point is at 5. The nearest place on the endless
    // line would be the point itself, and the clamp brings it back to joint 2, at a distance of 5
    // - 2 = 3.
    EXPECT_EQ(joint, 1) << "the parent end of the best bone";
    EXPECT_FLOAT_EQ(Vec4_GetY(result), 2.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(result), 3.0f) << "the distance";
    // With all joints disabled no bone is left to measure, and the search answers the start joint
    // it was given instead of an error value.
    s->flags |= kAnmSkeletonJointsDisabled;
    EXPECT_EQ(s->FindClosestBone(Vec4_Set(0, 5, 0, 1), 1, 2, &result, &direction), 1)
        << "left out: the start";
}

struct SkinningDoubles {
    // Counters shared by the whole program, which a test must reset before it uses them. failAt is
    // the number of the creation that fails, counted from 0, so 1 fails the second, and -1 fails
    // none.
    static inline int created = 0, released = 0, uploads = 0, failAt = -1;
    // Hands the data pointer back as the buffer, so a success is non-null and no graphics device
    // is needed. The count goes up on the failing call as well.
    static void* Create(void* data, uint32_t, uint32_t) { return created++ == failAt ? nullptr : data; }
    static void Release(void*) { ++released; }
    static void Upload(void*) { ++uploads; }
};

// The walker's inverse binds undo each joint's bind place in the model, its parents' offsets
// included (a skinned body modelled in the bind pose stays where it was modelled), and a branch
// of a smaller skeleton's does the same.
TEST(AnimSkeletonData, InverseBindsUndoEachJointsBindPlaceInTheModel) {
    SkeletonDesc small = Small();
    small.inverseBinds = true;
    for (const SkeletonDesc& desc : {tools::anim::WalkerSkeleton(), small}) {
        Built built(desc);
        const anmSkeletonData* d = built.data;
        // There must be one inverse bind for each joint, since the loop below reads them by joint
        // index.
        ASSERT_EQ(d->InverseBindCount(), d->jointCount);
        std::vector<Mat44> bind(d->jointCount);
        for (uint16_t j = 0; j < d->jointCount; ++j) {
            bind[j] = d->BindPose()[j];
            // A joint's place in the model is its own bind matrix followed by its parent's place.
            // Parents come before their children, so the parent's entry is already complete. For
            // Small's B this gives 1 + 1 = 2 in height.
            if (d->parents[j] >= 0) Mat44::Mul(bind[j], bind[j], bind[size_t(d->parents[j])]);
            Mat44 undone;
            Mat44::Mul(bind[j], undone, d->InverseBinds()[j]);
            for (int r = 0; r < 4; ++r) {
                float row[4], unit[4];
                Vec4_Store(undone.r[r], row);
                Vec4_Store(Mat44_Identity().r[r], unit);
                for (int c = 0; c < 4; ++c) EXPECT_NEAR(row[c], unit[c], 1e-5f) << "joint " << j;
            }
        }
    }
}

TEST(AnimSkeletonData, ThreeSkinningBuffersOrNoneAndTheOneJointBlockFromThePool) {
    const anmSkinningOps ops{&SkinningDoubles::Create, &SkinningDoubles::Release, &SkinningDoubles::Upload};
    // The operations are set for the whole program, not for one skeleton, so the test must set
    // them back to null once its skinned skeletons are gone.
    anmSkeleton_SetSkinningOps(&ops);
    SkinningDoubles::created = SkinningDoubles::released = SkinningDoubles::uploads = 0;
    SkinningDoubles::failAt = -1;
    SkeletonDesc d = Small();
    d.flags = kAnmSkeletonDataSkinning;
    {
        SkeletonFixture f(d);
        EXPECT_EQ(SkinningDoubles::created, 3);
        EXPECT_NE(f.skeleton->skinning[2], nullptr);
        // One upload for each of the three buffers is still due, so that a new pose reaches them
        // all. Each upload takes one off.
        EXPECT_EQ(f.skeleton->uploadFrames, 3);
        std::vector<Mat44> world(4, Mat44_Identity());
        world[1].r[3] = Vec4_Set(1, 2, 3, 1);
        anmSkinningBuffer* oldest = f.skeleton->skinning[2];
        f.skeleton->UploadSkinning(world.data(), nullptr);
        EXPECT_EQ(f.skeleton->skinning[0], oldest) << "the oldest buffer becomes the current one";
        // Each joint takes 12 floats, so joint 1 starts at 12, and the fourth float of its first
        // row holds the x translation, here 1. The translation sits in a column of the upload,
        // while Mat44 keeps it in row 3.
        EXPECT_EQ(static_cast<float*>(oldest->data)[12 + 3], 1.0f) << "3x4 rows: x translation at row 0, w";
        EXPECT_EQ(SkinningDoubles::uploads, 1);
        EXPECT_EQ(f.skeleton->uploadFrames, 2);
    }
    // The fixture has gone out of scope, and destroying its skeleton gave back all three buffers.
    EXPECT_EQ(SkinningDoubles::released, 3);
    SkinningDoubles::created = SkinningDoubles::released = 0;
    SkinningDoubles::failAt = 1;
    {
        SkeletonFixture f(d);
        EXPECT_EQ(f.skeleton->skinning[0], nullptr) << "a failed creation leaves none";
        // The second creation failed, so the one buffer made before it is released. A skeleton has
        // three buffers or none, never a part of them.
        EXPECT_EQ(SkinningDoubles::released, 1);
        EXPECT_EQ(f.skeleton->uploadFrames, 0);
    }
    anmSkeleton_SetSkinningOps(nullptr);
    // One joint without skinning needs 16 + 128 = 144 bytes: the joint-data pool's block.
    EXPECT_EQ(anmSkeleton_GetDataLayout(1, false).total, 144u);
    ScopedHeap heap{anim_test::MatrixArrayTestHeap()};
    MemPool* pool = Mem_CreatePool(anim_test::MatrixArrayTestHeap(), 144, 2, 2, 16, 0, 0);
    SkeletonDesc one;
    one.joints = {{"Only", -1}};
    Built built(one);
    alignas(16) uint8_t block[256];
    anmSkeleton* s = anmSkeleton_Create(block, nullptr, built.data, pool);
    EXPECT_EQ(s->dataPool, pool);
    anmSkeleton_Init(s, nullptr);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(s->matrices), s->visibility + 16) << "its matrices in the block";
    // Destroyed before block is used for the next skeleton, which is created in the same storage.
    anmSkeleton_Destroy(s);
    Built walker(tools::anim::WalkerSkeleton());
    s = anmSkeleton_Create(block, nullptr, walker.data, pool);
    EXPECT_EQ(s->dataPool, nullptr) << "another size comes from the heap";
    anmSkeleton_Destroy(s);
    // The pool goes last, after the skeleton that took its data from it.
    Mem_DestroyPool(pool);
}

} // namespace

// --- the pose handed to attached objects ---------------------------------------------------

namespace {

// A pose-link table as the package holds it: count, entries, then each entry's pairs.
struct LinkEntry {
    uint16_t key;
    // A source joint of -1 asks for a copy of the matrix's local; any other asks for its world
    // relative to that joint. The target slot is not a joint: it is an index into the attached
    // object's remap, which names the joint to write.
    std::vector<std::array<int16_t, 3>> pairs; // source joint, source matrix index, target slot
};
// The count comes first, then 8 bytes for each entry (offset to its pairs, key, pair count), then
// 8 bytes for each pair. One entry with two pairs takes 4 + 8 + 16 = 28 bytes.
std::vector<uint8_t> PoseLinkTable(const std::vector<LinkEntry>& entries) {
    std::vector<uint8_t> t(4 + 8 * entries.size());
    Poke(t, 0, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = 4 + 8 * i;
        // The offset counts from the entry itself, and it is taken before the entry's pairs are
        // appended, when the end of the table is where they will start. For a single entry that is
        // 12 - 4 = 8.
        Poke(t, at, uint32_t(t.size() - at));
        Poke(t, at + 4, entries[i].key);
        Poke(t, at + 6, uint16_t(entries[i].pairs.size()));
        for (const auto& p : entries[i].pairs) {
            // Kept as an index and not a pointer, because growing the vector may move its bytes.
            const size_t q = t.size();
            t.resize(q + 8);
            Poke(t, q, uint16_t(0xFFFF));
            Poke(t, q + 2, p[0]);
            Poke(t, q + 4, p[1]);
            Poke(t, q + 6, p[2]);
        }
    }
    return t;
}

// The attached object's key and remap, as its type record would give them.
struct LinkDouble {
    static inline uint16_t key = 0;
    static inline std::vector<int16_t> remap;
    // Ignores which object asks and gives each the same key and remap. The remap pointer leads
    // into the static vector, so it holds until the next LinkDouble replaces the contents.
    static bool Link(goGameObject*, uint16_t* k, const int16_t** r, uint32_t* n) {
        *k = key;
        *r = remap.data();
        *n = uint32_t(remap.size());
        return true;
    }
    // The answers are stored before the hook is installed, so a call through it finds them ready.
    LinkDouble(uint16_t k, std::vector<int16_t> r) {
        key = k;
        remap = std::move(r);
        anmSeamHooks hooks{};
        hooks.attachmentPoseLink = &Link;
        anmSeams_Install(&hooks);
    }
    // The hooks are global, so they are taken out again when the test's scope ends.
    ~LinkDouble() { anmSeams_Install(nullptr); }
};

// An owner (Small, placed at x = 5) with an attached object that has a skeleton of its own.
struct AttachedFixture {
    AttachedFixture() : owner(Small()), attachedBuilt(Small()) {
        // Moves the owner away from the origin, so that a transferred matrix that wrongly kept the
        // owner's placement would show an x that is 5 too large.
        owner.object->transform.local.r[3] = Vec4_Set(5, 0, 0, 1);
        owner.object->transform.node.Touch();
        // A game object (client type 1) in the owner's list.
        record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift) | 0x10000000u;
        // The constructor is given the record's address, so the record is a member and lives until
        // after the object has been deleted.
        attached = new goGameObject(reinterpret_cast<const svrClientParm*>(&record), owner.object, nullptr);
        attached->transform.local = Mat44_Identity();
        attachedSkeleton = anmSkeleton_Create(block, attached, attachedBuilt.data, nullptr);
        anmSkeleton_Init(attachedSkeleton, nullptr);
        attached->skeleton = attachedSkeleton;
    }
    // This body runs before the members are destroyed, so the attached object goes while its owner
    // and the test heap are still there.
    ~AttachedFixture() {
        attached->skeleton = nullptr;
        anmSkeleton_Destroy(attachedSkeleton);
        delete attached;
    }
    // Runs one hand-over. There is no separate call for it: updating the owner's world matrices
    // passes the pose on through the link table. A failed ASSERT leaves this function but not the
    // calling test.
    void Transfer(const std::vector<uint8_t>& table) {
        ASSERT_TRUE(anmSkeleton_SetPoseLinkTable(owner.skeleton, table.data(), uint32_t(table.size())));
        // The attached skeleton is brought up to date first, so that a stale cache afterwards can
        // come only from the transfer.
        attachedSkeleton->UpdateWorldMatrices(false, true);
        ASSERT_TRUE(attachedSkeleton->IsWorldCacheCurrent());
        owner.skeleton->UpdateWorldMatrices(false, true);
    }
    // The first member, because its scoped heap must be current when the attached description,
    // object and skeleton are made.
    SkeletonFixture owner;
    Built attachedBuilt;
    goInstanceRecord record{};
    alignas(16) uint8_t block[256];
    goGameObject* attached;
    anmSkeleton* attachedSkeleton;
};

// Compares the x, y and z of each row by squared distance, so 1e-10 allows a difference of 1e-5.
// The w column is not looked at.
bool Near(const Mat44& a, const Mat44& b) {
    for (int r = 0; r < 4; ++r)
        if (Vec4_GetX(Vec4_Dot3(Vec4_Sub(a.r[r], b.r[r]), Vec4_Sub(a.r[r], b.r[r]))) > 1e-10f) return false;
    return true;
}

Mat44 Translation(float x, float y, float z) {
    Mat44 m = Mat44_Identity();
    m.r[3] = Vec4_Set(x, y, z, 1);
    return m;
}

TEST(AnimSkeletonPoseLink, LocalCopiesAndMatricesRelativeToASourceJoint) {
    AttachedFixture f;
    // Joint 1 scaled by 2: its world is not rigid, the relative matrix takes the scale out.
    Mat44& one = f.owner.skeleton->Locals()[1];
    one.r[0] = Vec4_Set(2, 0, 0, 0);
    one.r[1] = Vec4_Set(0, 2, 0, 0);
    one.r[2] = Vec4_Set(0, 0, 2, 0);
    f.owner.skeleton->Locals()[3].r[3] = Vec4_Set(7, 8, 9, 1);
    // The remap sends slot 0 to joint 2, slot 1 to joint 1 and slot 2 to joint 3. The table's
    // first entry has key 3 and would also write slot 0, so it shows that other keys are passed
    // over.
    LinkDouble link(7, {2, 1, 3});
    // Slot 0 takes joint 3's local; slot 1 joint 2's world relative to joint 1; slot 2 joint
    // 3's world relative to the top (the owner's model placement).
    f.Transfer(PoseLinkTable({{3, {{0, 0, 0}}}, {7, {{-1, 3, 0}, {1, 2, 1}, {0, 3, 2}}}}));
    anmSkeleton* t = f.attachedSkeleton;
    EXPECT_TRUE(Near(t->Locals()[2], Translation(7, 8, 9))) << "a local copy";
    EXPECT_TRUE(Near(t->Locals()[1], Translation(0, 1, 0)))
        << "world(2) x inverse(world(1)) is joint 2's local";
    Mat44 expected = f.owner.skeleton->Locals()[3];
    // C's local at (7, 8, 9) goes through A's scale of 2 and its offset of 1 in height, which
    // gives (14, 17, 18). The owner's x of 5 must not appear in it.
    Mat44::Mul(expected, expected, one); // joint 3's chain below the top
    EXPECT_TRUE(Near(t->Locals()[3], expected)) << "relative to the top: the model placement leaves";
    EXPECT_TRUE(Near(t->Locals()[0], Mat44_Identity())) << "not a target";
    EXPECT_FALSE(t->IsWorldCacheCurrent()) << "the attached skeleton is left stale";
    EXPECT_LT(t->worldStamp.load(), TransformGeneration_Read());
    // A stamp behind the generation is not enough to keep the cache stale, since the query raises
    // it when the node has not changed. The mark on the node prevents that.
    EXPECT_GT(f.attached->transform.node.changeGeneration, t->worldStamp.load()) << "its node marked changed";
    t->UpdateWorldMatrices(false, false);
    EXPECT_FLOAT_EQ(Vec4_GetY(t->Worlds()[1].r[3]), 1.0f);
}

TEST(AnimSkeletonPoseLink, ADegenerateSourceStopsItsEntryAndOtherKeysTakeNothing) {
    {
        AttachedFixture f;
        // Joint 2 inherits joint 1's x row: squared length 2.5e-5.
        f.owner.skeleton->Locals()[1].r[0] = Vec4_Set(0.005f, 0, 0, 0);
        f.owner.skeleton->Locals()[2].r[3] = Vec4_Set(4, 4, 4, 1);
        LinkDouble link(7, {1, 2});
        // Slot 1 is joint 2 and slot 0 is joint 1. The first pair copies, and the second asks for
        // a matrix relative to the flattened joint 2 and ends the entry. The third would have put
        // (4, 4, 4) into joint 1, so its absence proves the stop.
        f.Transfer(PoseLinkTable({{7, {{-1, 2, 1}, {2, 2, 0}, {-1, 2, 0}}}}));
        EXPECT_TRUE(Near(f.attachedSkeleton->Locals()[2], Translation(4, 4, 4))) << "before the stop";
        EXPECT_TRUE(Near(f.attachedSkeleton->Locals()[1], Translation(0, 1, 0)))
            << "after the stop: untouched";
    }
    {
        AttachedFixture f;
        f.owner.skeleton->Locals()[2].r[3] = Vec4_Set(4, 4, 4, 1);
        // The object's key is 9 and the table has an entry for 7 alone, so nothing is written and
        // there is no reason to mark the attached skeleton stale.
        LinkDouble link(9, {1, 2});
        f.Transfer(PoseLinkTable({{7, {{-1, 2, 1}}}}));
        EXPECT_TRUE(Near(f.attachedSkeleton->Locals()[2], Translation(0, 1, 0)));
        EXPECT_TRUE(f.attachedSkeleton->IsWorldCacheCurrent()) << "no matching key: left alone";
    }
}

TEST(AnimSkeletonPoseLink, HostileTablesAndIndicesAreRefused) {
    // These 28 bytes are a count of 4, an entry at 4 and two pairs from 12 on. An offset of 16
    // would place the pairs at 20 to 36, and a pair count of 3 would end at 12 + 24 = 36, both
    // past the end.
    const std::vector<uint8_t> good = PoseLinkTable({{7, {{-1, 2, 1}, {1, 2, 0}}}});
    const char* why = "";
    EXPECT_TRUE(anmSkeleton_CheckPoseLinkTable(good.data(), uint32_t(good.size()), &why)) << why;
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> corrupt;
    } cases[] = {
        {"count past the table", [](std::vector<uint8_t>& b) { Poke(b, 0, uint32_t(3)); }},
        {"huge count", [](std::vector<uint8_t>& b) { Poke(b, 0, uint32_t(0xFFFFFFFF)); }},
        {"pairs past the end", [](std::vector<uint8_t>& b) { Poke(b, 4, uint32_t(16)); }},
        {"offset wraps", [](std::vector<uint8_t>& b) { Poke(b, 4, uint32_t(0xFFFFFFF8)); }},
        {"pair count too high", [](std::vector<uint8_t>& b) { Poke(b, 10, uint16_t(3)); }},
        {"cut inside a pair", [](std::vector<uint8_t>& b) { b.resize(b.size() - 1); }},
        {"cut inside the count", [](std::vector<uint8_t>& b) { b.resize(3); }},
    };
    // Needs no joints or owner, because a refused table has to leave the skeleton's table pointer
    // null whatever else the skeleton holds.
    anmSkeleton s;
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.corrupt(bad);
        EXPECT_FALSE(anmSkeleton_CheckPoseLinkTable(bad.data(), uint32_t(bad.size()), &why)) << c.name;
        EXPECT_FALSE(anmSkeleton_SetPoseLinkTable(&s, bad.data(), uint32_t(bad.size()))) << c.name;
        EXPECT_EQ(s.poseLinkTable, nullptr) << c.name;
    }

    // A table set around the check, and indices outside either skeleton or the remap.
    AttachedFixture f;
    f.owner.skeleton->Locals()[2].r[3] = Vec4_Set(4, 4, 4, 1);
    // Only slot 0 leads to a joint the attached skeleton has. Slots 1 and 2 name joints 99 and -1,
    // and slot 3 lies past the remap.
    LinkDouble link(7, {1, 99, -1});
    std::vector<uint8_t> bad = good;
    Poke(bad, 0, uint32_t(1000));
    // Writing the fields directly goes around the check in the setter, so the transfer itself has
    // to refuse a count of 1000 in a table of 28 bytes.
    f.owner.skeleton->poseLinkTable = bad.data();
    f.owner.skeleton->poseLinkTableBytes = uint32_t(bad.size());
    f.attachedSkeleton->UpdateWorldMatrices(false, true);
    f.owner.skeleton->UpdateWorldMatrices(false, true);
    EXPECT_TRUE(f.attachedSkeleton->IsWorldCacheCurrent()) << "an unchecked bad table moves nothing";
    // The first four pairs have a bad target, and the next three a source matrix of 4 or -3 or a
    // source joint of 4, where the owner has joints 0 to 3. Each is skipped by itself and the
    // entry goes on, unlike after a degenerate source, so the eighth pair still reaches joint 1.
    f.Transfer(PoseLinkTable({{7,
                               {{-1, 2, 1},
                                {-1, 2, 2},
                                {-1, 2, 3},
                                {-1, 2, -1},
                                {-1, 4, 0},
                                {-1, -3, 0},
                                {4, 2, 0},
                                {-1, 2, 0}}}}));
    EXPECT_TRUE(Near(f.attachedSkeleton->Locals()[1], Translation(4, 4, 4))) << "the last, valid pair";
    EXPECT_TRUE(Near(f.attachedSkeleton->Locals()[0], Mat44_Identity())) << "bad slots and joints skipped";
    // Joints 2 and 3 keep the offsets Small gave them, so no skipped pair was written to a
    // neighbouring joint.
    EXPECT_TRUE(Near(f.attachedSkeleton->Locals()[2], Translation(0, 1, 0)));
    EXPECT_TRUE(Near(f.attachedSkeleton->Locals()[3], Translation(1, 0, 0)));
}

} // namespace
