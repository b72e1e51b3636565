// Blend nodes built from node data through the factories: node-data blocks with their arrays
// made addresses as loading makes them, a controller that answers named and built-in drivers,
// and a client whose data animator builds one group's node.
#pragma once

#include "anim/tree/anm_driver_names.h"
#include "anim/tree/anm_node_data.h"
#include "anim/tree/anm_node_factory.h"
#include "anim/tree/anm_player.h"
#include "anim/tree/tests/driver_world.h"
#include "anim/tree/tests/tree_fixture.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_controller.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace anim_test {

using namespace tools::anim;

// A node-data block with arrays after its fixed fields: relocs name (field, array offset).
struct Block {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> relocs;

    template <class T> Block& Put(uint32_t at, T value) {
        if (bytes.size() < at + sizeof(T)) bytes.resize(at + sizeof(T));
        std::memcpy(bytes.data() + at, &value, sizeof(T));
        return *this;
    }
    // An array appended (8-aligned) whose address goes into `field`.
    template <class T> Block& Array(uint32_t field, const std::vector<T>& values) {
        const uint32_t at = uint32_t((bytes.size() + 7) & ~size_t(7));
        bytes.resize(at + values.size() * sizeof(T));
        if (!values.empty()) std::memcpy(bytes.data() + at, values.data(), values.size() * sizeof(T));
        relocs.push_back({field, at});
        return *this;
    }
};

inline uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

// One group of the node's type over `clips` players (durations), its block, and blocks of the
// clips (phase markers); array fields become addresses as loading makes them.
struct NodeSet {
    NodeSet(const char* type, Block block, std::vector<float> durations,
            std::vector<std::vector<float>> markers = {}, uint32_t groupFlags = 0) {
        SetDesc d;
        d.animators.push_back({.kind = 1, .valueBytes = 4});
        SetGroup g{.name = "Node", .flags = groupFlags, .nodeType = StringHash32NoCase(type)};
        for (size_t i = 0; i < durations.size(); ++i) {
            SetEntry e{.name = "c" + std::to_string(i),
                       .flags = kAnmEntryLoop,
                       .duration = durations[i],
                       .position = uint16_t(i)};
            if (i < markers.size() && !markers[i].empty()) {
                Block m{.name = kAnmPhaseMarkerBlock};
                m.Put<int32_t>(8, int32_t(markers[i].size())).Put<uint64_t>(16, 0).Array(0, markers[i]);
                blocks.push_back({i, m});
                e.nodeData.push_back({m.name, m.bytes});
            }
            g.entries.push_back(e);
        }
        g.nodeData.push_back({block.name, block.bytes});
        d.groups.push_back(g);
        groupBlock = block;
        desc = d;
    }
    void Relocate(BuiltSet& s) const {
        const auto patch = [&](uint32_t directoryRef, const Block& b) {
            auto* at = static_cast<uint8_t*>(
                const_cast<void*>(anmAnimSet_FindNodeData(s.Set(), directoryRef, b.name.c_str())->Block()));
            for (auto [field, offset] : b.relocs) {
                const uint64_t address = reinterpret_cast<uintptr_t>(at + offset);
                std::memcpy(at + field, &address, 8);
            }
        };
        patch(s.Set()->Group(0)->DirectoryRef(), groupBlock);
        for (const auto& [i, b] : blocks) patch(s.Entry(0, i)->DirectoryRef(), b);
    }
    SetDesc desc;
    Block groupBlock;
    std::vector<std::pair<size_t, Block>> blocks;
};

// Answers the drivers it was given: built-in ones by id, the others by hash.
class MapController : public goGameObjectController {
public:
    void Set(const char* name, float x, float range = 0.0f, uint32_t kind = 1, float y = 0.0f) {
        values[H(name)] = goDriverInput{{x, y, 0, 0}, range, kind};
    }
    bool GetDriverInput(int32_t id, goDriverInput* v) override {
        return Find(kAnmBuiltInDriverHashes[id], v);
    }
    bool GetDriverInputByHash(uint64_t hash, goDriverInput* v) override {
        return anmDriver_BuiltInId(hash) < 0 && Find(hash, v);
    }
    std::map<uint64_t, goDriverInput> values;

private:
    bool Find(uint64_t hash, goDriverInput* v) {
        auto it = values.find(hash);
        if (it == values.end()) return false;
        *v = it->second;
        return true;
    }
};

// A client whose matrix-array-kind animator builds the set's group through the factories, with
// a game object whose controller answers the drivers.
struct NodeWorld {
    explicit NodeWorld(const NodeSet& set, bool withController = true)
        : tree(set.desc, [&](BuiltSet& s) { set.Relocate(s); }) {
        anmNodeFactory_Reset();
        RegisterBlendNodeFactories();
        RegisterServerNodeFactories();
        tree.animator->animatorKind = 0;
        if (withController) {
            object = world.Make("object", nullptr);
            controller.Bind(object, kGoControllerProp);
            tree.client->gameObject = object;
        }
        node = static_cast<anmPlayList*>(
            tree.animator->InstantiateEntry(tree.Group(0), 0.0f, kAnmCurveLinear, nullptr, -1));
    }
    ~NodeWorld() {
        if (object != nullptr) controller.Unbind();
        tree.client->gameObject = nullptr;
    }
    std::vector<anmNode*> Children() {
        std::vector<anmNode*> out;
        anmForEachChild(node, [&](anmNode* n) { out.push_back(n); });
        return out;
    }
    std::vector<float> Weights() {
        std::vector<float> out;
        for (anmNode* n : Children()) out.push_back(n->weight);
        return out;
    }
    anmPlayer* Player(size_t i) { return static_cast<anmPlayer*>(Children()[i]); }

    DriverWorld world;
    TreeFixture tree;
    MapController controller;
    goGameObject* object = nullptr;
    anmPlayList* node = nullptr;
};

inline void ExpectWeights(const std::vector<float>& got, const std::vector<float>& want,
                          const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << what << " child " << i;
}

} // namespace anim_test
