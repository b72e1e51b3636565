// Chained objects: the chain-point registry, binding slots near the player, the set-up of a
// chain (link count, ground, coil), drops, the shared link object, and the per-frame update
// of a bound chain (grips, hand targets, kicks, the player as a collider).
#include "gameobjects/kinds/go_chained_object.h"

#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/tests/object_kinds_fixture.h"

#include <cmath>

namespace {

using namespace gotest;

const uint64_t kHang = StringHash64NoCase("JOChainHang");

// Beam() only registers a chain point and leaves the binding to ChainedObjects_Update, while
// HangingChain() attaches a chain directly and bypasses the registry.
class ChainedObjectTest : public KindWorld {
protected:
    /// A beam with its hang joint 6 up, registered as a chain point.
    goGameObject* Beam(const char* name, float x, float length = 5.0f, float radius = 10.0f) {
        goGameObject* beam = Make(name, Translation(x, 0, 0));
        GiveSkeleton(beam, {{"root", Vec4_Zero()}, {"JOChainHang", Vec4_Set(0, 6, 0, 1)}});
        // The pass over the registry gives an inactive object no chain, so a beam without this bit
        // would stay unbound.
        beam->stateFlags |= kSvrStateActive;
        EXPECT_TRUE(ChainedObject_Register(GameObjectId_Of(beam), kHang, length, radius));
        return beam;
    }
    // Null while no chain is bound to the object, which is how the tests tell bound beams from
    // unbound ones.
    static goChainedObject* ChainOf(goGameObject* object) { return goGameObject_GetKind8Client(object); }
    /// A chain hanging straight from an anchor at (0, 6, 0), bound to a fresh beam.
    goChainedObject* HangingChain(float length) {
        goGameObject* beam = Make("Beam", Mat44_Identity());
        GiveSkeleton(beam, {{"JOChainHang", Vec4_Set(0, 6, 0, 1)}});
        // Attaches without a drop, which lays the chain as a coil. Straighten() below turns that
        // into a vertical line, so link heights are known to the tests.
        EXPECT_TRUE(goChainedObject_TryAttach(beam, kHang, length, 10.0f, false));
        goChainedObject* chain = ChainOf(beam);
        chain->Straighten();
        return chain;
    }
    /// Arms the step check: an update that steps the chain leaves time in its accumulator.
    static void ArmStep(goChainedObject* chain) {
        // Time left over from an earlier update would look like a step, so the accumulator is
        // zeroed first. Waking the chain keeps a resting one from skipping the step.
        chain->chain.timeAccumulator = 0.0f;
        chain->chain.Wake();
    }
    static bool Stepped(const goChainedObject* chain) { return chain->chain.timeAccumulator > 0.0f; }
};

// With a hang joint at 6 and no ground, the end height is 6 minus the length. Ground near that end
// shortens the chain: at 1.5 the 5 m chain would end at 1.0, so it is cut to 4.45 m and ends at
// 1.55, which is 0.05 above the ground.
TEST_F(ChainedObjectTest, TheLinkCountFollowsTheLengthAndTheGroundWithinAMetreOfTheEnd) {
    MakePlayer(Vec4_Set(50, 0, 0, 1));
    struct Row {
        float length;
        // Empty means that the probe finds no ground.
        std::optional<float> ground; // height of the ground under the hang joint at 6
        int32_t links;
        float endHeight;
    } rows[] = {
        {1.0f, {}, 11, 5.0f},     {12.95f, {}, 100, 6.0f - 12.95f},
        {20.0f, {}, 100, -14.0f}, {5.0f, 1.5f, 38, 1.55f}, // ground 4.5 m below: the chain keeps 4.45 m
        {5.0f, 4.0f, 42, 1.0f},                            // ground 2 m below lies outside the probe
        {0.3f, 6.5f, 6, 5.7f},                             // ground above the joint is no ground for it
        {0.01f, {}, 3, 5.99f},
    };
    for (const Row& row : rows) {
        // Set before the attachment, because the ground is taken into account while the chain is
        // being set up.
        kinds().groundHeight = row.ground;
        goGameObject* beam = Make("Beam");
        GiveSkeleton(beam, {{"JOChainHang", Vec4_Set(0, 6, 0, 1)}});
        ASSERT_TRUE(goChainedObject_TryAttach(beam, kHang, row.length, 10.0f, false)) << row.length;
        goChainedObject* chain = ChainOf(beam);
        ASSERT_NE(chain, nullptr);
        // The count stops at 100 links while the end height goes on with the length: 12.95 m and
        // 20 m both give 100, yet the second ends at -14.
        EXPECT_EQ(chain->chain.pointCount, row.links) << row.length;
        EXPECT_NEAR(chain->endHeight, row.endHeight, 1e-4f) << row.length;
        EXPECT_EQ(chain->radiusSquared, 100.0f) << "the radius is squared";
        // Frees the slot before the next row, so the rows do not use up the slots and the active
        // count is back at zero after the loop.
        ASSERT_TRUE(ChainedObject_DetachObject(beam));
    }
    EXPECT_EQ(goChainedObject_ActiveCount(), 0);
    EXPECT_FALSE(ChainedObject_DetachObject(Make("Plain"))) << "no chain, no change of the count";
    EXPECT_EQ(goChainedObject_ActiveCount(), 0);
}

TEST_F(ChainedObjectTest, TheSetUpLaysACoilOnTheLedgeAndGivesThePlanesTheAnchorAndTheDrawCallback) {
    // The player is 50 m off, far outside the chain's radius of 10. Attaching directly works all
    // the same, as the range matters to the pass over the registry.
    MakePlayer(Vec4_Set(50, 0, 0, 1));
    goGameObject* beam = Make("Beam");
    GiveSkeleton(beam, {{"JOChainHang", Vec4_Set(1, 6, 2, 1)}});
    ASSERT_TRUE(goChainedObject_TryAttach(beam, kHang, 12.95f, 10.0f, false));
    goChainedObject* chain = ChainOf(beam);
    const ChainSimulation& sim = chain->chain;
    ASSERT_EQ(sim.pointCount, 100);
    // Links are numbered from the free end: point 0 is the end and point pointCount - 1, here 99,
    // is at the anchor.
    const Vec4 top = sim.points[99].position;
    EXPECT_NEAR(Vec4_GetX(top), 1.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(top), 6.04f, 1e-5f) << "the top link sits 0.04 above the anchor";
    EXPECT_NEAR(Vec4_GetZ(top), 2.0f, 1e-5f);
    // Checks the nine gaps nearest the anchor. The distance is measured along straight lines
    // between links on a curve, hence the wider tolerance.
    for (int32_t i = 99; i > 90; --i)
        EXPECT_NEAR(Vec4_GetX(Vec4_Length3(Vec4_Sub(sim.points[i].position, sim.points[i - 1].position))),
                    0.104f, 2e-3f);
    for (int32_t i = 0; i < 100; ++i) {
        EXPECT_TRUE(Vec4_IsFinite(sim.points[i].position)) << i;
        EXPECT_FLOAT_EQ(Vec4_GetY(sim.points[i].position), Vec4_GetY(top)) << "a flat spiral";
    }
    // The w component of the coil box carries the radius.
    EXPECT_GT(Vec4_GetW(chain->coilBox), 0.0f) << "the coil's radius stays positive past 75 links";
    EXPECT_EQ(chain->coiled, 1);
    ASSERT_EQ(sim.collider.planeCount, 2);
    EXPECT_FLOAT_EQ(Vec4_GetZ(sim.collider.planes[0].normal), -1.0f) << "against the joint's z axis";
    EXPECT_FLOAT_EQ(Vec4_GetY(sim.collider.planes[1].normal), 1.0f);
    // A single anchor ties the top link to the beam, which it names by object id and not by
    // pointer.
    EXPECT_EQ(sim.anchorCount, 1);
    EXPECT_EQ(sim.anchors[0].pointIndex, 99);
    EXPECT_EQ(sim.anchors[0].object, GameObjectId_Of(beam));
    EXPECT_EQ(sim.dampingBaseUp, 0.95f);
    EXPECT_EQ(sim.dampingBaseDown, 0.99f);
    ASSERT_EQ(kinds().drawCallbacks.size(), 1u);
    EXPECT_EQ(kinds().drawCallbacks[0].second, chain);
    EXPECT_EQ(chain->leftHandJoint, 0);
    EXPECT_EQ(chain->pelvisJoint, 2);
    EXPECT_EQ(chain->soundJoint, -1);
    ASSERT_TRUE(ChainedObject_DetachObject(beam));
    // The callback was registered with the chain as its context, so it has to go together with the
    // chain; otherwise drawing would go on with a slot that is no longer bound.
    EXPECT_TRUE(kinds().drawCallbacks.empty());
    EXPECT_EQ(beam->controller, nullptr);
}

// Covers the registry on its own, without binding a chain: duplicates, rejected arguments, removal
// and the capacity.
TEST_F(ChainedObjectTest, RegistrationKeepsTheFirstValuesRefusesBadArgumentsAndRemovesBySwapping) {
    goGameObject* a = Make("A", Translation(1, 2, 3));
    goGameObject* b = Make("B");
    goGameObject* c = Make("C");
    const uint64_t idA = GameObjectId_Of(a);
    EXPECT_TRUE(ChainedObject_Register(idA, kHang, 4.0f, 20.0f));
    // A second registration of the same object is refused as a whole: the length stays 4 and the
    // squared radius 400 (20 times 20), not 9 and 1.
    EXPECT_FALSE(ChainedObject_Register(idA, kHang, 9.0f, 1.0f));
    ChainRegistry& r = ChainRegistry_Get();
    ASSERT_EQ(r.count, 1);
    EXPECT_EQ(r.length[0], 4.0f);
    EXPECT_EQ(r.radiusSquared[0], 400.0f);
    // The entry stores the object's own translation, (1, 2, 3) here, not the position of its hang
    // joint.
    EXPECT_EQ(Vec4_GetX(r.position[0]), 1.0f);
    EXPECT_EQ(Vec4_GetZ(r.position[0]), 3.0f);

    // Length and radius must both be finite, and the length must also be above zero. The object is
    // b, which is registered with proper values further down, so a refusal must leave no entry
    // behind.
    const float bad[][2] = {{0.0f, 1.0f},     {-1.0f, 1.0f}, {NAN, 1.0f},
                            {INFINITY, 1.0f}, {1.0f, NAN},   {1.0f, INFINITY}};
    for (const auto& row : bad)
        EXPECT_FALSE(ChainedObject_Register(GameObjectId_Of(b), kHang, row[0], row[1]))
            << row[0] << " " << row[1];
    EXPECT_FALSE(ChainedObject_Register(GameObjectId_PackSub(idA, 12, 0), kHang, 1.0f, 1.0f))
        << "a sub-object";
    EXPECT_FALSE(ChainedObject_Register(0, kHang, 1.0f, 1.0f));

    EXPECT_TRUE(ChainedObject_Register(GameObjectId_Of(b), kHang, 2.0f, 1.0f));
    EXPECT_TRUE(ChainedObject_Register(GameObjectId_Of(c), kHang, 3.0f, 1.0f));
    // The entries are a, b, c. Removing index 0 moves c from index 2 into the gap, giving c, b. An
    // index into the registry is therefore not stable across a removal.
    EXPECT_TRUE(ChainedObject_Unregister(a));
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.object[0], GameObjectId_Of(c)) << "the last entry took the removed one's place";
    EXPECT_EQ(r.length[0], 3.0f);
    EXPECT_FALSE(ChainedObject_Unregister(a));

    // Two entries are left at this point, so the loop adds 62 to reach the capacity of 64. Its
    // start is read once, before the count begins to grow.
    for (int32_t i = r.count; i < kChainRegistryCapacity; ++i)
        EXPECT_TRUE(ChainedObject_Register(GameObjectId_Of(Make("Many")), kHang, 1.0f, 1.0f));
    EXPECT_FALSE(ChainedObject_Register(GameObjectId_Of(Make("Late")), kHang, 1.0f, 1.0f)) << "a 65th";
    EXPECT_EQ(r.count, kChainRegistryCapacity);
}

// The expectations follow from a pass that goes through the entries by index and releases or binds
// each in its turn, with eight slots to share.
TEST_F(ChainedObjectTest, ChainsBindWhileThePlayerIsInRangeANinthWaitsAndAPendingDropHappensOnBinding) {
    MakePlayer(Vec4_Set(0, 0, 0, 1));
    std::vector<goGameObject*> beams;
    // The beams stand at x = 0 to 8, so all nine are within 10 m of the player at the origin and
    // compete for the eight slots.
    for (int i = 0; i < 9; ++i) beams.push_back(Beam("Beam", float(i)));
    // The ninth beam has no chain yet, so the drop is kept in the registry as pending instead of
    // being lost.
    ChainedObject_DropByObject(beams[8], true);
    ChainedObjects_Update();
    EXPECT_EQ(goChainedObject_ActiveCount(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_NE(ChainOf(beams[size_t(i)]), nullptr) << i;
    EXPECT_EQ(ChainOf(beams[8]), nullptr) << "eight are bound already";
    EXPECT_EQ(goGameObject_GetKind8Client(nullptr), nullptr);
    EXPECT_EQ(ChainRegistry_Get().dropPending[8], 1);

    // The first beam leaves the range: its slot frees in the same pass and the ninth takes it.
    ChainRegistry_Get().position[0] = Vec4_Set(100, 0, 0, 1);
    // Entry 0 is out of range and gives up its slot before entry 8 has its turn, so the ninth beam
    // binds without waiting for another pass.
    ChainedObjects_Update();
    EXPECT_EQ(ChainOf(beams[0]), nullptr);
    goChainedObject* ninth = ChainOf(beams[8]);
    ASSERT_NE(ninth, nullptr);
    EXPECT_EQ(goChainedObject_ActiveCount(), 8);
    EXPECT_EQ(ninth->dropped, 1) << "the pending drop happened when it bound";
    EXPECT_EQ(ChainRegistry_Get().dropped[8], 1);
    EXPECT_EQ(ChainRegistry_Get().dropPending[8], 0);

    // Out of range and back: it binds again, dropped straight.
    MovePlayer(Vec4_Set(100, 0, 0, 1));
    // The player is now at x = 100, next to the changed position of entry 0. That entry comes
    // first, finds the eight slots taken, and then the others are released, which leaves no chain
    // bound at the end of the pass.
    ChainedObjects_Update();
    EXPECT_EQ(ChainOf(beams[8]), nullptr);
    EXPECT_EQ(goChainedObject_ActiveCount(), 0) << "the first beam came in range while eight were bound";
    ChainedObjects_Update();
    EXPECT_EQ(goChainedObject_ActiveCount(), 1) << "and binds in the next pass";
    MovePlayer(Vec4_Set(8, 0, 0, 1));
    // With the player at x = 8 the first entry is released and beams 1 to 8 are in range again.
    // The dropped mark is kept in the registry, not in the slot, so the ninth beam comes back
    // already dropped.
    ChainedObjects_Update();
    ASSERT_NE(ChainOf(beams[8]), nullptr);
    EXPECT_EQ(ChainOf(beams[8])->dropped, 1);
    const ChainSimulation& sim = ChainOf(beams[8])->chain;
    // Laid straight down; the step that follows lifts the end off the ground at 1.
    EXPECT_NEAR(Vec4_GetY(sim.points[0].position), 6.0f - kChainStraightSpacing * float(sim.pointCount - 1),
                0.5f);
    // The free end and the top share the same x, which rules out a coil.
    EXPECT_NEAR(Vec4_GetX(sim.points[0].position), Vec4_GetX(sim.points[sim.pointCount - 1].position), 1e-3f);

    // Beam 3 was bound in the pass above and stays in range, so the loss of its chain comes from
    // the cleared active bit alone.
    beams[3]->stateFlags &= ~kSvrStateActive;
    MovePlayer(Vec4_Set(3, 0, 0, 1));
    ChainedObjects_Update();
    EXPECT_EQ(ChainOf(beams[3]), nullptr) << "an inactive object gets no chain";
}

TEST_F(ChainedObjectTest, AStraightDropHangsAVerticalLineThatSwingsFastestAtTheTop) {
    MakePlayer(Vec4_Set(50, 0, 0, 1));
    goGameObject* beam = Make("Beam");
    GiveSkeleton(beam, {{"JOChainHang", Vec4_Set(0, 6, 0, 1)}});
    // The last argument asks for the dropped state at once, so the chain is laid straight instead
    // of as a coil.
    ASSERT_TRUE(goChainedObject_TryAttach(beam, kHang, 2.11f, 10.0f, true));
    const goChainedObject* chain = ChainOf(beam);
    const ChainSimulation& sim = chain->chain;
    ASSERT_EQ(sim.pointCount, 20);
    EXPECT_EQ(chain->dropped, 1);
    // The 20 links have 19 gaps of 0.1248, which makes 2.3712. The laid line is thus a little
    // longer than the 2.11 m asked for.
    EXPECT_NEAR(Vec4_GetY(sim.points[0].position), 6.0f - 2.3712f, 1e-5f);
    EXPECT_EQ(Vec4_GetY(sim.collider.ground), chain->endHeight);
    // Above any speed the links have, so the comparison holds for the top link, which is checked
    // first.
    float previousSpeed = 1.0f;
    for (int32_t i = 19; i >= 0; --i) {
        EXPECT_EQ(Vec4_GetX(sim.points[i].position), 0.0f) << i;
        // Swinging along the swing direction (0, 0, -1): position - previous.
        const float speed = Vec4_GetZ(sim.points[i].previous) - Vec4_GetZ(sim.points[i].position);
        if (i == 0) {
            EXPECT_EQ(speed, 0.0f) << "the free end is not pushed";
        } else {
            EXPECT_GT(speed, 0.0f) << i;
            EXPECT_LT(speed, previousSpeed) << i;
            previousSpeed = speed;
        }
    }
    // The top link starts with 0.01 per step, and the speeds fall from there to zero at the free
    // end.
    EXPECT_NEAR(Vec4_GetZ(sim.points[19].previous) - Vec4_GetZ(sim.points[19].position), 0.01f, 1e-6f);
}

TEST_F(ChainedObjectTest, TheSharedLinkObjectIsReleasedOnTheFourthIdleFrameAndReusedBefore) {
    const auto* link = static_cast<const svrClientParm*>(wadContext::LookupByName(wad, "goDropChainLink"));
    ASSERT_NE(link, nullptr);
    // Reserves a single instance, so two chains can both have a link object only by sharing it,
    // and the free count can be checked against 1 at the end.
    ASSERT_EQ(goSpawnPool_Reserve(goSpawnPoolSet_Of(wad, true), link, 1), 1);
    MakePlayer(Vec4_Set(0, 0, 0, 1));
    goGameObject* a = Beam("A", 0.0f);
    goGameObject* b = Beam("B", 1.0f);
    ChainedObjects_Update();
    goGameObject* shared = ChainLinkObject_Get();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(ChainLinkObject_References(), 2);
    EXPECT_EQ(ChainOf(a)->linkObject, shared);
    EXPECT_EQ(ChainOf(b)->linkObject, shared);

    MovePlayer(Vec4_Set(100, 0, 0, 1));
    // The first of these updates is the one that unbinds both chains, and it already counts as an
    // idle frame.
    for (int frame = 1; frame <= 3; ++frame) {
        ChainedObjects_Update();
        EXPECT_EQ(ChainLinkObject_Get(), shared) << frame;
    }
    MovePlayer(Vec4_Set(0, 0, 0, 1));
    // Binding again starts the idle count afresh. Without that, the first update after the next
    // departure would be the fourth idle frame, and the loop below would find the object gone.
    ChainedObjects_Update();
    EXPECT_EQ(ChainOf(a)->linkObject, shared) << "a chain binding meanwhile takes it again";
    MovePlayer(Vec4_Set(100, 0, 0, 1));
    for (int frame = 1; frame <= 3; ++frame) {
        ChainedObjects_Update();
        EXPECT_EQ(ChainLinkObject_Get(), shared) << frame;
    }
    ChainedObjects_Update();
    EXPECT_EQ(ChainLinkObject_Get(), nullptr) << "released on the fourth idle frame";
    EXPECT_EQ(goSpawnPool_FreeCount(StringHash64NoCase("goDropChainLink"), wad), 1u) << "back in its pool";
}

// Follows one grip from its start through a slide to its end, then repeats the attempt from just
// outside the reach.
TEST_F(ChainedObjectTest, AHandEventGripsWithinOneAndAHalfMetresAndTheHandTargetsSwitchOffOneUpdateLater) {
    // At 1.4 m from the chain the player is within the 1.5 m reach; the 1.6 m used at the end is
    // outside it.
    goSoldier* player = MakePlayer(Vec4_Set(1.4f, 0, 0, 1), 3.0f, 3.2f, 2.2f);
    goChainedObject* chain = HangingChain(5.0f);
    ChainedObjects_SetGripFlags(kChainGripLeft | kChainGripRight);
    ArmStep(chain);
    chain->UpdateSlot();
    EXPECT_TRUE(Stepped(chain));
    EXPECT_EQ(chain->gripping, 1);
    EXPECT_GE(chain->leftGrip.nearestLink, 0);
    EXPECT_GE(chain->pelvisGrip.nearestLink, 0);
    // Link numbers grow toward the anchor, so a smaller number means a lower link.
    EXPECT_LT(chain->pelvisGrip.nearestLink, chain->leftGrip.nearestLink) << "the pelvis holds lower";
    EXPECT_EQ(kinds().handTargets[0].callback, &goChainedObject_HandTargetCallback);
    EXPECT_EQ(kinds().handTargets[0].context, chain);
    EXPECT_EQ(kinds().handTargets[1].enabled, 1);

    // Sliding down: the hands are not guided.
    player->velocity = Vec4_Set(0, -1, 0, 0);
    // The same grip remains, but a downward velocity disables the hand targets for as long as it
    // lasts.
    chain->UpdateSlot();
    EXPECT_EQ(kinds().handTargets[0].enabled, 0);
    player->velocity = Vec4_Zero();

    ChainedObjects_SetGripFlags(0);
    // The first update without grip flags does the clean-up: the nearest link goes back to -1,
    // meaning none, and the callback that has the chain as its context is removed.
    chain->UpdateSlot();
    EXPECT_EQ(chain->gripping, 0) << "cleared in the update after the grip ended";
    EXPECT_EQ(chain->leftGrip.nearestLink, -1);
    EXPECT_EQ(kinds().handTargets[0].enabled, 0);
    EXPECT_EQ(kinds().handTargets[1].callback, nullptr);

    ChainedObjects_SetGripFlags(kChainGripLeft);
    MovePlayer(Vec4_Set(1.6f, 0, 0, 1));
    // Armed again because the earlier updates may have left time in the accumulator, which would
    // pass for a step here.
    ArmStep(chain);
    chain->UpdateSlot();
    EXPECT_FALSE(Stepped(chain)) << "too far to grip: not even the step";
    EXPECT_EQ(chain->gripping, 0);
}

TEST_F(ChainedObjectTest, PullingNeverMovesTheSixLinksBelowTheHangJoint) {
    MakePlayer(Vec4_Set(50, 0, 0, 1));
    goChainedObject* chain = HangingChain(5.0f);
    const int32_t n = chain->chain.pointCount;
    ASSERT_EQ(n, 42);
    // With 42 links the rows show that link 35 still moves while 36 and 41 do not: links 36 to 41
    // are the six nearest the joint.
    struct Row {
        int32_t nearest;
        bool moves;
    } rows[] = {{0, true}, {20, true}, {n - 7, true}, {n - 6, false}, {n - 1, false}};
    for (const Row& row : rows) {
        // Undoes the pull of the previous row, so each row starts from a vertical chain at x = 0.
        chain->Straighten();
        const Vec4 at = chain->chain.points[row.nearest].position;
        ChainGrip grip{};
        // The target is half a metre to the side at the link's own height, so that link is the
        // nearest one and the pull is purely horizontal.
        chain->PullLinkToward(Vec4_Add(at, Vec4_Set(0.5f, 0, 0, 0)), &grip);
        EXPECT_EQ(grip.nearestLink, row.nearest);
        const float moved = Vec4_GetX(chain->chain.points[row.nearest].position);
        EXPECT_EQ(moved > 0.0f, row.moves) << row.nearest;
        // The previous position stays at x = 0. Moving the position alone gives the link a
        // velocity that the next step carries on.
        EXPECT_EQ(Vec4_GetX(chain->chain.points[row.nearest].previous), 0.0f) << "the pull is a velocity";
        EXPECT_EQ(Vec4_GetY(chain->chain.points[row.nearest].position), Vec4_GetY(at)) << "horizontal only";
    }
}

// The player has to be off the chain for several updates before it can push the links, and being
// back on it removes the collider.
TEST_F(ChainedObjectTest, APlayerOffTheChainBecomesAColliderInTheSixthUpdate) {
    goSoldier* player = MakePlayer(Vec4_Set(2.0f, 0, 0, 1));
    goChainedObject* chain = HangingChain(5.0f);
    // Five updates pass without a cylinder; the sixth adds it, and a seventh does not add another.
    for (int update = 1; update <= 5; ++update) {
        chain->UpdateSlot();
        EXPECT_EQ(chain->chain.collider.cylinderCount, 0) << update;
    }
    chain->UpdateSlot();
    ASSERT_EQ(chain->chain.collider.cylinderCount, 1);
    const ChainCylinder& c = chain->chain.collider.cylinders[0];
    EXPECT_EQ(c.object, GameObjectId_Of(player->gameObject));
    EXPECT_EQ(c.radius, 0.4f);
    EXPECT_NEAR(c.radiusSquared, 0.16f, 1e-6f);
    EXPECT_EQ(c.height, 0.9f);
    chain->UpdateSlot();
    EXPECT_EQ(chain->chain.collider.cylinderCount, 1) << "added once";

    kinds().traversing = true;
    // Traversing removes the cylinder at once and puts the count of free frames back to 0, so the
    // wait starts over when the player lets go.
    chain->UpdateSlot();
    EXPECT_EQ(chain->chain.collider.cylinderCount, 0) << "a climber does not collide with its chain";
    EXPECT_EQ(chain->freeFrames, 0);
}

TEST_F(ChainedObjectTest, KicksNeedSpeedAndAGripAboveTheBottomAndLeaveLinksAtOrBelowThePelvisAlone) {
    struct Row {
        float speed;
        float pelvis; // pelvis height: decides the pelvis grip's link
        bool kicked;
    } rows[] = {{0.8f, 2.6f, true}, {0.4f, 2.6f, false}, {0.8f, 1.0f, false}};
    // Each row changes one condition against the first: the second lowers the speed below what a
    // kick needs, the third puts the pelvis near the bottom of the chain, where there is nothing
    // left to kick.
    for (const Row& row : rows) {
        goSoldier* player = MakePlayer(Vec4_Set(0.5f, 0, 0, 1), 4.5f, 4.6f, row.pelvis);
        player->velocity = Vec4_Set(row.speed, 0, 0, 0);
        goChainedObject* chain = HangingChain(5.0f);
        chain->chain.paused = 1; // the kick's velocities as laid, before a step moves them on
        ChainedObjects_SetGripFlags(kChainGripLeft | kChainGripRight);
        // An expired timer makes a kick due in this very update, so whether one happens depends on
        // the row alone.
        chain->kickTimer = 0.0f;
        chain->UpdateSlot();
        // A kick moves previous positions sideways (a grip's pull moves positions only).
        int32_t kicked = 0, highest = -1;
        for (int32_t i = 0; i < chain->chain.pointCount; ++i) {
            const Vec4 previous = chain->chain.points[i].previous;
            // The links were laid at x = 0 and z = 0, so a previous position off that line can
            // come only from a kick.
            if (Vec4_GetX(previous) != 0.0f || Vec4_GetZ(previous) != 0.0f) {
                ++kicked;
                highest = i;
            }
        }
        EXPECT_EQ(kicked > 0, row.kicked) << row.speed << " " << row.pelvis;
        if (row.kicked) {
            // A kick sets the timer for the next one to a value from 0.2 up to, but not including,
            // 1.0.
            EXPECT_GE(chain->kickTimer, 0.2f);
            EXPECT_LT(chain->kickTimer, 1.0f);
            EXPECT_EQ(highest, chain->pelvisGrip.nearestLink - 2) << "from two links below the pelvis down";
            // With the pelvis on link 14, for example, link 12 is the highest one kicked and 12
            // links move. From link 15 upward the number stays at 13.
            EXPECT_EQ(kicked, std::min(chain->pelvisGrip.nearestLink - 2, 13));
        }
        // The grip flags are not part of the chain, so they must be cleared by hand before the
        // next row attaches a new one.
        ChainedObjects_SetGripFlags(0);
        ASSERT_TRUE(ChainedObject_DetachObject(chain->gameObject));
    }
}

TEST_F(ChainedObjectTest, HandTargetsBlendOntoTheChainWhileSlowAndSnapWhileSliding) {
    goSoldier* player = MakePlayer(Vec4_Set(0.5f, 0, 0, 1), 3.2f, 3.2f, 2.0f);
    goChainedObject* chain = HangingChain(5.0f);
    ChainSimulation& sim = chain->chain;
    // Render points are written by hand, at heights 2.5, 2.75, 3.0 and 3.25, so the expected
    // targets do not depend on a simulation step.
    sim.renderPointCount = 4;
    for (int32_t i = 0; i < 4; ++i) sim.renderPoints[i] = Vec4_Set(0, 2.5f + 0.25f * float(i), 0, 1);
    Vec4 out;
    // Without a chain as context the callback still writes a usable point, with x = 0 and w = 1.
    goChainedObject_HandTargetCallback(&out, 0, nullptr);
    EXPECT_EQ(Vec4_GetW(out), 1.0f);
    EXPECT_EQ(Vec4_GetX(out), 0.0f);

    chain->HandTarget(&out, 0);
    // The odd points are 1 at 2.75 and 3 at 3.25, and the hand at 3.2 is closest to point 3. No
    // point follows it to interpolate with.
    EXPECT_EQ(chain->leftGrip.handPoint, 3) << "the nearest odd point, the last, used alone";
    EXPECT_NEAR(Vec4_GetY(out), 3.2f - 0.13f, 1e-5f);
    EXPECT_LT(Vec4_GetX(out), 0.3f) << "on its way from the hand (x 0.3)";
    EXPECT_GT(Vec4_GetX(out), 0.2f);
    // The blend moves on with each call, so ten more calls carry it past its 0.08 s. Hand 0 ends
    // 0.06 to one side of the chain, and hand 1 below ends 0.06 to the other.
    for (int i = 0; i < 10; ++i) chain->HandTarget(&out, 0);
    EXPECT_NEAR(Vec4_GetX(out), -0.06f, 1e-4f) << "on the chain after 0.08 s";

    // A second chain has a blend of its own that has not started, so reaching the target in one
    // call shows the snap and not the end of the first blend.
    goChainedObject* other = HangingChain(5.0f);
    other->chain.renderPointCount = 2;
    other->chain.renderPoints[0] = other->chain.renderPoints[1] = Vec4_Set(0, 3, 0, 1);
    player->velocity = Vec4_Set(0, -1, 0, 0);
    other->HandTarget(&out, 1);
    EXPECT_NEAR(Vec4_GetX(out), 0.06f, 1e-4f) << "snaps at once while sliding";
}

TEST_F(ChainedObjectTest, APackageThatStopsItsChainsSkipsTheUpdateAndUnloadingRemovesItsEntries) {
    MakePlayer(Vec4_Set(0, 0, 0, 1));
    goGameObject* packaged = PackageObject();
    ASSERT_NE(packaged, nullptr);
    ASSERT_EQ(goGameObject_GetPackageContext(packaged), wad);
    ASSERT_TRUE(goChainedObject_TryAttach(packaged, kHang, 3.0f, 10.0f, false));
    // The flag belongs to the package and not to the chain: the chain stays bound and is merely
    // disabled while it is set.
    wad->wadFlags |= kWadFlagChainsStopped;
    ArmStep(ChainOf(packaged));
    ChainedObjects_UpdateSlots();
    EXPECT_FALSE(Stepped(ChainOf(packaged)));
    EXPECT_EQ(ChainOf(packaged)->chain.enabled, 0);
    wad->wadFlags &= ~kWadFlagChainsStopped;
    // Clearing the flag is enough to resume. The accumulator is still zero from ArmStep, so time
    // in it now must come from this update.
    ChainedObjects_UpdateSlots();
    EXPECT_TRUE(Stepped(ChainOf(packaged)));
    ASSERT_TRUE(ChainedObject_DetachObject(packaged));

    goGameObject* own = Make("Own");
    ASSERT_NE(GameObjectId_Of(packaged), 0u);
    ASSERT_TRUE(ChainedObject_Register(GameObjectId_Of(packaged), kHang, 1.0f, 1.0f));
    ASSERT_TRUE(ChainedObject_Register(GameObjectId_Of(own), kHang, 1.0f, 1.0f));
    // Removes the entries whose object belongs to the package. The object made by the test itself
    // does not, and it moves up to index 0.
    ChainedObject_UnregisterForContext(wad);
    ASSERT_EQ(ChainRegistry_Get().count, 1);
    EXPECT_EQ(ChainRegistry_Get().object[0], GameObjectId_Of(own));
}

TEST_F(ChainedObjectTest, EnteringTheRopeGathersTheLinksOnTheVerticalThroughTheAnchor) {
    MakePlayer(Vec4_Set(2.5f, 0, 0, 1));
    goChainedObject* chain = HangingChain(5.0f);
    // Position and previous are set to the same point, so the links have no velocity and any
    // movement afterwards comes from the gathering.
    for (int32_t i = 0; i < chain->chain.pointCount; ++i)
        chain->chain.points[i].position = chain->chain.points[i].previous = Vec4_Set(1, 1, 1, 1);
    chain->chain.paused = 1; // the gathering as laid, before a step moves it on
    // The gathering depends on the move the player is in, so the test makes this one the active
    // move before the update.
    kinds().activeMove = ms::FindMove(StringHash64NoCase("MOV_Rope_Vertical_Enter_Up"), nullptr);
    ASSERT_NE(kinds().activeMove, nullptr);
    chain->UpdateSlot();
    // The weight is 1 - 0.9 = 0.1, so one update takes a link a tenth of the way to the line x =
    // 0, z = 0: from 1 to 0.9 on both axes, while its height stays at 1.
    const float w = 1.0f - std::pow(0.9f, 1.0f);
    const ChainPoint& link = chain->chain.points[0];
    EXPECT_NEAR(Vec4_GetX(link.position), 1.0f - w, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(link.position), 1.0f - w, 1e-5f);
    EXPECT_EQ(Vec4_GetY(link.position), 1.0f);
    // The previous position is moved along with the link, so gathering adds no velocity, unlike
    // the pull of a grip.
    EXPECT_EQ(Vec4_GetX(link.previous), Vec4_GetX(link.position)) << "at rest";
}

} // namespace
