/*
 * Builds the run report's text on particle memory, ramp use and effect curves. The formatter
 * starts with the pool figures, then walks the level's object slots and appends one entry for each
 * particle system it finds. A running length ties these steps together: it holds what snprintf
 * wanted to write, which may exceed what fitted, so it is checked before each append and clamped
 * on return.
 */
#include "app/services/presentation/effect_report.h"

#include "app/boot/run_report.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "render/fx/curves/fx_curves.h"
#include "render/fx/particles/particle_pools.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cstdio>

namespace {

// Objects in slots 256 and above are not visited.
constexpr uint32_t kPoolSlotsSearched = 256;

// A ramp slot as the report gives it: its row, or how it is held without one.
void SlotText(uint32_t rowOrMode, char* out, size_t capacity) {
    // The held modes share one integer with real row numbers, so they must be tested before the
    // value is printed as a row.
    if (rowOrMode == particle::kRampConstant)
        std::snprintf(out, capacity, "constant");
    else if (rowOrMode == particle::kRampTwoPoint)
        std::snprintf(out, capacity, "two-point");
    else if (rowOrMode == particle::kRampNoRow)
        std::snprintf(out, capacity, "none");
    else
        std::snprintf(out, capacity, "row %u", rowOrMode);
}

} // namespace

size_t EffectReport_FormatParticles(wadContext* level, char* out, size_t capacity) {
    // Returns before capacity - 1 could wrap round to a huge size.
    if (capacity == 0) return 0;
    const particle::Memory* memory = particle::GetMemory();
    if (memory == nullptr || memory->blocks.capacity == 0) {
        const int n = std::snprintf(out, capacity, "particles: no particle memory");
        return n > 0 ? std::min(size_t(n), capacity - 1) : 0;
    }
    // The shifts by 10 turn bytes into KiB: 65536 >> 10 prints as 64.
    int n = std::snprintf(
        out, capacity,
        "particles: block pool %u x %u bytes (%u in use), rings of %u, %u and %u KiB a segment, "
        "ramp rows %u of %u scalar and %u of %u colour",
        memory->blocks.capacity, memory->blocks.recordSize, memory->blocks.inUse,
        particle::kRingSegmentBytes[0] >> 10, particle::kRingSegmentBytes[1] >> 10,
        particle::kRingSegmentBytes[2] >> 10, memory->scalarRows.inUse, memory->scalarRows.capacity,
        memory->colourRows.inUse, memory->colourRows.capacity);
    // The systems of the level's objects, with what their colour and opacity ramps baked.
    for (uint32_t slot = 0; level != nullptr && level->wadId >= 0 && slot < kPoolSlotsSearched; ++slot) {
        // The loop condition has already turned away a negative wadId, which this cast would make
        // a large valid-looking number (-1 becomes 65535).
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object == nullptr) continue;
        for (goClient* c = object->FirstClient(13); c != nullptr; c = c->objectLink) {
            if (c->SubKind() != particle::kKindSystem || c->parameters == nullptr) continue;
            const auto* parm = static_cast<const particle::SystemClientParm*>(
                static_cast<const dc::ClientBase::ClientParmBase*>(c->parameters));
            // The longest text, "row 4294967295", takes 15 bytes with its terminator.
            char colour[24], opacity[24];
            SlotText(parm->ramps.colourRowOrMode, colour, sizeof colour);
            SlotText(parm->ramps.rowOrMode[0], opacity, sizeof opacity);
            // Once the line is full, capacity - n would wrap, so nothing more is appended. The
            // break leaves this object's clients only; later objects stop at the same test.
            if (n < 0 || size_t(n) >= capacity) break;
            n += std::snprintf(out + n, capacity - size_t(n), "; \"%s\" on \"%s\": colour %s, opacity %s",
                               parm->name != nullptr ? parm->name : "?", object->GetName(), colour, opacity);
        }
    }
    // With a capacity of 512, a wanted length of 530 returns 511, the characters actually held.
    return n > 0 ? std::min(size_t(n), capacity - 1) : 0;
}

void EffectReport_LevelUp(wadContext* level) {
    char line[512];
    EffectReport_FormatParticles(level, line, sizeof line);
    RunReport_Line("%s", line);
    RunReport_Line("effect curves: %d NURBS curve%s, %d poly-line%s; \"Shrine\" %s", fxNurbsCurve_LiveCount(),
                   fxNurbsCurve_LiveCount() == 1 ? "" : "s", fxPolyLine_LiveCount(),
                   fxPolyLine_LiveCount() == 1 ? "" : "s",
                   fxNurbsCurve_Find("Shrine", level) != nullptr ? "found by name" : "not found");
}
