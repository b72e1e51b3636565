// The blend nodes that turn a creature's movement into weights and play positions: the walk
// node (speed children chosen by the smoothed speed, the phase matched to the raw speed), the
// grid nodes (default and combat: bilinear weights over children laid out by position index)
// and the amplitude/frequency node (a crossfade along a row of children, their rates from a
// frequency, both eased toward new targets). Also the tangents of the warp curves. Built by
// the node factories (anim/tree/anm_node_factory.h); touched only by the tick of their client.
//
//   float weights[8], step;
//   anmWalk_Weigh(durations, speeds, 5, smoothed, speed, u, land, dt, weights, &step);
#pragma once

#include "anim/tree/anm_driven_nodes.h"
#include "anim/tree/anm_play_list.h"
#include "core/text/string_hash.h"

#include <cstdint>

// --- walk ----------------------------------------------------------------------------------

/// Walk children at most weighted; later ones keep weight 0.
constexpr int32_t kAnmWalkChildren = 16;
/// The walk node's flag that stops the phase at 1 instead of looping.
constexpr uint32_t kAnmWalkStopAtEnd = 0x1000000;

/// Special children in front of the speed children: none below 4 children, 2 with 4, else 3.
int32_t anmWalk_SpecialCount(int32_t children);
/// The walk weighting over `n` children in list order (special children first), their clip
/// durations and natural speeds at the creature's scale (speed children in increasing order):
/// the child pair around the smoothed speed `smoothed`, the top speed's share split with a
/// special child by |u| (or by `land`), and the phase step for the raw `speed` over `dt`.
void anmWalk_Weigh(const float* duration, const float* natural, int32_t n, float smoothed, float speed,
                   float u, float land, float dt, float* weights, float* phaseStep);
/// The smoothing factor of one frame: 1 − 0.925^(60 dt).
float anmWalk_SmoothingFactor(float dt);

/// "UIWalkBlend": the walk weighting on its children, which it plays at rate 0 at their
/// durations × its phase.
class anmWalkBlendNode : public anmMatrixArrayPlayList {
public:
    anmWalkBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmWalkBlendNode() override = default;
    bool Update() override;
    /// Every child at rate 0; the node drives their time itself.
    bool PropagateRate() override;
    bool Bound() { return true; }
    /// One frame of the walk for these inputs: the smoothed speed moved, the children weighted
    /// and set to their durations × the advanced phase.
    void ApplyWalk(float u, float land, float speed, float scale, float dt);

private:
    float smoothed_ = 0.0f; // when the data animator is not a matrix array
    float* smoothedSpeed_;  // the matrix array's, or smoothed_
};

/// "UIBalanceBlend": children spread over U from +1 (the first) to −1 (the last), tent
/// weights; the phase from the last child's clip, set back to 0 after each frame.
class anmBalanceBlendNode : public anmMatrixArrayPlayList {
public:
    anmBalanceBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmBalanceBlendNode() override = default;
    bool Update() override;
    bool PropagateRate() override;
    bool Bound() { return true; }
};
/// Child i's balance weight among n at input u (one child: 1).
float anmBalance_Weight(int32_t i, int32_t n, float u);

/// "UIClimbBlend": four direction children (0 / 2 by U's sign, 1 / 3 by V's) weighted by |U|
/// and |V| while |U| + |V| exceeds 0.99; otherwise the phase goes back to 0.
class anmClimbBlendNode : public anmMatrixArrayPlayList {
public:
    anmClimbBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmClimbBlendNode() override = default;
    bool Update() override;
    bool PropagateRate() override;
    bool Bound() { return true; }

private:
    float smoothed_ = 0.0f;
};

/// The strafe targets of the 16 ring slots (0-3 slow directions, 4-7 fast, 8-11 slow
/// diagonals, 12-15 fast) for input (u, v), the fast-ring share g and whether diagonals exist.
void anmStrafe_Targets(float u, float v, float g, bool diagonals, float targets[16]);

/// "UIStrafeBlend": a slow and a fast ring of directions (and diagonals) by the strafe inputs,
/// the ring share by the speed; weights rate-limited while the node is faded in.
class anmStrafeBlendNode : public anmMatrixArrayPlayList {
public:
    anmStrafeBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmStrafeBlendNode() override = default;
    bool Update() override;
    bool PropagateRate() override;
    bool Bound() { return true; }

private:
    float smoothed_ = 0.0f;
};

// --- grid ----------------------------------------------------------------------------------

constexpr int32_t kAnmGridCells = 16;

/// Rows and columns of a grid of `n` children: R = ⌊√n⌋, C = n ÷ R (0, 0 for none).
void anmUVGrid_Shape(int32_t n, int32_t* rows, int32_t* columns);
/// The bilinear weights of the (at most four) cells around (u, v), each clamped to −1..1, on a
/// grid of that shape; every other cell 0. Cells past 16 are not weighted.
void anmUVGrid_Weights(int32_t rows, int32_t columns, float u, float v, float weights[kAnmGridCells]);

/// Base of the grid nodes: children filed by their position index.
class anmUVBlendNode : public anmMatrixArrayPlayList {
public:
    using anmMatrixArrayPlayList::anmMatrixArrayPlayList;
    ~anmUVBlendNode() override = default;
    /// Every child's weight 0, filed at its position index; a child whose index lies outside
    /// the grid is not filed (logged once).
    void IndexChildren(anmNode* table[kAnmGridCells]);
    /// The grid weights at (u, v) on the filed children; empty cells are skipped.
    void ComputeGridWeights(float u, float v);
};

/// "UIDefaultBlend": the grid at the generic V and W inputs, every frame.
class anmDefaultBlendNode : public anmUVBlendNode {
public:
    anmDefaultBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmDefaultBlendNode() override = default;
    bool Update() override;
    bool Bound() { return true; }
};

/// "UICombatBlend": the grid at the combat V and W inputs when all three combat inputs answer
/// (else the weights stay); time broadcasts and end callbacks go on to the children.
class anmCombatBlendNode : public anmUVBlendNode {
public:
    anmCombatBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmCombatBlendNode() override = default;
    bool Update() override;
    void AdvanceBy(float delta) override { anmNode::AdvanceBy(delta); }
    void SetTime(float t) override { anmNode::SetTime(t); }
    void SetEndCallback(anmPlayerEndCallback* callback) override { anmNode::SetEndCallback(callback); }
    void StartAt(float fraction, float phaseA, float phaseB, int32_t window) override {
        anmNode::StartAt(fraction, phaseA, phaseB, window);
    }
    bool Bound() { return true; }
};

// --- anim-driven ---------------------------------------------------------------------------

/// "UIAnimDrivenBlend": each child weighted by a float channel of the evaluated pose (the
/// slider channel of the definition's child entry at its position), clamped to 0..1; a child
/// without a channel gets 0. In photo mode with a face chosen nothing changes; the photo-mode
/// face blend holds every child at 0.
class anmAnimDrivenBlendNode : public anmMatrixArrayPlayList {
public:
    static constexpr int32_t kPositions = int32_t(kAnmStateBlockBytes / sizeof(int32_t));
    struct State {
        int32_t channel[kPositions]; // -1: none
    };
    anmAnimDrivenBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmAnimDrivenBlendNode() override = default;
    /// Always false: the evaluator, not the generic walk, prepares the subtree.
    bool Update() override;
    bool Bound() { return true; }
    State* GetState() { return static_cast<State*>(stateBlock); }
    bool IsPhotoModeFaceBlend() const;
};

// --- amplitude / frequency -----------------------------------------------------------------

/// The node's easing toward its targets, apart from the tree (pure).
struct anmAmpFreqState {
    static constexpr uint32_t kWaiting = 0x1; // held until the first child's cycle starts
    float elapsed = 0.0f;
    float duration = 0.0f;
    float targetFrequency = 1.0f;
    float startFrequency = 1.0f;
    float targetAmplitude = 0.0f;
    float startAmplitude = 0.0f;
    float progress = 1.0f;
    uint32_t flags = 0;

    float Amplitude() const { return startAmplitude + progress * (targetAmplitude - startAmplitude); }
    float Frequency() const { return startFrequency + progress * (targetFrequency - startFrequency); }
    /// New driver values (amplitude clamped to the entries; a change of 0.01 or less restarts
    /// nothing); true when a blend has just (re)started. `firstPhase` is the first child's.
    bool Read(float amplitude, float frequency, float blendTime, int32_t entries, float firstPhase);
    /// One frame: the wait released at the cycle start, the drivers read, then the eased
    /// progress (at once without a positive duration).
    void Step(float dt, float amplitude, float frequency, float blendTime, int32_t entries, float firstPhase);
};
static_assert(sizeof(anmAmpFreqState) <= kAnmStateBlockBytes);

/// Child i's share of the crossfade at amplitude `a`: child ⌊a⌋ gets 1 − frac, the next frac,
/// every other 0 (a below 0 counts as 0).
float anmAmpFreq_Weight(float a, int32_t i);

/// "UIAmpFreqDrivenBlend": the crossfade and rates of the eased amplitude and frequency.
class anmAmpFreqBlendNode : public anmMatrixArrayPlayList {
public:
    anmAmpFreqBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmAmpFreqBlendNode() override = default;
    /// The children's weights; false, so the generic walk leaves the subtree to the evaluator.
    bool Update() override;
    /// Every child at the blended frequency.
    bool PropagateRate() override;
    /// The easing; the node's own fade is not advanced.
    void UpdateFade(float dt) override;
    bool Bound() { return Data() != nullptr; }
    const anmAmpFreqData* Data() { return data_.Get(this, kBlock); }
    anmAmpFreqState* GetState() { return static_cast<anmAmpFreqState*>(stateBlock); }

    static constexpr uint32_t kBlock = StringHash32NoCase("AmpFreqDrivenBlendNodeData");

private:
    anmNodeDataRef<anmAmpFreqData> data_;
};

/// A driver's first component by its name hash through the node's controller: built-in by the
/// table, else by hash; 0 without a controller or an answer.
float anmNode_ReadDriverValue(const anmPlayList* node, uint64_t hash);

// --- warp-curve tangents -------------------------------------------------------------------

enum anmWarpTangent : int32_t {
    kAnmTangentFixed = 0,
    kAnmTangentLinear = 1,
    kAnmTangentFlat = 2,
    kAnmTangentZero = 3,
    kAnmTangentStep = 4,
    kAnmTangentSmooth = 7,
    kAnmTangentClamped = 8,
    kAnmTangentPlateau = 9,
    kAnmTangentOvershoot = 10,
};

struct anmWarpKey {
    float time;
    float value;
    int32_t inType;
    int32_t outType;
    float inAngle, inXWeight, inYWeight;
    float outAngle, outXWeight, outYWeight;
};
static_assert(sizeof(anmWarpKey) == 40);

struct anmWarpPreparedKey {
    float time;
    float value;
    float inX, inY;
    float outX, outY;
};
static_assert(sizeof(anmWarpPreparedKey) == 24);

/// The keys' tangents, normalised unless a key steps (both then 3.4028235e38). The clamped,
/// plateau and overshoot types are rewritten in `keys` to flat or smooth where they resolve
/// to those, as are 5 and 6 (linear tangents, then smooth). Returns `count`.
int32_t anmWarpCurve_PrepareKeys(anmWarpKey* keys, anmWarpPreparedKey* out, int32_t count);
