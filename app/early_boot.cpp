/*
 * Sets the process up once, in a fixed order: base allocation scope, stream buffering, start tick,
 * store client, save folder, heaps and their baseline counts. The save folder is chosen a single
 * time, so an override has to be given before EarlyBoot runs. A folder that cannot be used ends
 * the process with exit code 1 before the heaps are created. The results stay in file-level state
 * that the small accessors read.
 */
#include "app/early_boot.h"

#include "app/exit_list.h"
#include "app/seams.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/uptime.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Set as the boot begins, not as it ends, so EarlyBoot_Done is already true while the steps still
// run.
constinit bool g_done = false;
constinit bool g_storeStarted = false;
constinit AllocScope* g_baseScope = nullptr;
constinit char g_saveFolderOverride[kSaveFolderSize] = {};
constinit char g_saveFolder[kSaveFolderSize] = {};
constinit HeapBlockCount g_rootBaseline = {};
constinit HeapBlockCount g_surfacesBaseline = {};

// The push in EarlyBoot and the pop at exit must name the same object; the local static gives both
// the same address.
AllocScope& BaseScope() {
    static AllocScope scope; // the main thread's, for the life of the process
    return scope;
}

void PopBaseScope() {
    Mem_PopAllocScope(&BaseScope());
    g_baseScope = nullptr;
}

bool JoinPath(char* out, size_t size, const char* a, const char* b) {
    int written = std::snprintf(out, size, "%s/%s", a, b);
    // snprintf returns the length the whole text needs, without the terminator, so a result equal
    // to `size` means the text was cut. With size 8, "abc/def" (7) fits and "abcd/def" (8) fails,
    // leaving cut text in `out`.
    return written > 0 && static_cast<size_t>(written) < size;
}

} // namespace

bool EarlyBoot_SetSaveFolder(const char* path) {
    // A refused path leaves the earlier override in place. An empty path is accepted and means no
    // override, since EarlyBoot tests the first character.
    if (path == nullptr || std::strlen(path) >= sizeof g_saveFolderOverride) return false;
    std::strcpy(g_saveFolderOverride, path);
    return true;
}

const char* EarlyBoot_SaveFolder() {
    return g_saveFolder;
}

bool EarlyBoot_DefaultSaveFolder(char* out, size_t size, const char** why) {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value is passed over in favour of HOME, but an absolute one that is too long
    // fails at once without trying HOME.
    if (data != nullptr && data[0] == '/') {
        if (JoinPath(out, size, data, "Wyrmfall/Saved Games")) return true;
        *why = "XDG_DATA_HOME is too long for a save folder path";
        return false;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        if (JoinPath(out, size, home, ".local/share/Wyrmfall/Saved Games")) return true;
        *why = "HOME is too long for a save folder path";
        return false;
    }
    *why = "neither XDG_DATA_HOME nor HOME names an absolute folder";
    return false;
}

bool EarlyBoot_PrepareFolder(const char* path, const char** why) {
    char partial[kSaveFolderSize];
    const size_t length = std::strlen(path);
    if (length == 0 || length >= sizeof partial) {
        *why = length == 0 ? "the path is empty" : "the path is too long";
        return false;
    }
    std::memcpy(partial, path, length + 1);
    // Cuts the copy at each slash in turn and creates that part. For "/a/b" it makes "/a" at i = 2
    // and "/a/b" at i = 4, where the terminator stands in for a slash. Starting at 1 keeps a
    // leading slash from giving an empty path.
    for (size_t i = 1; i <= length; ++i) {
        if (partial[i] != '/' && partial[i] != '\0') continue;
        const char saved = partial[i];
        partial[i] = '\0';
        // EEXIST is no failure here, whatever kind of object has the name; the stat below checks
        // that the full path is a folder.
        if (mkdir(partial, 0700) != 0 && errno != EEXIST) {
            *why = std::strerror(errno);
            return false;
        }
        partial[i] = saved;
    }
    struct stat info;
    if (stat(path, &info) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = "something that is not a folder is in its place";
        return false;
    }
    // Creating files in a folder takes both write and search permission.
    if (access(path, W_OK | X_OK) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    return true;
}

void* EarlyBoot(void* bootObject) {
    if (g_done) return bootObject;
    g_done = true;

    // The main thread's base scope; its frame stack arrives with the engine's main function.
    AllocScope& scope = BaseScope();
    AllocScope_Push(&scope, nullptr, kAllocScopeKindThread);
    g_baseScope = &scope;
    ExitList_Add("the main thread's base scope", &PopBaseScope);

    std::setvbuf(stderr, nullptr, _IONBF, 0);
    // Lines of the run report reach a file or pipe as they are written, whatever ends the run.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::fputs("\n", stderr);

    Time_RecordStartTick();

    // There is no store on this host: the client does not start, and the game goes on without.
    g_storeStarted = Seam_SteamAPI_Init();

    // Stays null when an override or a default path was found. If the default fails, `why` is set,
    // the test below skips EarlyBoot_PrepareFolder, and the message shows an empty folder name
    // instead of a cut path.
    const char* why = nullptr;
    if (g_saveFolderOverride[0] != '\0')
        std::strcpy(g_saveFolder, g_saveFolderOverride);
    else if (!EarlyBoot_DefaultSaveFolder(g_saveFolder, sizeof g_saveFolder, &why))
        g_saveFolder[0] = '\0';
    if (why != nullptr || !EarlyBoot_PrepareFolder(g_saveFolder, &why)) {
        std::fprintf(stderr, "Wyrmfall: the save folder \"%s\" cannot be used (%s)\n", g_saveFolder, why);
        std::exit(1);
    }
    Seam(eSeam::kSaveData_CheckFolder);
    Seam(eSeam::kProfileBlock_Read);

    // The baselines need the heaps, and are counted straight after so that no later allocation is
    // part of them.
    Mem_Startup();
    g_rootBaseline = Heap_CountAllocated(Mem_GetRootHeap());
    g_surfacesBaseline = Heap_CountAllocated(Mem_GetSurfacesHeap());

    Seam(eSeam::kCrashMetadata_Boot);
    return bootObject;
}

bool EarlyBoot_Done() {
    return g_done;
}

AllocScope* EarlyBoot_BaseScope() {
    return g_baseScope;
}

bool EarlyBoot_StoreStarted() {
    return g_storeStarted;
}

HeapBlockCount EarlyBoot_RootBaseline() {
    return g_rootBaseline;
}

HeapBlockCount EarlyBoot_SurfacesBaseline() {
    return g_surfacesBaseline;
}
