// The requests of the game-object API's marker and buff methods (lua_game_object_marks.cpp),
// and the buff table they fill: up to 128 buffs, each on one target, attribute and buff type,
// which the creatures' buff code reads. Markers go through the level entities' marker elements
// (LuaMarkerServices). Built and run on the game thread.
#pragma once

#include "lua/api/object/lua_game_object_requests.h"

#include <cstdint>

class goGameObject;

/// One entry of the buff table. A removal carries target, attribute and type only.
struct BuffRecord {
    uint64_t target = 0;
    int32_t attribute = 0;
    uint32_t reserved = 0;
    uint64_t typeHash = 0;
    float amount = 0.0f;
    float range = 0.0f;
    float duration = 0.0f;
    int32_t applyTo = 0;
};

constexpr int32_t kBuffTableCapacity = 128;
constexpr int32_t kBuffAttributeCount = 128;

struct BuffTable {
    BuffRecord entries[kBuffTableCapacity];
    int32_t count = 0;
};
/// The global buff table.
BuffTable& BuffTable_Get();

/// The attribute table: the case-insensitive name hashes of the attributes a buff may name
/// (the attribute definitions' order). Filled by whoever loads those definitions; until then it
/// is empty and every attribute is unknown. At most 128 are kept.
void BuffAttributes_Set(const uint64_t* hashes, int32_t count);
/// The index of the attribute with this hash; -1 when none has it (or the hash is 0).
int32_t BuffAttributes_Find(uint64_t hash);

/// AddBuff: replaces the entry of the same target, attribute and type, else appends; a full
/// table or a bad attribute index drops it.
struct alignas(16) AddBuffRequest : RequestWithType<AddBuffRequest> {
    explicit AddBuffRequest(const BuffRecord& buff) : record(buff) {}
    void Execute(RequestContext* context) override;
    BuffRecord record;
};

/// RemoveBuff: removes the creature's entries of the attribute (and the type, unless it is 0).
struct alignas(16) RemoveBuffRequest : RequestWithType<RemoveBuffRequest> {
    explicit RemoveBuffRequest(const BuffRecord& buff) : record(buff) {}
    void Execute(RequestContext* context) override;
    BuffRecord record;
};

/// The marker element flags a script's marker carries: script-added and shown; point tests also
/// 0x800 (kMarkerFlagPointTest, gameobjects/creatures/go_creature.h).
constexpr uint32_t kMarkerFlagScript = 0x80;
constexpr uint32_t kMarkerFlagShown = 0x100;

/// AddMarker / AddMarkerPointTest: a marker element on the object's joint, unless it has one
/// of that joint and id already.
struct alignas(16) AddMarkerRequest : RequestWithType<AddMarkerRequest> {
    AddMarkerRequest(const goGameObject* object, uint16_t jointIndex, uint64_t id, bool pointTest)
        : target(LuaRequestTarget::Of(object)), joint(jointIndex), markerId(id),
          pointTest(pointTest ? 1 : 0) {}
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    uint16_t joint;
    uint64_t markerId;
    int32_t pointTest;
};

/// RemoveMarker: the object's script-added marker elements of the id (every one for id 0).
struct alignas(16) RemoveMarkerRequest : RequestWithType<RemoveMarkerRequest> {
    RemoveMarkerRequest(const goGameObject* object, uint64_t id)
        : target(LuaRequestTarget::Of(object)), markerId(id) {}
    void Execute(RequestContext* context) override;

    LuaRequestTarget target;
    uint64_t markerId;
};

/// The level entities' marker elements. A null entry: there are none, and nothing is made.
struct LuaMarkerServices {
    /// Calls visit for each marker element of the entity contexts (active and second list) of
    /// the level context, every context when it is null, until visit answers true; answers
    /// whether it did.
    bool (*forEach)(const void* levelContext,
                    bool (*visit)(void* user, const goGameObject* object, int32_t joint, uint64_t id),
                    void* user);
    /// Marker_Create: a marker element of the object, joint and id with the flags; false: none made.
    bool (*create)(goGameObject* object, int32_t joint, uint64_t id, uint32_t flags);
    /// Marker_RemoveFromGameObject: the object's elements with flag 0x80 and the id (any id for
    /// 0) flagged removed.
    void (*remove)(goGameObject* object, uint64_t id);
};
void LuaMarkerServices_Set(const LuaMarkerServices* services);
const LuaMarkerServices& LuaMarkerServices_Get();
/// Whether a marker element ties the object to the id (any joint), in its level's contexts.
bool LuaMarker_Has(const goGameObject* object, uint64_t id);
