/*
 * Works out the matrices, lens tangents and depth terms of a small table of views from the shared
 * screen inputs and the camera client on top of each view's stack, and answers projection
 * questions from them. CreateDefaultViews builds and links the views; UpdateAll then updates every
 * linked view, advances the fade and calls the listeners. The matrices date from the last Update,
 * so a pushed client or a new rectangle reaches them with the next one. Views, list, screen inputs
 * and node pool are file-wide state without locks. Views that hold client nodes must be destroyed
 * before the pool is released.
 */
#include "gameplay/camera/camera_view.h"

#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_context.h"
#include "lua/lua_engine_module.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace camera {

namespace {

constexpr float kDefaultTanX = 0.56723f;
// The horizontal default times 9/16: 0.56723 * 0.5625 = 0.319067, the lens of a 16:9 picture.
constexpr float kDefaultTanY = 0.31906688f;

ScreenInputs g_screen;
View* g_views[kViewTableSize] = {};
MemPool* g_nodePool = nullptr;
// UpdateAll walks this list, while UpdateViews walks the table g_views. SetView changes the table
// alone.
View* g_listHead = nullptr;
// Holds the views that CreateDefaultViews allocated, for DestroyDefaultViews to delete; g_views
// merely points at views and may hold others.
View* g_defaultViews[kViewTableSize] = {};
View* g_renderView = nullptr;
constexpr uint32_t kStackNodePoolSize = 32;

float X(Vec4 v) {
    return Vec4_GetX(v);
}

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}

// Points are row vectors, so the transform a applies first and b second. The translation of a
// matrix sits in row 3.
Mat44 Mul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    return Mat44::Mul(a, out, b);
}

// The node pool is made on first use and lives for the process: in "Root" when the heaps are
// up, so that a package heap current at the first push cannot take it away.
MemPool* NodePool() {
    if (g_nodePool == nullptr) {
        HeapZone* heap = Mem_GetRootHeap();
        if (heap == nullptr) heap = Mem_GetCurrentHeap();
        if (heap != nullptr)
            g_nodePool = Mem_CreatePool(heap, sizeof(ClientStackNode), kStackNodePoolSize, kStackNodePoolSize,
                                        16, 0, 0);
    }
    return g_nodePool;
}

// Orthonormal, each axis keeping the direction of the client's.
Mat44 CameraFrom(const Mat44& world) {
    Mat44 out;
    Mat44_Orthonormalize(&out, world);
    // An axis that came out pointing against the client's is negated in x, y and z; its w is kept.
    for (int i = 0; i < 3; ++i)
        if (Dot3(out.r[i], world.r[i]) < 0.0f)
            out.r[i] = Vec4_SetW(Vec4_Neg(out.r[i]), Vec4_SplatW(out.r[i]));
    return out;
}

// Transposes the rotation and turns the position into -p dotted with each axis, which is an
// inverse only if the axes are orthonormal. With identity axes and a camera at (0, 0, 10), row 3
// becomes (0, 0, -10), so the world origin lands at view z -10, in front of a camera that looks
// down -z.
Mat44 RigidInverse(const Mat44& m) {
    const Vec4 r0 = Vec4_SetW(m.r[0], Vec4_Zero());
    const Vec4 r1 = Vec4_SetW(m.r[1], Vec4_Zero());
    const Vec4 r2 = Vec4_SetW(m.r[2], Vec4_Zero());
    Mat44 t = Mat44_Transpose(Mat44_FromRows(r0, r1, r2, Vec4_UnitW()));
    const Vec4 p = m.r[3];
    t.r[3] = Vec4_Set(-Dot3(p, r0), -Dot3(p, r1), -Dot3(p, r2), 1.0f);
    return t;
}

// Under a perspective matrix w is the distance in front of the camera. It must not be zero, and a
// negative w, from a point behind the camera, mirrors x and y.
Vec4 Projected(Vec4 point, const Mat44& m) {
    const Vec4 clip = Mat44_Transform(Vec4_SetW(point, Vec4_Splat(1.0f)), m);
    return Vec4_Scale(clip, 1.0f / Vec4_GetW(clip));
}

} // namespace

ScreenInputs& ScreenInputs_Get() {
    return g_screen;
}

// A height of zero gives 1, so that Update has an aspect to divide by before the screen size is
// known.
float ScreenInputs_Aspect(const ScreenInputs& screen) {
    return screen.height == 0 ? 1.0f : float(screen.width) / float(screen.height);
}

// Near and far come in negated. Depth runs backwards, 1 at the near plane and 0 at the far one:
// with near 1 and far 101 the terms are 0.01 and 1.01, so z = -1 gives (-0.01 + 1.01) / 1 = 1 and
// z = -101 gives (-1.01 + 1.01) / 101 = 0. Camera_GetViewRay depends on this direction.
Mat44 BuildPerspectiveProjection(float tanX, float tanY, float negNear, float negFar) {
    const float n = -negNear, f = -negFar;
    return Mat44_FromRows(Vec4_Set(1.0f / tanX, 0, 0, 0), Vec4_Set(0, 1.0f / tanY, 0, 0),
                          Vec4_Set(0, 0, n / (f - n), -1.0f), Vec4_Set(0, 0, n * f / (f - n), 0));
}

// Takes full extents, so x = width / 2 maps to 1. Depth again runs from 1 at the near plane to 0
// at the far plane, but w stays 1 and needs no perspective divide.
Mat44 BuildOrthoProjection(float width, float height, float negNear, float negFar) {
    const float n = -negNear, f = -negFar;
    return Mat44_FromRows(Vec4_Set(2.0f / width, 0, 0, 0), Vec4_Set(0, 2.0f / height, 0, 0),
                          Vec4_Set(0, 0, 1.0f / (f - n), 0), Vec4_Set(0, 0, f / (f - n), 1.0f));
}

// Scales to pixels without a translation, so results count from the centre of the rectangle: on a
// screen 1920 wide, x = 1 becomes 960. WorldToScreenPoint and WorldToPixel add the missing half
// themselves. The minus on y makes it grow downwards.
Mat44 BuildViewport(float left, float right, float top, float bottom) {
    const ScreenInputs& screen = g_screen;
    return Mat44_FromRows(Vec4_Set((right - left) * float(screen.width) * 0.5f, 0, 0, 0),
                          Vec4_Set(0, -(bottom - top) * float(screen.height) * 0.5f, 0, 0), Vec4_UnitZ(),
                          Vec4_UnitW());
}

// The dot product of x with a view-space point is positive inside the right-hand plane and zero on
// it. With tanX = 1 and a point at x = 4, z = -10, it is 0.7071 * (10 - 4) = 4.24, the distance to
// the plane.
void PerspectiveSidePlanes(float tanX, float tanY, Vec4* x, Vec4* y) {
    // Both scaled by the horizontal plane's factor.
    const float c = 1.0f / std::sqrt(1.0f + tanX * tanX);
    *x = Vec4_Set(-c, 0, -c * tanX, 0);
    *y = Vec4_Set(0, -c, -c * tanY, 0);
}

// The third component holds minus half the extent here, not a slope as in the perspective case.
// Code that reads the planes has to look at Orthographic to know which it has.
void OrthoSidePlanes(float width, float height, Vec4* x, Vec4* y) {
    *x = Vec4_Set(-1.0f, 0, -width * 0.5f, 0);
    *y = Vec4_Set(0, -1.0f, -height * 0.5f, 0);
}

// The rectangle, scales and clip distances must be set before Update runs in the body, as it reads
// them. The client stack is a ring whose head points at itself when empty, so a view must stay at
// its address: a bytewise copy would still link to the old head.
View::View()
    : ViewMatrix(Mat44_Identity()), ViewProjection(Mat44_Identity()), WorldToScreen(Mat44_Identity()),
      Projection(Mat44_Identity()), ViewToScreen(Mat44_Identity()), CameraMatrix(Mat44_Identity()),
      InverseProjection(Mat44_Identity()), Viewport(Mat44_Identity()), ScreenAdjust(Mat44_Identity()),
      DepthParams(Vec4_Zero()), SidePlaneX(Vec4_Zero()), SidePlaneY(Vec4_Zero()), TanX(Vec4_Zero()),
      TanY(Vec4_Zero()), NegNear(Vec4_Splat(-0.1f)), NegFar(Vec4_Splat(-4000.0f)), ScreenTop(Vec4_Zero()),
      ScreenBottom(Vec4_Splat(1.0f)), ScreenLeft(Vec4_Zero()), ScreenRight(Vec4_Splat(1.0f)),
      ScaleX(Vec4_Splat(1.0f)),
      ScaleY(Vec4_Splat(1.0f)), ClientStack{&ClientStack, &ClientStack, nullptr, 0} {
    Update();
}

// Gives the nodes back to the shared pool, which must still exist if the stack is not empty. The
// clients themselves are not touched.
View::~View() {
    for (ClientStackNode* node = ClientStack.next; node != &ClientStack;) {
        ClientStackNode* next = node->next;
        Mem_PoolFree(g_nodePool, node);
        node = next;
    }
}

void View::Update() {
    const ScreenInputs& screen = g_screen;
    // Height over width of the rectangle in screen fractions, 1 for the full screen. SetRect
    // refuses a rectangle without width, which would divide by zero here.
    const float r = (X(ScreenBottom) - X(ScreenTop)) / (X(ScreenRight) - X(ScreenLeft));
    const float a = ScreenInputs_Aspect(screen);
    const float m = Kind == 1 ? screen.wideScreenFactor : 0.0f;
    Client* client = CurrentClient;
    // Turns a full angle in degrees into half of it in radians: 90 * 0.0055555557 * 1.5707964 =
    // 0.7854, whose tangent is 1.
    const float halfAngle = client != nullptr ? client->GetFov() * 0.0055555557f * 1.5707964f : 0.0f;

    float tanX, tanY;
    // Wider than 16:9, the height is fixed and the width follows the aspect. For 90 degrees, unit
    // scales, a full rectangle and m = 0, tanY is 0.5625, and at an aspect of 2 tanX becomes
    // 1.125. With m = 1 the aspect cancels out and tanX stays at 0.5625 * 2.3333333 = 1.3125.
    if (a * 9.0f > 16.0f) {
        tanY = client != nullptr
                   ? X(ScaleY) * std::tan(halfAngle) * 0.5625f * ((1.0f - m) * a + m * 2.3333333f) / a
                   : kDefaultTanY;
        tanX = X(ScaleX) * tanY / r;
        if (a != 0.0f) tanX *= a;
    } else {
        // At 16:9 or narrower the width is fixed and the height follows: for 90 degrees and m = 0,
        // tanX is 1, and tanY is 0.5625 at 16:9 but 0.75 at 4:3. The factor 1.3125 for m = 1
        // matches the wide branch, so the picture does not jump at the border between them.
        tanX =
            client != nullptr ? X(ScaleX) * std::tan(halfAngle) * (m * 1.3125f + (1.0f - m)) : kDefaultTanX;
        tanY = X(ScaleY) * tanX * r;
        if (a != 0.0f) tanY /= a;
    }
    // Has to follow both branches, as it replaces the tanY they produced.
    if (FixedRatio) tanY = RatioValue * tanX;
    TanX = Vec4_Splat(tanX);
    TanY = Vec4_Splat(tanY);

    // An orthographic lens without a width would make every matrix infinite: the last
    // projection stays.
    const bool ortho = client != nullptr && client->IsOrthographic();
    const float width = ortho ? client->GetOrthoWidth() : 0.0f;
    // Written as a negated comparison so that a NaN width counts as missing too.
    const bool keepProjection = ortho && !(width > 0.0f);
    if (keepProjection && !Orthographic)
        tb::DebugPrintf("camera::View: an orthographic camera without a width; the projection is kept\n");
    if (!keepProjection) {
        Mat44 projection;
        // The width given by the client holds up to 16:9; beyond that the height stays and the
        // width grows. A width of 16 gives 16 by 9 at 16:9 and 18 by 9 at an aspect of 2.
        if (ortho) {
            projection = a * 9.0f > 16.0f ? BuildOrthoProjection(width * 0.5625f * a, width * 0.5625f,
                                                                 X(NegNear), X(NegFar))
                                          : BuildOrthoProjection(width, width / a, X(NegNear), X(NegFar));
        } else {
            projection = BuildPerspectiveProjection(tanX, tanY, X(NegNear), X(NegFar));
        }
        // The sum is limited before scaling, so the picture shrinks to 0.9 at the least: a base of
        // 95 with an offset of 10 is cut from 105 to 100 and gives 1.0.
        const float s =
            float(std::clamp(screen.screenScaleBase + screen.screenScaleUserOffset, 90, 100)) * 0.01f;
        // A position of 50 means no shift, 0 gives -0.1 and 100 gives 0.1 in normalized screen
        // units. The vertical one is negated below, so larger values move the picture down.
        const float ox = float(screen.horizontalPosition) * 0.002f - 0.1f;
        const float oy = float(screen.verticalPosition) * 0.002f - 0.1f;
        // The shift sits in row 3 and is therefore multiplied by w, which the later divide by w
        // cancels: it moves the picture equally at every depth.
        ScreenAdjust = Mat44_FromRows(Vec4_Set(s, 0, 0, 0), Vec4_Set(0, s, 0, 0), Vec4_UnitZ(),
                                      Vec4_Set(ox, -oy, 0, 1.0f));
        // With the adjustment baked in, InverseProjection takes it out again, as do the matrices
        // derived from Projection when they are inverted.
        Projection = Mul(projection, ScreenAdjust);
        InverseProjection = Mat44_Inverse(Projection);
        if (ortho) {
            OrthoSidePlanes(width, width / a, &SidePlaneX, &SidePlaneY);
        } else {
            PerspectiveSidePlanes(tanX, tanY, &SidePlaneX, &SidePlaneY);
        }
        Orthographic = ortho;
    }
    // Stands outside the projection branch, so a changed rectangle takes effect even while the old
    // projection is kept.
    Viewport = BuildViewport(X(ScreenLeft), X(ScreenRight), X(ScreenTop), X(ScreenBottom));

    // Without a client the camera stands at the world origin with identity axes.
    Mat44 world = Mat44_Identity();
    if (client != nullptr) client->transform.GetWorldMatrix(&world);
    // Scale in the client's world matrix has to be removed first, since RigidInverse needs
    // orthonormal axes.
    CameraMatrix = CameraFrom(world);
    ViewMatrix = RigidInverse(CameraMatrix);
    ViewProjection = Mul(ViewMatrix, Projection);
    WorldToScreen = Mul(ViewProjection, Viewport);
    ViewToScreen = Mul(Projection, Viewport);
    // This term is -1 for a perspective projection and 0 for an orthographic one, where dividing
    // by 1 leaves the depth terms as they are.
    float p23 = Mat44_Get(Projection, 2, 3);
    if (p23 == 0.0f) p23 = 1.0f;
    // Lets a depth value be turned back into view z without a matrix. In the perspective case z =
    // w / (depth - z term): near 1 and far 101 store -0.01 and -1.01, so depth 1 gives -1.01 /
    // 1.01 = -1.
    DepthParams = Vec4_Set(1.0f / Mat44_Get(Projection, 0, 0), 1.0f / Mat44_Get(Projection, 1, 1),
                           Mat44_Get(Projection, 2, 2) / p23, Mat44_Get(Projection, 3, 2) / p23);
}

// Keeps the stack sorted by falling priority, with the newest first among equals: pushing another
// 3 onto 5, 3 gives 5, new 3, old 3. The front client becomes current. A client pushed twice has
// two nodes. The view does not own it, and Update calls into it, so it must be removed before it
// is destroyed. On failure the stack is unchanged.
bool View::PushClient(Client* client, int32_t priority) {
    MemPool* pool = NodePool();
    void* memory = pool != nullptr ? Mem_PoolAlloc(pool) : nullptr;
    if (memory == nullptr) {
        tb::DebugPrintf("camera::View: no node for a camera client of priority %d\n", priority);
        return false;
    }
    ClientStackNode* before = ClientStack.next;
    while (before != &ClientStack && before->priority > priority) before = before->next;
    auto* node = new (memory) ClientStackNode{before, before->prev, client, priority};
    // The old predecessor is reached through before->prev, so this link must be set before that
    // pointer is overwritten. In an empty stack both neighbours are the head.
    before->prev->next = node;
    before->prev = node;
    CurrentClient = ClientStack.next->client;
    return true;
}

// Drops every node of the client, not just the first, then makes the highest remaining one
// current, or none. A client that is not on the stack changes nothing.
void View::RemoveClient(const Client* client) {
    for (ClientStackNode* node = ClientStack.next; node != &ClientStack;) {
        ClientStackNode* next = node->next;
        if (node->client == client) {
            node->prev->next = next;
            next->prev = node->prev;
            Mem_PoolFree(g_nodePool, node);
        }
        node = next;
    }
    CurrentClient = ClientStack.next != &ClientStack ? ClientStack.next->client : nullptr;
}

// The rectangle is in normalized coordinates. The radius is applied before the divide by w: clip x
// 2, w 10 and radius 1 span 0.1 to 0.3. Touching an edge still counts as on the rectangle.
bool View::IsSphereOffScreenRect(const ScreenRect& rect, Vec4 centre, float r) const {
    if (IsSphereCulledWorld(centre, r)) return true;
    const Vec4 clip = Mat44_Transform(Vec4_SetW(centre, Vec4_Splat(1.0f)), ViewProjection);
    const float w = Vec4_GetW(clip);
    const float lowX = (Vec4_GetX(clip) - r) / w, lowY = (Vec4_GetY(clip) - r) / w;
    const float highX = (Vec4_GetX(clip) + r) / w, highY = (Vec4_GetY(clip) + r) / w;
    return lowY > rect.maxY || lowX > rect.maxX || highY < rect.minY || highX < rect.minX;
}

// Gives 1 at the centre (cx, cy) and falls to 0 at the screen edge, whichever axis is closer to
// its edge deciding. Each side is measured by its own length: with a centre of 0.5, both 0.75 and
// -0.25 are halfway out and weigh 0.5. The centre is in normalized coordinates.
float View::GetOnScreenWeight(Vec4 point, float cx, float cy) const {
    if (IsSphereCulledWorld(point, 0.0f)) return 0.0f;
    const Vec4 ndc = Projected(point, ViewProjection);
    const auto share = [](float v, float c) { return v > c ? (v - c) / (1.0f - c) : (c - v) / (c + 1.0f); };
    const float h = std::max(share(Vec4_GetX(ndc), cx), share(Vec4_GetY(ndc), cy));
    return std::max(0.0f, 1.0f - h);
}

// Answers fractions of the view's rectangle with (0, 0) at its top left: on a full 1920-wide
// screen a projected x of -480 gives -480 / 1920 + 0.5 = 0.25. z is the depth, 1 at the near
// plane.
Vec4 View::WorldToScreenPoint(Vec4 point) const {
    const ScreenInputs& screen = g_screen;
    const Vec4 p = Projected(point, WorldToScreen);
    const float x = Vec4_GetX(p) / (float(screen.width) * (X(ScreenRight) - X(ScreenLeft))) + 0.5f;
    // The viewport already turns y downwards; flipping again would put the top at 1.
    const float y = Vec4_GetY(p) / (float(screen.height) * (X(ScreenBottom) - X(ScreenTop))) + 0.5f;
    return Vec4_Set(x, y, Vec4_GetZ(p), 1.0f);
}

// Pixels count from the top left corner of the view's rectangle, not of the screen: for a
// rectangle over the right half of a 1920-wide screen, its centre is x = 480.
Vec4 View::WorldToPixel(Vec4 point) const {
    const ScreenInputs& screen = g_screen;
    const Vec4 p = Projected(point, WorldToScreen);
    return Vec4_Set(Vec4_GetX(p) + float(screen.width) * (X(ScreenRight) - X(ScreenLeft)) * 0.5f,
                    Vec4_GetY(p) + float(screen.height) * (X(ScreenBottom) - X(ScreenTop)) * 0.5f,
                    Vec4_GetZ(p), 1.0f);
}

Vec4 View::GetPixelRect() const {
    const float w = float(g_screen.width), h = float(g_screen.height);
    return Vec4_Set(w * X(ScreenLeft), w * X(ScreenRight), h * X(ScreenTop), h * X(ScreenBottom));
}

// x and y run from -1 to 1 with y upwards. The w of 0 keeps the camera's position out of the
// rotated direction, so it can be normalized before the position is added. The distance counts
// along the ray, not along the view axis.
Vec4 View::ScreenPointToWorld(float x, float y, float distance) const {
    const float n = -X(NegNear);
    const Vec4 local = Vec4_Set(x * n * X(TanX), y * n * X(TanY), -n, 0.0f);
    const Vec4 world = Mat44_Transform(local, CameraMatrix);
    return Vec4_Add(Vec4_Scale(Vec4_Normalize3(world), distance),
                    Vec4_SetW(CameraMatrix.r[3], Vec4_Splat(1.0f)));
}

// Width and height are divisors in Update and WorldToScreenPoint, hence the refusal, which leaves
// the old rectangle in place.
bool View::SetRect(float top, float bottom, float left, float right) {
    if (!(bottom != top) || !(right != left)) {
        tb::DebugPrintf("camera::View: a screen rectangle without width or height is refused\n");
        return false;
    }
    ScreenTop = Vec4_Splat(top);
    ScreenBottom = Vec4_Splat(bottom);
    ScreenLeft = Vec4_Splat(left);
    ScreenRight = Vec4_Splat(right);
    return true;
}

// Also puts the lens scales back to 1, not just the rectangle.
void View::ResetRect() {
    ScreenTop = ScreenLeft = Vec4_Zero();
    ScreenBottom = ScreenRight = ScaleX = ScaleY = Vec4_Splat(1.0f);
}

// Appends, so listeners are called in the order they were added. A listener has a single link and
// must not be on a list already, as clearing that link would cut off those behind it.
void View::AddListener(ViewListener* listener, int32_t list) {
    if (listener == nullptr || list < 0 || list > 1) return;
    ViewListener** at = &Listeners[list];
    while (*at != nullptr) at = &(*at)->nextListener;
    listener->nextListener = nullptr;
    *at = listener;
}

// Kind 1 gives list 0 the first call and list 1 the second; kind 4 swaps the lists and shows mode
// 1 meanwhile. The old mode is put back at the end, which also undoes a change made by a listener.
// A listener must survive its own call, since its link is read afterwards.
void View::NotifyListeners() {
    if (Kind != 1 && Kind != 4) return;
    const int32_t saved = ListenerMode;
    const int32_t first = Kind == 1 ? 0 : 1;
    if (Kind == 4) ListenerMode = 1;
    for (ViewListener* l = Listeners[first]; l != nullptr; l = l->nextListener) l->FirstCall(*this);
    for (ViewListener* l = Listeners[1 - first]; l != nullptr; l = l->nextListener) l->SecondCall(*this);
    ListenerMode = saved;
}

// The tests go by precedence: flags 0x3 give 0 because bit 0 wins over bit 1, and 0xA give 2. Mode
// 1 is not produced here; NotifyListeners sets it for kind 4.
void View::SetListenerModeFromFlags(uint32_t flags) {
    if ((flags & 0x5u) != 0)
        ListenerMode = 0;
    else if ((flags & 0x2u) != 0)
        ListenerMode = 2;
    else if ((flags & 0x8u) != 0)
        ListenerMode = 3;
    else
        ListenerMode = 0;
}

bool View::CreateDefaultViews() {
    if (g_defaultViews[0] != nullptr) return true;
    if (NodePool() == nullptr) {
        tb::DebugPrintf("camera::View: no pool for the views' client stacks\n");
        return false;
    }
    HeapZone* root = Mem_GetRootHeap();
    for (int32_t i = 0; i < kViewTableSize; ++i) {
        // The root heap is made current so that a view does not land in a package heap that may go
        // away. The scope is popped before the null test to stay balanced when the allocation
        // fails.
        if (root != nullptr) Mem_PushHeap(root);
        View* view = new (std::nothrow) View;
        if (root != nullptr) Mem_PopHeapScope();
        if (view == nullptr) {
            tb::DebugPrintf("camera::View: no memory for view %d\n", i);
            return false;
        }
        g_defaultViews[i] = view;
        SetView(i, view);
    }
    // Linked at the front, the main view first: it ends last, where the render view is found
    // and where its effect triggers win over the other views'.
    constexpr int32_t kLinkOrder[kViewTableSize] = {1, 0, 2, 3};
    for (int32_t index : kLinkOrder) {
        View* view = g_defaultViews[index];
        if (index == 1) {
            view->Kind = 1;
            view->ChainIndex = 0;
        }
        view->listPrev = nullptr;
        // Inserting 1, 0, 2, 3 at the front makes the list read 3, 2, 0, 1.
        view->listNext = g_listHead;
        if (g_listHead != nullptr) g_listHead->listPrev = view;
        g_listHead = view;
    }
    return true;
}

View::ListIterator View::ListBegin() {
    return {&g_listHead, g_listHead};
}

// Remembers the list's end at this moment, view 1 after CreateDefaultViews, or null for an empty
// list. It has to run again when the list changes.
void View::FindLast() {
    View* last = g_listHead;
    while (last != nullptr && last->listNext != nullptr) last = last->listNext;
    g_renderView = last;
}

// Every view is updated before the first listener runs, so a listener may read any linked view and
// find this frame's matrices and fade.
void View::UpdateAll(float timeStep) {
    for (View* view = g_listHead; view != nullptr; view = view->listNext) view->Update();
    // Scripts hold combat up by asking every frame; the request lasts one update.
    if (LuaEngine_TakeInCombat()) ViewFade_Request();
    ViewFade_Advance(timeStep);
    for (View* view = g_listHead; view != nullptr; view = view->listNext) view->NotifyListeners();
}

namespace {

constexpr uint32_t kFollowerFlags = kGoFlagSpecial12 | kGoFlagSpecial13;

bool PlaceFollower(goGameObject* object, void* user) {
    const Vec4 camera = *static_cast<const Vec4*>(user);
    const uint32_t flags = object->flags & kFollowerFlags;
    if (flags == 0) return true;
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    Vec4 wanted = camera;
    // With both flags the object keeps its own height: a camera at (10, 5, 20) and an object at
    // height 2 give (10, 2, 20). With one flag it takes the camera's position whole.
    if (flags == kFollowerFlags)
        wanted = Vec4_Set(Vec4_GetX(camera), Vec4_GetY(world.r[3]), Vec4_GetZ(camera), 1.0f);
    Mat44 parent;
    object->transform.node.GetParentWorldMatrix(&parent, true);
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, parent);
    // The stored row is relative to the parent, so the wanted world position goes through the
    // parent's inverse. Replacing that row alone leaves the object's rotation as it was.
    const Vec4 local =
        Mat44_Transform(Vec4_Set(Vec4_GetX(wanted), Vec4_GetY(wanted), Vec4_GetZ(wanted), 1.0f), inverse);
    object->transform.local.r[3] = Vec4_Set(Vec4_GetX(local), Vec4_GetY(local), Vec4_GetZ(local), 1.0f);
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
    return true;
}

bool ResetFollower(goGameObject* object, void*) {
    if ((object->flags & kFollowerFlags) == 0) return true;
    object->transform.local.r[3] = Vec4_Set(0, 0, 0, 1);
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
    return true;
}

} // namespace

// Takes the position from the main view's CameraMatrix, so it belongs after the update of the
// views; earlier it would place objects at the last frame's camera.
void View::UpdateFollowers() {
    const View* main = GetView(1);
    if (main == nullptr) return;
    Vec4 camera = Vec4_Set(Vec4_GetX(main->CameraMatrix.r[3]), Vec4_GetY(main->CameraMatrix.r[3]),
                           Vec4_GetZ(main->CameraMatrix.r[3]), 1.0f);
    goGameObject_ForEachSpecial(&PlaceFollower, &camera);
}

void View::ResetFollowers() {
    goGameObject_ForEachSpecial(&ResetFollower, nullptr);
}

void View::DestroyDefaultViews() {
    for (int32_t i = 0; i < kViewTableSize; ++i) {
        View* view = g_defaultViews[i];
        if (view == nullptr) continue;
        // The slot is cleared only if it still holds this view, so one that SetView put there
        // since stays.
        if (GetView(i) == view) SetView(i, nullptr);
        if (view->listPrev != nullptr)
            view->listPrev->listNext = view->listNext;
        else if (g_listHead == view)
            g_listHead = view->listNext;
        if (view->listNext != nullptr) view->listNext->listPrev = view->listPrev;
        delete view;
        g_defaultViews[i] = nullptr;
        if (g_renderView == view) g_renderView = nullptr;
    }
}

ViewFade& View_Fade() {
    static ViewFade fade;
    return fade;
}

void ViewFade_Request() {
    View_Fade().requested = true;
}

// Rises to 1 within 0.5 of the time step's unit and falls back within 1. When the direction
// changes, progress is recomputed to continue from the current output: at 0.6 a fall starts from
// progress 0.4, and a step of 0.1 gives 0.5. The request is cleared each time, so it must be
// renewed before every advance to hold the fade up.
void ViewFade_Advance(float timeStep) {
    ViewFade& f = View_Fade();
    const bool raised = f.requested;
    if (raised != f.wasRequested) f.progress = raised ? f.output * 0.5f : 1.0f - f.output;
    f.progress = std::min(f.progress + timeStep, raised ? 0.5f : 1.0f);
    f.output = raised ? 2.0f * f.progress : 1.0f - f.progress;
    f.wasRequested = raised;
    f.requested = false;
}

// Views and RemoveClient return nodes to this pool, so stacks must be empty by now. The null lets
// NodePool make a new one later.
void View_ReleaseNodePool() {
    if (g_nodePool != nullptr) Mem_DestroyPool(g_nodePool);
    g_nodePool = nullptr;
}

View* View_ListHead() {
    return g_listHead;
}

View* View_RenderView() {
    return g_renderView;
}

// Goes by the table instead of the list and leaves the fade alone. A view set in two slots is
// updated and notified twice.
void UpdateViews() {
    for (int32_t i = 0; i < kViewTableSize; ++i)
        if (View* view = GetView(i)) view->Update();
    for (int32_t i = 0; i < kViewTableSize; ++i)
        if (View* view = GetView(i)) view->NotifyListeners();
}

// Answers the first match in context order. A hash of 0 stands for no name and finds nothing.
Client* Camera_FindByHash(uint64_t nameHash) {
    Server* server = Server_Get();
    if (server == nullptr || nameHash == 0) return nullptr;
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        auto* context = static_cast<Context*>(server->activeContexts.entries[i]);
        for (auto* chunk = context->active.stacks[kClientKindCamera].First(); chunk != nullptr;
             chunk = chunk->newer)
            for (uint32_t k = 0; k < chunk->count; ++k) {
                // The cast goes through each type in turn because the stored pointer is to
                // svrClientList; casting the raw pointer straight to Client would skip any base
                // offset.
                auto* camera = static_cast<Client*>(
                    static_cast<goClient*>(static_cast<svrClientList*>(chunk->items[k])));
                if (camera->nameHash == nameHash) return camera;
            }
    }
    return nullptr;
}

void Camera_GetViewRay(uint64_t nameHash, Vec4* origin, Vec4* direction) {
    const View* main = GetView(1);
    if (main == nullptr) {
        *origin = Vec4_Zero();
        *direction = Vec4_Set(0, 0, -1, 0);
        return;
    }
    Client* camera = Camera_FindByHash(nameHash);
    // View 2, when set, decides where the camera appears on screen; the ray back into the world
    // always uses the main view.
    const View* projecting = GetView(2) != nullptr ? GetView(2) : main;
    if (camera == nullptr) {
        *origin = Vec4_SetW(main->CameraMatrix.r[3], Vec4_Splat(1.0f));
        *direction = Vec4_SetW(main->CameraMatrix.r[2], Vec4_Zero());
        return;
    }
    Mat44 world;
    camera->transform.GetWorldMatrix(&world);
    const Vec4 screen = projecting->WorldToScreenPoint(world.r[3]);
    // Turns top-left fractions into normalized coordinates with y upwards: (0.25, 0.25) becomes
    // (-0.5, 0.5).
    const float x = 2.0f * Vec4_GetX(screen) - 1.0f, y = 1.0f - 2.0f * Vec4_GetY(screen);
    // Depth is 1 at the near plane and 0 at the far plane; each point divided by its w.
    const auto unproject = [&](float depth) {
        const Vec4 view = Mat44_Transform(Vec4_Set(x, y, depth, 1.0f), main->InverseProjection);
        const Vec4 local = Vec4_Scale(view, 1.0f / Vec4_GetW(view));
        return Mat44_Transform(Vec4_SetW(local, Vec4_Splat(1.0f)), main->CameraMatrix);
    };
    const Vec4 nearPoint = unproject(1.0f), farPoint = unproject(0.0f);
    *origin = Vec4_SetW(nearPoint, Vec4_Splat(1.0f));
    *direction = Vec4_SetW(Vec4_Normalize3(Vec4_Sub(farPoint, nearPoint)), Vec4_Zero());
}

// An index outside the table is ignored. The table does not own the view, and the caller keeps it
// alive while it is set.
void SetView(int32_t index, View* view) {
    if (index >= 0 && index < kViewTableSize) g_views[index] = view;
}

View* GetView(int32_t index) {
    return index >= 0 && index < kViewTableSize ? g_views[index] : nullptr;
}

} // namespace camera

// An orthographic view has no opening angle, so its planes come from the projection matrix. The
// perspective case negates the stored distances, as a NegNear of -0.1 means a near plane at 0.1.
void Frustum_InitFromCamera(Frustum* out, const camera::View& view) {
    if (view.Orthographic) {
        Frustum_InitFromProjection(out, view.CameraMatrix, view.Projection);
        return;
    }
    Frustum_InitPerspective(out, view.CameraMatrix, Vec4_GetX(view.TanX), Vec4_GetX(view.TanY),
                            -Vec4_GetX(view.NegNear), -Vec4_GetX(view.NegFar));
}

// The field of view is the full vertical angle in radians, unlike the horizontal degrees of
// View::Update: 1.5708 with an aspect of 2 gives tanY = 1 and tanX = 2. The camera matrix must be
// orthonormal for RigidInverse. On failure the output is left untouched.
bool camera_CullViewProjection(const Mat44& camera, float nearDistance, float farDistance, float fieldOfView,
                               float aspect, camera::CullProjection* out) {
    // Written so that a NaN fails every test.
    const bool lens = nearDistance > 0.0f && farDistance > nearDistance && fieldOfView > 0.0f &&
                      fieldOfView < 3.14159265f && aspect > 0.0f && farDistance <= 3.0e38f;
    if (!lens) {
        tb::DebugPrintf(
            "camera_CullViewProjection: no volume (near %g, far %g, field of view %g, aspect %g)\n",
            double(nearDistance), double(farDistance), double(fieldOfView), double(aspect));
        return false;
    }
    const float tanY = std::tan(0.5f * fieldOfView);
    const float tanX = tanY * aspect;
    out->projection = camera::BuildPerspectiveProjection(tanX, tanY, -nearDistance, -farDistance);
    out->viewProjection = camera::Mul(camera::RigidInverse(camera), out->projection);
    Frustum_InitPerspective(&out->frustum, camera, tanX, tanY, nearDistance, farDistance);
    return true;
}
