// Resource kinds and their paths: a resource is named by a base name and a kind, and the kind
// fixes the folder under the mount root and the extension. Resource names come from data, so
// they must be relative and free of ".." components; anything else is refused (logged, empty
// result). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

/// One kind per call; values are bits.
enum eWadResourceKind : uint32_t {
    kWRK_Wad = 0x2,
    kWRK_Cinematic = 0x4,
    kWRK_TexturePack = 0x8,
    kWRK_TexturePackToc = 0x10,
    kWRK_Ls = 0x20,
    kWRK_LodPack = 0x40,
    kWRK_LodPackToc = 0x80,
    kWRK_Ss = 0x100,
    kWRK_As = 0x200,
    kWRK_Dcb = 0x400,
    kWRK_SoundBank = 0x800,
    kWRK_Debug = 0x1000,
    kWRK_WaypointDb = 0x4000,
    kWRK_WaypointSm = 0x8000,
    kWRK_VoiceSoundBank = 0x10000,
};

struct WadResourceKindRow {
    uint32_t kind;
    const char* folder;
    const char* extension;
};

/// The kinds with a folder and extension of their own (not kWRK_VoiceSoundBank).
const WadResourceKindRow* wadResourceKindTable(size_t* count);

/// The path of resource `name` of `kind`; kinds outside the table take the plain-path rule.
/// False, with the destination empty, for a name that is empty, absolute, a "/host/" name,
/// has a drive letter or a ".." component, or a path that does not fit.
bool wadBuildResourcePath(const char* name, char* destination, size_t destinationLength, uint32_t kind);
/// The path of a sound bank of the current voice language.
bool wadSoundBankFolderPath(const char* name, char* destination, size_t destinationLength);
/// Where the voice-language folder name ("english(us)") comes from: the language list, once it
/// is installed; "" until then. Main thread, at start-up.
void wadSetVoiceLanguageFolderSource(const char* (*folder)());
/// A host-absolute or "/host/" name unchanged; any other name under "exec" below the mount
/// root. For trusted callers: host paths pass. False when it does not fit or has "..".
bool wadBuildPlainPath(char* destination, size_t destinationLength, const char* name);
