// The chunk stream of a package (.wad), of its external files and of embedded streams: a
// 96-byte header, an optional debug block, then the payload padded to 16 bytes. Plain data and
// the handler table that interprets it; the table is filled by the loader's start-up and read
// by the thread that runs the loader.
#pragma once

#include <cstdint>

/// The header of every chunk, as stored (little-endian).
struct WadChunkHeader {
    uint16_t type;   // eWadChunkType, 0..54
    uint16_t flags;  // kWadChunkFlag*
    uint32_t length; // payload bytes; for kWadChunkNamedValue the value itself
    uint32_t guid[4];
    char name[72]; // NUL-terminated in well-formed files; readers force a terminator
};
static_assert(sizeof(WadChunkHeader) == 96);

enum eWadChunkType : uint16_t {
    kWadChunkNamedValue = 0,
    kWadChunkClientParm = 1,
    kWadChunkBeginChildren = 2,
    kWadChunkEndChildren = 3,
    kWadChunkNamedBlob = 7,
    kWadChunkSizedBlob = 8,
    kWadChunkHeapBlob = 9,
    kWadChunkPackage = 11,
    kWadChunkPackageData = 12,
    kWadChunkAssetTable = 13,
    kWadChunkAssetLinks = 14,
    kWadChunkPointerFixups = 15,
    kWadChunkIgnored16 = 16,
    kWadChunkIgnored17 = 17,
    kWadChunkBeginContext = 19,
    kWadChunkBeginScope = 21,
    kWadChunkEndScope = 22,
    kWadChunkCacheRecord = 29,
    kWadChunkOpenExternalDcb = 31,
    kWadChunkOpenExternalSoundBank = 32,
    kWadChunkCloseExternal = 33,
    kWadChunkTypeTable = 35,
    kWadChunkLuaScript = 36,
    kWadChunkClientAliases = 46,
    kWadChunkMarkLoaderOwned = 51,
    kWadChunkOpenExternalWaypointSm = 52,
    kWadChunkOpenExternalWaypointDb = 53,
    kWadChunkOpenExternalVoiceBank = 54,
};

/// Handler slots: one per type 0..54. A type at or above this has no slot.
constexpr int kWadChunkTypeCount = 55;

constexpr uint16_t kWadChunkFlagSharedTextureA = 0x0080;
constexpr uint16_t kWadChunkFlagSharedTextureB = 0x0100;
constexpr uint16_t kWadChunkFlagDefaultMaterial = 0x0200;
constexpr uint16_t kWadChunkFlagSkip = 0x0400;
constexpr uint16_t kWadChunkFlagDebugBlock = 0x0800;
constexpr uint16_t kWadChunkFlagMarked = 0x1000;
constexpr uint16_t kWadChunkFlagLoaderOwned = 0x2000; // run time
constexpr uint16_t kWadChunkFlagAdopted = 0x4000;     // run time
constexpr uint16_t kWadChunkFlagHeapRoutine = 0x8000;

constexpr uint32_t kWadChunkAlignment = 16;
constexpr uint32_t kWadStaticPayloadSize = 8192;
/// The largest type-29 payload placed in shared texture memory.
constexpr uint32_t kWadSharedTextureMaxLength = 0x16000;

/// The payload's size in the stream: the length rounded up to 16, in 64 bits.
constexpr uint64_t WadChunk_PaddedLength(uint32_t length) {
    return (static_cast<uint64_t>(length) + (kWadChunkAlignment - 1)) & ~uint64_t(kWadChunkAlignment - 1);
}

/// Whether a chunk of this header carries payload bytes in the stream.
constexpr bool WadChunk_HasPayload(const WadChunkHeader& header) {
    return header.type != kWadChunkNamedValue && header.length != 0;
}

/// Interprets one chunk. `payload` is null for chunks without payload bytes. Answers false
/// when the chunk is refused, which ends the load with an error (the handler has logged why).
/// Runs on the loader's thread with the package's heap current.
using WadChunkHandler = bool (*)(WadChunkHeader* header, void* payload);

/// The handler of a type, or null (also for types outside 0..54).
WadChunkHandler WadChunk_GetHandler(uint32_t type);
/// Replaces the handler of a type; answers the previous one. Types outside 0..54 change nothing.
WadChunkHandler WadChunk_SetHandler(uint32_t type, WadChunkHandler handler);
/// Clears every slot.
void WadChunk_ClearHandlers();
/// Empties the parent stack of the parm handlers and the begin-children mark (abort, refusal,
/// game initialisation).
void WadChunkHandlers_ResetParents();
/// Parms open as parents on that stack.
int32_t WadChunkHandlers_ParentDepth();

/// The Lua host's load callback of script chunks (type 36): the chunk's header (name, length) and
/// payload, while the package being loaded is current. False refuses the chunk (the callback has
/// logged why). Without a callback script chunks are skipped.
using WadLuaChunkCallback = bool (*)(const WadChunkHeader* header, const void* payload);
/// Installs the callback (null removes it); answers the previous one. Main thread, at start-up.
WadLuaChunkCallback Wad_SetLuaChunkCallback(WadLuaChunkCallback callback);

/// The name's length, at most 71: the header's name is treated as terminated at byte 71.
uint32_t WadChunk_NameLength(const WadChunkHeader& header);
/// Writes a terminator at byte 71 of the name.
void WadChunk_TerminateName(WadChunkHeader* header);
