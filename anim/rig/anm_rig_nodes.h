// Rig-node clients: the procedural nodes a skeleton can carry beside its animation (pose
// readers, triggers, driver banks, distances, transform attributes, radial-basis blends,
// transform and material drivers). Each is a data-component client over its schema record
// (record types 100..108), so data animators can write into the record; the rig graph
// (anm_rig_graph.h) orders them, binds their inputs and evaluates them once per frame on the
// thread that runs the owning client's rig step.
//
//   dc::ClientBase* node = anmRigNode_Create(parm, owner);   // null for a non-rig parm
//   graph->Append(node);  ...  anmRigNode_Destroy(node);
#pragma once

#include "core/math/mat44.h"
#include "core/math/rbf_interpolator.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

class anmRigGraph;
struct anmRigEvalContext;

// Record types (the node's kind).
constexpr uint8_t kAnmRigPoseReader = 100;
constexpr uint8_t kAnmRigMultiTrigger = 101;
constexpr uint8_t kAnmRigDriverBank = 102;
constexpr uint8_t kAnmRigDistance = 103;
constexpr uint8_t kAnmRigTransformAttr = 104;
constexpr uint8_t kAnmRigBlendSample = 105;
constexpr uint8_t kAnmRigRbf = 106;
constexpr uint8_t kAnmRigTransformDriver = 107;
constexpr uint8_t kAnmRigMaterialDriver = 108;
constexpr uint8_t kAnmRigKindFirst = kAnmRigPoseReader;
constexpr uint8_t kAnmRigKindLast = kAnmRigMaterialDriver;

constexpr uint32_t kAnmRigMaxSamples = 16;
constexpr uint32_t kAnmRigMaxTransforms = 3;
constexpr uint32_t kAnmRigAttrsPerTransform = 9;

/// Input and output slots of a kind; 0 and 0 outside 100..108.
uint16_t anmRigKind_InputCount(int32_t kind);
uint16_t anmRigKind_OutputCount(int32_t kind);
/// The schema index of a kind's record type; -1 outside 100..108.
int32_t anmRigKind_SchemaIndex(int32_t kind);
/// The kind of a schema index; -1 for a type that is no rig record.
int32_t anmRigKind_FromSchemaIndex(int32_t schemaIndex);

/// The nine transform attributes: translation, rotation in degrees, scale.
struct anmTransformAttrs {
    uint8_t scale = 0, rotate = 0, translate = 0;
    float values[kAnmRigAttrsPerTransform] = {};

    /// The attributes of `m` for the flags (off: translation and rotation 0, scale 1).
    void FromMatrix(const Mat44& m);
};
/// S × Rx × Ry × Rz with row 3 the translation, by the flags.
Mat44 anmTransformAttrs_BuildMatrix(const float v[kAnmRigAttrsPerTransform], bool rotate, bool scale,
                                    bool translate);

/// The rig-node layer over a record's data-component client.
template <class T> class anmRigNode : public dc::Client<T> {
public:
    anmRigNode(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner) : dc::Client<T>(parm, owner) {
        rigNode = 1;
    }
    /// The record's first byte belongs to it too: an address inside [start, start + size).
    bool OwnsAddress(const void* address) override {
        const auto* at = static_cast<const uint8_t*>(address);
        const auto* start = reinterpret_cast<const uint8_t*>(this->data);
        return at >= start && at < start + this->parm->dataSize && this->HasData();
    }
    const T& Record() const { return *this->data; }

    uint8_t rigNode = 0;
    /// The record's joint as checked against the graph's skeleton at Prepare; -1 when it names
    /// no joint of it (the node then gives neutral outputs).
    int16_t checkedJoint = -1;
};

/// A clamped linear map, shared by input remaps and the pose reader's ranges.
struct anmInputRemap {
    float lower, upper, base, scale;
    /// scale = (toMax − toMin) / (fromMax − fromMin + 0.0001).
    void Init(float fromMin, float fromMax, float toMin, float toMax);
    /// Reversed bounds are swapped in place at the first read; the scale keeps its sign.
    float Apply(float x);
};

struct anmPoseReaderState {
    anmInputRemap angle, twist, translation; // base 1, falling to about 0 at the upper bound
    int32_t readAxis;
    int32_t twistAxis;
    uint8_t translationOn;
    uint8_t twistOn;
    float translationWeight;
    float twistWeight;
};

class anmPoseReader : public anmRigNode<dc::tPoseReader> {
public:
    anmPoseReader(const ClientParmBase* parm, goGameObject* owner);
    void Evaluate(int32_t node, anmRigEvalContext* ctx);
    anmPoseReaderState state{};
};

class anmMultiTrigger : public anmRigNode<dc::tMultiTrigger> {
public:
    using anmRigNode::anmRigNode;
    void Evaluate(int32_t node, anmRigEvalContext* ctx);
};

class anmDriverBank : public anmRigNode<dc::tDriverBank> {
public:
    using anmRigNode::anmRigNode;
    void Evaluate(int32_t node, anmRigEvalContext* ctx);
};

class anmDistanceNode : public anmRigNode<dc::tDistanceNode> {
public:
    using anmRigNode::anmRigNode;
    void Evaluate(int32_t node, anmRigEvalContext* ctx);
};

class anmTransformAttrNode : public anmRigNode<dc::tTransformAttrNode> {
public:
    using anmRigNode::anmRigNode;
    void Evaluate(int32_t node, anmRigEvalContext* ctx);
    /// out[0..8] = the names of the nine outputs.
    void GetOutputNames(uint32_t out[kAnmRigAttrsPerTransform]) const;
};

class anmBlendSample : public anmRigNode<dc::tBlendSample> {
public:
    using anmRigNode::anmRigNode;
};

class anmRBFNode : public anmRigNode<dc::tRBFNode> {
public:
    anmRBFNode(const ClientParmBase* parm, goGameObject* owner);
    /// The interpolator, targets and base values from the linked samples of the graph.
    void Setup(const anmRigGraph& graph);
    void Evaluate(int32_t node, anmRigEvalContext* ctx);

    RbfInterpolator interpolator;
    float targets[kAnmRigMaxSamples * 32];
    float base[32];
    uint8_t hasBase = 0;
    uint32_t targetStride = 0; // the output count the targets were stored with
};

class anmMaterialDriver : public anmRigNode<dc::tMaterialDriver> {
public:
    anmMaterialDriver(const ClientParmBase* parm, goGameObject* owner);
    void Evaluate(int32_t node, anmRigEvalContext* ctx);
    /// Copies the node's 32 outputs into `block` at float 32 × layer_offset_; nothing for a
    /// negative layer or one that ends past `blockFloats`.
    void ApplyToMaterial(float* block, uint32_t blockFloats, const anmRigGraph& graph, int32_t node) const;

    uint64_t materialId = 0;
};

class anmTransformDriver : public anmRigNode<dc::tTransformDriver> {
public:
    using anmRigNode::anmRigNode;
    void Evaluate(int32_t node, anmRigEvalContext* ctx);
};

/// "%X-%X" read from a text that ends within `limit` bytes: (a << 32) | b, a part not read 0.
uint64_t anmMaterialDriver_ParseId(const char* text, uint32_t limit);

/// A rig-node client of the parm's record type (100..108, from its schema index), built on the
/// current heap; null for any other type or without memory.
dc::ClientBase* anmRigNode_Create(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner);
/// Destroys a client anmRigNode_Create made.
void anmRigNode_Destroy(dc::ClientBase* node);
/// The kind of a client anmRigNode_Create made (from its parm); -1 for anything else.
int32_t anmRigNode_Kind(const dc::ClientBase* node);
/// The joint a kind's record names (pose reader, distance, transform attributes and driver);
/// -1 for kinds without one.
int32_t anmRigNode_RecordJoint(const dc::ClientBase* node);
/// The record's common part.
const dc::tAnimNode* anmRigNode_Common(const dc::ClientBase* node);
/// The plug of input k in the kind's input order (null past the kind's inputs).
const dc::tInputPlug* anmRigNode_Plug(const dc::ClientBase* node, int32_t k);
/// The name of output slot k (0xFFFFFFFF: the slot has no name).
uint32_t anmRigNode_OutputName(const dc::ClientBase* node, int32_t k);
/// A record's count clamped to 0..limit.
int32_t anmRig_ClampCount(int32_t count, int32_t limit);
/// The bits of a name-hash field the schema declares as a float.
uint32_t anmRig_NameBits(float field);
