/*
 * Keeps one profile record in memory, loads and saves it as JSON, and holds a small state machine
 * that Profile_Update steps back to idle. A load tries the user file, then the default file, then
 * the built-in defaults. Edits set a dirty flag that Profile_SaveIfChanged acts on. Reads and
 * writes share one allocator count and one pair of text buffers, so they must not overlap.
 * Services go in first, because the version they give is part of the user file's name. A separate
 * fixed table maps object handles to action blocks.
 */
#include "save/profile.h"

#include "core/system/assert.h"
#include "core/system/byte_stream.h"
#include "core/system/debug_output.h"
#include "filesystem/host_path.h"
#include "filesystem/resource_path.h"
#include "gameobjects/go_pool.h"
#include "platform/save/save_data.h"
#include "save/detail/profile_services.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

ProfileServices g_profileServices{};

// The file work is finished before io leaves idle; io only holds the outcome back until
// Profile_Update reports it. While it is not idle, Profile_BeginLoad and both guarded saves
// refuse.
struct ProfileState {
    int32_t io = kProfileIdle;
    // Shared by loads and saves: Profile_Update judges a pending load by whatever outcome was
    // stored here last.
    int32_t result = kProfileResultNone;
    bool loaded = false;
    bool dirty = false;
    bool changeMark = false;
    // Borrowed from the caller of Profile_BeginLoad, so it must stay alive until Profile_Update
    // fills it in and drops it.
    ProfileLoadStatus* status = nullptr;
};
ProfileState g_state;
Profile g_profile;
// Parsing fills this record first, so a file refused halfway never leaves a mix of old and new
// values in the caller's record.
Profile g_readScratch; // main thread: kept off the stack
char g_folder[PATH_MAX] = {};
char g_contentSet[kProfileContentSetSize] = "none";

// The last text and the one a read fills; they change places when the read succeeds.
alignas(16) char g_textCopies[2][kProfileTextCopySize];
int32_t g_textCopyIndex = 0;
size_t g_textCopyLength = 0;

struct BlockEntry {
    uint64_t handle;
    const dc::tActionBlock* block; // null: free
};
// Entries never move, so the index handed out by BlockRegistry_Add stays good until that entry is
// removed or the table is cleared.
BlockEntry g_blocks[kBlockRegistryCount];

// The profile's own allocator: the C heap, with a count of its blocks so a document that
// outlives its pop is caught.
struct ProfileArena {
    int64_t blocks = 0;
};
ProfileArena g_arena;

void* ArenaAllocate(void* context, size_t size) {
    void* block = std::malloc(size);
    // A failed malloc is not counted, as no block exists to be freed later.
    if (block != nullptr) ++static_cast<ProfileArena*>(context)->blocks;
    return block;
}
void ArenaFree(void* context, void* block) {
    --static_cast<ProfileArena*>(context)->blocks;
    std::free(block);
}
void ArenaRelease(void* context) {
    // One count serves every document, so the check holds only because each read or write frees
    // its document before the next one begins.
    const int64_t left = static_cast<ProfileArena*>(context)->blocks;
    TB_ASSERT(left == 0, "the profile allocator is released with %lld blocks in use",
              static_cast<long long>(left));
}
// The functions take their context as a bare pointer and cast it back to ProfileArena, so this
// table must be paired with &g_arena.
constexpr ThreadAllocatorTable kProfileAllocator = {nullptr, &ArenaAllocate, nullptr, &ArenaFree,
                                                    &ArenaRelease};

char* TextCopy() {
    return g_textCopies[g_textCopyIndex];
}

char* SpareCopy() {
    return g_textCopies[1 - g_textCopyIndex];
}

/// The spare buffer holding `length` bytes of text becomes the kept copy.
void KeepSpare(size_t length) {
    // Needs `length` below kProfileTextCopySize to have room for the NUL; both writers get a
    // buffer one byte shorter for that reason.
    SpareCopy()[length] = '\0';
    g_textCopyIndex = 1 - g_textCopyIndex;
    g_textCopyLength = length;
}

bool SaveFolder(char* out, size_t size) {
    // A folder that was set wins over the container's; a result as long as `size` or longer means
    // it was cut, and counts as failure.
    if (g_folder[0] != '\0') return std::snprintf(out, size, "%s", g_folder) < static_cast<int>(size);
    const char* container = SaveData_GetPath();
    // Without a set folder, the container's path is cut at its last slash: "/a/b/c" gives "/a/b".
    // A path whose only slash comes first gives an empty folder, which Profile_BuildPath refuses.
    const char* slash = container != nullptr ? std::strrchr(container, '/') : nullptr;
    if (slash == nullptr || static_cast<size_t>(slash - container) >= size) return false;
    std::memcpy(out, container, static_cast<size_t>(slash - container));
    out[slash - container] = '\0';
    return true;
}

bool ReadDefault() {
    char path[PATH_MAX];
    return Profile_BuildPath(path, sizeof path, false) && Profile_ReadFile(&g_profile, path);
}

bool IsWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

// Services.

void Profile_SetServices(const ProfileServices& services) {
    g_profileServices = services;
}

// Without the service the version is 0, and the user file is then named
// "profile.user.0.sp.none.json" under the default content set.
int32_t ProfileServices_Version() {
    return g_profileServices.profileVersion != nullptr ? g_profileServices.profileVersion() : 0;
}
int32_t ProfileServices_PickupIndex(const char* name) {
    return g_profileServices.pickupIndexByName != nullptr && name != nullptr
               ? g_profileServices.pickupIndexByName(name)
               : -1;
}
const char* ProfileServices_PickupName(int32_t index) {
    return g_profileServices.pickupName != nullptr ? g_profileServices.pickupName(index) : nullptr;
}
int32_t ProfileServices_PickupSlot(int32_t index) {
    return g_profileServices.pickupSlot != nullptr ? g_profileServices.pickupSlot(index) : -1;
}
void ProfileServices_Send343(uint8_t value) {
    if (g_profileServices.sendEvent343 != nullptr) g_profileServices.sendEvent343(value);
}

// The record.

void Profile_SetDefaults(Profile* profile) {
    // Zero is right for all but the fields below: 0 is a usable pickup index, so an empty slot has
    // to be -1.
    std::memset(profile, 0, sizeof *profile);
    profile->version = -1;
    for (ProfileClass& profileClass : profile->classes)
        for (int32_t& pickup : profileClass.pickups) pickup = -1;
    for (ProfileUpgrade& upgrade : profile->upgrades) upgrade.stage = -1;
}

Profile& Profile_Get() {
    return g_profile;
}

// The flag is set by the call, not by the write: a pointer kept past a successful save changes the
// record without making it dirty again. Ask for it anew for each change.
Profile* Profile_GetForChange() {
    g_state.dirty = true;
    return &g_profile;
}

void Profile_MarkChanged() {
    g_state.changeMark = true;
    g_state.dirty = true;
}

// Files.

bool Profile_SetFolder(const char* folder) {
    if (folder == nullptr) folder = "";
    const size_t length = strnlen(folder, sizeof g_folder);
    // strnlen stops at the buffer's size, so this also catches a text with no NUL in range, and
    // the copy below can take length + 1 bytes.
    if (length >= sizeof g_folder) {
        tb::DebugPrintf("Profile: the profile folder is over %zu characters; it is not used\n",
                        sizeof g_folder - 1);
        return false;
    }
    std::memcpy(g_folder, folder, length + 1);
    return true;
}

bool Profile_SetContentSet(const char* word) {
    if (word == nullptr) word = kProfileDefaultContentSet;
    const size_t length = strnlen(word, kProfileContentSetSize);
    bool plain = length > 0 && length < kProfileContentSetSize;
    // The word becomes part of a file name; refusing slashes and dots keeps it from changing the
    // folder or the extension.
    for (size_t i = 0; plain && i < length; ++i) plain = IsWordCharacter(word[i]);
    if (!plain) {
        tb::DebugPrintf("Profile: the content-set word must be 1 to %zu letters, digits or '_'; '%s' stays\n",
                        kProfileContentSetSize - 1, g_contentSet);
        return false;
    }
    std::memcpy(g_contentSet, word, length + 1);
    return true;
}

const char* Profile_ContentSet() {
    return g_contentSet;
}

bool Profile_PlaceDefaultName(const char* name, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    if (name == nullptr) return false;
    // A drive path is copied as it stands, and one that does not fit leaves `out` empty rather
    // than cut short. Everything else is placed by wadBuildPlainPath.
    if (HostPath_HasDrive(name) && (name[2] == '\\' || name[2] == '/')) {
        const int written = std::snprintf(out, size, "%s", name);
        if (written >= 0 && static_cast<size_t>(written) < size) return true;
        out[0] = '\0';
        return false;
    }
    return wadBuildPlainPath(out, size, name);
}

bool Profile_BuildPath(char* out, size_t size, bool user) {
    if (size == 0) return false;
    out[0] = '\0';
    if (user) {
        char folder[PATH_MAX];
        if (!SaveFolder(folder, sizeof folder) || folder[0] == '\0') return false;
        // With folder "/d", version 3 and set "none" this gives "/d/profile.user.3.sp.none.json".
        const int written =
            std::snprintf(out, size, kProfileUserPattern, folder, kProfileSeparator,
                          static_cast<int>(ProfileServices_Version()), kProfileKind, g_contentSet);
        if (written >= 0 && static_cast<size_t>(written) < size) return true;
        out[0] = '\0';
        return false;
    }
    // Ample: the longest name, with a 15-character content set, is 39 characters.
    char name[96];
    std::snprintf(name, sizeof name, kProfileDefaultPattern, kProfileKind, g_contentSet);
    return Profile_PlaceDefaultName(name, out, size);
}

// The two ways to fail differ: a file that cannot be read or parsed leaves `profile` alone, while
// one that parses but is refused resets it to the defaults. In both cases the kept text stays the
// earlier one, since only the spare buffer was written.
bool Profile_ReadFile(Profile* profile, const char* path) {
    JsonDocument document;
    JsonDocument_BeginWith(&document, &kProfileAllocator, &g_arena);
    // The text as read is kept (in-place parsing overwrites the document's own).
    tb::MemoryOutBuffer copy(SpareCopy(), kProfileTextCopySize - 1);
    document.textCopy = &copy;
    bool read = false;
    if (JsonFile_Read(&document, path, kJsonParseDefault)) {
        Profile_SetDefaults(&g_readScratch);
        read = ProfileJson_ReadProfile(&g_readScratch, JsonFindProfile(document.Root()));
        if (read) {
            *profile = g_readScratch;
            const size_t length = copy.GetSize();
            // A full buffer may hold only the start of the text, so it is kept as empty instead of
            // as a cut document.
            KeepSpare(length < kProfileTextCopySize - 1 ? length : 0);
        } else {
            tb::DebugPrintf("Profile: '%s' is refused; the record holds the defaults\n", path);
            Profile_SetDefaults(profile);
        }
    }
    JsonDocument_Free(&document);
    return read;
}

bool Profile_WriteFile(const Profile& profile, const char* path) {
    JsonDocument document;
    JsonDocument_BeginWith(&document, &kProfileAllocator, &g_arena);
    JsonValue object;
    ProfileJson_BuildProfile(object, document.Allocator(), profile);
    JsonAddMember(document.Root(), document.Allocator(), "profile", object);
    // The text is made once, for the kept copy, and written from there; it is kept only once
    // the file is written.
    bool written = false;
    tb::MemoryOutBuffer copy(SpareCopy(), kProfileTextCopySize - 1);
    if (path != nullptr && JsonValue_WriteTo(copy, document.Root(), true)) {
        written = JsonFile_WriteText(path, SpareCopy(), copy.GetSize());
        if (written) KeepSpare(copy.GetSize());
    } else if (path != nullptr) {
        tb::DebugPrintf("Profile: the profile text is over %zu bytes; no copy is kept\n",
                        kProfileTextCopySize - 1);
        // Text too long for the buffer is written to the file straight from the document. The kept
        // copy is then emptied, so it does not show an older profile as the last one saved.
        written = JsonFile_Write(path, document.Root(), true);
        if (written) KeepSpare(0);
    }
    JsonDocument_Free(&document);
    return written;
}

// Loads and saves.

bool Profile_Load() {
    char path[PATH_MAX];
    if (Profile_BuildPath(path, sizeof path, true) && Profile_ReadFile(&g_profile, path)) {
        g_state.result = kProfileResultLoadedUser;
        return true;
    }
    return Profile_LoadDefault();
}

bool Profile_LoadDefault() {
    if (ReadDefault()) {
        g_state.result = kProfileResultLoadedDefault;
        return true;
    }
    // Needed even after a refused file: when neither file could be read, the record still holds
    // whatever it had before the load.
    Profile_SetDefaults(&g_profile);
    g_state.result = kProfileResultFailed;
    return false;
}

bool Profile_SaveToUser() {
    char path[PATH_MAX];
    const bool saved = Profile_BuildPath(path, sizeof path, true) && Profile_WriteFile(g_profile, path);
    g_state.result = saved ? kProfileResultSaved : kProfileResultFailed;
    return saved;
}

bool Profile_BeginLoad(ProfileLoadStatus* status) {
    // Refusing here also protects the status pointer of a load that is still waiting.
    if (g_state.io != kProfileIdle) return false;
    g_state.loaded = false;
    g_state.status = status;
    // Cleared before the load, so a caller polling it sees neither done nor failed until
    // Profile_Update runs.
    if (status != nullptr) *status = ProfileLoadStatus{};
    Profile_Load();
    g_state.io = kProfileLoading;
    return true;
}

bool Profile_SaveIfChanged() {
    if (!g_state.dirty || g_state.io != kProfileIdle) return false;
    // Sent before the write and whatever its outcome; the state set below makes Profile_Update
    // send the matching 0, after a failed save too.
    ProfileServices_Send343(1);
    const bool saved = Profile_SaveToUser();
    // A failed save stays dirty, so the next chance tries again.
    if (saved) g_state.dirty = false;
    g_state.io = kProfileSaving;
    return saved;
}

bool Profile_SaveNow() {
    // After a failed Profile_BeginLoad `loaded` stays false, so this cannot replace the user's
    // file with defaults.
    if (!g_state.loaded || g_state.io != kProfileIdle) return false;
    const bool saved = Profile_SaveToUser();
    if (saved) g_state.dirty = false;
    g_state.io = kProfileSaving;
    ProfileServices_Send343(1);
    return saved;
}

// Ends whichever operation is pending on the first call after it began; call it once a frame, or
// later loads and guarded saves stay refused.
void Profile_Update() {
    if (g_state.io == kProfileIdle || g_state.result == kProfileResultNone) return;
    if (g_state.io == kProfileLoading) {
        g_state.io = kProfileIdle;
        const bool failed = g_state.result == kProfileResultFailed;
        if (!failed) {
            g_state.loaded = true;
            // The load replaced the whole record, so edits marked before it no longer exist to be
            // saved.
            g_state.dirty = false;
        }
        if (g_state.status != nullptr) {
            // Set before `done`, so the outcome is complete once the caller sees the load as
            // finished.
            if (failed) g_state.status->failed = 1;
            g_state.status->done = 1;
            g_state.status = nullptr;
        }
        return;
    }
    if (g_state.io == kProfileSaving) {
        ProfileServices_Send343(0);
        g_state.io = kProfileIdle;
    }
}

void Profile_ReloadNow() {
    g_state.loaded = false;
    Profile_Load();
    g_state.loaded = true;
    g_state.io = kProfileIdle;
}

void Profile_LoadDefaultNow() {
    Profile_LoadDefault();
    // Set even when the default file fails, as the record then holds the built-in defaults; from
    // here Profile_SaveNow may write it.
    g_state.loaded = true;
}

bool Profile_IsBusy() {
    return g_state.io != kProfileIdle;
}
bool Profile_IsSaving() {
    return g_state.io == kProfileSaving;
}
bool Profile_IsLoading() {
    return g_state.io == kProfileLoading;
}
bool Profile_IsLoaded() {
    return g_state.loaded;
}
void Profile_ClearLoaded() {
    g_state.loaded = false;
}
int32_t Profile_GetResult() {
    return g_state.result;
}
bool Profile_IsDirty() {
    return g_state.dirty;
}

// The pointer outlives one successful load or save, which only swaps the buffers; the next read or
// write after that fills the buffer it points to. Length 0 can also mean the last text was too
// long to keep.
const char* Profile_TextCopy(size_t* length) {
    if (length != nullptr) *length = g_textCopyLength;
    return TextCopy();
}

void Profile_Reset() {
    g_state = ProfileState{};
    Profile_SetDefaults(&g_profile);
    g_folder[0] = '\0';
    std::snprintf(g_contentSet, sizeof g_contentSet, "%s", kProfileDefaultContentSet);
    g_textCopyLength = 0;
    TextCopy()[0] = '\0';
    BlockRegistry_Clear();
}

// Block-feature registrations.

int32_t BlockRegistry_Add(uint64_t handle, const dc::tActionBlock* block) {
    if (block == nullptr) return -1;
    for (int32_t i = 0; i < kBlockRegistryCount; ++i) {
        // The first free entry is reused: with 0 to 2 taken and 1 removed, the next add returns 1.
        // Table order is therefore not always the order of adding.
        if (g_blocks[i].block != nullptr) continue;
        g_blocks[i] = BlockEntry{handle, block};
        return i;
    }
    return -1;
}

void BlockRegistry_Remove(int32_t index) {
    if (index >= 0 && index < kBlockRegistryCount) g_blocks[index] = BlockEntry{};
}

void BlockRegistry_Clear() {
    for (BlockEntry& entry : g_blocks) entry = BlockEntry{};
}

void BlockRegistry_CollectForHandle(uint64_t handle, const dc::tActionBlock* blocks[kBlockRegistryCollectMax],
                                    int32_t* count) {
    *count = 0;
    // Handle 0 is no object's: whatever was registered under it belongs to nobody.
    if (handle == 0) return;
    for (const BlockEntry& entry : g_blocks) {
        // Matches past the eighth are dropped without notice. Elements of `blocks` from *count on
        // are not written, so read no further than the count.
        if (*count == kBlockRegistryCollectMax) break;
        if (entry.block == nullptr || entry.handle != handle) continue;
        blocks[(*count)++] = entry.block;
    }
}

void BlockRegistry_Collect(const goGameObject* object,
                           const dc::tActionBlock* blocks[kBlockRegistryCollectMax], int32_t* count) {
    BlockRegistry_CollectForHandle(object != nullptr ? GameObjectId_Of(object) : 0, blocks, count);
}
