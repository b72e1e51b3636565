// The processor spawn routines: particles on a geometry's triangles, on a scripted polyline and
// its follow point, the scripted point buffer that Lua fills, and the point frames.
#include "particle_test_support.h"

#include "core/math/cubic_curve.h"
#include "render/fx/particles/particle_spawn.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace {

using namespace particle;
namespace eo = emitter_offsets;

// Starts as all zero bytes, so a term that a test leaves unset is zero. Set copies bytes, so an
// offset needs no alignment, but nothing checks that the value ends inside the array.
struct Record {
    alignas(8) uint8_t bytes[kEmitterRecordBytes] = {};
    // The argument's type decides how many bytes are written: uint8_t(6) writes one, while a plain
    // 6 would write four and run over the three bytes behind the field.
    template <class T> Record& Set(uint32_t offset, T value) {
        std::memcpy(bytes + offset, &value, sizeof value);
        return *this;
    }
    EmitterRecord View() const { return {bytes, sizeof bytes}; }
};

// With an identity frame and no inherited velocity, the positions and velocities checked below
// come from the emitter's source and the record's terms alone.
EmitContext IdentityContext() {
    EmitContext context;
    context.frame = Mat44_Identity();
    context.unitAxes[0] = Vec4_UnitX(), context.unitAxes[1] = Vec4_UnitY(), context.unitAxes[2] = Vec4_UnitZ();
    context.inheritedVelocity = Vec4_Zero();
    return context;
}

TEST(ParticleSpawn, GeometryParticlesComeFromWeightedTrianglesAndStayInside) {
    // Two triangles: the first weighs nothing, the second all.
    struct alignas(8) Mesh {
        GeometryMesh header;
        GeometryVertex vertices[4];
        GeometryTriangle triangles[2];
    } mesh{};
    mesh.header.vertices = mesh.vertices;
    mesh.header.triangles = mesh.triangles;
    mesh.header.vertexCount = 4;
    // Vertices 0, 1 and 2 bound the area x + z <= 1, and vertices 1, 3 and 2 the area beyond that
    // shared edge, so x + z tells which triangle a particle came from.
    const float p[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {10, 0, 10}};
    for (int i = 0; i < 4; ++i) {
        std::memcpy(mesh.vertices[i].position, p[i], sizeof p[i]);
        mesh.vertices[i].normal[1] = 1.0f;
    }
    mesh.triangles[0] = {{0, 1, 2}, 0};
    mesh.triangles[1] = {{1, 3, 2}, 65535};
    EmitterState emitter{};
    emitter.mesh = &mesh.header;
    emitter.triangleCount = 2;
    Record record;
    record.Set(eo::normalSpeed, 2.0f);
    const EmitContext context = IdentityContext();
    EmitterRandom random{{0.1f, 0.7f, 0.9f, 0.3f}};
    for (int i = 0; i < 500; ++i) {
        Vec4 position, velocity;
        SpawnOnGeometry(emitter, record.View(), context, &random, &position, &velocity);
        // Inside triangle (1, 0, 0), (10, 0, 10), (0, 0, 1): x + z >= 1 and within the box.
        const float x = Vec4_GetX(position), z = Vec4_GetZ(position);
        // The middle of the weightless triangle, (1/3, 0, 1/3), sums to 0.67 and would fail; the
        // tolerance covers rounding along the shared edge.
        ASSERT_GE(x + z, 1.0f - 1e-4f) << i << ": from the weightless triangle";
        ASSERT_LE(x, 10.0f + 1e-4f);
        ASSERT_LE(z, 10.0f + 1e-4f);
        ASSERT_NEAR(Vec4_GetY(velocity), 2.0f, 1e-5f) << "the normal speed along the normal";
    }
}

TEST(ParticleSpawn, TheScriptedBufferRefusesBadIndicesAndKeepsItsLengths) {
    auto buffer = std::make_unique<ScriptedPointBuffer>();
    std::memset(static_cast<void*>(buffer.get()), 0, sizeof *buffer);
    EXPECT_FALSE(ScriptedPoints_SetLast(buffer.get(), Vec4_Zero())) << "no point yet";
    // The points stand one unit apart on the X axis. Their W of 7 is there to show that the stored
    // W becomes 1.
    for (uint32_t i = 0; i < kScriptedPointCapacity; ++i)
        ASSERT_TRUE(ScriptedPoints_Append(buffer.get(), Vec4_Set(float(i), 0, 0, 7))) << i;
    EXPECT_FALSE(ScriptedPoints_Append(buffer.get(), Vec4_Zero())) << "the 129th point";
    EXPECT_EQ(buffer->count, kScriptedPointCapacity);
    EXPECT_EQ(Vec4_GetW(buffer->points[3]), 1.0f);
    EXPECT_FLOAT_EQ(buffer->lengths[0], 0.0f);
    EXPECT_FLOAT_EQ(buffer->lengths[5], 1.0f);
    EXPECT_FALSE(ScriptedPoints_Set(buffer.get(), Vec4_Zero(), 128)) << "index = count";
    EXPECT_FALSE(ScriptedPoints_Set(buffer.get(), Vec4_Zero(), -1));
    EXPECT_FALSE(ScriptedPoints_Set(buffer.get(), Vec4_Set(std::nanf(""), 0, 0, 1), 2));
    // Point 5 leaves (5, 0, 0), which changes both segments that meet in it. Entry i holds the
    // distance from point i - 1 to point i, so entries 5 and 6 must both be refreshed.
    ASSERT_TRUE(ScriptedPoints_Set(buffer.get(), Vec4_Set(4, 3, 0, 1), 5));
    EXPECT_FLOAT_EQ(buffer->lengths[5], 3.0f) << "from point 4 to (4, 3, 0)";
    EXPECT_FLOAT_EQ(buffer->lengths[6], std::sqrt(4.0f + 9.0f)) << "and on to point 6";
}

TEST(ParticleSpawn, FollowLinesWalkAtTheirSpeedStayAtTheEndAndEmitPerUnitOfLength) {
    auto buffer = std::make_unique<ScriptedPointBuffer>();
    std::memset(static_cast<void*>(buffer.get()), 0, sizeof *buffer);
    for (float x : {0.0f, 2.0f, 3.0f}) ScriptedPoints_Append(buffer.get(), Vec4_Set(x, 0, 0, 1));
    Record record;
    record.Set(eo::ScriptedSpeed, 0.0f).Set(eo::CustomType, uint8_t(6));
    EmitterState emitter{};
    emitter.mode = kModeScriptedFollowLine;
    emitter.scripted = buffer.get();
    EmitContext context = IdentityContext();
    context.timeStep = 1.0f;
    UpdateScriptedFrame(buffer.get(), emitter, record.View(), &context, Mat44_Identity());
    EXPECT_EQ(context.emissionMultiplier, 0.0f) << "speed 0: a line of length 0 emits nothing";
    record.Set(eo::ScriptedSpeed, 2.5f);
    // The update at speed 0 left 0 here; starting again from 1 lets the check below see this
    // update's effect alone.
    context.emissionMultiplier = 1.0f;
    UpdateScriptedFrame(buffer.get(), emitter, record.View(), &context, Mat44_Identity());
    // From x = 0 a walk of 2.5 uses up the first segment, 2 long, and goes 0.5 into the second.
    // The follow index names the point walked towards, here the last of three.
    EXPECT_FLOAT_EQ(Vec4_GetX(buffer->followPoint), 2.5f);
    EXPECT_EQ(buffer->followIndex, 2u);
    EXPECT_FLOAT_EQ(context.emissionMultiplier, 2.5f) << "the walked length";
    // Only 0.5 of the line is left and a step covers up to 2.5, so the later updates start at the
    // end and must neither move the point nor raise the index.
    for (int i = 0; i < 3; ++i) UpdateScriptedFrame(buffer.get(), emitter, record.View(), &context, Mat44_Identity());
    EXPECT_FLOAT_EQ(Vec4_GetX(buffer->followPoint), 3.0f) << "stays at the last point";
    EXPECT_EQ(buffer->followIndex, 2u);

    // Particles on the line, from its points in the world: a draw near 1 against a cached length
    // longer than the line keeps to the last segment instead of reading past the points.
    buffer->totalLength = 10.0f;
    emitter.mode = kModeScriptedLine;
    EmitterRandom random{{0.99f, 0.5f, 0.25f, 0.75f}};
    // A draw of 0.5 against the length of 10 asks for distance 5, though the points end at 3. The
    // bound lets a particle run past the last point by up to that length.
    for (int i = 0; i < 200; ++i) {
        Vec4 position, velocity;
        SpawnOnScriptedLine(emitter, record.View(), context, &random, &position, &velocity);
        ASSERT_LE(Vec4_GetX(position), 3.0f + 10.0f) << i;
        ASSERT_TRUE(std::isfinite(Vec4_GetX(position)));
    }
    // Fewer than two points: the line kinds suppress the frame.
    buffer->count = 1;
    // Cleared so that the bit tested below can only come from this update.
    context.flags = 0;
    UpdateScriptedFrame(buffer.get(), emitter, record.View(), &context, Mat44_Identity());
    EXPECT_NE(context.flags & kContextSuppressed, 0);
}

TEST(ParticleSpawn, BasesFromDirectionsKeepTheirCrossProductLengthsAndVelocitiesAddUp) {
    Vec4 axes[3];
    BasisFromDirection(axes, Vec4_Set(0, 0, 2, 0));
    EXPECT_FLOAT_EQ(Vec4_GetX(axes[0]), 1.0f) << "(0, 1, 0) x (0, 0, 1)";
    EXPECT_FLOAT_EQ(Vec4_GetZ(axes[2]), 1.0f);
    BasisFromDirection(axes, Vec4_Set(0, 3, 0, 0)); // parallel to up: (1, 0, 0) x d
    EXPECT_FLOAT_EQ(Vec4_GetZ(axes[0]), 1.0f);
    // The unit direction stands at 45 degrees to up, so the cross product is sin 45 = 0.707 long.
    BasisFromDirection(axes, Vec4_Set(1, 1, 0, 0));
    EXPECT_NEAR(Vec4_GetX(Vec4_Length3(axes[0])), std::sqrt(0.5f), 1e-6f) << "X is not normalised";

    Record record;
    record.Set(eo::awayFromCenter, 2.0f).Set(eo::alongAxis, 3.0f).Set(eo::aroundAxis, 1.0f);
    EmitterRandom random{{0.5f, 0.5f, 0.5f, 0.5f}};
    // The position is 4 from the centre, yet the outward term gives 2 and not 8: only its
    // direction counts. The three terms fall on three different axes, so each can be checked by
    // itself.
    const Vec4 v = EmitterVelocity(Vec4_Set(4, 0, 0, 1), Vec4_UnitY(), &random, record.View());
    EXPECT_FLOAT_EQ(Vec4_GetX(v), 2.0f) << "away from the centre";
    EXPECT_FLOAT_EQ(Vec4_GetY(v), 3.0f) << "along the axis";
    EXPECT_FLOAT_EQ(Vec4_GetZ(v), -1.0f) << "around it: y x x";
    EXPECT_EQ(Vec4_GetW(v), 1.0f);
    EXPECT_EQ(random.lane[0], 0.5f) << "no draw without the random terms";
}

TEST(ParticleSpawn, CurveParticlesLeaveAlongTheTangentAtTheRecordsSpeed) {
    // One segment: the line (t, 0, 2) for t in [0, 1].
    CubicCurve* curve = CubicCurve_Create(1, 4, 0);
    ASSERT_NE(curve, nullptr);
    Vec4* rows = curve->Rows();
    // The rows are the coefficients from the cube of t down to the constant: t = 0.5 gives (0.5,
    // 0, 2).
    rows[0] = Vec4_Zero(), rows[1] = Vec4_Zero(), rows[2] = Vec4_Set(1, 0, 0, 0), rows[3] = Vec4_Set(0, 0, 2, 1);
    curve->Knots()[0] = 1.0f;
    curve->UpdateEnd();
    Record record;
    record.Set(eo::tangentSpeed, 5.0f).Set(eo::speed, 3.0f);
    EmitterState emitter{};
    emitter.curve = curve;
    EmitContext context = IdentityContext();
    UpdateCurveFrame(emitter, record.View(), &context);
    EXPECT_EQ(context.flags & kContextSuppressed, 0);
    EmitterRandom random{{0.2f, 0.4f, 0.6f, 0.8f}};
    for (int i = 0; i < 50; ++i) {
        Vec4 position, velocity;
        SpawnOnCurve(emitter, record.View(), context, &random, &position, &velocity);
        ASSERT_NEAR(Vec4_GetZ(position), 2.0f, 1e-5f) << i;
        ASSERT_GE(Vec4_GetX(position), 0.0f);
        ASSERT_LE(Vec4_GetX(position), 1.0f);
        ASSERT_NEAR(Vec4_GetX(velocity), 3.0f, 1e-4f) << "the tangent speed sets only the direction";
        ASSERT_NEAR(Vec4_GetY(velocity), 0.0f, 1e-5f);
    }
    // Without segments the frame is suppressed and the curve never evaluated.
    emitter.curve = nullptr;
    UpdateCurveFrame(emitter, record.View(), &context);
    EXPECT_NE(context.flags & kContextSuppressed, 0);
    CubicCurve_Release(curve);
}

} // namespace
