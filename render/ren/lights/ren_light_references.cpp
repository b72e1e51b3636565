/*
 * Turns texture names into pointers stored in caller-owned fields, either at once through the wad
 * lookup or, for render target names, again on every resolve. The second kind lives in one static
 * table of field addresses, and each resolve writes through those addresses. An owner must
 * therefore withdraw its fields before its memory goes. Removal moves the last entry into the gap,
 * so indexes and order hold only until the next removal.
 */
#include "render/ren/lights/ren_light_references.h"

#include "core/system/debug_output.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "resources/wad_lookup.h"

#include <cstring>

namespace renlightrefs {

struct References {
    renCrtReference entries[kRenCrtReferenceCapacity];
    int32_t count = 0;
    uint32_t refused = 0;
    bool loggedFull = false;
};

References& Table() {
    static References table;
    return table;
}

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Takes only characters IsHex accepted. The two tests lean on ASCII order, digits before capitals
// before small letters: 'B' passes both and gives 1 + 10 = 11.
uint32_t HexValue(char c) {
    if (c <= '9') return uint32_t(c - '0');
    if (c >= 'a') return uint32_t(c - 'a' + 10);
    return uint32_t(c - 'A' + 10);
}

} // namespace renlightrefs

bool renParseCrtName(const char* name, Guid* guid) {
    if (!name || std::strncmp(name, kRenCrtPrefix, 4) != 0) return false;
    const char* text = name + 4;
    uint32_t words[4] = {};
    int digits = 0;
    for (size_t i = 0; i < kGuidTextLength; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
            continue;
        }
        if (!renlightrefs::IsHex(c)) return false; // also stops at the terminator
        // `digits` counts hex digits without the dashes, so eight fill each word, first digit
        // highest. The groups "1234-5678" after the first dash are digits 8 to 15 and make
        // words[1] 0x12345678.
        words[digits / 8] = (words[digits / 8] << 4) | renlightrefs::HexValue(c);
        ++digits;
    }
    if (text[kGuidTextLength] != '\0') return false;
    *guid = Guid{words[0], words[1], words[2], words[3]};
    return true;
}

void renLightServer_ResolveTextureName(const void** field, const char* name) {
    *field = nullptr;
    if (!name || !name[0]) return;
    if (std::strncmp(name, kRenCrtPrefix, 4) == 0) {
        Guid guid;
        if (!renParseCrtName(name, &guid)) {
            tb::DebugPrintf("Light texture \"%.80s\": not a custom render target name; no texture\n", name);
            return;
        }
        renLightServer_AddCrtReference(guid, field);
        return;
    }
    *field = wadLookupByName(name);
}

bool renLightServer_AddCrtReference(const Guid& guid, const void** field) {
    renlightrefs::References& t = renlightrefs::Table();
    if (t.count >= kRenCrtReferenceCapacity) {
        ++t.refused;
        if (!t.loggedFull) {
            t.loggedFull = true;
            tb::DebugPrintf(
                "Light textures: more than %d custom render target references; the rest stay empty\n",
                kRenCrtReferenceCapacity);
        }
        return false;
    }
    t.entries[t.count++] = {field, guid};
    return true;
}

void renLightServer_RemoveCrtReference(const void** field) {
    renlightrefs::References& t = renlightrefs::Table();
    for (int32_t i = 0; i < t.count; ++i) {
        if (t.entries[i].field == field) {
            t.entries[i] = t.entries[--t.count];
            return;
        }
    }
}

void renLightServer_RemoveCrtReferencesIn(const void* owner, size_t bytes) {
    renlightrefs::References& t = renlightrefs::Table();
    const auto begin = reinterpret_cast<uintptr_t>(owner);
    for (int32_t i = 0; i < t.count;) {
        const auto at = reinterpret_cast<uintptr_t>(t.entries[i].field);
        // Comparing the distance from `begin` avoids forming begin + bytes, which could wrap.
        if (at >= begin && at - begin < bytes) {
            // `i` stays put here, because the entry moved into this place has not been tested yet.
            t.entries[i] = t.entries[--t.count];
        } else {
            ++i;
        }
    }
}

void renLightServer_ClearCrtReferences() {
    renlightrefs::References& t = renlightrefs::Table();
    std::memset(t.entries, 0, sizeof t.entries);
    t.count = 0;
    t.refused = 0;
    t.loggedFull = false;
}

int32_t renLightServer_CrtReferenceCount() {
    return renlightrefs::Table().count;
}

const renCrtReference* renLightServer_CrtReferenceAt(int32_t index) {
    const renlightrefs::References& t = renlightrefs::Table();
    return index >= 0 && index < t.count ? &t.entries[index] : nullptr;
}

uint32_t renLightServer_CrtReferencesRefused() {
    return renlightrefs::Table().refused;
}

const void* renLightServer_CrtTexture(const Guid& guid) {
    const customRT::ClientParm* target = CustomTargetRegistry_FindActive(guid);
    // Bit 0 of madeMask stands for texture 0, the one returned below.
    if (!target || !(target->madeMask & 1u)) return nullptr;
    return &target->textures[0].texture;
}

void renLightServer_ResolveCrtReferences() {
    renlightrefs::References& t = renlightrefs::Table();
    // Rearms the table-full message, which limits it to one between two resolves.
    t.loggedFull = false;
    // Written even when the result is null, so a field lets go of a target that has disappeared.
    for (int32_t i = 0; i < t.count; ++i) *t.entries[i].field = renLightServer_CrtTexture(t.entries[i].guid);
}
