/*
 * Hands the sound code two sets of callbacks, then creates the server; a second entry point logs
 * its closing figures. Through the first set the sound code pulls the frame number, the root
 * window and the global sound record. The second gives emitters their time step and pushes voice
 * lines and labels out to the subtitles. Window and packages are looked up inside the callbacks,
 * so each call sees the current ones.
 */
#include "app/sound_neighbours.h"

#include "app/boot_packages.h"
#include "app/frame_update.h"
#include "app/run_report.h"
#include "app/window.h"
#include "core/memory/heap_zone.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/soundkit/test_view.h"
#include "sound/emitter.h"
#include "sound/sound_server.h"
#include "ui/subtitles.h"

#include <cstring>

namespace {

uintptr_t RootWindow() {
    // The game window, or the window it lives in when it was given one.
    win32::HWND parent = Window_Parent();
    return reinterpret_cast<uintptr_t>(parent != nullptr ? parent : Window_Handle());
}

// "SND_WwiseGlobals" of the first active package that holds it.
bool FindGlobals(sound::wwise::tSoundWwiseGlobals* out) {
    // False means either no package server or no active package with the record. The output is
    // untouched in both cases, so a caller must test the result before reading it.
    auto* packages = static_cast<svrMultiContext*>(svrGetServer(kWadServerId));
    if (packages == nullptr) return false;
    for (int32_t i = 0; i < packages->activeContexts.count; ++i) {
        auto* wad = static_cast<wadContext*>(packages->activeContexts.entries[i]);
        const void* record =
            BootPackages_FindAsset(wad, "SND_WwiseGlobals", sound::wwise::kAssetSoundWwiseGlobals,
                                   sizeof(sound::wwise::tSoundWwiseGlobals));
        if (record == nullptr) continue;
        std::memcpy(out, record, sizeof *out); // package data keeps no alignment promise
        RunReport_Line("sound: SND_WwiseGlobals found (%u bus volumes, audible range %.1f)", out->busVolumeRtpcCount,
                       static_cast<double>(out->soundEmitterCullingRadius));
        return true;
    }
    return false;
}

} // namespace

svrServerBase* SoundServer_Create() {
    sound::wwise::Neighbours neighbours;
    neighbours.engineFrame = &Frame_Number;
    neighbours.rootWindow = &RootWindow;
    neighbours.findGlobals = &FindGlobals;
    // Both sets go in before the server is constructed, so its constructor already finds them in
    // place.
    sound::wwise::SetNeighbours(neighbours);
    sound::wwise::EmitterNeighbours emitters;
    emitters.frameTimeStep = [] { return FrameClock_TimeGroupStep(0); }; // the world group
    // Voice lines and their marker labels reach the interface's subtitle slots.
    emitters.subtitleRegister = [](const char* name, const sound::wwise::EventInstance* instance) {
        // A null instance is passed on with playing id 0 rather than dereferenced.
        VOSubtitle_Register(name, instance, instance != nullptr ? instance->playingId : 0);
    };
    emitters.subtitleLabel = [](const sound::wwise::EventInstance* instance, const char* label) {
        // The label travels in the name argument, under the same instance and playing id as a
        // voice line.
        VOSubtitle_Register(label, instance, instance != nullptr ? instance->playingId : 0);
    };
    emitters.subtitleForget = [](const sound::wwise::EventInstance* instance) {
        // With no name to show, the instance alone tells which entry is meant.
        VOSubtitle_Register(nullptr, instance, 0);
    };
    sound::wwise::SetEmitterNeighbours(emitters);
    auto* server = new sound::wwise::Server;
    // Without a sound heap only the report line is skipped; the server is still returned.
    if (HeapZone* heap = sound::wwise::SoundHeap())
        RunReport_Line("sound kit started on \"%s\" (%llu bytes in use)", heap->name,
                       static_cast<unsigned long long>(Mem_GetHeapUsed(heap, 0)));
    return server;
}

void SoundServer_ReportShutdown() {
    // Both figures come from free functions, so no server object is needed here.
    RunReport_Line("sound: %llu samples mixed; \"WwiseHeap\" held %llu bytes when it was let go",
                   static_cast<unsigned long long>(soundkit::test::SamplesMixed()),
                   static_cast<unsigned long long>(sound::wwise::SoundHeap_BytesLeftAtShutdown()));
}
