// Fuzzed arrow kinds, movement lists and emit entries flown for up to 600 steps: movement kinds
// and counts, negative, huge and NaN values, loops and life spans, the stuck fade; then the same
// records shot through an emitter (its arrows from a package's arrow pool) and flown as arrow
// objects against a floor and a wall.
#include "gameplay/weapons/arrows/arrow.h"
#include "gameplay/weapons/arrows/arrow_flight.h"
#include "gameplay/weapons/arrows/tests/arrow_package.h"
#include "testsupport/small_memory.h"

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

// The arrows' world: a floor at y 0 and a wall object at z 5; objects are counted, not made.
int32_t g_spawned = 0;
int32_t g_released = 0;

int32_t Sweep(arrows::F3 from, arrows::F3 to, float, uint64_t, bool, arrows::ArrowCandidate* out,
              int32_t capacity) {
    int32_t n = 0;
    const arrows::F3 d = to - from;
    if (capacity > 0 && from.y >= 0 && to.y < 0)
        out[n++] = {from + d * (from.y / (from.y - to.y)), {0, 1, 0}, from.y / (from.y - to.y), 0, 0, -1};
    if (n < capacity && (from.z - 5) * (to.z - 5) < 0)
        out[n++] = {from + d * ((5 - from.z) / d.z), {0, 0, -1}, (5 - from.z) / d.z, 9, 9, -1};
    return n;
}

void InstallWorld() {
    arrows::ArrowWorld world;
    world.spawn = [](uint64_t, const arrows::ArrowFrame&) -> uint64_t { return uint64_t(++g_spawned); };
    world.release = [](uint64_t, float) { ++g_released; };
    world.objectFrame = [](uint64_t id, arrows::ArrowFrame* out) {
        out->p = {0, 2, id == 9 ? 5.0f : 0.0f};
        return id != 0;
    };
    world.creatureState = [](uint64_t id) { return id == 9 ? 1 : 0; };
    world.sweep = &Sweep;
    arrows::ArrowWorld_Install(&world);
}

// The package the emitter's arrows come from: one block of its arrow pool, given back by every
// arrow (nothing here keeps one).
arrows::ArrowPackage& Package() {
    static arrows::ArrowPackage* s_package = [] {
        (void)testsupport::FuzzHeapZone("ArrowFuzz"); // memory started, no heap left current
        return new arrows::ArrowPackage(1);
    }();
    return *s_package;
}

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

    InstallWorld();
    arrow.ArrowGOName = "TPL_FuzzBolt";
    arrow.TrailGOName = (mode & 8) != 0 ? "TPL_FuzzTrail" : "";
    emit.Arrow = &arrow;
    emit.Scale = in.Take<float>();
    emitter.MuzzleRadius = in.Take<float>();
    emitter.EmitList.Set(&emit, 1);
    ArrowEmitter_Fire(&emitter, Package().Context(), mode & 1 ? 7 : 0, mode & 2 ? 9 : 0, -1);
    ArrowEmitDesc desc;
    desc.shooter = (mode & 1) != 0 ? 7 : 0;
    desc.target = (mode & 2) != 0 ? 9 : 0;
    desc.hasTargetPoint = (mode & 4) == 0;
    desc.targetPoint = flight.targetPoint;
    desc.arrow = &arrow;
    desc.emitter = aim.emitter;
    desc.emit = aim.emit;
    {
        Impl object(desc);
        for (int step = 0; step < 600 && !object.Removed(); ++step) {
            object.Update(nullptr, dt);
            int32_t hits = 0;
            object.Hits(&hits);
            if (hits < 0 || hits > kMaxArrowHits) std::abort();
        }
    }
    if (Arrow_LiveCount() != 0 || g_released != g_spawned) std::abort();
    return 0;
}
