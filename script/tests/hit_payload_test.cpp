// The hit payload: the concussion's placement rules (aim point with and without kFAttached, a
// target joint of none, the override object's package) and the stage a pickup reference gives.
#include "script/effects/hit_payload.h"
#include "script/tests/effect_fixture.h"

#include "framework/schema/schema_types.h"
#include "gameplay/pickups/pickup_slots.h"

namespace fxtest {
namespace {

// Stages count from 0, so the highest of 3 is 2 and a record's 9 is cut down to it. Held is the
// current stage, or -1 when the pickup is not held, and a result of -1 means that nothing is
// given. With kFNextStage and a held pickup the record's own stage plays no part: the first row
// has 0 in the record, holds 1 and gets 2.
TEST(PickupReference, TheStageItGives) {
    struct Case {
        uint8_t flags;
        int32_t stageId, stages, held, expected;
    } cases[] = {
        {kFNextStage, 0, 3, 1, 2},  // held at 1 of 3: the next
        {kFNextStage, 0, 3, 2, -1}, // held at the highest: nothing
        {kFNextStage, 1, 3, -1, 1}, // not held: the record's stage
        {0, 9, 3, -1, 2},           // capped at the highest
        {0, 1, 3, 2, 1},            // without next stage the record's stage
        {0, -1, 3, -1, -1},         // a negative stage: nothing
        {0, 0, 0, -1, -1},          // a pickup of no stages
    };
    for (const Case& c : cases)
        EXPECT_EQ(PickupReference_ChooseStage(c.flags, c.stageId, c.stages, c.held), c.expected)
            << int(c.flags) << " " << c.stageId << " " << c.held;
}

// What the service lambdas saw, and the answers they give. They capture nothing, so it is reached
// through P() and replaced whole in SetUp.
struct PayloadSeen {
    std::vector<ConcussionSpawnParams> spawned;
    std::map<const void*, goGameObject*> objects;
    int32_t aimPoints = 2;
    int bombs = 0;
};
PayloadSeen& P() {
    static PayloadSeen seen;
    return seen;
}

class HitPayloadTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        P() = PayloadSeen{};
        HitPayloadServices s{};
        // A soldier without an entry gives null, because operator[] adds an empty one.
        s.objectOf = [](goSoldier* c) { return P().objects[c]; };
        s.inventory = [](goSoldier*) -> Inventory* { return nullptr; };
        // The package is a made-up number, 2 for the override object and 1 for any other, and the
        // test compares it as an integer without following it.
        s.packageOf = [](goGameObject* o) {
            return reinterpret_cast<wadContext*>(
                uintptr_t(std::strcmp(o->GetName(), "GO_Override") == 0 ? 2 : 1));
        };
        s.aimPoint = [](goSoldier*, int32_t index, Mat44* out) {
            // With two aim points, indices 0 and 1 succeed and 5 fails, which sends the placement
            // back to the hit transform.
            if (index >= P().aimPoints) return false;
            *out = Mat44_Identity();
            // The index is written into y, so a position of (0, 1, 7) proves that aim point 1 was
            // asked for.
            out->r[3] = Vec4_Set(0.0f, float(index), 7.0f, 1.0f);
            return true;
        };
        s.spawnConcussion = [](const ConcussionSpawnParams& d) { P().spawned.push_back(d); };
        s.attachStickyBomb = [](const dc::tStickyBomb*, goSoldier*, goSoldier*, int32_t) { ++P().bombs; };
        HitPayload_Install(&s);
    }
    void TearDown() override {
        HitPayload_Install(nullptr);
        EffectTest::TearDown();
    }
};

TEST_F(HitPayloadTest, TheConcussionIsPlacedByTheRules) {
    goGameObject* sourceObject = MakeObject("GO_Source");
    goGameObject* targetObject = MakeObject("GO_Target");
    goGameObject* override = MakeObject("GO_Override");
    // Invented addresses, used by this test only as map keys and for comparison, so they must not
    // be dereferenced.
    auto* source = reinterpret_cast<goSoldier*>(uintptr_t(0x10));
    auto* target = reinterpret_cast<goSoldier*>(uintptr_t(0x20));
    P().objects[source] = sourceObject;
    P().objects[target] = targetObject;
    dc::tConcussionBase concussion{};
    dc::tStickyBomb bomb{};
    dc::tPayload payload{};
    payload.Concussion = &concussion;
    payload.StickyBomb = &bomb;
    Mat44 hit = Mat44_Identity();
    // Shares no coordinate with aim point 1, so the spawned position alone tells which of the two
    // was used.
    hit.r[3] = Vec4_Set(3.0f, 0.0f, 0.0f, 1.0f);
    // The last five fields are the expected results. A parent appears only where the attached
    // flag, a target and a found aim point meet: the third row has the flag and a target but no
    // joint, so it stays without one. The fourth row still gets its bomb, since joint 5 is a joint
    // even though no aim point answers to it.
    struct Case {
        int8_t joint;
        uint16_t flags;
        goSoldier* target;
        goGameObject* override;
        float x, y, z;
        goGameObject* parent;
        uintptr_t package;
        int bombs;
    } cases[] = {
        {1, kConcussionFAttached, target, nullptr, 0, 1, 7, targetObject, 1, 1}, // aim point, attached
        {1, 0, target, nullptr, 0, 1, 7, nullptr, 1, 1},                         // aim point, left there
        {-1, kConcussionFAttached, target, nullptr, 3, 0, 0, nullptr, 1, 0},     // 0xFF: the hit transform
        {5, 0, target, nullptr, 3, 0, 0, nullptr, 1, 1},                         // past the aim points
        {1, 0, nullptr, override, 3, 0, 0, nullptr, 2, 0},                       // no target; override
    };
    for (const Case& c : cases) {
        P().spawned.clear();
        P().bombs = 0;
        // The payload and concussion are shared by all rows, so both fields are written before the
        // delivery is built and applied.
        payload.TargetJointId = c.joint;
        concussion.Flags = c.flags;
        HitPayload delivery(source, c.target, &payload, hit, c.override);
        delivery.Apply();
        ASSERT_EQ(P().spawned.size(), 1u) << int(c.joint);
        const ConcussionSpawnParams& d = P().spawned[0];
        EXPECT_NEAR(Vec4_GetX(d.position), c.x, 1e-6f) << int(c.joint);
        EXPECT_NEAR(Vec4_GetY(d.position), c.y, 1e-6f);
        EXPECT_NEAR(Vec4_GetZ(d.position), c.z, 1e-6f);
        EXPECT_EQ(d.parent, c.parent);
        // No joint is named in any row, not even the attached one: the aim point is already worked
        // into the position, and the parent is the whole object.
        EXPECT_EQ(d.joint, -1);
        // The override decides the package alone; in its row the position is still the hit's and
        // the parent is null.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d.package), c.package);
        EXPECT_EQ(d.concussion, &concussion);
        EXPECT_EQ(P().bombs, c.bombs) << "the bomb needs a target and a joint";
    }
    HitPayload off(source, target, &payload, hit, nullptr);
    // The switch is on by default, as the rows above spawn without touching it.
    off.concussionEnabled = 0;
    P().spawned.clear();
    off.Apply();
    EXPECT_TRUE(P().spawned.empty()) << "the switch is off";
    HitPayload none;
    none.Apply(); // no payload: nothing
}

} // namespace
} // namespace fxtest
