// Fuzzed arrow kinds, movement lists and emit entries flown for up to 600 steps: movement kinds
// and counts, negative, huge and NaN values, loops and life spans, the stuck fade.
#include "gameplay/weapons/arrows/arrow_flight.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    template <class T> T Take() {
        T value{};
        const size_t n = size < sizeof(T) ? size : sizeof(T);
        std::memcpy(&value, data, n);
        data += n;
        size -= n;
        return value;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace arrows;
    Reader in{data, size};
    dc::tArrow arrow{};
    arrow.StuckTime = in.Take<float>();
    arrow.Flags = in.Take<uint32_t>();
    const uint8_t count = in.Take<uint8_t>() % 6;
    dc::tCurveMovement movements[6]{};
    dc::tArrowMovement* list[6]{};
    for (uint8_t i = 0; i < count; ++i) {
        dc::tCurveMovement& m = movements[i];
        // The curve is the largest kind: every kind reads within it.
        std::memcpy(&m, in.data, in.size < sizeof m ? in.size : sizeof m);
        in.Take<dc::tCurveMovement>();
        m.Type %= 4;
        list[i] = in.Take<uint8_t>() % 8 == 0 ? nullptr : &m;
    }
    arrow.MovementList.Set(list, count);

    dc::tArrowEmitter emitter{};
    emitter.Flags = in.Take<uint8_t>();
    emitter.HighTrajectoryDistance = in.Take<float>();
    dc::tArrowEmitter_tEmit emit{};
    emit.ConstraintAngle = in.Take<float>();
    emit.ConstraintLaunchAngleType = in.Take<uint8_t>() % 3;
    emit.ConstraintLaunchAngle = in.Take<float>();
    emit.HorizontalAngleMin = in.Take<float>();
    emit.HorizontalAngleMax = in.Take<float>();
    emit.VerticalAngleMin = in.Take<float>();
    emit.VerticalAngleMax = in.Take<float>();

    ArrowAim aim;
    const uint8_t mode = in.Take<uint8_t>();
    aim.hasShooter = (mode & 1) != 0;
    aim.useAimTransform = (mode & 2) != 0;
    aim.emitter = (mode & 4) != 0 ? &emitter : nullptr;
    aim.emit = (mode & 8) != 0 ? &emit : nullptr;
    ArrowTarget target;
    target.isCreature = (mode & 16) != 0;
    target.hasJoint = (mode & 32) != 0;

    ArrowFlight flight;
    ArrowFlight_Init(&flight, &arrow, {in.Take<float>(), in.Take<float>(), in.Take<float>()});
    flight.targetPoint = {in.Take<float>(), in.Take<float>(), in.Take<float>()};
    flight.targetVelocity = {in.Take<float>(), 0, in.Take<float>()};
    const uint8_t stickAt = in.Take<uint8_t>();
    const uint8_t rate = in.Take<uint8_t>();
    const float dt = 1.0f / static_cast<float>(10 + rate % 200);
    for (int step = 0; step < 600 && !flight.remove; ++step) {
        target.doNotTarget = step == 300 && (mode & 64) != 0;
        ArrowFlight_Step(&flight, dt, aim, target);
        if (flight.movementIndex >= 6 && count > 0) std::abort();
        if (step == stickAt && !flight.stuck) ArrowFlight_Stick(&flight, flight.display.p, {0, 1, 0});
    }
    if (flight.stuck && flight.opacity > 1.0f) std::abort();
    return 0;
}
