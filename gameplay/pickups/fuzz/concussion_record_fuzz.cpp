// Concussion descriptions read in place: the input is a package block whose first 184 bytes are
// the description (its DataType picks the radius, plane or block record). Every 8-aligned word
// whose top byte is 0xA5 is a pointer written by the package tools: its low 32 bits are an offset
// into the block, fixed up as the loader would (offsets past the block stay past it, to be
// refused). A readable description is placed, updated for 300 frames and its shape tested
// against fixed candidates each frame. The input's bytes are also environment events: raw
// records (texts without terminators) and texts of any length, queued past the 128 and
// dispatched to three creatures.
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/combat_status.h"
#include "gameplay/pickups/concussion.h"
#include "gameplay/pickups/pickups_host.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kBlockBytes = 1 << 14;
alignas(16) uint8_t g_block[kBlockBytes];
size_t g_size = 0;
alignas(16) uint8_t g_instance[sizeof(ConcussionInstanceData)];

WadDataView ViewOf(const void*) {
    return {g_block, g_block + g_size};
}

float Step(int32_t) {
    return 1.0f / 30.0f;
}

void FixPointers() {
    for (size_t at = 0; at + 8 <= g_size; at += 8) {
        uint64_t word;
        std::memcpy(&word, g_block + at, 8);
        if ((word >> 56) != 0xA5) continue;
        const uintptr_t address = reinterpret_cast<uintptr_t>(g_block) + (word & 0xFFFFFFFFu);
        std::memcpy(g_block + at, &address, 8);
    }
}

volatile uint32_t g_hits;

goSoldier* Creature(int i) {
    return reinterpret_cast<goSoldier*>(uintptr_t(i + 1) * 64);
}

void FuzzEnvironmentEvents(const uint8_t* data, size_t size) {
    CombatStatusHost host{};
    host.forEachCreature = [](void (*fn)(goSoldier*, void*), void* user) {
        for (int i = 0; i < 3; ++i) fn(Creature(i), user);
    };
    host.position = [](goSoldier* c) {
        const float x = float(reinterpret_cast<uintptr_t>(c) / 64) * 7.0f;
        return Vec4_Set(x, 0.0f, 0.0f, 1.0f);
    };
    host.objectOf = [](goSoldier* c) { return reinterpret_cast<goGameObject*>(c); };
    host.callEnvironmentHook = [](goGameObject*, goSoldier*, const EnvironmentEventRecord& e) {
        g_hits = g_hits + uint32_t(std::strlen(e.banter) + std::strlen(e.reactionType));
        return (e.reactionStage & 1) != 0;
    };
    CombatStatusHost_Install(host);
    size_t at = 0;
    int queued = 0;
    while (at + sizeof(EnvironmentEventRecord) <= size && queued < 200) {
        EnvironmentEventRecord raw;
        std::memcpy(&raw, data + at, sizeof raw);
        (void)EnvironmentEvent_Queue(raw);
        at += sizeof raw;
        ++queued;
    }
    // Texts of any length, unterminated in the input.
    static char text[4096];
    const size_t n = size < sizeof text - 1 ? size : sizeof text - 1;
    std::memcpy(text, data, n);
    text[n] = '\0';
    const float position[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    (void)EnvironmentEvent_Queue(
        EnvironmentEvent_Make(0, position, text, text + n / 2, int32_t(n), n % 2 == 0));
    EnvironmentEvent_Dispatch();
    EnvironmentEvent_Clear();
    CombatStatusHost_Install(CombatStatusHost{});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        PickupsHost pickups{};
        pickups.viewOf = &ViewOf;
        PickupsHost_Install(pickups);
        ConcussionHost host{};
        host.timeStep = &Step;
        host.fireMfx = [](const ConcussionMfxRay& ray, goSoldier*) { g_hits = g_hits + ray.mask; };
        host.startBlend = [](const dc::tConcussionEffect&, goSoldier*, wadContext*) -> uint64_t { return 1; };
        host.releaseBlend = [](uint64_t) {};
        ConcussionHost_Install(host);
        return true;
    }();
    (void)installed;
    const size_t minimum = sizeof(dc::tConcussion);
    g_size = size + minimum < kBlockBytes ? (size > minimum ? size : minimum) : kBlockBytes;
    std::memset(g_block, 0, g_size);
    std::memcpy(g_block, data, size < g_size ? size : g_size);
    FixPointers();
    FuzzEnvironmentEvents(data, size);
    const auto* description = reinterpret_cast<const dc::tConcussionBase*>(g_block);
    if (!Concussion_DescriptionReadable(description)) return 0;

    ConcussionSpawnParams spawn = ConcussionSpawnParams_Default();
    spawn.concussion = description;
    ConcussionInstanceData* c = ConcussionInstance_Construct(g_instance);
    (void)Concussion_PlaceAtSpawn(c, spawn);
    ConcussionInstanceList_Append(c);
    const Vec4 candidates[] = {Vec4_Set(0, 0, 0, 1), Vec4_Set(2, 0, 0, 1), Vec4_Set(0, 1, -3, 1),
                               Vec4_Set(0, -5, 4, 1), Vec4_Set(1e30f, 0, 0, 1)};
    uint64_t blends[kConcussionMaxEffects] = {};
    if (Concussion_PlaneSoundSpeed(*c) > 0.0f) g_hits = g_hits + 1;
    for (int frame = 0; frame < 300; ++frame) {
        Concussion_UpdateShape(c, nullptr);
        Concussion_UpdateEffects(c, nullptr, blends);
        Concussion_FireDueTriggers(c, nullptr);
        (void)ConcussionInstance_Progress(*c);
        (void)ConcussionInstance_CycleFraction(*c);
        for (const Vec4& p : candidates) {
            Vec4 direction, heard;
            if (Concussion_SyncedSoundPoint(c, p, &heard)) g_hits = g_hits + 1;
            if (Concussion_TestShape(p, p, 0.5f, *description, *c, &direction)) g_hits = g_hits + 1;
        }
    }
    ConcussionInstance_Destruct(c);
    return 0;
}
