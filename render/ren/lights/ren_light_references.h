// Texture names of light components: a name starting "CRT_" names a custom render target by
// the GUID text after the prefix; the field and the GUID wait in a table of 16 and are filled
// every frame from the target registry (its texture while the target exists and is ready, else
// null). Any other name is looked up once. Main thread, during the light server's update.
//
//   renLightServer_ResolveTextureName(&client->projector, data->ProjectorTextureFilename);
//   renLightServer_ResolveCrtReferences();          // once a frame
//   renLightServer_RemoveCrtReferencesIn(client, sizeof *client);   // before it goes
#pragma once

#include "core/text/guid.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kRenCrtReferenceCapacity = 16;
constexpr char kRenCrtPrefix[] = "CRT_";

struct renCrtReference {
    const void** field;
    Guid guid;
};

/// Strict: "CRT_" at position 0, then exactly the 36-character 8-4-4-4-12 hex text (either
/// case) and nothing after it. False (guid unchanged) for anything else.
bool renParseCrtName(const char* name, Guid* guid);

/// Fills `field` from `name`: a "CRT_" name becomes a pending reference (its field null until
/// resolved); an unparsable "CRT_" name is refused with a log and leaves null; any other
/// non-empty name is looked up at once (null when absent). Null and empty names give null.
void renLightServer_ResolveTextureName(const void** field, const char* name);
/// Appends a pending reference; false (counted, logged once a frame) when the table is full.
bool renLightServer_AddCrtReference(const Guid& guid, const void** field);
/// Withdraws the reference whose field is `field` (the last entry takes its place).
void renLightServer_RemoveCrtReference(const void** field);
/// Withdraws every reference whose field lies inside [owner, owner + bytes).
void renLightServer_RemoveCrtReferencesIn(const void* owner, size_t bytes);
void renLightServer_ClearCrtReferences();
int32_t renLightServer_CrtReferenceCount();
const renCrtReference* renLightServer_CrtReferenceAt(int32_t index);
/// References refused because the table was full, since the last clear.
uint32_t renLightServer_CrtReferencesRefused();
/// Fills every pending field from the registry; entries stay pending.
void renLightServer_ResolveCrtReferences();
/// The texture the registry gives for `guid`: colour target 0 of the entry's target while its
/// owner is active and that target exists, else null.
const void* renLightServer_CrtTexture(const Guid& guid);
