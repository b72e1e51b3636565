// The effect curves: NURBS and poly-line load records through the factories, the segment rows in
// world space (owner or joint), the local-start form of a curve whose knots do not begin at 0,
// the once-per-stamp update, the name registration's takeover, the finds, bad records, the
// poly-line's sphere and the sphere list's queries.
#include "render/fx/curves/fx_curves.h"

#include "core/math/cubic_curve.h"
#include "core/text/string_hash.h"
#include "gameobjects/tests/go_test_support.h"
#include "render/fx/fx_client_factory.h"
#include "resources/name_registry.h"
#include "resources/wad_chunk.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the value's four bytes in the machine's own order. The offset is taken before the resize
// and the pointer after it, because growing the vector may move its storage.
void Put32(Bytes* b, uint32_t v) {
    const size_t at = b->size();
    b->resize(at + 4);
    std::memcpy(b->data() + at, &v, 4);
}
// Goes through the bit pattern, so a NaN knot reaches the record unchanged.
void PutF(Bytes* b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put32(b, bits);
}

struct ControlPoint {
    float x, y, z;
    int32_t joint;
};

// Lays the record out by hand: type word at 0, zeros up to 88, the count at 88, the flags at 96,
// 16-byte control points from 104, then the knots. Four points and eight knots make 104 + 64 + 32
// = 200 bytes. The count can be overridden to disagree with the data; it is an optional and not a
// -1 default because negative counts are themselves tested.
Bytes NurbsRecord(const std::vector<ControlPoint>& points, const std::vector<float>& knots,
                  uint32_t flags = 1, std::optional<int32_t> count = std::nullopt) {
    Bytes b;
    Put32(&b, 8u); // server 8, kind 0
    b.resize(88, 0);
    Put32(&b, uint32_t(count.value_or(int32_t(points.size()))));
    Put32(&b, 0);
    Put32(&b, flags);
    Put32(&b, 0);
    for (const ControlPoint& p : points) {
        PutF(&b, p.x), PutF(&b, p.y), PutF(&b, p.z);
        Put32(&b, uint32_t(p.joint));
    }
    for (float k : knots) PutF(&b, k);
    return b;
}

// Here the flags come first, at 88, and the count at 92, the reverse of the NURBS record; 12-byte
// points follow from 96. A negative count argument means the real number of points.
Bytes PolyLineRecord(const std::vector<std::array<float, 3>>& points, uint32_t flags, int32_t count = -1) {
    Bytes b;
    Put32(&b, 8u | 1u << kSvrKindShift);
    b.resize(88, 0);
    Put32(&b, flags);
    Put32(&b, uint32_t(count >= 0 ? count : int32_t(points.size())));
    for (const auto& p : points) PutF(&b, p[0]), PutF(&b, p[1]), PutF(&b, p[2]);
    return b;
}

// The length is the record's real size, so a shortened record also announces itself as short. The
// zeroed header and the copy limit of one less than the field keep the name terminated; a longer
// name is cut.
WadChunkHeader Chunk(const char* name, const Bytes& record) {
    WadChunkHeader chunk{};
    chunk.type = kWadChunkClientParm;
    chunk.length = uint32_t(record.size());
    std::strncpy(chunk.name, name, sizeof chunk.name - 1);
    return chunk;
}

// A cubic needs points + 4 knots, so eight for four points. Four equal knots at either end make
// the curve start on its first point and end on its last, with one segment between.
const std::vector<float> kClamped = {0, 0, 0, 0, 1, 1, 1, 1};
const std::vector<ControlPoint> kLine = {{0, 0, 0, -1}, {1, 0, 0, -1}, {2, 0, 0, -1}, {3, 0, 0, -1}};

class FxCurves : public gotest::GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        NameRegistry_CreatePermanent();
        fxClientFactories_Setup();
    }
    // Clients go before the parms they were made from, and both before the factories that release
    // them. The name registry goes last, since destroying a curve takes its name out of it.
    void TearDown() override {
        for (auto it = clients_.rbegin(); it != clients_.rend(); ++it) Destroy(*it);
        clients_.clear();
        for (svrClientParm* parm : parms_) fxClientFactory_ForKind(parm->Kind())->ReleaseParm(parm);
        parms_.clear();
        fxClientFactories_Destroy();
        GameObjectTest::TearDown();
        NameRegistry_DestroyPermanent();
    }
    // The factory is picked from the kind bits in the record's first word. The cast to Parm is
    // unchecked, so the caller must name the type that matches that kind. A refused record gives
    // null and is not kept for TearDown.
    template <class Parm> Parm* MakeParm(const char* name, const Bytes& record) {
        const WadChunkHeader chunk = Chunk(name, record);
        const auto* type = reinterpret_cast<const svrClientType*>(record.data());
        svrClientParm* parm = fxClientFactory_ForKind(type->Kind())->CreateParm(&chunk, type);
        if (parm != nullptr) parms_.push_back(parm);
        return static_cast<Parm*>(parm);
    }
    // The client is kept for TearDown before it is cast; a null one may be kept too, as Destroy
    // skips it. Client must match the parm's kind, because nothing checks the casts.
    template <class Client> Client* MakeClient(const svrClientParm* parm, goGameObject* owner) {
        svrClient* made = fxClientFactory_ForKind(parm->Kind())->CreateClient(parm, owner);
        clients_.push_back(made);
        return static_cast<Client*>(static_cast<svrClientList*>(made));
    }
    fxNurbsCurve* Nurbs(const char* name, const Bytes& record, goGameObject* owner = nullptr) {
        auto* parm = MakeParm<fxNurbsCurveParm>(name, record);
        return parm != nullptr ? MakeClient<fxNurbsCurve>(parm, owner) : nullptr;
    }
    // Empties the slot and does not erase it: TearDown walks the same vector while calling this,
    // and a client that a test destroyed early must not be destroyed again. The pointer is passed
    // by value, so clearing the slot does not change what the loop compares with.
    void Destroy(svrClient* client) {
        if (client == nullptr) return;
        for (auto& c : clients_)
            if (c == client) {
                fxClientFactory_ForKind(c->Kind())->DestroyClient(c);
                c = nullptr;
            }
    }
    std::vector<svrClientParm*> parms_;
    std::vector<svrClient*> clients_;
};

// Leaves w unchecked, because the closest-point calls return the curve parameter there.
void ExpectPoint(Vec4 v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(Vec4_GetX(v), x, tolerance);
    EXPECT_NEAR(Vec4_GetY(v), y, tolerance);
    EXPECT_NEAR(Vec4_GetZ(v), z, tolerance);
}

TEST_F(FxCurves, ANurbsCurveFollowsItsOwnerAndUpdatesOncePerStamp) {
    goGameObject* owner = Make("GO_Owner", nullptr, 0, gotest::Translation(10, 0, 0));
    fxNurbsCurve* curve = Nurbs("Ridge", NurbsRecord(kLine, kClamped), owner);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(owner->FirstClient(8), curve) << "in its owner's list of effect clients";
    EXPECT_EQ(fxNurbsCurve_OfObject(owner), curve);
    const CubicCurve* c = curve->UpdateSegments();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->segmentCount, 1);
    EXPECT_EQ(c->endParam, 1.0f);
    EXPECT_EQ(c->closed, kCubicCurveLocalStart);
    // The Bernstein form of control points evenly along x is the line itself.
    ExpectPoint(c->Evaluate(0.5f), 11.5f, 0, 0);
    ExpectPoint(c->Evaluate(1.0f), 13.0f, 0, 0);
    EXPECT_EQ(curve->UpdateCount(), 1u);
    curve->UpdateSegments();
    EXPECT_EQ(curve->UpdateCount(), 1u) << "the same frame and transform generation reuse the rows";
    // Moving the owner is what makes the rows stale: the next UpdateSegments builds them again and
    // the count goes from 1 to 2.
    owner->SetWorldMatrix(gotest::Translation(0, 0, 5));
    ExpectPoint(curve->UpdateSegments()->Evaluate(0.0f), 0, 0, 5);
    EXPECT_EQ(curve->UpdateCount(), 2u);
    // On this line x = 3u, so x = 2 lies at u = 2/3, between samples. Sample 10 gives 1.875, which
    // is 0.125 away, and sample 11 gives 2.0625, which is 0.0625 away and wins.
    const Vec4 closest = curve->FindClosestPoint(Vec4_Set(2.0f, 3.0f, 5.0f, 1.0f));
    ExpectPoint(closest, 2.0625f, 0, 5); // the nearest of 16 samples: u = 11/16
    EXPECT_FLOAT_EQ(Vec4_GetW(closest), 11.0f / 16);
    // A private copy under another matrix leaves the shared rows alone.
    CubicCurve* moved = curve->UpdateSegmentsWithMatrix(gotest::Translation(0, 100, 0));
    ASSERT_NE(moved, nullptr);
    // The given matrix takes the place of the owner's and is not added to it: y is 100 and z is 0,
    // not the owner's 5.
    ExpectPoint(moved->Evaluate(0.5f), 1.5f, 100, 0);
    ExpectPoint(curve->Curve()->Evaluate(0.5f), 1.5f, 0, 5);
    // The copy belongs to the caller, who has to release it.
    CubicCurve_Release(moved);
}

TEST_F(FxCurves, KnotsThatDoNotStartAtZeroEvaluateInTheLocalParameter) {
    // With no owner the control points are already in world space.
    fxNurbsCurve* curve = Nurbs("Late", NurbsRecord(kLine, {2, 2, 2, 2, 3, 3, 3, 3}));
    const CubicCurve* c = curve->UpdateSegments();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->StartParam(), 2.0f);
    // Parameter 2.5 is 0.5 into the only segment, and 0.5 * 3 = 1.5 along x.
    ExpectPoint(c->Evaluate(2.5f), 1.5f, 0, 0);
    // 0 lies below the range 2..3 and comes back as its start.
    EXPECT_EQ(c->WrapParam(0.0f), 2.0f);
    // The result is in knot units as well: x = 0.75 is a quarter of the way along, so 2 + 0.25.
    // The search is numeric, hence the wider tolerance.
    EXPECT_NEAR(c->FindClosestParam(Vec4_Set(0.75f, 1, 0, 1)), 2.25f, 1e-3f);
    EXPECT_NEAR(Vec4_GetW(c->FindClosestPoint(Vec4_Set(3, 0, 0, 1))), 3.0f, 1e-6f);
    // Two segments over 0..2 (uniform inner knot): continuous at the join.
    fxNurbsCurve* two =
        Nurbs("Two", NurbsRecord({{0, 0, 0, -1}, {1, 2, 0, -1}, {2, 0, 0, -1}, {3, 2, 0, -1}, {4, 0, 0, -1}},
                                 {0, 0, 0, 0, 1, 2, 2, 2, 2}));
    const CubicCurve* t = two->UpdateSegments();
    ASSERT_NE(t, nullptr);
    // Five points give 5 - 3 = 2 cubic segments, with the inner knot at 1 as the join.
    EXPECT_EQ(t->segmentCount, 2);
    // The two samples are truly apart: x moves at 1.5 per unit of parameter at the join, so a step
    // of 2e-4 shifts it by about 3e-4. The 2e-3 tolerance covers that and would still show a gap
    // between the segments.
    const Vec4 left = t->Evaluate(1.0f - 1e-4f), right = t->Evaluate(1.0f + 1e-4f);
    ExpectPoint(left, Vec4_GetX(right), Vec4_GetY(right), 0, 2e-3f);
    ExpectPoint(t->Evaluate(2.0f), 4, 0, 0);
}

TEST_F(FxCurves, ControlPointsRideTheirJointOrTheOwner) {
    goGameObject* owner = Make("GO_Walker", nullptr, 0, gotest::Translation(1, 0, 0));
    // The skeleton has a single joint, so 0 is the only valid index and 7 is out of range.
    GiveSkeleton(owner, {gotest::Translation(0, 5, 0)}, {-1});
    fxNurbsCurve* curve = Nurbs(
        "Rider", NurbsRecord({{0, 0, 0, 0}, {1, 0, 0, -1}, {2, 0, 0, 7}, {3, 0, 0, -5}}, kClamped), owner);
    ExpectPoint(curve->GetControlPointWorld(0), 1, 5, 0); // joint 0
    ExpectPoint(curve->GetControlPointWorld(1), 2, 0, 0); // the owner
    ExpectPoint(curve->GetControlPointWorld(2), 3, 0, 0); // joint 7 is past the skeleton: the owner
    ExpectPoint(curve->GetControlPointWorld(3), 4, 0, 0); // any negative index: the owner
    // An index past the four points gives zero and reads nothing beyond them.
    ExpectPoint(curve->GetControlPointWorld(9), 0, 0, 0);
    // The matrix replaces both the joint and the owner: neither the joint's 5 nor the owner's 1
    // appears in the result.
    ExpectPoint(curve->GetControlPointTransformed(0, gotest::Translation(0, 0, 2)), 0, 0, 2);
    ExpectPoint(curve->UpdateSegments()->Evaluate(0.0f), 1, 5, 0);
}

TEST_F(FxCurves, ALaterCurveTakesTheNameAndTheEarlierLeavesIt) {
    fxNurbsCurve* first = Nurbs("Shrine", NurbsRecord(kLine, kClamped));
    EXPECT_EQ(fxNurbsCurve_Find("Shrine", nullptr), first);
    fxNurbsCurve* second = Nurbs("SHRINE", NurbsRecord(kLine, kClamped));
    for (const char* name : {"Shrine", "shrine", "SHRINE"})
        EXPECT_EQ(fxNurbsCurve_Find(name, nullptr), second) << name;
    EXPECT_EQ(fxPolyLine_Find("Shrine", nullptr), nullptr)
        << "a poly-line lookup does not answer a NURBS curve";
    // The earlier curve no longer holds the name, so its destruction must leave the later curve's
    // entry in place.
    Destroy(first);
    EXPECT_EQ(fxNurbsCurve_Find("Shrine", nullptr), second);
    Destroy(second);
    EXPECT_EQ(fxNurbsCurve_Find("Shrine", nullptr), nullptr);
    // Checks the registry itself, so an entry left behind under the hash would show even if the
    // find refused it.
    EXPECT_FALSE(NameRegistry_GetPermanent()->ContainsHash(fxCurve_NameHash("NCV_", "Shrine")));
    // Without flag bit 0 nothing is registered.
    Nurbs("Quiet", NurbsRecord(kLine, kClamped, 0));
    EXPECT_EQ(fxNurbsCurve_Find("Quiet", nullptr), nullptr);
    EXPECT_EQ(fxCurve_NameHash("NCV_", "Shrine"), StringHash64NoCase("NCV_SHRINE"));
}

TEST_F(FxCurves, BadRecordsAreRefusedOrMakeACurveWithoutSegments) {
    Bytes cut = NurbsRecord(kLine, kClamped);
    // 199 bytes remain where four points and eight knots need 200.
    cut.pop_back(); // one knot byte short
    EXPECT_EQ(MakeParm<fxNurbsCurveParm>("Cut", cut), nullptr);
    // The size has to be checked without 32-bit wrap-around: 0x7FFFFFFF points of 16 bytes would
    // wrap to 0xFFFFFFF0.
    EXPECT_EQ(MakeParm<fxNurbsCurveParm>("Huge", NurbsRecord(kLine, kClamped, 1, 0x7FFFFFFF)), nullptr);
    EXPECT_EQ(MakeParm<fxNurbsCurveParm>("Negative", NurbsRecord(kLine, kClamped, 1, -4)), nullptr);
    // 100 bytes end before the first control point at 104. The zero type word still reads as kind
    // 0, so the NURBS factory is the one that refuses it.
    EXPECT_EQ(MakeParm<fxNurbsCurveParm>("Header", Bytes(100, 0)), nullptr);
    // Two announced points need 96 + 24 = 120 bytes, and the record has 108.
    EXPECT_EQ(MakeParm<fxPolyLineParm>("Line", PolyLineRecord({{0, 0, 0}}, 0, 2)), nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // These records have consistent sizes, so the parm is accepted and the fault only shows when
    // segments are built: too few points for a cubic, or knots that do not rise in order.
    struct Case {
        const char* what;
        Bytes record;
    } cases[] = {
        {"three points", NurbsRecord({{0, 0, 0, -1}, {1, 0, 0, -1}, {2, 0, 0, -1}}, {0, 0, 0, 0, 1, 1, 1})},
        {"a NaN knot", NurbsRecord(kLine, {0, 0, 0, 0, nan, 1, 1, 1})},
        {"falling knots", NurbsRecord(kLine, {0, 0, 0, 1, 0, 1, 1, 1})},
    };
    for (const Case& c : cases) {
        fxNurbsCurve* curve = Nurbs(c.what, c.record);
        ASSERT_NE(curve, nullptr) << c.what;
        EXPECT_EQ(curve->UpdateSegments(), nullptr) << c.what;
        ExpectPoint(curve->FindClosestPoint(Vec4_UnitW()), 0, 0, 0);
        EXPECT_EQ(fxNurbsCurve_Find(c.what, nullptr), curve) << "it exists and evaluates nothing";
    }
}

TEST_F(FxCurves, APolyLinePublishesItsSphereOnceActive) {
    fxCurveSphereList list;
    ASSERT_TRUE(list.Init());
    fxCurveSphereList_SetCurrent(&list);
    goGameObject* owner = Make("GO_Line", nullptr, 0, gotest::Translation(0, 10, 0));
    auto* parm = MakeParm<fxPolyLineParm>("Fence", PolyLineRecord({{0, 0, 0}, {4, 0, 0}, {4, 2, 0}}, 3));
    ASSERT_NE(parm, nullptr);
    fxPolyLine* line = MakeClient<fxPolyLine>(parm, owner);
    EXPECT_EQ(fxPolyLine_Find("fence", nullptr), line);
    line->OnActivate();
    EXPECT_EQ(list.count, 0) << "not registered with a context yet";
    // The test sets the index by hand to stand for registration with a context; 0 already counts
    // as registered.
    line->ownerIndex = 0;
    line->OnActivate();
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].client, line);
    // The box of the points runs from (0, 0, 0) to (4, 2, 0): centre (2, 1, 0), raised by the
    // owner's 10, and half the diagonal is sqrt(4 + 1).
    EXPECT_FLOAT_EQ(list.entries[0].centre[0], 2.0f);
    EXPECT_FLOAT_EQ(list.entries[0].centre[1], 11.0f);
    EXPECT_NEAR(list.entries[0].radius, std::sqrt(5.0f), 1e-5f);
    EXPECT_EQ(list.entries[0].categoryMask, 1u);
    EXPECT_EQ(list.entries[0].collisionMask, 0u);
    // Extents near the float range keep a finite sphere.
    fxPolyLine* wide = MakeClient<fxPolyLine>(
        MakeParm<fxPolyLineParm>("Wide", PolyLineRecord({{-3e38f, 0, 0}, {3e38f, 0, 0}}, 0)), nullptr);
    Vec4 centre;
    float radius = 0.0f;
    // The width, 6e38, is beyond the largest float, and so is the square of the half width.
    // Computed either way without care, the radius would come out infinite.
    ASSERT_TRUE(wide->BoundingSphere(&centre, &radius));
    EXPECT_FLOAT_EQ(radius, 3e38f);
    EXPECT_EQ(Vec4_GetX(centre), 0.0f);
    // No points: no sphere.
    fxPolyLine* empty =
        MakeClient<fxPolyLine>(MakeParm<fxPolyLineParm>("Empty", PolyLineRecord({}, 2)), owner);
    // Registered like the first line, so the missing points are the only reason that no sphere
    // appears.
    empty->ownerIndex = 0;
    empty->OnActivate();
    EXPECT_EQ(list.count, 1);
    // Deactivated or destroyed, a line's sphere leaves the list; activated again it comes back once.
    line->OnDeactivate();
    EXPECT_EQ(list.count, 0);
    line->OnActivate();
    EXPECT_EQ(list.count, 1);
    Destroy(line);
    EXPECT_EQ(list.count, 0) << "no entry names a destroyed client";
    // Must come before the list goes away: TearDown still destroys the other two lines, and they
    // must not find a list that has left the stack.
    fxCurveSphereList_SetCurrent(nullptr);
    list.Destroy();
}

TEST(FxCurveSphereList, QueriesByOverlapMaskAndPairs) {
    svrtest::StartMemory();
    fxCurveSphereList list;
    ASSERT_TRUE(list.Init());
    // The list only stores and compares client pointers here, so the addresses of three ints will
    // do.
    int a, b, c;
    EXPECT_TRUE(list.Append(Vec4_Set(0, 0, 0, 1), 1, &a, 1, 0));
    EXPECT_TRUE(list.Append(Vec4_Set(1.5f, 0, 0, 1), 1, &b, 2, 4));
    EXPECT_TRUE(list.Append(Vec4_Set(3, 0, 0, 1), 1, &c, 2, 4));
    fxCurveSphereHit hits[4];
    // The query sphere reaches 0.5 + 1 = 1.5 from its centre: a is 0.5 away and b 1.0, but c is
    // 2.5. A mask of 0 filters nothing.
    ASSERT_EQ(list.Query(Vec4_Set(0.5f, 0, 0, 1), 0.5f, 0, hits, 4), 2);
    EXPECT_EQ(hits[0].client, &a);
    EXPECT_EQ(hits[1].client, &b);
    // The mask is tested against the category: 2 & 1 drops a, 2 & 2 keeps b.
    EXPECT_EQ(list.Query(Vec4_Set(0.5f, 0, 0, 1), 0.5f, 2, hits, 4), 1);
    EXPECT_EQ(list.Query(Vec4_Set(4, 0, 0, 1), 0.0f, 0, hits, 4), 0) << "touching is no overlap";
    EXPECT_EQ(list.Query(Vec4_Set(0.5f, 0, 0, 1), 0.5f, 0, hits, 1), 1) << "up to the caller's limit";
    // A pair takes two pointers, so the limit of 4 pairs needs 8 slots.
    void* pairs[8];
    ASSERT_EQ(list.QueryPairs(pairs, 4), 1) << "a and b overlap but share no mask; b and c do";
    EXPECT_EQ(pairs[0], &b);
    EXPECT_EQ(pairs[1], &c);
    // Jumps to one below the capacity without filling the entries between. Only Append and Clear
    // may follow, because a query would read entries that were never written.
    list.count = fxCurveSphereList::kCapacity - 1;
    EXPECT_TRUE(list.Append(Vec4_Zero(), 1, &a, 1, 0));
    EXPECT_FALSE(list.Append(Vec4_Zero(), 1, &a, 1, 0)) << "the 4,097th is ignored";
    list.Clear();
    EXPECT_EQ(list.count, 0);
    list.Destroy();
}

} // namespace
