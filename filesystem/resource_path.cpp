/*
 * Turns a resource name and a kind into a host path by putting the kind's folder before the name
 * and its extension after it. wadBuildResourcePath refuses names that are not relative, then tries
 * the table, the voice sound banks and the plain-path rule in that order. The folder of the voice
 * banks is asked for at each call through an installed function, the one piece of shared state
 * here. The destination is emptied first, so an early refusal leaves no old path behind.
 */
#include "filesystem/resource_path.h"

#include "core/system/debug_output.h"
#include "filesystem/host_path.h"
#include "filesystem/mount.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

constexpr const char* kPackageFolder = "exec\\wad\\PC_LE\\";
constexpr const char* kSoundBankFolder = "exec\\wad\\PC_LE\\soundbanks\\";

using VoiceFolderSource = const char* (*)();
// While this is null the setting counts as "", and voice banks resolve to the sound bank folder
// itself.
constinit VoiceFolderSource g_voiceFolder = nullptr;

// Kinds are compared for equality, not as a mask, so two bits combined match no row. Rows with an
// empty extension expect the name to bring its own.
constexpr WadResourceKindRow kKinds[] = {
    {kWRK_Wad, kPackageFolder, ".wad"},
    {kWRK_Cinematic, "exec\\cinematics\\", ""},
    {kWRK_TexturePack, kPackageFolder, ".texpack"},
    {kWRK_TexturePackToc, kPackageFolder, ".texpack.toc"},
    {kWRK_Ls, kPackageFolder, ".ls"},
    {kWRK_LodPack, kPackageFolder, ".lodpack"},
    {kWRK_LodPackToc, kPackageFolder, ".lodpack.toc"},
    {kWRK_Ss, kPackageFolder, ".ss"},
    {kWRK_As, kPackageFolder, ".as"},
    {kWRK_Dcb, "exec\\dc\\PC_LE\\", ".dcb"},
    {kWRK_SoundBank, kSoundBankFolder, ".sbp"},
    {kWRK_Debug, "exec\\debug\\", ""},
    {kWRK_WaypointDb, kPackageFolder, ".wypdb"},
    {kWRK_WaypointSm, kPackageFolder, ".wypsm"},
};

bool IsRelativeResourceName(const char* name) {
    return name != nullptr && name[0] != '\0' && name[0] != '/' && name[0] != '\\' &&
           !HostPath_HasDrive(name) && !HostPath_HasParentComponent(name);
}

// A destination of length 0 has no room even for the terminator and is left untouched.
void Clear(char* destination, size_t length) {
    if (length > 0) destination[0] = '\0';
}

} // namespace

const WadResourceKindRow* wadResourceKindTable(size_t* count) {
    *count = std::size(kKinds);
    return kKinds;
}

bool wadBuildResourcePath(const char* name, char* destination, size_t destinationLength, uint32_t kind) {
    Clear(destination, destinationLength);
    if (!IsRelativeResourceName(name)) {
        tb::DebugPrintf("wadBuildResourcePath: refused resource name '%.200s'\n",
                        name != nullptr ? name : "");
        return false;
    }
    for (const WadResourceKindRow& row : kKinds)
        if (row.kind == kind)
            return sysBuildHostPath(destination, destinationLength, row.folder, name, row.extension);
    if (kind == kWRK_VoiceSoundBank) return wadSoundBankFolderPath(name, destination, destinationLength);
    return wadBuildPlainPath(destination, destinationLength, name);
}

bool wadSoundBankFolderPath(const char* name, char* destination, size_t destinationLength) {
    Clear(destination, destinationLength);
    const char* setting = g_voiceFolder != nullptr ? g_voiceFolder() : "";
    if (setting == nullptr) setting = "";
    char folder[kMountPathSize];
    int written;
    if (HostPath_IsAbsolute(setting)) {
        written = std::snprintf(folder, sizeof folder, "%s", setting);
    } else {
        // kSoundBankFolder already ends in a separator, so one at the front of the setting is
        // dropped: "\english(us)" becomes "exec\wad\PC_LE\soundbanks\english(us)".
        if (setting[0] == '\\' || setting[0] == '/') ++setting;
        written = std::snprintf(folder, sizeof folder, "%s%s", kSoundBankFolder, setting);
    }
    // snprintf answers the length it wanted to write, so a value at or above the buffer size means
    // a cut-off folder, which could name a different place.
    if (written < 0 || static_cast<size_t>(written) >= sizeof folder) return false;
    return sysBuildHostPath(destination, destinationLength, folder, name, ".sbp");
}

bool wadBuildPlainPath(char* destination, size_t destinationLength, const char* name) {
    Clear(destination, destinationLength);
    if (name == nullptr || HostPath_HasParentComponent(name)) return false;
    if (HostPath_IsAbsolute(name) || HostPath_StartsWithNoCase(name, "/host/")) {
        size_t length = std::strlen(name);
        // Equal lengths fail as well, since the terminator needs a byte: a name of 10 characters
        // takes a destination of 11.
        if (length >= destinationLength) return false;
        std::memcpy(destination, name, length + 1);
        return true;
    }
    // A leading '/' marks a host path on this platform, so the folder is written without one.
    return sysBuildHostPath(destination, destinationLength, "exec", name, "");
}

void wadSetVoiceLanguageFolderSource(const char* (*folder)()) {
    g_voiceFolder = folder;
}
