#include "app/boot/early_boot.h"

#include "app/boot/exit_list.h"
#include "app/seams.h"
#include "app/window/display.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/uptime.h"
#include "platform/crash/crash_context.h"
#include "platform/options/options_record.h"
#include "platform/options/settings_file.h"
#include "platform/store/store.h"
#include "render/dx11/dx_device.h"
#include "shim/win32/known_folder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constinit bool g_done = false;
constinit AllocScope* g_baseScope = nullptr;
constinit char g_saveFolderOverride[kSaveFolderSize] = {};
constinit HeapBlockCount g_rootBaseline = {};
constinit HeapBlockCount g_surfacesBaseline = {};

AllocScope& BaseScope() {
    static AllocScope scope; // the main thread's, for the life of the process
    return scope;
}

bool AdapterName(int32_t index, char* text, size_t capacity) {
    if (capacity == 0) return false;
    text[0] = '\0';
    DxGetAdapterName(index, text, capacity);
    return text[0] != '\0';
}

void PopBaseScope() {
    Mem_PopAllocScope(&BaseScope());
    g_baseScope = nullptr;
}

} // namespace

bool EarlyBoot_SetSaveFolder(const char* path) {
    if (path == nullptr || std::strlen(path) >= sizeof g_saveFolderOverride) return false;
    std::strcpy(g_saveFolderOverride, path);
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

    // The store client (none by default on this host: the game goes on without it), the save
    // location under Saved Games (redirected by --save-dir), and the options record.
    if (g_saveFolderOverride[0] != '\0')
        win32::SHSetKnownFolderPath(win32::FOLDERID_SavedGames, 0, nullptr, g_saveFolderOverride);
    StoreEarlyBoot early;
    if (!Store_EarlyBoot(&early)) {
        const char* why = win32::KnownFolderProblem();
        std::fprintf(stderr, "Wyrmfall: the save location cannot be used%s%s%s\n", why[0] != '\0' ? " (" : "", why,
                     why[0] != '\0' ? ")" : "");
        std::exit(1);
    }

    // settings.ini beside the container overrides the record (zeroed without a valid one); its
    // stored window becomes the device's first geometry.
    Options_UseSaveFolder();
    Settings_SetServices({&AdapterName});
    OptionsEarlyDisplay display = Options_EarlyBoot(early.options);
    if (display.present) {
        // A size the device refuses would end every start at the first resize.
        Display_FitStoredWindow("start-up", &display.left, &display.top, &display.width, &display.height);
        DxSavedDisplay& saved = DxGetSavedDisplay();
        saved = {true, display.adapterIndex, display.left, display.top, display.width, display.height,
                 display.borderless};
        Display_RequestStoredSize(display.width, display.height);
    }

    Mem_Startup();
    g_rootBaseline = Heap_CountAllocated(Mem_GetRootHeap());
    g_surfacesBaseline = Heap_CountAllocated(Mem_GetSurfacesHeap());

    CrashContext_Init();
    return bootObject;
}

bool EarlyBoot_Done() {
    return g_done;
}

AllocScope* EarlyBoot_BaseScope() {
    return g_baseScope;
}

HeapBlockCount EarlyBoot_RootBaseline() {
    return g_rootBaseline;
}

HeapBlockCount EarlyBoot_SurfacesBaseline() {
    return g_surfacesBaseline;
}
