// A world of registered interaction zones for the zone benchmarks: every tenth zone within 2 m
// ahead of the player, the others 20 m and more away, all facing the player and scored on every
// term. The first call builds it with its count of zones; the world lives for the process.
#pragma once

#include "anim/anm_skeleton.h"
#include "core/memory/mem_startup.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "script/entity/interact_zone.h"

#include <memory>
#include <vector>

namespace interact_bench {

struct Owner {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    anmSkeleton skeleton; // no joints: the zone sits at the owner's model matrix
};

struct World {
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<std::unique_ptr<InteractZone>> zones;
    std::vector<InteractZone*> all;
    std::vector<InteractZone*> near;
    InteractPlayerView player;
};
inline World* g_world = nullptr;

inline World& Setup(int32_t zones) {
    static World* world = [zones] {
        Mem_Startup();
        auto* made = new World;
        g_world = made;
        static const InteractWorldHooks hooks = {
            [](InteractPlayerView* out) {
                *out = g_world->player;
                return true;
            },
            nullptr,
            [](float out[3]) {
                out[0] = 0.0f;
                out[1] = 0.0f;
                out[2] = 1.0f;
                return true;
            },
            [](const float*) { return 0.9f; },
            nullptr,
            nullptr,
            [](goGameObject*, const float*, const float*, float) { return true; },
            [](uint64_t id) -> goGameObject* {
                return id != 0 && id <= g_world->owners.size() ? g_world->owners[id - 1]->object.get()
                                                               : nullptr;
            },
            [](goGameObject*) -> void* { return nullptr; },
            nullptr,
            nullptr,
            nullptr,
            nullptr,
        };
        InteractWorldHooks_Install(&hooks);
        // Within 4 m of a show-prompt range, glints to 6 m, scored on every term.
        float tuning[kTuneCount] = {};
        tuning[kTune_HintXZ] = 4.0f;
        tuning[kTune_HintY] = 2.0f;
        tuning[kTune_HintAngle] = 2.0f;
        tuning[kTune_GlintXZ] = 6.0f;
        tuning[kTune_GlintY] = 3.0f;
        tuning[kTune_GlintAngle] = 3.0f;
        tuning[kTune_ShowPromptXZ] = 3.0f;
        tuning[kTune_ShowPromptY] = 2.0f;
        const float ranges[][3] = {{0.0f, 2.0f, 1.0f}, {0.0f, 6.0f, 2.0f}, {0.0f, 3.0f, 1.0f},
                                   {0.0f, 3.0f, 1.0f}, {0.0f, 3.0f, 0.5f}, {0.0f, 3.0f, 0.5f},
                                   {1.0f, 0.0f, 0.5f}};
        for (int i = 0; i < 7; ++i)
            for (int k = 0; k < 3; ++k) tuning[kTune_YMin + 3 * i + k] = ranges[i][k];
        tuning[kTune_LineOfSightWeight] = 1.0f;
        tuning[kTune_CurrentTargetWeight] = 0.5f;
        made->player.position[2] = 0.0f;
        made->player.forward[2] = 1.0f;
        made->player.capsuleHeight = 1.8f;
        for (int32_t i = 0; i < zones; ++i) {
            auto owner = std::make_unique<Owner>();
            owner->record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            owner->object.reset(
                new goGameObject(reinterpret_cast<const svrClientParm*>(&owner->record), nullptr, nullptr));
            owner->object->skeleton = &owner->skeleton;
            owner->skeleton.owner = owner->object.get();
            // Every tenth zone within 2 m ahead of the player, the others 20 m and more away.
            const bool isNear = i % 10 == 0;
            const float x = isNear ? float(i % 7) * 0.25f - 0.75f : 20.0f + float(i % 32) * 3.0f;
            const float z = isNear ? 1.0f + float(i % 5) * 0.2f : float(i / 32) * 3.0f - 48.0f;
            // Facing the player (-z towards it: the zone's forward is its -z row).
            owner->object->transform.local =
                Mat44_FromRows(Vec4_Set(-1.0f, 0.0f, 0.0f, 0.0f), Vec4_UnitY(),
                               Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f), Vec4_Set(x, 0.0f, z, 1.0f));
            owner->object->transform.node.Touch();
            made->owners.push_back(std::move(owner));
            auto zone = std::make_unique<InteractZone>(uint64_t(i + 1), nullptr, 0);
            zone->ApplyTuning(tuning);
            (void)zone->Register();
            made->all.push_back(zone.get());
            if (isNear) made->near.push_back(zone.get());
            made->zones.push_back(std::move(zone));
        }
        return made;
    }();
    return *world;
}

} // namespace interact_bench
