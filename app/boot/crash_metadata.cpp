/*
 * Copies engine state into plain records and hands them to the crash context: the build identity,
 * the memory ranges and the state of the current frame. Each function fills a local,
 * value-initialised record and passes it on in a single call, so a source that is absent leaves
 * its defaults in place. Nothing is kept here between calls, and the engine objects are only read.
 */
#include "app/boot/crash_metadata.h"

#include "app/boot/boot_options.h"
#include "app/boot/engine_main.h"
#include "app/boot/game_init.h"
#include "app/boot/version.h"
#include "app/frame/frame_update.h"
#include "app/seams.h"
#include "app/streaming/wad_stream.h"
#include "core/memory/block_region.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "core/memory/split_range.h"
#include "core/system/timer.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "platform/crash/crash_context.h"
#include "platform/language/language_list.h"
#include "resources/wad_context.h"

#include <algorithm>

namespace {

// Indexes into kCrashMemoryRegionNames of the regions the engine owns so far; the others
// (GPU buffers, low mips, particles) stay 0 - 0 until their owners exist.
constexpr int kDmaBuffers = 1;
constexpr int kRootHeap = 3;
constexpr int kSurfacesHeap = 4;
constexpr int kStreamingHeap = 5;
constexpr int kEffectsBlockHeap = 6;
constexpr int kDynamicPool = 7;

// A heap that does not exist gives the empty range 0 - 0, so callers can pass a getter's result
// unchecked.
CrashMemoryRange ZoneRange(const HeapZone* zone) {
    return zone != nullptr ? CrashMemoryRange{zone->ownerLow, zone->ownerHigh} : CrashMemoryRange{};
}

} // namespace

void CrashMetadata_SetVersionInfo() {
    const BootOptions& options = BootOptions_Get();
    const BootBuildInfo& build = options.build;
    CrashBuildSource source{};
    source.isPackage = options.isPackage;
    // The build fields are copied whether or not the block is present; this flag travels with them
    // to tell the two cases apart.
    source.buildInfoPresent = build.present;
    source.buildId = build.buildId;
    source.wadPackId = build.wadPackId;
    source.codeChangelist = build.codeChangelist;
    source.dataChangelist = build.dataChangelist;
    source.codeBranch = build.codeBranch;
    source.dataBranch = build.dataBranch;
    source.contentId = options.contentId;
    source.appVersion = build.appVersion;
    source.masterVersion = build.masterVersion;
    source.versionMajor = ver::getMajorVersion();
    source.versionMinor = ver::getMinorVersion();
    source.versionBuildNumber = ver::getBuildNumber();
    source.productName = ver::getVersionValue();
    CrashContext_SetVersionInfo(source);
}

// Addresses are read once, at the call, so a region created later stays 0 - 0 in what is passed
// on.
void CrashMetadata_SetStartupInfo() {
    CrashMemoryRange ranges[kCrashMemoryRangeCount] = {};
    const AtomicFrameAllocator* first = FrameRegion_Get(0);
    const AtomicFrameAllocator* second = FrameRegion_Get(1);
    // Both frame regions are reported as one span, whichever lies lower: 0x1000 - 0x2000 and
    // 0x5000 - 0x6000 give 0x1000 - 0x6000, gap included. With either one missing the entry stays
    // empty.
    if (first != nullptr && second != nullptr)
        ranges[kDmaBuffers] = {std::min(first->range.base, second->range.base),
                               std::max(first->range.limit, second->range.limit)};
    ranges[kRootHeap] = ZoneRange(Mem_GetRootHeap());
    ranges[kSurfacesHeap] = ZoneRange(Mem_GetSurfacesHeap());
    ranges[kStreamingHeap] = ZoneRange(Mem_GetStreamingHeap());
    if (const BlockRegion* effects = EffectHeap_Get(); effects != nullptr && effects->base != nullptr) {
        const auto base = reinterpret_cast<uint64_t>(effects->base);
        ranges[kEffectsBlockHeap] = {base, base + effects->totalSize};
    }
    // The span begins at the MemPool object itself, so its header counts too. With an alignment of
    // 16 and an initial run of 4096 it ends sizeof(MemPool) + 4112 bytes after the pool's address.
    if (const MemPool* pool = Mem_GetDynamicPoolChunks()) {
        const auto base = reinterpret_cast<uint64_t>(pool);
        ranges[kDynamicPool] = {base, base + sizeof(MemPool) + pool->alignment + pool->initialRunSize};
    }
    CrashContext_SetStartupInfo(Session_IdText(), ranges);
}

void CrashMetadata_UpdateFrame() {
    CrashFrameState state{};
    state.frameNumber = Frame_Number();
    // The work time is already a duration, so a start of 0 makes this a plain conversion to
    // milliseconds.
    state.frameMilliseconds = Timer_ElapsedMs(Frame_WorkTicks(), 0);
    state.cinematicNumber = -1;
    state.textLanguage = Language_GetText();
    state.speechLanguage = Language_GetSpeech();
    // The player's package and position; the tracked object, the sampled transform and the
    // game-flow values are not built yet.
    const goSoldier* creature = g_player != nullptr ? g_player->creature : nullptr;
    // Without a player, creature or game object, the package and position keep their defaults for
    // this frame.
    if (creature != nullptr && creature->gameObject != nullptr) {
        const wadContext* package = WadStream_PlayerContext();
        state.playerPackage = package != nullptr ? package->name : "";
        Mat44 world = Mat44_Identity();
        creature->gameObject->transform.GetWorldMatrix(&world);
        // Row 3 of the world matrix holds the translation.
        state.playerPosition[0] = Vec4_GetX(world.r[3]);
        state.playerPosition[1] = Vec4_GetY(world.r[3]);
        state.playerPosition[2] = Vec4_GetZ(world.r[3]);
    }
    Seam(eSeam::kCrashContext_GameState);
    CrashContext_UpdateFrame(state);
}
