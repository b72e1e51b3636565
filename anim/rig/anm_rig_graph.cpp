/*
 * Runs a rig: nodes that read named floats and write floats other nodes can read in turn.
 * anmRigGraph_Create places the graph and its arrays in one memory block and takes over the nodes.
 * Prepare sorts linked nodes ahead of those that link to them and numbers and names their outputs;
 * BindValues supplies the float array, channels first and outputs after. Whichever of the two
 * comes second resolves input names to positions in that array. Evaluate then runs the nodes in
 * order and lists the material drivers, which anmRigGraph_ApplyMaterialDrivers applies.
 */
#include "anim/rig/anm_rig_graph.h"

#include "anim/anm_skeleton.h"
#include "anim/tree/anm_blend_command.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/memory/global_operators.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Rounds v up to a multiple of a, which must be a power of two for the mask to work: Align(13, 8)
// is 16, and 16 stays 16.
uint64_t Align(uint64_t v, uint64_t a) {
    return (v + a - 1) & ~(a - 1);
}

using NodeDictionary = FixedDictionary<const void*, uint16_t>;

// Scratch of one preparation step: the thread's frame stack when it has one, else the heap.
class Scratch {
public:
    // Remembers how full the frame stack is. The destructor goes back to that mark, so pointers
    // from Alloc die with this object, and so does anything else put on the stack in the meantime.
    Scratch() : stack_(FrameStack_Current()), mark_(stack_ != nullptr ? stack_->offset : 0) {}
    ~Scratch() {
        if (stack_ != nullptr) stack_->offset = mark_;
        for (uint32_t i = 0; i < heapCount_; ++i) Mem_GlobalFree(heap_[i]);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    void* Alloc(uint64_t bytes, uint32_t alignment) {
        // FrameStack_Alloc takes a 32-bit size, so a larger request is refused instead of being
        // cut short.
        if (bytes > UINT32_MAX) return nullptr;
        if (stack_ != nullptr) {
            // Alignment applies to the address, not the offset, so the padding is worked out from
            // the base. A request that does not fit with its padding goes to the heap.
            const uint64_t at = Align(stack_->base + uint32_t(stack_->offset), alignment);
            if (at + bytes - stack_->base <= stack_->capacity)
                return FrameStack_Alloc(stack_, uint32_t(bytes), alignment);
        }
        // heap_ has four places, enough for the four requests of SortNodes; a further block could
        // not be recorded for freeing.
        if (heapCount_ == 4) return nullptr;
        void* p = Mem_GlobalAlloc(bytes, alignment);
        if (p != nullptr) heap_[heapCount_++] = p;
        return p;
    }

private:
    FrameStackAllocator* stack_;
    int32_t mark_;
    void* heap_[4] = {};
    uint32_t heapCount_ = 0;
};

} // namespace

// --- the evaluation context -----------------------------------------------------

void anmRigEvalContext::Init() {
    root = Mat44_Identity();
    model = nullptr;
    graph = nullptr;
    skeleton = nullptr;
    changed = 0;
}

void anmRigEvalContext::Commit() {
    // The skeleton is marked only when something counted as a change, so a pass that touched no
    // computed joint does not force its world matrices to be rebuilt.
    if (changed != 0 && skeleton != nullptr) skeleton->MarkWorldDirty();
}

// --- layout --------------------------------------------------------------------------------

uint32_t anmRigGraph::DictionaryCapacity(uint32_t outputCount) {
    // Keeps the dictionary about 70 percent full at most: 10 outputs get a capacity of 14.
    // SortNodes sizes its table of nodes the same way.
    return uint32_t(float(outputCount) * 1.4285715f);
}

namespace {

// Byte offsets from the start of the graph's block, and its total size.
struct Layout {
    uint64_t nodes, outputBase, outputCount, inputCount, inputBase, valueIndex, remapIndex, names, dict,
        slots, total;
};

// ComputeSize and Init both take their numbers from here, so the size allocated and the places
// used cannot drift apart. Pointers come first and the 16-bit arrays follow without padding: with
// 3 nodes and 5 inputs the names start 24 + 24 + 20 = 68 bytes after the node pointers. The sums
// are 64-bit, so large counts do not wrap.
Layout LayoutOf(uint32_t nodeCount, uint32_t inputCount, uint32_t outputCount) {
    Layout l{};
    uint64_t at = Align(sizeof(anmRigGraph), 16);
    l.nodes = at;
    at += 8ull * nodeCount;
    l.outputBase = at;
    at += 2ull * nodeCount;
    l.outputCount = at;
    at += 2ull * nodeCount;
    l.inputCount = at;
    at += 2ull * nodeCount;
    l.inputBase = at;
    at += 2ull * nodeCount;
    l.valueIndex = at;
    at += 2ull * inputCount;
    l.remapIndex = at;
    at += 2ull * inputCount;
    at = Align(at, 4);
    l.names = at;
    at += 4ull * outputCount;
    at = Align(at, 16);
    l.dict = at;
    at += Align(sizeof(anmRigValueDictionary), 16);
    l.slots = at;
    // The table has one slot more than its capacity, as the one in SortNodes does.
    at += sizeof(anmRigValueDictionary::Slot) * (uint64_t(anmRigGraph::DictionaryCapacity(outputCount)) + 1);
    l.total = Align(at, 16);
    return l;
}

} // namespace

uint64_t anmRigGraph::ComputeSize(uint32_t nodeCount, uint32_t inputCount, uint32_t outputCount) {
    return LayoutOf(nodeCount, inputCount, outputCount).total;
}

void anmRigGraph::CountNode(int32_t kind, uint32_t* outputs, uint32_t* inputs) {
    *outputs += anmRigKind_OutputCount(kind);
    *inputs += anmRigKind_InputCount(kind);
}

// The block must be aligned to 16 and hold ComputeSize bytes for these same counts. nodeCount is
// the room for nodes, while appended counts those present and bounds the loops over them.
anmRigGraph* anmRigGraph::Init(void* block, anmSkeleton* skeleton, uint32_t nodeCount, uint32_t inputCount,
                               uint32_t outputCount) {
    const Layout l = LayoutOf(nodeCount, inputCount, outputCount);
    auto* bytes = static_cast<uint8_t*>(block);
    std::memset(block, 0, l.total);
    auto* g = new (block) anmRigGraph;
    g->nodeCount = uint16_t(nodeCount);
    g->appended = 0;
    g->outputCount = outputCount;
    g->inputCount = inputCount;
    g->channelCount = g->channelCountCopy = 0;
    g->channelDict = nullptr;
    g->remapCount = 0;
    g->flags = 0;
    g->skeleton = skeleton;
    g->materialDriverCount = 0;
    g->nodes_ = reinterpret_cast<dc::ClientBase**>(bytes + l.nodes);
    g->outputBase_ = reinterpret_cast<int16_t*>(bytes + l.outputBase);
    g->outputCount_ = reinterpret_cast<int16_t*>(bytes + l.outputCount);
    g->inputCount_ = reinterpret_cast<int16_t*>(bytes + l.inputCount);
    g->inputBase_ = reinterpret_cast<int16_t*>(bytes + l.inputBase);
    g->valueIndex_ = reinterpret_cast<int16_t*>(bytes + l.valueIndex);
    g->remapIndex_ = reinterpret_cast<int16_t*>(bytes + l.remapIndex);
    g->outputNames_ = reinterpret_cast<uint32_t*>(bytes + l.names);
    // -1 means no value and no remap, so an input reads as 0 until it is resolved.
    for (uint32_t i = 0; i < inputCount; ++i) g->valueIndex_[i] = g->remapIndex_[i] = -1;
    auto* slots = reinterpret_cast<anmRigValueDictionary::Slot*>(bytes + l.slots);
    g->outputDict_ = new (bytes + l.dict) anmRigValueDictionary(slots, DictionaryCapacity(outputCount));
    g->values_ = g->outputs_ = nullptr;
    return g;
}

bool anmRigGraph::Append(dc::ClientBase* node) {
    // On false the graph has not taken the node, and the caller still has to dispose of it.
    if (node == nullptr || appended >= nodeCount) return false;
    nodes_[appended++] = node;
    return true;
}

// --- binding -------------------------------------------------------------------------------

void anmRigGraph::BindValues(float* values, anmRigValueDictionary* channels, uint32_t count) {
    // values must have room for count channels followed by the outputs: with 20 channels, output 3
    // is value 23. Only the pointer is kept, so the array has to outlive its use here.
    values_ = values;
    channelDict = channels;
    channelCount = channelCountCopy = count;
    outputs_ = values != nullptr ? values + count : nullptr;
    const bool wasSorted = (flags & kAnmRigSorted) != 0;
    flags |= kAnmRigBound;
    // Input slots follow the sorted node order, so before sorting this is left to Prepare. While
    // kAnmRigResolved is set the call returns at once and just the array is swapped, so the new
    // one needs the same channel layout.
    if (wasSorted) ResolveInputs();
}

void anmRigGraph::CheckJoints() {
    // Without a skeleton the count is 0, so each node's joint becomes -1.
    const int32_t joints = skeleton != nullptr ? skeleton->jointCount : 0;
    for (int32_t i = 0; i < appended; ++i) {
        const int32_t j = anmRigNode_RecordJoint(nodes_[i]);
        const int16_t checked = j >= 0 && j < joints ? int16_t(j) : int16_t(-1);
        // The layer's fields sit at a different place in each record type's class.
        switch (Kind(i)) {
        case kAnmRigPoseReader:
            static_cast<anmPoseReader*>(nodes_[i])->checkedJoint = checked;
            break;
        case kAnmRigDistance:
            static_cast<anmDistanceNode*>(nodes_[i])->checkedJoint = checked;
            break;
        case kAnmRigTransformAttr:
            static_cast<anmTransformAttrNode*>(nodes_[i])->checkedJoint = checked;
            break;
        case kAnmRigTransformDriver:
            static_cast<anmTransformDriver*>(nodes_[i])->checkedJoint = checked;
            break;
        default:
            break;
        }
        // A node that names -1 has no joint by choice and is not reported.
        if (j != -1 && checked < 0)
            anmLogOnce(nodes_[i], "a rig node names a joint outside its skeleton: neutral outputs");
    }
}

void anmRigGraph::Prepare() {
    // Must come first: the output positions handed out below follow the node order.
    SortNodes();
    CheckJoints();
    for (uint32_t j = 0; j < outputCount; ++j) outputNames_[j] = kAnmRigNoName;
    uint32_t running = 0;
    for (int32_t i = 0; i < appended; ++i) {
        const int32_t kind = Kind(i);
        const uint32_t outs = anmRigKind_OutputCount(kind);
        // Outputs are numbered one after another: nodes with 2, 0 and 3 outputs get the bases 0, 2
        // and 2.
        outputBase_[i] = int16_t(running);
        outputCount_[i] = int16_t(outs);
        inputCount_[i] = int16_t(anmRigKind_InputCount(kind));
        // Setup runs with this node's base and counts in place, but before its output names are
        // read.
        if (kind == kAnmRigRbf) static_cast<anmRBFNode*>(nodes_[i])->Setup(*this);
        for (uint32_t k = 0; k < outs && running + k < outputCount; ++k)
            outputNames_[running + k] = anmRigNode_OutputName(nodes_[i], int32_t(k));
        running += outs;
    }
    outputDict_->Clear();
    // An output without a name keeps its position but cannot be found by name.
    for (uint32_t j = 0; j < outputCount; ++j)
        if (outputNames_[j] != kAnmRigNoName) outputDict_->Insert(outputNames_[j], j);
    // Reached when BindValues came before Prepare and had to leave the inputs unresolved.
    if ((flags & kAnmRigBound) != 0 && (flags & kAnmRigResolved) == 0) ResolveInputs();
}

// Walks the links depth first and numbers a node once the nodes it links to are done, so its
// sources are evaluated before it. If A links to C in the list A, B, C, then C gets 0, A gets 1
// and B gets 2.
void anmRigGraph::SortNodes() {
    if ((flags & kAnmRigSorted) != 0) return;
    const uint32_t n = appended;
    Scratch scratch;
    const uint32_t capacity = DictionaryCapacity(n);
    auto* order = static_cast<int16_t*>(scratch.Alloc(2ull * n + 2, 8));
    auto* slots = static_cast<NodeDictionary::Slot*>(
        scratch.Alloc(sizeof(NodeDictionary::Slot) * (capacity + 1ull), 8));
    // The walk keeps its own stack: a long chain of links must not run the thread's stack out.
    struct Frame {
        uint16_t node;
        uint16_t link;
    };
    auto* stack = static_cast<Frame*>(scratch.Alloc(sizeof(Frame) * (n + 1ull), 8));
    auto* copy = static_cast<dc::ClientBase**>(scratch.Alloc(8ull * n + 8, 8));
    if (order == nullptr || slots == nullptr || stack == nullptr || copy == nullptr) {
        anmLogOnce(this, "no scratch memory to sort the rig: nodes keep their list order");
        // Marked as sorted all the same, because ResolveInputs refuses to work on an unsorted
        // graph.
        flags |= kAnmRigSorted;
        return;
    }
    NodeDictionary byClient(slots, capacity);
    for (uint32_t i = 0; i < n; ++i) {
        // order holds -1 for a node not yet seen, -2 for one on the stack and otherwise its final
        // place.
        order[i] = -1;
        byClient.Insert(nodes_[i], uint16_t(i));
    }
    int32_t next = 0;
    for (uint32_t start = 0; start < n; ++start) {
        if (order[start] != -1) continue;
        uint32_t depth = 0;
        stack[depth++] = {uint16_t(start), 0};
        order[start] = -2;
        while (depth > 0) {
            Frame& top = stack[depth - 1];
            const dc::ClientBase* node = nodes_[top.node];
            const uint32_t links = node->links != nullptr ? node->parm->linkCount : 0;
            if (top.link < links) {
                // The link index advances before the linked node is pushed, so the walk resumes at
                // the next link when it returns to this node.
                const void* linked = node->links[top.link++];
                if (linked == nullptr) continue;
                const uint16_t* at = byClient.Find(linked);
                // A link to a client outside the graph orders nothing.
                if (at == nullptr || order[*at] != -1) continue;
                // Marking on push means a node is pushed once, so n + 1 frames suffice. It also
                // ends cycles: a link back to a node still on the stack is skipped, and one node
                // of the loop then reads what the array held before that pass.
                order[*at] = -2;
                stack[depth++] = {*at, 0};
                continue;
            }
            order[top.node] = int16_t(next++);
            --depth;
        }
    }
    // order maps old places to new ones, so moving the pointers in place would overwrite some not
    // yet moved.
    std::memcpy(copy, nodes_, 8ull * n);
    for (uint32_t j = 0; j < n; ++j) nodes_[order[j]] = copy[j];
    flags |= kAnmRigSorted;
}

void anmRigGraph::ResolveInputs() {
    if ((flags & kAnmRigSorted) == 0) return;
    if ((flags & kAnmRigResolved) != 0) return;
    // ResolveInput hands out a remap only where it finds -1.
    for (uint32_t i = 0; i < inputCount; ++i) remapIndex_[i] = -1;
    uint32_t running = 0;
    for (int32_t i = 0; i < appended; ++i) {
        const int32_t ins = anmRigKind_InputCount(Kind(i));
        inputBase_[i] = int16_t(running);
        inputCount_[i] = int16_t(ins);
        for (int32_t k = 0; k < ins && running + uint32_t(k) < inputCount; ++k)
            ResolveInput(*anmRigNode_Plug(nodes_[i], k), running + uint32_t(k));
        running += uint32_t(ins);
    }
    flags |= kAnmRigResolved;
}

void anmRigGraph::ResolveInput(const dc::tInputPlug& plug, uint32_t slot) {
    const uint32_t h = anmRig_NameBits(plug.in_);
    int64_t v = -1;
    // Channels are looked up first, so a channel hides a node output of the same name. A channel
    // index outside the bound count is ignored and the outputs are tried instead.
    if (channelDict != nullptr)
        if (const uint32_t* c = channelDict->Find(h); c != nullptr && *c < channelCount) v = *c;
    if (v < 0)
        if (const uint32_t* o = outputDict_->Find(h); o != nullptr) v = int64_t(*o) + channelCount;
    // Value indices are 16-bit: a value past them stays unbound.
    if (v < 0 || v >= int64_t(ValueCount()) || v > INT16_MAX) {
        valueIndex_[slot] = -1;
        return;
    }
    valueIndex_[slot] = int16_t(v);
    // A plug without remapping reads the value as it is; otherwise the slot gets the next entry of
    // the fixed remap table.
    if (plug.remapInput_ == 0 || remapIndex_[slot] != -1) return;
    if (remapCount >= kAnmRigMaxRemaps) {
        anmLogOnce(this, "more than 1024 remapped rig inputs: the rest bind without remap");
        return;
    }
    remaps[remapCount].Init(plug.fromMin_, plug.fromMax_, plug.toMin_, plug.toMax_);
    remapIndex_[slot] = int16_t(remapCount++);
}

// --- reading -------------------------------------------------------------------------------

float anmRigGraph::ReadInput(int32_t node, int32_t input) {
    // Inputs must be resolved by now, and neither index is checked. An unbound input gives 0
    // without passing through a remap.
    const int32_t s = inputBase_[node] + input;
    const int16_t v = valueIndex_[s];
    if (v < 0 || values_ == nullptr) return 0.0f;
    const float x = values_[v];
    const int16_t r = remapIndex_[s];
    return r < 0 ? x : remaps[r].Apply(x);
}

const float* anmRigGraph::GetInputValueAddress(int32_t node, int32_t input) const {
    // Points at the raw value: unlike ReadInput, no remap is applied. Null when the input is
    // unbound or there is no array.
    const int16_t v = valueIndex_[inputBase_[node] + input];
    return v < 0 || values_ == nullptr ? nullptr : values_ + v;
}

int32_t anmRigGraph::FindOutputValue(uint32_t name) const {
    // The dictionary counts outputs from 0; adding the channels turns that into a position in the
    // whole value array.
    const uint32_t* o = outputDict_->Find(name);
    return o != nullptr ? int32_t(*o + channelCount) : -1;
}

int32_t anmRigGraph::FindValue(uint32_t name) const {
    if (channelDict != nullptr)
        if (const uint32_t* c = channelDict->Find(name)) return int32_t(*c);
    return FindOutputValue(name);
}

int32_t anmRigGraph::FindOutputNode(int32_t valueIndex) const {
    // Channels come out negative and belong to no node. With 20 channels and bases 0, 2, 2 for 2,
    // 0 and 3 outputs, value 22 gives k = 2: the first node's range has ended, the second's is
    // empty, so the third is returned.
    const int64_t k = int64_t(valueIndex) - channelCount;
    if (valueIndex < 0 || k < 0) return -1;
    for (int32_t i = 0; i < appended; ++i)
        if (k >= outputBase_[i] && k < outputBase_[i] + outputCount_[i]) return i;
    return -1;
}

int32_t anmRigGraph::IndexOf(const void* client) const {
    for (int32_t i = 0; i < appended; ++i)
        if (nodes_[i] == client) return i;
    return -1;
}

int32_t anmRigGraph::GetOutputName(char* buffer, uint32_t size, int32_t valueIndex) const {
    if (buffer == nullptr || size == 0) return 0;
    buffer[0] = 0;
    const int32_t i = FindOutputNode(valueIndex);
    if (i < 0) return 0;
    const int32_t k = valueIndex - int32_t(channelCount) - outputBase_[i];
    const char* name = nodes_[i]->name != nullptr ? nodes_[i]->name : "";
    const int written = std::snprintf(buffer, size, "%s._out%d", name, k);
    buffer[size - 1] = 0;
    // snprintf returns the length it wanted, so a cut name is reported by what fits: at most 7 for
    // a buffer of 8. Output 1 of a node named arm reads arm._out1.
    return written < 0 ? 0 : std::min<int32_t>(written, int32_t(size) - 1);
}

// --- evaluation ----------------------------------------------------------------------------

void anmRigGraph::BuildModelMatrices(anmRigEvalContext* ctx, Mat44* model) {
    // Fills one matrix per joint from the skeleton's locals. model needs room for at least one,
    // since model[0] is written even without a skeleton.
    ctx->graph = this;
    ctx->skeleton = skeleton;
    ctx->changed = 0;
    ctx->model = model;
    const int32_t joints = skeleton != nullptr ? skeleton->jointCount : 0;
    Mat44 offset = Mat44_Identity();
    Mat44 rootLocal = Mat44_Identity();
    if (skeleton != nullptr) {
        skeleton->GetRootOffsetMatrix(&offset);
        if (skeleton->matrices != nullptr && skeleton->rootJoint < joints)
            rootLocal = skeleton->Locals()[skeleton->rootJoint];
    }
    // Mat44::Mul takes its result as the second argument: the root joint's local times the root
    // offset.
    Mat44::Mul(rootLocal, model[0], offset);
    ctx->root = model[0];
    const bool all = skeleton != nullptr && (skeleton->flags & kAnmSkeletonAllJoints) != 0;
    // Parents have to come before their children, as a child multiplies by a matrix this loop has
    // already filled. A joint whose parent is negative or not before it hangs from model[0].
    for (int32_t j = 1; j < joints; ++j) {
        const int32_t parent = skeleton->Parent(j);
        const Mat44 local = skeleton->matrices != nullptr ? skeleton->Locals()[j] : Mat44_Identity();
        // Hidden joints are filled too, so a node that reads one never sees a stale matrix; only
        // computed joints count as a change of the skeleton.
        Mat44::Mul(local, model[j], parent >= 0 && parent < j ? model[parent] : model[0]);
        if (all || (skeleton->visibility != nullptr && Joint_IsEnabled(skeleton->visibility[j])))
            ctx->changed = 1;
    }
}

// Leaves the outputs and the list of material drivers as they were when it returns early: without
// a frame stack, before binding and resolving, or when the matrices find no room.
void anmRigGraph::Evaluate() {
    FrameStackAllocator* stack = FrameStack_Current();
    if (stack == nullptr) {
        anmLogOnce(this, "no frame stack on the evaluating thread: the rig is not evaluated");
        return;
    }
    if (!IsResolved() || outputs_ == nullptr) return;
    const FrameStackBookmark mark = FrameStackBookmark_Take(stack);
    // At least one matrix, because BuildModelMatrices writes model[0] regardless.
    const uint32_t joints = skeleton != nullptr && skeleton->jointCount > 0 ? skeleton->jointCount : 1;
    auto* model = static_cast<Mat44*>(FrameStack_Alloc(stack, joints * uint32_t(sizeof(Mat44)), 16));
    if (model == nullptr) {
        FrameStackBookmark_Restore(&mark);
        return;
    }
    anmRigEvalContext ctx;
    ctx.Init();
    BuildModelMatrices(&ctx, model);
    // The list is rebuilt on each pass, and the cleared entries leave no driver of an earlier pass
    // behind.
    materialDriverCount = 0;
    std::memset(materialDrivers, 0, sizeof materialDrivers);
    std::memset(materialDriverNodes, 0, sizeof materialDriverNodes);
    for (int32_t i = 0; i < appended; ++i) {
        dc::ClientBase* n = nodes_[i];
        switch (Kind(i)) {
        case kAnmRigPoseReader:
            static_cast<anmPoseReader*>(n)->Evaluate(i, &ctx);
            break;
        case kAnmRigMultiTrigger:
            static_cast<anmMultiTrigger*>(n)->Evaluate(i, &ctx);
            break;
        case kAnmRigDriverBank:
            static_cast<anmDriverBank*>(n)->Evaluate(i, &ctx);
            break;
        case kAnmRigDistance:
            static_cast<anmDistanceNode*>(n)->Evaluate(i, &ctx);
            break;
        case kAnmRigTransformAttr:
            static_cast<anmTransformAttrNode*>(n)->Evaluate(i, &ctx);
            break;
        case kAnmRigTransformDriver:
            static_cast<anmTransformDriver*>(n)->Evaluate(i, &ctx);
            break;
        case kAnmRigRbf:
            static_cast<anmRBFNode*>(n)->Evaluate(i, &ctx);
            break;
        case kAnmRigMaterialDriver: {
            auto* driver = static_cast<anmMaterialDriver*>(n);
            driver->Evaluate(i, &ctx);
            // A driver beyond the limit has still been evaluated; it is only missing from the
            // list, so its material is not changed.
            if (materialDriverCount >= int32_t(kAnmRigMaxMaterialDrivers)) {
                anmLogOnce(this, "more than 18 material drivers in a rig: the rest are not listed");
                break;
            }
            materialDrivers[materialDriverCount] = driver;
            materialDriverNodes[materialDriverCount] = int16_t(i);
            ++materialDriverCount;
            break;
        }
        default:
            break;
        }
    }
    FrameStackBookmark_Restore(&mark);
    // Commit looks only at the changed mark and the skeleton, so it can follow the release of the
    // matrices.
    ctx.Commit();
}

void anmRigGraph::RebindAnimators() {
    for (int32_t i = 0; i < appended; ++i) {
        dc::ClientBase* n = nodes_[i];
        // A node without an owner keeps the mark it had.
        if (n->owner != nullptr) n->boundToAnimators = n->BindDataAnimators(n->owner) ? 1 : 0;
    }
}

void anmRigGraph::ReleaseNodes() {
    for (int32_t i = 0; i < appended; ++i) {
        anmRigNode_Destroy(nodes_[i]);
        nodes_[i] = nullptr;
    }
    // With the count at 0 a repeated call does nothing, and the loops over nodes find none.
    appended = 0;
}

// Takes over the nodes whatever happens: each one ends up in the graph or is destroyed, also when
// no graph could be made and null is returned.
anmRigGraph* anmRigGraph_Create(anmSkeleton* skeleton, dc::ClientBase* const* nodes, uint32_t count) {
    uint32_t outputs = 0, inputs = 0, kept = 0;
    for (uint32_t i = 0; i < count && kept < UINT16_MAX; ++i) {
        const int32_t kind = anmRigNode_Kind(nodes[i]);
        // Nodes of no known kind are not counted here, and the second loop destroys them.
        if (kind < 0) continue;
        anmRigGraph::CountNode(kind, &outputs, &inputs);
        ++kept;
    }
    // Slot positions are 16-bit: a rig past them is refused whole.
    void* block = outputs <= INT16_MAX && inputs <= INT16_MAX
                      ? Mem_GlobalAlloc(anmRigGraph::ComputeSize(kept, inputs, outputs), 16)
                      : nullptr;
    anmRigGraph* g = block != nullptr ? anmRigGraph::Init(block, skeleton, kept, inputs, outputs) : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        if (g != nullptr && anmRigNode_Kind(nodes[i]) >= 0 && g->Append(nodes[i])) continue;
        if (nodes[i] != nullptr) anmRigNode_Destroy(nodes[i]);
    }
    if (g == nullptr) anmLogOnce(skeleton, "no rig graph could be made: the rig nodes are dropped");
    return g;
}

void anmRigGraph_Destroy(anmRigGraph* graph) {
    if (graph == nullptr) return;
    // The node pointers lie inside the graph's block, so the nodes must go before the block is
    // freed.
    graph->ReleaseNodes();
    graph->~anmRigGraph();
    Mem_GlobalFree(graph);
}

void anmRigGraph_ApplyMaterialDrivers(const anmRigGraph* graph, uint64_t materialKey, float* block,
                                      uint32_t blockFloats) {
    if (graph == nullptr || block == nullptr) return;
    // Works from the list left by the last completed Evaluate. The count is capped again here so
    // that it cannot run past the arrays.
    const int32_t count = graph->materialDriverCount < int32_t(kAnmRigMaxMaterialDrivers)
                              ? graph->materialDriverCount
                              : int32_t(kAnmRigMaxMaterialDrivers);
    for (int32_t i = 0; i < count; ++i) {
        const anmMaterialDriver* driver = graph->materialDrivers[i];
        const int32_t node = graph->materialDriverNodes[i];
        // Only drivers meant for this material write to its block; node is the place at which the
        // driver finds its inputs in the graph.
        if (driver == nullptr || node < 0 || node >= graph->NodeCount() || driver->materialId != materialKey)
            continue;
        driver->ApplyToMaterial(block, blockFloats, *graph, node);
    }
}
