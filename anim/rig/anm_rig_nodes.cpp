/*
 * Turns a rig node's fixed-layout record into output floats. Creation picks a class by the
 * record's type index, and reading helpers then find plugs, joints and output names in the record
 * by byte offset. During a graph step, a node's Evaluate takes bound inputs or joint matrices from
 * the context and writes results through the graph; the transform driver instead writes a joint
 * back into the skeleton and the context. The radial-basis node needs Setup first, because its
 * samples are other nodes of the same graph. The material driver's outputs stay in the graph until
 * ApplyToMaterial copies them out.
 */
#include "anim/rig/anm_rig_nodes.h"

#include "anim/anm_skeleton.h"
#include "anim/rig/anm_rig_graph.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// The record sizes the readers below address by offset (the schema's layout check holds the
// field offsets).
static_assert(sizeof(dc::tAnimNode) == 272 && sizeof(dc::tInputPlug) == 32 && sizeof(dc::tJointRef) == 16);
static_assert(sizeof(dc::tPoseReader) == 352 && sizeof(dc::tMultiTrigger) == 280 &&
              sizeof(dc::tDriverBank) == 1168);
static_assert(sizeof(dc::tDistanceNode) == 304 && sizeof(dc::tTransformAttrNode) == 328);
static_assert(sizeof(dc::tBlendSample) == 536 && sizeof(dc::tRBFNode) == 1296);
static_assert(sizeof(dc::tTransformDriver) == 912 && sizeof(dc::tMaterialDriver) == 1192);

namespace {

// One kind's fixed facts. The input and output numbers are the slots the kind reserves, not the
// counts a particular record uses, and bytes is the smallest default block that creation accepts.
struct KindRow {
    int32_t schemaIndex;
    uint16_t inputs;
    uint16_t outputs;
    uint32_t bytes;
};
// Indexed by kind minus kAnmRigKindFirst, so the row order must follow the kind values. The last
// column repeats the record sizes asserted above; change both together.
constexpr KindRow kKinds[] = {
    {19, 8, 1, 352}, {20, 8, 1, 280},    {14, 32, 32, 1168}, {21, 1, 4, 304},    {22, 1, 9, 328},
    {18, 0, 1, 536}, {17, 32, 32, 1296}, {23, 27, 9, 912},   {15, 32, 32, 1192},
};

// Gives null for a kind outside the range, including the −1 that an unknown schema index yields,
// so the lookups below need no range check of their own.
const KindRow* RowOf(int32_t kind) {
    return kind >= kAnmRigKindFirst && kind <= kAnmRigKindLast ? &kKinds[kind - kAnmRigKindFirst] : nullptr;
}

// Copying bytes avoids alignment and aliasing trouble. The offset is not checked here, so the
// caller must know the record's kind first.
template <class T> T ReadAt(const void* record, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

// Reciprocal square root estimate refined by one Newton step.
float RsqrtNewton(float x) {
    // An x of zero gives an infinite estimate and then NaN, so callers rule out tiny values first.
    const float y = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
    return y * (1.5f - 0.5f * x * y * y);
}

// Uses x · 1/√x = √x: a squared length of 25 gives 25 · 0.2 = 5. Anything below the smallest
// normal float counts as zero length.
float FastLength(float squared) {
    return squared < 1.1754944e-38f ? 0.0f : squared * RsqrtNewton(squared);
}

float Row(const Mat44& m, int r, int c) {
    return Mat44_Get(m, r, c);
}

// The node's own placement in this evaluation's model space: its local matrix, the joint it is
// attached to and the root.
Mat44 NodeFrame(const dc::ClientBase* node, const anmRigEvalContext* ctx) {
    const goTransformNode& t = node->transform.node;
    const anmSkeleton* s = ctx->skeleton;
    // A joint index outside the skeleton falls back to the root instead of reading past the model
    // matrices.
    const bool onJoint = s != nullptr && t.joint >= 0 && t.joint < s->jointCount;
    Mat44 f;
    // The middle argument of Mul receives the product, here local times parent; vectors are rows,
    // so the left matrix applies first.
    Mat44::Mul(t.local, f, onJoint ? ctx->GetModelMatrix(t.joint) : ctx->root);
    return f;
}

// Angle in degrees, 0 to 180, between one axis of r and the same axis of the space r is expressed
// in. After normalising, the dot product of the two is simply the matching component.
float AxisAngle(const Mat44& r, int32_t axis) {
    float x = Row(r, axis, 0), y = Row(r, axis, 1), z = Row(r, axis, 2);
    const float sq = x * x + y * y + z * z;
    if (sq > 1e-30f) {
        const float inv = RsqrtNewton(sq);
        x *= inv;
        y *= inv;
        z *= inv;
    }
    const float c = axis == 0 ? x : (axis == 1 ? y : z);
    // The approximate normalisation can land slightly beyond ±1, where acos would return NaN, so
    // both ends are answered directly.
    if (c >= 1.0f) return 0.0f;
    if (c <= -1.0f) return 180.0f;
    return std::acos(c) * 57.29583f;
}

float Clamp01(float v) {
    return std::min(std::max(v, 0.0f), 1.0f);
}

// Builds a falloff: 1 at lower, 0 at upper. With 10 and 50, a reading of 30 gives 20 · (−1 /
// 40.0001) + 1, about 0.5.
anmInputRemap MakeRange(float lower, float upper) {
    anmInputRemap r;
    r.Init(lower, upper, 1.0f, 0.0f); // scale −1 / (upper − lower + 0.0001)
    return r;
}

} // namespace

uint16_t anmRigKind_InputCount(int32_t kind) {
    const KindRow* row = RowOf(kind);
    return row != nullptr ? row->inputs : 0;
}
uint16_t anmRigKind_OutputCount(int32_t kind) {
    const KindRow* row = RowOf(kind);
    return row != nullptr ? row->outputs : 0;
}
int32_t anmRigKind_SchemaIndex(int32_t kind) {
    const KindRow* row = RowOf(kind);
    return row != nullptr ? row->schemaIndex : -1;
}
// Linear search back from schema index to kind; −1 means the type is no rig node, which the
// callers here treat as "do nothing".
int32_t anmRigKind_FromSchemaIndex(int32_t schemaIndex) {
    for (int32_t k = kAnmRigKindFirst; k <= kAnmRigKindLast; ++k)
        if (kKinds[k - kAnmRigKindFirst].schemaIndex == schemaIndex) return k;
    return -1;
}

// Record counts become loop bounds over fixed arrays, so they pass through here first; a negative
// count becomes 0.
int32_t anmRig_ClampCount(int32_t count, int32_t limit) {
    return std::min(std::max(count, 0), limit);
}

// Reinterprets the four bytes; an ordinary cast would convert the number and lose the name.
uint32_t anmRig_NameBits(float field) {
    uint32_t bits;
    std::memcpy(&bits, &field, 4);
    return bits;
}

void anmInputRemap::Init(float fromMin, float fromMax, float toMin, float toMax) {
    lower = fromMin;
    upper = fromMax;
    base = toMin;
    // The small constant keeps equal bounds from dividing by zero. It also leaves the far end
    // slightly short: 0..1 mapped to 0..1 peaks at about 0.9999.
    scale = (toMax - toMin) / (fromMax - fromMin + 0.0001f);
}

float anmInputRemap::Apply(float x) {
    if (lower > upper) std::swap(lower, upper);
    return (std::min(std::max(x, lower), upper) - lower) * scale + base;
}

// --- transform attributes ------------------------------------------------------------------

void anmTransformAttrs::FromMatrix(const Mat44& m) {
    // The layout is translation in 0 to 2, rotation in degrees in 3 to 5, scale in 6 to 8. Scale
    // is the length of each row, so it is never negative. A group that is switched off gets its
    // neutral value instead of being left unset.
    for (int i = 0; i < 3; ++i) {
        const float x = Row(m, i, 0), y = Row(m, i, 1), z = Row(m, i, 2);
        values[6 + i] = scale != 0 ? FastLength(x * x + y * y + z * z) : 1.0f;
    }
    if (rotate != 0) {
        const float m00 = Row(m, 0, 0), m01 = Row(m, 0, 1), m02 = Row(m, 0, 2);
        const float h = std::sqrt(m00 * m00 + m01 * m01);
        float rx, ry, rz;
        // h is the length of the first row's xy part. When it vanishes, that row points along z,
        // and the x and z rotations turn about the same line; z is then fixed at 0 and x takes the
        // whole turn.
        if (h > 1e-6f) {
            rx = std::atan2(Row(m, 1, 2), Row(m, 2, 2));
            ry = std::atan2(-m02, h);
            rz = std::atan2(m01, m00);
        } else {
            rx = std::atan2(-Row(m, 2, 1), Row(m, 1, 1));
            ry = std::atan2(-m02, h);
            rz = 0.0f;
        }
        // This factor is the reciprocal of the one anmTransformAttrs_BuildMatrix uses, so angles
        // survive a round trip. Change the two together.
        values[3] = rx * 57.296375f;
        values[4] = ry * 57.296375f;
        values[5] = rz * 57.296375f;
    } else {
        values[3] = values[4] = values[5] = 0.0f;
    }
    for (int i = 0; i < 3; ++i) values[i] = translate != 0 ? Row(m, 3, i) : 0.0f;
}

Mat44 anmTransformAttrs_BuildMatrix(const float v[kAnmRigAttrsPerTransform], bool rotate, bool scale,
                                    bool translate) {
    // Composes scale, then x, y and z rotation, the order FromMatrix takes its angles from. For
    // example, v[5] = 90 turns the x axis (1, 0, 0) into (0, 1, 0).
    Mat44 m = Mat44_Identity();
    if (scale) {
        m.r[0] = Vec4_Set(v[6], 0, 0, 0);
        m.r[1] = Vec4_Set(0, v[7], 0, 0);
        m.r[2] = Vec4_Set(0, 0, v[8], 0);
    }
    if (rotate) {
        const float ax = v[3] * 0.017453111f, ay = v[4] * 0.017453111f, az = v[5] * 0.017453111f;
        const float sx = std::sin(ax), cx = std::cos(ax), sy = std::sin(ay), cy = std::cos(ay);
        const float sz = std::sin(az), cz = std::cos(az);
        const Mat44 rx = Mat44_FromRows(Vec4_Set(1, 0, 0, 0), Vec4_Set(0, cx, sx, 0), Vec4_Set(0, -sx, cx, 0),
                                        Vec4_UnitW());
        const Mat44 ry = Mat44_FromRows(Vec4_Set(cy, 0, -sy, 0), Vec4_Set(0, 1, 0, 0), Vec4_Set(sy, 0, cy, 0),
                                        Vec4_UnitW());
        const Mat44 rz = Mat44_FromRows(Vec4_Set(cz, sz, 0, 0), Vec4_Set(-sz, cz, 0, 0), Vec4_Set(0, 0, 1, 0),
                                        Vec4_UnitW());
        Mat44::Mul(m, m, rx);
        Mat44::Mul(m, m, ry);
        Mat44::Mul(m, m, rz);
    }
    // Written last and straight into the row, so the offset is neither scaled nor rotated.
    if (translate) m.r[3] = Vec4_Set(v[0], v[1], v[2], 1);
    return m;
}

// --- per-kind evaluations ------------------------------------------------------------------

anmPoseReader::anmPoseReader(const ClientParmBase* parm, goGameObject* owner) : anmRigNode(parm, owner) {
    const dc::tPoseReader& r = Record();
    // The three ranges are fixed at construction, whereas interpMode is read from the record on
    // every evaluation.
    state.angle = MakeRange(r.minAngle, r.maxAngle);
    state.twist = MakeRange(r.minTwist, r.maxTwist);
    state.translation = MakeRange(r.minTranslate, r.maxTranslate);
    // An axis the data does not know reads as x.
    state.readAxis = r.readAxis <= 2 ? r.readAxis : 0;
    // Twist is measured on an axis perpendicular to the read one, since turning about the read
    // axis does not move that axis itself.
    state.twistAxis = state.readAxis == 0 ? 1 : 0;
    // A weight of 1 makes the blend in Evaluate return e unchanged, so the stage can be skipped
    // without altering the result.
    state.twistOn = !(r.allowTwist >= 1.0f) ? 1 : 0;
    state.translationOn = !(r.allowTranslate >= 1.0f) ? 1 : 0;
    state.twistWeight = r.allowTwist;
    state.translationWeight = r.allowTranslate;
}

void anmPoseReader::Evaluate(int32_t node, anmRigEvalContext* ctx) {
    // Without a joint the output is still written, so a value from an earlier evaluation cannot
    // linger.
    if (checkedJoint < 0) {
        ctx->graph->WriteOutput(node, 0, 0.0f);
        return;
    }
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, NodeFrame(this, ctx));
    Mat44 r;
    // Multiplying by the inverse frame expresses the joint in the node's own space: rows 0 to 2
    // give its orientation and row 3 its offset.
    Mat44::Mul(ctx->GetModelMatrix(checkedJoint), r, inverse);
    float e = state.angle.Apply(AxisAngle(r, state.readAxis));
    if (state.twistOn != 0) {
        const float t = state.twist.Apply(AxisAngle(r, state.twistAxis));
        const float w = Clamp01(state.twistWeight);
        // The weight is the share of e that survives a full twist. With e = 0.8, t = 0 and w =
        // 0.25 the result is 0.2; with t = 1 it stays 0.8. Translation below works the same way.
        e = t * e * (1.0f - w) + w * e;
    }
    if (state.translationOn != 0) {
        const float x = Row(r, 3, 0), y = Row(r, 3, 1), z = Row(r, 3, 2);
        const float s = state.translation.Apply(std::sqrt(x * x + y * y + z * z));
        const float w = Clamp01(state.translationWeight);
        e = s * e * (1.0f - w) + w * e;
    }
    // Shapes the final 0..1 value. Mode 1 eases both ends (0.25 becomes 0.15625), mode 2 rises
    // quickly but reaches only about 0.993 at 1, and mode 3 doubles the value and holds 1 above
    // one half. Other modes leave it linear.
    switch (Record().interpMode) {
    case 1:
        e = e * e * (3.0f - 2.0f * e);
        break;
    case 2:
        e = 1.0f - std::exp(-5.0f * e * e);
        break;
    case 3:
        e = e > 0.5f ? 1.0f : 2.0f * e;
        break;
    default:
        break;
    }
    ctx->graph->WriteOutput(node, 0, e);
}

void anmMultiTrigger::Evaluate(int32_t node, anmRigEvalContext* ctx) {
    anmRigGraph* g = ctx->graph;
    const int32_t n = anmRig_ClampCount(Record().num_inputs, 8);
    if (n == 0) {
        g->WriteOutput(node, 0, 0.0f);
        return;
    }
    const uint8_t mode = Record().triggerMode;
    // The first input seeds the accumulator, so the loop starts at 1 and a single input needs no
    // special case. An unknown mode passes this first input through.
    float acc = g->ReadInput(node, 0), factor = 1.0f;
    for (int32_t k = 1; k < n; ++k) {
        const float v = g->ReadInput(node, k);
        switch (mode) {
        case 0:
            acc = std::min(v, acc);
            break;
        case 1:
            acc = std::max(v, acc);
            break;
        case 2:
            acc += v;
            // Makes the sum an average: 0.2, 0.4 and 0.9 add to 1.5 and give 0.5. In other modes
            // the factor stays 1.
            factor = 1.0f / float(n);
            break;
        case 3:
            acc *= v;
            break;
        case 4:
            acc *= std::max(v, 0.0f);
            break;
        default:
            break;
        }
    }
    // Mode 4 is a geometric mean: inputs 0.25 and 1 give the square root of 0.25, which is 0.5.
    acc = mode == 4 ? std::pow(acc, 1.0f / float(n)) : acc * factor;
    g->WriteOutput(node, 0, acc);
}

void anmDriverBank::Evaluate(int32_t node, anmRigEvalContext* ctx) {
    anmRigGraph* g = ctx->graph;
    // Counts are narrowed to 16 bits before clamping, so 65535 reads as −1 and becomes 0.
    const int32_t n = anmRig_ClampCount(int16_t(Record().num_outputs), 32);
    const int32_t m = anmRig_ClampCount(int16_t(Record().num_inputs), 32);
    if (n < 1) return;
    // Clearing first gives outputs without a matching input a defined value: with 5 outputs and 3
    // inputs, the last two stay 0.
    for (int32_t j = 0; j < n; ++j) g->WriteOutput(node, j, 0.0f);
    for (int32_t j = 0; j < n && j < m; ++j) g->WriteOutput(node, j, g->ReadInput(node, j));
}

void anmDistanceNode::Evaluate(int32_t node, anmRigEvalContext* ctx) {
    anmRigGraph* g = ctx->graph;
    if (checkedJoint < 0) {
        for (int32_t k = 0; k < 4; ++k) g->WriteOutput(node, k, 0.0f);
        return;
    }
    const Mat44& p = ctx->GetModelMatrix(checkedJoint);
    const Mat44 f = NodeFrame(this, ctx);
    // The offset runs from the node's frame to the joint along model-space axes; the frame's
    // rotation does not affect it.
    const float dx = Row(p, 3, 0) - Row(f, 3, 0), dy = Row(p, 3, 1) - Row(f, 3, 1);
    const float dz = Row(p, 3, 2) - Row(f, 3, 2);
    g->WriteOutput(node, 0, FastLength(dx * dx + dy * dy + dz * dz));
    g->WriteOutput(node, 1, dx);
    g->WriteOutput(node, 2, dy);
    g->WriteOutput(node, 3, dz);
}

void anmTransformAttrNode::Evaluate(int32_t node, anmRigEvalContext* ctx) {
    const dc::tTransformAttrNode& r = Record();
    anmTransformAttrs attrs;
    attrs.scale = r.Scale;
    attrs.rotate = r.Rotate;
    attrs.translate = r.Translate;
    if (checkedJoint < 0) {
        attrs.FromMatrix(Mat44_Identity()); // neutral: no translation or rotation, unit scale
    } else if (r.transformSpace == 1) {
        // Space 1 reads the context's model matrix, including changes already made by drivers in
        // this evaluation. Any other value reads the joint's local matrix, or identity when the
        // skeleton has no matrices.
        attrs.FromMatrix(ctx->GetModelMatrix(checkedJoint));
    } else {
        Mat44 local = Mat44_Identity();
        if (ctx->skeleton != nullptr && ctx->skeleton->matrices != nullptr)
            local = ctx->skeleton->Locals()[checkedJoint];
        attrs.FromMatrix(local);
    }
    for (uint32_t k = 0; k < kAnmRigAttrsPerTransform; ++k)
        ctx->graph->WriteOutput(node, int32_t(k), attrs.values[k]);
}

// Names follow the same order as the attribute values, so out[6] names the x scale.
void anmTransformAttrNode::GetOutputNames(uint32_t out[kAnmRigAttrsPerTransform]) const {
    for (uint32_t k = 0; k < kAnmRigAttrsPerTransform; ++k) out[k] = anmRigNode_OutputName(this, int32_t(k));
}

void anmTransformDriver::Evaluate(int32_t node, anmRigEvalContext* ctx) {
    // With no joint nothing is written, and the pose stays as it was.
    if (checkedJoint < 0) return;
    const dc::tTransformDriver& r = Record();
    // A record count of 0 still evaluates one transform.
    const int32_t n = std::max(1, anmRig_ClampCount(r.NumTransforms, int32_t(kAnmRigMaxTransforms)));
    anmRigGraph* g = ctx->graph;
    const float* end = g->Values() + g->ValueCount();
    Mat44 t;
    bool any = false;
    for (int32_t i = 0; i < n; ++i) {
        // The nine values of a transform lie together from the value its first input binds.
        const float* v = g->GetInputValueAddress(node, 9 * i);
        // Only the first plug of each group of nine is looked up, so the bindings of the other
        // eight have no effect here. A group that is unbound or would run past the value buffer is
        // skipped, and the remaining ones still apply.
        if (v == nullptr || v + kAnmRigAttrsPerTransform > end) continue;
        const Mat44 m = anmTransformAttrs_BuildMatrix(v, r.Rotate != 0, r.Scale != 0, r.Translate != 0);
        // Each later transform is multiplied on the left, so it acts inside the space of the
        // earlier ones, like a child under its parent.
        if (!any)
            t = m;
        else
            Mat44::Mul(m, t, t);
        any = true;
    }
    // With no usable group, the joint keeps its pose instead of snapping to identity.
    if (!any) return;
    anmSkeleton* s = g->skeleton;
    if (s->matrices != nullptr) s->Locals()[checkedJoint] = t;
    // The model matrix is derived from the new local one so that both describe the same pose. A
    // parent is used only when it precedes the joint; otherwise the root stands in.
    const int32_t parent = s->Parent(checkedJoint);
    Mat44 model;
    Mat44::Mul(t, model, parent >= 0 && parent < checkedJoint ? ctx->GetModelMatrix(parent) : ctx->root);
    // Replaces this joint's entry alone and sets the changed flag; entries of its children are not
    // recomputed here.
    ctx->SetModelMatrix(checkedJoint, model);
}

// --- material driver -------------------------------------------------------------------------

uint64_t anmMaterialDriver_ParseId(const char* text, uint32_t limit) {
    // sscanf needs a terminated string, so a terminator must be found within the limit before
    // parsing.
    if (text == nullptr || std::memchr(text, 0, limit) == nullptr) return 0;
    unsigned a = 0, b = 0;
    // One number is enough: "1A-2B" gives 0x1A in the high half and 0x2B in the low half, while
    // "1A" alone leaves the low half 0. Text with no leading hex number gives 0.
    if (std::sscanf(text, "%X-%X", &a, &b) < 1) a = b = 0;
    return (uint64_t(a) << 32) | uint64_t(b);
}

anmMaterialDriver::anmMaterialDriver(const ClientParmBase* parm, goGameObject* owner)
    : anmRigNode(parm, owner) {
    // The text must end inside the record's data as loaded; anything else gives id 0.
    const char* text = Record().material_guid_;
    const auto* start = static_cast<const uint8_t*>(parm->defaultData);
    const uint32_t length = std::max(parm->defaultLength, parm->dataSize);
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    if (text != nullptr && start != nullptr && at >= start && at < start + length)
        materialId = anmMaterialDriver_ParseId(text, uint32_t(start + length - at));
}

void anmMaterialDriver::Evaluate(int32_t node, anmRigEvalContext* ctx) {
    anmRigGraph* g = ctx->graph;
    // All 32 slots are copied whatever counts the record holds, because ApplyToMaterial later
    // takes the full 32 from the graph's outputs.
    for (int32_t k = 0; k < 32; ++k) g->WriteOutput(node, k, g->ReadInput(node, k));
}

void anmMaterialDriver::ApplyToMaterial(float* block, uint32_t blockFloats, const anmRigGraph& graph,
                                        int32_t node) const {
    const int32_t layer = Record().layer_offset_;
    // Layer 2 fills floats 64 to 95, so the block must hold at least 96. The 64-bit product keeps
    // a huge layer number from wrapping past this test; a layer that does not fit is dropped
    // whole.
    if (block == nullptr || layer < 0 || uint64_t(layer) * 32 + 32 > blockFloats) return;
    std::memcpy(block + uint64_t(layer) * 32, graph.Outputs() + graph.OutputBase(node), 32 * sizeof(float));
}

// --- radial basis ----------------------------------------------------------------------------

anmRBFNode::anmRBFNode(const ClientParmBase* parm, goGameObject* owner) : anmRigNode(parm, owner) {
    std::memset(static_cast<void*>(&interpolator), 0, sizeof interpolator);
    std::memset(targets, 0, sizeof targets);
    std::memset(base, 0, sizeof base);
}

// Collects samples from linked nodes, so it can run only once those nodes are in the graph. The
// record's values are copied here, and later changes to a sample need another Setup.
void anmRBFNode::Setup(const anmRigGraph& graph) {
    const dc::tRBFNode& r = Record();
    const int32_t d = anmRig_ClampCount(r.num_inputs, 32);
    const int32_t m = anmRig_ClampCount(r.num_outputs, 32);
    const int32_t n = anmRig_ClampCount(r.num_samples_, int32_t(kAnmRigMaxSamples));
    interpolator.Reset(uint32_t(d));
    hasBase = 0;
    targetStride = uint32_t(m);
    int32_t i = 0;
    // Sample links occupy slots 32 to 47. i counts accepted samples only, so gaps and rejected
    // links do not use up the record's sample count.
    for (uint32_t j = 32; j < 48 && i < n; ++j) {
        if (links == nullptr || j >= parm->linkCount || links[j] == nullptr) continue;
        // Only a blend sample of this graph is read.
        const int32_t at = graph.IndexOf(links[j]);
        if (at < 0 || graph.Kind(at) != kAnmRigBlendSample) continue;
        const auto* sample = static_cast<const anmBlendSample*>(graph.Node(at));
        const void* s = &sample->Record();
        // A sample flagged as base supplies the rest pose rather than a point to interpolate. It
        // does not count towards n, and if several are flagged the last one wins.
        if (ReadAt<uint8_t>(s, 273) != 0) {
            hasBase = 1;
            for (int32_t k = 0; k < m; ++k) base[k] = ReadAt<float>(s, 276 + 4 * k);
            continue;
        }
        const float width = ReadAt<float>(s, 404);
        // A zero radius divides by zero in every kernel: such a sample is left out.
        if (!(width != 0.0f) || !std::isfinite(width)) continue;
        const uint8_t kernel = ReadAt<uint8_t>(s, 272);
        const uint32_t slot = interpolator.count;
        interpolator.radius[slot] = width;
        // Kernel numbers above 3 fall back to 0.
        interpolator.kernel[slot] = kernel <= 3 ? kernel : 0;
        // The sample record holds 32 outputs from offset 276 to 404, the radius at 404, then 32
        // coordinates from 408 to its end at 536. Coordinates beyond the input count are zeroed,
        // matching the zero-filled x in Evaluate.
        for (int32_t k = 0; k < 32; ++k)
            interpolator.samples[slot][k] = k < d ? ReadAt<float>(s, 408 + 4 * k) : 0.0f;
        interpolator.count = slot + 1;
        // Row i here must belong to the same sample as interpolator slot i, because Evaluate pairs
        // weight i with target row i.
        for (int32_t k = 0; k < m; ++k) targets[i * m + k] = ReadAt<float>(s, 276 + 4 * k);
        ++i;
    }
    interpolator.dirty = true;
    // Without a base sample, outputs are taken as groups of nine transform attributes: translation
    // and rotation rest at 0, and scale (indices 6, 7 and 8 of a group) at 1.
    if (hasBase == 0)
        for (int32_t k = 0; k < m; ++k) base[k] = k % 9 < 6 ? 0.0f : 1.0f;
}

void anmRBFNode::Evaluate(int32_t node, anmRigEvalContext* ctx) {
    anmRigGraph* g = ctx->graph;
    float x[32] = {};
    const int32_t d = anmRig_ClampCount(Record().num_inputs, 32);
    for (int32_t k = 0; k < d; ++k) x[k] = g->ReadInput(node, k);
    float w[kRbfMaxSamples];
    interpolator.Evaluate(w, x);
    // The targets keep the stride they were stored with; a later output count reads within it.
    const int32_t m = std::min<int32_t>(anmRig_ClampCount(Record().num_outputs, 32), int32_t(targetStride));
    const uint32_t count = std::min(interpolator.count, kRbfMaxSamples);
    // Sample by sample over contiguous targets; each output still sums its samples in order.
    float out[32];
    for (int32_t k = 0; k < m; ++k) out[k] = base[k];
    for (uint32_t i = 0; i < count; ++i) {
        const float* t = targets + i * targetStride;
        // Samples add weighted differences from the base, so zero weights give the base itself.
        // With base 1, target 3 and weight 0.5 the output is 2.
        for (int32_t k = 0; k < m; ++k) out[k] += (t[k] - base[k]) * w[i];
    }
    for (int32_t k = 0; k < m; ++k) g->WriteOutput(node, k, out[k]);
}

// --- records ---------------------------------------------------------------------------------

int32_t anmRigNode_Kind(const dc::ClientBase* node) {
    // The kind is looked up from the parameter block on each call, so that block must outlive the
    // node.
    return node != nullptr && node->parm != nullptr
               ? anmRigKind_FromSchemaIndex(int32_t(node->parm->typeIndex))
               : -1;
}

const dc::tAnimNode* anmRigNode_Common(const dc::ClientBase* node) {
    return static_cast<const dc::tAnimNode*>(const_cast<dc::ClientBase*>(node)->GetData());
}

int32_t anmRigNode_RecordJoint(const dc::ClientBase* node) {
    const void* r = anmRigNode_Common(node);
    if (r == nullptr) return -1;
    switch (anmRigNode_Kind(node)) {
    case kAnmRigPoseReader:
    case kAnmRigDistance:
    case kAnmRigTransformAttr:
        // The joint reference follows the 272-byte common part, with its index 8 bytes in. In the
        // transform driver the reference is the last 16 bytes, at 896. The index is returned as
        // stored, without a check against a skeleton.
        return ReadAt<int16_t>(r, 272 + 8);
    case kAnmRigTransformDriver:
        return ReadAt<int16_t>(r, 896 + 8);
    default:
        return -1;
    }
}

const dc::tInputPlug* anmRigNode_Plug(const dc::ClientBase* node, int32_t k) {
    const auto* r = reinterpret_cast<const uint8_t*>(anmRigNode_Common(node));
    if (r == nullptr || k < 0 || k >= anmRigKind_InputCount(anmRigNode_Kind(node))) return nullptr;
    // The first eight plugs lie in the common part and the rest directly after it: plug 7 is at
    // 224, plug 8 at 272, and plug 31 at 1008, ending at 1040 where the extra output names of the
    // 32-output kinds begin.
    return reinterpret_cast<const dc::tInputPlug*>(r + (k < 8 ? 32 * k : 272 + 32 * (k - 8)));
}

uint32_t anmRigNode_OutputName(const dc::ClientBase* node, int32_t k) {
    const void* r = anmRigNode_Common(node);
    const int32_t kind = anmRigNode_Kind(node);
    if (r == nullptr || k < 0 || k >= anmRigKind_OutputCount(kind)) return kAnmRigNoName;
    // The first output's name sits in the common part for every kind, so the kind-specific arrays
    // below start at output 1, hence the k − 1.
    if (k == 0) return ReadAt<uint32_t>(r, 256);
    switch (kind) {
    case kAnmRigDriverBank:
    case kAnmRigRbf:
    case kAnmRigMaterialDriver:
        return ReadAt<uint32_t>(r, 1040 + 4 * (k - 1));
    case kAnmRigDistance:
    case kAnmRigTransformAttr:
        return ReadAt<uint32_t>(r, 288 + 4 * (k - 1));
    // Reached by the transform driver too: it reserves nine outputs, but only the first has a
    // name.
    default:
        return kAnmRigNoName;
    }
}

namespace {

template <class N> dc::ClientBase* Make(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner) {
    // Memory comes from the allocator and the object is built in place, so the node must be
    // released through Free and not with delete.
    void* memory = Mem_GlobalAlloc(sizeof(N), 16); // the current heap when there is one
    return memory != nullptr ? new (memory) N(parm, owner) : nullptr;
}

template <class N> void Free(dc::ClientBase* node) {
    // The destructor runs on the concrete type, so N must be the type Make built.
    static_cast<N*>(node)->~N();
    Mem_GlobalFree(node);
}

} // namespace

dc::ClientBase* anmRigNode_Create(const dc::ClientBase::ClientParmBase* parm, goGameObject* owner) {
    // Refusal is reported as null, as is running out of memory; callers must handle both.
    if (parm == nullptr || parm->defaultData == nullptr) return nullptr;
    const int32_t kind = anmRigKind_FromSchemaIndex(int32_t(parm->typeIndex));
    const KindRow* row = RowOf(kind);
    // The record is read whole: a shorter default block is refused.
    if (row == nullptr || parm->dataSize < row->bytes) return nullptr;
    switch (kind) {
    case kAnmRigPoseReader:
        return Make<anmPoseReader>(parm, owner);
    case kAnmRigMultiTrigger:
        return Make<anmMultiTrigger>(parm, owner);
    case kAnmRigDriverBank:
        return Make<anmDriverBank>(parm, owner);
    case kAnmRigDistance:
        return Make<anmDistanceNode>(parm, owner);
    case kAnmRigTransformAttr:
        return Make<anmTransformAttrNode>(parm, owner);
    case kAnmRigBlendSample:
        return Make<anmBlendSample>(parm, owner);
    case kAnmRigRbf:
        return Make<anmRBFNode>(parm, owner);
    case kAnmRigTransformDriver:
        return Make<anmTransformDriver>(parm, owner);
    case kAnmRigMaterialDriver:
        return Make<anmMaterialDriver>(parm, owner);
    default:
        return nullptr;
    }
}

// Picks the concrete type from the node's parameter block, which must therefore still be valid.
// Null or an unknown kind does nothing. A new kind needs a case here as well as in
// anmRigNode_Create, or its nodes are never freed.
void anmRigNode_Destroy(dc::ClientBase* node) {
    switch (anmRigNode_Kind(node)) {
    case kAnmRigPoseReader:
        Free<anmPoseReader>(node);
        break;
    case kAnmRigMultiTrigger:
        Free<anmMultiTrigger>(node);
        break;
    case kAnmRigDriverBank:
        Free<anmDriverBank>(node);
        break;
    case kAnmRigDistance:
        Free<anmDistanceNode>(node);
        break;
    case kAnmRigTransformAttr:
        Free<anmTransformAttrNode>(node);
        break;
    case kAnmRigBlendSample:
        Free<anmBlendSample>(node);
        break;
    case kAnmRigRbf:
        Free<anmRBFNode>(node);
        break;
    case kAnmRigTransformDriver:
        Free<anmTransformDriver>(node);
        break;
    case kAnmRigMaterialDriver:
        Free<anmMaterialDriver>(node);
        break;
    default:
        break;
    }
}
