// libFuzzer target of the crank: the input is a `tCrankParameters` record (any bytes: NaN and
// negative speeds, windows and ranges, every flag, half floats of any bits) with its stop and
// notch lists taken from the input within their counts, then 300 updates with fuzzed stick, pull,
// hold and set-position inputs and steps. Progress must stay in 0..1 and the percent in 0..100.
// The same bytes then make a head-tracking definition (any frames, limits, timings) that runs
// through HeadTrack_Init and 60 steps toward fuzzed targets, and the sticky bomb's fuse range and
// effect-name key are taken from the input as well.
#include "framework/schema/schema_types.h"
#include "script/services/crank_controller.h"
#include "script/services/head_tracking.h"
#include "script/services/sticky_bomb.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

float FloatAt(const uint8_t* data, size_t size, size_t at) {
    float f = 0.0f;
    if (size >= 4) std::memcpy(&f, data + (at % (size - 3)), 4);
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t kRecord = sizeof(dc::tCrankParameters);
    if (size < kRecord + 8) return 0;
    dc::tCrankParameters p;
    std::memcpy(static_cast<void*>(&p), data, kRecord);
    const uint8_t* rest = data + kRecord;
    const size_t restSize = size - kRecord;
    // The lists point into the input and hold no more than it has.
    float stops[16];
    int8_t notches[16];
    const uint32_t stopCount = rest[0] % 17, notchCount = rest[1] % 17;
    for (uint32_t i = 0; i < 16; ++i) {
        stops[i] = FloatAt(rest, restSize, 2 + 4 * i);
        notches[i] = static_cast<int8_t>(rest[(2 + i) % restSize]);
    }
    p.CrankStopList.Set(stopCount != 0 ? stops : nullptr, stopCount);
    p.CrankProgressNotifications.Set(notchCount != 0 ? notches : nullptr, notchCount);
    p.CrankIdle = nullptr;
    p.ForceFeedback = nullptr;

    CrankAxis axis{};
    axis.secondAxis = rest[2] & 1;
    axis.active = (rest[3] & 1) != 0 ? 1 : 0;
    CrankController::Init(&axis, &p, (rest[3] & 2) != 0, FloatAt(rest, restSize, 5));
    for (int frame = 0; frame < 300; ++frame) {
        const size_t at = 7 + size_t(frame) * 5;
        const uint8_t bits = rest[at % restSize];
        axis.input = Vec4_Set(FloatAt(rest, restSize, at), 0.0f, FloatAt(rest, restSize, at + 4), 0.0f);
        axis.pull =
            (bits & 1) != 0 ? Vec4_Set(0.0f, 0.0f, FloatAt(rest, restSize, at + 8), 0.0f) : Vec4_Zero();
        axis.hold = (bits >> 1) & 1;
        if ((bits & 4) != 0) {
            axis.flags |= kCrankStateSetPosition;
            axis.targetStop = FloatAt(rest, restSize, at + 12);
        }
        if ((bits & 8) != 0) axis.scale = FloatAt(rest, restSize, at + 16);
        const float step = float(bits >> 4) / 240.0f;
        CrankController::Step(&axis, (frame % 37) == 5 ? 0.0f : step, (frame % 41) == 3 ? 0.0f : step);
        if (!(axis.value >= 0.0f && axis.value <= 1.0f)) std::abort();
        if (axis.lastPercent > 100) std::abort();
    }

    HeadTrackDefinition definition;
    static_assert(sizeof definition + 8 <= kRecord + 8, "the input always holds a definition");
    std::memcpy(&definition, data + 8, sizeof definition);
    HeadTrackState head;
    HeadTrack_Init(&head, &definition);
    for (int frame = 0; frame < 60; ++frame) {
        const size_t at = 11 + size_t(frame) * 7;
        HeadTrackFrame in{};
        in.dt = float(rest[at % restSize]) / 1000.0f;
        in.parentWorld = Mat44_Identity();
        in.parentWorld.r[0] = Vec4_Set(FloatAt(rest, restSize, at), 0.0f, 0.0f, 0.0f);
        in.jointLocal = Mat44_Identity();
        in.hasTarget = (rest[(at + 1) % restSize] & 1) != 0;
        in.targetIsDirection = (rest[(at + 1) % restSize] & 2) != 0;
        in.targetPoint =
            Vec4_Set(FloatAt(rest, restSize, at + 2), FloatAt(rest, restSize, at + 6), -3.0f, 1.0f);
        in.targetDirection = in.targetPoint;
        in.cameraWeight = FloatAt(rest, restSize, at + 10);
        head.lookMode = rest[(at + 3) % restSize] % 6;
        head.weightRequest = FloatAt(rest, restSize, at + 14);
        Mat44 local;
        HeadTrack_Step(&head, in, &local);
    }

    const float minFuse = FloatAt(rest, restSize, 3), maxFuse = FloatAt(rest, restSize, 9);
    const float fuse = StickyBomb_ChooseFuse(minFuse, maxFuse);
    if (!std::isfinite(fuse) || (fuse != 0.0f && (fuse < minFuse || fuse > maxFuse))) std::abort();
    char name[64];
    const size_t length = restSize < sizeof name - 1 ? restSize : sizeof name - 1;
    std::memcpy(name, rest, length);
    name[length] = '\0';
    (void)StickyBomb_NameKey(name);
    return 0;
}
