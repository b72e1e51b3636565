// Animation events: the span tests, the type sets, the collection over a client's tree into
// frame memory, and the diagnostic log ring.
#include "anim/anm_events.h"

#include "anim/anm_client.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_play_list.h"
#include "anim/tree/anm_player.h"
#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

// Types that also report being inside the tag, not just crossing its start or end.
constexpr uint32_t kActiveTypes[] = {StringHash32("notransitiontag"), StringHash32("ignoreikfxtag"),
                                     StringHash32("grab left"), StringHash32("grab right"),
                                     StringHash32("allow branch")};
// Types kept to one event across competing players; CollectEvents settles which one stays. Two of
// them are active types as well.
constexpr uint32_t kUniqueTypes[] = {StringHash32("fxtag"), StringHash32("notransitiontag"),
                                     StringHash32("ignoreikfxtag")};
// Hashed without regard to case. Play lists currently on a group of this node type are skipped
// with everything below them.
constexpr uint32_t kAnimDrivenBlend = StringHash32NoCase("UIAnimDrivenBlend");

struct TypeName {
    uint32_t hash;
    const char* name;
};
// Display names for the log. A type missing here, such as "allow branch", is shown as "unknown".
constexpr TypeName kTypeNames[] = {
    {StringHash32("fxtag"), "UIFX"},
    {StringHash32("ignoreikfxtag"), "IgnoreIKFX"},
    {StringHash32("materialanimationtag"), "MaterialAnimation"},
    {StringHash32("materialswaptag"), "MaterialSwap"},
    {StringHash32("leftfootplant"), "LeftFootPlant"},
    {StringHash32("rightfootplant"), "RightFootPlant"},
    {StringHash32("soundtag"), "Sound"},
    {StringHash32("jump max height"), "JumpHeight"},
    {StringHash32("jump time scaling"), "JumpTimeScale"},
    {StringHash32("warp joint delta"), "WarpJointDelta"},
    {StringHash32("warp frame"), "WarpFrame"},
    {StringHash32("warp duration"), "WarpDuration"},
    {StringHash32("characterfxtag"), "CharacterFx"},
    {StringHash32("characterfxdecaytag"), "CharacterFxDecay"},
};

constexpr uint32_t kLogLines = 32;
constexpr uint32_t kLogLineBytes = 64;
char g_log[kLogLines][kLogLineBytes] = {};
// Counts lines ever taken and is reduced to a slot only on use, so readers can tell how many lines
// exist.
std::atomic<uint32_t> g_logNext{0};
std::atomic<bool> g_overflowLogged{false};

template <size_t N> bool In(const uint32_t (&set)[N], uint32_t type) {
    return std::find(std::begin(set), std::end(set), type) != std::end(set);
}

// The outermost play list of the unbroken play-list chain above the player.
anmNode* OutermostPlayList(anmNode* player) {
    // Stays null when the direct parent is no play list. For a player under list A under list B
    // under a blend node, the result is B.
    anmNode* outer = nullptr;
    for (anmNode* n = player->GetParent(); n != nullptr && n->IsPlayList(); n = n->GetParent()) outer = n;
    return outer;
}

} // namespace

bool anmEvent_IsBranchTimedType(uint32_t type) {
    return type == kAnmTagAllowBranch;
}
bool anmEvent_IsActiveType(uint32_t type) {
    return In(kActiveTypes, type);
}
bool anmEvent_IsUniqueType(uint32_t type) {
    return In(kUniqueTypes, type);
}

const char* anmEvent_GetTypeName(const anmTag* tag) {
    for (const TypeName& t : kTypeNames)
        if (t.hash == tag->type) return t.name;
    return "unknown";
}

// Half-open: [lo, hi).
static uint32_t SpanFlags(const anmTag* tag, float lo, float hi) {
    // Successive spans share an endpoint, and leaving out hi keeps it from counting twice. A tag
    // starting at 2 is not started by the span 1 to 2 but is by 2 to 3. A span of no length starts
    // and finishes nothing.
    const float s = tag->start, e = tag->start + tag->duration;
    uint32_t f = 0;
    if (lo <= s && s < hi) f |= kAnmEventStarted;
    if (lo <= e && e < hi) f |= kAnmEventFinished;
    // Looks only at the larger time and includes both ends, so the span 1 to 2 already makes a tag
    // starting at 2 active, before it counts as started.
    if (anmEvent_IsActiveType(tag->type) && s <= hi && hi <= e) f |= kAnmEventActive;
    return f;
}

bool anmEvent_TestTagSpan(const anmTag* tag, float a, float b, uint32_t* flags) {
    uint32_t f = SpanFlags(tag, std::min(a, b), std::max(a, b));
    // Here a is the current time and b the previous one, so a < b means backward play. The
    // direction is added only to a span that already has a flag and never makes an event by
    // itself.
    if (f != 0 && a < b) f |= kAnmEventReverse;
    *flags = f;
    return f != 0;
}

void anmEvent_LogEvent(const anmTag* tag, uint32_t flags) {
    // An event that is merely active would fill the ring each frame, so only starts and finishes
    // are logged.
    if ((flags & (kAnmEventStarted | kAnmEventFinished)) == 0) return;
    const char* what = (flags & 3) == 3 ? "started & finished" : (flags & 1) != 0 ? "started" : "finished";
    // Each writer owns the line it took; lines of racing writers do not tear each other.
    const uint32_t slot = g_logNext.fetch_add(1, std::memory_order_relaxed) % kLogLines;
    // Longer text is cut to 63 characters plus the terminator.
    std::snprintf(g_log[slot], kLogLineBytes, "[%u] '%s' %.2f:%.2f : %s", FrameRegion_FrameNumber(),
                  anmEvent_GetTypeName(tag), double(tag->start), double(tag->duration), what);
}

// Zero asks for the newest line. With 35 lines taken, back 0 reads slot 34 % 32 = 2 and back 31
// reads slot 3, the oldest left. The pointer leads into the ring, so its text changes when the
// slot is reused.
const char* anmEvent_LogLine(uint32_t back) {
    const uint32_t next = g_logNext.load(std::memory_order_relaxed);
    if (back >= kLogLines || back >= next) return "";
    return g_log[(next - 1 - back) % kLogLines];
}

// Grows the array by whole blocks of frame memory: a first block at count 0, then a larger copy
// each time the count reaches a multiple of kAnmEventBlock. The former array is simply left to the
// frame, so pointers into events must not be held across this call.
void anmClient::AppendEvent(const anmEvent& event) {
    if (eventCount >= kAnmEventCapacity) {
        // The exchange lets one caller print the message, once per run.
        if (!g_overflowLogged.exchange(true))
            tb::DebugPrintf("anmClient: more than %u events in a frame; the rest are dropped\n",
                            kAnmEventCapacity);
        return;
    }
    if (eventCount % kAnmEventBlock == 0) {
        AtomicFrameAllocator* frame = FrameRegion_Current();
        const uint32_t bytes =
            (eventCount / kAnmEventBlock + 1) * kAnmEventBlock * uint32_t(sizeof(anmEvent));
        auto* grown =
            frame != nullptr ? static_cast<anmEvent*>(frame->Allocate(bytes, 64, "anmEvents")) : nullptr;
        // The event is lost, but the old array and count stay valid. Since the count is still a
        // block multiple, the next append tries to allocate again.
        if (grown == nullptr) return;
        if (eventCount != 0) std::memcpy(static_cast<void*>(grown), events, eventCount * sizeof(anmEvent));
        events = grown;
    }
    events[eventCount++] = event;
}

void anmClient::CollectEvents(anmNode* node, float w) {
    const bool tagged = node->IsPlayer() && static_cast<anmPlayer*>(node)->tagData != nullptr;
    const float c = node->IsPlayList() || tagged ? node->fadedWeight * node->weight * w : w;
    // Written as a negation so that NaN is turned away along with zero and negative weights. The
    // whole subtree is skipped.
    if (!(c > 0.0f)) return;
    if (tagged) {
        auto* player = static_cast<anmPlayer*>(node);
        int32_t count = 0;
        const anmTag* tags = anmEvent_TagRecords(player->tagData, &count);
        const float duration = player->Duration();
        anmNode* outer = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            const anmTag* tag = &tags[i];
            float t = player->time;
            float p = std::clamp(player->previousTime, 0.0f, duration);
            // Branch tags are measured on the blended time of the outermost play list instead of
            // the player's own. The parent test guarantees that outer is found, and it is looked
            // up once per player.
            if (anmEvent_IsBranchTimedType(tag->type) && player->GetParent() != nullptr &&
                player->GetParent()->IsPlayList()) {
                if (outer == nullptr) outer = OutermostPlayList(player);
                t = outer->GetBlendedTime();
                p = outer->GetBlendedPreviousTime();
            }
            uint32_t f = SpanFlags(tag, std::min(t, p), std::max(t, p));
            if (f == 0) continue;
            const bool unique = anmEvent_IsUniqueType(tag->type);
            if (unique) f |= kAnmEventUnique;
            if (p > t) f |= kAnmEventReverse;
            const anmEvent event{f, c, player->tagData, uint32_t(i), tag};
            bool stored = false;
            if (unique) {
                // One event a type: the stronger player's, the later one on equal weights.
                for (uint32_t k = 0; k < eventCount && !stored; ++k) {
                    anmEvent& other = events[k];
                    // Events from the same tag block do not compete, so one player can report two
                    // tags of one type.
                    if (other.tag->type != tag->type || other.tagBlock == player->tagData) continue;
                    // An event of weight 0.4 replaces a stored 0.4, while one of 0.3 is dropped.
                    // Both count as stored, so neither is appended.
                    if (c >= other.weight) other = event;
                    stored = true;
                }
            }
            if (!stored) AppendEvent(event);
            // Logs the crossing even if the event lost to a stronger one or found no room.
            anmEvent_LogEvent(tag, f);
        }
    }
    anmForEachChild(node, [&](anmNode* child) {
        if (child->IsPlayList()) {
            const anmAnimGroup* group = static_cast<anmPlayList*>(child)->GetEntry();
            if (group != nullptr && group->nodeType == kAnimDrivenBlend) return;
        }
        CollectEvents(child, c);
    });
}

// Call it once the step's times and weights are set. It gathers from the root at full weight and
// then derives the two client flags from the collected list.
void anmClient_CollectStepEvents(anmClient* client, anmDataAnimator* animator) {
    client->CollectEvents(animator, 1.0f);
    bool noTransition = false, allowBranch = false;
    const anmEvent* events = client->events;
    // The array can be null when no event was stored. Whether a tag started, finished or is merely
    // active makes no difference to the flags.
    for (uint32_t i = 0; events != nullptr && i < client->eventCount; ++i) {
        noTransition = noTransition || events[i].tag->type == kAnmTagNoTransition;
        allowBranch = allowBranch || events[i].tag->type == kAnmTagAllowBranch;
    }
    // Both flags are cleared first, so they last only while a matching event is in the list.
    client->flags &= ~(kAnmClientNoTransition | kAnmClientAllowBranch);
    if (noTransition) client->flags |= kAnmClientNoTransition;
    if (allowBranch) client->flags |= kAnmClientAllowBranch;
}

// Reads the record pointer at byte 8 as a real address, so the block must already be relocated.
// The count is at byte 20.
const anmTag* anmEvent_TagRecords(const void* block, int32_t* count) {
    const auto* b = static_cast<const uint8_t*>(block);
    const anmTag* tags = nullptr;
    std::memcpy(&tags, b + 8, sizeof tags);
    std::memcpy(count, b + 20, sizeof *count);
    // A count of zero keeps callers' loops from running when the pointer is null or the stored
    // count is negative.
    if (tags == nullptr || *count < 0) *count = 0;
    return tags;
}
