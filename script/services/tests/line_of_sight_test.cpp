// The line-of-sight ray: the filter's category and type, and the object it leaves out.
#include "script/services/line_of_sight.h"

#include "engine/physics/tests/collision_world_fixture.h"
#include "script/combat_nodes/combat_creature.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class LineOfSight : public physicstest::CollisionWorldTest {
protected:
    LineOfSight() : CollisionWorldTest(64) {}
    // Puts an active box at x = 5, on the path of the test's ray from 0 to 10. The ray that ends
    // at x = 3 stops in front of it.
    CollisionClient* Wall(uint32_t category, uint32_t collidesWith) {
        physicstest::RecordSpec spec;
        physicstest::ShapeSpec box = physicstest::Box(1, 1, 1);
        box.category = category;
        box.collidesWith = collidesWith;
        spec.shapes = {box};
        goGameObject* object = Object(5, 0, 0);
        object->stateFlags |= kSvrStateActive;
        CollisionClient* c = Client(spec, object);
        EXPECT_TRUE(c->AddToWorld());
        return c;
    }
    testsupport::ThreadFrameStack frameStack_{1u << 20};
};

// Both sides of the filter have to agree. Category 0x2 shares a bit with 0x10002 and 0x4 shares
// none; a wall with the right category is still passed through when its own collidesWith leaves
// out the ray's type.
TEST_F(LineOfSight, ARayIsBlockedByWhatItsFilterAdmitsButTheIgnoredObject) {
    struct Case {
        const char* what;
        uint32_t category, collidesWith;
        bool ignoreIt, blocked;
    } cases[] = {
        {"a wall", 0x2, 0xFFFF, false, true},
        {"a category outside 0x10002", 0x4, 0xFFFF, false, false},
        {"a wall that type 10 does not meet", 0x2, 0x1, false, false},
        {"the ignored object", 0x2, 0xFFFF, true, false},
    };
    const Vec4 from = Vec4_Set(0, 0, 0, 1), to = Vec4_Set(10, 0, 0, 1);
    for (const Case& c : cases) {
        CollisionClient* wall = Wall(c.category, c.collidesWith);
        // The two entry points get the same arguments and must give the same answer in each case.
        EXPECT_EQ(Beam_IsLineBlocked(from, to, c.ignoreIt ? wall->owner : nullptr), c.blocked) << c.what;
        EXPECT_EQ(Collision_LineBlocked(from, to, c.ignoreIt ? wall->owner : nullptr), c.blocked) << c.what;
        EXPECT_FALSE(Beam_IsLineBlocked(from, Vec4_Set(3, 0, 0, 1), nullptr)) << c.what << ": short of it";
        // The combat nodes' engine table asks the same ray.
        if (!c.ignoreIt) EXPECT_EQ(CombatCreature().lineBlocked(nullptr, from, to), c.blocked) << c.what;
        // The walls all stand in the same place, so one left behind would block the ray of the
        // next case, which expects a free line.
        wall->RemoveFromWorld();
    }
}

} // namespace
