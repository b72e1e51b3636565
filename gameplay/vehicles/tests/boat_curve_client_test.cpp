// The boat's view of a waypoint curve: metres along a straight 10 m curve, and the neutral
// answers without a curve object.
#include "gameplay/vehicles/boat_curve_client.h"

#include "core/math/cubic_curve.h"
#include "core/memory/global_operators.h"
#include "core/text/hash_id_tree.h"
#include "resources/name_registry.h"
#include "testsupport/hash_id_nodes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Checks the curve view before and after its curve exists. The client finds the curve through the
// name registry by the hash in its header, so one and the same client gives zeros until a curve is
// registered under 77 and real distances afterwards. The resolver turns the registered object back
// into a curve.
const CubicCurve* Resolve(void* object) {
    return static_cast<const CubicCurve*>(object);
}

TEST(BoatCurveClient, MeasuresAlongTheCurveInMetres) {
    testsupport::StartHashIdNodePool();
    NameRegistry* registry = NameRegistry_New();
    NameRegistry_Push(registry);
    wypCurveClient_SetResolver(&Resolve);
    wypCurveHeader header{};
    header.nameHash = 77;
    wypCurveClientParm parm;
    parm.curve = &header;
    wypCurveClient client(&parm, nullptr);
    tb::BoatCurveClient rail(&client);
    EXPECT_EQ(rail.Length(), 0.0f) << "no curve object yet";
    tb::V3 point{9, 9, 9}, tangent{9, 9, 9};
    rail.PointAt(3.0f, &point, &tangent);
    EXPECT_EQ(point.x, 0.0f);
    EXPECT_EQ(tangent.x, 0.0f);

    // Rows 2 and 3 are the linear and constant terms, so x = t, and the knot ends the segment at t
    // = 10. The parameter thus equals metres, and 5 m along lies at x = 5.
    CubicCurve* line = CubicCurve_Create(1, 4, 0);
    line->Rows()[2] = Vec4_Set(1, 0, 0, 0);
    line->Rows()[3] = Vec4_Set(0, 0, 0, 1);
    line->Knots()[0] = 10.0f;
    line->UpdateEnd();
    ASSERT_TRUE(registry->AddHash(77, line));
    EXPECT_FLOAT_EQ(rail.Length(), 10.0f);
    // The point is 2 m off the line; only its foot at x = 4 counts.
    EXPECT_NEAR(rail.ClosestDistance({4, 2, 0}), 4.0f, 0.02f);
    rail.PointAt(5.0f, &point, &tangent);
    EXPECT_NEAR(point.x, 5.0f, 1e-4f);
    EXPECT_NEAR(tangent.x, 1.0f, 1e-5f);

    // The curve is released last, after the registry that lists it is gone.
    wypCurveClient_SetResolver(nullptr);
    NameRegistry_Pop();
    NameRegistry_Delete(registry);
    CubicCurve_Release(line);
}

} // namespace
