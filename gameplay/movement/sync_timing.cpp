/*
 * Turns a leader's clock into the times and blend factors its followers use, picks clips by name
 * hash, and holds back completion calls. The free functions keep no state between calls and work
 * in seconds and phase fractions. The completion list alone carries state: objects are added
 * during a walk and told by one flush afterwards.
 */
#include "gameplay/movement/sync_timing.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <cmath>
#include <cstdio>

namespace ms {

namespace {
constexpr float kSyncWeightGrowth = 1.1f;
constexpr float kSyncFramesPerSecond = 60.0f;
constexpr float kSyncMultipleTolerance = 0.05f;
constexpr float kSyncClipFrames = 30.0f;
} // namespace

float SyncAlign_NextWeight(float weight, float dt) {
    // Growth is a factor per elapsed time, so two half steps equal one whole step. A weight of 0
    // stays 0, so alignment has to start above it.
    const float next = weight * std::pow(kSyncWeightGrowth, dt * kSyncFramesPerSecond);
    return next < 1.0f ? next : 1.0f;
}

float SyncAlign_BlendFactor(float stiffness, float dt) {
    return 1.0f - std::pow(1.0f - stiffness, dt * kSyncFramesPerSecond);
}

bool SyncObject_ClipTime(float clipDuration, float clipTime, const SyncMoveClock& move, float* out) {
    const float h = move.duration;
    // Written as negated comparisons so that a NaN length is refused too.
    if (!(h > 0.0f) || !(clipDuration > 0.0f)) return false;
    const float ratio = clipDuration / h;
    if (std::fabs(ratio - 1.0f) < 1e-6f) {
        *out = move.reversed ? h - move.time : move.time;
        return true;
    }
    const float fraction = ratio - std::floor(ratio);
    if (fraction >= kSyncMultipleTolerance && fraction <= 1.0f - kSyncMultipleTolerance) return false;
    // Near the move's cycle ends the clip's cycle is the one the leader's phase is about to enter
    // or has just left.
    const float u = move.phase < 0.4f ? 0.5f : (move.phase > 0.6f ? -0.5f : 0.0f);
    // The cycle is taken modulo the clip's whole cycles: a clip that has just wrapped (n = -1)
    // goes to its last cycle rather than to a negative time.
    const float cycles = std::round(ratio);
    // With a 2 s clip at 0.95 and a 1 s move at phase 0.05, u is 0.5 and n is floor(1.45) = 1,
    // giving 1.05.
    float n = std::floor(clipTime / h + u);
    // For two cycles n = -1 becomes 1 and n = 2 becomes 0. A clip under 5 % of the move rounds to
    // 0 cycles, and the guard avoids dividing by that.
    if (cycles >= 1.0f) n -= cycles * std::floor(n / cycles);
    float time = move.phase * h;
    if (clipDuration > n * h) time += n * h;
    *out = time;
    return true;
}

uint64_t MakeIndexedNameHash(uint64_t seed, const char* prefix, int32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%02d", prefix != nullptr ? prefix : "", value);
    return StringHash64NoCase(text, seed);
}

uint64_t SyncObject_RoleClip(void* object, SyncClipDuration durationOf, uint64_t nameHash, int32_t role,
                             float* duration) {
    *duration = -1.0f;
    if (durationOf == nullptr) return 0;
    const uint64_t tries[3] = {MakeIndexedNameHash(nameHash, "_", role), nameHash, StringHash64NoCase("Default")};
    for (uint64_t hash : tries) {
        const float d = durationOf(object, hash);
        // A duration of 0 counts as an existing clip.
        if (d < 0.0f) continue;
        *duration = d;
        return hash;
    }
    return 0;
}

int32_t SyncObject_VariantIndex(float phase, int32_t variants) {
    if (variants <= 0 || !std::isfinite(phase)) return 0;
    // Four variants at phase 0.9 give floor(4.1) = 4, which wraps to variant 0.
    const int32_t i = static_cast<int32_t>(std::floor(float(variants) * phase + 0.5f));
    return i >= variants || i < 0 ? 0 : i;
}

float SyncObject_StartTime(float phase, float duration) {
    const float start = phase * duration;
    return std::floor((start > 0.0f ? start : 0.0f) * kSyncClipFrames + 0.5f) / kSyncClipFrames;
}

bool SyncCompletions::Add(uint64_t object) {
    if (count_ < kCapacity) {
        objects_[count_++] = object;
        return true;
    }
    if (!logged_)
        tb::DebugPrintf("sync move: more than %d object clips completed in one walk; the rest are not told\n",
                        kCapacity);
    logged_ = true;
    return false;
}

void SyncCompletions::Flush(void (*notify)(uint64_t object, void* context), void* context) {
    // Taken first: a notified script may start another walk that collects again.
    uint64_t taken[kCapacity];
    const int32_t n = count_;
    for (int32_t i = 0; i < n; ++i) taken[i] = objects_[i];
    // Emptied before the calls, so an Add made by a notified script survives for the next flush.
    count_ = 0;
    logged_ = false;
    for (int32_t i = 0; i < n && notify != nullptr; ++i) notify(taken[i], context);
}

} // namespace ms
