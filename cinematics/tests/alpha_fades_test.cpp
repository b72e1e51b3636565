// Alpha fades and transform blends, stepped through the game module's update.
#include "cinematics/alpha_fades.h"
#include "cinematics/tests/cine_test_support.h"
#include "core/math/quat.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace {

using cinetest::CineTest;
using cinetest::TheWorld;

// Drives alpha fades and transform blends with the game module's own update and reads back object
// alphas and local matrices. The fixture empties the fade table around each test and keeps one
// object pool open, so that objects can be given ids a saved fade resolves later. Time passes by
// writing one step into every time group and calling the update until the wanted seconds are
// covered. The last two tests leave the update out and call the interpolation directly with a
// chosen t, one of them against a reference built from the core quaternion functions.
constexpr int32_t kPool = 21;

class AlphaFades : public CineTest {
protected:
    void SetUp() override {
        CineTest::SetUp();
        AlphaFades_ClearAll();
        ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    }
    // Undoes SetUp in reverse: the fades go first, then the pool whose ids they may hold, and the
    // base fixture last.
    void TearDown() override {
        AlphaFades_ClearAll();
        GameObjectPool_ReleaseId(kPool, false);
        CineTest::TearDown();
    }
    /// Seconds of update with the same step in every time group.
    static void Run(float seconds, float step = 0.25f) {
        for (float& s : TimeGroupSteps) s = step;
        // The 1e-4 margin keeps rounding in the summed steps from adding one update too many. Two
        // seconds at the default step make exactly 8 updates.
        for (float t = 0.0f; t < seconds - 1e-4f; t += step) GameModule_Update();
    }
    // Only an object registered in the pool has an id that a fade can be found by. A failed
    // registration is reported, but the object is still returned.
    goGameObject* Registered(const char* name) {
        goGameObject* o = Make(name);
        EXPECT_TRUE(GameObjectPool_Register(o, kPool, nullptr));
        return o;
    }
    // Row 3 holds the translation, so this is the x of the local matrix; under a parent it differs
    // from the world x.
    static float X(const goGameObject* o) { return Mat44_Get(o->transform.local, 3, 0); }
};

TEST_F(AlphaFades, FadesWaitTheirDelayMoveLinearlyAndRestartFromTheCurrentAlpha) {
    goGameObject* o = Make("GO_Fade");
    EXPECT_EQ(AlphaFade_Start(o, 0.0f, 0.25f, 0.0f, 0), nullptr);
    EXPECT_EQ(Go_GetAlpha(o), 0.25f) << "no duration and no delay: at once, no entry";
    EXPECT_EQ(AlphaFade_Count(), 0);

    Go_SetAlpha(o, 1.0f);
    // The arguments are duration, target alpha and delay. The first 2 s pass in the delay, and 1 s
    // more is half of the duration, hence 0.5.
    ASSERT_NE(AlphaFade_Start(o, 2.0f, 0.0f, 2.0f, 0), nullptr);
    Run(2.0f);
    EXPECT_EQ(Go_GetAlpha(o), 1.0f) << "the delay holds the start alpha";
    Run(1.0f);
    EXPECT_NEAR(Go_GetAlpha(o), 0.5f, 1e-3f);

    // A second start of the same object takes its entry and starts from where the alpha is.
    AlphaFade* again = AlphaFade_Start(o, 1.0f, 1.0f, 0.0f, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(AlphaFade_Count(), 1);
    EXPECT_NEAR(again->startAlpha, 0.5f, 1e-3f);
    Run(0.5f);
    // The restarted fade runs from 0.5 to 1 in one second: 0.5 + 0.5 x 0.5 = 0.75. Had it started
    // from its old start alpha of 1, nothing would move.
    EXPECT_NEAR(Go_GetAlpha(o), 0.75f, 1e-3f);
    Run(0.5f);
    EXPECT_EQ(Go_GetAlpha(o), 1.0f);
    EXPECT_EQ(AlphaFade_Count(), 0) << "a finished fade frees its entry";

    // Two objects without ids keep entries of their own.
    goGameObject* p = Make("GO_Other");
    // Neither object is registered, so a lookup that matched on an empty id would give the second
    // fade the first one's entry and the count would be 1.
    AlphaFade_Start(o, 1.0f, 0.0f, 0.0f, 0);
    AlphaFade_Start(p, 1.0f, 0.0f, 0.0f, 0);
    EXPECT_EQ(AlphaFade_Count(), 2);
}

TEST_F(AlphaFades, PausedGamesHoldFadesAndTheResetSnapsThem) {
    goGameObject* a = Make("GO_Out");
    goGameObject* b = Make("GO_In");
    Go_SetAlpha(b, 0.0f);
    // The targets lie just inside the snapping limits, so the exact 0 and 1 after the reset cannot
    // be the targets themselves. After 1 s of 4 the first alpha is 1 - 0.9995 x 0.25, about 0.750.
    AlphaFade_Start(a, 4.0f, 0.0005f, 0.0f, 0);
    AlphaFade_Start(b, 4.0f, 0.9995f, 0.0f, 0);
    TheWorld().paused = true;
    Run(1.0f);
    EXPECT_EQ(Go_GetAlpha(a), 1.0f) << "the game's pause holds the fade";
    TheWorld().paused = false;
    Run(1.0f);
    EXPECT_NEAR(Go_GetAlpha(a), 0.75f, 2e-3f);

    // Both fades are only a quarter done here, so the reset must carry each one to its end before
    // it snaps and frees the entry.
    GameModule_Reset(false);
    EXPECT_EQ(Go_GetAlpha(a), 0.0f) << "below 0.001 snaps to 0";
    EXPECT_EQ(Go_GetAlpha(b), 1.0f) << "above 0.999 snaps to 1";
    EXPECT_EQ(AlphaFade_Count(), 0);
}

TEST_F(AlphaFades, SavedFadesWaitForTheirObjectAndFullTablesRefuse) {
    goGameObject* o = Registered("GO_Saved");
    const uint64_t id = GameObjectId_Of(o);
    ASSERT_NE(id, 0u);
    const uint64_t gone = GameObjectId_Pack(kPool, false, 999);
    ASSERT_NE(AlphaFade_Add(gone, nullptr, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f), nullptr);
    // Half of this one-second fade from 1 to 0 has already passed. One step of 0.25 s brings it to
    // 0.75 and the alpha to 0.25.
    AlphaFade* e = AlphaFade_Add(id, nullptr, 0.5f, 1.0f, 1.0f, 0.0f, 0.0f);
    ASSERT_NE(e, nullptr);
    // Adding by id does not look the object up; the next update does, which lets a fade be
    // restored before its object exists.
    EXPECT_EQ(e->object, nullptr);
    EXPECT_EQ(AlphaFade_Add(0, nullptr, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f), nullptr) << "an id of no object";
    Run(0.25f);
    EXPECT_EQ(e->object, o) << "resolved from its id";
    EXPECT_NEAR(Go_GetAlpha(o), 0.25f, 1e-3f);
    Run(2.0f);
    EXPECT_EQ(AlphaFade_Count(), 1) << "the fade of an object that does not resolve waits";

    // Ids that are all different make each call take a new entry. The loop ends on the count, so
    // the entry still waiting from above is included.
    for (uint32_t slot = 0; AlphaFade_Count() < kAlphaFadeCount; ++slot)
        ASSERT_NE(AlphaFade_Add(GameObjectId_Pack(kPool, false, 2000 + slot), nullptr, 0, 1, 1, 0, 0),
                  nullptr);
    EXPECT_EQ(AlphaFade_Add(GameObjectId_Pack(kPool, false, 5000), nullptr, 0, 1, 1, 0, 0), nullptr);
    EXPECT_NE(AlphaFade_Add(gone, nullptr, 0, 1, 1, 0, 0), nullptr) << "an entry of the id is still found";
    EXPECT_EQ(AlphaFade_Count(), kAlphaFadeCount);

    // Blends likewise.
    Mat44 m = Mat44_Identity();
    for (uint32_t slot = 0; TransformBlend_Count() < kTransformBlendCount; ++slot)
        ASSERT_NE(TransformBlend_Set(GameObjectId_Pack(kPool, false, 3000 + slot), nullptr, 1, m, m, 0),
                  nullptr);
    // The duration is above 0, so null here means a full table and not a placement made at once.
    EXPECT_EQ(TransformBlend_Start(o, m, 1.0f, false, 0), nullptr);
}

TEST_F(AlphaFades, PurgeDropsFadesAndBlendsOfThePackageWithoutApplyingThem) {
    // The test uses only the address of this buffer, as the owner of entries and as the package
    // named in the purge.
    alignas(16) static char package[64];
    auto* level = reinterpret_cast<wadContext*>(package);
    goGameObject* o = Make("GO_Purged");
    goGameObject* kept = Make("GO_Kept");
    AlphaFade_Start(o, 1.0f, 0.0f, 0.0f, 0)->owner = level;
    AlphaFade_Start(kept, 1.0f, 0.0f, 0.0f, 0);
    TransformBlend_Start(o, gotest::Placement(0, 5, 0, 0), 1.0f, false, 0)->owner = level;
    Wad_PurgePendingReferences(WadMemoryRange{0, 0, level});
    EXPECT_EQ(AlphaFade_Count(), 1);
    EXPECT_EQ(TransformBlend_Count(), 0);
    // Both dropped entries would have ended within these 2 s. Alpha 1 and x 0 show that the purge
    // neither finished them nor left them running, while the kept fade reaches 0.
    Run(2.0f);
    EXPECT_EQ(Go_GetAlpha(o), 1.0f);
    EXPECT_EQ(X(o), 0.0f);
    EXPECT_EQ(Go_GetAlpha(kept), 0.0f);
}

TEST_F(AlphaFades, BlendsEaseAndLandExactlyOnTheTarget) {
    const Mat44 target = gotest::Placement(0.3f, 10.0f, 2.0f, -4.0f);
    struct Case {
        uint8_t ease;
        float seconds; // of 4
        // Expected x on the way to 10. At a quarter of the time the smooth ease gives 3/16 - 2/64
        // = 0.15625, so 1.5625; at half the cubic ease gives 0.125, so 1.25.
        float x;
    } cases[] = {
        {kBlendEaseSmooth, 2.0f, 5.0f}, {kBlendEaseSmooth, 1.0f, 1.5625f},  {kBlendEaseLinear, 1.0f, 2.5f},
        {kBlendEaseCubic, 2.0f, 1.25f}, {kBlendEaseCubic | 4, 2.0f, 1.25f}, // two bits of ease kept
    };
    for (const Case& c : cases) {
        goGameObject* o = Make("GO_Blend");
        const uint64_t before = TransformGeneration_Read();
        ASSERT_NE(TransformBlend_Start(o, target, 4.0f, false, c.ease), nullptr);
        Run(c.seconds);
        EXPECT_NEAR(X(o), c.x, 1e-3f) << int(c.ease) << " " << c.seconds;
        EXPECT_GT(TransformGeneration_Read(), before);
        Run(4.0f - c.seconds);
        EXPECT_EQ(TransformBlend_Count(), 0);
        // Exact equality holds only if the last step stores the target itself: a rotation rebuilt
        // from the blend would differ by rounding.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(Mat44_Get(o->transform.local, r, k), Mat44_Get(target, r, k));
        Destroy(o);
    }

    // No duration: placed at once, in the world through a parent.
    goGameObject* parent = Make("GO_Parent", nullptr, 0, gotest::Placement(0, 100, 0, 0));
    goGameObject* child = Make("GO_Child");
    Hang(child, parent);
    EXPECT_EQ(TransformBlend_Start(child, gotest::Placement(0, 1, 0, 0), 0.0f, true, 0), nullptr);
    Mat44 world;
    child->transform.GetWorldMatrix(&world);
    gotest::ExpectNear(world, gotest::Placement(0, 1, 0, 0));
    // The world x of 1 under a parent at 100 needs a local x of 1 - 100 = -99.
    EXPECT_NEAR(X(child), -99.0f, 1e-4f);
}

TEST_F(AlphaFades, InterpolationBlendsAxisLengthsAndTurnsOnTheShorterArc) {
    const float deg = std::numbers::pi_v<float> / 180.0f;
    TransformBlend b{};
    b.start = gotest::Placement(170.0f * deg, 0, 0, 0);
    for (int i = 0; i < 3; ++i) b.start.r[i] = Vec4_Scale(b.start.r[i], 2.0f);
    b.end = gotest::Placement(-170.0f * deg, 4, 0, 0); // 20 degrees on through 180
    Mat44 m;
    // The start has axes of length 2 at 170 degrees, the end length 1 at 190. Halfway gives length
    // 1.5 at 180 degrees; the longer arc would pass through 0 instead.
    TransformBlend_Interpolate(b, &m, 0.5f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Vec4_GetX(Vec4_Length3(m.r[i])), 1.5f, 1e-4f) << i;
    Mat44 unit = m;
    for (int i = 0; i < 3; ++i) unit.r[i] = Vec4_Scale(m.r[i], 1.0f / 1.5f);
    gotest::ExpectNear(unit, gotest::Placement(180.0f * deg, 2, 0, 0));

    // A row of no length is kept zero and turns nothing into NaN.
    b.start.r[0] = Vec4_Zero();
    TransformBlend_Interpolate(b, &m, 0.5f);
    EXPECT_TRUE(Mat44_IsFinite(m));
    b.start = Mat44_Identity();
    b.start.r[0] = Vec4_Zero();
    b.end = gotest::Placement(0.0f, 4, 0, 0);
    // The zero row counts as an unturned axis of length 0. Halfway to length 1 it is 0.5 long, and
    // the translation is half of 4.
    TransformBlend_Interpolate(b, &m, 0.5f);
    gotest::ExpectNear(
        m, Mat44_FromRows(Vec4_Set(0.5f, 0, 0, 0), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(2, 0, 0, 1)));
    // Scales clamp t; the translation does not.
    TransformBlend_Interpolate(b, &m, 1.5f);
    EXPECT_NEAR(Vec4_GetX(Vec4_Length3(m.r[1])), 1.0f, 1e-4f);
    // The translation runs on past the end: 1.5 x 4 = 6.
    EXPECT_NEAR(Mat44_Get(m, 3, 0), 6.0f, 1e-4f);
    EXPECT_EQ(Mat44_Get(m, 3, 3), 1.0f);
}

TEST_F(AlphaFades, InterpolationFollowsTheCoreQuaternionPath) {
    // The blend's own conversions answer what Quat_FromMatrix and Mat44_FromQuat do to the bit,
    // in every case of the conversion (trace, x, y or z leading) and on zero rows: a t outside
    // [0, 1] takes Quat_Slerp itself, so the whole result is the core path's. Inside, its own
    // sines stay within a few units of the last place of libm's.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> angle(-3.2f, 3.2f), scale(0.25f, 3.0f), unit(-0.5f, 1.5f);
    auto placement = [&](int n) {
        Mat44 m = Mat44_FromQuat(Quat_FromEuler(angle(random), angle(random), angle(random), 0));
        if (n % 7 == 0) m = Mat44_RotationX(3.14159265f); // the x, y, z cases with a zero trace
        if (n % 7 == 1) m = Mat44_RotationY(3.14159265f);
        if (n % 7 == 2) m = Mat44_RotationZ(3.14159265f);
        for (int i = 0; i < 3; ++i) m.r[i] = Vec4_Scale(m.r[i], scale(random));
        // Done after the scaling, so the row stays exactly zero: n = 3 clears row 0, n = 14 row 2,
        // n = 25 row 1.
        if (n % 11 == 3) m.r[n % 3] = Vec4_Zero();
        m.r[3] = Vec4_Set(angle(random), angle(random), angle(random), 1.0f);
        return m;
    };
    auto reference = [](const TransformBlend& b, float t) {
        Mat44 rotation[2];
        Vec4 lengths[2];
        const Mat44* m[2] = {&b.start, &b.end};
        for (int k = 0; k < 2; ++k) {
            rotation[k] = Mat44_Identity();
            float l[3];
            for (int i = 0; i < 3; ++i) {
                const Vec4 row = Vec4_MaskXYZ(m[k]->r[i]);
                const float x = Vec4_GetX(row), y = Vec4_GetY(row), z = Vec4_GetZ(row);
                const Vec4 s = Vec4_Splat(x * x + y * y + z * z);
                // The smallest normal float. A shorter row counts as having no length: its inverse
                // is not used and the identity row stays in its place.
                const bool ok = Vec4_GetX(s) >= 0x1p-126f;
                const Vec4 inverse = Vec4_ReciprocalSqrt(s);
                // s x 1/sqrt(s) is the length, for example 4 x 0.5 = 2. The results are compared
                // bit for bit, so a plain square root could round differently and fail the test.
                l[i] = ok ? Vec4_GetX(Vec4_Mul(s, inverse)) : 0.0f;
                if (ok) rotation[k].r[i] = Vec4_Mul(row, inverse);
            }
            lengths[k] = Vec4_Set(l[0], l[1], l[2], 0.0f);
        }
        const Quat q = Quat_Slerp(Quat_FromMatrix(rotation[0]), Quat_FromMatrix(rotation[1]), Vec4_Splat(t));
        // The axis lengths take the clamped s, while the rotation and the translation use t as it
        // is.
        const float s = std::clamp(t, 0.0f, 1.0f);
        const Vec4 len = Vec4_Add(Vec4_Scale(lengths[0], 1.0f - s), Vec4_Scale(lengths[1], s));
        const Mat44 r = Mat44_FromQuat(q);
        Mat44 out;
        for (int i = 0; i < 3; ++i) out.r[i] = Vec4_Mul(r.r[i], Vec4_SplatLane(len, i));
        out.r[3] = Vec4_SetW(Vec4_Add(b.start.r[3], Vec4_Scale(Vec4_Sub(b.end.r[3], b.start.r[3]), t)),
                             Vec4_Splat(1.0f));
        return out;
    };
    for (int n = 0; n < 2000; ++n) {
        TransformBlend b{};
        b.start = placement(n);
        // The offset of 5 pairs unlike placements: with n = 2 a half turn about z blends into one
        // about x.
        b.end = placement(n + 5);
        // The range is two wide, so about half of the rounds fall outside [0, 1] and take the
        // bitwise comparison.
        const float t = unit(random);
        Mat44 ours;
        TransformBlend_Interpolate(b, &ours, t);
        const Mat44 want = reference(b, t);
        if (t < 0.0f || t > 1.0f) {
            ASSERT_EQ(std::memcmp(&ours, &want, sizeof ours), 0) << n;
            continue;
        }
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                ASSERT_NEAR(Mat44_Get(ours, r, c), Mat44_Get(want, r, c), 2e-6f) << n << " " << r << " " << c;
    }
}

} // namespace
