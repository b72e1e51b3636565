// Test records for camera targets: a creature record naming a template with its targets, and
// the camera-target records a template holds.
#pragma once

#include "core/memory/pooled_list.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema.h"
#include "gameobjects/go_records.h"
#include "gameplay/camera/camera_targets.h"
#include "tools/wad_writer.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace cameratest {

struct Target {
    std::string name;
    int16_t priority;
};

inline constexpr uint32_t kCreatureBytes = sizeof(dc::tCreature);
inline constexpr uint32_t kTargetBytes = sizeof(dc::tCameraTarget);
inline constexpr uint32_t kGoNameField = offsetof(dc::tCreature, GOName);
inline constexpr uint32_t kTargetsField = offsetof(dc::tCreature, CameraTargets);

// A creature record naming `templateName`, its targets behind it, then the texts. A stored
// count other than the targets' runs the array past them; `wildName` leaves the name pointer
// unpatched.
inline tools::Asset Creature(const std::string& asset, const std::string& templateName,
                             const std::vector<Target>& targets, uint32_t storedCount = ~0u,
                             bool wildName = false) {
    tools::Asset out{asset, dc::TypeNumberOf<dc::tCreature>::value, {}, {}, {}};
    dc::tCreature creature{};
    creature.CameraTargets.Set(nullptr, storedCount != ~0u ? storedCount : uint32_t(targets.size()));
    out.bytes.resize(kCreatureBytes);
    std::memcpy(out.bytes.data(), &creature, sizeof creature);
    for (const Target& t : targets) {
        dc::tCameraTarget entry{};
        entry.Joint = StringHash64NoCase(("joint_" + t.name).c_str());
        entry.Priority = t.priority;
        entry.MaxDistance = 12.5f;
        const size_t at = out.bytes.size();
        out.bytes.resize(at + kTargetBytes);
        std::memcpy(out.bytes.data() + at, &entry, sizeof entry);
    }
    if (!targets.empty()) out.pointers.emplace_back(kTargetsField, kCreatureBytes);
    auto text = [&](uint32_t field, const std::string& s) {
        out.pointers.emplace_back(field, uint32_t(out.bytes.size()));
        out.bytes.insert(out.bytes.end(), s.begin(), s.end());
        out.bytes.push_back(0);
    };
    if (wildName) {
        const uint64_t wild = 0x0000123456789AB0ull;
        std::memcpy(out.bytes.data() + kGoNameField, &wild, sizeof wild);
    } else {
        text(kGoNameField, templateName);
    }
    for (size_t i = 0; i < targets.size(); ++i)
        text(uint32_t(kCreatureBytes + i * kTargetBytes), targets[i].name);
    return out;
}

/// The camera-target records on a template's component list, in list order.
inline std::vector<const dc::tCameraTarget*> TargetsOf(const svrClientParm* templateRecord) {
    std::vector<const dc::tCameraTarget*> out;
    const PooledListNode* head = reinterpret_cast<const goTemplateRecord*>(templateRecord)->components;
    for (const PooledListNode* n = head->next; n != head; n = n->next)
        if (const dc::tCameraTarget* t = camera::Targets_EntryOf(static_cast<const svrClientParm*>(n->value)))
            out.push_back(t);
    return out;
}

} // namespace cameratest
