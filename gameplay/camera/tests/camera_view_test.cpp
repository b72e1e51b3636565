// Camera views: tangents by screen shape, the reversed-depth projections, camera matrices that
// keep the client's axes, culling, screen maps, the client stack, listeners and the frustum
// built from a view.
#include "gameplay/camera/camera_view.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/server/go_camera_registry.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "gameplay/camera/tests/camera_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Allowed error for plain single-precision results. Checks on reciprocals and matrix products use
// 1e-4, because those steps enlarge the rounding.
constexpr float kTol = 1e-5f;

// Gives each test memory, the schema, an empty camera registry and default screen inputs, and owns
// the cameras it makes. The screen inputs are shared by all views, so they are reset before and
// after each test; otherwise one test's screen size would change the next one's tangents.
class CameraViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        dc::InstallSchema();
        CameraRegistry_Reset();
        camera::ScreenInputs_Get() = camera::ScreenInputs{};
    }
    void TearDown() override {
        // Clients go first, while the records and parms they were made from are still alive.
        clients_.clear();
        camera::ScreenInputs_Get() = camera::ScreenInputs{};
    }

    // Builds a client from a record that the fixture keeps: the parm points at the record and the
    // client at the parm. The result is null if the schema refuses the record. A width of 0 is
    // fine for a perspective lens, where it goes unused.
    camera::Client* Camera(float fov, const Mat44& world = Mat44_Identity(), bool ortho = false,
                           float width = 0) {
        auto& data = records_.emplace_back();
        data.AngleOfView = fov;
        data.IsOrthographic = ortho ? 1 : 0;
        data.OrthoWidth = width;
        auto& parm = parms_.emplace_back();
        if (!dc::InitTypeParm(&parm, camera::kServerId, "CAM_View", &data,
                              dc::TypeNumberOf<dc::tCamera>::value))
            return nullptr;
        clients_.emplace_back(new camera::Client(&parm, nullptr));
        clients_.back()->SetWorldMatrix(world);
        return clients_.back().get();
    }
    static void Screen(int32_t width, int32_t height, float wide = 0.0f) {
        camera::ScreenInputs_Get().width = width;
        camera::ScreenInputs_Get().height = height;
        camera::ScreenInputs_Get().wideScreenFactor = wide;
    }
    static float Tx(const camera::View& v) { return Vec4_GetX(v.TanX); }
    static float Ty(const camera::View& v) { return Vec4_GetX(v.TanY); }

    // Deques, because clients keep pointers to these elements and a deque does not move them when
    // more are added at the end. The order counts as well: members are destroyed in reverse, so
    // clients go before their parms and records.
    std::deque<dc::tCamera> records_;
    std::deque<dc::ClientBase::ClientParmBase> parms_;
    std::deque<std::unique_ptr<camera::Client>> clients_;
};

// A turn about y whose rows are the axes and the position. Cameras look along the negative third
// row, so a quarter turn, with c = 0 and s = 1, gives the row (1, 0, 0) and a view along -x.
Mat44 Turned(float yaw, Vec4 position) {
    const float c = std::cos(yaw), s = std::sin(yaw);
    return Mat44_FromRows(Vec4_Set(c, 0, -s, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(s, 0, c, 0), position);
}

// The lens angle sets the tangent across and the aspect derives the one up: at 16:9, 0.56723 /
// 1.7778 = 0.31907. On wider screens the tangent up stays at that 16:9 value and the one across
// grows instead: 0.31907 * 2.3704 = 0.7563.
TEST_F(CameraViewTest, TangentsFollowTheScreenShapeTheLensAndTheWideScreenFactor) {
    struct Case {
        const char* what;
        int32_t width, height;
        float fov; // < 0: no client
        float wide;
        int32_t kind;
        bool fixed;
        float tanX, tanY;
    };
    // The screen shapes on both sides of the 16:9 limit, about 1.778 and 2.370. The angle below is
    // half of 60 degrees in radians, so t30 is about 0.57735.
    const float a169 = 1280.0f / 720.0f, a21 = 2560.0f / 1080.0f;
    const float t30 = std::tan(0.5235988f);
    const Case cases[] = {
        {"no client, 16:9", 1280, 720, -1, 0, 1, false, 0.56723f, 0.56723f / a169},
        {"no client, 4:3", 1024, 768, -1, 0, 1, false, 0.56723f, 0.56723f * 0.75f},
        {"no client, wider than 16:9", 2560, 1080, -1, 0, 1, false, 0.31906688f * a21, 0.31906688f},
        {"90 degrees, wide-screen factor 1", 1280, 720, 90, 1, 1, false, 1.3125f, 1.3125f / a169},
        {"the factor counts only for kind 1", 1280, 720, 90, 1, 2, false, 1.0f, 1.0f / a169},
        {"60 degrees, wider than 16:9", 2560, 1080, 60, 0, 1, false, t30 * 0.5625f * a21, t30 * 0.5625f},
        {"fixed ratio 0.5", 1280, 720, 90, 0, 1, true, 1.0f, 0.5f},
        {"no height: aspect 1", 1280, 0, 90, 0, 1, false, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // The screen is set before the view is made, since a view works out its first tangents
        // without waiting for an update.
        Screen(c.width, c.height, c.wide);
        camera::View view;
        view.Kind = c.kind;
        view.FixedRatio = c.fixed;
        view.RatioValue = 0.5f;
        // A negative angle in the table leaves the stack empty, so the view falls back on its own
        // lens.
        if (c.fov >= 0) view.PushClient(Camera(c.fov), 0);
        view.Update();
        EXPECT_NEAR(Tx(view), c.tanX, kTol) << c.what;
        EXPECT_NEAR(Ty(view), c.tanY, kTol) << c.what;
        EXPECT_NEAR(Mat44_Get(view.Projection, 0, 0), 1.0f / c.tanX, 1e-4f) << c.what;
    }
}

// Depth is reversed: 1 at the near plane, 0 at the far one. Depth tests and clears that use these
// matrices have to follow that direction.
TEST_F(CameraViewTest, DepthIsOneAtTheNearPlaneAndZeroAtTheFarInBothLenses) {
    for (const bool ortho : {false, true}) {
        camera::View view;
        // Plane distances are stored negated, as z values in view space, where the camera looks
        // along -z. A positive number here would put the plane behind the camera.
        view.NegNear = Vec4_Splat(-0.5f);
        view.NegFar = Vec4_Splat(-100.0f);
        view.PushClient(Camera(60, Mat44_Identity(), ortho, 20.0f), 0);
        view.Update();
        EXPECT_EQ(view.Orthographic, ortho);
        // The depth is the clip z after division by w. In the orthographic lens w stays 1, so the
        // same check serves both lenses.
        for (const auto& [z, depth] : {std::pair{-0.5f, 1.0f}, std::pair{-100.0f, 0.0f}}) {
            const Vec4 clip = Mat44_Transform(Vec4_Set(0, 0, z, 1), view.ViewProjection);
            EXPECT_NEAR(Vec4_GetZ(clip) / Vec4_GetW(clip), depth, 1e-5f)
                << (ortho ? "ortho " : "perspective ") << z;
        }
        // Inverse and depth constants agree with the projection.
        Mat44 product;
        // The result is the middle argument: product is written here and read below.
        Mat44::Mul(view.Projection, product, view.InverseProjection);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(Mat44_Get(product, r, c), r == c ? 1.0f : 0.0f, 1e-4f);
        // The first depth constant is the reciprocal of the projection's first element, which in a
        // perspective lens is the tangent across again. It has to be renewed together with the
        // projection.
        EXPECT_NEAR(Vec4_GetX(view.DepthParams), 1.0f / Mat44_Get(view.Projection, 0, 0), kTol);
    }
    // Orthographic scales: 2 / W across, 2A / W up (16:9 and narrower).
    camera::View view;
    view.PushClient(Camera(60, Mat44_Identity(), true, 20.0f), 0);
    view.Update();
    // With a width of 20 the scale across is 2 / 20 = 0.1, and the one up is 0.1 * 1280 / 720 =
    // 0.1778. The view is then 20 wide and 11.25 high.
    EXPECT_NEAR(Mat44_Get(view.Projection, 0, 0), 0.1f, kTol);
    EXPECT_NEAR(Mat44_Get(view.Projection, 1, 1), 0.1f * 1280.0f / 720.0f, kTol);
}

TEST_F(CameraViewTest, TheCameraMatrixIsOrthonormalAndKeepsEachAxisOfTheClient) {
    // Scaled, sheared and mirrored (z = -(x × y)): the orthonormal axes point the client's way.
    const Mat44 world = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0.3f, 3, 0, 0), Vec4_Set(0, 0, -4, 0),
                                       Vec4_Set(5, 6, 7, 1));
    camera::View view;
    view.PushClient(Camera(60, world), 0);
    view.Update();
    // Scale, shear and mirroring of the client must not reach the view: culling measures distances
    // in view space and needs axes of unit length at right angles.
    EXPECT_TRUE(Mat44_IsOrthonormal(view.CameraMatrix));
    for (int i = 0; i < 3; ++i)
        EXPECT_GT(Vec4_GetX(Vec4_Dot3(view.CameraMatrix.r[i], world.r[i])), 0.0f) << "axis " << i;
    // Rebuilding the third axis as x × y alone would give +1 here and turn the camera round. The
    // client's own z row points along -z, so the sign has to be taken from it.
    EXPECT_NEAR(Vec4_GetZ(view.CameraMatrix.r[2]), -1.0f, kTol);
    const Vec4 back = Mat44_Transform(Vec4_Set(5, 6, 7, 1), view.ViewMatrix);
    EXPECT_NEAR(Vec4_GetX(back), 0, kTol);
    EXPECT_NEAR(Vec4_GetY(back), 0, kTol);
    EXPECT_NEAR(Vec4_GetZ(back), 0, kTol);
}

TEST_F(CameraViewTest, SpheresAreCulledOnlyWhollyOutsideEachPlane) {
    camera::View view; // no client: 0.56723 across, near 0.1, far 4000
    struct Case {
        const char* what;
        float x, y, z, r;
        bool culled;
    };
    // No update has run yet: a new view already has usable tangents and planes.
    const float tx = Tx(view), ty = Ty(view);
    const Case cases[] = {
        {"touching the near plane from beyond", 0, 0, -0.1f - 0.02f, 0.02f, false},
        {"between the camera and the near plane", 0, 0, -0.05f, 0.01f, true},
        {"behind the camera", 0, 0, 5, 1, true},
        {"beyond the far plane", 0, 0, -4002, 1, true},
        {"reaching back over the far plane", 0, 0, -4000.5f, 1, false},
        {"on the axis", 0, 0, -10, 1, false},
        {"right of the view", 10 * tx + 3, 0, -10, 1, true},
        {"over the right edge", 10 * tx + 0.5f, 0, -10, 1, false},
        {"left of the view", -10 * tx - 3, 0, -10, 1, true},
        {"above the view", 0, 10 * ty + 3, -10, 1, true},
        {"over the bottom edge", 0, -10 * ty - 0.5f, -10, 1, false},
    };
    // Two traced rows: at z = -0.05 with radius 0.01 the deepest point is -0.06, still short of
    // the near plane at -0.1, so it is culled. At z = -4000.5 with radius 1 the nearest point is
    // -3999.5, inside the far plane at -4000, so it is kept.
    for (const Case& c : cases) EXPECT_EQ(view.IsSphereCulled(c.x, c.y, c.z, c.r), c.culled) << c.what;

    // World spheres go through the view matrix first.
    camera::View turned;
    turned.PushClient(Camera(90, Turned(1.5707964f, Vec4_Set(0, 0, 0, 1))), 0); // looks along -x
    turned.Update();
    EXPECT_FALSE(turned.IsSphereCulledWorld(Vec4_Set(-10, 0, 0, 1), 1));
    EXPECT_TRUE(turned.IsSphereCulledWorld(Vec4_Set(10, 0, 0, 1), 1));
}

// The culling test written plainly, rule by rule.
bool CulledByRules(const camera::View& v, float x, float y, float z, float r) {
    // The deepest point, z - r, must pass the near plane and the nearest point, z + r, must lie
    // before the far one; an exact touch from outside counts as culled. Comparisons with NaN are
    // false, so a sphere with a NaN depth or radius is kept, and the faster test has to answer the
    // same.
    if (z - r >= Vec4_GetX(v.NegNear) || z + r <= Vec4_GetX(v.NegFar)) return true;
    // Perspective sides spread with depth. Orthographic sides do not, so they are read at the
    // fixed depth -1 wherever the sphere is.
    const float depth = v.Orthographic ? -1.0f : z;
    // One stored plane serves both sides: the view is symmetric, so testing px and -px covers
    // right and left. The same is done with y for top and bottom.
    const float px = Vec4_GetX(v.SidePlaneX) * x, pxz = Vec4_GetZ(v.SidePlaneX) * depth;
    if (pxz <= px - r || pxz <= -px - r) return true;
    const float py = Vec4_GetY(v.SidePlaneY) * y, pyz = Vec4_GetZ(v.SidePlaneY) * depth;
    return pyz <= py - r || pyz <= -py - r;
}

TEST_F(CameraViewTest, TheSideBySideTestsAnswerAsTheRulesOneByOne) {
    camera::View perspective;
    camera::View ortho;
    ortho.PushClient(Camera(60, Mat44_Identity(), true, 10.0f), 0);
    ortho.Update();
    // A fixed seed repeats the same spheres on each run, so a mismatch can be traced again. The
    // generator runs on between the two views, which therefore get different spheres.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> where(-30.0f, 30.0f), size(0.0f, 3.0f);
    const float nan = std::nanf("");
    for (const camera::View* view : {&perspective, &ortho}) {
        const float tx = Tx(*view);
        // Exact touches of the near plane and of a side, then random spheres, then NaN.
        std::vector<Vec4> spheres = {Vec4_Set(0, 0, -0.1f - 0.5f, 0.5f), Vec4_Set(0, 0, -0.1f + 0.5f, 0.5f),
                                     Vec4_Set(4 * tx + 1, 0, -4, 1), Vec4_Set(0, 0, nan, 1),
                                     Vec4_Set(0, 0, -5, nan)};
        for (int i = 0; i < 2000; ++i)
            spheres.push_back(Vec4_Set(where(random), where(random), where(random) - 20.0f, size(random)));
        // The fourth lane carries the radius. With 20 taken off, the depths run from -50 to 10, so
        // some spheres lie behind the camera as well.
        for (const Vec4& s : spheres) {
            const float x = Vec4_GetX(s), y = Vec4_GetY(s), z = Vec4_GetZ(s), r = Vec4_GetW(s);
            ASSERT_EQ(view->IsSphereCulled(x, y, z, r), CulledByRules(*view, x, y, z, r))
                << (view == &ortho ? "ortho " : "perspective ") << x << " " << y << " " << z << " " << r;
        }
    }
}

TEST_F(CameraViewTest, OrthographicSidesStayAtHalfTheWidthAtEveryDepth) {
    // The side planes of an orthographic lens are parallel; read at the sphere's own depth they
    // would widen with distance (and keep a sphere 6 units out of a 10-unit view at depth 50).
    camera::View view;
    view.PushClient(Camera(60, Mat44_Identity(), true, 10.0f), 0);
    view.Update();
    // The half width is 5. A sphere at 4 with radius 0.5 reaches 4.5 and is kept; one at 6 comes
    // no nearer than 5.5 and is culled. The answers must not change between the depths 0.5 and
    // 1000.
    for (const float z : {-0.5f, -1.0f, -50.0f, -1000.0f}) {
        EXPECT_FALSE(view.IsSphereCulled(4.0f, 0, z, 0.5f)) << z;
        EXPECT_TRUE(view.IsSphereCulled(6.0f, 0, z, 0.5f)) << z;
        EXPECT_TRUE(view.IsSphereCulled(-6.0f, 0, z, 0.5f)) << z;
    }
    // A lens without a width keeps the last projection.
    const Mat44 before = view.Projection;
    // Sets the width of the running client to 0, which would make the scale 2 / W infinite.
    clients_.back()->CreateData(dc::ValueRecordOf("OrthoWidth", 0.0f));
    view.Update();
    EXPECT_TRUE(Mat44_IsFinite(view.Projection));
    // Tolerance 0: the old projection has to stay exactly as it was, not be worked out again to
    // something close.
    EXPECT_TRUE(Mat44_AlmostEqual(view.Projection, before, 0, 0));
}

TEST_F(CameraViewTest, ScreenMapsPutTheViewAxisAtTheCentre) {
    camera::View view;
    view.PushClient(Camera(90, Mat44_Identity()), 0);
    view.Update();
    // At depth 10 the edge of the view lies at 10 times the tangent, so offsets of 5 tangents
    // below are half way to an edge and land at 0.25 or 0.75.
    const Vec4 ahead = Vec4_Set(0, 0, -10, 1);
    const Vec4 screen = view.WorldToScreenPoint(ahead);
    EXPECT_NEAR(Vec4_GetX(screen), 0.5f, kTol);
    EXPECT_NEAR(Vec4_GetY(screen), 0.5f, kTol);
    const Vec4 upLeft = view.WorldToScreenPoint(Vec4_Set(-5 * Tx(view), 5 * Ty(view), -10, 1));
    EXPECT_NEAR(Vec4_GetX(upLeft), 0.25f, kTol);
    EXPECT_NEAR(Vec4_GetY(upLeft), 0.25f, kTol) << "y grows downwards: (0, 0) is the top left";
    const Vec4 lowRight = view.WorldToScreenPoint(Vec4_Set(5 * Tx(view), -5 * Ty(view), -10, 1));
    EXPECT_NEAR(Vec4_GetX(lowRight), 0.75f, kTol);
    EXPECT_NEAR(Vec4_GetY(lowRight), 0.75f, kTol);
    // Pixels are the screen fractions times the screen size: half way up is 0.25 * 720 = 180, and
    // the centre is (640, 360).
    EXPECT_NEAR(Vec4_GetY(view.WorldToPixel(Vec4_Set(0, 5 * Ty(view), -10, 1))), 180.0f, 1e-3f);
    const Vec4 pixel = view.WorldToPixel(ahead);
    EXPECT_NEAR(Vec4_GetX(pixel), 640.0f, 1e-3f);
    EXPECT_NEAR(Vec4_GetY(pixel), 360.0f, 1e-3f);

    EXPECT_NEAR(view.GetOnScreenWeight(ahead, 0, 0), 1.0f, kTol);
    // The weight is 1 on the view axis and 0.5 half way to the side edge. Behind the camera it
    // must be exactly 0, although the projected point could look like one on the screen.
    EXPECT_NEAR(view.GetOnScreenWeight(Vec4_Set(5 * Tx(view), 0, -10, 1), 0, 0), 0.5f, 1e-4f);
    EXPECT_EQ(view.GetOnScreenWeight(Vec4_Set(0, 0, 10, 1), 0, 0), 0.0f) << "behind the camera";

    // The third argument is the distance ahead of the camera, so 5 gives z = -5.
    const Vec4 picked = view.ScreenPointToWorld(0, 0, 5);
    EXPECT_NEAR(Vec4_GetZ(picked), -5.0f, kTol);
    // Lanes y and w hold 1280 and 720, so this is not a rect of x, y, width and height.
    const Vec4 rect = view.GetPixelRect();
    EXPECT_EQ(Vec4_GetY(rect), 1280.0f);
    EXPECT_EQ(Vec4_GetW(rect), 720.0f);

    // The right half of the screen in coordinates from -1 to 1, the horizontal pair first. At
    // depth 10 the centre sphere reaches about 0.05 and misses the left limit of 0.5; the one at 7
    // tangents sits at 0.7, inside.
    const camera::ScreenRect right{0.5f, 1.0f, 1.0f, -1.0f};
    EXPECT_TRUE(view.IsSphereOffScreenRect(right, ahead, 0.5f));
    EXPECT_FALSE(view.IsSphereOffScreenRect(right, Vec4_Set(7 * Tx(view), 0, -10, 1), 0.5f));

    // SetRect takes the vertical pair first, unlike the ScreenRect above. A rect without extent is
    // refused, since mapping the screen through it would divide by zero.
    EXPECT_FALSE(view.SetRect(0.5f, 0.5f, 0, 1)) << "no height";
    EXPECT_FALSE(view.SetRect(0, 1, 0.3f, 0.3f)) << "no width";
    view.Update();
    EXPECT_TRUE(Mat44_IsFinite(view.WorldToScreen));
}

// One client may stand on the stack several times, once per push. The highest priority drives the
// view; among equals the latest push wins, so b goes before a at priority 5.
TEST_F(CameraViewTest, TheStackPutsTheNewestOfEqualPrioritiesFirstAndRemovesEveryNodeOfAClient) {
    camera::Client* a = Camera(40);
    camera::Client* b = Camera(50);
    camera::Client* c = Camera(60);
    camera::View view;
    EXPECT_EQ(view.CurrentClient, nullptr);
    view.PushClient(a, 5);
    view.PushClient(b, 5);
    view.PushClient(c, 1);
    view.PushClient(a, 9);
    // The stack is a ring with the view's own node as its end mark; that node carries no client.
    // An empty stack is the mark linked to itself, as checked further down.
    std::vector<camera::Client*> order;
    for (camera::ClientStackNode* n = view.ClientStack.next; n != &view.ClientStack; n = n->next)
        order.push_back(n->client);
    EXPECT_EQ(order, (std::vector<camera::Client*>{a, b, a, c}));
    EXPECT_EQ(view.CurrentClient, a);
    view.RemoveClient(a);
    EXPECT_EQ(view.CurrentClient, b) << "both of a's nodes went";
    view.RemoveClient(b);
    view.RemoveClient(c);
    EXPECT_EQ(view.CurrentClient, nullptr);
    EXPECT_EQ(view.ClientStack.next, &view.ClientStack);

    // A client that goes leaves the stacks of the table's views: none drives on a freed client.
    camera::SetView(2, &view);
    view.PushClient(b, 3);
    view.PushClient(c, 3);
    // Index 2 is c, the third camera made. It was pushed last at equal priority and so drives the
    // view until it is destroyed; b, the next on the stack, must take over.
    clients_[2].reset(); // c
    EXPECT_EQ(view.CurrentClient, b);
    view.Update();
    // The table does not own the view, which ends with this test, so its slot is emptied first.
    camera::SetView(2, nullptr);
}

using cameratest::Recorder;

// Ordinary views run list 0 first and list 1 second, in mode 0. Kind 4 swaps the lists and tells
// the listeners mode 1; kind 2 runs none. That makes four log entries from three notifications.
TEST_F(CameraViewTest, ListenersRunByKindAndModesFollowTheFlags) {
    std::vector<std::string> log;
    Recorder zero(&log, "0"), one(&log, "1");
    camera::View view;
    view.AddListener(&zero, 0);
    view.AddListener(&one, 1);
    // Listeners of list 2 must be dropped: had this one been taken into either list, "1" would
    // appear more often in the log.
    view.AddListener(&one, 2); // no such list
    view.NotifyListeners();
    view.Kind = 4;
    view.NotifyListeners();
    view.Kind = 2;
    view.NotifyListeners();
    EXPECT_EQ(log, (std::vector<std::string>{"0 first 0", "1 second 0", "1 first 1", "0 second 1"}));
    EXPECT_EQ(view.ListenerMode, 0);

    // The flags have an order of rank: 0x4 beats 0x2, so 0x6 gives 0, and 0x2 beats 0x8, so 0xA
    // gives 2. Mode 3 needs 0x8 without either of them, and no flag at all gives 0.
    const std::pair<uint32_t, int32_t> modes[] = {{0x1, 0}, {0x6, 0}, {0x2, 2}, {0xA, 2}, {0x8, 3}, {0x0, 0}};
    for (const auto& [flags, mode] : modes) {
        view.SetListenerModeFromFlags(flags);
        EXPECT_EQ(view.ListenerMode, mode) << flags;
    }

    camera::SetView(1, &view);
    // The table has slots 0 to 3. Writing slot 4 is ignored, and reading outside the range gives
    // null instead of touching other memory.
    camera::SetView(4, &view);
    EXPECT_EQ(camera::GetView(1), &view);
    EXPECT_EQ(camera::GetView(4), nullptr);
    EXPECT_EQ(camera::GetView(-1), nullptr);
    camera::SetView(1, nullptr);
}

TEST_F(CameraViewTest, TheFrustumOfAViewFollowsItsLens) {
    const Mat44 world = Turned(0.7f, Vec4_Set(3, 1, -2, 1));
    camera::View view;
    view.NegFar = Vec4_Splat(-200.0f);
    view.PushClient(Camera(70, world), 0);
    view.Update();
    Frustum fromView, expected;
    Frustum_InitFromCamera(&fromView, view);
    Frustum_InitPerspective(&expected, view.CameraMatrix, Tx(view), Ty(view), 0.1f, 200.0f);
    ASSERT_EQ(fromView.count, 6u);
    // Compared without tolerance: the view must hand its own matrix, tangents and planes to the
    // same construction, not work out similar ones.
    for (uint32_t i = 0; i < 6; ++i)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Vec4_GetLane(fromView.planes[i], lane), Vec4_GetLane(expected.planes[i], lane)) << i;
    // The frustum and the view's own culling agree on spheres along and beside the view.
    const Vec4 forward = Vec4_Neg(view.CameraMatrix.r[2]);
    const Vec4 side = view.CameraMatrix.r[0];
    // The distances fall on both sides of the near plane at 0.1 and the far plane at 200. The
    // sideways factor is multiplied by the distance, so it is a tangent: 0 and 0.5 lie inside tan
    // 35° = 0.70, and 2 lies outside.
    for (const float along : {0.05f, 1.0f, 50.0f, 199.0f, 260.0f})
        for (const float across : {0.0f, 0.5f, 2.0f}) {
            const Vec4 centre =
                Vec4_Add(Vec4_Add(world.r[3], Vec4_Scale(forward, along)), Vec4_Scale(side, across * along));
            EXPECT_EQ(Frustum_IsSphereOutside(fromView, centre, 0.01f),
                      view.IsSphereCulledWorld(centre, 0.01f))
                << along << " " << across;
        }

    camera::View ortho;
    ortho.NegNear = Vec4_Splat(-1.0f);
    ortho.NegFar = Vec4_Splat(-50.0f);
    ortho.PushClient(Camera(70, world, true, 16.0f), 0);
    ortho.Update();
    Frustum boxed, fromProjection;
    // An orthographic view has no tangents to build a frustum from, so its planes must match those
    // taken from the projection matrix.
    Frustum_InitFromCamera(&boxed, ortho);
    Frustum_InitFromProjection(&fromProjection, ortho.CameraMatrix, ortho.Projection);
    for (uint32_t i = 0; i < 6; ++i)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(Vec4_GetLane(boxed.planes[i], lane), Vec4_GetLane(fromProjection.planes[i], lane)) << i;
    // Unlike in the loop above, across is a length here and not a tangent, because the sides are
    // parallel. With a width of 16 they stand 8 units from the axis.
    const auto at = [&](float along, float across) {
        return Vec4_Add(Vec4_Add(world.r[3], Vec4_Scale(forward, along)), Vec4_Scale(side, across));
    };
    EXPECT_FALSE(Frustum_IsSphereOutside(boxed, at(25, 7.5f), 0.1f));
    EXPECT_TRUE(Frustum_IsSphereOutside(boxed, at(25, 8.5f), 0.1f)) << "half the width across";
    EXPECT_TRUE(Frustum_IsSphereOutside(boxed, at(0.5f, 0), 0.1f)) << "nearer than the near plane";
    EXPECT_TRUE(Frustum_IsSphereOutside(boxed, at(51, 0), 0.1f)) << "beyond the far plane";
}

// Culling views' matrices and planes against hand-computed ones: a view at the origin with a
// right-angled lens, and one turned to look along world +x from (10, 2, -3) with tanY 0.5 and
// aspect 2 (its view matrix maps (12, 2, -3) to (0, 0, -2)).
TEST_F(CameraViewTest, TheFourDefaultViewsFillTheTableAndTheList) {
    ASSERT_TRUE(camera::View::CreateDefaultViews());
    std::vector<camera::View*> listed;
    // Follows the links forward from the head; the loop below checks the backward links against
    // the same sequence, so a broken link in either direction shows.
    for (camera::View* v = camera::View_ListHead(); v != nullptr; v = v->listNext) listed.push_back(v);
    ASSERT_EQ(listed.size(), 4u);
    // Linked at the front, the main view first: it is the last of the list.
    const int32_t order[] = {3, 2, 0, 1};
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(camera::GetView(order[i]), listed[i]) << i;
        EXPECT_EQ(listed[i]->listPrev, i == 0 ? nullptr : listed[i - 1]);
    }
    EXPECT_EQ(camera::View::ListBegin().view, listed[0]);
    // Picks the last view of the list as the render view. That is the main view just because it
    // was linked first, so a change in the order of creation would change what is rendered.
    camera::View::FindLast();
    EXPECT_EQ(camera::View_RenderView(), camera::GetView(1));
    EXPECT_TRUE(camera::View::CreateDefaultViews()) << "made once";
    // A second creation has to keep the existing views: slot 0 still holds the address seen
    // before, so pointers taken earlier stay valid.
    EXPECT_EQ(camera::GetView(0), listed[2]);
    // A client pushed on the main view drives it from the next update on.
    camera::Client* c = Camera(60.0f, Turned(0.5f, Vec4_Set(1, 2, 3, 1)));
    ASSERT_TRUE(camera::GetView(1)->PushClient(c, 5));
    // Pushing a client chooses who drives the view, but the camera matrix follows with the update.
    camera::UpdateViews();
    EXPECT_TRUE(Vec4_AlmostEqual(camera::GetView(1)->CameraMatrix.r[3], Vec4_Set(1, 2, 3, 1), 1e-6f, 0));
    clients_.clear(); // a client that goes leaves the views' stacks
    EXPECT_EQ(camera::GetView(1)->CurrentClient, nullptr);
    // The table, the list and the render view all point at the same four objects, so all three
    // must be emptied when these go.
    camera::View::DestroyDefaultViews();
    EXPECT_EQ(camera::GetView(1), nullptr);
    EXPECT_EQ(camera::View_ListHead(), nullptr);
    EXPECT_EQ(camera::View_RenderView(), nullptr);
}

// Without a match the ray starts at the main view's position and points along its backward axis.
// With a match it starts on the main view's near plane and goes through the found camera. In both
// cases direction.w is 0.
TEST_F(CameraViewTest, TheViewRayGoesThroughTheNamedCameraOrBackFromTheMainView) {
    camera::Server server; // its contexts hold the cameras a name finds
    ASSERT_TRUE(camera::View::CreateDefaultViews());
    const Mat44 eye = Turned(0.3f, Vec4_Set(0, 1, 8, 1));
    camera::Client* main = Camera(60.0f, eye);
    camera::GetView(1)->PushClient(main, 0);
    camera::GetView(2)->PushClient(main, 0);
    camera::UpdateViews();
    Vec4 origin, direction;
    camera::Camera_GetViewRay(StringHash64NoCase("CAM_Nobody"), &origin, &direction);
    EXPECT_TRUE(Vec4_AlmostEqual(origin, Vec4_Set(0, 1, 8, 1), 1e-6f, 0));
    EXPECT_TRUE(
        Vec4_AlmostEqual(direction, Vec4_SetW(camera::GetView(1)->CameraMatrix.r[2], Vec4_Zero()), 1e-6f, 0))
        << "a name no camera has: the main view's backward axis";

    // A camera of a context, in front of the main view: the ray from the near plane passes it.
    cameratest::ContextPools pools;
    svrMultiClientParm contextParm{};
    contextParm.typeWord = kSvrContextBit | camera::kServerId;
    camera::Context context(&contextParm, pools.clients, pools.targets);
    auto& record = records_.emplace_back();
    auto& parm = parms_.emplace_back();
    ASSERT_TRUE(dc::InitTypeParm(&parm, camera::kServerId, "CAM_Target", &record, camera::kCameraRecordType));
    // The context returns its general client type, so the cast goes down through goClient to the
    // camera client in two steps.
    auto* target =
        static_cast<camera::Client*>(static_cast<goClient*>(context.AddClientToContext(&parm, nullptr)));
    ASSERT_NE(target, nullptr);
    // The point is given in the main camera's space, 10 units ahead and a little off the axis, and
    // then moved to the world. A ray that merely followed the view axis would miss it by about 1.6
    // units.
    const Vec4 at = Mat44_Transform(Vec4_Set(1.5f, -0.5f, -10.0f, 1.0f), eye);
    target->SetWorldMatrix(Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), at));
    context.activeClientCount = 0;
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(context.ActivateClient(target));
    }
    // The search by name goes through the server's active contexts, so the context is entered by
    // hand.
    server.activeContexts.Append(&context);
    EXPECT_EQ(camera::Camera_FindByHash(StringHash64NoCase("CAM_Target")), target);
    camera::Camera_GetViewRay(StringHash64NoCase("CAM_Target"), &origin, &direction);
    EXPECT_NEAR(Vec4_GetW(direction), 0.0f, 0.0f);
    EXPECT_NEAR(Vec4_GetX(Vec4_Length3(direction)), 1.0f, 1e-5f);
    const Vec4 toTarget = Vec4_Sub(at, origin);
    // The part of the way to the target that lies along the unit direction; what is left after
    // taking it off is the target's distance from the ray.
    const Vec4 along = Vec4_Scale(direction, Vec4_GetX(Vec4_Dot3(toTarget, direction)));
    EXPECT_LT(Vec4_GetX(Vec4_Length3(Vec4_Sub(toTarget, along))), 1e-3f) << "the ray passes the camera";
    const Vec4 eyeToOrigin = Vec4_Sub(origin, eye.r[3]);
    // The third row points backwards, so the sign is turned to get the distance ahead: 0.1, the
    // default near plane.
    EXPECT_NEAR(-Vec4_GetX(Vec4_Dot3(eyeToOrigin, eye.r[2])), 0.1f, 1e-4f) << "it starts on the near plane";
    // The context and its client are taken apart by hand before the locals end. The server must
    // not keep the address of a context that is destroyed before it.
    server.activeContexts.count = 0;
    context.RemoveClient(target);
    clients_.clear();
    camera::View::DestroyDefaultViews();
}

// The field of view is vertical here, unlike a camera record's angle, which sets the tangent
// across. In the second case tanY = 0.5 gives the scale 2 up, and the aspect 2 makes tanX = 1 and
// the scale 1 across.
TEST(CameraCullViewProjection, MatricesAndPlanesOfTwoViews) {
    // Lengths that make the side normals unit vectors: r for planes at 45 degrees, v for normals
    // in the ratio 1 to 2 that tanY = 0.5 gives.
    const float r = std::sqrt(0.5f), v = 1.0f / std::sqrt(5.0f);
    struct Case {
        Mat44 camera;
        float nearDistance, farDistance, fieldOfView, aspect;
        float projection[16], viewProjection[16], planes[6][4];
    };
    // The depth terms are n / (f - n) and f * n / (f - n): 1 / 8 = 0.125 and 9 / 8 = 1.125 for the
    // first view. Planes give values of 0 or more inside: the second view's near plane is x - 12,
    // from the position 10 plus 2, and its far plane is 112 - x.
    const Case cases[] = {
        {Mat44_Identity(),
         1.0f,
         9.0f,
         1.5707964f,
         1.0f,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.125f, -1, 0, 0, 1.125f, 0},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.125f, -1, 0, 0, 1.125f, 0},
         {{r, 0, -r, 0}, {-r, 0, -r, 0}, {0, -r, -r, 0}, {0, r, -r, 0}, {0, 0, 1, 9}, {0, 0, -1, -1}}},
        {Mat44_FromRows(Vec4_Set(0, 0, 1, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(-1, 0, 0, 0),
                        Vec4_Set(10, 2, -3, 1)),
         2.0f,
         102.0f,
         2.0f * std::atan(0.5f),
         2.0f,
         {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0.02f, -1, 0, 0, 2.04f, 0},
         {0, 0, -0.02f, 1, 0, 2, 0, 0, 1, 0, 0, 0, 3, -4, 2.24f, -10},
         {{r, 0, r, -7 * r},
          {r, 0, -r, -13 * r},
          {v, -2 * v, 0, -6 * v},
          {v, 2 * v, 0, -14 * v},
          {-1, 0, 0, 112},
          {1, 0, 0, -12}}},
    };
    for (const Case& c : cases) {
        camera::CullProjection out;
        ASSERT_TRUE(camera_CullViewProjection(c.camera, c.nearDistance, c.farDistance, c.fieldOfView,
                                              c.aspect, &out));
        // The expected matrices are written row by row, so i / 4 is the row and i % 4 the column.
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(Mat44_Get(out.projection, i / 4, i % 4), c.projection[i], 1e-5f)
                << c.nearDistance << " " << i;
            EXPECT_NEAR(Mat44_Get(out.viewProjection, i / 4, i % 4), c.viewProjection[i], 1e-4f)
                << c.nearDistance << " " << i;
        }
        ASSERT_EQ(out.frustum.count, 6u);
        for (int p = 0; p < 6; ++p)
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_NEAR(Vec4_GetLane(out.frustum.planes[p], lane), c.planes[p][lane], 1e-4f)
                    << c.nearDistance << " plane " << p << " lane " << lane;
    }
}

// A lens without a volume writes nothing: each would make the matrices infinite or NaN.
TEST(CameraCullViewProjection, LensesWithoutAVolumeAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The refused cases are a near plane at or behind the eye, a far plane not beyond the near
    // one, an angle of 0 or above pi (3.2), an aspect of 0 or less, NaN in each place and an
    // infinite far plane. NaN fails every ordering comparison, so a check such as x <= 0 alone
    // would let it through.
    const float lenses[][4] = {{0, 10, 1, 1},   {-1, 10, 1, 1},   {2, 2, 1, 1},    {2, 1, 1, 1},
                               {1, 10, 0, 1},   {1, 10, 3.2f, 1}, {1, 10, 1, 0},   {1, 10, 1, -2},
                               {nan, 10, 1, 1}, {1, nan, 1, 1},   {1, 10, nan, 1}, {1, 10, 1, nan},
                               {1, inf, 1, 1}};
    for (const auto& l : lenses) {
        camera::CullProjection out;
        // The 7s and the 99 are marks that no valid result would leave in place. Finding them
        // again shows that the lens was refused before anything was written, so a caller keeps its
        // last good matrices.
        out.projection = Mat44_FromRows(Vec4_Splat(7), Vec4_Splat(7), Vec4_Splat(7), Vec4_Splat(7));
        out.frustum.count = 99;
        EXPECT_FALSE(camera_CullViewProjection(Mat44_Identity(), l[0], l[1], l[2], l[3], &out))
            << l[0] << " " << l[1] << " " << l[2] << " " << l[3];
        EXPECT_EQ(Mat44_Get(out.projection, 0, 0), 7.0f);
        EXPECT_EQ(out.frustum.count, 99u);
    }
}

} // namespace
