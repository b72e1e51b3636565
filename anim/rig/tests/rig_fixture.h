// A small rig for tests and the fuzz target: rig-node records built field by field, their
// clients, a chain skeleton, a channel dictionary and a frame stack for the evaluation.
#pragma once

#include "anim/anm_skeleton.h"
#include "anim/rig/anm_rig_graph.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/memory/global_operators.h"
#include "framework/schema/schema.h"
#include "framework/server/svr_client.h"

#include <cstring>
#include <memory>
#include <vector>

namespace rigtest {

template <class T> void Put(void* record, size_t offset, T v) {
    std::memcpy(static_cast<uint8_t*>(record) + offset, &v, sizeof v);
}
template <class T> T Get(const void* record, size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof v);
    return v;
}

inline size_t PlugOffset(int k) {
    return k < 8 ? size_t(32 * k) : size_t(272 + 32 * (k - 8));
}

/// Input k reads the value named `name`, optionally remapped.
inline void SetPlug(void* record, int k, uint32_t name, bool remap = false, float fromMin = 0,
                    float fromMax = 0, float toMin = 0, float toMax = 0) {
    const size_t at = PlugOffset(k);
    Put<uint32_t>(record, at + 8, name);
    Put<uint8_t>(record, at + 12, remap ? 1 : 0);
    Put<float>(record, at + 16, fromMin);
    Put<float>(record, at + 20, fromMax);
    Put<float>(record, at + 24, toMin);
    Put<float>(record, at + 28, toMax);
}

/// The name of output k of a kind's record.
inline void SetOutputName(void* record, int kind, int k, uint32_t name) {
    if (k == 0) return Put<uint32_t>(record, 256, name);
    const bool wide = kind == kAnmRigDriverBank || kind == kAnmRigRbf || kind == kAnmRigMaterialDriver;
    Put<uint32_t>(record, wide ? 1040 + 4 * (k - 1) : 288 + 4 * (k - 1), name);
}

inline void SetCounts(void* record, int32_t inputs, int32_t outputs) {
    Put<int32_t>(record, 264, inputs);
    Put<int32_t>(record, 260, outputs);
}

/// Link slots of a kind: its input plugs, and for radial-basis nodes the 16 sample links.
inline uint32_t LinkSlots(int kind) {
    return anmRigKind_InputCount(kind) + (kind == kAnmRigRbf ? 16u : 0u);
}

struct NodeRecord {
    alignas(16) uint8_t bytes[1536] = {};
    dc::ClientBase::ClientParmBase parm;
    int kind = 0;
    uint32_t textBytes = 0; // texts the record refers to, stored after it
};

/// The records, their clients and the evaluation's surroundings.
class Rig {
public:
    explicit Rig(int joints = 4) : stackMemory_(1 << 17) {
        dc::InstallSchema();
        dc::BuildFieldIndex();
        FrameStack_Init(&stack_, stackMemory_.data(), uint32_t(stackMemory_.size() * 8));
        AllocScope_Push(&scope_, AllocScope_Current(), kAllocScopeKindThread);
        scope_.frameStack = &stack_;
        hierarchy_.resize(size_t(joints > 0 ? joints : 1));
        matrices_.reset(new Mat44[size_t(2 * (joints > 0 ? joints : 1))]);
        visibility_.assign(size_t(joints > 0 ? joints : 1), 0x43);
        for (int j = 0; j < joints; ++j) {
            hierarchy_[j] = {0, int16_t(j + 1 < joints ? j + 1 : -1), -1, int16_t(j - 1)};
            matrices_[j] = Mat44_Identity();
            matrices_[joints + j] = Mat44_Identity();
        }
        skeleton.jointCount = uint16_t(joints);
        skeleton.hierarchy = hierarchy_.data();
        skeleton.matrices = matrices_.get();
        skeleton.visibility = visibility_.data();
        skeleton.flags = kAnmSkeletonAllJoints;
        channelSlots_.resize(64);
        channels = std::make_unique<anmRigValueDictionary>(channelSlots_.data(), channelSlots_.size() - 1);
    }
    ~Rig() {
        anmRigGraph_Destroy(graph);
        for (dc::ClientBase* n : pending_) anmRigNode_Destroy(n);
        Mem_PopAllocScope(&scope_);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    /// A record of the kind, zero but for its counts (the kind's slots) and output 0's name.
    NodeRecord& Record(int kind) {
        records_.push_back(std::make_unique<NodeRecord>());
        NodeRecord& r = *records_.back();
        r.kind = kind;
        SetCounts(r.bytes, anmRigKind_InputCount(kind), anmRigKind_OutputCount(kind));
        return r;
    }
    /// The client of a record (its fields as they are now); links as given, by slot.
    dc::ClientBase* Make(NodeRecord& r, std::vector<std::pair<uint32_t, const void*>> links = {}) {
        dc::InitTypeParm(&r.parm, 2u | (uint32_t(r.kind) << kSvrKindShift), "rig", r.bytes,
                         anmRigKind_SchemaIndex(r.kind));
        r.parm.defaultLength += r.textBytes;
        dc::ClientBase* n = anmRigNode_Create(&r.parm, nullptr);
        if (n == nullptr) return nullptr;
        const uint32_t slots = LinkSlots(r.kind);
        if (slots > 0) {
            r.parm.linkCount = uint16_t(slots);
            n->links = static_cast<void**>(Mem_GlobalAlloc(sizeof(void*) * slots, alignof(void*)));
            for (uint32_t i = 0; i < slots; ++i) n->links[i] = nullptr;
            for (auto& [slot, target] : links)
                if (slot < slots) n->links[slot] = const_cast<void*>(target);
        }
        pending_.push_back(n);
        return n;
    }
    /// A channel of the animation at the front of the value buffer.
    void Channel(uint32_t name, float value) {
        channels->Insert(name, uint32_t(channelValues_.size()));
        channelValues_.push_back(value);
    }
    void SetChannel(uint32_t name, float value) { values[*channels->Find(name)] = value; }
    /// The graph over the clients made so far, bound and prepared.
    anmRigGraph* Build() {
        graph = anmRigGraph_Create(&skeleton, pending_.data(), uint32_t(pending_.size()));
        pending_.clear();
        if (graph == nullptr) return nullptr;
        values.assign(channelValues_.size() + graph->outputCount, 0.0f);
        std::copy(channelValues_.begin(), channelValues_.end(), values.begin());
        graph->BindValues(values.data(), channels.get(), uint32_t(channelValues_.size()));
        graph->Prepare();
        return graph;
    }
    float Output(uint32_t name) const {
        const int32_t v = graph->FindOutputValue(name);
        return v >= 0 ? values[size_t(v)] : -12345.0f;
    }
    float OutputOf(int32_t node, int32_t k) const { return graph->Outputs()[graph->OutputBase(node) + k]; }
    Mat44& Local(int j) { return matrices_[j]; }
    void SetVisibility(int j, uint8_t v) { visibility_[size_t(j)] = v; }

    anmSkeleton skeleton;
    anmRigGraph* graph = nullptr;
    std::unique_ptr<anmRigValueDictionary> channels;
    std::vector<float> values;

private:
    std::vector<uint64_t> stackMemory_;
    FrameStackAllocator stack_{};
    AllocScope scope_{};
    std::vector<anmJointRecord> hierarchy_;
    std::unique_ptr<Mat44[]> matrices_;
    std::vector<uint8_t> visibility_;
    std::vector<anmRigValueDictionary::Slot> channelSlots_;
    std::vector<float> channelValues_;
    std::vector<std::unique_ptr<NodeRecord>> records_;
    std::vector<dc::ClientBase*> pending_;
};

} // namespace rigtest
