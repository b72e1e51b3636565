/*
 * Keeps two fixed tables for physics clients that run their own simulation: the registered types,
 * found by a case-insensitive hash of their name, and the update groups, singly linked lists
 * threaded through the clients themselves. The hash read from a client's record selects its type;
 * the group number the client reports selects its list. Groups hold bare pointers, so a linked
 * client has to be removed before it is destroyed. Neither table takes a lock.
 */
#include "engine/physics/custom_client.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"

#include <cstring>

namespace physics {

namespace {

UpdateGroup g_groups[kUpdateGroupCount];
CustomClientType g_types[kCustomClientTypeCount];

} // namespace

UpdateGroup* UpdateGroups() {
    return g_groups;
}

bool UpdateGroups_Push(CustomClient* client) {
    // A client already linked counts as success and stays put: linking it again would overwrite
    // nextInGroup and corrupt the list it is in. Only null fails here.
    if (client == nullptr || client->group >= 0) return client != nullptr;
    const int32_t group = client->GetCustomType();
    if (group < 0 || group >= kUpdateGroupCount) {
        tb::DebugPrintf("physics: a custom client names update group %d; it stays inactive\n", group);
        return false;
    }
    client->nextInGroup = g_groups[group].head;
    client->group = static_cast<int8_t>(group);
    g_groups[group].head = client;
    ++g_groups[group].count;
    return true;
}

void UpdateGroups_Remove(CustomClient* client) {
    if (client == nullptr || client->group < 0) return;
    UpdateGroup& g = g_groups[client->group];
    // Walks the links rather than the clients, so the head and a later entry are unlinked by the
    // same assignment.
    for (CustomClient** link = &g.head; *link != nullptr; link = &(*link)->nextInGroup) {
        if (*link != client) continue;
        *link = client->nextInGroup;
        --g.count;
        break;
    }
    client->nextInGroup = nullptr;
    client->group = -1;
}

uint32_t UpdateGroups_Total() {
    uint32_t total = 0;
    for (const UpdateGroup& g : g_groups) total += g.count;
    return total;
}

bool CustomClientTypes_Register(const char* name, CustomClientCreate create, CustomClientDestroy destroy) {
    // A null name hashes to 0, the mark of an empty slot, and is therefore refused.
    const uint64_t hash = name != nullptr ? StringHash64NoCase(name) : 0;
    if (hash == 0 || CustomClientTypes_Find(hash) != nullptr) {
        tb::DebugPrintf("physics: custom client type \"%s\" is registered already\n", name ? name : "");
        return false;
    }
    for (CustomClientType& slot : g_types) {
        if (slot.typeHash != 0) continue;
        slot = CustomClientType{hash, create, destroy};
        return true;
    }
    tb::DebugPrintf("physics: no slot is left for custom client type \"%s\"\n", name);
    return false;
}

const CustomClientType* CustomClientTypes_Find(uint64_t typeHash) {
    if (typeHash == 0) return nullptr;
    for (const CustomClientType& slot : g_types)
        if (slot.typeHash == typeHash) return &slot;
    return nullptr;
}

void CustomClientTypes_Reset() {
    for (CustomClientType& slot : g_types) slot = CustomClientType{};
    for (UpdateGroup& g : g_groups) g = UpdateGroup{};
}

uint64_t CustomClientTypeHash(const dc::ClientBase::ClientParmBase* parm) {
    if (parm == nullptr || parm->defaultData == nullptr || parm->dataSize < sizeof(dc::tPhysicsCustomClient))
        return 0;
    uint64_t hash = 0;
    // The hash is the record's first eight bytes, copied out so that the data needs no particular
    // alignment.
    std::memcpy(&hash, parm->defaultData, sizeof(hash));
    return hash;
}

bool IsRefusedCustomType(uint64_t typeHash) {
    static constexpr uint64_t kCreatureMotion = StringHash64NoCase("CreatureMotion");
    static constexpr uint64_t kActor = StringHash64NoCase("Actor");
    return typeHash == kCreatureMotion || typeHash == kActor;
}

} // namespace physics
