/*
 * Converts camera angles to a matrix and screen rectangles to view tangents and back, and answers
 * the time questions of script clocks. The angle and rectangle helpers keep no state. A clock
 * resolves its driver reference at each query and falls back to its own numbers when the node is
 * gone; ScriptClock_InitForMove sets up that pairing, and the random-blend accessors reach through
 * the same reference.
 */
#include "gameplay/camera/camera_math.h"

#include "anim/tree/anm_driven_nodes.h"
#include "anim/tree/anm_node_factory.h"
#include "anim/tree/anm_play_list.h"
#include "anim/tree/anm_player.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_view.h"

#include <algorithm>
#include <cmath>

namespace camera {

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

// With lo above hi this returns hi, where std::clamp would be undefined.
float Clamp(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

// Length, playback time and start of the node that drives a clock: a player's own, else the
// blend of its players'.
float NodeLength(anmNode* node) {
    return node->IsPlayer() ? static_cast<anmPlayer*>(node)->Duration() : node->GetBlendedDuration();
}
float NodeTime(anmNode* node) {
    return node->IsPlayer() ? static_cast<anmPlayer*>(node)->time : node->GetBlendedTime();
}
float NodeStart(anmNode* node) {
    // For a blend, the start is that of the first player found below it, or 0 when there is none.
    anmPlayer* player = node->IsPlayer() ? static_cast<anmPlayer*>(node) : anmNode_FindFirstPlayer(node);
    return player != nullptr ? player->startTime : 0.0f;
}

} // namespace

// Row 2 points backwards, so the view looks along its opposite. A yaw of 90 alone gives row 0 (0,
// 0, −1), row 1 (0, 1, 0) and row 2 (1, 0, 0).
Mat44 Camera_MatrixFromAngles(float pitch, float yaw, float roll) {
    const float sp = std::sin(pitch * kDegToRad), cp = std::cos(pitch * kDegToRad);
    const float sy = std::sin(yaw * kDegToRad), cy = std::cos(yaw * kDegToRad);
    const float sr = std::sin(roll * kDegToRad), cr = std::cos(roll * kDegToRad);
    return Mat44_FromRows(Vec4_Set(sy * sp * sr + cr * cy, sr * cp, sr * cy * sp - cr * sy, 0.0f),
                          Vec4_Set(cr * sp * sy - sr * cy, cr * cp, cr * sp * cy + sr * sy, 0.0f),
                          Vec4_Set(sy * cp, -sp, cy * cp, 0.0f), Vec4_UnitW());
}

// Crossed edges collapse onto one value instead of being swapped: Top 10 with Bottom 20 ends as 10
// and 10.
void ScreenBounds_Order(dc::tScreenBounds* bounds) {
    if (bounds->Top < bounds->Bottom) bounds->Bottom = bounds->Top;
    if (bounds->Right < bounds->Left) bounds->Left = bounds->Right;
}

// The outer bounds must be in order. A rectangle wholly outside collapses onto the nearest edge:
// 30..40 against an outer −20..20 becomes 20..20.
void ScreenBounds_ClampInto(dc::tScreenBounds* bounds, const dc::tScreenBounds& outer) {
    bounds->Bottom = Clamp(bounds->Bottom, outer.Bottom, outer.Top);
    bounds->Top = Clamp(bounds->Top, outer.Bottom, outer.Top);
    bounds->Left = Clamp(bounds->Left, outer.Left, outer.Right);
    bounds->Right = Clamp(bounds->Right, outer.Left, outer.Right);
}

float ScreenBounds_Aspect() {
    return ScreenInputs_Aspect(ScreenInputs_Get());
}

// The output order is Top, Left, Bottom, Right. With a fov of 90 the divisor t is 1, so a Bottom
// of −45 gives 1.
void ScreenBounds_ToViewTangents(const dc::tScreenBounds& bounds, float fov, float out[4]) {
    const float k = ScreenBounds_Aspect();
    const float t = std::tan(fov * (3.14159265f / 360.0f));
    out[0] = std::tan(bounds.Top * kDegToRad) * k / t;
    out[1] = std::tan(bounds.Left * kDegToRad) * k / t;
    out[2] = std::tan(-bounds.Bottom * kDegToRad) / t;
    out[3] = std::tan(-bounds.Right * kDegToRad) / t;
}

void ScreenBounds_FromViewTangents(const float in[4], float fov, dc::tScreenBounds* out) {
    const float inverseK = 1.0f / ScreenBounds_Aspect();
    const float t = std::tan(fov * (3.14159265f / 360.0f));
    out->Top = std::atan(inverseK * t * in[0]) * kRadToDeg;
    out->Left = std::atan(inverseK * t * in[1]) * kRadToDeg;
    out->Bottom = -std::atan(t * in[2]) * kRadToDeg;
    out->Right = -std::atan(t * in[3]) * kRadToDeg;
    out->Left = std::min(out->Left, out->Top);
    out->Right = std::min(out->Right, out->Bottom);
}

float ScriptClock_GetDuration(const ScriptClock& clock) {
    if (anmNode* driver = clock.driver.Get()) return NodeLength(driver);
    return clock.node != nullptr ? clock.node->duration : 0.0f;
}

float ScriptClock_GetCurrentTime(const ScriptClock& clock) {
    if (anmNode* driver = clock.driver.Get()) return NodeTime(driver);
    return clock.currentTime;
}

float ScriptClock_GetLocalTime(const ScriptClock& clock) {
    anmNode* driver = clock.driver.Get();
    const float base = driver != nullptr ? NodeStart(driver) : clock.baseTime;
    // With a driver that started at 2 and stands at 5, a relative clock answers 3 and another
    // answers 2.
    return clock.relative != 0 ? ScriptClock_GetCurrentTime(clock) - base : base;
}

float ScriptClock_InitForMove(ScriptClock* clock, const void* owner, anmNode* node, float phase,
                              const ScriptClockRule& rule) {
    clock->owner = owner;
    // The old reference is dropped even when no new node comes, so a clock without a node does not
    // keep following the previous one.
    clock->driver.Reset();
    if (node != nullptr) node->GetSafeRef(&clock->driver);
    clock->phase = phase;
    clock->length = rule.duration;
    clock->replace = rule.replace;
    clock->cycle = rule.cycle;
    clock->animIndex = rule.animIndex;
    // A play-list node's rate takes precedence over the clock's own. A rate of 0 counts as
    // forwards.
    const float sign = node != nullptr && node->IsPlayList() ? node->GetRate() : clock->rate;
    clock->reversed = sign < 0.0f ? 1 : 0;
    anmPlayer* player = node == nullptr    ? nullptr
                        : node->IsPlayer() ? static_cast<anmPlayer*>(node)
                                           : anmNode_FindFirstPlayer(node);
    float clipLength;
    if (player != nullptr) {
        // The player's own length serves for mirroring the time below; clock->length keeps the
        // rule's value.
        clock->currentTime = player->time;
        clipLength = player->Duration();
    } else {
        clock->length = std::max(clock->length, 0.0f);
        clipLength = clock->length;
        clock->currentTime = clock->phase * clipLength;
    }
    // Without a player, phase 0.25 of length 2 gives time 0.5; reversed, that becomes phase 0.75
    // and time 1.5.
    if (clock->reversed != 0) {
        clock->phase = 1.0f - clock->phase;
        clock->currentTime = clipLength - clock->currentTime;
    }
    return clock->currentTime;
}

namespace {

// The driver has to pass the play-list test before the cast, then match the entry type, then
// really be a random-list node with state. A failure at one of these gives null, which both
// accessors treat as having no choice.
anmRandomListNode* RandomBlendOf(const ScriptClock& clock) {
    anmNode* node = clock.driver.Get();
    if (node == nullptr || !node->IsPlayList()) return nullptr;
    const anmAnimGroup* entry = static_cast<anmPlayList*>(node)->entry;
    constexpr uint32_t kType = StringHash32NoCase("UIRandomBlend");
    if (entry == nullptr || anmNodeFactory_EntryTypeHash(entry) != kType) return nullptr;
    // A group of the type whose node could not be made as one is not read as one.
    auto* random = dynamic_cast<anmRandomListNode*>(node);
    return random != nullptr && random->GetState() != nullptr ? random : nullptr;
}

} // namespace

bool ScriptClock_SetRandomBlendChoice(ScriptClock* clock, int32_t index) {
    anmRandomListNode* random = RandomBlendOf(*clock);
    if (random == nullptr) return false;
    random->SetSelected(index);
    return true;
}

int32_t ScriptClock_GetRandomBlendChoice(const ScriptClock& clock) {
    anmRandomListNode* random = RandomBlendOf(clock);
    return random != nullptr ? random->GetSelected() : -1;
}

} // namespace camera
