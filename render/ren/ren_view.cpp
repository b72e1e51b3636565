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
    if (cameraName != nullptr && std::strcmp(cameraName, "MapMenuCam") == 0) return 2;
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
    const uint32_t k = advance ? g_jitterCounter.fetch_add(1, std::memory_order_relaxed) + 1
                               : g_jitterCounter.load(std::memory_order_relaxed);
    float x = 0.0f;
    float y = 0.0f;
    if (width > 0.0f && height > 0.0f) renJitterOffset(sampleCount, k, &x, &y);
    if (outX != nullptr) *outX = x * 0.5f;
    if (outY != nullptr) *outY = y * 0.5f;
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
    return std::exp2(std::min(exposure, 20.0f));
}
