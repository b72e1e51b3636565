/*
 * Keeps small arrays packed in order, fills pickup dictionaries from the pickup database, and
 * holds the profile's loadouts and counters. The pair list, the wallet dictionary and the profile
 * globals are function-local statics, each built when its accessor is first called. The wallet
 * gets its entries only when FillWalletDictionary runs. A loadout reaches the player by key:
 * FindLoadoutIndex picks it, the inventory is emptied, and its pickups are assigned one by one.
 * The remaining functions are short helpers on a game object.
 */
#include "gameobjects/creatures/go_small_containers.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/kinds/go_clone_pose.h"

#include <cstring>

int32_t PtrArray8::IndexOf(const void* p) const {
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == p) return i;
    return -1;
}

// Order is kept: removing index 1 of 4 moves items 2 and 3 to 1 and 2 and returns 3. A loop that
// removes while walking must look at the same index again. The vacated last place keeps its old
// pointer, which count hides.
int32_t PtrArray8::RemoveAt(int32_t i) {
    if (i < 0 || i >= count) return count;
    for (int32_t k = i; k + 1 < count; ++k) items[k] = items[k + 1];
    return --count;
}

bool PtrArray8::Append(void* p) {
    if (IsFull()) {
        tb::DebugPrintf("PtrArray8: all %d places are taken; the pointer is not added\n", kCapacity);
        return false;
    }
    items[count++] = p;
    return true;
}

// Unlike Clear, which only drops the count, this also rewrites all the pairs.
void IdNumberPairList::Init() {
    for (IdNumberPair& pair : pairs) pair = IdNumberPair{};
    count = 0;
}

int32_t IdNumberPairList::RemoveAt(int32_t i) {
    if (i < 0 || i >= count) return count;
    for (int32_t k = i; k + 1 < count; ++k) pairs[k] = pairs[k + 1];
    return --count;
}

bool IdNumberPairList::Append(const IdNumberPair& pair) {
    if (IsFull()) {
        tb::DebugPrintf("IdNumberPairList: all %d pairs are taken; pair %llx is not added\n", kCapacity,
                        static_cast<unsigned long long>(pair.id));
        return false;
    }
    pairs[count++] = pair;
    return true;
}

IdNumberPairList& IdNumberPairList_Global() {
    static IdNumberPairList list = [] {
        IdNumberPairList made;
        made.Init();
        return made;
    }();
    return list;
}

void FillFromPickupList(FixedDictionary<uint64_t, int32_t>* dictionary, const char* listName) {
    dictionary->Clear();
    // A null name is looked up as hash 0. When no list matches, the dictionary stays empty,
    // because it was cleared first.
    const uint64_t hash = listName != nullptr ? StringHash64NoCase(listName) : 0;
    int32_t listCount = 0;
    const PickupDatabaseList* lists = PickupDatabase_Lists(&listCount);
    for (int32_t l = 0; l < listCount; ++l) {
        if (lists[l].nameHash != hash) continue;
        // For keys A, B, A the positions entered are 0, 1, 2, so A ends with 2 and B with 1.
        for (int32_t i = 0; i < lists[l].count; ++i) dictionary->Insert(lists[l].keys[i], i);
        // Later lists with the same hash are not read.
        return;
    }
}

// The static storage object owns the slots; callers get a reference to the dictionary inside it,
// valid for the rest of the run.
FixedDictionary<uint64_t, int32_t>& WalletDictionary_Global() {
    static PickupIdDictionary64 wallet;
    return wallet.dictionary;
}

void FillWalletDictionary() {
    FillFromPickupList(&WalletDictionary_Global(), "Wallet");
}

FixedDictionary<uint64_t, int32_t>::Iterator WalletDictionary_Begin() {
    return WalletDictionary_Global().begin();
}

void SetZeroKeyValue(FixedDictionary<uint64_t, int32_t>* dictionary, int32_t value) {
    // A value without the present flag would be unreadable and reset by the next insert.
    *dictionary->Emplace(0) = value;
}

bool SetSlotValue(FixedDictionary<uint64_t, int32_t>* dictionary, int64_t slot, int32_t value) {
    // The sign is tested before the cast, as -1 would turn into a huge unsigned number. lastIndex
    // is itself a valid slot, hence the strict comparison.
    if (slot < 0 || static_cast<uint64_t>(slot) > dictionary->lastIndex) {
        tb::DebugPrintf("SetSlotValue: slot %lld is outside the dictionary's %llu slots\n",
                        static_cast<long long>(slot),
                        static_cast<unsigned long long>(dictionary->SlotCount()));
        return false;
    }
    *dictionary->ValueAt(static_cast<uint64_t>(slot)) = value;
    return true;
}

void InitLoadout(ProfileLoadout* loadout) {
    loadout->key = 0;
    loadout->value = 0;
    loadout->flags = 0;
    // The empty mark is -1 because 0 is a valid database index.
    for (int32_t& pickup : loadout->pickups) pickup = -1;
}

// The array must hold at least kPickupDatabaseSize entries; no length is passed to check against.
void InitPickupCounters(PickupCounters* entries) {
    for (int32_t i = 0; i < kPickupDatabaseSize; ++i) entries[i] = PickupCounters{{0, 0, 0, -1}, 0};
}

void InitProfileBlock(ProfileBlock* block) {
    block->currentLoadout = -1;
    block->word0 = 0;
    block->word1 = 0;
    for (ProfileLoadout& loadout : block->loadouts) InitLoadout(&loadout);
    InitPickupCounters(block->pickups);
}

namespace {
struct ProfileGlobals {
    ProfileBlock block;
    uint8_t flags[2];
    uint32_t state;
    void* pointer;
};
ProfileGlobals& Globals() {
    static ProfileGlobals globals = [] {
        // The braces zero the flags, state and pointer; InitProfileBlock then sets the fields
        // whose start value is -1.
        ProfileGlobals made{};
        InitProfileBlock(&made.block);
        return made;
    }();
    return globals;
}
} // namespace

void InitProfileGlobals() {
    ProfileGlobals& g = Globals();
    InitProfileBlock(&g.block);
    g.flags[0] = g.flags[1] = 0;
    g.state = 0;
    // The pointer is only dropped; what it pointed at is not freed here.
    g.pointer = nullptr;
}

ProfileBlock& ProfileBlock_Global() {
    return Globals().block;
}

// The result is always a usable index, so a caller cannot tell a missing key from a match at 0.
// Fresh loadouts all have key 0, so searching for 0 finds the first of them.
int32_t FindLoadoutIndex(int32_t key, const ProfileBlock& block) {
    for (int32_t i = 0; i < kProfileLoadouts; ++i)
        if (block.loadouts[i].key == key) return i;
    return 0;
}

void ApplyProfileLoadout(int32_t key, const ProfileBlock& block, Inventory* playerInventory) {
    if (playerInventory == nullptr) return;
    const ProfileLoadout& loadout = block.loadouts[FindLoadoutIndex(key, block)];
    // Emptying comes before the assignments, so a loadout with only -1 entries leaves the
    // inventory empty.
    PickupSlots_ClearAll(playerInventory);
    for (int32_t pickup : loadout.pickups) {
        if (pickup == -1) continue;
        // Valid indices run from 0 to 1025; -1 was passed over above without a log because it is
        // an ordinary empty place.
        if (pickup < 0 || pickup >= kPickupDatabaseSize) {
            tb::DebugPrintf(
                "ApplyProfileLoadout: pickup index %d of loadout %d is outside the database; skipped\n",
                pickup, loadout.key);
            continue;
        }
        goInventory_AssignPickup(playerInventory, pickup, 0, nullptr, 1); // reason 1: a loadout
    }
    // No second emptying here: the pickups just assigned are the loadout.
}

goClonePose* GetClonePoseController(goGameObject* object) {
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerClonePose)
        return nullptr;
    // The kind test above is what makes this unchecked cast valid.
    return static_cast<goClonePose*>(object->controller);
}

void MarkObjectTransformChanged(goGameObject* object) {
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
}

void CopyObjectTransformNodeTo(const goGameObject* object, goTransformNode* node) {
    node->CopyFrom(object->transform.node);
}

// A null pointer is compared like any other value, so it finds the first null entry in the list.
int32_t IndexInObjectPointerList(const goGameObject* object, const void* pointer) {
    if (object->subObjects == nullptr) return -1;
    for (int32_t i = 0; i < object->subObjectCount; ++i)
        if (object->subObjects[i] == pointer) return i;
    return -1;
}
