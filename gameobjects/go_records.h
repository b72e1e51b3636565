// The creation records a game object is made from: the 200-byte instance record (a placement
// of a template, sub-kind 2) and the 168-byte template record (sub-kind 1), as the game-object
// contexts build them from package records. Plain data.
#pragma once

#include "core/memory/pooled_list.h"
#include "core/text/guid.h"
#include "framework/server/svr_client.h"

#include <cstddef>
#include <cstdint>

constexpr uint8_t kGoRecordTemplate = 1;
constexpr uint8_t kGoRecordInstance = 2;

/// Template flag word (byte 148) bit 1: objects of the template get a skeleton.
constexpr uint32_t kGoTemplateHasSkeleton = 0x2;
/// A package template record: +0 type word, +4 flags; with the skeleton flag +8 u32 the
/// description's bytes, +12 zero, +16 the description (its package form is the animation
/// module's).
constexpr uint32_t kGoTemplateSkeletonOffset = 16;

/// The template record: laid out as a parm with children, so that the package loader hangs the
/// template's component records from it (server 1, sub-kind 1 parms may hold children).
struct goTemplateRecord {
    uint32_t typeWord;
    uint8_t head[12];
    PooledListNode* components; // 16: the component records of its objects, in order (a pooled list)
    uint64_t nameHash;          // 24: case-insensitive, 0 for an empty name
    char name[56];              // 32
    Guid guid;                  // 88
    uint8_t middle[44];
    uint32_t flags;           // 148
    const void* skeletonData; // 152: the bound skeleton description, null without one
    uint8_t tail[8];
};
static_assert(sizeof(goTemplateRecord) == 168);
static_assert(offsetof(goTemplateRecord, components) == 16 && offsetof(goTemplateRecord, name) == 32 &&
              offsetof(goTemplateRecord, guid) == 88 && offsetof(goTemplateRecord, flags) == 148 &&
              offsetof(goTemplateRecord, skeletonData) == 152);

/// Instance flag word bit 19: the object was placed from a reference; its parts (the script
/// among them) are the objects made from the referenced template below it.
constexpr uint32_t kGoInstanceRefNode = 0x80000;

struct goInstanceRecord {
    uint32_t typeWord; // client type 1, sub-kind 2
    uint8_t zero[20];
    uint64_t nameHash;   // 24
    char name[56];       // 32
    Guid targetGuid;     // 88: the template of the parent this object hangs in
    uint32_t flags;      // 104: the object's flag word
    float placement[12]; // 108: x, y, z axes and translation, three floats each
    uint32_t word156;
    int16_t words[3];
    int16_t joint;                          // 166
    const goTemplateRecord* templateRecord; // 168
    const void* registered;                 // 176: the override table registered for the key (sub-kind 3)
    Guid id;                                // 184
};
static_assert(sizeof(goInstanceRecord) == 200);
static_assert(offsetof(goInstanceRecord, flags) == 104 && offsetof(goInstanceRecord, placement) == 108);
static_assert(offsetof(goInstanceRecord, joint) == 166 && offsetof(goInstanceRecord, templateRecord) == 168);
static_assert(offsetof(goInstanceRecord, registered) == 176 && offsetof(goInstanceRecord, id) == 184);

/// The record as an instance record, or null for any other sub-kind.
inline const goInstanceRecord* goRecord_AsInstance(const svrClientParm* record) {
    return record != nullptr && record->Kind() == kGoRecordInstance
               ? reinterpret_cast<const goInstanceRecord*>(record)
               : nullptr;
}

/// The template an object of the record is made from: an instance's template, a template
/// itself, else null.
inline const goTemplateRecord* goRecord_TemplateOf(const svrClientParm* record) {
    if (record == nullptr) return nullptr;
    if (const goInstanceRecord* instance = goRecord_AsInstance(record)) return instance->templateRecord;
    return record->Kind() == kGoRecordTemplate ? reinterpret_cast<const goTemplateRecord*>(record) : nullptr;
}

/// Calls fn(record) for the template's component records in order until fn returns false.
template <class Fn> void goTemplate_ForEachComponent(const goTemplateRecord* templateRecord, Fn&& fn) {
    if (templateRecord == nullptr || templateRecord->components == nullptr) return;
    const PooledListNode* head = templateRecord->components;
    for (const PooledListNode* node = head->next; node != head; node = node->next)
        if (node->value != nullptr && !fn(static_cast<const svrClientParm*>(node->value))) return;
}
