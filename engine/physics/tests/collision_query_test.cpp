// World queries through collision clients in the set-up's worlds: the filter's object, shape and
// surface tests, the best-hit order, ray and sphere casts with prediction and statistics, point
// tests at exact radii, and the gathering of attributes with hostile strides and chains.
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_overlaps.h"
#include "engine/physics/collision_point_queries.h"
#include "engine/physics/rigid_body_client.h"
#include "engine/physics/tests/collision_record_writer.h"
#include "engine/physics/tests/collision_world_fixture.h"
#include "engine/physics/tests/physics_test_support.h"

#include "core/memory/frame_allocator.h"
#include "core/threads/job_group.h"
#include "core/threads/tests/job_test_support.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "platform/time/frame_clock.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

namespace {

using collision::kNoHitFraction;
using collision::QueryFilter;
using collision::QueryHit;
using physicstest::Box;
using physicstest::RecordSpec;
using physicstest::ShapeSpec;
using physicstest::Sphere;

// The axis runs along the shape's own x: in the point tests a capsule of radius 0.5 and half
// length 1 centred at x = 10 still contains x = 11.5. Passing type 3 gives the cylinder with the
// same two numbers, which has flat ends and stops at x = 11.
ShapeSpec Capsule(float radius, float halfLength, uint8_t type = 2) {
    ShapeSpec s;
    s.type = type;
    s.geometry = {radius, halfLength};
    return s;
}

// Bytes of a surface record, written into a record made by WriteCollisionRecord.
struct SurfaceBytes {
    // Index of the surface record to patch. Add multiplies it by the spec's stride, so it must
    // stay below the number of records the spec writes.
    uint16_t record;
    // Byte offset inside that record; offset plus length must fit in the stride, since Add copies
    // without a bounds check.
    uint32_t offset;
    std::vector<uint8_t> bytes;
};
// The width written is that of T, so callers that need an exact field size name the type, as in
// At<uint8_t>(k, 66, mode). A bare literal would be written as an int and spill over the bytes
// after a narrow field.
template <class T> SurfaceBytes At(uint16_t record, uint32_t offset, T v) {
    SurfaceBytes s{record, offset, std::vector<uint8_t>(sizeof v)};
    std::memcpy(s.bytes.data(), &v, sizeof v);
    return s;
}

class WorldQueries : public physicstest::CollisionWorldTest {
protected:
    // The statistics test leans on this 256: it expects candidate ids below it and sizes its table
    // of seen ids by it.
    WorldQueries() : CollisionWorldTest(256) {}

    /// A client of `shapes` at (x, y, z) in its world.
    CollisionClient* Add(RecordSpec spec, float x, float y = 0, float z = 0,
                         std::vector<SurfaceBytes> surface = {}) {
        // The record is written whole first and patched afterwards, so a patch overrides what the
        // writer derived from groundTypes.
        std::vector<uint8_t> bytes = physicstest::WriteCollisionRecord(spec);
        // The surface records follow a fixed part of 148 bytes and 40 bytes per shape. With two
        // shapes they start at 148 + 80 = 228, and record 1 of stride 108 starts at 336.
        const size_t surfaces = 148 + 40 * spec.shapes.size();
        // Patches are applied in list order, so of two that cover the same bytes the later one
        // wins. The gathering tests use this to replace a default chain link.
        for (const SurfaceBytes& s : surface)
            std::memcpy(bytes.data() + surfaces + size_t{s.record} * spec.stride + s.offset, s.bytes.data(),
                        s.bytes.size());
        goGameObject* object = Object(x, y, z);
        object->stateFlags |= kSvrStateActive; // the queries test only active objects
        CollisionClient* c = ClientOf(bytes, object);
        // A client that is not in its world is missed by the world queries, and a test that
        // expects 0 hits would then pass for the wrong reason; the check here rules that out.
        EXPECT_TRUE(c->AddToWorld());
        return c;
    }
    // A cube of half extent 1, so its faces lie one unit either side of the given centre: a box at
    // x = 5 is entered at x = 4. `ground` becomes the flags of its single surface record.
    CollisionClient* AddBox(float x, float y = 0, float z = 0, uint32_t ground = 0) {
        RecordSpec spec;
        spec.shapes = {Box(1, 1, 1)};
        spec.groundTypes = {ground};
        return Add(spec, x, y, z);
    }
    // A filter that lets any category and collision word through, so a test sees just the effect
    // of the fields it changes afterwards. Accept, reject, group and motion fields keep their
    // defaults.
    static QueryFilter All(int32_t world = 0) {
        QueryFilter f = QueryFilter::Defaults();
        f.EntityType = f.CollidesWith = ~0u;
        f.GeometrySet = world;
        return f;
    }

    testsupport::ThreadFrameStack frameStack_{1u << 20}; // the queries' candidate chunks
};

// Points carry w = 1. The segment is 10 units along x, so a fraction times 10 is the x that the
// cast reached.
const float kFrom[4] = {0, 0, 0, 1};
const float kTo[4] = {10, 0, 0, 1};

// Compares the whole object byte by byte, padding included. A query that misses must therefore
// leave exactly what Clear() writes, with nothing remaining from an earlier hit in the same
// variable.
void ExpectCleared(const QueryHit& hit) {
    QueryHit cleared;
    cleared.Clear();
    EXPECT_EQ(std::memcmp(&hit, &cleared, sizeof hit), 0);
}

TEST_F(WorldQueries, ARayReportsItsFirstSurfaceInWorldAndBodyFrames) {
    CollisionClient* box = AddBox(5, 0, 0, 0x40);
    QueryFilter f = All();
    QueryHit hit;
    // The near face of the box at 5 is at x = 4, and 4 of 10 units gives 0.4. In the body's frame
    // the same point is 4 - 5 = -1.
    ASSERT_EQ(collision::RayCast(kFrom, kTo, &f, &hit), 1u);
    EXPECT_FLOAT_EQ(hit.fraction, 0.4f);
    EXPECT_FLOAT_EQ(hit.position[0], 4.0f);
    EXPECT_EQ(hit.position[3], 1.0f);
    EXPECT_FLOAT_EQ(hit.normal[0], -1.0f);
    EXPECT_FLOAT_EQ(hit.localPosition[0], -1.0f);
    EXPECT_EQ(hit.client, box);
    EXPECT_EQ(hit.shapeIndex, 0);
    EXPECT_EQ(collision::AttributeFlags(hit.attributes), 0x40u);
    EXPECT_EQ(hit.depth, 0.0f);

    // A sphere of 0.5 touches the face half a unit earlier; nothing lies beyond the segment.
    const float radius[4] = {0.5f, 0, 0, 0};
    // The sphere's centre stops at x = 3.5, which gives the fraction 0.35, but the reported
    // position is the contact point on the face, still x = 4.
    ASSERT_EQ(collision::CastFilteredSimple(kFrom, kTo, radius, &f, &hit), 1u);
    EXPECT_NEAR(hit.fraction, 0.35f, 1e-5f);
    EXPECT_NEAR(hit.position[0], 4.0f, 1e-5f);
    // Ends one unit before the face. `hit` still holds the sphere's result here, so the check
    // after the cast also proves that a miss wipes it.
    const float shortTo[4] = {3, 0, 0, 1};
    EXPECT_EQ(collision::RayCast(kFrom, shortTo, &f, &hit), 0u);
    ExpectCleared(hit);
}

TEST_F(WorldQueries, SphereCastsStartingInTwoShapesKeepTheDeeper) {
    AddBox(1.5f);                             // the sphere of 1 at the origin reaches 0.5 into it
    CollisionClient* deep = AddBox(0, -1.2f); // and 0.8 into this one
    const float radius[4] = {1, 0, 0, 0};
    QueryFilter f = All();
    QueryHit hit;
    // The count is of kept hits, not of the winner alone. Both shapes overlap the start and give
    // fraction 0, so depth has to decide: 1 - 0.5 = 0.5 against 1 - 0.2 = 0.8.
    ASSERT_EQ(collision::CastFilteredSimple(kFrom, kTo, radius, &f, &hit), 2u);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.client, deep);
    EXPECT_NEAR(hit.depth, 0.8f, 1e-4f);
    // The normal points from the lower box up towards the sphere.
    EXPECT_NEAR(hit.normal[1], 1.0f, 1e-5f);
}

// What each filter field lets through, for a ray through a box of ground type 0x40.
TEST_F(WorldQueries, FilterFieldsDecideWhatIsHit) {
    CollisionClient* box = AddBox(5, 0, 0, 0x40);
    // A twin of the first box at the same place and with the same ground type, but in world 1.
    // Cases that change GeometrySet to 1 thus differ from world 0 in the world alone.
    RecordSpec sound;
    sound.world = 1;
    sound.stride = 108;
    sound.shapes = {Box(1, 1, 1)};
    sound.groundTypes = {0x40};
    Add(sound, 5);
    // With the pair (5, 7) on the box, the group cases set the filter's side. A filter that leaves
    // its groups alone still hits, as the first case shows.
    box->SetGroupId0(5);
    box->SetGroupId1(7);
    struct Case {
        const char* what;
        // A plain function pointer, so the edits are lambdas without captures. The client is
        // passed in for those cases that must name its owner.
        void (*edit)(QueryFilter*, CollisionClient*);
        uint32_t hits;
    };
    // The accept and reject masks bite in world 0 and are ignored in world 1, where the same flag
    // 0x40 still gives a hit. Worlds 8 and -1 must answer like an empty world, not index anything.
    const Case cases[] = {
        {"defaults of all bits", [](QueryFilter*, CollisionClient*) {}, 1},
        {"entity type 0", [](QueryFilter* f, CollisionClient*) { f->EntityType = 0; }, 0},
        {"collides with 0", [](QueryFilter* f, CollisionClient*) { f->CollidesWith = 0; }, 0},
        {"entity type off the shape's", [](QueryFilter* f, CollisionClient*) { f->EntityType = 0x4; }, 0},
        {"accept 0 in world 0", [](QueryFilter* f, CollisionClient*) { f->AcceptMaterialFlags = 0; }, 0},
        {"accept 0 in world 1",
         [](QueryFilter* f, CollisionClient*) { f->AcceptMaterialFlags = 0, f->GeometrySet = 1; }, 1},
        {"accept 0 in world 7 (empty)",
         [](QueryFilter* f, CollisionClient*) { f->AcceptMaterialFlags = 0, f->GeometrySet = 7; }, 0},
        {"accept the flag", [](QueryFilter* f, CollisionClient*) { f->AcceptMaterialFlags = 0x40; }, 1},
        {"reject the flag", [](QueryFilter* f, CollisionClient*) { f->RejectMaterialFlags = 0x40; }, 0},
        {"reject in world 1",
         [](QueryFilter* f, CollisionClient*) { f->RejectMaterialFlags = 0x40, f->GeometrySet = 1; }, 1},
        {"motion kinds without fixed",
         [](QueryFilter* f, CollisionClient*) { f->motionKindMask = ~kMotionKindFixed; }, 0},
        {"source object", [](QueryFilter* f, CollisionClient* c) { f->SourceGameObject = c->owner; }, 0},
        {"excluded object", [](QueryFilter* f, CollisionClient* c) { f->ExcludeGameObject = c->owner; }, 0},
        {"controller include of one bit",
         [](QueryFilter* f, CollisionClient*) { f->controllerIncludeMask = 1; }, 0},
        {"group (5, -1) against (5, 7)", [](QueryFilter* f, CollisionClient*) { f->groupIds[0] = 5; }, 0},
        {"group (6, -1) against (5, 7)", [](QueryFilter* f, CollisionClient*) { f->groupIds[0] = 6; }, 1},
        {"group (5, 7) against (5, 7)",
         [](QueryFilter* f, CollisionClient*) { f->groupIds[0] = 5, f->groupIds[1] = 7; }, 1},
        {"group (5, 8) against (5, 7)",
         [](QueryFilter* f, CollisionClient*) { f->groupIds[0] = 5, f->groupIds[1] = 8; }, 0},
        {"world 8", [](QueryFilter* f, CollisionClient*) { f->GeometrySet = 8; }, 0},
        {"world -1", [](QueryFilter* f, CollisionClient*) { f->GeometrySet = -1; }, 0},
    };
    for (const Case& c : cases) {
        // A fresh filter per case keeps one edit from leaking into the next. The edits touch the
        // filter alone, so the box stays the same throughout.
        QueryFilter f = All();
        c.edit(&f, box);
        QueryHit hit;
        EXPECT_EQ(collision::RayCast(kFrom, kTo, &f, &hit), c.hits) << c.what;
        if (c.hits == 0) ExpectCleared(hit);
    }
}

// A hit callback's answer of 1 drops the hit and lets the cast go on; it does not count as kept.
int KeepNone(const QueryFilter*, QueryHit*, int, const QueryFilter*) {
    return 1;
}
// An answer of 2 keeps the hit and then ends the cast. The remaining answer used in these tests,
// 0, keeps the hit and continues.
int KeepAndStop(const QueryFilter*, QueryHit*, int, const QueryFilter*) {
    return 2;
}

TEST_F(WorldQueries, DescendantsAndHitCallbacks) {
    CollisionClient* box = AddBox(5);
    AddBox(9);
    // The box's object hangs below `parent`, which hangs below `root`.
    goGameObject* root = Object(0, 0, 0);
    goGameObject* parent = Object(0, 0, 0);
    // The parent links are written straight into the nodes, giving the chain box owner, parent,
    // root. The cases then show that the descendant test climbs more than one level.
    parent->transform.node.parent = root;
    box->owner->transform.node.parent = parent;
    struct Case {
        goGameObject *source, *exclude;
        uint8_t descendants;
        uint32_t hits;
    };
    // Two hits mean that nothing was skipped, one that the nearer box was. Root or parent with the
    // descendants flag at 0 skips nothing, as neither owns a client; with the flag at 1 the box
    // below them goes. Naming the owner itself needs no flag.
    const Case cases[] = {
        {root, nullptr, 0, 2}, {root, nullptr, 1, 1},   {parent, nullptr, 1, 1},
        {nullptr, root, 1, 1}, {nullptr, parent, 0, 2}, {box->owner, nullptr, 0, 1},
    };
    // Long enough to cross both boxes, whose near faces are at x = 4 and x = 8.
    const float to[4] = {20, 0, 0, 1};
    for (const Case& c : cases) {
        QueryFilter f = All();
        f.SourceGameObject = c.source;
        f.ExcludeGameObject = c.exclude;
        f.excludeDescendants = c.descendants;
        QueryHit hit;
        EXPECT_EQ(collision::RayCast(kFrom, to, &f, &hit), c.hits) << int(c.descendants);
    }
    // The links were set by direct assignment, so they are taken off the same way before the
    // fixture tears the objects down.
    box->owner->transform.node.parent = nullptr;
    parent->transform.node.parent = nullptr;

    QueryFilter f = All();
    QueryHit hit;
    f.hitCallback = &KeepNone;
    EXPECT_EQ(collision::RayCast(kFrom, to, &f, &hit), 0u);
    ExpectCleared(hit);
    f.hitCallback = &KeepAndStop;
    EXPECT_EQ(collision::RayCast(kFrom, to, &f, &hit), 1u) << "kept, then the cast ends";
    // Which box it is stays open: the cast ends at the first candidate it keeps, and candidates
    // need not arrive nearest first.
    EXPECT_NE(hit.client, nullptr);

    // A ray from inside a shape does not hit that shape.
    const float inside[4] = {5, 0, 0, 1};
    // Resets the callback too; with KeepAndStop still in place the next count would be 1 whatever
    // the ray met.
    f = All();
    EXPECT_EQ(collision::RayCast(inside, to, &f, &hit), 1u);
    // The ray starts at the centre of the box at 5, so the first surface it reports is the near
    // face of the other, 9 - 1 = 8.
    EXPECT_FLOAT_EQ(hit.position[0], 8.0f);
}

TEST_F(WorldQueries, AWorldCastQueryPicksRayOrSphereByItsRadiusAndPassesItsWords) {
    CollisionClient* nearBox = AddBox(5);
    CollisionClient* farBox = AddBox(9);
    // The candidate filter skips the object its user data names.
    const collision::ObjectCallback skipNamed = [](const QueryFilter* f, CollisionClient*,
                                                   goGameObject* object, const QueryFilter*) {
        // The answer 1 skips the object and 0 goes on to its shapes. Candidates have an object, so
        // a null user data matches none of them and the filter can stay installed for every case.
        return object == f->userData ? 1 : 0;
    };
    struct Case {
        const char* what;
        float radius;
        goGameObject* ignore;
        uint32_t filterWord;
        int32_t world;
        void* userData;
        collision::HitCallback hitFilter;
        CollisionClient* hit; // null: a miss
        float fraction;       // along the 20 units to (20, 0, 0)
    };
    // The fractions follow from faces at 4 and 8 on a segment of 20: 4 / 20 = 0.2 and 8 / 20 = 0.4
    // for a ray. A sphere of 0.5 stops half a unit sooner: 3.5 / 20 = 0.175 and 7.5 / 20 = 0.375.
    const Case cases[] = {
        {"a ray", 0.0f, nullptr, ~0u, 0, nullptr, nullptr, nearBox, 0.2f},
        {"a negative radius is a ray", -1.0f, nullptr, ~0u, 0, nullptr, nullptr, nearBox, 0.2f},
        {"a sphere touches half a unit early", 0.5f, nullptr, ~0u, 0, nullptr, nullptr, nearBox, 0.175f},
        {"the ignored object", 0.0f, nearBox->owner, ~0u, 0, nullptr, nullptr, farBox, 0.4f},
        {"the candidate filter with its data", 0.5f, nullptr, ~0u, 0, nearBox->owner, nullptr, farBox,
         0.375f},
        {"a filter word the shapes do not take", 0.0f, nullptr, 0x10000u, 0, nullptr, nullptr, nullptr, 0},
        {"another world", 0.0f, nullptr, ~0u, 1, nullptr, nullptr, nullptr, 0},
        {"a hit filter that drops every hit", 0.5f, nullptr, ~0u, 0, nullptr, &KeepNone, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        collision::WorldCastQuery query;
        query.world = c.world;
        query.ignore = c.ignore;
        std::memcpy(query.from, kFrom, sizeof query.from);
        // Just the x of the end point is set; the other components come from the query's own
        // initial values, which must make it a valid point.
        query.to[0] = 20;
        query.radius = c.radius;
        query.filterWord = c.filterWord;
        query.candidateFilter = skipNamed;
        query.hitFilter = c.hitFilter;
        query.userData = c.userData;
        QueryHit hit;
        // Run answers whether anything was hit, not how many, unlike the cast functions that
        // return a count.
        const bool found = query.Run(&hit);
        EXPECT_EQ(found, c.hit != nullptr);
        if (c.hit == nullptr) {
            ExpectCleared(hit);
            // After a miss there is no client or fraction to compare; the cleared state is the
            // whole expectation.
            continue;
        }
        EXPECT_EQ(hit.client, c.hit);
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-5f);
    }
}

TEST(QueryGroups, TheGroupRuleSkipsEqualFirstIdsUnlessTheSecondOnesMatchToo) {
    struct Case {
        int16_t a0, a1, b0, b1;
        uint32_t answer;
    };
    // The low byte holds the answer, 1 to test the pair and 0 to skip it. An id of -1 means unset
    // and matches nothing: (-1, 7) against itself is tested, while (5, -1) against itself is
    // skipped because the first ids agree and the second do not count as equal.
    const Case cases[] = {
        {5, -1, 5, 7, 0xFF00},  {6, -1, 5, 7, 0xFF01},  {5, 7, 5, 7, 0xFF01},  {5, 8, 5, 7, 0xFF00},
        {-1, 7, -1, 7, 0xFF01}, {5, -1, 5, -1, 0xFF00}, {5, 7, 5, -1, 0xFF00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(collision::GroupPairTest(c.a0, c.a1, c.b0, c.b1), c.answer) << c.a0 << c.a1 << c.b0 << c.b1;
    // Both directions must share a bit. In the first call 1 meets 1 and 2 meets 2; in the second
    // the outer words 1 and 2 have none in common, and one failed direction is enough.
    EXPECT_TRUE(collision::MasksMatch(1, 2, 2, 1));
    EXPECT_FALSE(collision::MasksMatch(1, 2, 2, 2));
}

// The best-hit order on a sequence of kept hits: (fraction, depth, surface flags) → the index of
// the hit that ends as the result.
TEST(QueryBestHit, KeepsTheFirstThenNearerThenPreferredThenDeeper) {
    // What the order looks at for one hit; `flags` goes into a small surface record instead of the
    // hit itself.
    struct Hit {
        float fraction, depth;
        uint32_t flags;
    };
    struct Case {
        const char* what;
        std::vector<Hit> hits;
        uint64_t preferred;
        int32_t findAnything;
        size_t expected;
    };
    // Being preferred beats being nearer just when the preferred hit comes later: {0.2, 0.5 with
    // 0x8} ends at the second, but so does {0.5 with 0x8, 0.2}. The result thus depends on the
    // order in which hits arrive.
    const Case cases[] = {
        {"first kept", {{0.5f, 0, 0}}, 0, 0, 0},
        {"nearer replaces", {{0.5f, 0, 0}, {0.2f, 0, 0}}, 0, 0, 1},
        {"farther stays out", {{0.2f, 0, 0}, {0.5f, 0, 0}}, 0, 0, 0},
        {"best still at max float", {{kNoHitFraction, 0, 0}, {0.9f, 0, 0}}, 0, 0, 1},
        {"equal fraction and deeper", {{0.5f, 0.1f, 0}, {0.5f, 0.2f, 0}}, 0, 0, 1},
        {"full tie keeps the first", {{0.5f, 0.1f, 0}, {0.5f, 0.1f, 0}}, 0, 0, 0},
        {"preferred replaces nearer", {{0.2f, 0, 0}, {0.5f, 0, 0x8}}, 0x8, 0, 1},
        {"nearer replaces preferred", {{0.5f, 0, 0x8}, {0.2f, 0, 0}}, 0x8, 0, 1},
        {"preferred flag 0 disables", {{0.2f, 0, 0}, {0.5f, 0, 0x8}}, 0, 0, 0},
        {"first-hit mode stops at once", {{0.5f, 0, 0}, {0.2f, 0, 0}}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        QueryFilter f = QueryFilter::Defaults();
        f.preferredMaterialFlags = c.preferred;
        f.FindAnything = c.findAnything;
        QueryHit result;
        collision::QueryContext ctx(&f, &result);
        // Eight bytes are enough for the flags word at offset 4. The vector is sized before the
        // loop, because the hits keep pointers into it and a reallocation would leave them
        // dangling.
        std::vector<std::array<uint8_t, 8>> surfaces(c.hits.size());
        for (size_t i = 0; i < c.hits.size(); ++i) {
            std::memcpy(surfaces[i].data() + 4, &c.hits[i].flags, 4);
            ctx.hit.fraction = c.hits[i].fraction;
            ctx.hit.depth = c.hits[i].depth;
            ctx.hit.attributes = surfaces[i].data();
            ctx.hit.shapeIndex = 0;
            // The loop index is passed as the shape index, and that argument is what reaches the
            // result; the field set to 0 above does not. This is how `expected` can name the
            // winner by its position in the list.
            if (ctx.AcceptPreparedHit(static_cast<uint32_t>(i))) break;
        }
        EXPECT_EQ(result.shapeIndex, c.expected) << c.what;
        // Hits that lose the comparison are still counted, so a full run counts them all. In
        // first-hit mode the loop breaks after one.
        EXPECT_EQ(ctx.Count(), c.findAnything == 1 ? 1u : c.hits.size()) << c.what;
    }
}

// Counts its calls through userData, which must point to an int. The answer 2 lets this body's
// shapes be tested but asks for no further body.
int StopAtFirstBody(const QueryFilter* f, CollisionClient*, goGameObject*, const QueryFilter*) {
    ++*static_cast<int*>(f->userData);
    return 2;
}

TEST_F(WorldQueries, AnObjectCallbackOfTwoStillTestsThatBodysShapes) {
    RecordSpec two;
    two.shapes = {Box(1, 1, 1), Box(1, 1, 1)};
    // Shifts the second box by 2 within the body, so the pair spans x = 4 to 8 and the ray enters
    // two shapes of one client.
    two.shapes[1].position[0] = 2.0f;
    Add(two, 5);
    CollisionClient* far = AddBox(20);
    (void)far;
    const float to[4] = {30, 0, 0, 1};
    int asked = 0;
    QueryFilter f = All();
    f.objectCallback = &StopAtFirstBody;
    f.userData = &asked;
    QueryHit hit;
    // Candidates come in broadphase order, so either body may be first; its two shapes or its one.
    const uint32_t kept = collision::RayCast(kFrom, to, &f, &hit);
    EXPECT_EQ(asked, 1);
    // Both outcomes are valid: one kept hit if the lone box came first, two if the pair did. A
    // count of 3 would mean that the callback's stop was ignored.
    EXPECT_EQ(kept, hit.client == far ? 1u : 2u);

    f.objectCallback = nullptr;
    f.FindAnything = 1;
    EXPECT_EQ(collision::RayCast(kFrom, to, &f, &hit), 1u) << "the first kept hit ends the cast";
    f.FindAnything = 0;
    // Two shapes of the pair and the lone box. The winner is the nearest face, at x = 4 of 30
    // units.
    EXPECT_EQ(collision::RayCast(kFrom, to, &f, &hit), 3u);
    EXPECT_FLOAT_EQ(hit.fraction, 4.0f / 30.0f);
}

TEST_F(WorldQueries, PredictionMovesEachShapeByItsVelocityOverTheWindow) {
    // The box covers y = -4 to -2, clear of the ray along y = 0, so the plain cast must miss
    // although a velocity is set.
    CollisionClient* mover = AddBox(5, -3, 0);
    mover->shapeVelocities[0].linear[1] = 1.0f; // reaches the ray after 3 s
    QueryFilter f = All();
    QueryHit hit;
    EXPECT_EQ(collision::RayCast(kFrom, kTo, &f, &hit), 0u);
    // The shift here is 1.5 * 2.0 = 3 s, which at 1 unit per second brings the centre from y = -3
    // to exactly 0. That is why the local y below is 0.
    ASSERT_EQ(collision::CastClosestPredicted(kFrom, kTo, 1.5f, 1.5f, 2.0f, &f, &hit), 1u);
    EXPECT_FLOAT_EQ(hit.position[0], 4.0f) << "on the caller's segment";
    EXPECT_FLOAT_EQ(hit.position[1], 0.0f);
    EXPECT_FLOAT_EQ(hit.localPosition[0], -1.0f) << "on the shifted segment, in the body frame";
    EXPECT_FLOAT_EQ(hit.localPosition[1], 0.0f);
    // After 1 * 1 = 1 s the centre is at y = -2 and the top face at -1, still short of the ray.
    EXPECT_EQ(collision::CastClosestPredicted(kFrom, kTo, 1.0f, 1.0f, 1.0f, &f, &hit), 0u)
        << "only 1 s of it";

    // Far beyond the prediction margin: only a cast against the client itself still sees it.
    mover->shapeVelocities[0].linear[1] = 0.0f;
    // In 3 s at 10 units per second this one also arrives at y = 0. What differs from the first
    // box is the distance, which the search for candidates does not cover.
    CollisionClient* fast = AddBox(5, -30, 0);
    fast->shapeVelocities[0].linear[1] = 10.0f;
    EXPECT_EQ(collision::CastClosestPredicted(kFrom, kTo, 3, 3, 1, &f, &hit), 0u);
    // The client is named by the caller, so no search for candidates is involved and the same 3 s
    // shift now produces the hit.
    EXPECT_EQ(collision::CastAgainstClient(kFrom, kTo, &f, &hit, fast, 3, 3, 1), 1u);
    EXPECT_EQ(hit.client, fast);
    f.SourceGameObject = fast->owner;
    EXPECT_EQ(collision::CastAgainstClient(kFrom, kTo, &f, &hit, fast, 3, 3, 1), 0u)
        << "the object test holds";
    // Naming the client does not bypass the filter's world either: this one lives in world 0.
    f = All(1);
    EXPECT_EQ(collision::CastAgainstClient(kFrom, kTo, &f, &hit, fast, 3, 3, 1), 0u) << "another world";

    f = All();
    CollisionClient* const list[] = {fast, mover};
    // Without a shift the boxes stay at y = -30 and y = -3, and neither reaches the ray at y = 0.
    EXPECT_EQ(collision::CastAgainstClients(kFrom, kTo, &f, &hit, list, 2), 0u) << "no prediction";
    mover->shapeVelocities[0].linear[1] = 0.0f;
    // A segment through the middle of the box at y = -3, so the list query finds that one and
    // passes over the other.
    const float low[4] = {0, -3, 0, 1}, lowTo[4] = {10, -3, 0, 1};
    EXPECT_EQ(collision::CastAgainstClients(low, lowTo, &f, &hit, list, 2), 1u);
    EXPECT_EQ(hit.client, mover);
}

TEST_F(WorldQueries, StatisticsCountEveryCandidateAndStoreTheFirst64) {
    // Boxes 2 units wide every 2.5 units leave gaps of 0.5. The last sits at 2 + 2.5 * 99 = 249.5,
    // so the segment of 300 crosses the whole row.
    for (int i = 0; i < 100; ++i) AddBox(2.0f + 2.5f * static_cast<float>(i), 0, 0);
    const float to[4] = {300, 0, 0, 1};
    QueryFilter f = All();
    QueryHit hit;
    collision::CastStats stats{};
    collision::CastClosestStats(kFrom, to, &f, &hit,
                                collision::kCastStatsCandidateIds | collision::kCastStatsShapeTests, &stats);
    EXPECT_EQ(stats.candidateCount, 100u);
    std::vector<bool> seen(256, false);
    // The array is shorter than the count: it stores the first 64 ids while candidateCount goes on
    // to 100. Code that walks the ids must bound itself by the array, not by the count.
    for (uint16_t id : stats.candidateIds) {
        ASSERT_LT(id, 256);
        EXPECT_FALSE(seen[id]) << "ids are distinct";
        seen[id] = true;
    }
    EXPECT_EQ(stats.shapeTests[kKnmShapeBox], 100u);
    EXPECT_EQ(stats.movingCount, 0u) << "counts need flag 0x04";
    // Collecting statistics does not change the result of the cast: the nearest face is still that
    // of the box at 2.
    EXPECT_FLOAT_EQ(hit.position[0], 1.0f);

    collision::CastStats counted{};
    collision::CastClosestStats(kFrom, to, &f, &hit, collision::kCastStatsCounts, &counted);
    EXPECT_EQ(counted.candidateCount, 100u);
    // The sum is checked, so the test does not depend on which of the two kinds these bodies fall
    // into.
    EXPECT_EQ(counted.staticCount + counted.movingCount, 100u);
    // Groups of figures that were not asked for stay as the caller left them, zero here;
    // candidateCount is filled in under either set of flags.
    EXPECT_EQ(counted.candidateIds[0], 0u);
    EXPECT_EQ(counted.shapeTests[kKnmShapeBox], 0u);
}

// Point tests at and around the exact radii: the sphere strict, capsule and cylinder not.
TEST_F(WorldQueries, PointTestsAtExactRadii) {
    // The four shapes stand 10 units apart, so the x of a case tells which of them it belongs to.
    CollisionClient* sphere = Add({.shapes = {Sphere(1)}}, 0);
    CollisionClient* capsule = Add({.shapes = {Capsule(0.5f, 1)}}, 10);
    CollisionClient* cylinder = Add({.shapes = {Capsule(0.5f, 1, 3)}}, 20);
    CollisionClient* box = Add({.shapes = {Box(1, 2, 3)}}, 30);
    struct Case {
        CollisionClient* client;
        float x, y, z;
        uint32_t inside;
        float measure;
    };
    // The measure is the distance to the nearest surface. In the cylinder at (20.5, 0, 0.1) the
    // wall is 0.4 away and the end 0.5, giving 0.4; in the box at (30, 1.5, 2.8) y leaves 0.5 and
    // z 0.2, giving 0.2. The cylinder's wall counts as inside, its end plane at x = 21 does not.
    const Case cases[] = {
        {sphere, 1, 0, 0, 0, 0},       {sphere, 0.5f, 0, 0, 1, 0.5f},    {capsule, 10, 0.5f, 0, 1, 0},
        {capsule, 11.5f, 0, 0, 1, 0},  {capsule, 11.5f, 0.01f, 0, 0, 0}, {capsule, 10.5f, 0.25f, 0, 1, 0.25f},
        {cylinder, 20, 0.5f, 0, 1, 0}, {cylinder, 21, 0, 0, 0, 0},       {cylinder, 20.5f, 0, 0.1f, 1, 0.4f},
        {box, 31, 0, 0, 0, 0},         {box, 30.5f, 0, 0, 1, 0.5f},      {box, 30, 1.5f, 2.8f, 1, 0.2f},
    };
    QueryFilter f = All();
    // Without this flag an inside point reports 0, and the measures in the table could not be told
    // apart.
    f.wantDepth = collision::kQueryWantDepth;
    for (const Case& c : cases) {
        const float p[4] = {c.x, c.y, c.z, 1};
        QueryHit hit;
        EXPECT_EQ(collision::QueryPointInShape(p, c.client, 0, &f, &hit), c.inside) << c.x << " " << c.y;
        // An outside point leaves 0 here and not the no-hit fraction, so the return value has to
        // be read first; 0 may also mean a point exactly on a capsule's surface.
        EXPECT_NEAR(hit.fraction, c.measure, 1e-5f) << c.x << " " << c.y;
        EXPECT_EQ(hit.attributes, nullptr);
        EXPECT_EQ(hit.position[0], c.x) << "starts at the point";
    }
    const float p[4] = {0, 0, 0, 1};
    QueryHit hit;
    EXPECT_EQ(collision::QueryPointInShape(p, sphere, 1, &f, &hit), 0u) << "a shape the client lacks";
}

TEST_F(WorldQueries, PointQueriesOverSeveralShapes) {
    RecordSpec spheres;
    spheres.shapes = {Sphere(2), Sphere(1)};
    CollisionClient* nested = Add(spheres, 0);
    Add({.shapes = {Box(3, 3, 3)}}, 0);
    Add({.shapes = {Capsule(3, 1)}}, 0);
    QueryFilter f = All();
    const float at[4] = {0.5f, 0, 0, 1};
    QueryHit hit;

    // Without depth every inside shape keeps fraction 0: the first kept stays.
    EXPECT_EQ(collision::QueryPointInShapes(at, &f, &hit), 4u);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.attributes, nullptr);
    f.wantDepth = collision::kQueryWantDepth;
    // The point at x = 0.5 lies 1.5 inside the sphere of 2, 0.5 inside the sphere of 1, 2.5 inside
    // the box and 3 inside the capsule. The smallest fraction wins as in a cast.
    EXPECT_EQ(collision::QueryPointInShapes(at, &f, &hit), 4u);
    EXPECT_FLOAT_EQ(hit.fraction, 0.5f) << "the smallest measure: the inner sphere";
    EXPECT_EQ(hit.client, nested);
    EXPECT_EQ(hit.shapeIndex, 1);

    // Spheres only, the smaller of the two.
    EXPECT_EQ(collision::QueryPointRadiusTransformed(at, 0.1f, &f, &hit), 2u);
    EXPECT_FLOAT_EQ(hit.fraction, 1.0f);
    EXPECT_FLOAT_EQ(hit.position[0], 0.0f);
    EXPECT_FLOAT_EQ(hit.normal[0], -1.0f);

    // Three and not four, because bodies are counted and the two spheres share one.
    EXPECT_EQ(collision::QueryBodiesNearPoint(at, 1.0f, &f, &hit), 3u);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_NE(hit.attributes, nullptr) << "body queries hand the attributes out";
    const float lo[4] = {-1, -1, -1, 1}, hi[4] = {1, 1, 1, 1};
    EXPECT_EQ(collision::QueryBodiesInBox(lo, hi, &f, &hit), 3u);

    // Nothing there: the body and sphere queries leave the cleared state, the point test its start.
    const float away[4] = {50, 50, 50, 1};
    // The result of the previous query is still in `hit`, so the cleared state below is the work
    // of this call.
    EXPECT_EQ(collision::QueryBodiesNearPoint(away, 1.0f, &f, &hit), 0u);
    ExpectCleared(hit);
    EXPECT_EQ(collision::QueryPointRadiusTransformed(away, 1.0f, &f, &hit), 0u);
    ExpectCleared(hit);
    EXPECT_EQ(collision::QueryPointInShapes(away, &f, &hit), 0u);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.position[0], 50.0f);
    f.GeometrySet = 9;
    // A world outside the range clears the hit, whereas a miss in a valid world leaves the point
    // in it. The zero count alone does not tell the two apart.
    EXPECT_EQ(collision::QueryPointInShapes(at, &f, &hit), 0u);
    ExpectCleared(hit);
}

// The client query offers each sphere, and a body without one by the sphere around its box.
TEST_F(WorldQueries, ClientSpheresOfferBoxesByTheirBoundingSphere) {
    // The box lies 3 units from the point, and 3 - 1.732 = 1.268 is within the query's reach of
    // 2.1.
    CollisionClient* box = AddBox(3); // half extents 1: a sphere of radius sqrt(3)
    CollisionClient* ball = Add({.shapes = {Sphere(1)}}, -3);
    RecordSpec both;
    both.shapes = {Box(1, 1, 1), Sphere(0.5f)};
    Add(both, 0, 0, 2.4f); // its sphere is within reach, its box is never offered
    struct Seen {
        CollisionClient* client;
        uint8_t shape;
        float radius, x;
    };
    // Static because the callback must convert to a plain function pointer and so cannot capture.
    // It outlives the test body, which is why it is emptied before use and again before the later
    // queries.
    static std::vector<Seen> seen;
    seen.clear();
    QueryFilter f = All();
    f.hitCallback = [](const QueryFilter*, QueryHit* hit, int, const QueryFilter*) {
        seen.push_back({hit->client, hit->shapeIndex, hit->fraction, hit->position[0]});
        return 0;
    };
    const float at[4] = {0, 0, 0, 1};
    QueryHit hit;
    // The ball at -3 comes within 3 - 1 = 2 and the small sphere at z = 2.4 within 1.9, both under
    // 2.1. With the box's bounding sphere that makes three offers from three bodies.
    EXPECT_EQ(collision::QueryClientSpheres(at, 2.1f, &f, &hit), 3u);
    ASSERT_EQ(seen.size(), 3u);
    int boxes = 0;
    for (const Seen& s : seen) {
        if (s.client != box) continue;
        ++boxes;
        EXPECT_EQ(s.shape, collision::kQueryNoShape);
        EXPECT_NEAR(s.radius, std::sqrt(3.0f), 1e-5f);
        EXPECT_FLOAT_EQ(s.x, 3.0f);
    }
    EXPECT_EQ(boxes, 1);
    // The sphere query alone keeps to spheres; out of the box sphere's reach the box goes.
    seen.clear();
    EXPECT_EQ(collision::QueryPointRadiusTransformed(at, 2.1f, &f, &hit), 2u);
    seen.clear();
    // From z = 1 the distance to the box is sqrt(10) = 3.162, less 1.732 leaves 1.43, beyond the
    // reach of 1.2. The ball is farther still at 2.162, and the small sphere is at 1.4 - 0.5 =
    // 0.9.
    const float nearer[4] = {0, 0, 1, 1};
    EXPECT_EQ(collision::QueryClientSpheres(nearer, 1.2f, &f, &hit), 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].client, ball);
    EXPECT_NE(seen[0].client, box);
    EXPECT_FLOAT_EQ(seen[0].radius, 0.5f) << "the sphere of the body that has one, never its box";
    f.hitCallback = nullptr;
}

// Probes by contact: a sphere about a point, a cylinder against one shape, two clients' bodies.
TEST_F(WorldQueries, ProbesReportTheDeepestPenetratingContact) {
    CollisionClient* box = AddBox(1.2f, 0, 0, 0x40);
    Add({.shapes = {Sphere(0.7f)}}, -1);
    QueryFilter f = All();
    const float at[4] = {0, 0, 0, 1};
    QueryHit hit;
    // The probe's surface reaches x = 0.5 and x = -0.5. The box's face at 0.2 gives a depth of
    // 0.3, the sphere's surface at -0.3 a depth of 0.2, so the box wins.
    ASSERT_EQ(collision::QueryPointRadius(at, 0.5f, &f, &hit), 2u);
    EXPECT_EQ(hit.client, box);
    EXPECT_NEAR(hit.depth, 0.3f, 1e-5f);
    EXPECT_NEAR(hit.normal[0], -1.0f, 1e-5f) << "from the shape towards the probe";
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.attributes, nullptr);

    // A candidate by its box that the probe does not reach keeps the start; no candidate clears.
    Add({.shapes = {Sphere(1)}}, 11.1f, 1.1f);
    // The sphere's bounding box starts at x = 10.1 and y = 0.1 and overlaps the probe's, but the
    // centres are 1.1 * sqrt(2) = 1.556 apart, more than the 1.5 of both radii.
    const float corner[4] = {10, 0, 0, 1};
    EXPECT_EQ(collision::QueryPointRadius(corner, 0.5f, &f, &hit), 0u);
    EXPECT_EQ(hit.fraction, 0.0f);
    EXPECT_EQ(hit.position[0], 10.0f);
    const float away[4] = {50, 50, 50, 1};
    EXPECT_EQ(collision::QueryPointRadius(away, 0.5f, &f, &hit), 0u);
    ExpectCleared(hit);

    // Axis along the caller's -Y, so its round side meets the box's face at x = 0.2.
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The round side reaches x = 0.5 and the face is at 0.2, which gives the depth 0.3.
    ASSERT_EQ(collision::QueryCylinderVsClientShape(m, 4.0f, 0.5f, box, 0, &f, &hit), 1u);
    EXPECT_NEAR(hit.depth, 0.3f, 1e-4f);
    EXPECT_NEAR(hit.normal[0], -1.0f, 1e-4f);
    const float lying[16] = {0, 1, 0, 0, -1, 0,     0, 0,
                             0, 0, 1, 0, 0,  -0.6f, 0, 1}; // -Y along +x, below the box
    EXPECT_EQ(collision::QueryCylinderVsClientShape(lying, 0.2f, 0.5f, box, 0, &f, &hit), 0u);
    // The fourth row of the matrix is the translation, and a miss leaves it in the hit as the
    // start position.
    EXPECT_FLOAT_EQ(hit.position[1], -0.6f);
    EXPECT_EQ(collision::QueryCylinderVsClientShape(m, 4.0f, 0.5f, box, 3, &f, &hit), 0u) << "no shape 3";

    // The first box covers x = 0.2 to 2.2. This one starts at 2, an overlap of 0.2; the next
    // starts at 4.5, well clear.
    CollisionClient* touching = AddBox(3.0f);
    CollisionClient* apart = AddBox(5.5f);
    EXPECT_TRUE(collision::ClientsTouch(box, touching));
    EXPECT_FALSE(collision::ClientsTouch(box, apart));
    EXPECT_EQ(collision::AttributeFlags(collision::GetContactAttributes(box->BodyIndex(), 0, 0, 0)), 0x40u);
    // Indices for which there is no surface must answer null, for a shape the box lacks as well as
    // for a body index that is not in use.
    EXPECT_EQ(collision::GetContactAttributes(box->BodyIndex(), 1, 0, 2), nullptr);
    EXPECT_EQ(collision::GetContactAttributes(250, 0, 0, 0), nullptr);
}

// A cube of half extent 1 with outward winding.
struct Cube {
    // The mesh points at these arrays and the shape points at the mesh, all inside this object. A
    // copied or moved Cube would still refer to the first one, so it has to be used in place.
    KnmFloat3 vertices[8];
    // Twelve triangles, two per face. The winding decides which way a face looks: 0, 2, 1 on the
    // bottom gives a normal along -z, away from the middle.
    uint8_t indices[36] = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                           2, 3, 7, 2, 7, 6, 1, 2, 6, 1, 6, 5, 0, 4, 7, 0, 7, 3};
    KnmConvexMesh mesh{};
    KnmShape shape = KnmShape::Defaults();
    Cube() {
        for (int i = 0; i < 8; ++i)
            vertices[i] = {(i == 1 || i == 2 || i == 5 || i == 6) ? 1.0f : -1.0f, (i & 2) != 0 ? 1.0f : -1.0f,
                           i >= 4 ? 1.0f : -1.0f};
        mesh.m_indices = indices;
        mesh.m_vertices = vertices;
        mesh.m_numVerts = 8;
        mesh.m_numIndices = 36;
        shape.m_type = kKnmShapeConvexMesh;
        shape.m_vecDataPtr[0] = &mesh;
    }
};

// Depth modes of the convex test, with records too short for them and directions that give no
// crossing.
TEST_F(WorldQueries, ConvexDepthModesReadOnlyWhatTheStrideHolds) {
    // The clients serve merely to supply their record stride to the routine; the shape tested is
    // the cube, and the spheres' positions play no part.
    RecordSpec wide, narrow;
    wide.stride = 108;
    wide.world = 1;
    wide.shapes = narrow.shapes = {Sphere(1)};
    CollisionClient* wideClient = Add(wide, 100);
    CollisionClient* narrowClient = Add(narrow, 110);
    Cube cube;
    const KnmTransform3 t = KnmTransform3_FromTranslation(KnmVector3_Load({0, 0, 0}));
    struct Case {
        CollisionClient* client;
        uint16_t mode;
        KnmFloat3 dir, point;
        float measure;
    };
    // In mode 1 the direction matters: z = 0.5 along +z measures (0.5 + 1) / 2 = 0.75. In mode 2
    // the top face, 0.1 away from z = 0.9, is left out and the side faces at distance 1 decide. An
    // unknown mode keeps the no-hit fraction but still answers inside.
    const Case cases[] = {
        {wideClient, 0, {0, 0, 1}, {0.5f, 0, 0}, 0.5f},
        {wideClient, 1, {0, 0, 1}, {0, 0, 0.5f}, 0.75f},
        {wideClient, 1, {0, 0, 0}, {0, 0, 0.5f}, kNoHitFraction}, // every J = 0: m = l
        {wideClient, 2, {0, 0, 1}, {0, 0, 0.9f}, 1.0f},           // top and bottom skipped
        {wideClient, 7, {0, 0, 1}, {0, 0, 0}, kNoHitFraction},
        {narrowClient, 1, {0, 0, 1}, {0, 0, 0.5f}, 0.5f}, // a 40-byte record: mode 0
    };
    for (const Case& c : cases) {
        // The buffer is 108 bytes long in every case, also for the narrow client, so a read beyond
        // its stride shows up as a wrong measure instead of a stray memory access.
        uint8_t record[108] = {};
        std::memcpy(record + 64, &c.mode, 2);
        std::memcpy(record + 76, &c.dir, 12);
        QueryHit hit{};
        hit.client = c.client;
        hit.attributes = record;
        // The routine is called directly through the table, so the hit must already name the
        // client and the record that it reads its mode from.
        ASSERT_TRUE(collision::PointInShapeRoutineTable[kKnmShapeConvexMesh](c.point, &hit, cube.shape, t));
        EXPECT_FLOAT_EQ(hit.fraction, c.measure) << "mode " << c.mode;
    }
    // The hit may be null when the point is outside, since nothing is measured then.
    EXPECT_FALSE(
        collision::PointInShapeRoutineTable[kKnmShapeConvexMesh]({0, 0, 1.5f}, nullptr, cube.shape, t));
    // The table's entry for large triangle meshes answers outside even for a point at the centre.
    EXPECT_FALSE(
        collision::PointInShapeRoutineTable[kKnmShapeLargeTriMesh]({0, 0, 0}, nullptr, cube.shape, t));

    // Boxes measure only in mode 0; a short record is mode 0 whatever its next bytes hold.
    for (CollisionClient* client : {wideClient, narrowClient}) {
        uint8_t record[108] = {};
        record[64] = 1;
        QueryHit hit{};
        hit.client = client;
        hit.attributes = record;
        const KnmShape box = physicstest::BoxShape(1);
        ASSERT_TRUE(collision::PointInShapeRoutineTable[kKnmShapeBox]({0.5f, 0, 0}, &hit, box, t));
        // Mode 1 is read by the wide client and leaves the box without a measure. For the narrow
        // one the byte at 64 lies beyond its record, so mode 0 applies and the distance to the
        // nearest face is 1 - 0.5 = 0.5.
        EXPECT_FLOAT_EQ(hit.fraction, client == wideClient ? kNoHitFraction : 0.5f);
    }
}

// One of each query kind; run on the test's thread and on workers, the answers must be the same.
struct QueryRound {
    QueryHit hits[5];
    uint32_t counts[5];
    uint32_t ranOn; // scheduler thread slot

    // The filter is local and results go to this object alone, so rounds can run side by side
    // while they read the same world. The filter is built here because the fixture's helper is not
    // available outside the fixture.
    void Run() {
        QueryFilter f = QueryFilter::Defaults();
        f.EntityType = f.CollidesWith = ~0u;
        const float from[4] = {0, 0.3f, 0.2f, 1}, to[4] = {40, 0.1f, -0.3f, 1}, radius[4] = {0.4f, 0, 0, 0};
        const float at[4] = {5.2f, 0.1f, 0, 1};
        counts[0] = collision::RayCast(from, to, &f, &hits[0]);
        counts[1] = collision::CastFilteredSimple(from, to, radius, &f, &hits[1]);
        // Set after the two casts, so those run with the default and the three point queries with
        // depth.
        f.wantDepth = collision::kQueryWantDepth;
        counts[2] = collision::QueryPointInShapes(at, &f, &hits[2]);
        counts[3] = collision::QueryPointRadius(at, 1.0f, &f, &hits[3]);
        counts[4] = collision::QueryPointRadiusTransformed(at, 1.0f, &f, &hits[4]);
        ranOn = Scheduler_GetThreadSlot();
    }
    // The scheduler hands the job its element through params->data, which must point to a live
    // QueryRound until the group has finished.
    static void Job(tb::Scheduler::JobParams* params, uint64_t, uint64_t) {
        static_cast<QueryRound*>(params->data)->Run();
    }
};

TEST_F(WorldQueries, AQueryAnswersTheSameOnAnyThread) {
    for (int i = 0; i < 12; ++i) {
        RecordSpec spec;
        spec.shapes = {i % 2 == 0 ? Box(0.6f, 0.8f, 0.5f) : Sphere(0.7f), Capsule(0.3f, 0.5f)};
        spec.shapes[1].position[1] = 0.4f;
        Add(spec, 5.0f + 3.0f * static_cast<float>(i), 0.1f * static_cast<float>(i % 3));
    }
    QueryRound here{};
    here.Run();
    // Guards the comparison: if the queries found nothing, equal answers would prove little.
    ASSERT_NE(here.counts[0], 0u);
    ASSERT_NE(here.counts[2], 0u);
    // Sized once and not touched until the wait is over, because the jobs receive addresses of its
    // elements. Value initialisation also zeroes the padding that the byte comparison sees.
    std::vector<QueryRound> rounds(8);
    // Backs the job group, so it is declared first and destroyed after it.
    jobtest::FrameMemory frame(1 << 20);
    tb::Scheduler::JobGroup group;
    group.Init(frame.range(), 0, 0, 1, false, nullptr);
    const uint64_t entry = jobtest::Entry(&QueryRound::Job);
    // One job per round: the data pointer advances by sizeof(QueryRound) from job to job, which
    // gives the eight jobs separate results to write.
    group.AddJobsStrided(&entry, static_cast<uint32_t>(rounds.size()), rounds.data(), sizeof(QueryRound), 0,
                         0, nullptr, 0);
    group.Kick();
    // The results may be read after this point only; before it the jobs may still be writing them.
    group.Wait(false);
    bool onWorker = false;
    for (const QueryRound& r : rounds) {
        // At least one round must have run on another scheduler slot. Otherwise the test would
        // have compared this thread with itself.
        onWorker = onWorker || r.ranOn != here.ranOn;
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(r.counts[k], here.counts[k]) << k;
            EXPECT_EQ(std::memcmp(&r.hits[k], &here.hits[k], sizeof(QueryHit)), 0) << k;
        }
    }
    EXPECT_TRUE(onWorker);
}

TEST(OverlapRemap, TheCurveClampsAndInterpolates) {
    uint8_t record[108] = {};
    // The order is input from, input to, output from, output to. An input of 2 is halfway from 1
    // to 3 and gives 5; below 1 and above 3 the ends hold.
    const float curve[4] = {1, 3, 0, 10};
    std::memcpy(record + 92, curve, sizeof curve);
    const float cases[][2] = {{0.5f, 0}, {1, 0}, {2, 5}, {3, 10}, {4, 10}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(collision::RemapAttributeDepth(record, c[0]), c[1]) << c[0];
    const float flat[4] = {2, 2, 0, 10};
    std::memcpy(record + 92, flat, sizeof flat);
    EXPECT_FLOAT_EQ(collision::RemapAttributeDepth(record, 2), 0) << "an empty range divides by nothing";
}

// Sound shapes of world 1: two spheres around the point with records of one key.
class Gathering : public WorldQueries {
protected:
    // Both spheres sit at the origin and use record 0. `extra` is applied after the defaults, so a
    // test can override single fields, and `records` adds further records that shapes reach
    // through a chain.
    CollisionClient* SoundSpheres(float r0, float r1, uint8_t mode, std::vector<SurfaceBytes> extra = {},
                                  uint16_t records = 1) {
        RecordSpec spec;
        spec.world = 1;
        spec.stride = 108;
        // One ground type per record is what makes the writer produce that many records; the
        // patches below need them to exist.
        spec.groundTypes.assign(records, 0);
        spec.shapes = {Sphere(r0), Sphere(r1)};
        std::vector<SurfaceBytes> bytes;
        for (uint16_t k = 0; k < records; ++k) {
            // Keys differ from record to record, so entries of a chain stay apart while the two
            // shapes on one record can be merged.
            bytes.push_back(At<uint64_t>(k, 0, 0xABC0 + k));
            bytes.push_back(At<uint8_t>(k, 66, mode));
            // The index of the next record in the chain; -1 ends it.
            bytes.push_back(At<int32_t>(k, 68, -1));
            bytes.push_back(At<uint64_t>(k, 72, 77));
            // The identity curve lets a depth through unchanged, so the tests can state the
            // accumulated values directly.
            const float curve[4] = {0, 10, 0, 10}; // identity on 0..10
            for (int i = 0; i < 4; ++i) bytes.push_back(At<float>(k, 92 + 4 * i, curve[i]));
        }
        bytes.insert(bytes.end(), extra.begin(), extra.end());
        return Add(spec, 0, 0, 0, bytes);
    }
    collision::OverlapCollector collector_{};
};

TEST_F(Gathering, EntriesCombineByTheirRecordsMode) {
    const float at[4] = {0.5f, 0, 0, 1};
    struct Case {
        uint8_t mode;
        bool dedupe;
        uint32_t entries;
        float maximum, product, sum;
    };
    // Depths at 0.5 from the centres: 1.5 and 2.5.
    const Case cases[] = {
        {0, true, 1, 2.5f, 1, 0},  {1, true, 1, 0, 3.75f, 0}, {2, true, 1, 0, 1, 4.0f},
        {0, false, 2, 1.5f, 1, 0}, {9, true, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        CollisionClient* client = SoundSpheres(2, 3, c.mode);
        // The collector is a member reused from case to case, so the gathering has to start its
        // count afresh.
        ASSERT_EQ(collision::GatherOverlaps(1, 0, at, c.dedupe, &collector_), c.entries) << int(c.mode);
        const collision::OverlapEntry& e = collector_.entries[0];
        EXPECT_FLOAT_EQ(e.maximum, c.maximum) << int(c.mode);
        EXPECT_FLOAT_EQ(e.product, c.product) << int(c.mode);
        EXPECT_FLOAT_EQ(e.sum, c.sum) << int(c.mode);
        EXPECT_EQ(e.key, 0xABC0u);
        EXPECT_EQ(e.word, 77u);
        EXPECT_EQ(e.client, client);
        EXPECT_EQ(e.object, client->owner);
        EXPECT_EQ(e.mode, c.mode);
        // Takes the spheres out before the next case adds its own at the same place; otherwise
        // both sets would be gathered.
        client->RemoveFromWorld();
    }
    EXPECT_EQ(collision::GatherOverlaps(1, 0, at, true, &collector_), 0u);
    EXPECT_EQ(collision::GatherOverlaps(0, 0, at, true, &collector_), 0u) << "another world";
}

TEST_F(Gathering, ChainsAddEachRecordFromTheShapesOwnDepthAndStopInsideTheRecords) {
    const float at[4] = {0.5f, 0, 0, 1};
    struct Case {
        const char* what;
        int32_t next0, next1;
        uint32_t entries;
    };
    // Two records exist. Index 5 lies outside and ends the chain after the first; 0x101 is cut to
    // its low byte, 1, and reaches the second. The loop 0, 1, 0 must come to an end with the two
    // entries it has.
    const Case cases[] = {
        {"a chain of two", 1, -1, 2},
        {"past the records", 5, -1, 1},
        {"past 255 by the low byte", 0x101, -1, 2},
        {"a loop", 1, 0, 2},
    };
    for (const Case& c : cases) {
        // The point is 0.5 from the centre, outside the second sphere of 0.1, so the first shape
        // alone starts the chain.
        CollisionClient* client =
            SoundSpheres(2, 0.1f, 0, {At<int32_t>(0, 68, c.next0), At<int32_t>(1, 68, c.next1)}, 2);
        ASSERT_EQ(collision::GatherOverlaps(1, 0, at, true, &collector_), c.entries) << c.what;
        for (uint32_t i = 0; i < c.entries; ++i) {
            EXPECT_EQ(collector_.entries[i].key, 0xABC0u + i) << c.what;
            // The second record shows the same 1.5: depth comes from the shape that was hit and is
            // carried along the chain.
            EXPECT_FLOAT_EQ(collector_.entries[i].maximum, 1.5f) << c.what;
        }
        client->RemoveFromWorld();
    }
}

TEST_F(Gathering, TheCollectorHolds512EntriesAndDropsTheRest) {
    uint8_t records[513][108] = {};
    QueryHit hit{};
    hit.fraction = 2.0f;
    // Set by hand because Combine is called directly here, without the gathering that otherwise
    // passes it in.
    collector_.dedupe = 1;
    // One record more than the collector holds. Keys run from 1 to 513, so entry 511 has key 512
    // and the last key finds no room.
    for (uint32_t k = 0; k < 513; ++k) {
        const uint64_t key = k + 1;
        std::memcpy(records[k], &key, 8);
        collector_.Combine(&hit, records[k], 1.0f + static_cast<float>(k));
    }
    EXPECT_EQ(collector_.count, 512u);
    EXPECT_EQ(collector_.entries[511].key, 512u);
    // Record 3 has key 4 and sits in entry 3 with the maximum 4. The full collector must look for
    // an existing entry before it turns anything away.
    collector_.Combine(&hit, records[3], 1000.0f);
    EXPECT_EQ(collector_.count, 512u);
    EXPECT_FLOAT_EQ(collector_.entries[3].maximum, 1000.0f) << "existing entries still combine";
}

// What the game objects, the look-at monitors and the animation cull ask of the world.
TEST_F(WorldQueries, TheChainsGroundProbeHitsTheTopOfABox) {
    AddBox(0, 0, 0);
    // The hooks are installed for the whole process, so the previous set is kept and put back at
    // the end for the tests that follow.
    const goKindSeamHooks saved = goKindSeams_Installed();
    // Must come before the probes: phyWorld_RayCast reaches the physics world through the
    // installed hooks.
    physics::RigidBodyClient_InstallObjectHooks();
    Vec4 hit = Vec4_Set(9, 9, 9, 9);
    ASSERT_TRUE(phyWorld_RayCast(Vec4_Set(0.5f, 5, 0, 1), Vec4_Set(0.5f, -5, 0, 1), &hit));
    EXPECT_FLOAT_EQ(Vec4_GetX(hit), 0.5f);
    EXPECT_FLOAT_EQ(Vec4_GetY(hit), 1.0f);
    EXPECT_EQ(Vec4_GetW(hit), 1.0f);
    // Filled with 9 so that a write would show; after a miss the output has to be as the caller
    // passed it.
    Vec4 untouched = Vec4_Set(9, 9, 9, 9);
    EXPECT_FALSE(phyWorld_RayCast(Vec4_Set(3, 5, 0, 1), Vec4_Set(3, -5, 0, 1), &untouched)) << "beside it";
    EXPECT_FALSE(phyWorld_RayCast(Vec4_Set(0, 5, 0, 1), Vec4_Set(0, 2, 0, 1), &untouched)) << "short of it";
    EXPECT_EQ(Vec4_GetX(untouched), 9.0f);
    goKindSeams_Install(&saved);
}

TEST_F(WorldQueries, ALookAtRayStopsOnlyAtWhatItsWordsAdmit) {
    // The two words go onto the wall's shape. The ray's own words are fixed inside
    // LookAtObstructed, so varying the wall is the way to see what they admit.
    struct Case {
        const char* what;
        uint32_t category, collidesWith;
        bool ignoreIt, blocked;
    } cases[] = {
        {"a wall", 0x2, 0xFFFF, false, true},
        {"a category outside 0x10002", 0x4, 0xFFFF, false, false},
        {"collides with nothing of 30", 0x2, 0x1, false, false},
        {"the ignored object", 0x2, 0xFFFF, true, false},
    };
    // The wall's near face is at x = 4: between the eye and the target at 10, but past the point
    // at 3.
    const float eye[4] = {0, 0, 0, 1}, target[4] = {10, 0, 0, 1}, nearer[4] = {3, 0, 0, 1};
    for (const Case& c : cases) {
        RecordSpec spec;
        ShapeSpec box = Box(1, 1, 1);
        box.category = c.category;
        box.collidesWith = c.collidesWith;
        spec.shapes = {box};
        CollisionClient* wall = Add(spec, 5);
        EXPECT_EQ(collision::LookAtObstructed(eye, target, c.ignoreIt ? wall->owner : nullptr), c.blocked)
            << c.what;
        EXPECT_FALSE(collision::LookAtObstructed(eye, nearer, nullptr)) << c.what << ": beyond the point";
        // The next case puts its wall in the same place, so this one has to go first or it would
        // go on blocking the view.
        wall->RemoveFromWorld();
    }
}

TEST_F(WorldQueries, AnObjectsCentreIsThatOfItsFirstClientInTheWorld) {
    CollisionClient* small = AddBox(4, 5, 6);
    goGameObject* object = small->owner;
    RecordSpec spec;
    spec.shapes = {Box(2, 2, 2)};
    // Created on the same object but not yet in its world, unlike the clients from Add, hence the
    // separate step below.
    CollisionClient* large = Client(spec, object);
    ASSERT_TRUE(large->AddToWorld());
    // Which client the object lists first is read and not assumed; the expectations follow from
    // it.
    auto* head = static_cast<CollisionClient*>(object->FirstClient(kCollisionServerId));
    CollisionClient* next = head == small ? large : small;
    // Both boxes share the object's centre, so the radius in w is what tells them apart: sqrt(3)
    // for half extents of 1 and sqrt(12) for 2.
    auto radius = [&](CollisionClient* c) { return std::sqrt(c == small ? 3.0f : 12.0f); };
    Vec4 centre;
    ASSERT_TRUE(CollisionClient_ObjectCenter(object, &centre));
    EXPECT_FLOAT_EQ(Vec4_GetX(centre), 4.0f);
    EXPECT_FLOAT_EQ(Vec4_GetY(centre), 5.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(centre), 6.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(centre), radius(head));
    // The client leaves the world but stays on the object, so the lookup has to pass over it
    // instead of giving up at the first entry.
    head->RemoveFromWorld();
    ASSERT_TRUE(CollisionClient_ObjectCenter(object, &centre));
    EXPECT_FLOAT_EQ(Vec4_GetW(centre), radius(next)) << "the next one in its world";
    next->RemoveFromWorld();
    EXPECT_FALSE(CollisionClient_ObjectCenter(object, &centre)) << "none in its world";
    // A null object is a valid question with the answer false.
    EXPECT_FALSE(CollisionClient_ObjectCenter(nullptr, &centre));
}

} // namespace
