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
    /// The renderer's four views (CameraViews_Create): the stack-node pool (32 nodes, alignment
    /// 16) first, then views 0 to 3, each entered in the view table and linked at the front of
    /// the global list of views, the main view (1, normal kind, chain index 0) first, so that it
    /// ends last: the list runs 3, 2, 0, 1. False (logged) when one cannot be made; later calls
    /// do nothing.
    static bool CreateDefaultViews();
    /// {list head, first view}: walk with `view = view->listNext`.
    struct ListIterator {
        View* const* head;
        View* view;
    };
    static ListIterator ListBegin();
    /// The render view becomes the last view of the list (the main view); null without views.
    static void FindLast();
    /// The frame's view work after the near/far blend (the caller runs renViewNearFar_Update
    /// first): every view updated in list order, the combat factor advanced by the time step,
    /// then each view's listeners (the post-effect processes) told in list order.
    static void UpdateAll(float timeStep);
    /// Places the camera-following objects (flags 0x1000, 0x2000) at the main view's camera:
    /// with one flag at its position, with both at its x and z and their own height.
    static void UpdateFollowers();
    /// Their local translation back to the origin of their parent, between frames.
    static void ResetFollowers();
    /// Takes the four views out of the table and the list and destroys them.
    static void DestroyDefaultViews();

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
    /// IsSphereCulled of a view-space centre's x, y and z lanes.
    bool IsSphereCulledView(Vec4 centre, float r) const;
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
    /// Whether the view shows its camera: the camera blender hides views 0 and 1 until it runs.
    bool Visible = true;
    /// Which post-effect chain and effect-trigger slot the view uses (0 or 1; 2 and 3 for the
    /// special kinds, which have no trigger slot).
    int32_t ChainIndex = 0;
    bool Enabled = true;
};

// Inline: culling loops over many spheres keep the view's planes in registers.
inline bool View::IsSphereCulledView(Vec4 v, float r) const {
    // The six tests side by side, each with the operands of its scalar form: (near, far) and
    // the four sides (pxz against px - r, -px - r; pyz against py - r, -py - r).
    const __m128 rr = _mm_set1_ps(r);
    const __m128 z = _mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(2, 2, 2, 2));
    // Orthographic side planes are parallel: their distance does not grow with depth, so the
    // depth lane is read at depth 1 (-1) instead of the sphere's.
    const __m128 depth = Orthographic ? _mm_set1_ps(-1.0f) : z;
    const __m128 sx = SidePlaneX.m, sy = SidePlaneY.m;
    const __m128 scale = _mm_xor_ps(_mm_shuffle_ps(sx, sy, _MM_SHUFFLE(1, 1, 0, 0)),
                                    _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f)); // sxx, -sxx, syy, -syy
    const __m128 xxyy = _mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(1, 1, 0, 0));
    const __m128 limits = _mm_sub_ps(_mm_mul_ps(scale, xxyy), rr);
    const __m128 along = _mm_mul_ps(_mm_shuffle_ps(sx, sy, _MM_SHUFFLE(2, 2, 2, 2)), depth);
    const int sides = _mm_movemask_ps(_mm_cmple_ps(along, limits));
    // Lane 0: NegNear <= z - r; lane 1: z + r <= NegFar.
    const __m128 zr = _mm_add_ps(z, _mm_set_ps(0.0f, 0.0f, r, -r));
    const __m128 clip = _mm_unpacklo_ps(NegNear.m, NegFar.m); // near, far, near, far
    const __m128 low =
        _mm_shuffle_ps(_mm_unpacklo_ps(clip, zr), clip, _MM_SHUFFLE(3, 2, 3, 0)); // near, z + r
    const __m128 high =
        _mm_shuffle_ps(_mm_unpacklo_ps(zr, clip), clip, _MM_SHUFFLE(3, 2, 3, 0)); // z - r, far
    const int clipped = _mm_movemask_ps(_mm_cmple_ps(low, high)) & 0x3;
    return (sides | clipped) != 0;
}

inline bool View::IsSphereCulled(float x, float y, float z, float r) const {
    return IsSphereCulledView(Vec4_Set(x, y, z, 0.0f), r);
}

inline bool View::IsSphereCulledWorld(Vec4 centre, float r) const {
    // The point's w is 1: the translation row is added as it is (the same sums as a transform).
    const Mat44& m = ViewMatrix;
    const Vec4 xy = Vec4_Add(Vec4_Mul(Vec4_SplatX(centre), m.r[0]), Vec4_Mul(Vec4_SplatY(centre), m.r[1]));
    const Vec4 v = Vec4_Add(Vec4_Add(xy, Vec4_Mul(Vec4_SplatZ(centre), m.r[2])), m.r[3]);
    return IsSphereCulledView(v, r);
}

/// The global view table, index 0 to 3 (1: the main game view); other indices are ignored
/// (Get answers null).
constexpr int32_t kViewTableSize = 4;
void SetView(int32_t index, View* view);
View* GetView(int32_t index);
/// The view fade: its progress grows by the time step up to 0.5 while the fade was asked for this
/// frame (the output 2 × progress) and up to 1 otherwise (the output 1 − progress); a change of
/// request restarts the progress from the current output. The request holds for one frame.
struct ViewFade {
    float progress = 1.0f;
    float output = 0.0f;
    bool requested = false;
    bool wasRequested = false;
};
ViewFade& View_Fade();
void ViewFade_Request();
void ViewFade_Advance(float timeStep);

/// Gives the client stacks' node pool back (at exit, once no view holds a node); the next push
/// makes a new one.
void View_ReleaseNodePool();
/// The first view of the global list of views (ListLinks), null when there is none.
View* View_ListHead();
/// The view per-view code of other subsystems reads (View::FindLast); null before.
View* View_RenderView();
/// The combat factor (0..1) of the view fade: scripts hold it up with SetInCombat.
inline float View_CombatFactor() {
    return View_Fade().output;
}
/// Every view of the table: updated, then (kinds 1 and 4) their listeners told.
void UpdateViews();

/// The view ray toward the camera of that name hash: its position projected through view 2,
/// then the main view's world points through that screen point at the near and far planes
/// (origin the near one, direction the unit way to the far one, w 0). For a name no camera
/// has: the main view's position and backward axis. Without a main view: zero origin, -z.
void Camera_GetViewRay(uint64_t nameHash, Vec4* origin, Vec4* direction);
/// The first camera client of that name hash, over the camera contexts in order and their
/// clients; null when none.
Client* Camera_FindByHash(uint64_t nameHash);

Mat44 BuildPerspectiveProjection(float tanX, float tanY, float negNear, float negFar);
Mat44 BuildOrthoProjection(float width, float height, float negNear, float negFar);
/// Clip space to pixels over the rectangle of the current screen.
Mat44 BuildViewport(float left, float right, float top, float bottom);
void PerspectiveSidePlanes(float tanX, float tanY, Vec4* x, Vec4* y);
void OrthoSidePlanes(float width, float height, Vec4* x, Vec4* y);

/// A culling view's matrices and planes (the renderer culls against them besides the camera's).
struct CullProjection {
    Mat44 projection;     // depth 1 at the near distance, 0 at the far one
    Mat44 viewProjection; // world to clip: the camera's inverse, then the projection
    Frustum frustum;      // the perspective volume (Frustum_InitPerspective)
};

} // namespace camera

/// The view volume of a camera view: its projection when its lens is orthographic, else the
/// perspective volume of its camera matrix, tangents and clip distances.
void Frustum_InitFromCamera(Frustum* out, const camera::View& view);
/// From a culling view's camera (axes and position rows, looking along -z), near and far
/// distances, vertical field of view (radians) and aspect (width / height). False, logged and
/// nothing written for a lens without a volume: near not above 0, far not beyond near, the field
/// of view outside (0, pi) or the aspect not above 0 (each would make the matrices infinite).
bool camera_CullViewProjection(const Mat44& camera, float nearDistance, float farDistance, float fieldOfView,
                               float aspect, camera::CullProjection* out);
