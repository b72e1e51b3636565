// The profile's JSON schema: root {"profile": {...}}; entries written only where they differ
// from the record's defaults; every member read through the typed getters.
#include "save/profile.h"

#include "core/system/debug_output.h"
#include "save/detail/profile_services.h"

#include <cmath>
#include <cstring>

namespace {

// Only logs; each caller still has to return false itself, and that false travels up through the
// readers to ProfileJson_ReadProfile.
void Refuse(const char* what) {
    tb::DebugPrintf("Profile: %s; the profile is not read\n", what);
}

// A missing member and a member of another type both come back as null, so callers have one case
// to refuse.
const JsonValue* ArrayMember(const JsonValue& object, const char* name) {
    const JsonValue* value = JsonFindMember(object, name);
    return value != nullptr && value->IsArray() ? value : nullptr;
}

// The defaults tested here are also the ones ProfileJson_BuildUpgrade leaves out and
// ProfileJson_ReadUpgrade fills in: 0 for four fields, -1 for stage. The three places must change
// together, or a value left out on writing comes back as another one on reading.
bool UpgradeIsDefault(const ProfileUpgrade& upgrade) {
    return upgrade.xp == 0 && upgrade.money == 0 && upgrade.shards == 0 && upgrade.flags == 0 &&
           upgrade.stage == -1;
}

void SetClassDefaults(ProfileClass* out) {
    // Clearing the whole record also zeroes the tail of the name, so no stray bytes follow its
    // terminator.
    std::memset(out, 0, sizeof *out);
    // Pickup index 0 is a real index, since ProfileJson_BuildClass writes everything from 0 up; an
    // empty slot therefore has to be -1, which the memset cannot give.
    for (int32_t& pickup : out->pickups) pickup = -1;
}

} // namespace

// Builders.

bool ProfileJson_BuildPickupName(JsonValue& value, JsonPool& allocator, int32_t index) {
    // Pickups go into the file by name and not by number, and ProfileServices_PickupIndex turns
    // the name back into an index on reading. An index without a name leaves the value untouched
    // and returns false, and the caller then drops the entry.
    const char* name = ProfileServices_PickupName(index);
    if (name == nullptr) return false;
    JsonValue_SetString(value, allocator, name);
    return true;
}

void ProfileJson_BuildClass(JsonValue& object, JsonPool& allocator, const ProfileClass& profileClass) {
    JsonValue_SetObject(object);
    JsonAddIntMember(object, allocator, "id", profileClass.id);
    // JSON has no NaN: a money value that is not finite is written as 0.
    JsonAddFloatMember(object, allocator, "money",
                       std::isfinite(profileClass.money) ? profileClass.money : 0.0f);
    // The name is copied and its last byte forced to zero, because the record's array may be full
    // with no terminator and the JSON call takes a C string.
    char name[kProfileClassNameSize];
    std::memcpy(name, profileClass.name, sizeof name);
    name[sizeof name - 1] = '\0';
    JsonAddStringMember(object, allocator, "name", name);
    // The array is added even when it stays empty, since ProfileJson_ReadPickups refuses a class
    // without one.
    JsonValue pickups(rapidjson::kArrayType);
    for (int32_t slot = 0; slot < kProfilePickupSlots; ++slot) {
        const int32_t index = profileClass.pickups[slot];
        // Empty slots leave no gap in the array. With pickups {4, -1, 9} the file gets two names,
        // and the reader finds each slot again from the pickup itself, not from its place in the
        // list.
        if (index < 0) continue;
        JsonValue pickup;
        if (!ProfileJson_BuildPickupName(pickup, allocator, index)) {
            tb::DebugPrintf("Profile: pickup %d of class %d has no name; it is not written\n", index,
                            profileClass.id);
            continue;
        }
        JsonArray_PushBack(pickups, allocator, pickup);
    }
    JsonAddMember(object, allocator, "pickups", pickups);
}

// Writes the name and then only the fields that differ from their defaults: an upgrade with xp 50
// and stage -1 becomes a name and an "xp" of 50. It returns false before touching the object when
// the index has no name, so the caller can drop the entry.
bool ProfileJson_BuildUpgrade(JsonValue& object, JsonPool& allocator, int32_t index,
                              const ProfileUpgrade& upgrade) {
    JsonValue name;
    if (!ProfileJson_BuildPickupName(name, allocator, index)) return false;
    JsonValue_SetObject(object);
    JsonAddMember(object, allocator, "name", name);
    if (upgrade.xp != 0) JsonAddIntMember(object, allocator, "xp", upgrade.xp);
    if (upgrade.money != 0) JsonAddIntMember(object, allocator, "money", upgrade.money);
    if (upgrade.shards != 0) JsonAddIntMember(object, allocator, "shards", upgrade.shards);
    if (upgrade.stage != -1) JsonAddIntMember(object, allocator, "stage", upgrade.stage);
    if (upgrade.flags != 0) JsonAddIntMember(object, allocator, "flags", upgrade.flags);
    return true;
}

void ProfileJson_BuildScore(JsonValue& object, JsonPool& allocator, int32_t score) {
    JsonValue_SetObject(object);
    // A score carries no name in the record, but ProfileJson_ReadScore refuses an entry without
    // one, so a placeholder is written.
    JsonAddStringMember(object, allocator, "name", "?");
    JsonAddIntMember(object, allocator, "score", score);
}

// Writes the contents of the "profile" object. The three arrays are added even when empty, because
// the readers treat a missing array as a broken profile.
void ProfileJson_BuildProfile(JsonValue& object, JsonPool& allocator, const Profile& profile) {
    JsonValue_SetObject(object);
    JsonAddIntMember(object, allocator, "version", profile.version);
    JsonAddIntMember(object, allocator, "last class", profile.lastClass);
    JsonAddIntMember(object, allocator, "tutorial complete", profile.tutorialComplete);
    JsonValue classes(rapidjson::kArrayType);
    for (const ProfileClass& profileClass : profile.classes) {
        // An id of 0 marks an unused record. Skipping it packs the list: classes held at positions
        // 0 and 2 are written as two entries and are read back at positions 0 and 1, so a position
        // is not a lasting identity.
        if (profileClass.id == 0) continue;
        JsonValue entry;
        ProfileJson_BuildClass(entry, allocator, profileClass);
        JsonArray_PushBack(classes, allocator, entry);
    }
    JsonAddMember(object, allocator, "classes", classes);
    JsonValue scores(rapidjson::kArrayType);
    for (int32_t score : profile.scores) {
        // Zero scores are left out as unused places, which also moves later scores forward on the
        // next read.
        if (score == 0) continue;
        JsonValue entry;
        ProfileJson_BuildScore(entry, allocator, score);
        JsonArray_PushBack(scores, allocator, entry);
    }
    JsonAddMember(object, allocator, "scores", scores);
    JsonValue upgrades(rapidjson::kArrayType);
    for (int32_t index = 0; index < kProfileUpgradeCount; ++index) {
        // The array position is the pickup index, and it is lost here when entries are skipped;
        // the name in each entry restores it.
        if (UpgradeIsDefault(profile.upgrades[index])) continue;
        JsonValue entry;
        if (!ProfileJson_BuildUpgrade(entry, allocator, index, profile.upgrades[index])) {
            tb::DebugPrintf("Profile: the upgrade of pickup %d has no pickup name; it is not written\n",
                            index);
            continue;
        }
        JsonArray_PushBack(upgrades, allocator, entry);
    }
    JsonAddMember(object, allocator, "upgrades", upgrades);
}

// Entry readers.

bool ProfileJson_ReadPickup(int32_t* slot, int32_t* index, const JsonValue& value) {
    const char* name = nullptr;
    if (!JsonValue_ToString(&name, value)) {
        Refuse("a class's pickup is not a name");
        return false;
    }
    const int32_t found = ProfileServices_PickupIndex(name);
    // The index is held to the same bound as in ProfileJson_ReadUpgrade, where it subscripts the
    // upgrade array.
    if (found < 0 || found >= kProfileUpgradeCount) {
        tb::DebugPrintf("Profile: the pickup '%s' is not in the pickup database\n", name);
        return false;
    }
    const int32_t at = ProfileServices_PickupSlot(found);
    if (at < 0 || at >= kProfilePickupSlots) {
        tb::DebugPrintf("Profile: the pickup '%s' has no loadout slot below %d\n", name, kProfilePickupSlots);
        return false;
    }
    *slot = at;
    *index = found;
    return true;
}

// Places each pickup in the slot the pickup database gives it, whatever its position in the list.
// If the third name belongs to slot 0, it lands in pickups[0]. Two pickups of one slot are
// accepted and the later one stays. Slots not named keep the caller's value, which
// ProfileJson_ReadClass has set to -1.
bool ProfileJson_ReadPickups(int32_t pickups[kProfilePickupSlots], const JsonValue& classObject) {
    const JsonValue* list = ArrayMember(classObject, "pickups");
    if (list == nullptr) {
        Refuse("a class has no \"pickups\" array");
        return false;
    }
    if (list->Size() > static_cast<uint32_t>(kProfilePickupSlots)) {
        tb::DebugPrintf("Profile: a class lists %u pickups, over %d; the profile is not read\n", list->Size(),
                        kProfilePickupSlots);
        return false;
    }
    for (const JsonValue& entry : list->GetArray()) {
        int32_t slot = -1, index = -1;
        if (!ProfileJson_ReadPickup(&slot, &index, entry)) return false;
        pickups[slot] = index;
    }
    return true;
}

bool ProfileJson_ReadClass(ProfileClass* out, const JsonValue& object) {
    if (!object.IsObject()) {
        Refuse("a class is not an object");
        return false;
    }
    // Defaults come first, since a missing name or money is accepted and the pickup reader fills
    // only the slots it finds.
    SetClassDefaults(out);
    const char* name = nullptr;
    if (JsonGetStringMember(&name, object, "name")) {
        // One byte is kept for the terminator, so a longer name is cut and not refused.
        const size_t length = strnlen(name, kProfileClassNameSize - 1);
        std::memcpy(out->name, name, length);
        out->name[length] = '\0';
    }
    if (!JsonGetIntMember(&out->id, object, "id")) {
        Refuse("a class has no integer \"id\"");
        return false;
    }
    float money = 0.0f;
    if (JsonGetFloatMember(&money, object, "money")) out->money = money;
    return ProfileJson_ReadPickups(out->pickups, object);
}

// The name is required because it gives the array index; each number is optional and falls back to
// its default. The index is checked here, so ProfileJson_ReadUpgrades can use it as a subscript
// without a test of its own.
bool ProfileJson_ReadUpgrade(int32_t* index, ProfileUpgrade* upgrade, const JsonValue& object) {
    const char* name = nullptr;
    if (!JsonGetStringMember(&name, object, "name")) {
        Refuse("an upgrade has no \"name\"");
        return false;
    }
    const int32_t found = ProfileServices_PickupIndex(name);
    if (found < 0 || found >= kProfileUpgradeCount) {
        tb::DebugPrintf("Profile: the upgrade of '%s' names no pickup below %d\n", name,
                        kProfileUpgradeCount);
        return false;
    }
    *index = found;
    upgrade->xp = JsonGetI32(object, "xp", 0);
    upgrade->money = JsonGetI32(object, "money", 0);
    upgrade->shards = JsonGetI32(object, "shards", 0);
    upgrade->stage = JsonGetI32(object, "stage", -1);
    upgrade->flags = JsonGetI32(object, "flags", 0);
    return true;
}

bool ProfileJson_ReadScore(int32_t* out, const JsonValue& object) {
    const char* name = nullptr;
    int32_t score = 0;
    if (!JsonGetStringMember(&name, object, "name") || !JsonGetIntMember(&score, object, "score"))
        return false;
    *out = score;
    return true;
}

// Array readers.

bool ProfileJson_ReadClasses(ProfileClass classes[kProfileClassCount], const JsonValue& profileObject) {
    const JsonValue* list = ArrayMember(profileObject, "classes");
    if (list == nullptr) {
        Refuse("there is no \"classes\" array");
        return false;
    }
    // The size is checked before the loop because the entry's position is the subscript into the
    // fixed array.
    if (list->Size() > static_cast<uint32_t>(kProfileClassCount)) {
        tb::DebugPrintf("Profile: %u classes, over %d; the profile is not read\n", list->Size(),
                        kProfileClassCount);
        return false;
    }
    for (uint32_t i = 0; i < list->Size(); ++i) {
        // Each class is read into a local first, so a refused one never reaches the array; the
        // classes before it have been stored by then.
        ProfileClass entry;
        if (!ProfileJson_ReadClass(&entry, (*list)[i])) return false;
        classes[i] = entry;
    }
    return true;
}

bool ProfileJson_ReadScores(int32_t scores[kProfileScoreCount], const JsonValue& profileObject) {
    const JsonValue* list = ArrayMember(profileObject, "scores");
    if (list == nullptr) {
        Refuse("there is no \"scores\" array");
        return false;
    }
    // A score entry that does not read keeps its 0: scores never cost the rest of the profile.
    int32_t taken = 0;
    for (const JsonValue& entry : list->GetArray()) {
        if (taken == kProfileScoreCount) {
            tb::DebugPrintf("Profile: scores past the first %d are passed over\n", kProfileScoreCount);
            break;
        }
        // A failed read leaves the element alone, so the promised 0 relies on the caller having
        // zeroed the array. The place is used up all the same: a bad second entry leaves scores[1]
        // alone and the third goes to scores[2].
        if (!ProfileJson_ReadScore(&scores[taken], entry))
            tb::DebugPrintf("Profile: score %d is not {\"name\", \"score\"}; it stays 0\n", taken);
        ++taken;
    }
    return true;
}

bool ProfileJson_ReadUpgrades(ProfileUpgrade upgrades[kProfileUpgradeCount], const JsonValue& profileObject) {
    const JsonValue* list = ArrayMember(profileObject, "upgrades");
    if (list == nullptr) {
        Refuse("there is no \"upgrades\" array");
        return false;
    }
    if (list->Size() > static_cast<uint32_t>(kProfileUpgradeCount)) {
        tb::DebugPrintf("Profile: %u upgrades, over %d; the profile is not read\n", list->Size(),
                        kProfileUpgradeCount);
        return false;
    }
    // Only listed upgrades are assigned, so the caller must pass an array that already holds the
    // defaults, stage -1 included. If a pickup is listed twice, the later entry replaces the
    // earlier one whole.
    for (const JsonValue& entry : list->GetArray()) {
        int32_t index = -1;
        ProfileUpgrade upgrade{};
        if (!ProfileJson_ReadUpgrade(&index, &upgrade, entry)) return false;
        upgrades[index] = upgrade;
    }
    return true;
}

// Fills the record in place and stops at the first refusal, so after false it may be partly filled
// and must not be used as a profile.
bool ProfileJson_ReadProfile(Profile* profile, const JsonValue& object) {
    if (!JsonGetIntMember(&profile->version, object, "version")) {
        Refuse("there is no integer \"version\"");
        return false;
    }
    if (!JsonGetIntMember(&profile->lastClass, object, "last class")) {
        Refuse("there is no integer \"last class\"");
        return false;
    }
    // The result is ignored on purpose of tolerance: a profile without this member is still read.
    JsonGetIntMember(&profile->tutorialComplete, object, "tutorial complete");
    if (!ProfileJson_ReadClasses(profile->classes, object) ||
        !ProfileJson_ReadScores(profile->scores, object) ||
        !ProfileJson_ReadUpgrades(profile->upgrades, object))
        return false;
    const int32_t current = ProfileServices_Version();
    // Any other version is refused, newer or older; there is no conversion step.
    if (profile->version != current) {
        tb::DebugPrintf("Profile: version %d, not the current %d; the profile is not read\n",
                        profile->version, current);
        return false;
    }
    return true;
}
