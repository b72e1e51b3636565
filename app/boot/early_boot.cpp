#include "app/boot/early_boot.h"

#include "app/boot/engine_main.h"
#include "app/boot/exit_list.h"
#include "app/boot/run_report.h"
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
#include "shim/desktop/desktop.h"
#include "shim/soundkit/mix_output.h"
#include "shim/win32/known_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

/// settings.ini's "Desktop" value ("" when the file or the key is missing).
std::string SettingsDesktopValue() {
    const char* path = Settings_GetPath();
    if (path == nullptr || path[0] == '\0') return {};
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return {};
    std::string text(kSettingsFileMax + 1, '\0');
    const size_t size = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    if (size > kSettingsFileMax) return {}; // the settings reader refuses it whole, and says so
    ProfileFile profile;
    Profile_Parse(text.data(), size, &profile);
    std::string value;
    Profile_Get(profile, "Settings", "Desktop", &value);
    return value;
}

void StopDesktop() {
    const desktop::Counts counts = desktop::GetCounts();
    desktop::Stop();
    RunReport_Line(
        "desktop: %llu presents shown in the window (%llu replaced before showing), %llu key and %llu "
        "mouse-button events handed on, %llu controller%s connected, %llu sound frames played (%llu "
        "dropped)",
        static_cast<unsigned long long>(counts.presentsShown),
        static_cast<unsigned long long>(counts.presentsDropped),
        static_cast<unsigned long long>(counts.keyEvents),
        static_cast<unsigned long long>(counts.mouseButtonEvents),
        static_cast<unsigned long long>(counts.controllersAdded), counts.controllersAdded == 1 ? "" : "s",
        static_cast<unsigned long long>(counts.audioFramesQueued),
        static_cast<unsigned long long>(counts.audioFramesDropped));
}

void StopAudioCapture() {
    const uint64_t samples = soundkit::StopMixCapture();
    RunReport_Line("audio capture: %llu samples (%.2f s at %u Hz) written to \"%s\"",
                   static_cast<unsigned long long>(samples),
                   static_cast<double>(samples) / soundkit::kMixSampleRate, soundkit::kMixSampleRate,
                   Engine_Options().captureAudio);
}

/// The desktop the run gets (one line on standard error says which and why), and the audio capture.
void StartDesktop() {
    const EngineOptions& options = Engine_Options();
    const std::string asked = SettingsDesktopValue();
    const desktop::Choice choice =
        desktop::Choose(static_cast<desktop::Request>(options.desktop),
                        asked.empty() ? nullptr : asked.c_str(), desktop::DisplayNamed());
    if (!choice.window) {
        std::fprintf(stderr, "wyrmfall: desktop: headless (%s)\n", choice.reason);
    } else {
        desktop::Settings settings;
        settings.input = !options.inputReplay;
        char why[256] = {};
        if (desktop::Start(settings, why, sizeof why)) {
            std::fprintf(stderr, "wyrmfall: desktop: a window on the %s display (%s%s)\n",
                         desktop::DriverName(), choice.reason,
                         options.inputReplay ? "; the replay drives the input" : "");
            ExitList_Add("the desktop", &StopDesktop);
        } else {
            std::fprintf(stderr, "wyrmfall: desktop: headless (%s asks for a window, but %s)\n",
                         choice.reason, why);
        }
    }
    if (options.captureAudio == nullptr) return;
    if (soundkit::StartMixCapture(options.captureAudio))
        ExitList_Add("the audio capture", &StopAudioCapture);
    else
        std::fprintf(stderr, "wyrmfall: the audio capture \"%s\" cannot be written (%s)\n",
                     options.captureAudio, std::strerror(errno));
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
        std::fprintf(stderr, "Wyrmfall: the save location cannot be used%s%s%s\n", why[0] != '\0' ? " (" : "",
                     why, why[0] != '\0' ? ")" : "");
        std::exit(1);
    }

    // settings.ini beside the container overrides the record (zeroed without a valid one); its
    // stored window becomes the device's first geometry.
    Options_UseSaveFolder();
    Settings_SetServices({&AdapterName});
    // The display's monitors replace the headless one before the stored window is fitted to them.
    StartDesktop();
    OptionsEarlyDisplay display = Options_EarlyBoot(early.options);
    if (display.present) {
        // A size the device refuses would end every start at the first resize.
        Display_FitStoredWindow("start-up", &display.left, &display.top, &display.width, &display.height);
        DxSavedDisplay& saved = DxGetSavedDisplay();
        saved = {true,          display.adapterIndex, display.left,      display.top,
                 display.width, display.height,       display.borderless};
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
