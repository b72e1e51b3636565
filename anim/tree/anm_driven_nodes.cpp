/*
 * Turns driver values, random draws and a soldier's moods into child weights for the animation
 * tree's blend nodes, and sets the rates at which the children play. A node's constructor stores
 * its entry first, because the data lookup goes through it, and then prepares the state block that
 * later calls work from. Update fetches data and state again, leaves the weights alone when either
 * is missing, and otherwise picks or blends children from the current input. Selections, held
 * inputs and running transitions live in the state block between frames. The driven choice's
 * PropagateRate averages durations by the weights Update wrote, so Update has to run first.
 */
#include "anim/tree/anm_driven_nodes.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/anm_named_driver.h"
#include "anim/anm_seams.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_driver_names.h"
#include "anim/tree/anm_player.h"
#include "core/math/ranmar.h"
#include "core/memory/frame_allocator.h"
#include "gameobjects/go_game_object.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Compared with the id anmDriver_BuiltInId returns; the driven row divides this one driver's value
// by the range that comes with it.
constexpr int32_t kCharacterSpeed = 48;
constexpr uint32_t kInactive = kAnmNodeFinished | kAnmNodeTimed;

// The state starts behind the part of the block the base class uses. A state that outgrows the
// block stops the build, and a null block comes back as null, which callers must test.
template <class S> S* OwnState(void* block) {
    static_assert(anmBaseDrivenBlendNode::kOwnStateOffset + sizeof(S) <= kAnmDrivenStateBlockBytes);
    return block != nullptr
               ? reinterpret_cast<S*>(static_cast<uint8_t*>(block) + anmBaseDrivenBlendNode::kOwnStateOffset)
               : nullptr;
}

// The node or an ancestor below the root finished or timed.
bool Inactive(const anmNode* node) {
    // The walk stops before the root, so flags on the root itself do not make the nodes below it
    // inactive.
    for (const anmNode* n = node; n != nullptr && n->GetKind() != kAnmNodeRoot; n = n->GetParent())
        if (n->HasFlags(kInactive)) return true;
    return false;
}

// Walks the list, so the cost grows with the index. A negative index or one past the last child
// gives null.
anmNode* ChildAt(anmNode* node, int32_t index) {
    int32_t i = 0;
    for (stdListNode* pos = node->GetFirstChild(); !node->IsChildListEnd(pos); pos = pos->next, ++i)
        if (i == index) return anmNode::NodeAt(pos);
    return nullptr;
}

// Only `weight` is cleared; `fadedWeight` keeps its old value on the children that are not chosen
// afterwards.
void ZeroWeights(anmNode* node) {
    anmForEachChild(node, [](anmNode* child) { child->weight = 0.0f; });
}

// A driver's value: a named record is read without a controller as well.
goDriverInput ReadValue(const anmPlayList* node, const anmDriverBinding& binding, uint64_t hash) {
    goDriverInput v;
    // The controller's answer comes first; the record is a fallback for a named driver whose read
    // failed.
    if (!node->ReadDriver(binding, hash, &v) && binding.named != 0 && binding.record != nullptr) {
        std::memcpy(v.values, binding.record->value, sizeof(v.values));
        // The record supplies only the value words, so the kind is set by hand. The driven choice
        // tests `flags` both to latch a value and to decide whether to change its weights.
        v.flags = kAnmDriverValueNamed;
    }
    return v;
}

// By markers or by cycles; a node an enclosing synchronising node marked leaves its rates to
// it, this frame.
bool Synchronise(anmBaseDrivenBlendNode* node, bool byMarkers) {
    if (node->HasFlags(kAnmNodeSyncedByParent)) {
        // The mark is used up here, so it holds for one call: unless the enclosing node marks this
        // one again, the next call synchronises its own children.
        node->ClearFlags(kAnmNodeSyncedByParent);
        return true;
    }
    if (byMarkers)
        node->SyncRatesByMarkers();
    else
        node->SyncRatesByCycle();
    return true;
}

} // namespace

// --- weighting rules ----------------------------------------------------------------------

void anmWeightOneHot(anmNode* node, int32_t chosen) {
    anmNode* pick = chosen >= 0 ? ChildAt(node, chosen) : nullptr;
    // Has to come before the zeroing: a bad index then leaves the previous weights standing
    // instead of silencing every child.
    if (pick == nullptr) return;
    ZeroWeights(node);
    pick->weight = 1.0f;
    pick->fadedWeight = node->fadedWeight;
}

// With thresholds 0, 1, 2 and the value 1.4, nearest gives index 1 (distance 0.4) and the other
// mode gives 2, the first threshold not below 1.4. The second mode takes array order as it is, so
// it finds the smallest such threshold only when they ascend.
int32_t anmSelectThreshold(const float* thresholds, int32_t count, float value, bool nearest) {
    if (nearest) {
        int32_t best = 0;
        float distance = 3.4028235e38f;
        for (int32_t i = 0; i < count; ++i) {
            const float d = std::fabs(thresholds[i] - value);
            if (d < distance) distance = d, best = i;
        }
        return best;
    }
    // A value above the last threshold falls back to index 0, not to the last one: 5 against 0, 1,
    // 2 gives 0 here, but 2 in nearest mode.
    for (int32_t i = 0; i < count; ++i)
        if (thresholds[i] >= value) return i;
    return 0;
}

int32_t anmSelectInteger(const int32_t* values, int32_t count, int32_t value, bool nearest) {
    if (nearest) {
        int32_t best = 0;
        int64_t distance = INT64_MAX;
        for (int32_t i = 0; i < count; ++i) {
            // Widened to 64 bits before subtracting, since the difference of two 32-bit integers,
            // such as INT32_MAX and INT32_MIN, can overflow 32 bits.
            const int64_t d = std::llabs(int64_t(values[i]) - value);
            if (d < distance) distance = d, best = i;
        }
        return best;
    }
    for (int32_t i = 0; i < count; ++i)
        if (values[i] >= value) return i;
    return 0;
}

// Needs at least two children, as it divides by children - 1, and points in ascending input order.
// Example: points (0, 0), (2, 1), (6, 2), three children and the value 4 select the segment from 2
// to 6, e = 0.5, position 1.5, result 0.75.
float anmDrivenCurvePosition(const anmDrivenData& data, float value, int32_t children) {
    anmDrivenCurvePoint fallback[2] = {{data.inputMinimum, 0.0f},
                                       {data.inputMaximum, float(data.childCount - 1)}};
    const anmDrivenCurvePoint* p = anmNodeDataArray<anmDrivenCurvePoint>(data.points);
    int32_t n = data.pointCount;
    if (n < 2) p = fallback, n = 2;
    // After this clamp the last point's input is never below the value, so inputs outside the
    // curve take an end position instead of extrapolating.
    value = std::min(std::max(value, p[0].input), p[n - 1].input);
    int32_t upper = n - 1;
    for (int32_t k = 0; k < n; ++k)
        if (p[k].input >= value) {
            upper = k;
            break;
        }
    // A value at the first point finds upper = 0; the clamp then uses the first segment from its
    // start instead of reading before the array.
    const int32_t j = std::max(upper - 1, 0);
    const float span = p[j + 1].input - p[j].input;
    // Two points at nearly the same input form a step. Dividing by that span would blow up, so the
    // later point's position is taken whole.
    const float e = span >= 0.0001f ? (value - p[j].input) / span : 1.0f;
    return ((1.0f - e) * p[j].position + e * p[j + 1].position) / float(children - 1);
}

// Each child's tent reaches 0 at its neighbours' positions, so for p in 0..1 no more than two
// children weigh and the weights sum to 1. With n = 5 and p = 0.6, child 2 (at 0.5) gets 0.6 and
// child 3 (at 0.75) gets 0.4.
float anmDrivenTentWeight(float p, int32_t i, int32_t n) {
    const float steps = float(n - 1);
    return std::max(1.0f - std::fabs(p - float(i) / steps) * steps, 0.0f);
}

anmTrianglePoint anmTriangle_ClosestPoint(const float* a, const float* b, const float* c, const float* p) {
    // Voronoi regions of the corners, then of the edges, else the inside.
    const auto at = [&](float u, float v, float w) {
        // Rebuilds the closest point from its weights and measures the distance to p; the corner
        // and edge cases all return through here.
        const float qx = u * a[0] + v * b[0] + w * c[0], qy = u * a[1] + v * b[1] + w * c[1];
        return anmTrianglePoint{{u, v, w}, std::sqrt((p[0] - qx) * (p[0] - qx) + (p[1] - qy) * (p[1] - qy))};
    };
    const float abx = b[0] - a[0], aby = b[1] - a[1], acx = c[0] - a[0], acy = c[1] - a[1];
    const float apx = p[0] - a[0], apy = p[1] - a[1];
    // d1 to d6 are the projections of p, seen from a, b and c in turn, onto the edges ab and ac.
    // The region tests below need nothing else.
    const float d1 = abx * apx + aby * apy, d2 = acx * apx + acy * apy;
    if (d1 <= 0.0f && d2 <= 0.0f) return at(1, 0, 0);
    const float bpx = p[0] - b[0], bpy = p[1] - b[1];
    const float d3 = abx * bpx + aby * bpy, d4 = acx * bpx + acy * bpy;
    if (d3 >= 0.0f && d4 <= d3) return at(0, 1, 0);
    // vc, vb and va are c's, b's and a's barycentric weights before division. They carry the
    // square of the doubled area as a factor, so their signs do not depend on the corners'
    // winding; a value at or below 0 puts p on or beyond the opposite edge.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        // The fraction along ab where p projects. With a = (0, 0), b = (2, 0), c = (0, 2) and p =
        // (0.5, -1), d1 = 1 and d3 = -3, so v = 0.25 and the closest point is (0.5, 0).
        const float v = d1 / (d1 - d3);
        return at(1 - v, v, 0);
    }
    const float cpx = p[0] - c[0], cpy = p[1] - c[1];
    const float d5 = abx * cpx + aby * cpy, d6 = acx * cpx + acy * cpy;
    if (d6 >= 0.0f && d5 <= d6) return at(0, 0, 1);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float w = d2 / (d2 - d6);
        return at(1 - w, 0, w);
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        return at(0, 1 - w, w);
    }
    // Reached only when no corner or edge region took p. For corners (0, 0), (1, 0), (0, 1) and p
    // = (0.25, 0.25), va = 0.5 and vb = vc = 0.25, giving the weights 0.5, 0.25, 0.25.
    const float denom = 1.0f / (va + vb + vc);
    const float v = vb * denom, w = vc * denom;
    return anmTrianglePoint{{1.0f - v - w, v, w}, -1.0f};
}

int32_t anmTwoDimensional_FindTriangle(const anmTwoDimensionalData& data, float x, float y, float weight[3]) {
    const float* positions = anmNodeDataArray<float>(data.positions);
    const int32_t* corners = anmNodeDataArray<int32_t>(data.triangles);
    const float p[2] = {x, y};
    // A point farther than this from every triangle finds none: the result is -1 and `weight`
    // stays unwritten, so callers must test the index before using it.
    float best = 10000.0f;
    int32_t found = -1;
    for (int32_t t = 0; t < data.triangleCount; ++t) {
        // Three corner indices per triangle; each index picks a pair of floats in the positions.
        const int32_t* k = corners + 3 * t;
        const anmTrianglePoint q =
            anmTriangle_ClosestPoint(positions + 2 * k[0], positions + 2 * k[1], positions + 2 * k[2], p);
        // Written as a negated comparison so that a NaN distance is skipped as well and cannot
        // become the best.
        if (!(q.distance <= best)) continue;
        best = q.distance;
        found = t;
        std::copy(q.weight, q.weight + 3, weight);
        // Nothing can beat a point inside or on an edge, so the rest of the triangles need no
        // test.
        if (q.distance <= 0.0f) break;
    }
    return found;
}

// --- float selection ----------------------------------------------------------------------

anmSelectionBlendNodeFloat::anmSelectionBlendNodeFloat(uint32_t nodeFlags, anmDataAnimator* animator,
                                                       const anmAnimGroup* group)
    : anmBaseDrivenBlendNode(nodeFlags, animator) {
    entry = group;
    // -1 in both means nothing has been selected yet, which lets the first Update start on its
    // child without a fade.
    if (State* s = GetState()) s->current = s->previous = -1;
    anmBindDataDriver(this, &boundHash_);
}

anmSelectionBlendNodeFloat::~anmSelectionBlendNodeFloat() {
    // Releases by the hash that was bound, not by the data's hash, which can already name another
    // driver once the definition has changed.
    anmReleaseDataDriver(this, boundHash_);
}

anmSelectionBlendNodeFloat::State* anmSelectionBlendNodeFloat::GetState() {
    return OwnState<State>(stateBlock);
}

bool anmSelectionBlendNodeFloat::Update() {
    const anmSelectionFloatData* d = Data();
    State* s = GetState();
    if (d == nullptr || s == nullptr) return true;
    // Has to come before the read: after a change of entry the binding would still hold the old
    // driver's record.
    anmRebindDriver(this, &s->binding, &boundHash_, d->driverHash);
    float x = ReadValue(this, s->binding, d->driverHash).values[0];
    // The first value read is latched whether or not the data asks for it; flag 0x1 then makes
    // every later selection use it, so the child changes only if the data does.
    if (s->latchedFlag == 0) s->latched = x, s->latchedFlag = 1;
    if ((d->flags & 0x1) != 0) x = s->latched;
    const int32_t c = anmSelectThreshold(anmNodeDataArray<float>(d->thresholds), d->thresholdCount, x,
                                         (d->flags & 0x10) != 0);
    const float h = d->transitionTime;
    // The first selection sets both indices and puts the elapsed time past the end, so the child
    // appears at full weight at once.
    if (s->current == -1 && s->previous == -1) {
        s->current = s->previous = c;
        s->elapsed = h + 0.01f;
    } else if (c != s->current && s->current == s->previous) {
        // A change while a transition runs waits for its end.
        s->current = c;
        s->elapsed = 0.0f;
    }
    // A transition time of 0 or less counts as finished, which avoids the division and makes
    // changes immediate.
    const float m = h > 0.0f && s->elapsed / h < 1.0f ? s->elapsed / h : 1.0f;
    // Advanced after m is taken, so the frame of a change still shows the old child in full. With
    // h = 0.2 and steps of 0.1, m runs 0, 0.5, 1.
    s->elapsed += TimeGroupSteps[0];
    // Making the two indices equal marks the transition as over; only then does the test above
    // accept another change.
    if (m >= 1.0f) s->elapsed = h, s->previous = s->current;
    ZeroWeights(this);
    // The previous child first: once both are the same, the current one's weight stands.
    if (anmNode* previous = ChildAt(this, s->previous)) {
        previous->weight = std::max(EaseInOutCubic(1.0f - m), 0.0f);
        previous->fadedWeight = fadedWeight;
    }
    if (anmNode* current = ChildAt(this, s->current)) {
        current->weight = EaseInOutCubic(m);
        current->fadedWeight = fadedWeight;
    }
    return true;
}

bool anmSelectionBlendNodeFloat::PropagateRate() {
    // Flag 0x2 selects synchronising by markers; without it, or without data, the cycles are used.
    return Synchronise(this, Data() != nullptr && (Data()->flags & 0x2) != 0);
}

// --- integer and enum selection -----------------------------------------------------------

anmSelectionBlendNodeInt::anmSelectionBlendNodeInt(uint32_t nodeFlags, anmDataAnimator* animator,
                                                   const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    entry = group;
    anmBindDataDriver(this, &boundHash_);
}

anmSelectionBlendNodeInt::~anmSelectionBlendNodeInt() {
    anmReleaseDataDriver(this, boundHash_);
}

namespace {

// Takes the bits as they are rather than converting the float: a driver holding 1.0f would read as
// 1065353216. The copy avoids an aliasing violation.
int32_t FirstWord(const goDriverInput& v) {
    int32_t a;
    std::memcpy(&a, &v.values[0], 4);
    return a;
}

} // namespace

bool anmSelectionBlendNodeInt::Update() {
    const anmSelectionIntData* d = Data();
    if (d == nullptr || GetState() == nullptr) return true;
    anmRebindDriver(this, &GetState()->binding, &boundHash_, d->driverHash);
    const int32_t a = FirstWord(ReadValue(this, GetState()->binding, d->driverHash));
    // No fade here: the chosen child has the full weight from this very frame.
    anmWeightOneHot(this, anmSelectInteger(anmNodeDataArray<int32_t>(d->values), d->valueCount, a,
                                           (d->flags & 0x10) != 0));
    return true;
}

anmSelectionBlendNodeEnum::anmSelectionBlendNodeEnum(uint32_t nodeFlags, anmDataAnimator* animator,
                                                     const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    entry = group;
    anmBindDataDriver(this, &boundHash_);
}

anmSelectionBlendNodeEnum::~anmSelectionBlendNodeEnum() {
    anmReleaseDataDriver(this, boundHash_);
}

bool anmSelectionBlendNodeEnum::Update() {
    const anmSelectionEnumData* d = Data();
    if (d == nullptr || GetState() == nullptr) return true;
    anmRebindDriver(this, &GetState()->binding, &boundHash_, d->driverHash);
    const int32_t a = FirstWord(ReadValue(this, GetState()->binding, d->driverHash));
    const int32_t* values = anmNodeDataArray<int32_t>(d->values);
    int32_t chosen = 0;
    // Needs an exact match, so the values may stand in any order; of duplicates the first wins.
    for (int32_t i = 0; i < d->valueCount; ++i)
        if (values[i] == a) {
            chosen = i;
            break;
        }
    anmWeightOneHot(this, chosen);
    return true;
}

// --- driven row ---------------------------------------------------------------------------

anmDrivenBlendNode::anmDrivenBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                       const anmAnimGroup* group)
    : anmBaseDrivenBlendNode(nodeFlags, animator) {
    entry = group;
    anmBindDataDriver(this, &boundHash_);
}

anmDrivenBlendNode::~anmDrivenBlendNode() {
    anmReleaseDataDriver(this, boundHash_);
}

anmDrivenBlendNode::State* anmDrivenBlendNode::GetState() {
    return OwnState<State>(stateBlock);
}

bool anmDrivenBlendNode::Update() {
    if (HasFlags(kInactive)) return false;
    const anmDrivenData* d = Data();
    State* s = GetState();
    if (d == nullptr || s == nullptr) return true;
    anmRebindDriver(this, &s->binding, &boundHash_, d->driverHash);
    goGameObjectController* controller = DriverController();
    goDriverInput probe{};
    // The probe only finds out whether the controller answers this driver now; its value is
    // dropped, and ReadValue fetches the one that is used.
    const bool answered = controller != nullptr && controller->GetDriverInputByHash(d->driverHash, &probe);
    float value;
    // The node's own flags were tested at the top, so Inactive() adds the ancestors' here. The
    // held value serves only while a controller exists but does not answer; without a controller
    // the driver is read again.
    if (controller != nullptr && !answered && ((d->flags & 0x1) != 0 || Inactive(this)) &&
        s->heldValid != 0) {
        value = s->held;
    } else {
        const goDriverInput v = ReadValue(this, s->binding, d->driverHash);
        value = v.values[0];
        // Turns a speed into a fraction of its range: 3 with a range of 6 becomes 0.5. A range
        // near 0 gives 0 instead of a division by it.
        if (s->binding.named == 0 && anmDriver_BuiltInId(d->driverHash) == kCharacterSpeed) {
            s->rawSpeed = value;
            value = v.value > 0.0001f ? value / v.value : 0.0f;
        }
        // Stored after the division, so a held speed is replayed as a fraction and is not divided
        // a second time.
        s->held = value;
        s->heldValid = 1;
    }
    ApplyCurve(*d, value);
    return true;
}

void anmDrivenBlendNode::ApplyCurve(const anmDrivenData& data, float value) {
    const int32_t n = childCount;
    if (n == 0) return;
    if (n == 1) {
        // One child: the curve has no steps to divide by.
        NodeAt(GetFirstChild())->weight = 1.0f;
        return;
    }
    // `n` is the live child count, while the fallback curve uses the data's own count, so the
    // position reaches 1 at the input maximum only when the two agree.
    const float p = anmDrivenCurvePosition(data, value, n);
    int32_t i = 0;
    anmForEachChild(this, [&](anmNode* child) {
        child->weight = i < kSyncedPlayers ? anmDrivenTentWeight(p, i, n) : 0.0f;
        ++i;
    });
}

bool anmDrivenBlendNode::PropagateRate() {
    return Synchronise(this, Data() != nullptr && (Data()->flags & 0x2) != 0);
}

// --- two-dimensional node -----------------------------------------------------------------

anmTwoDimensionalDrivenBlendNode::anmTwoDimensionalDrivenBlendNode(uint32_t nodeFlags,
                                                                   anmDataAnimator* animator,
                                                                   const anmAnimGroup* group)
    : anmBaseDrivenBlendNode(nodeFlags, animator) {
    entry = group;
    State* s = GetState();
    const anmTwoDimensionalData* d = Data();
    if (s == nullptr || d == nullptr) return;
    // Set before the early return below, so the limits also work for built-in drivers.
    if (d->limitCount > 0) s->limitFlags |= kLimitsPresent;
    // Named only as a pair: a built-in one makes both read as built-in drivers.
    if (anmDriver_BuiltInId(d->driverHashX) >= 0 || anmDriver_BuiltInId(d->driverHashY) >= 0) return;
    // The bindings are temporary: only the records and the two hashes are kept, and the destructor
    // rebuilds the bindings from them to release the holds.
    anmDriverBinding x, y;
    BindDriver(&x, d->driverHashX);
    BindDriver(&y, d->driverHashY);
    s->named = 1;
    s->recordX = x.record;
    s->recordY = y.record;
    boundX_ = d->driverHashX;
    boundY_ = d->driverHashY;
}

anmTwoDimensionalDrivenBlendNode::~anmTwoDimensionalDrivenBlendNode() {
    State* s = GetState();
    // `named` is set only after both drivers were bound, so a pair read as built-in has nothing to
    // release.
    if (s == nullptr || s->named == 0) return;
    anmDriverBinding x{s->recordX, 1}, y{s->recordY, 1};
    ReleaseDriver(&x, boundX_);
    ReleaseDriver(&y, boundY_);
}

anmTwoDimensionalDrivenBlendNode::State* anmTwoDimensionalDrivenBlendNode::GetState() {
    return OwnState<State>(stateBlock);
}

void anmTwoDimensionalDrivenBlendNode::ReadDrivers(const anmTwoDimensionalData& data, float* x, float* y) {
    State* s = GetState();
    goGameObjectController* controller = DriverController();
    const auto read = [&](anmNamedDriver* record, uint64_t hash) {
        goDriverInput v{};
        if (s->named != 0) {
            // The record goes in first, so whatever the controller writes afterwards takes
            // precedence over it.
            if (record != nullptr) std::memcpy(v.values, record->value, sizeof(v.values));
            if (controller != nullptr) (void)controller->GetDriverInputByHash(hash, &v);
            return v.values[0];
        }
        const int32_t id = anmDriver_BuiltInId(hash);
        // In a mixed pair the driver that is not built-in has no id, so its axis reads 0 while the
        // other one works.
        if (controller == nullptr || id < 0) return 0.0f;
        (void)controller->GetDriverInput(id, &v);
        (void)controller->GetDriverInputByHash(hash, &v);
        return v.values[0];
    };
    *x = read(s->recordX, data.driverHashX);
    *y = read(s->recordY, data.driverHashY);
}

void anmTwoDimensionalDrivenBlendNode::LimitDirection(const anmTwoDimensionalData& data, float* x, float* y) {
    State* s = GetState();
    if ((s->limitFlags & kLimitsPresent) == 0) return;
    constexpr float kDegree = 0.017453292f;
    // The arguments are x, then y, so the angle is measured from the +y axis towards +x: (0, 1) is
    // 0 and (1, 0) is 90 degrees. The sine therefore gives x and the cosine y below.
    const float c = std::atan2(*x, *y);
    const float l = std::sqrt(*x * *x + *y * *y);
    // The angle of the previous output; it tells on which side of a range the node was last frame.
    const float u = std::atan2(s->heldX, s->heldY);
    float tx = *x, ty = *y;
    const float* ranges = anmNodeDataArray<float>(data.limits);
    const anmClient* client = dataAnimator != nullptr ? dataAnimator->client : nullptr;
    for (int32_t r = 0; r < data.limitCount; ++r) {
        const float upper = ranges[2 * r] * kDegree, lower = ranges[2 * r + 1] * kDegree;
        const float mid = (upper + lower) * 0.5f;
        // Both bounds are exclusive, so a direction exactly on a limit passes unchanged.
        if (!(lower < c && c < upper)) continue;
        // Moves to the bound on the input's own side and keeps the length: with a range from 60 to
        // 120 degrees, an input at 100 is past the middle at 90 and becomes 120.
        const float m = c > mid ? upper : lower;
        tx = l * std::sin(m);
        ty = l * std::cos(m);
        // Crossing the range's middle swings to the other side: eased, not in one frame.
        if ((m > mid) != (u > mid) && l >= 0.25f && std::fabs(c - u) < 6.0f) {
            // Read before the flags change: a transition already forced carries on even if the
            // client forbids transitions in the meantime. If it is forbidden from the start, the
            // target becomes the held point and the output stays there.
            const bool forced = (s->limitFlags & kTransitionForced) != 0;
            s->limitFlags |= kTransitionRunning;
            if (client == nullptr || (client->flags & kAnmClientNoTransition) == 0 || forced)
                s->limitFlags |= kTransitionForced;
            else
                tx = s->heldX, ty = s->heldY;
        }
        // The first range that contains the direction decides; an overlapping later one is not
        // looked at.
        break;
    }
    // The flag outlives the frame, so the easing goes on towards the current target even after the
    // input has left the range.
    if ((s->limitFlags & kTransitionRunning) != 0) {
        // Makes the easing independent of the frame rate: a step of 1/60 covers 0.15 of the gap,
        // and one of 1/30 covers 0.2775, the same as two steps of 1/60.
        const float f = 1.0f - std::pow(0.85f, 60.0f * TimeGroupSteps[0]);
        // Eases x and y in a straight line, not along the angle, so the output can pass through
        // the limited directions on its way across.
        s->heldX += (tx - s->heldX) * f;
        s->heldY += (ty - s->heldY) * f;
        *x = s->heldX;
        *y = s->heldY;
        const float dx = tx - s->heldX, dy = ty - s->heldY;
        // Within 0.01 of the target the transition ends, and from the next call on the target is
        // used directly.
        if (dx * dx + dy * dy <= 0.01f * 0.01f)
            s->limitFlags &= uint8_t(~(kTransitionRunning | kTransitionForced));
        return;
    }
    *x = tx;
    *y = ty;
}

void anmTwoDimensionalDrivenBlendNode::ApplyTriangles(const anmTwoDimensionalData& data, float x, float y) {
    // One walk clears every weight and keeps the first children's places, before the search so
    // that its chain of loads runs beside the search's arithmetic; each corner child then takes
    // the sum of the matching corners' weights a per-child pass would form (the same bits).
    // Selecting per child and corner cost three compares and selects a child, more than the
    // search's own extra work.
    constexpr uint32_t kKept = 32;
    stdListNode* kept[kKept + 1]; // children past the first 32 all pass through the last place
    stdListNode** out = kept;
    for (stdListNode* at = children.next; at != &children;) {
        stdListNode* const next = at->next;
        NodeAt(at)->weight = 0.0f;
        *out = at;
        // Stops advancing at the last place. With 40 children, places 0 to 31 hold the first 32
        // and `reach` is 32; the children after them overwrite place 32, which is never read.
        out += out != kept + kKept;
        at = next;
    }
    float w[3];
    const int32_t t = anmTwoDimensional_FindTriangle(data, x, y, w);
    // Without a triangle `w` was never written, so this returns with all children at 0.
    if (t < 0) return;
    const int32_t* corners = anmNodeDataArray<int32_t>(data.triangles) + 3 * t;
    // As unsigned numbers, negative indices become huge ones that fail every range test below and
    // are ignored.
    const uint32_t c[3] = {uint32_t(corners[0]), uint32_t(corners[1]), uint32_t(corners[2])};
    const auto reach = uint32_t(out - kept);
    if (c[0] < reach && c[1] < reach && c[2] < reach && c[0] != c[1] && c[1] != c[2] && c[0] != c[2]) {
        // Three kept children: each sum is its own weight plus two zeros, and once one zero is
        // added the second changes nothing.
        for (uint32_t k = 0; k < 3; ++k) NodeAt(kept[c[k]])->weight = w[k] + 0.0f;
        return;
    }
    for (uint32_t k = 0; k < 3; ++k) {
        // A triangle can name one child twice. Corners 2, 2, 5 with weights 0.2, 0.3, 0.5 give
        // child 2 the sum 0.5; it is assigned twice with the same result, not added up twice.
        const float sum =
            (c[k] == c[0] ? w[0] : 0.0f) + (c[k] == c[1] ? w[1] : 0.0f) + (c[k] == c[2] ? w[2] : 0.0f);
        if (c[k] < reach) {
            NodeAt(kept[c[k]])->weight = sum;
        } else if (c[k] >= kKept && c[k] <= uint32_t(INT32_MAX)) {
            uint32_t i = 0;
            anmForEachChild(this, [&](anmNode* child) {
                if (i++ == c[k]) child->weight = sum;
            });
        }
    }
}

bool anmTwoDimensionalDrivenBlendNode::Update() {
    if (HasFlags(kInactive)) return false;
    const anmTwoDimensionalData* d = Data();
    State* s = GetState();
    if (d == nullptr || s == nullptr) return true;
    goGameObjectController* controller = DriverController();
    goDriverInput probe{};
    // One answer is enough: if either driver answers, both are read again, so the point never
    // mixes a held axis with a fresh one.
    const bool answered =
        controller != nullptr && (controller->GetDriverInputByHash(d->driverHashX, &probe) ||
                                  controller->GetDriverInputByHash(d->driverHashY, &probe));
    float x, y;
    // Without a controller `answered` is false, so the held point serves in that case too, unlike
    // in the driven row. It skips LimitDirection because it was limited before it was stored.
    if (((d->flags & 0x1) != 0 || Inactive(this)) && s->heldValid != 0 && !answered) {
        x = s->heldX, y = s->heldY;
    } else {
        ReadDrivers(*d, &x, &y);
        LimitDirection(*d, &x, &y);
        // Has to follow LimitDirection, which takes the held point as the previous frame's output.
        s->heldX = x, s->heldY = y, s->heldValid = 1;
    }
    ApplyTriangles(*d, x, y);
    return true;
}

bool anmTwoDimensionalDrivenBlendNode::PropagateRate() {
    return Synchronise(this, Data() != nullptr && (Data()->flags & 0x2) != 0);
}

// --- driven choice ------------------------------------------------------------------------

anmDrivenChoiceNode::anmDrivenChoiceNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                         const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    entry = group;
    anmBindDataDriver(this, &boundHash_);
}

anmDrivenChoiceNode::~anmDrivenChoiceNode() {
    anmReleaseDataDriver(this, boundHash_);
}

bool anmDrivenChoiceNode::Update() {
    const anmDrivenChoiceData* d = Data();
    State* s = GetState();
    if (d == nullptr || s == nullptr) return true;
    anmRebindDriver(this, &s->binding, &boundHash_, d->driverHash);
    goDriverInput v;
    if ((d->flags & 0x1) != 0) {
        // A read that brings no kind leaves `flags` at 0, so the latch is tried again in the next
        // frame.
        if (s->latched.flags == 0) s->latched = ReadValue(this, s->binding, d->driverHash);
        v = s->latched;
    } else {
        v = ReadValue(this, s->binding, d->driverHash);
    }
    // Any other kind leaves the weights of the last update in place.
    if (v.flags != 1) return true;
    const anmDrivenChoiceRecord* r = anmNodeDataArray<anmDrivenChoiceRecord>(d->records);
    const int32_t a = d->recordCount;
    const float value = v.values[0];
    int32_t i = 0;
    // The bounds lie midway between neighbouring records. Values 0, 1, 3 give the intervals 0 to
    // 0.5, 0.5 to 2 and 2 to 3. The ends are inclusive, so 0.5 weights both of the first two
    // children, and a value below 0 or above 3 weights none.
    anmForEachChild(this, [&](anmNode* child) {
        float lo, hi;
        // Children without a record get no weight, and the return keeps `r` from being read past
        // its end.
        if (i >= a) {
            child->weight = 0.0f;
            ++i;
            return;
        }
        if (a == 1) {
            lo = hi = r[0].value;
        } else {
            lo = i == 0 ? r[0].value : (r[i - 1].value + r[i].value) * 0.5f;
            hi = i == a - 1 ? r[i].value : (r[i].value + r[i + 1].value) * 0.5f;
        }
        child->weight = lo <= value && value <= hi ? 1.0f : 0.0f;
        ++i;
    });
    return true;
}

bool anmDrivenChoiceNode::PropagateRate() {
    float weightedLength = 0.0f, weightSum = 0.0f, longest = 0.001f;
    const auto cycle = [](anmNode* child, float* length) {
        float v = 0.0f;
        *length = child->AccumulateSpeed(&v);
        // A child with almost no speed or length has no cycle to match; it is left out of the mean
        // and later takes the node's rate.
        return child->GetSpeed() > 0.0001f && *length > 0.0001f;
    };
    anmForEachChild(this, [&](anmNode* child) {
        float length;
        if (!cycle(child, &length)) return;
        weightedLength += child->weight * length;
        weightSum += child->weight;
        longest = std::max(longest, length);
    });
    // With no weight to average, the longest child stands in; the floor of 0.01 keeps the division
    // below away from 0.
    const float mean = std::max(weightSum > 0.0001f ? weightedLength / weightSum : longest, 0.01f);
    anmForEachChild(this, [&](anmNode* child) {
        float length;
        // Longer children play faster so that all cycles end together: lengths 1 and 2 at equal
        // weights have the mean 1.5, and the rates 0.667 and 1.333 make both last 1.5 at a node
        // rate of 1.
        child->rate = cycle(child, &length) ? length / mean * rate : rate;
        // The rate has to be set first, as a child may scale its own children by it, as this node
        // does.
        child->PropagateRate();
    });
    return true;
}

// --- random list --------------------------------------------------------------------------

static_assert(sizeof(anmRandomListNode::State) <= kAnmDrivenStateBlockBytes);

anmRandomListNode::anmRandomListNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group)
    : anmBaseDrivenBlendNode(nodeFlags, animator) {
    entry = group;
    State* s = GetState();
    const anmRandomSelectData* d = Data();
    if (s == nullptr || d == nullptr) return;
    std::memset(s, 0, sizeof(State));
    const float* weights = anmNodeDataArray<float>(d->weights);
    s->weightCount = std::min(d->weightCount, uint32_t(kWeights));
    // The full sum is needed before any weight can be normalised, hence two loops. A sum of 0 or
    // less leaves all weights 0.
    for (uint32_t i = 0; i < s->weightCount; ++i) s->weightSum += weights[i];
    for (uint32_t i = 0; i < s->weightCount; ++i)
        s->weights[i] = s->weightSum > 0.0f ? weights[i] / s->weightSum : 0.0f;
    s->repick = d->repickOnLoop != 0 ? 1 : 0;
    // Lower than any time from 0 up, so the first Update does not mistake the player's start for a
    // loop.
    s->lastTime = -1.0f;
    Pick(s->weightCount);
}

anmRandomListNode::~anmRandomListNode() = default;

float anmRandomListNode::Draw() {
    const uint32_t frame = FrameRegion_FrameNumber();
    RanmarState generator;
    const anmClient* client = dataAnimator != nullptr ? dataAnimator->client : nullptr;
    // The shared case seeds from the frame alone and leaves `picks_` untouched; mixing in anything
    // of the node's own would make such soldiers pick differently.
    if (client != nullptr && client->gameObject != nullptr &&
        anmSeam_SoldierSharedRandom(client->gameObject)) {
        Ranmar_Init(&generator, int32_t(frame % 31329u), int32_t((frame / 31329u) % 30082u));
    } else {
        const uint32_t definition = entry != nullptr ? entry->index : 0;
        // The moduli keep the seeds within RANMAR's ranges, 0..31328 and 0..30081. The pick count
        // enters both, so two picks of one node in the same frame start from different seeds.
        Ranmar_Init(&generator, int32_t((frame + 7919u * picks_) % 31329u),
                    int32_t((definition * 131u + picks_ + frame / 31329u) % 30082u));
        ++picks_;
    }
    return Ranmar::Next(&generator);
}

void anmRandomListNode::Pick(uint32_t count) {
    State* s = GetState();
    const float r = Draw();
    // Child 0 is the result when the running sum never passes `r`, through zero weights or
    // rounding.
    s->selected = 0;
    float running = 0.0f;
    // The count passed in comes from the data and may exceed the number of weights stored in the
    // state.
    count = std::min(count, s->weightCount);
    for (uint32_t i = 0; i < count; ++i) {
        // Weights 0.2, 0.5, 0.3 and r = 0.6: the running sums are 0.2 and 0.7, so index 1 is
        // selected. A weight of 0 never lifts the sum past r and is never picked here.
        running += s->weights[i];
        if (running > r) {
            s->selected = int32_t(i);
            return;
        }
    }
}

bool anmRandomListNode::Update() {
    State* s = GetState();
    const anmRandomSelectData* d = Data();
    if (s == nullptr || d == nullptr) return true;
    // Without repicking, the constructor's selection stands for the node's life unless SetSelected
    // changes it.
    if (s->repick != 0) {
        anmPlayer* player = static_cast<anmPlayer*>(tracked_.Get());
        if (player == nullptr) {
            // The first player breadth first: the nearest clip decides when the list loops.
            anmNode* queue[64];
            int32_t head = 0, tail = 0;
            queue[tail++] = this;
            // A full queue drops further inner nodes, but a player is still found as long as its
            // parent was queued. The player need not be below the selected child.
            while (head < tail && player == nullptr) {
                anmNode* node = queue[head++];
                anmForEachChild(node, [&](anmNode* child) {
                    if (player != nullptr) return;
                    if (child->IsPlayer())
                        player = static_cast<anmPlayer*>(child);
                    else if (tail < 64)
                        queue[tail++] = child;
                });
            }
            if (player != nullptr) player->GetSafeRef(&tracked_);
        }
        if (player != nullptr) {
            // A time lower than last frame's means the clip has started over, for example from 1.9
            // to 0.1.
            if (player->time < s->lastTime) Pick(d->weightCount);
            s->lastTime = player->time;
        }
    }
    anmWeightOneHot(this, s->selected);
    return true;
}

bool anmRandomListNode::PropagateRate() {
    SyncRatesByCycle();
    return true;
}

// --- mood list ----------------------------------------------------------------------------

anmMoodListNode::anmMoodListNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group)
    : anmMatrixArrayPlayList(nodeFlags, animator) {
    static_assert(sizeof(State) <= kAnmStateBlockBytes);
    entry = group;
    State* s = GetState();
    const anmMoodSelectData* d = Data();
    if (s == nullptr || d == nullptr) return;
    static constexpr uint64_t kDefault = StringHash64NoCase("Default");
    const anmMoodItem* items = anmNodeDataArray<anmMoodItem>(d->items);
    // Items past the state block's bytes are never chosen.
    s->itemCount = int32_t(std::min(d->itemCount, uint32_t(kItems)));
    s->defaultItem = -1;
    for (int32_t i = 0; i < s->itemCount; ++i) {
        s->moodBit[i] = anmSeam_MoodBit(items[i].moodHash);
        // The default must carry the name and have no registered mood bit; the first such item
        // counts, and without one item 0 takes its place.
        if (s->defaultItem < 0 && items[i].moodHash == kDefault && s->moodBit[i] == 0) s->defaultItem = i;
    }
    if (s->defaultItem < 0) s->defaultItem = 0;
    // Set before SelectMood, which returns without touching the selection when there is no
    // controller or no mood mask.
    s->selected = s->defaultItem;
    s->selectionMode = d->selectionMode;
    s->lastTime = -1.0f;
    SelectMood();
}

void anmMoodListNode::SelectMood() {
    State* s = GetState();
    const anmClient* client = dataAnimator != nullptr ? dataAnimator->client : nullptr;
    goGameObjectController* controller =
        client != nullptr && client->gameObject != nullptr ? client->gameObject->controller : nullptr;
    uint32_t mask = 0;
    if (controller == nullptr || !anmSeam_SoldierMoods(controller, &mask)) return;
    // The items' order is their priority: of several moods the soldier has, the first listed wins.
    for (int32_t i = 0; i < s->itemCount; ++i) {
        const uint32_t b = s->moodBit[i];
        // The bits count from 1, so 3 tests the mask 4. The range check skips items without a mood
        // and keeps the shift below 32, beyond which it would be undefined.
        if (b >= 1 && b <= 32 && (mask & (1u << (b - 1))) != 0) {
            s->selected = i;
            return;
        }
    }
    s->selected = s->defaultItem;
}

bool anmMoodListNode::Update() {
    State* s = GetState();
    if (s == nullptr || Data() == nullptr) return true;
    // Mode 0 follows the moods every frame. In the other modes the selection changes only on a
    // loop, and only once SetReselect has turned that on.
    if (s->selectionMode == 0) {
        SelectMood();
    } else if (s->reselect != 0 && childCount != 0) {
        // The list is circular, so `prev` of its head is the last child; the childCount test above
        // keeps the head itself from being read as a node.
        const float time = NodeAt(children.prev)->GetBlendedTime();
        if (time < s->lastTime) SelectMood();
        s->lastTime = time;
    }
    anmWeightOneHot(this, s->selected);
    return true;
}

bool anmMoodListNode::PropagateRate() {
    anmForEachChild(this, [](anmNode* child) {
        // The node's own rate is not passed on, so a rate set by a parent has no effect below this
        // node.
        child->rate = 1.0f;
        child->PropagateRate();
    });
    return true;
}
