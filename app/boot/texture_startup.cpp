/*
 * Brings up the renderer's texture side at boot and reports on it: the server with its streamer,
 * the texture-pack index, the level-of-detail packs and the mirror node. A missing piece is
 * reported or passed over, and start-up goes on without it. One sample texture serves as a probe:
 * it is looked up once after the packs are open, its key is kept, and a later check watches the
 * streamer until the whole mip chain is resident. The release function takes the streaming side
 * down before the server's textures.
 */
#include "app/boot/texture_startup.h"

#include "app/boot/boot_options.h"
#include "app/boot/boot_packages.h"
#include "app/boot/exit_list.h"
#include "app/boot/run_report.h"
#include "app/flow/game_flow.h"
#include "app/frame/frame_timer.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "app/window/display.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "render/ren/reflections/ren_cubemap_regions.h"
#include "render/streaming/streamed_lod_manager.h"
#include "render/streaming/texture_streamer.h"
#include "render/textures/mirror.h"
#include "render/textures/tex_pack_toc.h"
#include "render/textures/texture_server.h"
#include "resources/install_groups.h"
#include "resources/wad_context.h"

#include <cstring>

namespace {

constexpr const char kSampleTexture[] = "TEX_SampleStreamed";
uint64_t g_sampleKey = 0;           // the key start-up found the sample texture under
uint32_t g_sampleStreamedFrame = 0; // the frame its streamed slot first held the whole chain

void DestroyIndex() {
    renDestroyTexPackIndex();
}

void DestroyLodManager() {
    renStreamedLodManager_Destroy();
}

bool InPauseMenu() {
    return GameFlow_State().inPauseMenu != 0;
}

// The player's soldier's data context names the level it is in; no soldier exists yet.
bool InFastTravelLevel() {
    Seam(eSeam::kPlayer_Location);
    return false;
}

// Seconds since the current frame's timer start, for the streamer. A zero frequency or a tick
// count that is not positive gives 0, so there is no division by zero and no negative time.
double FrameUsedSeconds() {
    const int64_t ticks = FrameTimer_TicksSinceStart(Timer_GetTicks());
    const uint64_t frequency = Timer_GetFrequency();
    return frequency != 0 && ticks > 0 ? static_cast<double>(ticks) / static_cast<double>(frequency) : 0.0;
}

} // namespace

// The server is returned even when it has no records or streaming cannot start; those cases only
// leave a debug line.
svrServerBase* TextureServer_Create() {
    auto* server = new renTextureServer;
    if (!server->Ready()) {
        tb::DebugPrintf("TextureServer_Create: the texture server has no records\n");
    } else {
        uint32_t blocks = 0;
        // Sums the free blocks over the pool classes, for the report line.
        for (int32_t c = 0; c < kTexturePoolClassCount; ++c) blocks += server->Pool().FreeBlocks(c);
        RunReport_Line("texture pool: %u blocks in %d classes; TexturePool_BlockCount %u", blocks,
                       kTexturePoolClassCount, TexturePool_BlockCount());
    }
    // The streamer comes with the server: packages offer it their textures from the first load.
    renTextureStreamer* streamer = renTextureStreamer_Create();
    // The worker is started only if the streamer exists. A streamer whose worker fails is kept,
    // and still gets its callbacks below.
    if (streamer == nullptr || !streamer->StartWorker())
        tb::DebugPrintf("TextureServer_Create: texture streaming is off (no streamer or no \"TexStream\")\n");
    else
        RunReport_Line("texture streaming: \"TexStream\" started, %d slots", kTexStreamSlotCount);
    if (streamer != nullptr) {
        streamer->SetDedicatedMemory(&Video_GetDedicatedMemoryMB);
        streamer->SetFrameUsed(&FrameUsedSeconds);
        // A cubemap region taking its slot wants its whole cubemap.
        cubemapRegion::SetTextureRequest([](const void* texture) {
            renStreamRequests().Add(static_cast<const renTexture*>(texture), 16, true);
        });
    }
    return server;
}

// Where the TOCs lie and which patch packs apply are both set before the index is built. The exit
// entry is added only after a successful build, so there is never an index to destroy that was not
// made.
void TexturePacks_Open() {
    const BootOptions& options = BootOptions_Get();
    renSetTexPackTocsSeparate(!options.isPackage);
    renSetPatchTexPacks(options.patchTexpacks, kBootPatchPackCount);
    // Holds pointers to the names in the install-group rows, not copies. The loop skips language
    // groups and stops when the array is full.
    const char* packages[kInstallGroupCapacity];
    int32_t count = 0;
    for (int32_t row = 0; row < InstallGroups_Count() && count < kInstallGroupCapacity; ++row)
        if (!InstallGroups_IsLanguage(row)) packages[count++] = InstallGroups_Row(row)->name;
    bool built = false;
    {
        // The TOCs live for the whole run: the root heap holds them.
        ScopedHeap root(Mem_GetRootHeap());
        built = renBuildTexPackIndex(packages, count);
    }
    if (!built) return;
    ExitList_Add("the texture-pack index", &DestroyIndex);
    const int32_t tocs = renTexPackToc_Count();
    RunReport_Line("texture packs: %d TOC%s (%s), %u keys indexed", tocs, tocs == 1 ? "" : "s",
                   options.isPackage ? "in the packs" : "beside the packs", renTexPackIndex_Get()->Count());
}

// Without a manager nothing is registered or loaded. The neighbours, package hooks and patch pack
// names are all in place before the tables are loaded.
void LodPacks_Open() {
    renStreamedLodManager* lods = renStreamedLodManager_Get();
    if (lods == nullptr) return;
    ExitList_Add("the streamed-LOD manager", &DestroyLodManager);
    // Static, because the manager is handed its address and not a local that would end with this
    // function.
    static constexpr renStreamedLodNeighbours kNeighbours{&InPauseMenu, &InFastTravelLevel};
    lods->SetNeighbours(&kNeighbours);
    renStreamedLodManager_InstallPackageHooks();
    lods->SetPatchPackNames(BootOptions_Get().patchLodpacks, kBootPatchPackCount);
    lods->LoadPackTables();
    const int32_t tables = lods->TableCount();
    RunReport_Line("LOD packs: %d table%s", tables, tables == 1 ? "" : "s");
    // One line per table. The data name is put together from the table's name and a suffix:
    // ".lodpack" for a shared pack, ".ls" for a package's own.
    for (int32_t i = 0; i < tables; ++i) {
        const LodPackToc* table = lods->Table(i);
        RunReport_Line("LOD pack: \"%s\" (%s, data \"%s%s\"): %u blocks, %u mesh entries", table->Name(),
                       table->Shared() ? "shared" : "its package's", table->Name(),
                       table->Shared() ? ".lodpack" : ".ls", table->BlockCount(), table->MeshCount());
    }
}

// A failed registration is only noted in the debug output; boot carries on.
void MirrorNode_Register() {
    if (!renMirrorNode_Register()) tb::DebugPrintf("Game_Init: \"SCR_Mirror\" could not be registered\n");
}

void TexturePacks_ReportSampleTexture() {
    renTextureServer* server = renTextureServer_Get();
    wadContext* boot = BootPackage_Context();
    // Both values are cleared before the early returns. If the texture cannot be made, the key
    // stays 0 and the later streaming check does nothing.
    g_sampleKey = 0;
    g_sampleStreamedFrame = 0;
    if (server == nullptr || boot == nullptr) return;
    // A sized blob: its length, then the texture resource header.
    const auto* blob = static_cast<const uint8_t*>(wadContext::LookupDataByName(boot, kSampleTexture));
    if (blob == nullptr) return;
    uint32_t length = 0;
    // Copied bytewise, so the blob needs no particular alignment. The resource proper starts 4
    // bytes in and is as long as this value says.
    std::memcpy(&length, blob, sizeof length);
    const renTexture* texture = server->CreateTexture(blob + 4, length, nullptr, nullptr, 0);
    if (texture == nullptr) return;
    // Kept before the pack entry is looked at, so the streaming check can follow the texture even
    // when no entry is found here.
    g_sampleKey = texture->contentKey;
    const TexPackRecord* part = TexPackEntry_FirstRecord(texture->packEntry);
    if (part == nullptr) {
        RunReport_Line("texture: %s (key 0x%016llx) has no pack entry", kSampleTexture,
                       static_cast<unsigned long long>(texture->contentKey));
        return;
    }
    // Walks the chain of records to count the parts; the pack named in the report is that of the
    // first one.
    int32_t parts = 0;
    for (const TexPackRecord* p = part; p != nullptr; p = TexPackRecord_Next(p)) ++parts;
    const TexPackTocHeader* toc = renTexPackToc_Get(part->tocIndex);
    RunReport_Line("texture: %s (key 0x%016llx) streams from \"%s\": %u mips, %u x %u, %u bytes in %d parts",
                   kSampleTexture, static_cast<unsigned long long>(texture->contentKey),
                   toc != nullptr ? toc->name : "?", texture->resourceMipCount, texture->description.width,
                   texture->description.height, texture->dataSize, parts);
}

// Meant to be called repeatedly: it returns quietly until the chain is complete, and the frame
// number stored then stops further reports.
void TextureStreaming_ReportSampleTexture() {
    renTextureStreamer* streamer = renTextureStreamer_Get();
    if (g_sampleStreamedFrame != 0 || g_sampleKey == 0 || streamer == nullptr) return;
    const renStreamedTex* slot = streamer->FindByKey(g_sampleKey);
    // A slot that is not built, or has for example 9 of 10 mips resident, does not count yet.
    if (slot == nullptr || slot->built == 0 || slot->ResidentCount() < slot->MipCount()) return;
    g_sampleStreamedFrame = Frame_Number();
    RunReport_Line("frame %u: texture streaming: %s (key 0x%016llx) streamed in, %d of %d mips resident "
                   "(%u load%s done)",
                   g_sampleStreamedFrame, kSampleTexture, static_cast<unsigned long long>(g_sampleKey),
                   slot->ResidentCount(), slot->MipCount(), streamer->LoadsDone(),
                   streamer->LoadsDone() == 1 ? "" : "s");
}

uint32_t TextureStreaming_SampleStreamedFrame() {
    return g_sampleStreamedFrame;
}

void TextureServer_ReleaseGpuTextures() {
    // The streamer's reader was stopped first; its slots give the records back their own
    // textures, and its GPU textures and staging buffers go while the device is still up.
    const bool streamed = renTextureStreamer_Get() != nullptr;
    // Cleared first, so that a cubemap region cannot ask for streaming while the streamer is being
    // taken down.
    cubemapRegion::SetTextureRequest(nullptr);
    renTextureStreamer_Destroy();
    renTextureStreaming_ReleaseStaging();
    if (streamed) RunReport_Line("texture streaming: \"TexStream\" stopped");
    if (renTextureServer* server = renTextureServer_Get()) server->ReleaseAll();
}
