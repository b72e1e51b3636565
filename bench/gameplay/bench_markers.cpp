// World-marker placement: MarkerPlacement_FramePass over 64 entries of one marker element on
// screen, beside a floor written with GLM that does the work each entry needs: the projection,
// the near and four-edge clip with the corner test, the screen mapping and aspect fit, one 4x4
// local-matrix write and one atomic increment of a generation counter. A second case places a
// mix (half on screen, a quarter off an edge, a quarter behind the camera: edge arrows, whose
// turn takes an arctangent, a sine and a cosine the floor does not). Each case also has a
// floor of the required work: the reads, the screen matrix and the writes each entry cannot
// skip, and the arrows' trigonometry.
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "script/entity_server.h"
#include "ui/ui_frame.h"
#include "ui/world/marker_placement.h"
#include "ui/world/markers.h"
#include "ui/world/world_hooks.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kEntries = 64;

struct Object {
    Mat44 local;
    float alpha;
};
Object g_objects[kEntries * 2 + 4];
int g_next = 0;
std::atomic<uint64_t> g_generation{0};
tMPIcon g_def;
UIMarkerElement g_element;
Vec4 g_anchors[kEntries];
MarkerView g_view;

Mat44 Projection(float tanX, float tanY, float n, float f) {
    const float a = -(f + n) / (f - n), b = -2 * f * n / (f - n);
    return Mat44_FromRows(Vec4_Set(1 / tanX, 0, 0, 0), Vec4_Set(0, 1 / tanY, 0, 0), Vec4_Set(0, 0, a, -1),
                          Vec4_Set(0, 0, b, 0));
}

bool g_mixed = false;

Vec4 AnchorOf(int i) {
    const float t = static_cast<float>(i) / kEntries;
    if (!g_mixed || i % 4 < 2)
        return Vec4_Set(std::sin(t * 6.28f) * 3, std::cos(t * 6.28f) * 2, -10 - t * 20, 1); // on screen
    if (i % 4 == 2) return Vec4_Set(40 + t * 10, t * 4, -8, 1);                             // off the right
    return Vec4_Set(t * 6 - 3, 1, 12 + t * 5, 1);                                           // behind
}

void Setup() {
    static bool done = [] {
        MemConfig* config = Mem_GetConfig();
        config->root = 64;
        config->surfaces = 4;
        config->streaming = 8;
        config->texture = 16;
        config->frame = 8;
        Mem_Startup();
        UiFrameState& ui = UI_FrameState();
        UiBlockPool_Create(&ui.markerEntries, kUiMarkerEntryBytes);
        UiBlockPool_Create(&ui.markerDefs, kUiMarkerDefBytes);
        std::memset(&g_def, 0, sizeof g_def);
        g_def.IconName = 1;
        g_def.BaseScale = 1;
        g_def.MaxScale = 4;
        g_def.Button = kMPIconNoButton;
        g_def.FadeRate = -1;
        g_def.WhereVis = mpicon::kBoth;
        g_def.UseScreenRangeSettings = 1;
        g_def.OffscreenSafetyBounds[0] = g_def.OffscreenSafetyBounds[1] = 0x3B33;
        g_view.valid = g_view.uiCameraReady = true;
        g_view.projection = Projection(1.0f, 0.5625f, 0.1f, 1000.0f);
        g_view.screen = Mat44_FromRows(Vec4_Set(960, 0, 0, 0), Vec4_Set(0, -540, 0, 0), Vec4_Set(0, 0, 1, 0),
                                       Vec4_Set(0, 0, 0, 1));
        static WorldUiHooks h{};
        h.findDef = [](uint64_t, goGameObject*) -> const tMPIcon* { return &g_def; };
        h.spawnObject = [](const tMPIcon*, uint64_t, goGameObject*) {
            return reinterpret_cast<goGameObject*>(&g_objects[g_next++]);
        };
        h.placeObject = [](goGameObject* o, const Mat44& m, float alpha, const tMPIcon*) {
            auto* object = reinterpret_cast<Object*>(o);
            object->local = m;
            object->alpha = alpha;
            g_generation.fetch_add(1, std::memory_order_relaxed);
        };
        h.forEachElement = [](void (*visit)(UIMarkerElement*, void*), void* context) {
            visit(&g_element, context);
        };
        h.view = [](MarkerView* out) {
            *out = g_view;
            return true;
        };
        h.viewPoints = [](Vec4 out[2]) {
            out[0] = Vec4_Set(0, 0, -4, 1);
            out[1] = Vec4_Set(0, 0, 0, 1);
        };
        h.frameTimeStep = [] { return 1.0f / 60.0f; };
        h.elementAnchor = [](UIMarkerElement*, Vec4* out) {
            *out = Vec4_Set(0, 0, -10, 1);
            return true;
        };
        WorldUi_InstallHooks(&h);
        std::memset(static_cast<void*>(&g_element), 0, sizeof g_element);
        g_element.flags = 1;
        g_element.object = reinterpret_cast<goGameObject*>(&g_objects[kEntries * 2 + 2]);
        for (int i = 0; i < kEntries; ++i) {
            g_anchors[i] = AnchorOf(i);
            UIMarkerElement_AddEntry(&g_element, 100 + i, 0, kMPIconNoButton);
        }
        // Each entry's anchor: one joint per entry of the element's object.
        h.jointWorldPosition = [](goGameObject*, int32_t joint, Vec4* out) {
            *out = g_anchors[joint];
            return true;
        };
        WorldUi_InstallHooks(&h);
        int j = 0;
        for (auto* e = static_cast<UIMarkerEntry*>(g_element.uiEntriesFirst); e != nullptr; e = e->next)
            e->joint = j++;
        return true;
    }();
    (void)done;
}

void SetAnchors(bool mixed) {
    g_mixed = mixed;
    for (int i = 0; i < kEntries; ++i) g_anchors[i] = AnchorOf(i);
}

void MarkerPass_ours(benchmark::State& state) {
    Setup();
    SetAnchors(state.range(0) != 0);
    for (auto _ : state) {
        MarkerPlacement_FramePass();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(MarkerPass_ours)->Name("MarkerPlacement64/ours:MarkerPlacement_FramePass")->Arg(0);
BENCHMARK(MarkerPass_ours)->Name("MarkerPlacement64Mixed/ours:MarkerPlacement_FramePass")->Arg(1);

// The floor: the same projection, clip, mapping and writes per entry, in GLM.
struct GlmOut {
    glm::mat4 local;
};
GlmOut g_glmOut[kEntries];
std::atomic<uint64_t> g_glmGeneration{0};

[[gnu::always_inline]] inline bool ClipSegment(glm::vec4& p, glm::vec4& r, const glm::vec4& plane) {
    const float fp = glm::dot(p, plane), fr = glm::dot(r, plane);
    if (fp < 0 && fr < 0) return false;
    if (fp < 0) p = r + (p - r) * (fr / (fr - fp));
    if (fr < 0) r = p + (r - p) * (fp / (fp - fr));
    return true;
}

void MarkerPass_floor(benchmark::State& state) {
    Setup();
    SetAnchors(state.range(0) != 0);
    const glm::mat4 view(1.0f);
    glm::mat4 proj;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            proj[row][column] = Mat44_Get(g_view.projection, row, column);
    glm::vec4 anchors[kEntries];
    for (int i = 0; i < kEntries; ++i) std::memcpy(&anchors[i], &g_anchors[i], sizeof(glm::vec4));
    const glm::mat4 vp = proj * view;
    const glm::vec4 planes[5] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {-1, 0, 0, 1}};
    const float K = 1.0f, A = 16.0f / 9.0f, r = 0.0f;
    for (auto _ : state) {
        const glm::vec4 ref = vp * glm::vec4(0, 0, -4, 1);
        for (int i = 0; i < kEntries; ++i) {
            glm::vec4 p = vp * (anchors[i] + glm::vec4(0, 0.5f, 0, 0));
            if (p.w < 0) p = glm::vec4(p.x, p.w, p.w, -p.w);
            glm::vec4 q = glm::vec4(0, 0, ref.z, ref.w) / ref.w;
            p /= p.w;
            bool placed = true;
            for (const glm::vec4& plane : planes) placed = placed && ClipSegment(p, q, plane);
            if (!placed) continue;
            if (r > 0 && p.y > 1 - r && std::fabs(p.x) > 1 - r) p = glm::normalize(p);
            const float sx = p.x * 960, sy = -p.y * 540;
            glm::mat4 local(1.0f);
            local[3] = glm::vec4(sx / 960 * K, -sy / (A * 540) * K, p.z - 20, 1);
            g_glmOut[i].local = local;
            g_glmGeneration.fetch_add(1, std::memory_order_relaxed);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(MarkerPass_floor)->Name("MarkerPlacement64/floor:glm_project_clip_write")->Arg(0);
BENCHMARK(MarkerPass_floor)->Name("MarkerPlacement64Mixed/floor:glm_project_clip_write")->Arg(1);

// The required floor: the floor above plus the reads and writes each entry cannot skip. The
// entries are a linked list; each anchor is read through the joint hook and each object placed
// through the place hook (which does the matrix write and the generation increment); the screen
// mapping goes through the view's screen matrix with its divide; the entry keeps its placement,
// its visibility bytes and its arrow angle; the icon matrix carries the clamped scale. Edge
// arrows take the arctangent, the angle wrap, the turn limit, a sine, a cosine and the radius.
struct FloorEntry {
    FloorEntry* next;
    int32_t joint;
    uint8_t enabled, onScreen, arrow;
    float arrowAngle;
    glm::vec4 placement;
    goGameObject* icon;
};
FloorEntry g_floorEntries[kEntries];

void MarkerPass_required(benchmark::State& state) {
    Setup();
    SetAnchors(state.range(0) != 0);
    const WorldUiHooks& h = WorldUi();
    for (int i = 0; i < kEntries; ++i) {
        g_floorEntries[i] =
            FloorEntry{i + 1 < kEntries ? &g_floorEntries[i + 1] : nullptr, i, 1, 0, 0, 0.0f, glm::vec4(0),
                       reinterpret_cast<goGameObject*>(&g_objects[i])};
    }
    auto toGlm = [](const Mat44& m) { return glm::make_mat4(reinterpret_cast<const float*>(&m)); };
    // Rows of ours are glm's columns: p' = p.x * r0 + p.y * r1 + ...
    const glm::mat4 vp = toGlm(g_view.projection) * glm::inverse(toGlm(g_view.cameraWorld));
    const glm::mat4 screen = toGlm(g_view.screen);
    const glm::mat4 camera = toGlm(g_view.cameraWorld);
    const glm::vec3 axisX(camera[0]), axisY(camera[1]), axisZ(camera[2]), eye(camera[3]);
    const glm::vec4 planes[5] = {{0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1}, {-1, 0, 0, 1}};
    const float K = 1.0f, inverseHalfWidth = 1.0f / 960, inverseAspectHalfHeight = 1.0f / (16.0f / 9 * 540);
    const float twoOverAspect = 2 / (16.0f / 9), aspectFit = 16.0f / 9 * 0.5625f;
    const float baseScale = g_def.BaseScale, minScale = g_def.MinScale, maxScale = g_def.MaxScale;
    const float c = MPIcon_Half(g_def.OffscreenSafetyBounds[0]),
                d = MPIcon_Half(g_def.OffscreenSafetyBounds[1]) * 0.5f;
    for (auto _ : state) {
        Vec4 points[2];
        h.viewPoints(points);
        glm::vec4 player;
        std::memcpy(&player, &points[0], sizeof player);
        const glm::vec4 ref = vp * glm::vec4(glm::vec3(player), 1);
        const glm::vec4 q0 = glm::vec4(0, 0, ref.z, ref.w) / ref.w;
        const float dt = h.frameTimeStep();
        for (FloorEntry* e = &g_floorEntries[0]; e != nullptr; e = e->next) {
            if (e->enabled == 0) continue;
            Vec4 anchor;
            h.jointWorldPosition(nullptr, e->joint, &anchor);
            glm::vec4 m;
            std::memcpy(&m, &anchor, sizeof m);
            m = glm::vec4(glm::vec3(m) + glm::vec3(0, g_def.WorldSpaceOffset, 0), 1);
            const glm::vec4 clip = vp * m;
            glm::vec4 p = clip;
            if (p.w < 0) p = glm::vec4(p.x, p.w, p.w, -p.w);
            glm::vec4 q = q0;
            p /= p.w;
            const glm::vec4 unclipped = p;
            // Both ends inside: nothing to clip.
            const auto inside = [](const glm::vec4& v) {
                return v.x >= -1 && v.x <= 1 && v.y >= -1 && v.y <= 1 && v.z >= -1;
            };
            bool placed = true;
            if (!inside(p) || !inside(q))
                for (const glm::vec4& plane : planes) placed = placed && ClipSegment(p, q, plane);
            if (!placed) {
                e->onScreen = e->arrow = 0;
                continue;
            }
            const bool onScreen = p == unclipped && clip.w > 0;
            e->onScreen = e->arrow = 1;
            const glm::vec4 s = screen * (clip.w > 0.0001f ? clip : p);
            const float inverseW = std::fabs(s.w) > 0.0001f ? 1 / s.w : 1.0f;
            glm::vec4 Q(
                s.x * inverseW * inverseHalfWidth * K,
                (-s.y * inverseW * inverseAspectHalfHeight + g_def.ScreenSpaceOffset * twoOverAspect) * K,
                s.z * inverseW - 20, 1);
            if (aspectFit > 1) {
                Q.x *= aspectFit;
                Q.y *= aspectFit;
            }
            glm::mat4 local(1.0f);
            float f = 1;
            if (onScreen) {
                local[3] = Q;
            } else {
                f = 1.5f;
                const glm::vec3 g = glm::vec3(m) - (eye - axisZ * 5.0f);
                const float target = 1.5707963f - std::atan2(glm::dot(g, axisX), glm::dot(g, axisY));
                float a = target - e->arrowAngle + 3.14159265f;
                a -= std::floor(a / 6.2831853f) * 6.2831853f;
                a -= 3.14159265f;
                const float limit = 0.17453294f * dt;
                const float v = std::fabs(a) >= 0.08726647f
                                    ? (a > 0 ? target - 0.08726647f : target + 0.08726647f)
                                    : e->arrowAngle + std::min(std::max(a, -limit), limit);
                e->arrowAngle = v;
                const float cv = std::cos(v), sv = std::sin(v);
                const float radius = std::sqrt((d * K * sv) * (d * K * sv) + (c * K * cv) * (c * K * cv));
                local[3] = glm::vec4(radius * cv, radius * sv, 1, 1);
            }
            const float scale = std::min(std::max(f * baseScale, minScale), maxScale);
            e->placement = Q;
            local[0] = glm::vec4(scale, 0, 0, 0);
            local[1] = glm::vec4(0, scale, 0, 0);
            local[2] = glm::vec4(0, 0, scale, 0);
            Mat44 out;
            std::memcpy(&out, glm::value_ptr(local), sizeof out);
            h.placeObject(e->icon, out, 1.0f, &g_def);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}
BENCHMARK(MarkerPass_required)->Name("MarkerPlacement64/floor:required_work")->Arg(0);
BENCHMARK(MarkerPass_required)->Name("MarkerPlacement64Mixed/floor:required_work")->Arg(1);

} // namespace
