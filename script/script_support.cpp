/*
 * Reads a script clock, turns a matrix into Euler angles, reserves stack space and stores shared
 * vectors for script nodes. The clock and matrix functions work from their arguments alone; the
 * vector table is the one piece of state here and lasts as long as the program. ScriptContextScope
 * ties a context push to a C++ scope, and its destructor does the matching pop.
 */
#include "script/script_support.h"

#include "framework/server/svr_server_base.h"

#include "core/memory/frame_stack.h"

#include <cmath>

namespace {

constinit float g_sharedVectors[kScriptSharedVectorCount][4] = {};

} // namespace

float ScriptClock_GetClipDuration(const ScriptClock& clock) {
    return clock.duration;
}

float ScriptClock_GetLocalTime(const ScriptClock& clock) {
    return clock.relative ? clock.duration - clock.time : clock.time;
}

float ScriptClock_GetRate(const ScriptClock& clock) {
    return clock.rate;
}

float ScriptClock_GetProgressAt(const ScriptClock& clock, float offset) {
    const float duration = ScriptClock_GetClipDuration(clock);
    // Tested before the division: a clip of no length counts as finished. With duration 2, time
    // 0.5 in relative mode and offset 0.1, the result is (1.5 + 0.1) / 2 = 0.8.
    if (duration == 0.0f) return 1.0f;
    const float p = (ScriptClock_GetLocalTime(clock) + offset) / duration;
    if (std::isnan(p)) return 0.0f;
    return p < 0.0f ? 0.0f : p > 1.0f ? 1.0f : p;
}

void Mat44_ToEulerXYZ(const Mat44& m, float* x, float* y, float* z) {
    const float m00 = Vec4_GetX(m.r[0]), m01 = Vec4_GetY(m.r[0]), m02 = Vec4_GetZ(m.r[0]);
    const float m11 = Vec4_GetY(m.r[1]), m12 = Vec4_GetZ(m.r[1]);
    const float m21 = Vec4_GetY(m.r[2]), m22 = Vec4_GetZ(m.r[2]);
    // For a rotation this is the cosine of the y angle. Near 0 the x and z turns share one axis,
    // so z is set to 0 and x takes the whole turn.
    const float c = std::sqrt(m00 * m00 + m01 * m01);
    if (c > 1e-6f) {
        *x = std::atan2(m12, m22);
        *y = std::atan2(-m02, c);
        *z = std::atan2(m01, m00);
    } else {
        *x = std::atan2(-m21, m11);
        *y = std::atan2(-m02, c);
        *z = 0.0f;
    }
}

bool FrameAlloc_ReserveWords(FrameStackAllocator* allocator, uint32_t n) {
    if (allocator == nullptr || allocator->offset < 0) return false;
    // The sums are 64-bit, so a large n cannot wrap past the capacity test. Offset 12 with n = 2
    // aligns to 16 and ends at 32.
    const uint64_t aligned = (uint64_t(allocator->offset) + 7u) & ~uint64_t{7};
    const uint64_t end = aligned + uint64_t{n} * 8u;
    if (end > allocator->capacity) return false;
    allocator->offset = static_cast<int32_t>(end);
    return true;
}

void ScriptNodes_StoreSharedVector(int32_t slot, Vec4 value) {
    if (slot < 0 || slot >= kScriptSharedVectorCount) return;
    const float w = Vec4_GetW(value);
    float* out = g_sharedVectors[slot];
    out[0] = Vec4_GetX(value);
    out[1] = Vec4_GetY(value);
    out[2] = Vec4_GetZ(value);
    out[3] = w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;
}

Vec4 ScriptNodes_SharedVector(int32_t slot) {
    if (slot < 0 || slot >= kScriptSharedVectorCount) return Vec4_Set(0.0f, 0.0f, 0.0f, 0.0f);
    const float* v = g_sharedVectors[slot];
    return Vec4_Set(v[0], v[1], v[2], v[3]);
}

ScriptContextScope::ScriptContextScope(svrServerBase* server, svrContextBase* context) {
    // server_ stays null when nothing is pushed, so the destructor pops just what this scope
    // pushed.
    if (server == nullptr || context == nullptr || server->GetCurrentContext() == context) return;
    server->PushContext(context);
    server_ = server;
}

ScriptContextScope::~ScriptContextScope() {
    if (server_ != nullptr) server_->PopContext();
}
