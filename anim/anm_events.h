// Animation events: the tags a client's players crossed in this frame's slice of play time,
// weighted by how strongly their branch contributes. Events live in frame memory for one frame;
// only the job ticking a client writes its events. The type sets are fixed hashes.
//
//   if (const anmEvent* events = client->GetFrameEvents())
//       for (uint32_t i = 0; i < client->eventCount; ++i) ... events[i].tag ...
#pragma once

#include "core/text/string_hash.h"

#include <cstdint>

// Event flags.
constexpr uint32_t kAnmEventStarted = 0x1;
constexpr uint32_t kAnmEventFinished = 0x2;
constexpr uint32_t kAnmEventReverse = 0x4;
constexpr uint32_t kAnmEventUnique = 0x8;
constexpr uint32_t kAnmEventActive = 0x10;

/// A tag record of an entry's "AnimTagBlindData" block (+8 the records, +20 their count).
struct anmTag {
    uint32_t type; // 32-bit case-sensitive name hash
    float start;
    float duration;
    uint32_t reserved;
    const void* data;
};
static_assert(sizeof(anmTag) == 24);

struct anmEvent {
    uint32_t flags;
    float weight;
    const void* tagBlock; // the player's tag block: identifies the player
    uint32_t tagIndex;
    const anmTag* tag;
};
static_assert(sizeof(anmEvent) == 32);

constexpr uint32_t kAnmEventBlock = 64; // events a frame-memory block grows by
/// Events a client keeps in a frame; later ones are dropped (logged once).
constexpr uint32_t kAnmEventCapacity = 512;

constexpr uint32_t kAnmTagNoTransition = StringHash32("notransitiontag");
constexpr uint32_t kAnmTagSound = StringHash32("soundtag");

/// A sound tag's data block ("SoundTagData<i>"): which of the owner's emitters posts which event.
struct anmSoundTagData {
    uint64_t emitterHash;
    uint64_t eventHash;
};
static_assert(sizeof(anmSoundTagData) == 16);

/// The node-data name hash of tag `index`'s data block: the kind's prefix ("SoundTagData" for a
/// sound tag) and the index in decimal (0-999); the digits alone for kinds without a block.
uint32_t anmTag_DataBlockHash(uint32_t kind, int32_t index);
constexpr uint32_t kAnmTagAllowBranch = StringHash32("allow branch");

/// The records of a tag block ("AnimTagBlindData": +8 their address, +20 their count); a null
/// address or a negative count gives none.
const anmTag* anmEvent_TagRecords(const void* block, int32_t* count);
/// The span test of a tag against positions a and b alone (reverse when a < b); false when no
/// bit is set.
bool anmEvent_TestTagSpan(const anmTag* tag, float a, float b, uint32_t* flags);
bool anmEvent_IsBranchTimedType(uint32_t type);
bool anmEvent_IsActiveType(uint32_t type);
bool anmEvent_IsUniqueType(uint32_t type);
/// The display name of the tag's type ("unknown" for any other).
const char* anmEvent_GetTypeName(const anmTag* tag);
/// One line in the 32-line log ring for events that started or finished; nothing otherwise.
/// Any thread: each writer takes its line with an atomic increment.
void anmEvent_LogEvent(const anmTag* tag, uint32_t flags);
/// The log line `back` lines before the newest (0: the newest); "" when none.
const char* anmEvent_LogLine(uint32_t back);
