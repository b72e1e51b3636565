#include "gameplay/pickups/features/character_fx.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/pickups/pickup_instance.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace pickup {

namespace {

constexpr int32_t kValues = kCharacterFxLayers * kCharacterFxRegions;

CharacterFXFeature* g_first = nullptr;
int32_t g_count = 0;

float* ModelBlock(goSoldier* creature) {
    goClient* model = creature->gameObject != nullptr ? creature->gameObject->FirstClient(kGoClientTypeModel)
                                                      : nullptr;
    return model != nullptr ? mdlClient_GetParamTable(model) : nullptr;
}
float* (*g_lookup)(goSoldier*) = &ModelBlock;

float FadeStep() {
    return Instance_Host().frameStep != nullptr ? Instance_Host().frameStep() : 0.0f;
}

// One holder's layers while they are composed, in the order holders first appear in the list.
struct Holder {
    goSoldier* key;
    alignas(16) float values[kValues];
};
// Kept while any feature is active, so that composing allocates nothing once warm; given back
// when the last one leaves (the engine's heaps must be empty at exit).
std::vector<Holder> g_holders;
std::vector<int32_t> g_slots; // open addressing: holder index + 1, 0 empty

void Link(CharacterFXFeature* feature) {
    feature->previous = nullptr;
    feature->next = g_first;
    if (g_first != nullptr) g_first->previous = feature;
    g_first = feature;
    ++g_count;
}
// A feature that ends its effect clears its regions: the compose writes only what the list
// holds, so the last faded value would otherwise stay. Features still covering a region write
// it again at the next compose.
void ClearRegions(const CharacterFXFeature* feature) {
    const uint8_t layer = feature->definition->Material;
    if (feature->creature == nullptr || layer >= kCharacterFxLayers) return;
    float* block = g_lookup(feature->creature);
    if (block == nullptr) return;
    float* params = block + size_t(layer) * kCharacterFxRegions;
    for (uint32_t bits = feature->definition->LayerMask; bits != 0; bits &= bits - 1)
        params[std::countr_zero(bits)] = 0.0f;
}

void Unlink(CharacterFXFeature* feature) {
    if (!feature->Linked()) return;
    if (feature->previous != nullptr) feature->previous->next = feature->next;
    else g_first = feature->next;
    if (feature->next != nullptr) feature->next->previous = feature->previous;
    feature->next = feature->previous = nullptr;
    if (--g_count == 0) {
        std::vector<Holder>().swap(g_holders);
        std::vector<int32_t>().swap(g_slots);
    }
}


size_t SlotOf(const goSoldier* key, size_t mask) {
    const auto bits = reinterpret_cast<uintptr_t>(key);
    return size_t((bits >> 4) * 0x9E3779B97F4A7C15ull >> 32) & mask;
}

} // namespace

CharacterFXFeature::CharacterFXFeature(goSoldier* creature_, const dc::tCharacterFXFeature* definition_)
    : creature(creature_), definition(definition_) {}

CharacterFXFeature::~CharacterFXFeature() {
    Unlink(this);
}

bool CharacterFXFeature::Linked() const {
    return previous != nullptr || g_first == this;
}

bool CharacterFXFeature::Activate() {
    if (!Linked()) Link(this);
    if (definition->FadeInTime > 0.0f) {
        rate = 1.0f / definition->FadeInTime;
        return false;
    }
    weight = 1.0f;
    return true;
}

bool CharacterFXFeature::Deactivate() {
    if (definition->FadeOutTime > 0.0f) {
        rate = -1.0f / definition->FadeOutTime;
        return false;
    }
    weight = 0.0f;
    if (Linked()) ClearRegions(this);
    Unlink(this);
    return true;
}

int32_t CharacterFXFeature::Update(int32_t state_) {
    if (rate == 0.0f) return 1;
    weight = std::clamp(weight + rate * FadeStep(), 0.0f, 1.0f);
    if (state_ == kFeatureTurningOn && weight >= 1.0f) {
        rate = 0.0f;
        return 2;
    }
    if (state_ == kFeatureTurningOff && weight <= 0.0f) {
        rate = 0.0f;
        if (Linked()) ClearRegions(this);
        Unlink(this);
        return 2;
    }
    return 1;
}

void CharacterFXFeature::ComposeLayers() {
    if (g_first == nullptr) return;
    // Twice the features, a power of two: short probe runs.
    const size_t slots = std::bit_ceil(size_t(g_count) * 2 + 2);
    if (g_slots.size() < slots) g_slots.resize(slots);
    std::fill_n(g_slots.begin(), slots, 0);
    const size_t mask = slots - 1;
    size_t holders = 0;
    for (const CharacterFXFeature* f = g_first; f != nullptr; f = f->next) {
        goSoldier* key = f->creature;
        // A layer past the eight is bad package data: it names no group of the block.
        if (key == nullptr || f->definition->Material >= kCharacterFxLayers) continue;
        size_t at = SlotOf(key, mask);
        while (g_slots[at] != 0 && g_holders[size_t(g_slots[at] - 1)].key != key) at = (at + 1) & mask;
        if (g_slots[at] == 0) {
            if (g_holders.size() <= holders) g_holders.resize(holders + 1);
            g_holders[holders].key = key;
            std::fill_n(g_holders[holders].values, kValues, -1.0f);
            g_slots[at] = int32_t(++holders);
        }
        float* layer = g_holders[size_t(g_slots[at] - 1)].values +
                       size_t(f->definition->Material) * kCharacterFxRegions;
        const float value = f->weight * f->definition->Amount;
        for (uint32_t bits = f->definition->LayerMask; bits != 0; bits &= bits - 1) {
            float& v = layer[std::countr_zero(bits)];
            v = std::max(v, value);
        }
    }
    for (size_t h = 0; h < holders; ++h) {
        float* block = g_lookup(g_holders[h].key);
        if (block == nullptr) continue;
        const float* values = g_holders[h].values;
        for (int32_t i = 0; i < kValues; ++i)
            if (values[i] >= 0.0f) block[i] = std::min(values[i], 1.0f);
    }
}

CharacterFXFeature* CharacterFx_First() {
    return g_first;
}
int32_t CharacterFx_ActiveCount() {
    return g_count;
}
void CharacterFx_SetBlockLookup(float* (*lookup)(goSoldier* creature)) {
    g_lookup = lookup != nullptr ? lookup : &ModelBlock;
}

} // namespace pickup
