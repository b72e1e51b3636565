/*
 * Works out small per-view values: the sub-pixel jitter matrix, an exposure factor, a projection
 * onto a plane in a joint's space and the fade colour. The sample count chosen from camera name
 * and settings goes to the matrix builder, which takes the offset for the current step of a shared
 * atomic counter. The two fade colours are globals that the setters overwrite and the other fade
 * functions read.
 */
#include "render/ren/ren_view.h"

#include "core/math/sample_sequences.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {
std::atomic<uint32_t> g_jitterCounter{0};
} // namespace

uint32_t renJitterSampleCount(const char* cameraName, const renJitterSettings& settings) {
    // The camera name wins over the settings, even over a custom count.
    if (cameraName != nullptr && std::strcmp(cameraName, "MapMenuCam") == 0) return 2;
    // Clamped while still signed, so -5 gives 1 and not a huge unsigned count.
    if (settings.custom) return static_cast<uint32_t>(std::clamp(settings.customCount, 1, 64));
    if (settings.quality >= 50 && settings.quality <= 99) return 8;
    return 4;
}

void renJitterOffset(uint32_t sampleCount, uint32_t k, float* x, float* y) {
    static constexpr float kTwo[2][2] = {{-0.5f, 0.5f}, {0.5f, -0.5f}};
    static constexpr float kThree[3][2] = {{0.0f, -0.625f}, {0.625f, 0.5f}, {-0.625f, 0.5f}};
    static constexpr float kFour[4][2] = {{-0.25f, -0.75f}, {0.75f, -0.25f}, {-0.75f, 0.25f}, {0.25f, 0.75f}};
    const float* pick = nullptr;
    switch (sampleCount) {
    case 0:
    case 1:
        *x = 0.0f;
        *y = 0.0f;
        return;
    case 2:
        pick = kTwo[k & 1];
        break;
    case 3:
        pick = kThree[k % 3];
        break;
    case 4:
        pick = kFour[k & 3];
        break;
    default: {
        const HaltonTables& tables = Halton_Tables();
        // Counts above 64 share the first 64 table entries.
        const uint32_t i = k % std::min(sampleCount, 64u);
        *x = 2.0f * (tables.base3[i] - 0.5f);
        *y = 2.0f * (tables.base2[i] - 0.5f);
        return;
    }
    }
    *x = pick[0];
    *y = pick[1];
}

void renJitter_Build(Mat44* out, float width, float height, bool advance, float* outX, float* outY,
                     uint32_t sampleCount) {
    *out = Mat44_Identity();
    // fetch_add returns the old value, so the added 1 gives this caller its own new step.
    const uint32_t k = advance ? g_jitterCounter.fetch_add(1, std::memory_order_relaxed) + 1
                               : g_jitterCounter.load(std::memory_order_relaxed);
    float x = 0.0f;
    float y = 0.0f;
    if (width > 0.0f && height > 0.0f) renJitterOffset(sampleCount, k, &x, &y);
    if (outX != nullptr) *outX = x * 0.5f;
    if (outY != nullptr) *outY = y * 0.5f;
    // With a 1920 by 1080 view, two samples and k = 1, the offset (0.5, -0.5) gives a translation
    // of (0.5/1920, 0.5/1080).
    if (width > 0.0f && height > 0.0f) out->r[3] = Vec4_Set(x / width, -y / height, 0.0f, 1.0f);
}

uint32_t renJitterCounter() {
    return g_jitterCounter.load(std::memory_order_relaxed);
}
void renSetJitterCounter(uint32_t k) {
    g_jitterCounter.store(k, std::memory_order_relaxed);
}

float renBackgroundExposureScale(float exposure) {
    if (!(exposure > -10.0f)) return 0.0f; // -10, below, and NaN
    // An exposure of 3 gives 8; the cap holds the factor at 1048576.
    return std::exp2(std::min(exposure, 20.0f));
}

void renRiderProjection(const Mat44& joint, Vec4 viewPosition, Vec4* local, Mat44* matrix) {
    const Mat44 inverse = Mat44_Inverse(joint);
    const Vec4 p = Mat44_Transform(Vec4_Set(Vec4_GetLane(viewPosition, 0), Vec4_GetLane(viewPosition, 1),
                                            Vec4_GetLane(viewPosition, 2), 1.0f),
                                   inverse);
    const float px = Vec4_GetLane(p, 0);
    const float py = Vec4_GetLane(p, 1);
    const float pz = Vec4_GetLane(p, 2);
    *local = Vec4_Set(px, py, pz, 1.0f);
    // Projects from p onto the joint-space plane y = 0.3: at that height w is py - 0.3, and x and
    // z come out unchanged after the divide.
    const Mat44 k =
        Mat44_FromRows(Vec4_Set(py - 0.3f, 0.0f, 0.0f, 0.0f), Vec4_Set(-px, 1.0f, -pz, -1.0f),
                       Vec4_Set(0.0f, 0.0f, py - 0.3f, 0.0f), Vec4_Set(0.3f * px, 0.0f, 0.3f * pz, py));
    Mat44::Mul(inverse, *matrix, k);
}

namespace {
float g_fadeA[4] = {};
float g_fadeB[4] = {};
bool AnyAbove0(const float c[4]) {
    return c[0] > 0 || c[1] > 0 || c[2] > 0 || c[3] > 0;
}
} // namespace

void renSetFadeColourA(const float colour[4]) {
    std::memcpy(g_fadeA, colour, sizeof(g_fadeA));
}
void renSetFadeColourB(const float colour[4]) {
    std::memcpy(g_fadeB, colour, sizeof(g_fadeB));
}

// Set 0 takes the larger of the two colours per channel, sets 2 and 3 take A alone, and other
// values, 1 included, give zero.
void renFadeColour(int32_t lightSet, float out[4]) {
    for (int i = 0; i < 4; ++i) {
        if (lightSet == 0)
            out[i] = std::max(g_fadeB[i], g_fadeA[i]);
        else if (lightSet == 2 || lightSet == 3)
            out[i] = g_fadeA[i];
        else
            out[i] = 0.0f;
    }
}
bool renFadeColourAActive() {
    return AnyAbove0(g_fadeA);
}
bool renFadeColourBActive() {
    return AnyAbove0(g_fadeB);
}
