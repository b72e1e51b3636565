/*
 * Connects the sound server to the window, packages, physics, camera, subtitles and curves by
 * filling tables of function pointers, and reports on what it plays. SoundServer_Create hands over
 * the tables and then constructs the server. After that, SoundServer_ReportFrame follows one
 * sample emitter from frame to frame, keeping its findings in g_lantern, which
 * SoundServer_SampleLantern returns by value. The shutdown line reads its totals from the sound
 * side and does not use g_lantern.
 */
#include "app/services/presentation/sound_neighbours.h"

#include "app/services/presentation/camera_services.h"

#include "app/boot/boot_packages.h"
#include "app/boot/run_report.h"
#include "app/frame/frame_update.h"
#include "app/services/presentation/curve_services.h"
#include "app/services/presentation/sound_graph_resolver.h"
#include "app/window/window.h"
#include "core/memory/heap_zone.h"
#include "engine/physics/collision_overlaps.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/game/lua_game_requests.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "shim/soundkit/test_view.h"
#include "sound/emitter.h"
#include "sound/global_controls.h"
#include "sound/handle_slots.h"
#include "sound/pause_sounds.h"
#include "sound/regions.h"
#include "sound/sound_server.h"
#include "ui/subtitles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

uintptr_t RootWindow() {
    // The game window, or the window it lives in when it was given one.
    win32::HWND parent = Window_Parent();
    return reinterpret_cast<uintptr_t>(parent != nullptr ? parent : Window_Handle());
}

// "SND_WwiseGlobals" of the first active package that holds it.
bool FindGlobals(sound::wwise::tSoundWwiseGlobals* out) {
    // Scans the active contexts in array order and stops at the first record, so an earlier
    // package wins over a later one. Without a package server or a record it returns false and
    // leaves *out unwritten.
    auto* packages = static_cast<svrMultiContext*>(svrGetServer(kWadServerId));
    if (packages == nullptr) return false;
    for (int32_t i = 0; i < packages->activeContexts.count; ++i) {
        auto* wad = static_cast<wadContext*>(packages->activeContexts.entries[i]);
        const void* record =
            BootPackages_FindAsset(wad, "SND_WwiseGlobals", sound::wwise::kAssetSoundWwiseGlobals,
                                   sizeof(sound::wwise::tSoundWwiseGlobals));
        if (record == nullptr) continue;
        std::memcpy(out, record, sizeof *out); // package data keeps no alignment promise
        RunReport_Line("sound: SND_WwiseGlobals found (%u bus volumes, audible range %.1f)",
                       out->busVolumeRtpcCount, static_cast<double>(out->soundEmitterCullingRadius));
        return true;
    }
    return false;
}

// Sound volumes live in the secondary world; each entry is one volume with its three blend values.
uint32_t SoundVolumesAt(Float3 at, sound::wwise::VolumeHit* hits, uint32_t capacity) {
    // One collector per thread, reused from call to call, so queries on different threads don't
    // overwrite each other's entries. The next query on the same thread reuses it, which is why
    // the results are copied into hits before returning.
    static thread_local collision::OverlapCollector collector;
    const float point[4] = {at.x, at.y, at.z, 1.0f};
    const uint32_t found = collision::GatherOverlaps(1, 0, point, true, &collector);
    uint32_t n = 0;
    // Three limits apply: the entries found, the collector's array size and the caller's capacity.
    // With 10 entries collected and a capacity of 4, n ends at 4 and the other 6 are dropped
    // without notice.
    for (uint32_t i = 0; i < found && i < collision::OverlapCollector::kCapacity && n < capacity; ++i) {
        const collision::OverlapEntry& e = collector.entries[i];
        hits[n++] = {reinterpret_cast<uint64_t>(e.object),
                     e.shapeIndex,
                     const_cast<void*>(e.contextOwner),
                     e.key,
                     e.maximum,
                     e.sum,
                     e.product};
    }
    return n;
}

// The key in the volume's package (its registry, dependencies, the permanent registry); a
// region only when the record found is a listed region client.
sound::wwise::WwiseRegionClient* RegionOfKey(void* package, uint64_t key, bool* registered) {
    // There are three outcomes: no record (registered false, null returned), a record that isn't a
    // region client (registered true, null returned), and a region client (registered true, its
    // pointer returned). The flag tells the first two apart.
    void* found = wadContext::LookupInTree(static_cast<wadContext*>(package), key, nullptr,
                                           kWadLookupDependencies | kWadLookupPermanent);
    *registered = found != nullptr;
    return found != nullptr ? sound::RegionClientOf(found) : nullptr;
}

// The secondary world holds the sound volumes: a body gained or lost there reopens the emitters'
// zone re-checks. Both stamps are engine frames.
bool SecondaryWorldBodyFrames(uint32_t* added, uint32_t* removed) {
    physics::PhysicsWorldHandle world = physics::GetWorld(1);
    // The handle points to a pointer, so both levels are tested before use. On false neither stamp
    // is written.
    if (world == nullptr || *world == nullptr) return false;
    *added = (*world)->LastAddFrame();
    *removed = (*world)->LastRemoveFrame();
    return true;
}

} // namespace

void SoundServer_InstallGameParameters() {
    sound::wwise::GameParameterNeighbours parameters;
    // A null creature, or one with no move system, answers 0 instead of being dereferenced.
    parameters.targetHandle = [](const goSoldier* creature) -> uint64_t {
        return creature != nullptr && creature->moveSystem != nullptr ? creature->moveSystem->target.handle
                                                                      : 0;
    };
    sound::wwise::SetGameParameterNeighbours(parameters);
}

// The tables are handed over before the server is constructed, so it never exists without its
// neighbours; a new table belongs above the allocation. The caller receives the raw pointer, and
// nothing here deletes it.
svrServerBase* SoundServer_Create() {
    SoundServer_InstallGameParameters();
    sound::wwise::Neighbours neighbours;
    neighbours.engineFrame = &Frame_Number;
    neighbours.secondaryWorldBodyFrames = &SecondaryWorldBodyFrames;
    neighbours.rootWindow = &RootWindow;
    neighbours.findGlobals = &FindGlobals;
    neighbours.cinematicMode = &CinematicMode_Get;
    sound::wwise::SetNeighbours(neighbours);
    sound::wwise::EmitterNeighbours emitters;
    emitters.frameTimeStep = [] { return FrameClock_TimeGroupStep(0); }; // the world group
    // "Distance_To_Camera": the game camera's position (camera view 1 while a camera drives it).
    emitters.cameraPosition = [](Float3* out) {
        float p[4];
        // When the camera has no position, *out stays as it was and false tells the caller so.
        if (!CameraServices_CameraPosition(p)) return false;
        *out = Float3{p[0], p[1], p[2]};
        return true;
    };
    // Voice lines and their marker labels reach the interface's subtitle slots.
    emitters.subtitleRegister = [](const char* name, const sound::wwise::EventInstance* instance) {
        // A null instance is registered with playing id 0, since there is no id to read from it.
        VOSubtitle_Register(name, instance, instance != nullptr ? instance->playingId : 0);
    };
    emitters.subtitleLabel = [](const sound::wwise::EventInstance* instance, const char* label) {
        VOSubtitle_Register(label, instance, instance != nullptr ? instance->playingId : 0);
    };
    // Forgetting goes through the same function with a null name and playing id 0, so the instance
    // pointer is all that says which line is meant.
    emitters.subtitleForget = [](const sound::wwise::EventInstance* instance) {
        VOSubtitle_Register(nullptr, instance, 0);
    };
    // Has to run before SetEmitterNeighbours, because it fills in the local table that is passed
    // on next.
    CurveServices_FillSound(&emitters); // emitters' and portals' curves by name
    sound::wwise::SetEmitterNeighbours(emitters);
    // The pause sounds' voice-over catch-up reads the subtitle slots' playing lines.
    sound::wwise::PauseSoundNeighbours pause;
    // Works from a copy of the subtitle slots, pairing each slot's instance with its playing id.
    // The two arrays have separate sizes: if there were 4 subtitle slots and 6 outputs, the last 2
    // outputs would be set to empty values, so no output entry is left stale.
    pause.voiceSlots = [](sound::wwise::VoiceInstance(&out)[sound::wwise::kVoiceSnapshotSlots]) {
        VOSubtitleSlot slots[kVOSubtitleSlotCount];
        VOSubtitle_CopySlots(slots);
        for (uint32_t i = 0; i < sound::wwise::kVoiceSnapshotSlots; ++i)
            out[i] = i < uint32_t(kVOSubtitleSlotCount)
                         ? sound::wwise::VoiceInstance{slots[i].instance, slots[i].playingId}
                         : sound::wwise::VoiceInstance{};
    };
    sound::wwise::SetPauseSoundNeighbours(pause);
    sound::wwise::SpatialNeighbours spatial;
    // The point query and the overlap gathering share one function, so both follow the same
    // truncation rule and fill the blend values in the same way.
    spatial.pointQuery = &SoundVolumesAt;
    spatial.gatherOverlaps = &SoundVolumesAt;
    spatial.resolveRegion = &RegionOfKey;
    // Propagation from the listener runs while there is a player.
    spatial.playerExists = [] { return g_player != nullptr; };
    sound::wwise::SetSpatialNeighbours(spatial);
    sound::wwise::SetGraphResolver(SoundGraphResolver());
    auto* server = new sound::wwise::Server;
    if (HeapZone* heap = sound::wwise::SoundHeap())
        RunReport_Line("sound kit started on \"%s\" (%llu bytes in use)", heap->name,
                       static_cast<unsigned long long>(Mem_GetHeapUsed(heap, 0)));
    return server;
}

namespace {

constexpr const char kSampleLantern[] = "GO_Lantern";
SampleLanternSound g_lantern;

// Where the listener is and which regions hold it; where the lantern's kit object was last
// sent (its true position, or a portal's virtual one once the listener is in the other room),
// its aux sends and its occlusion.
void ReportListenerAndLantern(uint32_t frame, const sound::wwise::WwiseEmitter& lantern,
                              const soundkit::test::ObjectLog& log) {
    const sound::wwise::ListenerState& listener = sound::wwise::Listener();
    char regions[160] = "";
    size_t used = 0;
    for (uint32_t i = 0; i < listener.regions.count && used < sizeof regions; ++i) {
        const sound::wwise::RegionEntry& e = listener.regions.entries[i];
        const char* name = e.region != nullptr && e.region->Name != nullptr ? e.region->Name : "?";
        // snprintf returns the length the text would have needed, so used can pass the buffer's
        // end. With 150 used and a 20-character entry it becomes 170, the text is cut at 159
        // characters plus the terminator, and the loop condition stops before the size subtraction
        // could wrap.
        used += static_cast<size_t>(std::snprintf(regions + used, sizeof regions - used, "%s%s %.2f",
                                                  i == 0 ? "" : ", ", name, static_cast<double>(e.weight)));
    }
    const soundkit::SoundPosition sent = log.positions.empty() ? soundkit::SoundPosition{} : log.positions[0];
    RunReport_Line("frame %u: sound: the listener at (%.2f, %.2f, %.2f) in %u region%s%s%s%s; \"%s\" sent "
                   "(%.2f, %.2f, %.2f) in kit coordinates, %zu aux send%s, occlusion %.2f",
                   frame, static_cast<double>(Vec4_GetX(listener.world.r[3])),
                   static_cast<double>(Vec4_GetY(listener.world.r[3])),
                   static_cast<double>(Vec4_GetZ(listener.world.r[3])), listener.regions.count,
                   listener.regions.count == 1 ? "" : "s", used != 0 ? " (" : "", regions,
                   used != 0 ? ")" : "", lantern.owner->GetName(), static_cast<double>(sent.position.x),
                   static_cast<double>(sent.position.y), static_cast<double>(sent.position.z),
                   log.auxSends.size(), log.auxSends.size() == 1 ? "" : "s",
                   static_cast<double>(log.occlusion));
}

} // namespace

void SoundServer_ReportFrame(uint32_t frame) {
    if (frame <= 1) g_lantern = {};
    // Checked before the emitter search, so the frame is recorded even while there is no lantern.
    // 0 means not seen yet, and the first nonzero value is kept: once 40 is stored, later frames
    // leave it in place.
    if (g_lantern.blackScreenEndedFrame == 0 && sound::wwise::BlackScreenEnded())
        g_lantern.blackScreenEndedFrame = frame;
    const sound::wwise::WwiseEmitter* lantern = nullptr;
    // The null test on lantern keeps the first emitter with that name if several match. Emitters
    // without an owner are skipped before their name is read.
    sound::wwise::ForEachServerEmitter(sound::wwise::GetServer(), [&](sound::wwise::WwiseEmitter* e) {
        if (lantern == nullptr && e->owner != nullptr &&
            std::strcmp(e->owner->GetName(), kSampleLantern) == 0)
            lantern = e;
    });
    if (lantern == nullptr) return;
    const soundkit::test::ObjectLog log = soundkit::test::Object(lantern->objectId);
    // Overwritten with the log's current size, not added to, so a second call in the same frame
    // doesn't count posts twice.
    g_lantern.posts = static_cast<uint32_t>(log.posts.size());
    if (g_lantern.firstPostFrame == 0 && !log.posts.empty()) {
        g_lantern.firstPostFrame = frame;
        const char* event = lantern->startEvents[0] != nullptr ? lantern->startEvents[0] : "?";
        RunReport_Line("frame %u: sound: \"%s\" posted its start event \"%s\" (playing id %u); the black "
                       "screen %s",
                       frame, kSampleLantern, event, log.posts[0].playing,
                       g_lantern.blackScreenEndedFrame != 0 ? "had ended" : "had not ended yet");
    }
    // The search and the first-post check above run on each call; the lines below, and the scan of
    // the mix buffer, only on multiples of kRunReportFramesPerLine.
    if (frame % kRunReportFramesPerLine != 0) return;
    ReportListenerAndLantern(frame, *lantern, log);
    // The peak is the largest absolute sample, so -0.8 and 0.5 give 0.8. An empty buffer gives 0.
    float peak = 0.0f;
    for (float sample : soundkit::test::MixBuffer()) peak = std::max(peak, std::fabs(sample));
    RunReport_Line(
        "frame %u: sound: \"%s\" has posted %u event%s (the first at frame %u, the black screen ended "
        "at frame %u); %u playing, %llu samples mixed, this frame's peak %.3f",
        frame, kSampleLantern, g_lantern.posts, g_lantern.posts == 1 ? "" : "s", g_lantern.firstPostFrame,
        g_lantern.blackScreenEndedFrame, soundkit::test::PlayingCount(),
        static_cast<unsigned long long>(soundkit::test::SamplesMixed()), static_cast<double>(peak));
}

SampleLanternSound SoundServer_SampleLantern() {
    return g_lantern;
}

void SoundServer_ReportShutdown() {
    RunReport_Line("sound: %llu samples mixed; \"WwiseHeap\" held %llu bytes when it was let go",
                   static_cast<unsigned long long>(soundkit::test::SamplesMixed()),
                   static_cast<unsigned long long>(sound::wwise::SoundHeap_BytesLeftAtShutdown()));
}
