// Camera views: how the rest of the engine sees a camera. A view turns the transform and lens
// of the camera client that drives it into view, projection and screen matrices, side planes
// for sphere culling and the screen maps of on-screen tests and picking. Four views live in a
// global table (1 is the main game view); a small priority stack of camera clients in each
// view decides which client drives it. Row vectors (p × M); view space looks down -z; depth is
// 1 at the near plane and 0 at the far plane. Main thread.
//
//   camera::View view;
//   view.PushClient(client, 10);
//   view.Update();                                    // once a frame, after near/far are set
//   if (view.IsSphereCulledWorld(centre, radius)) ...
//   Frustum planes;
//   Frustum_InitFromCamera(&planes, view);
#pragma once

#include "core/math/frustum.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

namespace camera {

class Client;
class View;

/// What the display and settings code gives the views: the screen in pixels, the wide-screen
/// factor (0..1), the screen-scale percentage (base + the script's "screenScaleUserOffset")
/// and the screen position settings (0..100).
struct ScreenInputs {
    int32_t width = 1280;
    int32_t height = 720;
    float wideScreenFactor = 0.0f;
    int32_t screenScaleBase = 100;
    int32_t screenScaleUserOffset = 0;
    int32_t horizontalPosition = 50;
    int32_t verticalPosition = 50;
};
/// The inputs every view's update reads (written by their owners and by tests).
ScreenInputs& ScreenInputs_Get();
/// width / height; 1 when the height is 0.
float ScreenInputs_Aspect(const ScreenInputs& screen);

/// A render pass that follows a view: NotifyListeners calls each listener of one list first,
/// then each of the other.
class ViewListener {
public:
    virtual ~ViewListener() = default;
    virtual void FirstCall(View& view) = 0;
    virtual void SecondCall(View& view) = 0;
    ViewListener* nextListener = nullptr;
};

struct ClientStackNode {
    ClientStackNode* next;
    ClientStackNode* prev;
    Client* client;
    int32_t priority;
};

/// {minimum x, maximum x, maximum y, minimum y} in normalised device coordinates.
struct ScreenRect {
    float minX, maxX, maxY, minY;
};

class alignas(16) View {
public:
    /// The defaults, nine identity matrices, an empty stack, then one Update.
    View();
    /// Gives the stack's nodes back.
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    /// Tangents, projection, screen adjustment, viewport, camera matrices and side planes from
    /// the driving client (or the defaults without one).
    void Update();

    /// Inserted before the first node of lower or equal priority (the newest first among
    /// equals); the same client may be pushed more than once. False, logged, without memory.
    bool PushClient(Client* client, int32_t priority);
    /// Every node of the client goes.
    void RemoveClient(const Client* client);

    /// A view-space sphere wholly nearer than the near plane, beyond the far plane or outside a
    /// side plane.
    bool IsSphereCulled(float x, float y, float z, float r) const;
    /// The centre goes through ViewMatrix, the radius stays.
    bool IsSphereCulledWorld(Vec4 centre, float r) const;
    bool IsSphereOffScreenRect(const ScreenRect& rect, Vec4 centre, float r) const;
    /// 1 at (cx, cy) in normalised device coordinates, falling linearly to 0 at the screen's
    /// edges; 0 for a culled point.
    float GetOnScreenWeight(Vec4 point, float cx, float cy) const;
    /// (0, 0) top left, (1, 1) bottom right.
    Vec4 WorldToScreenPoint(Vec4 point) const;
    Vec4 WorldToPixel(Vec4 point) const;
    /// (left, right, top, bottom) in pixels.
    Vec4 GetPixelRect() const;
    Vec4 ScreenPointToWorld(float x, float y, float distance) const;

    /// Sets the rectangle in normalised screen units; a rectangle without width or height is
    /// refused (logged): it would make every matrix infinite.
    bool SetRect(float top, float bottom, float left, float right);
    void ResetRect();

    /// List 0 or 1; other indices are refused.
    void AddListener(ViewListener* listener, int32_t list);
    void NotifyListeners();
    void SetListenerModeFromFlags(uint32_t flags);

    View* listNext = nullptr;
    View* listPrev = nullptr;
    Mat44 ViewMatrix;
    Mat44 ViewProjection;
    Mat44 WorldToScreen;
    Mat44 Projection;
    Mat44 ViewToScreen;
    Mat44 CameraMatrix;
    Mat44 InverseProjection;
    Mat44 Viewport;
    Mat44 ScreenAdjust;
    Vec4 DepthParams;
    Vec4 SidePlaneX;
    Vec4 SidePlaneY;
    Vec4 TanX;
    Vec4 TanY;
    Vec4 NegNear;
    Vec4 NegFar;
    Vec4 ScreenTop;
    Vec4 ScreenBottom;
    Vec4 ScreenLeft;
    Vec4 ScreenRight;
    Vec4 ScaleX;
    Vec4 ScaleY;
    bool FixedRatio = false;
    float RatioValue = 1.0f;
    ClientStackNode ClientStack; // sentinel
    Client* CurrentClient = nullptr;
    bool Dirty = true;
    int32_t Kind = 1;
    int32_t Mask = 14335;
    int32_t ListenerMode = 0;
    ViewListener* Listeners[2] = {nullptr, nullptr};
    /// The lens of the last Update: its matrices are orthographic.
    bool Orthographic = false;
};

// Inline: culling loops over many spheres keep the view's planes in registers.
inline bool View::IsSphereCulled(float x, float y, float z, float r) const {
    // Orthographic side planes are parallel: their distance does not grow with depth, so the
    // depth lane is read at depth 1 (-1) instead of the sphere's.
    const float depth = Orthographic ? -1.0f : z;
    const float px = Vec4_GetX(SidePlaneX) * x, pxz = Vec4_GetZ(SidePlaneX) * depth;
    const float py = Vec4_GetY(SidePlaneY) * y, pyz = Vec4_GetZ(SidePlaneY) * depth;
    // Every test is made and the answers added: spheres on both sides of a plane would make a
    // branch per test a guess.
    const int culled = int(z - r >= Vec4_GetX(NegNear)) + int(z + r <= Vec4_GetX(NegFar)) +
                       int(pxz <= px - r) + int(pxz <= -px - r) + int(pyz <= py - r) + int(pyz <= -py - r);
    return culled != 0;
}

inline bool View::IsSphereCulledWorld(Vec4 centre, float r) const {
    // The point's w is 1: the translation row is added as it is (the same sums as a transform).
    const Mat44& m = ViewMatrix;
    const Vec4 xy = Vec4_Add(Vec4_Mul(Vec4_SplatX(centre), m.r[0]), Vec4_Mul(Vec4_SplatY(centre), m.r[1]));
    const Vec4 v = Vec4_Add(Vec4_Add(xy, Vec4_Mul(Vec4_SplatZ(centre), m.r[2])), m.r[3]);
    return IsSphereCulled(Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v), r);
}

/// The global view table, index 0 to 3 (1: the main game view); other indices are ignored
/// (Get answers null).
void SetView(int32_t index, View* view);
View* GetView(int32_t index);

Mat44 BuildPerspectiveProjection(float tanX, float tanY, float negNear, float negFar);
Mat44 BuildOrthoProjection(float width, float height, float negNear, float negFar);
/// Clip space to pixels over the rectangle of the current screen.
Mat44 BuildViewport(float left, float right, float top, float bottom);
void PerspectiveSidePlanes(float tanX, float tanY, Vec4* x, Vec4* y);
void OrthoSidePlanes(float width, float height, Vec4* x, Vec4* y);

} // namespace camera

/// The view volume of a camera view: its projection when its lens is orthographic, else the
/// perspective volume of its camera matrix, tangents and clip distances.
void Frustum_InitFromCamera(Frustum* out, const camera::View& view);
