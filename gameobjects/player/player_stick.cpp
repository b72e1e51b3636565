/*
 * Smooths the move stick in two stages that keep state between calls. The filter pushes each raw
 * sample into one file-level ring and answers with the ring's head, or with the raw sample itself
 * after a sharp turn or a start from rest. The second stage scales that answer by its magnitude
 * and moves the player's stickDirection a bounded step towards it. The query functions read the
 * same ring, so they describe the samples up to the last filter call.
 */
#include "gameobjects/player/player_stick.h"

#include "gameobjects/player/player_seams.h"

#include <algorithm>
#include <cmath>

namespace {

constinit StickHistory g_history{};

constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kRadToDeg = 57.2957764f;
constexpr float kReversalDegrees = 120.0f;
constexpr float kSettleDegrees = 2.0f;
constexpr float kRestMagnitude = 0.1f;

void Push(StickHistory& h, const PlayerStickSample& s) {
    // IsFull reads g_history whatever h is, so h must be that ring. When it is full, head first
    // moves past the oldest sample, because next is about to overwrite that slot.
    if (StickHistory_IsFull()) {
        h.head = static_cast<uint16_t>((h.head + 1) % h.capacity);
        if (h.head == h.next) {
            h.head = kStickHistoryEmpty;
            h.next = 0;
        }
    }
    h.samples[h.next] = s;
    if (h.head == kStickHistoryEmpty) h.head = h.next;
    h.next = static_cast<uint16_t>((h.next + 1) % h.capacity);
}

void Empty(StickHistory& h) {
    h.head = kStickHistoryEmpty;
    h.next = 0;
}

float Degrees(const PlayerStickSample& a, const PlayerStickSample& b) {
    return Vec3_AngleBetween(a, b) * kRadToDeg;
}

float Length3(float x, float y, float z) {
    const float squared = x * x + y * y + z * z;
    return squared < 1.17549435e-38f ? 0.0f : std::sqrt(squared);
}

} // namespace

StickHistory& StickHistory_Get() {
    return g_history;
}

void StickHistory_Clear() {
    Empty(g_history);
}

int32_t StickHistory_Count() {
    const StickHistory& h = g_history;
    if (h.head == kStickHistoryEmpty) return 0;
    // On a ring that is not empty, head equal to next means full, which is why empty needs its own
    // head value. Otherwise the difference may wrap: head 2 and next 1 give -1, and adding the
    // capacity of 4 gives 3.
    if (h.head == h.next) return h.capacity;
    int32_t n = static_cast<int32_t>(h.next) - static_cast<int32_t>(h.head);
    if (n <= 0) n += h.capacity;
    return n;
}

bool StickHistory_IsFull() {
    return g_history.head != kStickHistoryEmpty && g_history.head == g_history.next;
}

PlayerStickSample StickHistory_At(int32_t i) {
    const StickHistory& h = g_history;
    return h.samples[(h.head + i) % h.capacity];
}

bool StickHistory_HasReversal() {
    const int32_t count = StickHistory_Count();
    if (count < 2) return false;
    const PlayerStickSample newest = StickHistory_At(count - 1);
    for (int32_t i = count - 2; i >= 0; --i)
        if (Degrees(newest, StickHistory_At(i)) >= kReversalDegrees) return true;
    return false;
}

bool StickHistory_IsReleasing() {
    const int32_t count = StickHistory_Count();
    if (count == 0) return false;
    const float newest = StickHistory_At(count - 1).w;
    const float oldest = StickHistory_At(0).w;
    return std::fabs(newest) <= kRestMagnitude || oldest - newest >= 0.85f;
}

float Vec3_AngleBetween(const PlayerStickSample& a, const PlayerStickSample& b) {
    auto normalised = [](const PlayerStickSample& v, float out[3]) {
        const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
        // A zero vector stays zero, so its dot product is 0 and the angle 90 degrees: a centred
        // stick counts as a turn of more than 2 degrees but never as a reversal.
        const float scale = squared > 1e-30f ? 1.0f / std::sqrt(squared) : 1.0f;
        out[0] = v.x * scale, out[1] = v.y * scale, out[2] = v.z * scale;
    };
    float na[3], nb[3];
    normalised(a, na);
    normalised(b, nb);
    // Rounding can take the dot of two unit vectors just past 1, where acos gives NaN.
    const float dot = std::clamp(na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2], -1.0f, 1.0f);
    return std::acos(dot);
}

PlayerStickSample goPlayer::FilterStickDirection(const PlayerStickSample& s) {
    StickHistory& h = g_history;
    if (StickHistory_Count() == 0) {
        Push(h, s);
        return s;
    }
    Push(h, s);
    int32_t count = StickHistory_Count();
    if (count >= 2) {
        for (int32_t i = count - 2; i >= 0; --i) {
            if (Degrees(s, StickHistory_At(i)) >= kReversalDegrees) {
                stickReversed |= 1;
                // The ring restarts with the new sample alone, so the old direction cannot report
                // the same reversal again on the next call.
                Empty(h);
                Push(h, s);
                return s;
            }
        }
    }
    // Settling: drop the oldest while a later sample has turned more than 2° from it.
    if (count >= 2 && count <= 128) {
        const PlayerStickSample oldest = StickHistory_At(0);
        for (int32_t n = count - 1; n >= 1; --n) {
            if (h.head == kStickHistoryEmpty) break;
            // As n falls head rises, so after the first hit the same sample is tested again and
            // head ends on it. With head 0 and slot 3 turned too far, head goes 1, 2, 3 while 0+3,
            // 1+2 and 2+1 all name slot 3.
            if (Degrees(h.samples[(h.head + n) % h.capacity], oldest) > kSettleDegrees) {
                h.head = static_cast<uint16_t>((h.head + 1) % h.capacity);
                if (h.head == h.next) Empty(h);
            }
        }
    }
    stickReversed &= static_cast<uint8_t>(~1u);
    if (h.head == kStickHistoryEmpty) return s;
    const PlayerStickSample kept = h.samples[h.head];
    if (PlayerSeam_PrimaryMoveStartsAtOnce(creature) && kept.w < kRestMagnitude && s.w >= kRestMagnitude) return s;
    return kept;
}

PlayerStickSample goPlayer::ComputeMoveVector(const PlayerStickSample& s) {
    const float maxStep = maxStickStep > kEpsilon ? maxStickStep : PlayerSeam_Tuning().maxStickStep;
    const PlayerStickSample old = stickDirection;
    const PlayerStickSample target{s.x * s.w, s.y * s.w, s.z * s.w, s.w * s.w};
    const PlayerStickSample delta{target.x - old.x, target.y - old.y, target.z - old.z, target.w - old.w};
    const float length = Length3(delta.x, delta.y, delta.z);
    if (length > kEpsilon) {
        // The bound is on the x, y, z length, and w moves by the same fraction. From zero towards
        // (1, 0, 0, 1) with a step of 0.25, k is 0.25 and stickDirection becomes (0.25, 0, 0,
        // 0.25).
        const float k = std::min(length, maxStep) / length;
        stickDirection = {old.x + delta.x * k, old.y + delta.y * k, old.z + delta.z * k, old.w + delta.w * k};
    }
    const PlayerStickSample& now = stickDirection;
    const float oldSquared = old.x * old.x + old.y * old.y + old.z * old.z;
    const float newSquared = now.x * now.x + now.y * now.y + now.z * now.z;
    const float sign = oldSquared < newSquared ? 1.0f : -1.0f;
    stickSpeed = 0.0f;
    const float real = PlayerSeam_Clock().realStep;
    // Positive while the vector grows, negative otherwise: growing by 0.25 in a step of 1/30
    // second gives 7.5. A near-zero step leaves it 0 instead of dividing.
    if (real > kEpsilon) stickSpeed = Length3(now.x - old.x, now.y - old.y, now.z - old.z) / real * sign;
    const float deflection = std::min(Length3(now.x, now.y, now.z), 1.0f);
    stickDeflection = deflection;
    if (deflection > kEpsilon) return {now.x / deflection, now.y / deflection, now.z / deflection, deflection};
    return {0.0f, 0.0f, 0.0f, deflection};
}
