#include "gameobjects/go_controller_frame.h"

#include <cmath>

namespace ws {

namespace {

ControllerTuning g_tuning;

constexpr uint32_t kSwipeMaxSamples = 60;
constexpr float kSwipeMaxSeconds = 1.0f;
constexpr float kSwipeSampleSeconds = 0.016f;

double NonZero(double v) {
    return v == 0.0 ? 1e-5 : v;
}

} // namespace

const ControllerTuning& ControllerTuning_Get() {
    return g_tuning;
}

void ControllerTuning_Set(const ControllerTuning& tuning) {
    g_tuning = tuning;
}

uint8_t SwipeDetector::Sample(bool touching, float x, float y) {
    if (touching) {
        // Past its limits a stroke still counts its time, so that its release finds it too long.
        const bool inside = count < kSwipeMaxSamples && elapsed < kSwipeMaxSeconds;
        if (count == 0) start[0] = x, start[1] = y;
        elapsed += kSwipeSampleSeconds;
        ++count;
        if (!inside) return kSwipeNone;
        last[0] = x, last[1] = y;
        sx += x, sy += y, sxy += double(x) * y, sxx += double(x) * x, syy += double(y) * y;
        return kSwipeNone;
    }
    uint8_t code = kSwipeNone;
    const float dx = last[0] - start[0], dy = last[1] - start[1];
    if (count > 1 && dx * dx + dy * dy > 9.0f && elapsed <= kSwipeMaxSeconds && count <= kSwipeMaxSamples) {
        const double n = count;
        const double s = n * sxy - sx * sy;
        const double a = s / NonZero(n * sxx - sx * sx);
        const double b = s / NonZero(n * syy - sy * sy);
        if (a * a >= b * b)
            code = b * b >= 1.0 ? kSwipeNone : (dy < 0 ? kSwipeDown : kSwipeUp);
        else
            code = a * a >= 1.0 ? kSwipeNone : (dx < 0 ? kSwipeLeft : kSwipeRight);
    }
    *this = SwipeDetector{};
    return code;
}

void ControllerFrame::Reset() {
    *this = ControllerFrame{};
    for (float& t : sincePressTime) t = -1.0f;
    referenceMatrix = Mat44_Identity();
}

void ControllerFrame::UpdateButtonTimers(uint32_t down, const uint32_t values[kControllerChannels], float dt,
                                         const ControllerTuning& tuning) {
    const uint32_t pressed = down & ~previousBits;
    for (int32_t i = 0; i < kControllerChannels; ++i) {
        const uint32_t bit = 1u << i;
        heldTime[i] = (down & bit) != 0 ? heldTime[i] + dt : 0.0f;
        if ((pressed & bit) != 0) {
            if (sincePressTime[i] >= 0 && sincePressTime[i] < tuning.doubleTapWindow) doubleTapBits |= bit;
            sincePressTime[i] = 0;
        } else if (sincePressTime[i] >= 0) {
            sincePressTime[i] += dt;
        }
        pressureTime[i] = float(values[i]) > tuning.analogPressThreshold ? pressureTime[i] + dt : 0.0f;
    }
    downBits = down;
    previousBits = down;
}

void ControllerFrame::UpdateMeters(const float left[2], const float right[2], float dt,
                                   const ControllerTuning& tuning) {
    const float leftLength = std::fmin(std::hypot(left[0], left[1]), 1.0f);
    const float leftChange = std::hypot(left[0] - lastLeft[0], left[1] - lastLeft[1]);
    stickRotationMeter += ((1.0f - leftLength) * 0.12f + 0.2f) * leftChange;
    stickRotationMeter = std::fmax(0.0f, stickRotationMeter - tuning.stickRotationDecay * dt);

    const float rightChange = std::hypot(right[0] - lastRight[0], right[1] - lastRight[1]);
    secondStickMeter += 0.2f * rightChange;
    secondStickMeter = std::fmax(0.0f, secondStickMeter - 0.4f * tuning.secondStickDecay * dt);

    const uint32_t mashed = downBits & ~previousBits & 0xFFu;
    if (mashed != 0) {
        mashMeter = mashed != lastMashBits ? 1.0f : mashMeter + 1.0f;
        lastMashBits = mashed;
        sinceMashPress = 0;
    }
    mashMeter = std::fmax(0.0f, mashMeter - tuning.mashDecay * dt);
    sinceMashPress += dt;
    if (sinceMashPress > 1.0f) mashMeter = 0;

    lastLeft[0] = left[0], lastLeft[1] = left[1];
    lastRight[0] = right[0], lastRight[1] = right[1];
}

} // namespace ws
