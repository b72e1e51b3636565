// The blend nodes that weight their children from drivers: selection by a float, integer or
// enum value, the driven row (a curve from the value to a position along the children), the
// two-dimensional node (triangles over child positions), the driven choice (an interval of
// the value per child), the random list and the mood list; and the two layering nodes, feather
// (a second child over the first on its channels) and additive. Each reads its data block
// through its definition and keeps its working state in its state block. Built by the node
// factories (anim/tree/anm_node_factory.h); touched only by the tick of their client.
#pragma once

#include "anim/tree/anm_node.h"
#include "anim/tree/anm_node_data.h"
#include "anim/tree/anm_play_list.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_controller.h"

#include <cstdint>

/// The entry's data block of one name, looked up again when a rebind changed the entry.
template <class T> class anmNodeDataRef {
public:
    const T* Get(const anmPlayList* node, uint32_t blockHash) {
        if (node->entry != entry_) {
            entry_ = node->entry;
            block_ = static_cast<const T*>(node->FindNodeData(blockHash));
        }
        return block_;
    }

private:
    const anmAnimGroup* entry_ = nullptr;
    const T* block_ = nullptr;
};

/// A node's driver as its data block names it, bound into its state (the hash kept in `bound`),
/// and the hold released again; nothing without a state block or data.
template <class N> void anmBindDataDriver(N* node, uint64_t* bound) {
    auto* state = node->GetState();
    const auto* data = node->Data();
    if (state == nullptr || data == nullptr) return;
    *bound = data->driverHash;
    node->BindDriver(&state->binding, *bound);
}
template <class N> void anmReleaseDataDriver(N* node, uint64_t bound) {
    if (auto* state = node->GetState()) node->ReleaseDriver(&state->binding, bound);
}
/// A rebind may bring a definition with another driver: the hold follows the hash.
inline void anmRebindDriver(const anmPlayList* node, anmDriverBinding* binding, uint64_t* bound,
                            uint64_t hash) {
    if (*bound == hash) return;
    node->ReleaseDriver(binding, *bound);
    node->BindDriver(binding, hash);
    *bound = hash;
}

// --- weighting rules (pure) ---------------------------------------------------------------

/// Every child's weight 0 but the chosen one's, 1 with the node's faded weight copied; an index
/// outside the children writes nothing.
void anmWeightOneHot(anmNode* node, int32_t chosen);
/// The threshold index a value selects: nearest (ties: the lower index), or the first
/// threshold at or above it, 0 when none is.
int32_t anmSelectThreshold(const float* thresholds, int32_t count, float value, bool nearest);
/// The same over integers.
int32_t anmSelectInteger(const int32_t* values, int32_t count, int32_t value, bool nearest);
/// The driven node's position 0..1 along `children` children for a value: the curve (or, with
/// fewer than two points, the input range onto positions 0 .. data child count − 1) divided by
/// children − 1.
float anmDrivenCurvePosition(const anmDrivenData& data, float value, int32_t children);
/// The tent weight of child i at position p among n children (n ≥ 2).
float anmDrivenTentWeight(float p, int32_t i, int32_t n);

/// A triangle's closest point to p: barycentric weights of its corners, and the distance (−1
/// when p lies inside; 0 on an edge).
struct anmTrianglePoint {
    float weight[3];
    float distance;
};
anmTrianglePoint anmTriangle_ClosestPoint(const float* a, const float* b, const float* c, const float* p);
/// The triangle the 2-D node blends for (x, y): the best distance from 10000 down, a later equal
/// one taking over, the first at or inside its edges ending the search. -1 without triangles.
int32_t anmTwoDimensional_FindTriangle(const anmTwoDimensionalData& data, float x, float y, float weight[3]);

// --- nodes ---------------------------------------------------------------------------------

/// "UISelectionBlendFloat": the child of the threshold a float selects, cross-faded over the
/// transition time (main time group), a change during a transition waiting for its end.
class anmSelectionBlendNodeFloat : public anmBaseDrivenBlendNode {
public:
    struct State {
        anmDriverBinding binding;
        float latched;
        float elapsed;
        int32_t current;
        int32_t previous;
        uint8_t latchedFlag;
    };

    anmSelectionBlendNodeFloat(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmSelectionBlendNodeFloat() override;
    bool Update() override;
    bool PropagateRate() override;
    bool Bound() { return Data() != nullptr; }
    const anmSelectionFloatData* Data() { return data_.Get(this, kBlock); }
    State* GetState();

    static constexpr uint32_t kBlock = StringHash32NoCase("SelectionBlendNodeDataFloat");

private:
    anmNodeDataRef<anmSelectionFloatData> data_;
    uint64_t boundHash_ = 0;
};

/// "UISelectionBlendInt": one child by the driver's first word as a signed integer.
class anmSelectionBlendNodeInt : public anmMatrixArrayPlayList {
public:
    struct State {
        anmDriverBinding binding;
        uint8_t cleared;
    };

    anmSelectionBlendNodeInt(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmSelectionBlendNodeInt() override;
    bool Update() override;
    bool Bound() { return Data() != nullptr; }
    const anmSelectionIntData* Data() { return data_.Get(this, kBlock); }
    State* GetState() { return static_cast<State*>(stateBlock); }

    static constexpr uint32_t kBlock = StringHash32NoCase("SelectionBlendNodeDataInt");

private:
    anmNodeDataRef<anmSelectionIntData> data_;
    uint64_t boundHash_ = 0;
};

/// "UISelectionBlendEnum": the first child whose enum value equals the driver's, else child 0.
class anmSelectionBlendNodeEnum : public anmMatrixArrayPlayList {
public:
    using State = anmSelectionBlendNodeInt::State;

    anmSelectionBlendNodeEnum(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmSelectionBlendNodeEnum() override;
    bool Update() override;
    bool Bound() { return Data() != nullptr; }
    const anmSelectionEnumData* Data() { return data_.Get(this, kBlock); }
    State* GetState() { return static_cast<State*>(stateBlock); }

    static constexpr uint32_t kBlock = StringHash32NoCase("SelectionBlendNodeDataEnum");

private:
    anmNodeDataRef<anmSelectionEnumData> data_;
    uint64_t boundHash_ = 0;
};

/// "UIDrivenBlend": a float onto a row of children through a curve, tent weights (at most 48
/// children weighted); the last value held while inactive when the data asks.
class anmDrivenBlendNode : public anmBaseDrivenBlendNode {
public:
    struct State {
        anmDriverBinding binding;
        float rawSpeed; // "CharacterSpeed" before its range
        uint8_t heldValid;
        float held;
    };

    anmDrivenBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmDrivenBlendNode() override;
    bool Update() override;
    bool PropagateRate() override;
    bool Bound() { return Data() != nullptr; }
    const anmDrivenData* Data() { return data_.Get(this, kBlock); }
    State* GetState();
    /// The tent weights of the children for a value.
    void ApplyCurve(const anmDrivenData& data, float value);

    static constexpr uint32_t kBlock = StringHash32NoCase("DrivenBlendNodeData");

private:
    anmNodeDataRef<anmDrivenData> data_;
    uint64_t boundHash_ = 0;
};

/// "UI2DBlend": two drivers as a point among triangulated child positions, limited away from
/// ranges of directions (with an eased transition across them); the barycentric weights of the
/// triangle found.
class anmTwoDimensionalDrivenBlendNode : public anmBaseDrivenBlendNode {
public:
    static constexpr uint8_t kLimitsPresent = 0x1;
    static constexpr uint8_t kTransitionRunning = 0x2;
    static constexpr uint8_t kTransitionForced = 0x4;
    struct State {
        anmNamedDriver* recordX;
        anmNamedDriver* recordY;
        uint8_t heldValid;
        uint8_t named; // both drivers named, or both read as built-in
        float heldX;
        float heldY;
        uint8_t limitFlags;
    };

    anmTwoDimensionalDrivenBlendNode(uint32_t nodeFlags, anmDataAnimator* animator,
                                     const anmAnimGroup* group);
    ~anmTwoDimensionalDrivenBlendNode() override;
    bool Update() override;
    bool PropagateRate() override;
    bool Bound() { return Data() != nullptr; }
    const anmTwoDimensionalData* Data() { return data_.Get(this, kBlock); }
    State* GetState();
    /// Both drivers' first components: named records (then the controller), or built-in
    /// drivers through the controller (0 without one; a hash outside the table reads 0).
    void ReadDrivers(const anmTwoDimensionalData& data, float* x, float* y);
    /// The direction kept out of the data's limit ranges; (x, y) in, the output out.
    void LimitDirection(const anmTwoDimensionalData& data, float* x, float* y);
    /// The chosen triangle's weights on its children, 0 on every other child.
    void ApplyTriangles(const anmTwoDimensionalData& data, float x, float y);

    static constexpr uint32_t kBlock = StringHash32NoCase("TwoDimensionalDrivenBlendNodeData");

private:
    anmNodeDataRef<anmTwoDimensionalData> data_;
    uint64_t boundX_ = 0;
    uint64_t boundY_ = 0;
};

/// "UIDrivenChoice": every child an interval of the driver's value around its choice value;
/// only a value of kind 1 changes the weights.
class anmDrivenChoiceNode : public anmMatrixArrayPlayList {
public:
    struct State {
        anmDriverBinding binding;
        goDriverInput latched; // flags 0: nothing latched
    };

    anmDrivenChoiceNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmDrivenChoiceNode() override;
    bool Update() override;
    /// Rates by the children's durations against their weighted mean.
    bool PropagateRate() override;
    bool Bound() { return Data() != nullptr; }
    const anmDrivenChoiceData* Data() { return data_.Get(this, kBlock); }
    State* GetState() { return static_cast<State*>(stateBlock); }

    static constexpr uint32_t kBlock = StringHash32NoCase("DrivenChoiceNodeData");

private:
    anmNodeDataRef<anmDrivenChoiceData> data_;
    uint64_t boundHash_ = 0;
};

/// "UIRandomBlend": one child picked at random by the data's weights, again whenever its first
/// player loops (when the data asks). A soldier with its shared-random state on draws from a
/// generator seeded by the frame number, so such soldiers pick alike; every other node draws
/// from a generator seeded by the frame number, its definition and its own count of picks
/// (clients tick on several threads: no generator is shared). Its rates follow the cycles only,
/// so its state takes the whole block, the marker tables' place included.
class anmRandomListNode : public anmBaseDrivenBlendNode {
public:
    static constexpr int32_t kWeights = 120; // weights past these are never picked
    struct State {
        uint32_t reserved;
        float weights[kWeights]; // normalised
        float lastTime;
        float weightSum;
        int32_t selected;
        uint32_t weightCount;
        uint8_t repick;
    };

    anmRandomListNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmRandomListNode() override;
    bool Update() override;
    bool PropagateRate() override;
    bool Bound() { return Data() != nullptr; }
    const anmRandomSelectData* Data() { return data_.Get(this, kBlock); }
    State* GetState() { return static_cast<State*>(stateBlock); }
    /// A new selection among the first `count` weights (a sum at or below 0 picks child 0).
    void Pick(uint32_t count);
    int32_t GetSelected() { return GetState()->selected; }
    void SetSelected(int32_t index) { GetState()->selected = index; }

    static constexpr uint32_t kBlock = StringHash32NoCase("RandomSelectNodeData");

private:
    anmNodeDataRef<anmRandomSelectData> data_;
    float Draw();
    anmNodeRef tracked_;
    uint32_t picks_ = 0;
};

/// "UIMoodBlend": the first item whose mood the soldier has, else the "Default" item; without a
/// soldier the selection stays. Every frame, or when the last child loops.
class anmMoodListNode : public anmMatrixArrayPlayList {
public:
    static constexpr int32_t kItems = 104; // one byte each in the rest of the block
    struct State {
        int32_t itemCount;
        int32_t selected;
        int32_t defaultItem;
        uint32_t selectionMode;
        uint32_t reselect; // 0: no reselection on a loop
        float lastTime;
        uint8_t moodBit[kItems]; // 1-based; 0 no registered mood
    };

    anmMoodListNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmMoodListNode() override = default;
    /// The items' selection runs again whenever the last child loops (mode other than 0); off
    /// (0) as the node is made.
    void SetReselect(bool on) { GetState()->reselect = on ? 1 : 0; }
    bool Update() override;
    /// Every child at rate 1.
    bool PropagateRate() override;
    bool Bound() { return Data() != nullptr; }
    const anmMoodSelectData* Data() { return data_.Get(this, kBlock); }
    State* GetState() { return static_cast<State*>(stateBlock); }
    void SelectMood();

    static constexpr uint32_t kBlock = StringHash32NoCase("MoodSelectNodeData");

private:
    anmNodeDataRef<anmMoodSelectData> data_;
};

/// "UIFeatherBlend" and "UISingleStateFeatherBlend": the second child over the first on the
/// data's channels, at a weight from a driver ("Driver": none; single state: the first value
/// kept).
class anmFeatherBlendNode : public anmMatrixArrayPlayList {
public:
    struct State {
        anmDriverBinding binding;
        float latched;
        uint8_t latchedFlag;
    };

    anmFeatherBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmFeatherBlendNode() override;
    bool Update() override;
    const void* GetFeatherJoints() override;
    int32_t GetFeatherJointCount() override;
    const void* GetFeatherFloats() override;
    int32_t GetFeatherFloatCount() override;
    float GetFeatherWeight() override;
    bool Bound() { return Data() != nullptr; }
    const anmFeatherData* Data() { return data_.Get(this, kBlock); }
    State* GetState() { return static_cast<State*>(stateBlock); }

    static constexpr uint32_t kBlock = StringHash32NoCase("FeatherBlendNodeData");

private:
    anmNodeDataRef<anmFeatherData> data_;
    uint64_t boundHash_ = 0;
};

/// "UIAdditiveBlend": the first child is the base at full weight, the others layers at a
/// driver's value ("None": all at 1; a named driver: 1; no controller: 0).
class anmAdditiveBlendNode : public anmMatrixArrayPlayList {
public:
    anmAdditiveBlendNode(uint32_t nodeFlags, anmDataAnimator* animator, const anmAnimGroup* group);
    ~anmAdditiveBlendNode() override = default;
    bool Update() override;
    bool Bound() { return Data() != nullptr; }
    const anmAdditiveData* Data() { return data_.Get(this, kBlock); }

    static constexpr uint32_t kBlock = StringHash32NoCase("AdditiveBlendNodeData");

private:
    anmNodeDataRef<anmAdditiveData> data_;
};
