// The pickup database built from a global tuning record read in place: the input is a package
// block whose first 2856 bytes are the tGlobal. Every 8-aligned word whose top byte is 0xA5 is a
// pointer written by the package tools: its low 32 bits are an offset into the block, fixed up as
// the loader would (offsets past the block stay past it, to be refused). Then every lookup and
// accessor runs over the ids -1..1100 (the trusted accessors only for ids that pass
// PickupDb_IsValidId, as their callers must), the slots, the attribute catalogue and each stage's
// cooldown, and the prop type lookup.
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/fuzz/global_image.h"
#include "gameplay/pickups/hashed_map.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/prop_types.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {

using pickupfuzz::FixPointers;
using pickupfuzz::g_block;
using pickupfuzz::g_size;
using pickupfuzz::kBlockBytes;
using pickupfuzz::ViewOf;

volatile uint64_t g_sink;

void Touch(uint64_t value) {
    g_sink = g_sink + value;
}

void Touch(const void* pointer) {
    Touch(reinterpret_cast<uintptr_t>(pointer));
}

void Touch(const char* text) {
    if (text != nullptr) Touch(uint64_t(std::strlen(text)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t minimum = sizeof(dc::tGlobal);
    g_size = size + minimum < kBlockBytes ? size + minimum : kBlockBytes;
    std::memset(g_block, 0, minimum);
    std::memcpy(g_block, data, g_size - minimum < size ? g_size - minimum : size);
    if (size < minimum) std::memset(g_block + size, 0, minimum - size);
    FixPointers();

    PickupsHost host{};
    host.viewOf = &ViewOf;
    PickupsHost_Install(host);
    const auto* global = reinterpret_cast<const dc::tGlobal*>(g_block);
    if (!PickupDb_Init({global, ViewOf(nullptr), nullptr, WadDataView{nullptr, nullptr}, nullptr, nullptr}))
        return 0;

    for (int32_t id = -1; id <= 1100; ++id) {
        Touch(PickupDb_GetNameHash(id));
        Touch(uint64_t(PickupDb_GetInfo(id, id & 15)));
        if (!PickupDb_IsValidId(id)) continue;
        Touch(PickupDb_GetRecord(id));
        Touch(PickupDb_GetName(id));
        Touch(PickupDb_GetName(id, 1));
        Touch(uint64_t(PickupDb_GetSlot(id) + PickupDb_GetLifetime(id) + PickupDb_GetCharacterClass(id)));
        Touch(PickupDb_AsWeapon(id));
        Touch(uint64_t(PickupDb_TriggerGate(id, 3)));
        Touch(PickupDb_FindStartAttachment(id));
        Touch(PickupDb_FindIndexByHash(PickupDb_GetNameHash(id)));
        Touch(PickupDb_FindIndexByName(PickupDb_GetName(id)));
        const int32_t stages = PickupDb_GetStageCount(id);
        for (int32_t stage = -1; stage <= stages && stage < 8; ++stage) {
            Touch(uint64_t(PickupDb_GetStageDisplayId(id, stage)));
            Touch(PickupDb_GetStageRequiredWad(id, stage));
            Touch(uint64_t(PickupDb_CountRuneSockets(id, stage)));
            float value = 0.0f;
            Touch(uint64_t(PickupDb_FindAttributeModifier(id, stage, 0x1234, &value)));
            Touch(PickupDb_FindCreateMeter(id, stage));
            if (const dc::tPickupStage* record = PickupDb_GetStage(id, stage)) {
                const float cooldown = AttributeScale_Apply(nullptr, &record->Cooldown, nullptr);
                Touch(uint64_t(cooldown == cooldown));
            }
        }
        Touch(uint64_t(PickupDb_FindNextInSlot(PickupDb_GetSlot(id), ~0u, 0, id)));
        Touch(uint64_t(PickupDb_FindPrevInSlot(PickupDb_GetSlot(id), 1u, 0xF0, id)));
    }
    for (int32_t slot = -1; slot <= 64; ++slot) {
        Touch(PickupDb_GetSlotName(slot));
        Touch(PickupDb_GetSlotRecord(slot));
    }
    Touch(uint64_t(PickupDb_FindSlotIdByName("PrimaryWeapon")));
    Touch(uint64_t(PickupDb_GetAttributeCount()));
    for (int32_t i = 0; i < kPickupAttributeCount; ++i)
        Touch(uint64_t(PickupDb_FindAttributeIndex(PickupDb_GetAttributeEntry(i)->AttributeName)));
    for (int32_t d = -1; d <= PickupDb_GetDifficultyCount(); ++d) Touch(PickupDb_GetDifficultyName(d));
    Touch(HashedMap_Find(&global->PickupMap, 0x55, ViewOf(nullptr)));
    // A prop type under the key the input's first word gives, and under the one a sample uses.
    uint64_t key = 0;
    std::memcpy(&key, g_block, sizeof key);
    for (const uint64_t k : {key, uint64_t{0x55}})
        if (const dc::tPropType* type = GlobalGameData::FindPropType(k))
            Touch(type->PropSpawnGOName + uint64_t(type->CullDistance == type->CullDistance));
    PickupDb_Release();
    return 0;
}
