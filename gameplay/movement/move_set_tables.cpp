/*
 * Converts a combat stance record into flat look-up tables, hands them to a move system and
 * answers creature look-ups from them. The build checks the record's pointers through the view,
 * appends what passes to shared vectors while noting offsets, and turns the offsets into pointers
 * at the end. Taking the tables also sets the owner's default aim joint. The look-up functions go
 * through the system's tables and give null or 0 when there are none, and the running context
 * comes from the list of running moves instead.
 */
#include "gameplay/movement/move_set_tables.h"

#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/schema/storage.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "resources/wad_data_view.h"

#include <climits>
#include <cstring>
#include <utility>

namespace {

// What a build left out, one bit per kind, for its one log line.
enum Dropped : uint32_t {
    kDroppedArray = 1u << 0,   // an array outside the package
    kDroppedText = 1u << 1,    // a joint name outside the package
    kDroppedMap = 1u << 2,     // the context map's slots outside the package
    kDroppedContext = 1u << 3, // a context record outside the package
    kDroppedSide = 1u << 4,    // a side record outside the package
};

constexpr uint32_t kMapSlotBytes = 16; // the value pointer, then the key
// A slot whose key has all 64 bits set is unused; the build skips it without looking at its value
// pointer.
constexpr uint64_t kEmptyKey = ~uint64_t(0);

// Appends to the vectors of out and gathers in dropped which kinds of data failed their check. A
// failed check does not end the build; it only leaves that part out.
struct Builder {
    const WadDataView& view;
    MoveSetTables* out;
    uint32_t dropped = 0;

    template <class T> const T* Elements(const dc::Array<T>& array, uint32_t* count) {
        const T* data = view.Elements(array, count);
        // Null data counts as a drop only when the array claims elements, so an array that is
        // simply empty is not reported.
        if (data == nullptr && array.Count() != 0) dropped |= kDroppedArray;
        return data;
    }

    // The hashes of a text array appended to `names`; the offset of the first.
    size_t AddNames(const dc::Array<const char*>& texts, uint32_t* count) {
        // The offset is an index because push_back may move the buffer. Each text adds exactly one
        // name, 0 for a null or rejected one, so name i still belongs to text i.
        const size_t first = out->names.size();
        const char* const* data = Elements(texts, count);
        for (uint32_t i = 0; i < *count; ++i) out->names.push_back(Hash(data[i]));
        return first;
    }

    // Null and rejected texts both hash to 0, but only the rejected one is marked as dropped.
    uint64_t Hash(const char* text) {
        if (text == nullptr) return 0;
        const char* checked = view.Text(text);
        if (checked == nullptr) {
            dropped |= kDroppedText;
            return 0;
        }
        return StringHash64NoCase(checked);
    }
};

// Offsets into the storage while it still grows; pointers are taken once it is complete.
struct SetPlace {
    size_t names;
    size_t weights;
};
struct EntryPlace {
    size_t names;
    size_t weighted;
};
struct TablePlace {
    size_t firstEntry;
};

} // namespace

const DirectionalMoveTable* MoveSetTables::Find(uint64_t key) const {
    for (const KeyedTable& keyed : directional)
        if (keyed.key == key) return &keyed.table;
    return nullptr;
}

uint64_t MoveSetTables::DefaultAimJointName() const {
    return aim.setCount != 0 && aim.sets[0].jointCount != 0 ? aim.sets[0].jointNames[0] : 0;
}

std::shared_ptr<const MoveSetTables> MoveSetTables_Build(const void* record, const WadDataView& view) {
    const auto* stance = record != nullptr ? view.Record<dc::tCombatStance>(record) : nullptr;
    if (stance == nullptr) return nullptr;
    auto tables = std::make_shared<MoveSetTables>();
    Builder b{view, tables.get()};
    tables->defaultKey = stance->DefaultExposedContext;

    std::vector<SetPlace> setPlaces;
    uint32_t setCount = 0;
    const dc::tCombatStance_tTargetInfo* infos = b.Elements(stance->TargetInfoList, &setCount);
    for (uint32_t i = 0; i < setCount; ++i) {
        AimPointSet set{};
        const size_t names = b.AddNames(infos[i].TargetJointList, &set.jointCount);
        const size_t firstWeight = tables->weights.size();
        const float* weights = b.Elements(infos[i].TargetWeight, &set.weightCount);
        // Names and weights are counted separately: a set whose weight array is rejected keeps its
        // joint names and gets a weight count of 0.
        if (weights != nullptr)
            tables->weights.insert(tables->weights.end(), weights, weights + set.weightCount);
        else
            set.weightCount = 0;
        // The set is stored without its pointers; setPlaces holds its offsets under the same index
        // for the pass at the end.
        setPlaces.push_back({names, firstWeight});
        set.jointName = b.Hash(infos[i].HeadTrackingJoint);
        set.radius = infos[i].HeadTrackingJointRadius;
        tables->sets.push_back(set);
    }

    std::vector<EntryPlace> entryPlaces;
    std::vector<TablePlace> tablePlaces;
    const void* map = &stance->ExposedContextInfoMap;
    const uint32_t slotCount = stance->ExposedContextInfoMap.SlotCount();
    const auto* slots = static_cast<const uint8_t*>(stance->ExposedContextInfoMap.Slots());
    // The first bound keeps slotCount * 16 within a signed 32-bit value, so the 32-bit byte
    // offsets in the loop below cannot wrap. The last test requires the slots to be 8-byte
    // aligned.
    if (slotCount != 0 && (slotCount > uint32_t(INT32_MAX) / kMapSlotBytes ||
                           !view.Holds(slots, uint64_t(slotCount) * kMapSlotBytes) ||
                           reinterpret_cast<uintptr_t>(slots) % 8 != 0)) {
        b.dropped |= kDroppedMap;
        // A null map makes the loop below run zero times, so the tables keep their aim sets but
        // get no directional ones.
        map = nullptr;
    }
    for (uint32_t s = 0; map != nullptr && s < slotCount; ++s) {
        const void* value;
        uint64_t key;
        // Slot 3, for example, has its value pointer at byte 48 and its key at byte 56.
        std::memcpy(&value, slots + s * kMapSlotBytes, sizeof value);
        std::memcpy(&key, slots + s * kMapSlotBytes + 8, sizeof key);
        if (key == kEmptyKey) continue;
        const auto* context = value != nullptr ? view.Record<dc::tExposedContextInfo>(value) : nullptr;
        if (context == nullptr) {
            b.dropped |= kDroppedContext;
            continue;
        }
        // The table starts with no entries; its count grows with each side that passes, so a
        // context whose sides are all left out still gets a table with count 0.
        MoveSetTables::KeyedTable keyed{key, {context->ReferenceJointName, nullptr, 0}};
        // The sides of a context are appended in one run, so its first index and its count
        // describe them fully. If the first context keeps 3 sides, the second one starts at entry
        // 3.
        tablePlaces.push_back({tables->entries.size()});
        // Empty places are skipped; the others keep their order.
        for (const dc::tExposedSideInfo* place : context->ExposedSideInfoList) {
            // An empty place is normal and goes unreported, while a side that fails its check is
            // marked. Both close the gap: places A, null, C become entries A, C, so an entry's
            // index is not its place in the list.
            if (place == nullptr) continue;
            const auto* side = view.Record<dc::tExposedSideInfo>(place);
            if (side == nullptr) {
                b.dropped |= kDroppedSide;
                continue;
            }
            DirectionalMoveEntry entry{side, side->MinAngle, side->MaxAngle};
            entry.key = side->Name;
            EntryPlace where{b.AddNames(side->TargetJointList, &entry.jointNameCount),
                             tables->weighted.size()};
            uint32_t dynamicCount = 0;
            // These joints carry their JointName over as stored, unlike the target joints, whose
            // texts go through Hash.
            const dc::tTargetJointInfo* dynamic = b.Elements(side->DynamicJointList, &dynamicCount);
            for (uint32_t j = 0; j < dynamicCount; ++j)
                tables->weighted.push_back(
                    {dynamic[j].JointName, 0, dynamic[j].BoneOffset, dynamic[j].priority});
            entry.weightedJointCount = dynamicCount;
            // One place is pushed for each entry, so the two vectors stay index for index in step
            // for the pointer pass.
            entryPlaces.push_back(where);
            tables->entries.push_back(entry);
            ++keyed.table.entryCount;
        }
        tables->directional.push_back(keyed);
    }

    // The storage is complete: its pointers are taken now.
    for (size_t i = 0; i < tables->sets.size(); ++i) {
        // These pointers hold only while the vectors stay unchanged. A copy of the MoveSetTables
        // would still point into the vectors of the original, so the tables are shared by pointer.
        tables->sets[i].jointNames = tables->names.data() + setPlaces[i].names;
        tables->sets[i].weights = tables->weights.data() + setPlaces[i].weights;
    }
    tables->aim = {tables->sets.data(), uint32_t(tables->sets.size())};
    for (size_t i = 0; i < tables->entries.size(); ++i) {
        tables->entries[i].jointNames = tables->names.data() + entryPlaces[i].names;
        tables->entries[i].weightedJoints = tables->weighted.data() + entryPlaces[i].weighted;
    }
    // A context that kept no sides may have firstEntry equal to the size of entries. Its pointer
    // is then one past the end, and a reader must go by entryCount 0 and not read it.
    for (size_t t = 0; t < tables->directional.size(); ++t)
        tables->directional[t].table.entries = tables->entries.data() + tablePlaces[t].firstEntry;

    if (b.dropped != 0)
        tb::DebugPrintf("move set: stance %p has parts outside its package, left out:%s%s%s%s%s\n", record,
                        (b.dropped & kDroppedArray) != 0 ? " arrays" : "",
                        (b.dropped & kDroppedText) != 0 ? " joint names" : "",
                        (b.dropped & kDroppedMap) != 0 ? " the context map" : "",
                        (b.dropped & kDroppedContext) != 0 ? " contexts" : "",
                        (b.dropped & kDroppedSide) != 0 ? " sides" : "");
    return tables;
}

void MoveSetTables_Take(ms::MoveSystem* system, std::shared_ptr<const MoveSetTables> tables) {
    // The tables are stored before the owner is looked at, so a system without a creature still
    // has them, and the default joint below is read from the new tables. The system itself must
    // not be null.
    system->setTables = std::move(tables);
    goSoldier* owner = system->owner;
    if (owner == nullptr) return;
    const uint64_t name = system->setTables != nullptr ? system->setTables->DefaultAimJointName() : 0;
    anmSkeleton* skeleton = owner->gameObject != nullptr ? owner->gameObject->skeleton : nullptr;
    // Name 0 stands for no tables, no first joint or a dropped text, so it is never searched for
    // in the skeleton.
    owner->defaultAimJoint =
        int16_t(name != 0 && skeleton != nullptr ? anmSkeleton_FindJointByHash(skeleton, name) : -1);
}

namespace {

const MoveSetTables* TablesOf(const ms::MoveSystem* system) {
    return system != nullptr ? system->setTables.get() : nullptr;
}

const AimPointTable* AimPoints(const ms::MoveSystem* system) {
    const MoveSetTables* tables = TablesOf(system);
    // Tables without aim sets are answered with null, so a caller has one case for nothing to aim
    // at.
    return tables != nullptr && tables->aim.setCount != 0 ? &tables->aim : nullptr;
}

const DirectionalMoveTable* Directional(const ms::MoveSystem* system, uint64_t key) {
    const MoveSetTables* tables = TablesOf(system);
    return tables != nullptr ? tables->Find(key) : nullptr;
}

uint64_t DefaultKey(const ms::MoveSystem* system) {
    const MoveSetTables* tables = TablesOf(system);
    return tables != nullptr ? tables->defaultKey : 0;
}

// The first running move's context whose actions set one this frame (0: none); the exposed-side
// joint override is the primary move's action state's.
uint64_t ActiveMoveKey(const ms::MoveSystem* system, int32_t* referenceJointOverride) {
    *referenceJointOverride = system != nullptr && system->primaryMove != nullptr
                                  ? system->primaryMove->actionState.exposedSideJoint
                                  : -1;
    return MoveSystem_RunningContext(system);
}

} // namespace

uint64_t MoveSystem_RunningContext(const ms::MoveSystem* system) {
    if (system == nullptr) return 0;
    const PooledListNode* head = &system->moveInstances.head;
    for (const PooledListNode* node = head->next; node != head; node = node->next) {
        // Moves with context 0 are passed over, so a later one can supply the key: contexts 0, 0,
        // 7, 9 in list order give 7.
        const uint64_t context = static_cast<const ms::MoveInstance*>(node->value)->actionState.context;
        if (context != 0) return context;
    }
    return 0;
}

uint64_t MoveSystem_StateKey(const ms::MoveSystem* system) {
    const uint64_t running = MoveSystem_RunningContext(system);
    // Because 0 means no context, a move cannot use it to override the default key.
    return running != 0 ? running : DefaultKey(system);
}

void MoveSetTables_Install() {
    // The four functions keep no state and get the move system with each call, so one installation
    // serves every system.
    MoveSetAccess access{};
    access.aimPointTable = &AimPoints;
    access.directionalTable = &Directional;
    access.defaultKey = &DefaultKey;
    access.activeMoveKey = &ActiveMoveKey;
    MoveSetAccess_Install(&access);
}
