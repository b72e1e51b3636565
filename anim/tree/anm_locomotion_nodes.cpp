/*
 * Turns driver values read from the game-object controller into child weights, clip times and
 * rates for several kinds of blend node, and prepares the tangents of warp-curve keys. The walk,
 * balance, climb and strafe nodes ease the speed into a value shared through the matrix array,
 * work out one phase, put their children at it and hold the rates at 0, so that clip time comes
 * from that phase. The grid and anim-driven nodes set weights alone. The amplitude and frequency
 * node moves its state on in UpdateFade, while Update and PropagateRate only read it. The tangent
 * code at the end uses none of the nodes.
 */
#include "anim/tree/anm_locomotion_nodes.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_seams.h"
#include "anim/tree/anm_blend_command.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_driver_names.h"
#include "anim/tree/anm_matrix_array.h"
#include "anim/tree/anm_player.h"
#include "gameobjects/go_controller.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Built-in driver ids the nodes read.
constexpr int32_t kLand = 31;
constexpr int32_t kScale = 36;
// The additive blend node tests this same id as a plain 48, so a change has to reach both places.
constexpr int32_t kSpeed = 48;
constexpr int32_t kCombatU = 88;
constexpr int32_t kStrafeU = 91;
constexpr int32_t kStrafeV = 92;
constexpr int32_t kCombatV = 89;
constexpr int32_t kCombatW = 90;
constexpr int32_t kGenericU = 93;
constexpr int32_t kGenericV = 94;
constexpr int32_t kGenericW = 95;

float Clamp01(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

// x ÷ d, 0 when d is not positive enough to divide by (a clip without length or travel).
float SafeDiv(float x, float d) {
    // The test is on the magnitude, so a negative divisor still divides; one within 1e-6 of 0
    // gives 0.
    return std::fabs(d) > 1e-6f ? x / d : 0.0f;
}

// The first component of a built-in driver; false (0) without a controller or an answer.
bool ReadBuiltIn(const anmPlayList* node, int32_t id, float* value) {
    *value = 0.0f;
    // The value is already 0 at this point, so callers that ignore the result still read a defined
    // number.
    goGameObjectController* controller = node->DriverController();
    goDriverInput v{};
    if (controller == nullptr || !controller->GetDriverInput(id, &v)) return false;
    *value = v.values[0];
    return true;
}

float ChildDuration(anmNode* child) {
    if (child->IsPlayer()) return static_cast<anmPlayer*>(child)->Duration();
    return child->GetBlendedDuration();
}

float ChildTime(anmNode* child) {
    if (child->IsPlayer()) return static_cast<anmPlayer*>(child)->time;
    return child->GetBlendedTime();
}

// The root travel of one clip cycle.
float ChildDistance(anmNode* child) {
    if (child->IsPlayer()) {
        const anmAnimEntry* e = static_cast<anmPlayer*>(child)->entry;
        return e != nullptr ? e->speed : 0.0f;
    }
    // For a player the entry's speed field is already travel per cycle; here speed times duration
    // gives the same quantity.
    return child->GetSpeed() * child->GetBlendedDuration();
}

// The frame step and the matrix array's smoothed speed moved toward `speed`.
// The smoothed speed lives on the matrix array; `own` stands in under another data animator.
float& SmoothedSpeed(anmPlayList* node, float* own) {
    // Nodes under one matrix array get a reference to the same float, so a step made by one is
    // seen by the others.
    auto* array = dynamic_cast<anmMatrixArray*>(node->dataAnimator);
    return array != nullptr ? array->smoothedSpeed : *own;
}

float ClientStep(const anmPlayList* node) {
    return node->dataAnimator->client != nullptr ? node->dataAnimator->client->GetFrameStep() : 0.0f;
}

float SmoothSpeed(anmPlayList* node, float* own, float speed) {
    const float dt = ClientStep(node);
    float& smoothed = SmoothedSpeed(node, own);
    // Uses the walk's factor, so the smoothing is the same whichever node does it. The step is
    // returned because the callers need it for their phase.
    smoothed += (speed - smoothed) * anmWalk_SmoothingFactor(dt);
    return dt;
}

// Only a phase above 1 is wrapped: 1.25 becomes 0.25, while exactly 1 stays and shows the clip's
// end.
float Wrap(float phase) {
    return phase > 1.0f ? phase - std::floor(phase) : phase;
}

// Every child at rate 0 and its clip's time at `phase`.
void DriveChildren(anmNode* node, float phase) {
    anmForEachChild(node, [&](anmNode* c) {
        // At rate 0 the time set on the next line is not played on from by the child's own rate.
        c->rate = 0.0f;
        c->SetTime(ChildDuration(c) * phase);
    });
}

bool ZeroRates(anmNode* node) {
    // Shared by the PropagateRate methods of the phase-driven nodes: the node's own rate is not
    // handed down, because Update places the clips.
    anmForEachChild(node, [](anmNode* c) { c->rate = 0.0f; });
    return true;
}

float ChildPhase(anmNode* child) {
    return child != nullptr ? SafeDiv(ChildTime(child), ChildDuration(child)) : 0.0f;
}

// The child's grid or position index: its entry's for a player, its place in the list else.
int32_t PositionIndex(anmNode* child, int32_t listIndex) {
    if (child->IsPlayer()) {
        const anmAnimEntry* e = static_cast<anmPlayer*>(child)->entry;
        if (e != nullptr) return e->position;
    }
    return listIndex;
}

} // namespace

// --- walk ----------------------------------------------------------------------------------

int32_t anmWalk_SpecialCount(int32_t children) {
    // The special clips stand first in the child list, ahead of the speed clips: 4 children are 2
    // special and 2 speed clips, 6 are 3 and 3.
    if (children < 4) return 0;
    return children == 4 ? 2 : 3;
}

float anmWalk_SmoothingFactor(float dt) {
    // 0.925 of the gap is left after a sixtieth of a second, whatever the frame rate. A step of
    // 1/60 gives 0.075 and one of 1/30 gives 0.144, the same as two of 1/60; a step of 0 gives 0.
    return 1.0f - std::pow(0.925f, 60.0f * dt);
}

// Blends the two speed clips on either side of the smoothed speed, then lets the special clips
// take a share of the fastest one. The speed clips have to be in ascending order of natural speed.
// Natural speeds 2 and 4 with a smoothed 3 get 0.5 each. The smoothed speed picks the weights, but
// the phase step uses the raw speed, so the feet follow the actual movement.
void anmWalk_Weigh(const float* duration, const float* natural, int32_t n, float smoothed, float speed,
                   float u, float land, float dt, float* weights, float* phaseStep) {
    *phaseStep = 0.0f;
    for (int32_t i = 0; i < n; ++i) weights[i] = 0.0f;
    const int32_t m = anmWalk_SpecialCount(n);
    // With one child or more, m is below n, so this returns just for an empty list.
    if (n <= m) return;
    const int32_t last = n - 1;
    // Ends on the last clip slower than the smoothed speed, or stays on the first speed clip if
    // none is slower.
    int32_t o = m;
    for (int32_t i = m; i < n; ++i)
        if (natural[i] < smoothed) o = i;
    const float f = natural[o];
    // Slower than the slowest clip: that one plays alone, with its cadence cut by speed / f, and
    // the special clips stay at 0.
    if (smoothed < f) {
        weights[o] = 1.0f;
        *phaseStep = SafeDiv(speed, f) * SafeDiv(dt, duration[o]);
        return;
    }
    int32_t top;
    float h;
    if (o != last) {
        const float fn = natural[o + 1];
        // Equal neighbours have no span to share: the faster one takes it all.
        const float b = fn - f <= 1e-6f ? 1.0f : (smoothed - f) / (fn - f);
        *phaseStep = SafeDiv(speed, fn * b + f * (1.0f - b)) *
                     SafeDiv(dt, b * duration[o + 1] + (1.0f - b) * duration[o]);
        weights[o] = Clamp01(1.0f - b);
        h = Clamp01(b);
        weights[o + 1] = h;
        // The special clips come in only once the fastest clip has a share; between two slower
        // clips the weights are final here.
        if (o + 1 != last) return;
        top = o + 1;
    } else {
        h = 1.0f;
        *phaseStep = SafeDiv(speed, f) * SafeDiv(dt, duration[o]);
        top = o;
    }
    weights[top] = h;
    if (m == 0) return;
    // The special clip's share is taken out of h, so the total stays 1. With u = -0.5, h = 0.8 and
    // three special clips, slot 2 gets 0.4 and the fastest clip keeps 0.4.
    const float k = Clamp01(std::fabs(u) * h);
    if (m == 3) {
        // A landing value takes precedence and u is then ignored: h = 1 and land = 0.25 give slot
        // 0 a weight of 0.25 and the fastest clip 0.75.
        if (land != 0.0f) {
            weights[0] = h * land;
            weights[top] = h - h * land;
            return;
        }
        // With three special clips slot 0 is the landing one, so the pair chosen by the sign of u
        // sits at 1 and 2; with two it sits at 0 and 1.
        weights[u >= 0.0f ? 1 : 2] = k;
    } else {
        weights[u < 0.0f ? 1 : 0] = k;
    }
    weights[top] = h - k;
}

// The address of the smoothed speed is looked up once here, which spares a dynamic_cast on each
// update. It points into the matrix array or into this node itself, so the array has to outlive
// the node's updates and the node can't be moved in memory.
anmWalkBlendNode::anmWalkBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator), smoothedSpeed_(&SmoothedSpeed(this, &smoothed_)) {
    SetEntry(group);
}

bool anmWalkBlendNode::Update() {
    float u, land, speed, scale;
    ReadBuiltIn(this, kGenericU, &u);
    ReadBuiltIn(this, kLand, &land);
    ReadBuiltIn(this, kSpeed, &speed);
    ReadBuiltIn(this, kScale, &scale);
    ApplyWalk(u, land, speed, scale, ClientStep(this));
    return true;
}

void anmWalkBlendNode::ApplyWalk(float u, float land, float speed, float scale, float dt) {
    float& smoothed = *smoothedSpeed_;
    smoothed += (speed - smoothed) * anmWalk_SmoothingFactor(dt);

    anmNode* child[kAnmWalkChildren];
    float duration[kAnmWalkChildren], natural[kAnmWalkChildren], weights[kAnmWalkChildren];
    int32_t n = 0;
    anmForEachChild(this, [&](anmNode* c) {
        // Children past the arrays are weighted out and get no time from this node.
        if (n == kAnmWalkChildren) {
            c->weight = 0.0f;
            return;
        }
        child[n] = c;
        // Players, the usual children, without the virtual calls: this runs every frame.
        if (c->IsPlayer()) {
            const float d = static_cast<anmPlayer*>(c)->Duration();
            duration[n] = d;
            // Natural speed is travel per cycle over the clip's length, times the scale driver. A
            // clip of almost no length counts as speed 0 instead of dividing by it.
            natural[n] = d < 1e-6f ? 0.0f : scale * static_cast<anmPlayer*>(c)->entry->speed / d;
        } else {
            duration[n] = c->GetBlendedDuration();
            natural[n] = scale * c->GetSpeed();
        }
        ++n;
    });
    if (n == 0) return;
    float step;
    anmWalk_Weigh(duration, natural, n, smoothed, speed, u, land, dt, weights, &step);
    phase += step;
    // With the stop flag a phase of 1.2 is held at 1, the clip's end; without it the phase goes on
    // at 0.2.
    if (phase > 1.0f) phase = HasFlags(kAnmWalkStopAtEnd) ? std::floor(phase) : phase - std::floor(phase);
    // Clips at weight 0 get their time as well, so one that gains weight later is already in step.
    for (int32_t i = 0; i < n; ++i) {
        child[i]->weight = weights[i];
        child[i]->rate = 0.0f;
        if (child[i]->IsPlayer())
            static_cast<anmPlayer*>(child[i])->SetTime(duration[i] * phase);
        else
            child[i]->SetTime(duration[i] * phase);
    }
}

bool anmWalkBlendNode::PropagateRate() {
    return ZeroRates(this);
}

// --- balance, climb, strafe ----------------------------------------------------------------

float anmBalance_Weight(int32_t i, int32_t n, float u) {
    if (n <= 1) return 1.0f;
    const float step = 2.0f / float(n - 1);
    // The children's centres are spread evenly from 1 down to -1, and a weight falls to 0 one step
    // away from its centre. With 3 children the centres are 1, 0 and -1; u = 0.25 gives 0.25, 0.75
    // and 0. Beyond -1..1 the end child's weight drops too.
    const float centre = 1.0f - float(i) * step;
    return Clamp01(1.0f - std::fabs(centre - u) / step);
}

anmBalanceBlendNode::anmBalanceBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                         const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    SetEntry(group);
}

bool anmBalanceBlendNode::Update() {
    float u, speed, scale;
    ReadBuiltIn(this, kGenericU, &u);
    ReadBuiltIn(this, kSpeed, &speed);
    ReadBuiltIn(this, kScale, &scale);
    // Takes the smoothed speed when there is no matrix array; it is then dropped, as only the
    // returned step is used here.
    float unused = 0.0f;
    const float dt = SmoothSpeed(this, &unused, speed);
    const int32_t n = childCount;
    if (n == 0) return true;
    int32_t i = 0;
    anmForEachChild(this, [&](anmNode* c) { c->weight = anmBalance_Weight(i++, n, u); });
    // The last child alone supplies length and travel for the phase; the list isn't empty, as
    // tested above.
    anmNode* last = NodeAt(children.prev);
    const float duration = ChildDuration(last), distance = ChildDistance(last);
    // The durations cancel out, which leaves speed * dt over the scaled travel: speed 1 for 0.1
    // over a travel of 2 moves the phase by 0.05. Without travel it is not advanced.
    if (distance != 0.0f)
        phase += SafeDiv(speed, SafeDiv(scale * distance, duration)) * SafeDiv(dt, duration);
    phase = Wrap(phase);
    DriveChildren(this, phase);
    phase = 0.0f;
    return true;
}

bool anmBalanceBlendNode::PropagateRate() {
    return ZeroRates(this);
}

anmClimbBlendNode::anmClimbBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    SetEntry(group);
}

bool anmClimbBlendNode::Update() {
    float u, v, scale;
    ReadBuiltIn(this, kGenericU, &u);
    ReadBuiltIn(this, kGenericV, &v);
    ReadBuiltIn(this, kScale, &scale);
    // Stays 0 without a controller or an answer. Otherwise the driver's value.value caps its first
    // component.
    float speed = 0.0f;
    goDriverInput in{};
    if (goGameObjectController* controller = DriverController();
        controller != nullptr && controller->GetDriverInput(kSpeed, &in))
        speed = std::min(in.values[0], in.value);
    const float dt = SmoothSpeed(this, &smoothed_, speed);
    // Without nearly full input the phase starts over and the children keep their last weights and
    // times. u = 0.5 with v = 0.5 passes; 0.4 with 0.3 does not.
    if (fadeSpeed < 0.0f || std::fabs(u) + std::fabs(v) <= 0.99f) {
        phase = 0.0f;
        return true;
    }
    // The child order is u negative, v negative, u positive, v positive. iu is even and iv odd, so
    // the two never pick the same child.
    const int32_t iu = u > 0.0f ? 2 : 0, iv = v > 0.0f ? 3 : 1;
    anmNode* du = nullptr;
    anmNode* dv = nullptr;
    int32_t i = 0;
    anmForEachChild(this, [&](anmNode* c) {
        c->weight = 0.0f;
        if (i == iu) c->weight = std::fabs(u), du = c;
        if (i == iv) c->weight = std::fabs(v), dv = c;
        ++i;
    });
    // The travel of one cycle is blended with the same weights as the clips, so the phase matches
    // the distance the mix covers.
    const float distance = scale * ((du != nullptr ? std::fabs(u) * ChildDistance(du) : 0.0f) +
                                    (dv != nullptr ? std::fabs(v) * ChildDistance(dv) : 0.0f));
    // No travel to match: the phase stays.
    if (distance != 0.0f) phase = Wrap(phase + dt * speed / distance);
    DriveChildren(this, phase);
    return true;
}

bool anmClimbBlendNode::PropagateRate() {
    return ZeroRates(this);
}

// Spreads a direction over 16 slots: 0 to 3 are -v, +u, +v and -u in the slow ring, 4 to 7 the
// same in the fast ring, and 8 to 11 and 12 to 15 the diagonals of each. g is the fast ring's
// share. The weights need not add up to 1; the strafe node's Update divides by their sum.
void anmStrafe_Targets(float u, float v, float g, bool diagonals, float targets[16]) {
    for (int32_t i = 0; i < 16; ++i) targets[i] = 0.0f;
    const float h = 1.0f - g;
    int32_t q;
    // q is the axis slot that, together with the one after it, encloses the direction. It is
    // chosen before u and v are reduced below, so the diagonal slot 8 + q still lies in the right
    // quarter.
    if (u > 0.0f)
        q = v >= 0.0f ? 1 : 0;
    else
        q = v >= 0.0f ? 2 : 3;
    float diag = 0.0f;
    // The part common to both axes goes to the diagonal and the longer axis keeps the rest. u =
    // 0.8 and v = 0.6 leave u = 0.2 and v = 0 and give the diagonal 1.414 * 0.6 = 0.848.
    if (diagonals) {
        const float a = std::fabs(u), b = std::fabs(v);
        if (a > b) {
            v = 0.0f;
            u = std::copysign(a - b, u);
        } else {
            u = 0.0f;
            v = std::copysign(b - a, v);
        }
        diag = 1.414f * std::min(a, b);
    }
    // Odd slots lie on the u axis and even ones on the v axis, so q's parity tells which component
    // belongs to it.
    const float t = (q & 1) != 0 ? std::fabs(u) : std::fabs(v);
    const float other = (q & 1) != 0 ? std::fabs(v) : std::fabs(u);
    const int32_t next = (q + 1) % 4;
    targets[q] = t * h;
    targets[q + 4] = t * g;
    targets[next] += other * h;
    targets[next + 4] += other * g;
    targets[8 + q] = diag * h;
    targets[12 + q] = diag * g;
}

anmStrafeBlendNode::anmStrafeBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                       const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    SetEntry(group);
}

bool anmStrafeBlendNode::Update() {
    constexpr int32_t kSlots = 16;
    float u, v, speed, scale;
    ReadBuiltIn(this, kStrafeU, &u);
    ReadBuiltIn(this, kStrafeV, &v);
    ReadBuiltIn(this, kSpeed, &speed);
    ReadBuiltIn(this, kScale, &scale);
    const float dt = SmoothSpeed(this, &smoothed_, speed);
    // Short of a full direction the children keep their last weights and times, though the shared
    // speed has already been smoothed.
    if (u * u + v * v <= 0.99f) return true;
    anmNode* slot[kSlots] = {};
    int32_t listIndex = 0;
    anmForEachChild(this, [&](anmNode* c) {
        // A player's entry position decides its slot, so the list order matters only for children
        // without one.
        const int32_t at = PositionIndex(c, listIndex++);
        if (at < kSlots) slot[at] = c;
    });
    // Slot 0 supplies the slow ring's speed and the phase, so nothing can be set without it.
    if (slot[0] == nullptr) return true;
    const float f0 = scale * slot[0]->GetSpeed();
    float g = 0.0f, reference = f0;
    if (slot[4] != nullptr) {
        // Raised to f0 at least, as std::clamp needs its lower bound not above the upper. Ring
        // speeds 2 and 4 at speed 3 give g = 0.5.
        const float f1 = std::max(scale * slot[4]->GetSpeed(), f0);
        const float m = std::clamp(speed, f0, f1);
        // Rings of one speed have no share to split: the slow ring plays.
        g = f1 - f0 <= 1e-6f ? 0.0f : (m - f0) / (f1 - f0);
        reference = m;
    }
    const float h = 1.0f - g;
    float targets[kSlots], weights[kSlots];
    anmStrafe_Targets(u, v, g, slot[8] != nullptr, targets);
    // Weights move by at most 4 per second, so a full change of direction takes a quarter of a
    // second.
    const float limit = 4.0f * dt;
    float sum = 0.0f;
    for (int32_t i = 0; i < kSlots; ++i) {
        const float current = slot[i] != nullptr ? slot[i]->weight : 0.0f;
        // While the node's faded weight is 0 the targets are taken at once; there is no shown pose
        // to ease from.
        weights[i] =
            fadedWeight != 0.0f ? current + std::clamp(targets[i] - current, -limit, limit) : targets[i];
        sum += weights[i];
    }
    // Stops before the division by sum below; weights and times stay as they were.
    if (sum < 0.01f) return true;
    const float d0 = ChildDuration(slot[0]);
    const float d4 = slot[4] != nullptr ? ChildDuration(slot[4]) : 0.0f;
    // Cycles per second: at a speed equal to the reference this is 1 over the blended length, the
    // clips' own pace. With almost no reference speed it falls back to one cycle per second.
    const float advance = reference > 0.001f ? SafeDiv(speed, (g * d4 + h * d0) * reference) : 1.0f;
    // The phase is read back from slot 0's clip, not from the member, so that clip is given its
    // time even at weight 0.
    const float p = Wrap(SafeDiv(ChildTime(slot[0]), d0) + advance * dt);
    phase = p;
    for (int32_t i = 0; i < kSlots; ++i) {
        if (slot[i] == nullptr) continue;
        slot[i]->weight = weights[i] / sum;
        slot[i]->rate = 0.0f;
        slot[i]->SetTime(ChildDuration(slot[i]) * p);
    }
    return true;
}

bool anmStrafeBlendNode::PropagateRate() {
    return ZeroRates(this);
}

// --- grid ----------------------------------------------------------------------------------

void anmUVGrid_Shape(int32_t n, int32_t* rows, int32_t* columns) {
    if (n <= 0) {
        *rows = *columns = 0;
        return;
    }
    // Rows are the whole part of the square root and columns the whole part of n / rows: 12
    // children make 3 rows of 4. 7 make 2 rows of 3, and the seventh position falls outside the
    // grid.
    int32_t r = int32_t(std::sqrt(float(n)));
    while (r * r > n) --r; // the float root may round up
    while ((r + 1) * (r + 1) <= n) ++r;
    *rows = r;
    *columns = n / r;
}

void anmUVGrid_Weights(int32_t rows, int32_t columns, float u, float v, float weights[kAnmGridCells]) {
    for (int32_t i = 0; i < kAnmGridCells; ++i) weights[i] = 0.0f;
    if (rows <= 0 || columns <= 0) return;
    // Maps -1..1 onto the cells from first to last; input beyond that is held at the edge. In a 3
    // by 3 grid u = 0.5 and v = -1 give x = 1.5 and y = 0, so cells 1 and 2 get 0.5 each.
    const float x = (std::clamp(u, -1.0f, 1.0f) + 1.0f) * 0.5f * float(columns - 1);
    const float y = (std::clamp(v, -1.0f, 1.0f) + 1.0f) * 0.5f * float(rows - 1);
    const int32_t i = int32_t(x), j = int32_t(y);
    const float fx = 1.0f - (x - float(i)), fy = 1.0f - (y - float(j));
    const auto put = [&](int32_t col, int32_t row, float w) {
        const int32_t cell = col + columns * row;
        if (cell < kAnmGridCells) weights[cell] = w;
    };
    put(i, j, fx * fy);
    // On the last column or row the share of the next one is 0, and the test keeps the write from
    // landing in another row's cell.
    if (i < columns - 1) put(i + 1, j, (1.0f - fx) * fy);
    if (j < rows - 1) {
        put(i, j + 1, fx * (1.0f - fy));
        if (i < columns - 1) put(i + 1, j + 1, (1.0f - fx) * (1.0f - fy));
    }
}

// Sets the children's weights to 0 before placing them, so one that gets no cell stays out of the
// blend. If two share a position, the later one in the list takes the cell.
void anmUVBlendNode::IndexChildren(anmNode* table[kAnmGridCells]) {
    for (int32_t i = 0; i < kAnmGridCells; ++i) table[i] = nullptr;
    int32_t rows, columns;
    anmUVGrid_Shape(childCount, &rows, &columns);
    int32_t listIndex = 0;
    anmForEachChild(this, [&](anmNode* c) {
        c->weight = 0.0f;
        const int32_t at = PositionIndex(c, listIndex++);
        if (at < kAnmGridCells && at < rows * columns)
            table[at] = c;
        else
            anmLogOnce(entry, "grid blend child outside its grid: not weighted");
    });
}

void anmUVBlendNode::ComputeGridWeights(float u, float v) {
    if (childCount == 0) return;
    anmNode* table[kAnmGridCells];
    // Has to come before the weights are written, because it sets them to 0.
    IndexChildren(table);
    int32_t rows, columns;
    anmUVGrid_Shape(childCount, &rows, &columns);
    float weights[kAnmGridCells];
    anmUVGrid_Weights(rows, columns, u, v, weights);
    for (int32_t i = 0; i < kAnmGridCells; ++i)
        if (table[i] != nullptr) table[i]->weight = weights[i];
}

anmDefaultBlendNode::anmDefaultBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                         const anmAnimGroup* group)
    : anmUVBlendNode(nodeFlags, animator) {
    SetEntry(group);
}

bool anmDefaultBlendNode::Update() {
    float u, v, w;
    ReadBuiltIn(this, kGenericU, &u);
    ReadBuiltIn(this, kGenericV, &v);
    ReadBuiltIn(this, kGenericW, &w);
    // V runs along the columns and W along the rows. A driver without an answer counts as 0, the
    // middle of its axis.
    ComputeGridWeights(v, w);
    return true;
}

anmCombatBlendNode::anmCombatBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                       const anmAnimGroup* group)
    : anmUVBlendNode(nodeFlags, animator) {
    SetEntry(group);
}

bool anmCombatBlendNode::Update() {
    float u, v, w;
    const bool a = ReadBuiltIn(this, kCombatU, &u);
    const bool b = ReadBuiltIn(this, kCombatV, &v);
    const bool c = ReadBuiltIn(this, kCombatW, &w);
    // Unlike the default grid node, this one keeps the last weights unless all three drivers
    // answer.
    if (a && b && c) ComputeGridWeights(v, w);
    return true;
}

// --- anim-driven ---------------------------------------------------------------------------

anmAnimDrivenBlendNode::anmAnimDrivenBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                               const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    SetEntry(group);
    State* s = GetState();
    if (s == nullptr) return;
    // -1 means no channel, which Update turns into weight 0. The early returns below leave the
    // whole table that way.
    for (int32_t& c : s->channel) c = -1;
    auto* array = dynamic_cast<anmMatrixArray*>(animator);
    if (array == nullptr || group == nullptr || IsPhotoModeFaceBlend()) return;
    for (int32_t i = 0; i < group->childCount; ++i) {
        const anmAnimEntry* child = group->Child(i);
        if (child == nullptr) continue;
        if (child->position >= kPositions) {
            anmLogOnce(group, "anim-driven blend child position past the channel table: weight 0");
            continue;
        }
        // The table is filled by entry position, while Update reads it by place in the child list,
        // so the two orders have to agree.
        s->channel[child->position] = array->FindSliderChannel(child);
    }
}

bool anmAnimDrivenBlendNode::IsPhotoModeFaceBlend() const {
    static constexpr uint64_t kPhotoBlend = StringHash64NoCase("zzzPhotoModeFaceBlend");
    return entry != nullptr && entry->nameHash == kPhotoBlend;
}

bool anmAnimDrivenBlendNode::Update() {
    anmClient* client = dataAnimator->client;
    if (client != nullptr) {
        // In photo mode with a face chosen the weights are left alone, for this node and for the
        // photo-mode one. Outside photo mode the choice is cleared to -1.
        if (anmSeam_PhotoModeActive()) {
            if (client->photoModeFace >= 0) return false;
        } else {
            client->photoModeFace = -1;
        }
    }
    if (IsPhotoModeFaceBlend()) {
        anmForEachChild(this, [](anmNode* c) { c->weight = 0.0f; });
        return false;
    }
    const State* s = GetState();
    auto* array = dynamic_cast<anmMatrixArray*>(dataAnimator);
    const uint32_t channels = array != nullptr ? array->GetFloatChannelCount() : 0;
    int32_t k = 0;
    anmForEachChild(this, [&](anmNode* c) {
        const int32_t channel = s != nullptr && k < kPositions ? s->channel[k] : -1;
        ++k;
        // No channel to follow: the child stays out.
        c->weight = channel >= 0 && uint32_t(channel) < channels && array->floatValues != nullptr
                        ? Clamp01(array->floatValues[array->FloatSlot(uint32_t(channel))])
                        : 0.0f;
    });
    return false;
}

// --- amplitude / frequency -----------------------------------------------------------------

float anmNode_ReadDriverValue(const anmPlayList* node, uint64_t hash) {
    goGameObjectController* controller = node->DriverController();
    if (controller == nullptr) return 0.0f;
    goDriverInput v{};
    // A built-in name is asked for by id, any other by its hash. Without a controller or an answer
    // the value is 0.
    const int32_t id = anmDriver_BuiltInId(hash);
    const bool ok = id >= 0 ? controller->GetDriverInput(id, &v) : controller->GetDriverInputByHash(hash, &v);
    return ok ? v.values[0] : 0.0f;
}

bool anmAmpFreqState::Read(float amplitude, float frequency, float blendTime, int32_t entries,
                           float firstPhase) {
    // Amplitude is a place in the child list, so it is held to the last entry: 5 with 3 entries
    // becomes 2, and with no entries it is 0.
    const float a = std::clamp(amplitude, 0.0f, float(std::max(entries - 1, 0)));
    // Changes within 0.01 are ignored, so small noise in a driver does not restart the ease.
    if (std::fabs(a - targetAmplitude) > 0.01f) {
        // Read before the target and progress are overwritten, so that the new ease sets out from
        // the value held now.
        startAmplitude = Amplitude();
        targetAmplitude = a;
        elapsed = 0.0f;
        progress = 0.0f;
    }
    if (std::fabs(frequency - targetFrequency) > 0.01f) {
        startFrequency = Frequency();
        targetFrequency = frequency;
        elapsed = 0.0f;
        progress = 0.0f;
    }
    // A new duration keeps the elapsed time, so the next Step works out the progress afresh
    // against it.
    if (std::fabs(blendTime - duration) > 0.01f) {
        duration = blendTime;
        progress = 0.0f;
    }
    const bool started = elapsed == 0.0f && duration > 0.0f;
    // An ease that starts from amplitude or frequency 0 is held back while the first child is past
    // a fifth of its clip.
    if (started && (startAmplitude == 0.0f || startFrequency == 0.0f) && firstPhase > 0.2f) flags |= kWaiting;
    return started;
}

void anmAmpFreqState::Step(float dt, float amplitude, float frequency, float blendTime, int32_t entries,
                           float firstPhase) {
    // Cleared before Read, which sets the flag only for a phase above 0.2, so the two can't undo
    // each other in one step.
    if (firstPhase <= 0.2f) flags &= ~kWaiting;
    Read(amplitude, frequency, blendTime, entries, firstPhase);
    if ((flags & kWaiting) != 0) return;
    // Once finished, the start values take on the targets, and the state rests until Read sees a
    // change.
    if (duration <= elapsed && progress >= 1.0f) {
        startAmplitude = targetAmplitude;
        startFrequency = targetFrequency;
        elapsed = duration;
        progress = 1.0f;
        return;
    }
    // The magnitude is used, so a negative step still carries the ease forward.
    elapsed += std::fabs(dt);
    if (duration <= 0.0f) {
        // Nothing to ease over.
        progress = 1.0f;
        return;
    }
    const float t = std::min(std::max(elapsed / duration, 0.0f), 1.0f);
    const float c = 2.0f * t;
    // Cubic ease in and out: a quarter of the time gives 0.0625, half gives 0.5 and three quarters
    // 0.9375.
    const float e = c < 1.0f ? 0.5f * c * c * c : 0.5f * (c - 2.0f) * (c - 2.0f) * (c - 2.0f) + 1.0f;
    progress = Clamp01(e);
}

// Shares the weight between the two children around a: 1.3 gives child 1 a weight of 0.7 and child
// 2 0.3. A whole number gives its child all of it.
float anmAmpFreq_Weight(float a, int32_t i) {
    a = std::max(a, 0.0f);
    const int32_t k = int32_t(std::floor(a));
    const float w = 1.0f - (a - float(k));
    if (i == k) return w;
    return i == k + 1 && w < 1.0f ? a - float(k) : 0.0f;
}

anmAmpFreqBlendNode::anmAmpFreqBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                         const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    // The state block is raw storage, so the state is constructed in place before it is used.
    if (stateBlock != nullptr) new (stateBlock) anmAmpFreqState();
    SetEntry(group);
}

bool anmAmpFreqBlendNode::Update() {
    const anmAmpFreqState* s = GetState();
    if (s == nullptr) return false;
    const float a = s->Amplitude();
    int32_t i = 0;
    anmForEachChild(this, [&](anmNode* c) { c->weight = anmAmpFreq_Weight(a, i++); });
    return false;
}

bool anmAmpFreqBlendNode::PropagateRate() {
    if (const anmAmpFreqState* s = GetState()) {
        const float f = s->Frequency();
        // The children get the frequency itself as their rate; the node's own rate takes no part.
        anmForEachChild(this, [&](anmNode* c) { c->rate = f; });
    }
    return true;
}

void anmAmpFreqBlendNode::UpdateFade(float dt) {
    anmAmpFreqState* s = GetState();
    const anmAmpFreqData* d = Data();
    if (s == nullptr || d == nullptr) return;
    // The first child's phase decides whether a held-back ease may begin; without children it
    // counts as 0, which lets it.
    const float first = ChildPhase(childCount != 0 ? NodeAt(GetFirstChild()) : nullptr);
    s->Step(dt, anmNode_ReadDriverValue(this, d->amplitudeDriverHash),
            anmNode_ReadDriverValue(this, d->frequencyDriverHash),
            anmNode_ReadDriverValue(this, d->blendTimeDriverHash), d->entryCount, first);
}

// --- warp-curve tangents -------------------------------------------------------------------

namespace {

// Marks a stepped side in both components; it is not a direction and must not reach Normalise.
constexpr float kStepTangent = FLT_MAX;
constexpr float kShortInterval = 0.0001f;

struct Tangent {
    float x, y;
};

// The plateau and overshoot rules of one side; `in` for the in-tangent. Returns the type the
// side resolves to and, for an overshoot kept as such, its tangent.
int32_t LimitedType(int32_t type, const anmWarpKey& k, const anmWarpKey* p, const anmWarpKey* n, bool in,
                    Tangent* out) {
    // A key at either end has no neighbour to overshoot on one side, so it turns flat.
    if (p == nullptr || n == nullptr) return kAnmTangentFlat;
    const float dP = p->value - k.value, dN = n->value - k.value;
    // Also true when a neighbour has the key's own value. Values 1, 3, 2 give -2 * -1 = 2 and so
    // flat; 1, 2, 4 give -1 * 2 = -2 and go on.
    if (dP * dN >= 0.0f) return kAnmTangentFlat; // an extremum
    const float span = n->time - p->time;
    const float dt = in ? k.time - p->time : n->time - k.time;
    const float other = in ? n->time - k.time : k.time - p->time;
    if (dt < kShortInterval || other < kShortInterval || span < kShortInterval) return kAnmTangentFlat;
    float l, f;
    // l is the gentler of the two neighbouring slopes carried over this side's interval, and f a
    // third of the rise the smooth tangent would have there. Both are signed from the key towards
    // this side's neighbour.
    if (in) {
        l = -(dN / dP) >= other / dt ? dP : dt * dN / (k.time - n->time);
        f = 0.33333334f / span * ((dP - dN) * dt);
    } else {
        l = -(dP / dN) >= other / dt ? dN : dt * dP / (p->time - k.time);
        f = 0.33333334f / span * ((dN - dP) * dt);
    }
    // The smooth tangent stays if its third does not go past l. At times 0, 1, 2 the values 0, 1,
    // 3 give an in-side l = -1 and f = -0.5, so smooth. Values 0, 1, 10 give f = -1.667, past l: a
    // plateau goes flat, and an overshoot gets a rise of 3 where smooth has 5.
    if ((l >= 0.0f && f <= l && (l > 0.0f || l <= f)) || (l < 0.0f && l <= f)) return kAnmTangentSmooth;
    if (type == kAnmTangentPlateau) return kAnmTangentFlat;
    *out = in ? Tangent{dt, -3.0f * l} : Tangent{dt, 3.0f * l};
    return kAnmTangentOvershoot;
}

// One side's type after the clamped, plateau and overshoot rules; `t` takes an overshoot's.
int32_t ResolveType(int32_t type, const anmWarpKey& k, const anmWarpKey* p, const anmWarpKey* n, bool in,
                    Tangent* t) {
    if (type == 5 || type == 6) return kAnmTangentLinear;
    if (type == kAnmTangentClamped) {
        const anmWarpKey* near = in ? p : n;
        const anmWarpKey* far = in ? n : p;
        // A clamped side is smooth only if the key differs by more than 0.05 from its neighbours;
        // a key at 1.03 next to one at 1.00 goes flat. With no neighbour on this side it is
        // smooth.
        if (near != nullptr) {
            const float a = std::fabs(near->value - k.value);
            const float b = far != nullptr ? std::fabs(far->value - k.value) : a;
            if (!(a > 0.05f && b > 0.05f)) return kAnmTangentFlat;
        }
        return kAnmTangentSmooth;
    }
    if (type == kAnmTangentPlateau || type == kAnmTangentOvershoot) return LimitedType(type, k, p, n, in, t);
    return type;
}

// Gives the tangent of one side before normalising. Smooth is not worked out here: it falls to the
// default, and anmWarpCurve_PrepareKeys replaces that result.
Tangent SideTangent(int32_t type, const anmWarpKey& k, const anmWarpKey* p, const anmWarpKey* n, bool in) {
    const anmWarpKey* near = in ? p : n;
    const anmWarpKey* far = in ? n : p;
    const auto span = [&](const anmWarpKey* o) { return std::fabs(o->time - k.time); };
    switch (type) {
    case kAnmTangentFixed: {
        const float angle = in ? k.inAngle : k.outAngle;
        const float wx = in ? k.inXWeight : k.outXWeight;
        const float wy = in ? k.inYWeight : k.outYWeight;
        return {std::cos(angle) * wx * 3.0f, std::sin(angle) * wy * 3.0f};
    }
    case kAnmTangentLinear:
        if (near == nullptr) return {1.0f, 0.0f};
        return in ? Tangent{k.time - p->time, k.value - p->value}
                  : Tangent{n->time - k.time, n->value - k.value};
    case kAnmTangentFlat:
        // The y is 0 in any case; the interval only gives the vector a length, borrowed from the
        // far side at an end key. A lone key gets a zero vector.
        if (near != nullptr) return {span(near), 0.0f};
        if (far != nullptr) return {span(far), 0.0f};
        return {0.0f, 0.0f};
    case kAnmTangentStep:
        return {kStepTangent, kStepTangent};
    default:
        return {0.0f, 0.0f};
    }
}

// The smooth tangents of a key: (in, out).
void SmoothTangents(const anmWarpKey& k, const anmWarpKey* p, const anmWarpKey* n, Tangent* in,
                    Tangent* out) {
    if (p != nullptr && n != nullptr) {
        // One slope through both neighbours, carried over each side's own interval. Times 0, 1, 3
        // with outer values 0 and 6 give slope 2, in (1, 2) and out (2, 4). An end key uses the
        // line to its one neighbour for both sides.
        const float span = n->time - p->time;
        const float s = span < kShortInterval ? 5729578.0f : (n->value - p->value) / span;
        *in = {k.time - p->time, s * (k.time - p->time)};
        *out = {n->time - k.time, s * (n->time - k.time)};
    } else if (p != nullptr) {
        *in = *out = {k.time - p->time, k.value - p->value};
    } else if (n != nullptr) {
        *in = *out = {n->time - k.time, n->value - k.value};
    } else {
        *in = *out = {1.0f, 0.0f};
    }
}

void Normalise(Tangent* t) {
    // A tangent may not run backwards in time, so a negative x becomes 0 and is treated as
    // vertical below.
    t->x = std::max(t->x, 0.0f);
    const float length = std::sqrt(t->x * t->x + t->y * t->y);
    if (length != 0.0f) {
        t->x /= length;
        t->y /= length;
    }
    // The replacement has a slope of about 5729578, the same that SmoothTangents uses for too
    // short a span. It is no longer of unit length.
    if (t->x == 0.0f && t->y != 0.0f) {
        // Vertical: kept just off it so the curve's solver can step along x.
        t->x = 0.0001f;
        t->y = std::copysign(572.95776f, t->y);
    }
}

} // namespace

// Writes one prepared key for each input key, so out needs room for count of them, and also
// changes the types in keys. A clamped side that went flat is stored as flat and is not tested
// again on a later run, while an overshoot kept as such is worked out anew.
int32_t anmWarpCurve_PrepareKeys(anmWarpKey* keys, anmWarpPreparedKey* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        anmWarpKey& k = keys[i];
        const anmWarpKey* p = i > 0 ? &keys[i - 1] : nullptr;
        const anmWarpKey* n = i + 1 < count ? &keys[i + 1] : nullptr;
        Tangent overIn{}, overOut{};
        const int32_t inType = ResolveType(k.inType, k, p, n, true, &overIn);
        const int32_t outType = ResolveType(k.outType, k, p, n, false, &overOut);
        Tangent in = inType == kAnmTangentOvershoot ? overIn : SideTangent(inType, k, p, n, true);
        Tangent outT = outType == kAnmTangentOvershoot ? overOut : SideTangent(outType, k, p, n, false);
        // Both smooth tangents come from one call, but only a side that resolved to smooth takes
        // its own.
        if (inType == kAnmTangentSmooth || outType == kAnmTangentSmooth) {
            Tangent sIn, sOut;
            SmoothTangents(k, p, n, &sIn, &sOut);
            if (inType == kAnmTangentSmooth) in = sIn;
            if (outType == kAnmTangentSmooth) outT = sOut;
        }
        // One stepped side leaves both as they are. Squaring the FLT_MAX marker would overflow to
        // infinity, and the division by that length would turn it into 0.
        if (inType != kAnmTangentStep && outType != kAnmTangentStep) {
            Normalise(&in);
            Normalise(&outT);
        }
        // The limited types keep what they resolved to; 5 and 6 are stored as smooth.
        const auto keep = [](int32_t stored, int32_t resolved) {
            if (stored == 5 || stored == 6) return int32_t(kAnmTangentSmooth);
            return stored == kAnmTangentClamped || stored == kAnmTangentPlateau ||
                           stored == kAnmTangentOvershoot
                       ? (resolved == kAnmTangentOvershoot ? stored : resolved)
                       : stored;
        };
        const int32_t storedIn = keep(k.inType, inType), storedOut = keep(k.outType, outType);
        out[i] = {k.time, k.value, in.x, in.y, outT.x, outT.y};
        // Written after the key's own tangents; its neighbours read only times and values.
        k.inType = storedIn;
        k.outType = storedOut;
    }
    return count;
}
