/*
 * Calls an object's script when a weapon sticks in it or comes out, and keeps one global record of
 * the embed for saving and restoring. The embed hook stores the object's serialised reference,
 * which the write function puts into the save section; the read function turns such a reference
 * back into an object id in the saved state. A state handed over by the weapon code waits as
 * pending until an axe exists, and is then passed to the restore service. Reading a section drops
 * the pending mark, so a state meant to be restored is set after the read.
 */
#include "lua/api/world/axe_embed.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "lua/api/world/world_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_object_ref.h"

#include <cstring>

namespace {

// Two halves that do not feed each other: the reference bytes and length are what gets written,
// while the saved state and its pending mark are what gets restored. A length of 0 means no
// reference.
struct AxeEmbedRecord {
    uint8_t reference[kAxeEmbedReferenceBytes];
    uint32_t referenceLength;
    SavedAxeEmbedState saved;
    uint8_t pending;
};

AxeEmbedRecord g_record{};
// Any entry may be null; the code tests each one before calling it.
AxeEmbedServices g_axeServices{};

goGameObject* CreatureObjectOf(goSoldier* creature) {
    return creature != nullptr ? creature->gameObject : nullptr;
}

// Goes through memcpy because the section's words follow a single flag byte and so need not be
// aligned. The bytes are in the machine's own order, as in Get32.
void Put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

uint32_t Get32(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}

void Ignore(const char* why, uint32_t length) {
    tb::DebugPrintf("thrown axe: the embed section of %u bytes is ignored (%s)\n", length, why);
}

} // namespace

void AxeEmbed_SetServices(const AxeEmbedServices* services) {
    g_axeServices = services != nullptr ? *services : AxeEmbedServices{};
}

void* FindPlayerAxe() {
    return g_axeServices.findPlayerAxe != nullptr ? g_axeServices.findPlayerAxe() : nullptr;
}

bool WeaponEmbedHooks_OnEmbed(goGameObject* object, goGameObject* other, goSoldier* creature,
                              bool embedReport) {
    // With the flag clear the reference kept from an earlier embed also stays.
    if (!embedReport) return false;
    uint32_t length = 0;
    if (GameObjectId_Serialize(GameObjectId_Of(object), g_record.reference, kAxeEmbedReferenceBytes,
                               &length)) {
        g_record.referenceLength = length;
    } else {
        tb::DebugPrintf("thrown axe: the embed reference does not fit its %u bytes; none is kept\n",
                        kAxeEmbedReferenceBytes);
        // Otherwise the length of the previous embed would still describe the buffer the
        // serialiser was just given.
        AxeEmbedRecord_ClearReference();
    }
    goGameObject* const arguments[] = {CreatureObjectOf(creature), other};
    return WorldHooks_CallObjectHook(object, "OnWeaponEmbed", arguments, 2);
}

void WeaponEmbedHooks_OnUnembed(goGameObject* object, goGameObject* other, goSoldier* creature,
                                bool embedReport) {
    if (!embedReport || object == nullptr) return;
    // The two missing services count differently: without playerPresent there is taken to be no
    // player and the call ends, without quittingToMenu the game is taken not to be quitting.
    if (g_axeServices.playerPresent == nullptr || !g_axeServices.playerPresent()) return;
    if (g_axeServices.quittingToMenu != nullptr && g_axeServices.quittingToMenu()) return;
    LuaSubObjectClient* subObject = nullptr;
    if (LuaFindGameObjectClient(object, &subObject) == nullptr) return;
    // The weapon is out of the object, so a state still waiting must not be restored by a later
    // AxeEmbedRecord_RestorePending.
    g_record.pending = 0;
    goGameObject* const arguments[] = {CreatureObjectOf(creature), other};
    (void)WorldHooks_CallObjectHook(object, "OnWeaponUnembed", arguments, 2);
}

void AxeEmbedRecord_ClearReference() {
    g_record.referenceLength = 0;
    g_record.reference[0] = 0;
}

const uint8_t* AxeEmbedRecord_Reference(uint32_t* length) {
    *length = g_record.referenceLength;
    return g_record.reference;
}

bool AxeEmbedRecord_IsEmbedTarget(uint64_t objectId) {
    // The waiting state is asked first, as it can name a target before any axe exists.
    if (g_record.pending != 0 && g_record.saved.embedTarget == objectId) return true;
    void* axe = FindPlayerAxe();
    return axe != nullptr && g_axeServices.axeEmbedTarget != nullptr &&
           g_axeServices.axeEmbedTarget(axe) == objectId;
}

uint32_t AxeEmbedRecord_Write(uint8_t* buffer, uint32_t capacity) {
    const bool hasAxe = FindPlayerAxe() != nullptr;
    const uint32_t n = g_record.referenceLength <= kAxeEmbedReferenceBytes ? g_record.referenceLength : 0;
    // The full length is known before a byte is written. With an axe and a 20-byte reference it is
    // 1 + 4 + 240 + 4 + 20 = 269, without an axe 25.
    const uint32_t length = 1 + (hasAxe ? 4 + kAxeEmbedBlockBytes : 0) + 4 + n;
    // A null buffer must also answer more than the capacity: with a length of 25 and a capacity of
    // 100 it answers 101.
    if (buffer == nullptr || length > capacity) return length > capacity ? length : capacity + 1;
    uint32_t at = 0;
    buffer[at++] = hasAxe ? 1 : 0;
    if (hasAxe) {
        Put32(buffer + at, kAxeEmbedBlockBytes);
        at += 4;
        std::memset(buffer + at, 0, kAxeEmbedBlockBytes);
        at += kAxeEmbedBlockBytes;
    }
    Put32(buffer + at, n);
    at += 4;
    if (n != 0) std::memcpy(buffer + at, g_record.reference, n);
    return at + n;
}

bool AxeEmbedRecord_ApplyReference(const uint8_t* reference, uint32_t length) {
    if (reference == nullptr || length == 0 || length > kAxeEmbedReferenceBytes) return false;
    uint64_t id = 0;
    uint32_t used = 0;
    // Id 0 names no object. On any failure the old target stays, and success does not set the
    // pending mark.
    if (!GameObjectId_Deserialize(reference, length, &id, &used) || id == 0) return false;
    g_record.saved.embedTarget = id;
    return true;
}

bool AxeEmbedRecord_Read(const uint8_t* buffer, uint32_t length) {
    // Dropped before any check, so an empty or bad section clears it too.
    g_record.pending = 0;
    if (length == 0) return true;
    if (buffer == nullptr) return false;
    uint32_t at = 1;
    if (buffer[0] != 0) {
        if (length <= 4) return true; // an axe flag with nothing behind it
        const uint32_t block = Get32(buffer + 1);
        // Compared by subtraction because 5 + block could wrap for a huge block; length is at
        // least 5 here. For 269 bytes and a block of 240, 240 <= 264 holds and reading goes on at
        // 245.
        if (block > length - 5) {
            Ignore("its axe block leaves the section", length);
            return false;
        }
        at = 5 + block;
    }
    // The subtraction cannot wrap: at is 1 in a section of at least one byte, or 5 + block, which
    // was just checked against the length.
    if (length - at < 4) {
        Ignore("it has no reference length", length);
        return false;
    }
    const uint32_t n = Get32(buffer + at);
    at += 4;
    if (n > kAxeEmbedReferenceBytes || n > length - at) {
        Ignore("its reference leaves the section or passes 256 bytes", length);
        return false;
    }
    // A reference that names no object does not make the section bad; the target just stays as it
    // was.
    if (n != 0) (void)AxeEmbedRecord_ApplyReference(buffer + at, n);
    return true;
}

void AxeEmbedRecord_SetSavedState(const SavedAxeEmbedState& state) {
    // Replaces the whole state, including a target set earlier by AxeEmbedRecord_ApplyReference.
    g_record.saved = state;
    g_record.pending = 1;
}

const SavedAxeEmbedState& AxeEmbedRecord_SavedState() {
    return g_record.saved;
}

bool AxeEmbedRecord_IsPending() {
    return g_record.pending != 0;
}

void AxeEmbedRecord_ClearPending() {
    g_record.pending = 0;
}

void AxeEmbedRecord_Restore() {
    void* axe = FindPlayerAxe();
    if (axe == nullptr) return;
    if (g_axeServices.restoreAxe != nullptr) g_axeServices.restoreAxe(axe, g_record.saved);
    g_record.pending = 0;
}

void AxeEmbedRecord_RestorePending() {
    if (g_record.pending == 0) return;
    AxeEmbedRecord_Restore(); // without an axe the state keeps waiting
}

void AxeEmbedRecord_Reset() {
    // Only the record is cleared; the services stay installed.
    g_record = AxeEmbedRecord{};
}
