#include "gameobjects/kinds/go_kind_statics.h"

#include <new>

namespace {

alignas(WorldRecords) unsigned char g_worldStorage[sizeof(WorldRecords)];
constinit WorldRecords* g_world = nullptr;

constinit goRegistryDictionary::Slot g_registrySlots[kRegistryDictionaryCapacity + 1]{};
alignas(goRegistryDictionary) unsigned char g_registryStorage[sizeof(goRegistryDictionary)];
constinit goRegistryDictionary* g_registry = nullptr;

} // namespace

void WorldRecord_Construct(PendulumRecord* record) {
    new (record) PendulumRecord{};
}

void WorldRecord_Destroy(PendulumRecord* record) {
    record->~PendulumRecord();
}

WorldRecords* WorldRecords_Get() {
    return g_world;
}

void WorldRecords_Construct() {
    if (g_world != nullptr) return;
    auto* world = reinterpret_cast<WorldRecords*>(g_worldStorage);
    for (PendulumRecord& record : world->records) WorldRecord_Construct(&record);
    for (uint64_t& word : world->words) word = 0;
    world->count = 0;
    g_world = world;
}

void WorldRecords_Destroy() {
    if (g_world == nullptr) return;
    for (int32_t i = kWorldRecordCount - 1; i >= 0; --i) WorldRecord_Destroy(&g_world->records[i]);
    g_world = nullptr;
}

goRegistryDictionary* RegistryDictionary_Get() {
    return g_registry;
}

void RegistryDictionary_Construct() {
    if (g_registry == nullptr)
        g_registry =
            new (g_registryStorage) goRegistryDictionary(g_registrySlots, kRegistryDictionaryCapacity);
    else
        g_registry->Clear();
}
