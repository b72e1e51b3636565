/*
 * Supplies the video player, the video render pass and the movie code with what they need from the
 * device, options, clock, pad, packages and pause state. VideoServices_Install fills the three
 * hook tables. Decoding is driven separately: VideoServices_QueueDecode puts a callback on the
 * main graphics context, and that callback starts the frame decode in the player.
 */
#include "app/services/presentation/video_services.h"

#include "app/boot/server_creation.h"
#include "app/flow/game_flow.h"
#include "app/flow/pause_manager.h"
#include "app/seams.h"
#include "app/streaming/wad_stream.h"
#include "cinematics/video/movie.h"
#include "cinematics/video/video_player.h"
#include "platform/input/pad_input_state.h"
#include "platform/options/display_settings.h"
#include "platform/time/frame_clock.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_frame.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_render_thread.h"
#include "render/passes/ren_pass_debug.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"
#include "ui/ui_event.h"

namespace {

void WaitRenderIdle() {
    DxRenderThread& thread = DxGetRenderThread();
    // A render thread that isn't running is not waited for.
    if (thread.IsRunning()) thread.WaitIdle();
}

// Global names, then the streamed packages in slot order, then every other loaded package.
const void* FindMaterialOwner(const char* name) {
    // Each search starts only if the one before it found nothing, so a global name hides the same
    // name in a package. The result is the context that owns the record, not the record itself; it
    // is null when nothing matches or there is no wad server.
    wadServer* wads = wadServer_Get();
    bool found = false;
    void* client = wadLookupByNameFound(name, &found);
    if (client == nullptr) {
        for (WadLevelSlot* slot = WadStream_FirstSlot(); slot != nullptr && client == nullptr;
             slot = WadStream_NextSlot(slot))
            if (slot->context != nullptr) client = wadContext::LookupByName(slot->context, name);
    }
    if (client == nullptr && wads != nullptr) {
        const svrContextArray& active = wads->activeContexts;
        for (int32_t i = 0; i < active.count && client == nullptr; ++i)
            client = wadContext::LookupByName(static_cast<wadContext*>(active.entries[i]), name);
    }
    if (client == nullptr || wads == nullptr) return nullptr;
    return wads->FindContextOwning(client);
}

bool GameOrInterfacePaused() {
    return UiPause_Any() || svrPaused != 0;
}

bool InterfaceOverlay() {
    Seam(eSeam::kMovie_InterfaceOverlay);
    return false;
}

const char* DeathMovieName() {
    Seam(eSeam::kMovie_DeathMovieName);
    return nullptr;
}

void PostEvent(int32_t id, uint64_t a, uint64_t b, uint64_t c) {
    UI_PostEvent(id, a, b, c);
}

void DecodeCallback(void*) {
    VideoPlayer_StartFrameDecode();
}

bool CodecFlags(uint32_t* flags) {
    // The pointer is loaded once, so the null test and the read of flags use the same one even if
    // another thread changes it in between. With no video, *flags is left unwritten.
    const video::BINK* bink = VideoPlayer_Get().video.load(std::memory_order_acquire);
    if (bink == nullptr) return false;
    *flags = bink->flags;
    return true;
}

} // namespace

void VideoServices_Install() {
    VideoPlayerHooks player{};
    player.device = &DxGetDevice;
    player.waitRenderIdle = &WaitRenderIdle;
    player.aspectIndex = &AspectRatio_GetIndex;
    player.setAspectIndex = &AspectRatio_SetIndex;
    player.frameTimeStep = [] { return FrameStep; };
    player.pad = [] { return PadInput_Player(0); };
    VideoPlayer_InstallHooks(&player);
    // The video pass draws the decoded frame through the player on the render thread.
    const renVideoHooks pass{&CodecFlags, &VideoPlayer_Draw};
    renSetVideoHooks(&pass);

    MovieHooks movie{};
    movie.loadToken = &WadStream_MemoryToken;
    movie.inGame = [] { return GameFlow_State().gameStarted != 0; };
    movie.gamePaused = &GameOrInterfacePaused;
    movie.interfaceOverlay = &InterfaceOverlay;
    movie.findMaterialOwner = &FindMaterialOwner;
    movie.deathMovieName = &DeathMovieName;
    movie.stopPauseTimer = &PauseTimer_Stop;
    movie.clearPauseReason0 = [] { UiPause_SetReason(0, false); };
    movie.postEvent = &PostEvent;
    Movie_InstallHooks(&movie);
}

void VideoServices_QueueDecode() {
    // With no main context nothing is queued, and this call leads to no decode.
    if (DxGfxContext* context = Render_MainContext()) context->QueueCallback(&DecodeCallback, nullptr);
}

bool VideoServices_FinishedOpen() {
    // A closed player gives false, so true means a video that is still open but not playing.
    return VideoPlayer_IsOpen() && !VideoPlayer_IsPlaying();
}
