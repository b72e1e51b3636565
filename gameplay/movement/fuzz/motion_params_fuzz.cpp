// libFuzzer target of the motion parameters: tMotionParams records taken raw from the input (any
// float, NaN included, any flag byte), state tables of any shape (keys in any order, end keys
// anywhere, arrays shorter than the tree they describe), an override stack and a rotation-time
// override, resolved and converted (clang with libFuzzer only).
#include "framework/schema/schema.h"
#include "gameplay/movement/fuzz/fuzz_reader.h"
#include "gameplay/movement/motion_params.h"
#include "gameplay/movement/motion_runtime.h"

#include <cmath>
#include <cstring>

namespace {

using movefuzz::Reader;

constexpr int kRecords = 6;
constexpr int kNodes = 24;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        dc::InstallSchema();
        ready = true;
    }
    Reader in{data, size};
    dc::tMotionParams records[kRecords];
    for (dc::tMotionParams& r : records) {
        CreatureMotionParams_InitDefaults(&r);
        // Every value byte past the template symbol from the input, null flags included.
        const uint8_t mode = in.Take<uint8_t>();
        if ((mode & 1) != 0) {
            uint8_t* bytes = reinterpret_cast<uint8_t*>(&r) + sizeof(r.TemplateSymbol);
            const size_t n = sizeof r - sizeof(r.TemplateSymbol);
            for (size_t i = 0; i < n; ++i) bytes[i] = in.Take<uint8_t>();
        } else {
            r.MaxSpeed = in.Take<float>();
            r.MaxSpeed_IsNull = 0;
            r.BlendTime = in.Take<float>();
            r.BlendTime_IsNull = static_cast<uint8_t>(mode >> 7);
        }
    }
    MotionStateTableNode nodes[kNodes];
    const int32_t nodeCount = in.Take<uint8_t>() % (kNodes + 1);
    for (int32_t i = 0; i < nodeCount; ++i) {
        nodes[i].key = in.Take<uint16_t>();
        const uint8_t pick = in.Take<uint8_t>();
        nodes[i].record = pick < kRecords ? &records[pick] : nullptr;
    }
    const uint8_t split = in.Take<uint8_t>();
    const int32_t first = nodeCount == 0 ? 0 : split % (nodeCount + 1);
    const MotionStateTable tables[2] = {{nodes, first}, {nodes + first, nodeCount - first}};
    const dc::tMotionParams* stack[3] = {&records[2], nullptr, &records[3]};
    MotionProxyValues proxy{in.Take<float>(), in.Take<float>(), in.Take<float>()};

    MotionParamSources s;
    const uint8_t use = in.Take<uint8_t>();
    if ((use & 1) != 0) s.proxy = &proxy;
    s.own = &records[0];
    s.stateTables = tables;
    s.stateTableCount = 2;
    s.stateId = in.Take<uint16_t>();
    s.overrides = stack;
    s.overrideCount = use >> 6; // 0..3: three entries at most are read
    if (s.overrideCount > 2) s.overrideCount = 2;
    s.physicsCharacterActive = (use & 2) != 0;
    s.physicsCharacter = &records[4];
    s.finalOverride = (use & 4) != 0 ? &records[5] : nullptr;
    s.rotationTimeOverride = in.Take<float>();

    MotionRuntimeParams runtime;
    dc::tMotionParams merged;
    ResolveMotionParams(&runtime, s, &merged);
    // Clamps that hold for every input that is not NaN.
    if (!std::isnan(runtime.blendTime) && runtime.blendTime < 1e-4f) __builtin_trap();
    if (!std::isnan(merged.EnvironmentCollisionRadius) && runtime.environmentRadius < 0.05f) __builtin_trap();
    if (runtime.gravity > 0.0f) __builtin_trap();
    if (!runtime.collidesWith[0] && runtime.collidesWith[6]) __builtin_trap();
    return 0;
}
