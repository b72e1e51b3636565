// libFuzzer target of the fight-knowledge inputs a script gives, decoded compactly: per soldier
// a count byte (zones, separations), then per zone its constraints and per constraint or
// separation entry a kind, flags and raw floats (NaN, infinities, huge radii and angles). Counts
// go past their arrays on purpose. Six frames run over a flat plane whose cells past x = 40 have
// no navigation. Whatever the values: no more entries than soldiers, zone results within their
// counts, cell lists within the grid, and every published position finite.
#include "gameplay/ai/fight_knowledge/fight_knowledge.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

NavMeshLocation FlatNearest(Vec4 at, Vec4, const wypNavQueryFilter&) {
    NavMeshLocation l;
    l.SetPosition(Vec4_Set(Vec4_GetX(at), 0.0f, Vec4_GetZ(at), 1.0f));
    l.polygon = Vec4_GetX(at) < 40.0f ? 1 : 0;
    return l;
}
int32_t StraightPath(const NavMeshLocation&, const NavMeshLocation& to, const wypNavQueryFilter&,
                     NavMeshLocation* corners, int32_t capacity) {
    if (capacity < 1) return 0;
    corners[0] = to;
    return 1;
}
bool Blocked(Vec4, Vec4, const void*, uint64_t* hit) {
    *hit = 0;
    return true;
}

int g_focus = 0;

// Bytes and floats off the input; zeros once it runs out.
struct Reader {
    const uint8_t* data;
    size_t size;
    uint8_t Byte() {
        if (size == 0) return 0;
        --size;
        return *data++;
    }
    float Float() {
        float v = 0.0f;
        if (size < 4) return size = 0, v;
        std::memcpy(&v, data, 4);
        data += 4, size -= 4;
        return v;
    }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<FightKnowledge> holder;
    holder = std::make_unique<FightKnowledge>();
    FightKnowledge_SetNearestPoint(&FlatNearest);
    FightKnowledge_SetPathQuery(&StraightPath);
    constexpr int32_t kMost = 8;
    static FightKnowledgeInput inputs[kMost];
    FightKnowledgeSoldier soldiers[kMost] = {};
    Reader in{data, size};
    int32_t n = 0;
    for (; n < kMost && in.size > 0; ++n) {
        FightKnowledgeInput& k = inputs[n];
        std::memset(&k, 0, sizeof k);
        const uint8_t counts = in.Byte();
        k.flags = uint8_t(kFkGeneratePosition | (in.Byte() & kFkInhibitPosition));
        k.mass = in.Float();
        // Counts past the arrays reach the record as a careless writer could leave them.
        k.zoneCount = (counts & 0x7) == 7 ? 1000 : (counts & 0x7) % 5;
        k.separationCount = (counts >> 3) == 31 ? -5 : (counts >> 3) % 9;
        for (int32_t z = 0; z < std::clamp(k.zoneCount, 0, kFightZones); ++z) {
            FightZone& zone = k.zones[z];
            const uint8_t c = in.Byte();
            zone.constraintCount = c == 255 ? 77 : c % 9;
            zone.flags = in.Byte();
            zone.minimumAvailableRadius = in.Float();
            zone.heightWeightModifier = in.Float();
            for (int32_t i = 0; i < std::clamp(zone.constraintCount, 0, kFightConstraints); ++i) {
                FightConstraint& fc = zone.constraints[i];
                fc.kind = int8_t(in.Byte()) % 4;
                fc.flags = in.Byte();
                fc.position[0] = 32.0f + in.Float(), fc.position[2] = 18.0f + in.Float();
                fc.forward[0] = in.Float(), fc.forward[2] = in.Float();
                fc.min = in.Float();
                fc.max = in.Float();
            }
        }
        for (int32_t i = 0; i < std::clamp(k.separationCount, 0, kFightSeparations); ++i) {
            SeparationValue& e = k.separations[i];
            e.kind = int8_t(in.Byte()) % 4;
            const uint8_t flags = in.Byte();
            e.onlyApplyToSon = flags & 1;
            e.doNotApplyToSon = (flags >> 1) & 1;
            e.position[0] = 32.0f + in.Float(), e.position[2] = 18.0f + in.Float();
            e.forward[0] = in.Float(), e.forward[2] = in.Float();
            e.value = in.Float();
        }
        FightKnowledgeSoldier& s = soldiers[n];
        s.id = uint64_t(n % 5) + 1; // repeats on purpose
        s.input = &k;
        s.position = Vec4_Set(30.0f + float(n), 0.0f, 20.0f - float(n % 3), 1.0f);
        s.head = Vec4_Add(s.position, Vec4_Set(0, 1.7f, 0, 0));
        s.notWaiting = uint8_t(n & 1);
        s.companion = n == 3 ? 1 : 0;
    }
    FightKnowledgeKick kick{};
    kick.fightSystem = &g_focus;
    kick.tuning[0] = 1.0f;
    kick.focusPosition = Vec4_Set(32.0f, 0.0f, 18.0f, 1.0f);
    kick.dt = 1.0f / 30.0f;
    kick.soldiers = soldiers;
    kick.soldierCount = n;
    kick.castRay = &Blocked;
    for (uint32_t frame = 1; frame <= 6; ++frame) {
        kick.frameNumber = frame;
        Check(FightKnowledge_Kick(holder.get(), kick));
        FightKnowledge_WaitAndSwap(holder.get());
    }
    const FightKnowledgeFrame* f = FightKnowledge_GetCurrentIfValid(holder.get());
    Check(f != nullptr && f->entries != nullptr && f->entries->count <= n);
    for (int32_t i = 0; i < f->entries->count; ++i) {
        const auto* e = static_cast<const FightKnowledgeEntry*>(SortedIntMap::ValueAt(f->entries, i));
        for (int k = 0; k < 4; ++k) Check(std::isfinite(Vec4_GetLane(e->SeparatedPosition, k)));
        Check(std::isfinite(e->obstructionTime));
    }
    for (int32_t i = 0; f->zoneResults != nullptr && i < f->zoneResults->count; ++i) {
        const auto* z = static_cast<const FkZoneResults*>(SortedIntMap::ValueAt(f->zoneResults, i));
        const auto* prepared = static_cast<const FightKnowledgeInput*>(SortedIntMap::ValueAt(
            f->inputs, SortedIntMap::Find(f->inputs, SortedIntMap::KeyAt(f->zoneResults, i))));
        Check(prepared != nullptr && z->count >= 0 && z->count <= prepared->zoneCount &&
              prepared->zoneCount <= kFightZones && prepared->separationCount >= 0 &&
              prepared->separationCount <= kFightSeparations);
        for (int32_t k = 0; k < z->count; ++k) Check(z->zones[k].cells->count <= f->grid->count);
    }
    return 0;
}
