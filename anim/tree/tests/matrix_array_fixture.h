// A client with a matrix array over a builder hierarchy and builder clips, a skeleton bound to
// its output block, a heap for its dictionaries and a frame stack for its evaluations.
#pragma once

#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_matrix_array.h"
#include "anim/tree/tests/tree_fixture.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/text/string_hash.h"
#include "testsupport/small_memory.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/anim_builder.h"
#include "tools/anim_set_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace anim_test {

/// A zone for the tests' heap allocations (dictionaries, joint words, pose caches).
inline HeapZone* MatrixArrayTestHeap() {
    static HeapZone* zone = [] {
        testsupport::StartSmallMemory();
        // Never freed: the zone would be asked to free its own range at exit. From the system,
        // not the engine's root heap: a block kept there for the process would split it, and a
        // later fixture in the process would find no room for its large blocks.
        constexpr uint32_t kBytes = 32u << 20;
        static void* block = std::aligned_alloc(16, kBytes);
        return Mem_CreateHeap(block, kBytes, "anim tree tests", nullptr);
    }();
    return zone;
}

struct ArrayClip {
    std::string name;
    tools::anim::ClipDesc desc;
    uint32_t flags = kAnmEntryLoop;
};

struct ArrayOptions {
    std::vector<std::string> floatNames;    // default: one per hierarchy float channel
    std::vector<std::string> jointNames;    // default: "j0", "j1", ...
    std::vector<std::string> skeletonNames; // default: the joint names
    std::vector<tools::anim::SetGroup> extraGroups;
    std::function<void(tools::anim::BuiltSet&)> patch;
};

struct ArrayFixture {
    ArrayFixture(const tools::anim::HierarchyDesc& h, std::vector<ArrayClip> clips, ArrayOptions options = {})
        : hierarchyDesc(h) {
        namespace build = tools::anim;
        const std::vector<uint8_t> hierarchyBlob = build::BuildHierarchy(h);
        const uint32_t joints = LoadU16(hierarchyBlob, 0x10), floats = LoadU16(hierarchyBlob, 0x14);
        build::MatrixArrayDesc m;
        m.hierarchy = hierarchyBlob;
        for (uint32_t j = 0; j < joints; ++j) m.jointNames.push_back("j" + std::to_string(j));
        if (!options.jointNames.empty()) m.jointNames = options.jointNames;
        m.floatNames = options.floatNames;
        for (uint32_t f = uint32_t(m.floatNames.size()); f < floats; ++f)
            m.floatNames.push_back("f" + std::to_string(f));
        for (uint32_t j = 0; j < joints; ++j) m.remap.push_back(j);
        build::SetDesc d;
        d.animators.push_back({.kind = 0, .channelCount = 1, .data = build::BuildMatrixArrayData(m)});
        build::SetGroup group{.name = "Clips"};
        for (const ArrayClip& c : clips) {
            build::SetEntry e{.name = c.name, .flags = c.flags, .duration = float(c.desc.frames - 1) / 30.0f};
            e.descriptors.push_back({.clip = build::BuildClip(h, c.desc)});
            group.entries.push_back(e);
            clipDescs.push_back(c.desc);
        }
        d.groups.push_back(group);
        for (const build::SetGroup& g : options.extraGroups) d.groups.push_back(g);
        built = build::BuildSet(d);
        if (options.patch) options.patch(built);
        const char* why = "";
        EXPECT_TRUE(anmAnimSet_Validate(built.Set(), built.size, &why)) << why;
        EXPECT_TRUE(
            anmMatrixArray_ValidateData(built.Set(), built.size, built.Set()->Animators()[0], 0, &why))
            << why;

        client = std::make_unique<anmClient>(&context, built.Set());
        array = new (context.TakeAnimator(0))
            anmMatrixArray(built.Set(), client.get(), 0, built.Set()->Animators()[0]);
        client->root.AddChildBack(array);

        const std::vector<std::string>& names =
            options.skeletonNames.empty() ? m.jointNames : options.skeletonNames;
        for (uint32_t j = 0; j < joints; ++j) {
            nameHashes.push_back(StringHash64NoCase(j < names.size() ? names[j].c_str() : "none"));
            parents.push_back(int16_t(-1));
        }
        // Parents as the hierarchy's segments have them.
        uint32_t first = 0;
        for (const build::SegmentDesc& s : h.segments) {
            for (size_t j = 0; j < s.joints.size(); ++j)
                parents[first + j] =
                    s.joints[j].parent >= 0 ? int16_t(first + uint32_t(s.joints[j].parent)) : -1;
            first += uint32_t(s.joints.size());
        }
        skeleton.jointCount = uint16_t(joints);
        skeleton.jointNameHashes = nameHashes.data();
        skeleton.parents = parents.data();
        array->SetSkeleton(&skeleton);
        output.assign(array->ReserveOutput(0) / 8 + 2, 0);
        array->BindOutput(output.data());
        array->InitOutput(output.data());
    }
    ~ArrayFixture() {
        array->Release();
        EXPECT_EQ(context.BlocksInUse(), 0) << "every node went back to its pool";
    }
    static uint32_t LoadU16(const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at] | b[at + 1] << 8);
    }

    const anmAnimEntry* Entry(size_t i) { return built.Entry(0, i); }
    /// A player of clip i linked under `parent` (the array when null) with a weight.
    anmPlayer* AddPlayer(size_t i, float weight, anmNode* parent = nullptr) {
        anmPlayer* p = array->CreatePlayer(Entry(i));
        EXPECT_NE(p, nullptr);
        p->weight = weight;
        (parent != nullptr ? parent : array)->AddChildBack(p);
        return p;
    }
    anmMatrixArrayPlayList* AddList(uint32_t flags, anmNode* parent = nullptr) {
        auto* list = static_cast<anmMatrixArrayPlayList*>(array->CreatePlayList(flags));
        EXPECT_NE(list, nullptr);
        (parent != nullptr ? parent : array)->AddChildBack(list);
        return list;
    }
    Mat44* Locals() { return skeleton.matrices; }

    testsupport::ThreadFrameStack frames{8u << 20};
    ScopedHeap heap{MatrixArrayTestHeap()};
    SafeRefPoolScope refs;
    anmContext context;
    tools::anim::HierarchyDesc hierarchyDesc;
    std::vector<tools::anim::ClipDesc> clipDescs;
    tools::anim::BuiltSet built;
    std::unique_ptr<anmClient> client;
    anmMatrixArray* array = nullptr;
    anmSkeleton skeleton;
    std::vector<uint64_t> nameHashes;
    std::vector<int16_t> parents;
    std::vector<uint64_t> output;
};

} // namespace anim_test
