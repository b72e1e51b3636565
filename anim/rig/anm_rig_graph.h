// The rig graph: one heap block per character holding its rig-node clients (it owns them), the
// order they run in, the binding of every input to a value by name and the output values'
// names. Values live in the buffer the skeleton's matrix array binds: the animation's float
// channels first, then one value per rig output, so rig outputs read as extra float channels.
// Prepared and evaluated only by its own client's rig step, one thread at a time; the
// material-driver list it leaves is read by the renderer once the rig jobs have been waited for.
//
//   anmRigGraph* g = anmRigGraph_Create(skeleton, nodes, count);   // takes the nodes
//   g->BindValues(values, channels, channelCount);
//   g->Prepare();  g->Evaluate();  ...  anmRigGraph_Destroy(g);
#pragma once

#include "anim/rig/anm_rig_nodes.h"
#include "framework/containers/fixed_dictionary.h"

#include <cstdint>

struct anmSkeleton;

constexpr uint32_t kAnmRigMaxRemaps = 1024;
constexpr uint32_t kAnmRigMaxMaterialDrivers = 18;
constexpr uint32_t kAnmRigNoName = 0xFFFFFFFFu;

constexpr uint32_t kAnmRigSorted = 0x2;
constexpr uint32_t kAnmRigBound = 0x4;
constexpr uint32_t kAnmRigResolved = 0x8;

/// One evaluation's state, on the evaluating thread's stack.
struct anmRigEvalContext {
    Mat44 root;
    Mat44* model; // one per skeleton joint
    anmRigGraph* graph;
    anmSkeleton* skeleton;
    uint8_t changed;

    void Init();
    const Mat44& GetModelMatrix(int32_t joint) const { return model[joint]; }
    void SetModelMatrix(int32_t joint, const Mat44& m) {
        model[joint] = m;
        changed = 1;
    }
    /// Marks the skeleton's world cache stale when anything changed.
    void Commit();
};

using anmRigValueDictionary = FixedDictionary<uint32_t, uint32_t>;

class anmRigGraph {
public:
    /// Bytes of a graph for these totals.
    static uint64_t ComputeSize(uint32_t nodeCount, uint32_t inputCount, uint32_t outputCount);
    /// Output dictionary capacity: trunc(f32(outputs × 1.4285715)); it has capacity + 1 slots.
    static uint32_t DictionaryCapacity(uint32_t outputCount);
    /// Lays a graph out in `block` (ComputeSize bytes, 16-aligned).
    static anmRigGraph* Init(void* block, anmSkeleton* skeleton, uint32_t nodeCount, uint32_t inputCount,
                             uint32_t outputCount);
    /// Adds a kind's slots to the running totals (other kinds add nothing).
    static void CountNode(int32_t kind, uint32_t* outputs, uint32_t* inputs);

    /// Appends a node made by anmRigNode_Create; false (not taken) when the graph is full.
    bool Append(dc::ClientBase* node);
    void BindValues(float* values, anmRigValueDictionary* channels, uint32_t channelCount);
    void Prepare();
    void SortNodes();
    void ResolveInputs();
    void ResolveInput(const dc::tInputPlug& plug, uint32_t slot);
    void Evaluate();
    /// Re-binds every node's record to its owner's data animators.
    void RebindAnimators();
    /// Destroys every node (the graph owns them).
    void ReleaseNodes();

    float ReadInput(int32_t node, int32_t input);
    /// The bound value of an input (no remap), null when unbound.
    const float* GetInputValueAddress(int32_t node, int32_t input) const;
    int32_t FindValue(uint32_t name) const;
    int32_t FindOutputValue(uint32_t name) const;
    int32_t FindOutputNode(int32_t valueIndex) const;
    int32_t IndexOf(const void* client) const;
    /// "%s._out%d" from the owning node's name and the output's position; 0 for no node.
    int32_t GetOutputName(char* buffer, uint32_t size, int32_t valueIndex) const;

    dc::ClientBase* Node(int32_t i) const { return nodes_[i]; }
    int32_t NodeCount() const { return appended; }
    int32_t Kind(int32_t i) const { return anmRigNode_Kind(nodes_[i]); }
    int32_t OutputBase(int32_t i) const { return outputBase_[i]; }
    int32_t OutputCountOf(int32_t i) const { return outputCount_[i]; }
    int32_t InputBase(int32_t i) const { return inputBase_[i]; }
    int16_t ValueIndex(uint32_t slot) const { return valueIndex_[slot]; }
    uint32_t OutputName(uint32_t slot) const { return outputNames_[slot]; }
    float* Outputs() const { return outputs_; }
    void WriteOutput(int32_t node, int32_t k, float v) { outputs_[outputBase_[node] + k] = v; }
    /// Floats in the bound value buffer (channels and outputs).
    uint32_t ValueCount() const { return channelCount + outputCount; }
    const float* Values() const { return values_; }
    bool IsSorted() const { return (flags & kAnmRigSorted) != 0; }
    bool IsBound() const { return (flags & kAnmRigBound) != 0; }
    bool IsResolved() const { return (flags & kAnmRigBound) != 0 && (flags & kAnmRigResolved) != 0; }
    const anmRigValueDictionary& OutputDictionary() const { return *outputDict_; }
    int16_t RemapIndex(uint32_t slot) const { return remapIndex_[slot]; }

    uint16_t nodeCount;
    uint16_t appended;
    uint32_t outputCount;
    uint32_t inputCount;
    uint32_t channelCount;
    uint32_t channelCountCopy;
    anmRigValueDictionary* channelDict;
    anmInputRemap remaps[kAnmRigMaxRemaps];
    uint16_t remapCount;
    uint32_t flags;
    anmSkeleton* skeleton;
    int32_t materialDriverCount;
    anmMaterialDriver* materialDrivers[kAnmRigMaxMaterialDrivers];
    int16_t materialDriverNodes[kAnmRigMaxMaterialDrivers];

private:
    void BuildModelMatrices(anmRigEvalContext* ctx, Mat44* model);
    void CheckJoints();

    anmRigValueDictionary* outputDict_;
    int16_t* valueIndex_;
    int16_t* remapIndex_;
    uint32_t* outputNames_;
    dc::ClientBase** nodes_;
    int16_t* outputBase_;
    int16_t* outputCount_;
    int16_t* inputCount_;
    int16_t* inputBase_;
    float* values_;
    float* outputs_;
};

/// Sizes a graph for the nodes, allocates it (current heap, else the global heap) and appends
/// them in order; null (the nodes destroyed) without memory. Null entries and clients of no rig
/// kind are skipped.
anmRigGraph* anmRigGraph_Create(anmSkeleton* skeleton, dc::ClientBase* const* nodes, uint32_t count);
/// ReleaseNodes, then frees the block.
void anmRigGraph_Destroy(anmRigGraph* graph);
/// The renderer's read of the material-driver list: every listed driver whose material id is
/// `materialKey` copies its outputs into `block` (ApplyToMaterial), in list order, so the later
/// one of a layer wins. Only once the rig jobs have been waited for.
void anmRigGraph_ApplyMaterialDrivers(const anmRigGraph* graph, uint64_t materialKey, float* block,
                                      uint32_t blockFloats);
