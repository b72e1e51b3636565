// Props (their body on "physicsObject", attach joints, mirroring, release and drop) and clone
// poses (the 200-slot table, sources of equal joint count, the per-frame copy).
#include "gameobjects/kinds/go_clone_pose.h"
#include "gameobjects/kinds/go_prop.h"

#include "gameobjects/go_client_types.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/tests/object_kinds_fixture.h"

namespace {

using namespace gotest;

class PropTest : public KindWorld {
protected:
    // The joints all sit at the origin, because these tests look at names and indices. An empty
    // list would still give a skeleton, so a prop without one has to come from Make.
    goGameObject* WithJoints(const char* name, const std::vector<std::string>& joints) {
        goGameObject* object = Make(name);
        std::vector<std::pair<std::string, Vec4>> named;
        for (const std::string& joint : joints) named.emplace_back(joint, Vec4_Zero());
        GiveSkeleton(object, named);
        return object;
    }
    // "Hook" is the stem of the numbered joints and "Grip" the single named one; 77 is an
    // arbitrary value to recognise in definitionValue. As a plain member it is fresh for each
    // test, which may edit it freely.
    goPropDefinition definition{StringHash64NoCase("Hook"), StringHash64NoCase("Grip"), 77, 0, 0};
};

TEST_F(PropTest, AttachJointsAreTheNumberedOnesInOrderElseTheNamedOneZeroJointOrJointZero) {
    // One row per fallback, strongest first. In the first row Hook0, hook2 and Hook7 are joints 0,
    // 2 and 3: case and gaps in the numbering do not matter, and Grip at 4 is ignored. In the
    // second row Grip at 2 wins over zeroJoint at 1.
    struct Row {
        std::vector<std::string> joints; // empty: no skeleton
        std::vector<int16_t> attach;
        bool numbered;
    } rows[] = {
        {{"Hook0", "root", "hook2", "Hook7", "Grip"}, {0, 2, 3}, true},
        {{"root", "zeroJoint", "Grip"}, {2}, false},
        {{"root", "zeroJoint"}, {1}, false},
        {{"root", "other"}, {0}, false},
        {{}, {}, false},
    };
    for (const Row& row : rows) {
        goGameObject* object = row.joints.empty() ? Make("Bare") : WithJoints("Prop", row.joints);
        goProp prop;
        prop.Init(object, &definition);
        EXPECT_EQ(object->controller, &prop);
        EXPECT_EQ(prop.kind, kGoControllerProp);
        EXPECT_EQ(prop.definitionValue, 77u);
        EXPECT_EQ(prop.attachJointCount, int32_t(row.attach.size())) << row.joints.size();
        EXPECT_EQ(prop.hasNumberedJoints, row.numbered ? 1 : 0);
        // Entries past the count must read -1, so a caller can tell an unused place from joint 0.
        for (int32_t k = 0; k < kPropAttachJointCount; ++k)
            EXPECT_EQ(prop.GetAttachJoint(k), k < int32_t(row.attach.size()) ? row.attach[size_t(k)] : -1)
                << k;
        EXPECT_EQ(prop.GetAttachJoint(8), -1);
        EXPECT_EQ(prop.live, 1) << "the flag word starts as 0x1000000";
        EXPECT_EQ(prop.body, nullptr) << "no \"physicsObject\"";
    }
}

TEST_F(PropTest, TheBodyOnPhysicsObjectIsBoundHeldAndMirroredWhileSimulated) {
    goGameObject* object = WithJoints("Crate", {"root", "physicsObject"});
    // Three candidates of which one fits: the first is on the wrong joint, and the second is on
    // the right joint with the wrong sub-kind. The right body is added last, so a search that
    // skipped either check would stop too early.
    goClient* onRoot = AddClient(object, kGoClientTypePhysics);
    goClient* otherKind = AddClient(object, kGoClientTypePhysics, 1);
    goClient* body = AddClient(object, kGoClientTypePhysics);
    kinds().bodyJoints = {{onRoot, 0}, {otherKind, 1}, {body, 1}};
    // Set beforehand so that the check after Init proves the bit was cleared, not merely absent.
    kinds().bodyFlags[body] = kPhyBodyPlacedFromSkeleton;
    definition.resetBody = 1;
    definition.holdBodies = 1;
    goProp prop;
    prop.Init(object, &definition);
    EXPECT_EQ(prop.physicsJoint, 1);
    ASSERT_EQ(prop.body, body);
    EXPECT_EQ(kinds().bodyFlags[body] & kPhyBodyPlacedFromSkeleton, 0u);
    // Exactly one reset for three bodies: holding reaches the others as well, but the reset goes
    // to the bound one.
    EXPECT_EQ(kinds().calls, std::vector<std::string>{"body reset"});
    EXPECT_NE(kinds().bodyFlags[onRoot] & kGoBodyHeld, 0u) << "every body is held";

    const Mat44 moved = Translation(4, 5, 6);
    kinds().bodyWorld = moved;
    prop.SyncFromBody();
    // The body has already moved to (4, 5, 6), so an x of 0 shows that the sync declined to copy
    // it.
    EXPECT_EQ(Vec4_GetX(object->transform.node.local.r[3]), 0.0f) << "not in the simulation";
    // From here the simulation bit stays on, which leaves frozen as the one condition that changes
    // between the next two syncs.
    kinds().bodyFlags[body] |= kGoBodyInSimulation;
    prop.frozen = 1;
    prop.SyncFromBody();
    EXPECT_EQ(Vec4_GetX(object->transform.node.local.r[3]), 0.0f) << "frozen";
    prop.frozen = 0;
    const uint64_t before = TransformGeneration_Read();
    prop.SyncFromBody();
    EXPECT_EQ(Vec4_GetY(object->transform.node.local.r[3]), 5.0f);
    EXPECT_GT(TransformGeneration_Read(), before);
    EXPECT_EQ(kinds().calls.back(), "body wake");

    // Goes through the bodyTransform double, which overwrites the matrix read on the next line.
    prop.SetBodyTransform(Translation(1, 1, 1));
    EXPECT_EQ(Vec4_GetX(kinds().bodyWorld.r[3]), 1.0f);
}

TEST_F(PropTest, ReleaseLetsTheCarrierGoAndDropsHideOrGiveTheObjectBack) {
    goSoldier* carrier = MakePlayer(Vec4_Zero());
    goGameObject* held = Make("Torch");
    // Release needs a carrier to leave, so the torch is first hung under the player's object.
    Hang(held, carrier->gameObject);
    ASSERT_EQ(held->Parent(), carrier->gameObject);
    goProp prop;
    prop.Init(held, &definition);
    prop.Release();
    EXPECT_EQ(prop.released, 1);
    EXPECT_EQ(held->Parent(), nullptr);
    EXPECT_EQ(kinds().calls, std::vector<std::string>{"let go Torch"});

    // The log is compared as a whole, so it is emptied before each step that checks it.
    kinds().calls.clear();
    prop.Drop(true);
    EXPECT_EQ(prop.destroyed, 1);
    EXPECT_EQ(kinds().calls, std::vector<std::string>{"hide Torch"}) << "an unmanaged prop is hidden";
    EXPECT_EQ(held->controller, &prop);

    const auto* record = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "goDropChainLink"));
    // One object is reserved and then spawned, so a free count of 1 after the drop can only mean
    // that the object went back.
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), record, 1), 1);
    goGameObject* spawned = goSpawnPool_Spawn(record);
    ASSERT_NE(spawned, nullptr);
    goProp managed;
    managed.Init(spawned, &definition);
    // Set by hand after Init; this flag is what makes Drop return the object instead of hiding it.
    managed.managed = 1;
    kinds().calls.clear();
    managed.Drop(true);
    EXPECT_TRUE(kinds().calls.empty()) << "a managed prop is not hidden";
    EXPECT_EQ(managed.gameObject, nullptr);
    EXPECT_EQ(goSpawnPool_FreeCount(StringHash64NoCase("goDropChainLink"), wad), 1u) << "back in its pool";

    goGameObject* lamp = Make("Lamp");
    // On the heap because the prop has to outlive its object: the test reads its flags after the
    // object is gone and then deletes it itself.
    auto* dying = new goProp;
    dying->Init(lamp, &definition);
    kinds().calls.clear();
    Destroy(lamp);
    EXPECT_EQ(dying->destroyed, 1);
    EXPECT_EQ(kinds().calls, std::vector<std::string>{"hide Lamp"});
    delete dying;
}

class ClonePoseTest : public KindWorld {
protected:
    goGameObject* WithJointCount(const char* name, int32_t joints) {
        goGameObject* object = Make(name);
        std::vector<std::pair<std::string, Vec4>> named;
        for (int32_t i = 0; i < joints; ++i) named.emplace_back("j" + std::to_string(i), Vec4_Zero());
        GiveSkeleton(object, named);
        return object;
    }
    // Checks the kind before the downcast, since another controller such as a goProp may hold the
    // object. It answers null for that case and for an object with no controller.
    static goClonePose* PoseOf(goGameObject* object) {
        return object->controller != nullptr && object->controller->kind == kGoControllerClonePose
                   ? static_cast<goClonePose*>(object->controller)
                   : nullptr;
    }
};

TEST_F(ClonePoseTest, TwoHundredSlotsAFreedOneIsReusedNextAndASecondSetOnlyReplacesTheSource) {
    goGameObject* source = WithJointCount("Hero", 3);
    goGameObject* other = WithJointCount("Other", 3);
    // Four joints against the statue's three, to serve as the source that must be refused.
    goGameObject* odd = WithJointCount("Odd", 4);
    goGameObject* statue = WithJointCount("Statue", 3);
    ASSERT_TRUE(goClonePose_Set(statue, source));
    goClonePose* pose = PoseOf(statue);
    ASSERT_NE(pose, nullptr);
    EXPECT_EQ(pose->slot, 0);
    EXPECT_EQ(pose->sourceId, GameObjectId_Of(source));
    // The call still reports success, because the statue keeps a working pose; the refusal shows
    // only in the unchanged source id.
    ASSERT_TRUE(goClonePose_Set(statue, odd));
    EXPECT_EQ(pose->sourceId, GameObjectId_Of(source)) << "another joint count leaves the source";
    ASSERT_TRUE(goClonePose_Set(statue, other));
    EXPECT_EQ(PoseOf(statue), pose) << "the same slot";
    EXPECT_EQ(pose->sourceId, GameObjectId_Of(other));
    EXPECT_EQ(goClonePose_InUse(), 1);

    std::vector<goGameObject*> targets{statue};
    // The statue already holds one slot, so this adds 199 targets. They have no skeleton, and a
    // first set accepts them all the same.
    while (goClonePose_InUse() < kClonePoseSlotCount) {
        targets.push_back(Make("Target"));
        ASSERT_TRUE(goClonePose_Set(targets.back(), source));
    }
    goGameObject* late = Make("Late");
    EXPECT_FALSE(goClonePose_Set(late, source)) << "a 201st";
    EXPECT_EQ(late->controller, nullptr);

    // Read before the slot is freed, because freeing clears the controller that leads to the pose.
    const int16_t freed = PoseOf(targets[57])->slot;
    ASSERT_TRUE(goClonePose_Set(targets[57], nullptr));
    EXPECT_EQ(targets[57]->controller, nullptr);
    EXPECT_FALSE(goClonePose_Set(targets[57], nullptr)) << "nothing to free";
    ASSERT_TRUE(goClonePose_Set(late, source));
    EXPECT_EQ(PoseOf(late)->slot, freed);
    // The active list runs in order of activation, not by slot number, so a slot reused from the
    // middle of the table appears at its end.
    EXPECT_EQ(goClonePose_ActiveSlot(kClonePoseSlotCount - 1), freed) << "activated last";

    goProp prop;
    goGameObject* propped = Make("Propped");
    prop.Init(propped, nullptr);
    ASSERT_TRUE(goClonePose_Set(targets[57], nullptr) == false);
    // Makes room first, so the refusal that follows comes from the prop's controller and not from
    // a full table.
    ASSERT_TRUE(goClonePose_Set(targets[3], nullptr));
    EXPECT_FALSE(goClonePose_Set(propped, source)) << "another controller keeps its object";
    EXPECT_EQ(propped->controller, &prop);
}

TEST_F(ClonePoseTest, EachActivePoseCopiesItsSourceUnlessItsPackageUnloadsAndForgetsAGoneSource) {
    goGameObject* a = WithJointCount("A", 2);
    goGameObject* b = WithJointCount("B", 2);
    goGameObject* c = WithJointCount("C", 2);
    goGameObject* t1 = WithJointCount("T1", 2);
    goGameObject* t2 = WithJointCount("T2", 2);
    goGameObject* t3 = WithJointCount("T3", 2);
    ASSERT_TRUE(goClonePose_Set(t1, a));
    ASSERT_TRUE(goClonePose_Set(t2, b));
    ASSERT_TRUE(goClonePose_Set(t3, c));
    // Frees the middle of three poses, so the update has to pass over the gap and still reach T3.
    ASSERT_TRUE(goClonePose_Set(t2, nullptr));
    goClonePose_UpdateAll();
    EXPECT_EQ(kinds().calls, (std::vector<std::string>{"pose T1 <- A", "pose T3 <- C"}));

    // Held across the source's destruction to show that the pose itself survives: the next update
    // copies nothing for it and sets its source id to 0.
    goClonePose* third = PoseOf(t3);
    Destroy(c);
    kinds().calls.clear();
    goClonePose_UpdateAll();
    EXPECT_EQ(kinds().calls, std::vector<std::string>{"pose T1 <- A"});
    EXPECT_EQ(third->sourceId, 0u);

    goGameObject* packaged = PackageObject();
    ASSERT_NE(packaged, nullptr);
    // Two joints, to match T3; with another count the set would leave the old source in place.
    GiveSkeleton(packaged, {{"j0", Vec4_Zero()}, {"j1", Vec4_Zero()}});
    ASSERT_TRUE(goClonePose_Set(t3, packaged));
    // While the source's package is marked for unloading its pose is skipped but keeps its slot,
    // which is why one slot is still in use after T1 goes.
    wad->wadFlags |= kWadFlagUnloadRequested;
    kinds().calls.clear();
    goClonePose_UpdateAll();
    EXPECT_EQ(kinds().calls, std::vector<std::string>{"pose T1 <- A"});
    // Cleared again so that the rest of the test and TearDown see an ordinary package.
    wad->wadFlags &= ~kWadFlagUnloadRequested;

    Destroy(t1);
    EXPECT_EQ(goClonePose_InUse(), 1) << "a destroyed target frees its slot";
    // A reset also detaches the controllers, so T3 is left without a pointer into the emptied
    // table.
    goClonePose_ResetTable();
    EXPECT_EQ(goClonePose_InUse(), 0);
    EXPECT_EQ(t3->controller, nullptr);
}

} // namespace
