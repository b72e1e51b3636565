/*
 * Turns a play command into running animation players and routes their ends back to whoever asked.
 * Play fills in the hashes, PlayOnClient walks the client's set to a flat index, and
 * anmPlayArgs_Apply or its blended variant starts or reuses players and sets their mode, rate and
 * time. If a notification is wanted, the longest player gets a callback and an AnimEndRecord held
 * in a per-client list whose head sits in the AnimTrackTable. AnimEnd_OnPlayerEvent marks that
 * record and puts it on the pending array, and AnimEnds_Deliver later empties the array. The list
 * owns the record and the pending array only borrows it, so code that frees a record must first
 * take it out of both.
 */
#include "cinematics/script_anims.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_player.h"
#include "cinematics/anim_track_table.h"
#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/lifecycle_syncs.h"
#include "cinematics/pad_anims.h"
#include "cinematics/script_references.h"
#include "cinematics/visibility.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "core/system/engine_frame.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

// AnimEnd_AllocNode casts a raw pool block to this type, so a field that pushes the struct past
// the block size would write into the neighbouring block.
static_assert(sizeof(AnimEndRecord) <= kAnimEndRecordBytes);

namespace {

// Sizes the player arrays on the stack and is also the player limit handed to PlayAnim.
constexpr int32_t kMaxPlayers = 512;
constexpr uint32_t kObjectAnimated = 0x400; // object state bit 10: its animation is its own
constexpr uint32_t kSaveChangeAnimation = 6;

// Borrowed pointers in the order the ends arrived. A null slot is a record that was freed or
// already taken for delivery.
AnimEndRecord* g_pending[kAnimEndPendingCapacity];
int32_t g_pendingCount = 0;
int32_t g_recordCount = 0;

// The address itself is the table key, so a client's records must be dropped before its memory is
// reused. Otherwise a new client at the same address would inherit the old list.
uint64_t ClientKey(const anmClient* client) {
    return reinterpret_cast<uint64_t>(client);
}

// Ping-pong is tested first, so flags 0x6 (loop and ping-pong together) give mode 4, and flags
// with neither bit give mode 2.
int32_t EndMode(uint32_t flags) {
    if ((flags & kAnmPlayPingPong) != 0) return 4;
    if ((flags & kAnmPlayLoop) != 0) return 1;
    return 2;
}

bool Unloading(const anmClient* client) {
    return client != nullptr && Cine_PackageUnloading(client->package);
}

// Does nothing when the client is already in the wanted state or its server can't be found, so
// callers can't assume the state changed.
void ActivateClient(anmClient* client, bool active) {
    if (client->IsActive() == active) return;
    svrServerBase* server = svrGetServer(client->ServerId());
    if (server == nullptr) return;
    if (active)
        server->Activate(client);
    else
        server->Deactivate(client);
}

/// The players of the entries [flat, flat + count) on every data animator, at most kMaxPlayers.
int32_t CollectPlayers(anmClient* client, uint32_t flat, uint32_t count, anmPlayer** out) {
    int32_t n = 0;
    anmForEachChild(&client->root, [&](anmNode* node) {
        if (!node->IsDataAnimator()) return;
        auto* animator = static_cast<anmDataAnimator*>(node);
        for (uint32_t i = 0; i < count && n < kMaxPlayers; ++i) {
            int32_t found = 0;
            // The write position and the remaining room both move with n. The count is clamped as
            // well, so a reported total larger than the room can't push n past the array.
            animator->FindPlayersByIndex(flat + i, out + n, kMaxPlayers - n, &found);
            n += std::min(found, kMaxPlayers - n);
        }
    });
    return n;
}

// Returns null for an empty list. The comparison is strict, so the first of equals wins: durations
// 2, 3, 3 give the second player.
anmPlayer* Longest(anmPlayer* const* players, int32_t n) {
    anmPlayer* best = nullptr;
    for (int32_t i = 0; i < n; ++i)
        if (best == nullptr || players[i]->Duration() > best->Duration()) best = players[i];
    return best;
}

/// Latches each player's clip where it starts again or its end mode changes.
void LatchClips(anmPlayer* const* players, int32_t n, int32_t mode, bool all) {
    for (int32_t i = 0; i < n; ++i)
        if (all || static_cast<int32_t>(players[i]->flags & kAnmPlayerEndModeMask) != mode)
            players[i]->SetEntry(players[i]->entry);
}

/// A pose: the whole tree stands at `time`, every player stopped.
void HoldPose(anmClient* client, anmPlayer* const* players, int32_t n, float time) {
    client->root.SetTime(time);
    for (int32_t i = 0; i < n; ++i) players[i]->rate = 0.0f;
}

void SetModeWord(anmPlayer* p, int32_t mode) {
    // The old mode has to be cleared before the new one is merged in: mode 1 merged with mode 2
    // would read as 3.
    p->flags = (p->flags & ~kAnmPlayerEndModeMask) | static_cast<uint32_t>(mode) | kAnmPlayerScriptMode;
}

/// Step 7: the longest player reports its end to the game module, its record filled.
void SetUpNotification(anmClient* client, anmPlayer* longest, const anmPlayArgs& a, bool restart) {
    if ((a.flags & (kAnmPlayNotifyHide | kAnmPlayNotify)) == 0 || longest == nullptr) return;
    // A kept play that already has an end callback stays with its present listener; only a restart
    // or an unwatched player is set up here.
    if (!(restart || longest->endCallback == nullptr)) return;
    if (a.eventName != nullptr && a.eventName[0] == '%') return;
    // A player with rate 0 doesn't advance towards an end, so no record is spent on it.
    if (a.rate == 0.0f) return;
    longest->SetEndCallback(&GameModule::AnimEndCallback());
    if ((a.flags & kAnmPlayNoLuaCallbacks) != 0) longest->flags |= kAnmPlayerNoLuaCallbacks;
    AnimEndRecord* r = AnimEnd_FindNode(client, kAnimEndEnsure, longest);
    if (r == nullptr) return; // no record: the play goes on without a notification
    r->queuedFlags = -1;
    r->listener[0] = a.listener[0];
    r->listener[1] = a.listener[1];
    r->listenerData = a.listenerData;
    r->animationHash = a.animationHash;
    r->eventHash = a.eventHash;
    // The hide bit is cleared before it is set because the record may be an earlier one of the
    // same player, found again by AnimEnd_FindNode.
    r->flags = (r->flags & ~kAnimEndHide) | ((a.flags & kAnmPlayNotifyHide) != 0 ? kAnimEndHide : 0);
}

/// Step 9: the rate on each player and the play lists linked after it; the end mode.
void SetRateAndMode(anmPlayer* const* players, int32_t n, float rate, int32_t mode) {
    for (int32_t i = 0; i < n; ++i) {
        anmPlayer* p = players[i];
        p->rate = rate;
        anmNode* parent = p->GetParent();
        // Walks the siblings after the player and stops at the first one that isn't a play list,
        // so the rate doesn't spill over to unrelated nodes further along.
        for (stdListNode* at = p->next; parent != nullptr && at != nullptr && !parent->IsChildListEnd(at);
             at = at->next) {
            anmNode* node = anmNode::NodeAt(at);
            if (node->GetKind() != kAnmNodePlayList) break;
            node->rate = rate;
        }
        SetModeWord(p, mode);
    }
}

/// Step 11: players in end mode 2 turn towards the seek time, then every player seeks.
void Seek(anmPlayer* const* players, int32_t n, const anmPlayArgs& a) {
    // Written as a negated comparison so that NaN is turned away together with the default of -1.
    if (!(a.seekTime >= 0.0f)) return;
    for (int32_t i = 0; i < n; ++i) {
        anmPlayer* p = players[i];
        // Example: a player at time 2.0 with rate 1.0 and seek time 0.5 is moving away, so its
        // rate becomes -1.0. This reads the rate, mode and time, which is why Seek has to run
        // after those have been set.
        const bool away =
            (a.seekTime > p->time && p->rate < 0.0f) || (a.seekTime < p->time && p->rate > 0.0f);
        if ((p->flags & kAnmPlayerEndModeMask) == 2 && away) p->rate = -p->rate;
        p->SetTargetTime(a.seekTime, a.seekBlend);
    }
}

// Clears the slot instead of closing the gap, because AnimEnds_Deliver may be in the middle of
// walking this array by index.
void RemoveFromPending(const AnimEndRecord* r) {
    for (int32_t i = 0; i < g_pendingCount; ++i)
        if (g_pending[i] == r) g_pending[i] = nullptr;
}

/// Takes the record off its client's list (the next record becomes the first, or the
/// client's entry goes).
void Unlink(AnimEndRecord* r) {
    AnimTrackTable& table = AnimTrackTable_Get();
    const uint64_t key = ClientKey(r->client);
    uint64_t head = 0;
    if (!table.Find(key, &head, false)) return;
    auto* first = reinterpret_cast<AnimEndRecord*>(head);
    if (first == r) {
        if (r->next != nullptr)
            table.InsertOrAssign(key, reinterpret_cast<uint64_t>(r->next));
        else
            table.Remove(key);
        return;
    }
    for (AnimEndRecord* at = first; at != nullptr; at = at->next)
        if (at->next == r) {
            at->next = r->next;
            return;
        }
}

/// Frees every record of the list starting at `first`, off the pending list too.
void FreeList(AnimEndRecord* first) {
    for (AnimEndRecord* r = first; r != nullptr;) {
        // The next pointer is read first because the record's memory goes back to the pool two
        // lines down.
        AnimEndRecord* next = r->next;
        RemoveFromPending(r);
        AnimEnd_FreeNode(r);
        r = next;
    }
}

// Packs the animation as group in the high 16 bits and index in the low 16: group 2, index 5 gives
// 0x20005. It stays -1 when the entry can't be located. The hook is called even for players
// flagged against Lua callbacks and learns of that through its last argument.
void FireLuaCallbacks(anmPlayer* player, anmClient* client) {
    if (client->gameObject == nullptr) return;
    int32_t packed = -1;
    if (player->entry != nullptr && client->set != nullptr) {
        anmAnimLocation where{};
        if (client->set->LocateAnimation(player->entry->flatIndex, &where))
            packed = static_cast<int32_t>(uint32_t(where.group) << 16 | where.index);
    }
    const bool fire = (player->flags & kAnmPlayerNoLuaCallbacks) == 0;
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.luaAnimCallbacks == nullptr) {
        CineSeam(eCineSeam::kLuaAnimCallbacks);
        return;
    }
    n.luaAnimCallbacks(client->gameObject, packed, fire);
}

uint64_t NameHashWithoutPrefix(const goGameObject* object) {
    const char* name = Go_GetNameOrNull(object);
    if (name == nullptr) return 0;
    // Skips at most two characters, so "xyDoor" is hashed as "Door". The bounded length keeps a
    // one-character name from being read past its terminator.
    const size_t length = strnlen(name, 2);
    return StringHash64NoCase(name + length);
}

void DeliverToInterface(uint64_t luaState, goGameObject* object, uint64_t eventHash, uint64_t animationHash,
                        int32_t percent) {
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.interfaceLuaState == nullptr || n.dispatchInterfaceLua == nullptr) {
        CineSeam(eCineSeam::kInterfaceLua);
        return;
    }
    // Only the first front-end interface package hears it (any, when none is loaded).
    const uint64_t first = n.interfaceLuaState();
    if (first != 0 && first != luaState) return;
    n.dispatchInterfaceLua(luaState, kAnimEndEvent, reinterpret_cast<uint64_t>(object), eventHash,
                           animationHash, static_cast<uint64_t>(static_cast<int64_t>(percent)));
}

} // namespace

// The command.

void anmPlayArgs::SetName(const char* name) {
    wildcardName = nullptr;
    wildcardLength = 0;
    // Hash 0 is the match-anything value that PlayOnClient looks for, so these names select the
    // first entry of the first available group that has one.
    if (name == nullptr || name[0] == '\0' || name[0] == '!') {
        animationHash = 0;
        return;
    }
    animationHash = StringHash64NoCase(name);
    if (const char* star = std::strchr(name, '*')) {
        // Points into the caller's string, which must therefore outlive the command. For "walk*"
        // the length is 5 and "Walk_fast" matches; text after the star is ignored.
        wildcardName = name;
        wildcardLength = static_cast<int32_t>(star - name);
    }
}

bool anmPlayArgs::Play(const anmPlayArgs& args) {
    anmPlayArgs a = args;
    // A hash supplied by the caller wins and the name is then not parsed, so no wildcard is
    // derived from it. The event hash below is different: it is recomputed from the event name,
    // replacing any value passed in.
    if (a.animationHash == 0) a.SetName(a.animationName);
    a.eventHash = a.eventName != nullptr && a.eventName[0] != '\0' ? StringHash64NoCase(a.eventName) : 0;
    anmClient* client = a.client;
    if (client == nullptr) return false;
    if ((a.flags & kAnmPlayQueue) != 0) {
        // The answer is null when the client has no records or the pool is empty, and the command
        // then falls through and plays at once.
        if (AnimEndRecord* first = AnimEnd_FindNode(client, kAnimEndAppend, nullptr)) {
            first->queuedRate = a.rate;
            first->queuedStart = a.startTime;
            // The play flags shown use bits 0 to 15, so the stored value isn't negative and can't
            // be confused with -1, which means nothing is queued.
            first->queuedFlags = static_cast<int32_t>(a.flags);
            first->animationHash = a.animationHash;
            return true;
        }
    }
    const bool played = PlayOnClient(a, client);
    if (played && client->gameObject != nullptr) {
        const CineNeighbourHooks& n = CineNeighbours();
        if (n.markSaveState != nullptr)
            n.markSaveState(client->gameObject, kSaveChangeAnimation, -1);
        else
            CineSeam(eCineSeam::kSaveState);
    }
    return played;
}

bool anmClient_ReplayCurrentNearEnd(anmClient* client, float seconds) {
    if (client == nullptr || client->GetCurrentAnimIndex() < 0) return false;
    const char* name = client->GetCurrentAnimName();
    const float duration = client->GetAnimDuration(name);
    anmPlayArgs args;
    args.client = client;
    args.animationName = name;
    // By its hash alone: a name is never read as a wildcard here.
    args.animationHash = StringHash64NoCase(name);
    // With duration 3, seconds 1 starts at 2 and seconds 5 starts at 0. The upper bound is itself
    // held at 0 or more because std::clamp needs its bounds in order.
    args.startTime = std::clamp(duration - (seconds > 0.0f ? seconds : 0.0f), 0.0f, std::max(duration, 0.0f));
    return anmPlayArgs::Play(args);
}

// Flat indices count entries across all groups in order, and everything later finds players by
// them. True means that an entry or group matched, not that a player was started: a matched
// command may just deactivate the client.
bool anmPlayArgs::PlayOnClient(const anmPlayArgs& a, anmClient* client) {
    if (client == nullptr || client->set == nullptr) return false;
    const anmAnimSet* set = client->set;
    uint32_t flat = 0;
    for (uint32_t g = 0; g < set->groupCount; ++g) {
        const anmAnimGroup* group = set->Group(g);
        if (group == nullptr) continue;
        const uint32_t count = group->childCount > 0 ? static_cast<uint32_t>(group->childCount) : 0;
        if (!group->IsAvailable()) {
            // Entries of an unavailable group still use up flat indices. With 3 entries in a
            // skipped group, the next group's entry 1 is flat index 4.
            flat += count;
            continue;
        }
        // A group's name plays all its entries together, starting at the flat index of the first.
        // A group of one entry isn't matched by its group name, only through the entry test below.
        if (a.animationHash != 0 && group->nameHash == a.animationHash && count > 1) {
            anmPlayArgs_Apply(group, nullptr, client, a, flat);
            return true;
        }
        for (uint32_t i = 0; i < count; ++i, ++flat) {
            const anmAnimEntry* e = group->Child(static_cast<int32_t>(i));
            // The length is clamped to the name size, which keeps the comparison bounded. A
            // pattern that begins with the star has length 0, compares equal to everything and so
            // takes the first entry reached.
            const bool match =
                a.animationHash == 0 || e->nameHash == a.animationHash ||
                (a.wildcardName != nullptr &&
                 strncasecmp(a.wildcardName, e->name,
                             static_cast<size_t>(std::clamp(a.wildcardLength, 0, kAnmNameLength))) == 0);
            if (match) {
                anmPlayArgs_Apply(nullptr, e, client, a, flat);
                return true;
            }
        }
    }
    return false;
}

void anmPlayArgs_Apply(const anmAnimGroup* group, const anmAnimEntry* entry, anmClient* client,
                       const anmPlayArgs& a, uint32_t flatIndex) {
    if (client == nullptr) return;
    // 1-3: deactivate, activate, the blended kinds.
    if ((a.flags & kAnmPlayDeactivate) != 0) {
        ActivateClient(client, false);
        return;
    }
    ActivateClient(client, true);
    if ((a.flags & kAnmPlayActivateOnly) != 0) return;
    const uint32_t kindFlags = group != nullptr ? group->flags : (entry != nullptr ? entry->flags : 0);
    if ((kindFlags & kAnmLayered) != 0) {
        anmPlayArgs_ApplyBlended(client, flatIndex, a);
        return;
    }
    // 4: restart unless it is current and kept, or a lifecycle run goes on.
    const bool current = client->GetCurrentAnimIndex() == static_cast<int32_t>(flatIndex);
    bool restart = !(current && (a.flags & kAnmPlayKeepCurrent) != 0);
    // Overrides the decision above: a lifecycle command steers the players that already exist and
    // doesn't call PlayAnim, even when another animation is current.
    if ((a.flags & kAnmPlayLifecycle) != 0) restart = false;
    if (restart && client->set != nullptr) {
        const int32_t id = client->set->FlatToId(flatIndex);
        // Must come before the players are collected, because the steps below work on whatever
        // players the tree holds for these entries at that moment.
        if (id != -1) client->PlayAnim(id, nullptr, kMaxPlayers, true, false, a.blendTime, kAnmCurveLinear);
    }
    // 5: the players, their clips latched where the mode changes, the longest.
    const uint32_t count =
        group != nullptr ? static_cast<uint32_t>(std::max(group->childCount, int32_t{0})) : 1;
    anmPlayer* players[kMaxPlayers];
    const int32_t n = CollectPlayers(client, flatIndex, count, players);
    const int32_t mode = EndMode(a.flags);
    LatchClips(players, n, mode, restart);
    anmPlayer* longest = Longest(players, n);
    // 6: a pose stands at the start time.
    if ((a.flags & kAnmPlayPose) != 0) {
        // A pose leaves this function without touching notifications, lifecycle runs or pad
        // animations, so those the client already has stay in place.
        HoldPose(client, players, n, a.startTime);
    } else {
        SetUpNotification(client, longest, a, restart);
        // 8: the lifecycle run decides the direction.
        bool reverse = (a.flags & kAnmPlayReverse) != 0;
        if ((a.flags & kAnmPlayLifecycle) == 0)
            LifecycleSync_RemoveForClient(client);
        else if (client->gameObject != nullptr)
            LifecycleSync_Start(client, &reverse);
        // 9-10: rate, mode, the start time (a reversed start of 0 is the longest clip's end).
        SetRateAndMode(players, n, reverse ? -a.rate : a.rate, mode);
        if ((a.flags & (kAnmPlayLifecycle | kAnmPlayKeepCurrent)) == 0) {
            float t = a.startTime;
            if (reverse && t <= 0.0f) t = anmNode_MaxPlayerClipLength(&client->root);
            const float frame = client->GetFrameStep();
            for (int32_t i = 0; i < n; ++i)
                players[i]->SetTime((a.flags & kAnmPlayTickNow) != 0 ? t - players[i]->ScaleDeltaTime(frame)
                                                                     : t);
        }
        Seek(players, n, a);
        // 12: pause or resume, the pad.
        for (int32_t i = 0; i < n; ++i) {
            // Pause wins when both bits are set.
            if ((a.flags & kAnmPlayPause) != 0)
                players[i]->Pause();
            else if ((a.flags & kAnmPlayResume) != 0)
                players[i]->Resume();
        }
        if ((a.flags & kAnmPlayPad) != 0)
            PadAnim_Add(client, a.flags);
        else
            PadAnim_RemoveForClient(client);
    }
    // 13: tick now, the change stamp.
    if ((a.flags & kAnmPlayTickNow) != 0) client->Tick();
    if (client->gameObject != nullptr && ((a.flags & kAnmPlayPose) != 0 || restart))
        anmPlayArgs_MarkChanged(restart, a.flags, client);
}

// Layered animations come here and leave the client's current animation out of the decision: what
// counts is whether the entry at flatIndex already has players. If so they are adjusted in place,
// otherwise a new play is started. Just that one entry is handled, even when a whole group was
// matched.
void anmPlayArgs_ApplyBlended(anmClient* client, uint32_t flatIndex, const anmPlayArgs& a) {
    if (client == nullptr || client->set == nullptr) return;
    anmPlayer* players[kMaxPlayers];
    int32_t n = CollectPlayers(client, flatIndex, 1, players);
    const bool fresh = n == 0;
    if (fresh) {
        const int32_t id = client->set->FlatToId(flatIndex);
        if (id != -1) client->PlayAnim(id, nullptr, kMaxPlayers, true, false, -1.0f, kAnmCurveLinear);
        // Collected again because the first pass found nothing and PlayAnim may have added players
        // since.
        n = CollectPlayers(client, flatIndex, 1, players);
    }
    const int32_t mode = EndMode(a.flags);
    LatchClips(players, n, mode, fresh);
    anmPlayer* longest = Longest(players, n);
    if ((a.flags & kAnmPlayPose) != 0) {
        HoldPose(client, players, n, a.startTime);
    } else {
        SetUpNotification(client, longest, a, fresh);
        const bool reverse = (a.flags & kAnmPlayReverse) != 0;
        SetRateAndMode(players, n, reverse ? -a.rate : a.rate, mode);
        // A player that has just been started needs its start time even with keep-current; one
        // that was already running keeps its place.
        if ((a.flags & kAnmPlayKeepCurrent) == 0 || fresh) {
            // A reversed start is measured back from the end: with a longest clip of 4 and a start
            // time of 1, players begin at 3.
            const float t = reverse ? anmNode_MaxPlayerClipLength(&client->root) - a.startTime : a.startTime;
            for (int32_t i = 0; i < n; ++i) players[i]->SetTime(t);
        }
        Seek(players, n, a);
    }
    if ((a.flags & kAnmPlayTickNow) != 0) {
        client->root.AdvanceBy(client->GetFrameStep());
        client->Tick();
    }
    if ((a.flags & kAnmPlayPose) != 0 || fresh) anmPlayArgs_MarkChanged(fresh, a.flags, client);
}

void anmPlayArgs_MarkChanged(bool started, uint32_t flags, anmClient* client) {
    // The blended path calls this without testing for an object, so the guard has to stay here.
    if (client == nullptr || client->gameObject == nullptr) return;
    if (started || (flags & kAnmPlayPose) != 0) client->animChangeFrame = Engine_FrameNumber();
}

// Records.

AnimEndRecord* AnimEnd_AllocNode() {
    MemPool* pool = GameModule_NotificationPool();
    void* block = pool != nullptr ? Mem_PoolAlloc(pool) : nullptr;
    // An exhausted pool is an expected outcome. It is logged once per run and answered with null,
    // which callers must handle. A block that is returned is not cleared here.
    if (block == nullptr) {
        static bool logged = false;
        if (!logged)
            tb::DebugPrintf("AnimEnd: the %u notification records are all in use\n", kAnimEndRecordCount);
        logged = true;
        return nullptr;
    }
    ++g_recordCount;
    return static_cast<AnimEndRecord*>(block);
}

// Releases the memory and the count, nothing else. The caller must already have taken the record
// off its client's list and the pending array, or both keep a dangling pointer.
void AnimEnd_FreeNode(AnimEndRecord* record) {
    MemPool* pool = GameModule_NotificationPool();
    if (record == nullptr || pool == nullptr) return;
    --g_recordCount;
    Mem_PoolFree(pool, record);
}

AnimEndRecord* AnimEnd_FirstRecord(const anmClient* client) {
    uint64_t head = 0;
    if (client == nullptr || !AnimTrackTable_Get().Find(ClientKey(client), &head, false)) return nullptr;
    return reinterpret_cast<AnimEndRecord*>(head);
}

// Walks the whole list even when nothing matches, because the last record found is where a new one
// is linked. Records therefore stay in the order they were made.
AnimEndRecord* AnimEnd_FindNode(anmClient* client, int32_t mode, anmPlayer* player) {
    if (client == nullptr) return nullptr;
    AnimEndRecord* first = AnimEnd_FirstRecord(client);
    AnimEndRecord* last = nullptr;
    for (AnimEndRecord* r = first; r != nullptr; r = r->next) {
        // Records whose player has ended hold a null player, so a null argument must not match or
        // an old record would be handed out again.
        if (mode != kAnimEndAppend && r->player == player && player != nullptr) return r;
        last = r;
    }
    if (mode == kAnimEndFind || (mode == kAnimEndAppend && first == nullptr)) return nullptr;
    // Unloading blocks only a client's first record, which would put a new entry in the table; an
    // existing list can still grow.
    if (first == nullptr && Unloading(client)) return nullptr;
    AnimEndRecord* fresh = AnimEnd_AllocNode();
    if (fresh == nullptr) return nullptr;
    std::memset(fresh, 0, sizeof *fresh);
    // The zero left by the memset would be taken for a queued play with flags 0, since delivery
    // treats 0 and above as queued.
    fresh->queuedFlags = -1;
    fresh->client = client;
    fresh->player = mode == kAnimEndAppend ? nullptr : player;
    if (last != nullptr) {
        // When the table can't take the new head, the record goes straight back to the pool, as
        // nothing else would point to it.
        last->next = fresh;
    } else if (!AnimTrackTable_Get().InsertOrAssign(ClientKey(client), reinterpret_cast<uint64_t>(fresh))) {
        AnimEnd_FreeNode(fresh);
        return nullptr;
    }
    return mode == kAnimEndAppend ? first : fresh;
}

// Attaches to a play that is already running and starts nothing itself. Without a player for the
// entry, nothing is watched.
void AnimEnd_PlayWithCallback(const AnimEndListener& listener, anmClient* client, uint32_t packedIndex,
                              bool noLuaCallbacks) {
    if (client == nullptr || client->set == nullptr) return;
    // Undoes the packing used for the Lua callbacks: 0x20005 becomes group 2, index 5.
    const anmAnimEntry* entry = client->set->GetAnimationAt(
        {static_cast<uint16_t>(packedIndex >> 16), static_cast<uint16_t>(packedIndex)});
    if (entry == nullptr) return;
    anmPlayer* players[kMaxPlayers];
    anmPlayer* longest = Longest(players, CollectPlayers(client, entry->flatIndex, 1, players));
    if (longest == nullptr) return;
    longest->SetEndCallback(&GameModule::AnimEndCallback());
    if (noLuaCallbacks) longest->flags |= kAnmPlayerNoLuaCallbacks;
    AnimEndRecord* r = AnimEnd_FindNode(client, kAnimEndEnsure, longest);
    if (r == nullptr) return;
    r->queuedFlags = -1;
    r->listener[0] = listener.listener[0];
    r->listener[1] = listener.listener[1];
    r->listenerData = listener.listenerData;
    const char* name = client->gameObject != nullptr ? Go_GetNameOrNull(client->gameObject) : nullptr;
    r->eventHash = StringHash64NoCase(name != nullptr ? name : "<null>");
    r->animationHash = 0;
    r->flags &= ~kAnimEndHide;
}

void AnimEnd_ForgetClient(goGameObject* object) {
    AnimEnd_ForgetAnimClient(anmClient_OfObject(object));
}

void AnimEnd_ForgetAnimClient(anmClient* client) {
    uint64_t head = 0;
    // The true argument takes the entry out of the table as it is found, so no separate Remove is
    // needed before the list is freed.
    if (client == nullptr || !AnimTrackTable_Get().Find(ClientKey(client), &head, true)) return;
    // The records go back to the pool with the entry: a client that is gone never ends them.
    FreeList(reinterpret_cast<AnimEndRecord*>(head));
}

// Decides whether a player event is the last one for its record. Reaching a seek target or being
// destroyed is final in any mode, while passing an end is final only in mode 2. Looping and
// ping-pong players therefore report each pass and stay watched.
void AnimEnd_OnPlayerEvent(anmPlayer* player, int32_t kind) {
    if (player == nullptr || kind == kPlayerEventClipSet || kind == kPlayerEventReplayed) return;
    const int32_t mode = static_cast<int32_t>(player->flags & kAnmPlayerEndModeMask);
    bool final = false;
    if (kind == kPlayerEventTargetReached || kind == kPlayerEventDestroyed) {
        final = true;
    } else if (kind == kPlayerEventPassedEnd || kind == kPlayerEventPassedStart) {
        final = mode == 2;
    }
    // A destroyed player is leaving its tree: its client's flags are not refreshed for it.
    if (final && kind == kPlayerEventDestroyed)
        player->endCallback = nullptr;
    else if (final)
        player->SetEndCallback(nullptr);
    anmClient* client = player->GetClient();
    if (client == nullptr || Unloading(client)) return;
    // A play that runs backwards past its start in mode 2 is final too, but it doesn't fire the
    // Lua callbacks.
    if (kind == kPlayerEventTargetReached || (kind == kPlayerEventPassedEnd && mode == 2))
        FireLuaCallbacks(player, client);
    AnimEndRecord* r = AnimEnd_FindNode(client, kAnimEndFind, player);
    if (r == nullptr) return;
    // Drops the pointer while the player still exists. The record also can't be found by player
    // any more, so a later event can't overwrite the final result.
    if (final) r->player = nullptr;
    r->flags = (r->flags & ~kAnimEndEnded) | (final ? kAnimEndEnded : 0);
    r->endedClipName = player->GetName();
    const float length = player->Duration();
    const float percent = length > 0.0f ? player->time * 100.0f / length : 0.0f;
    // Time 1.5 of a 2.0 clip gives 75, and fractions are cut off. The range test keeps the value
    // within int32_t and sends NaN to 0, since converting either out of range would be undefined.
    r->percent = percent > -2e9f && percent < 2e9f ? static_cast<int32_t>(percent) : 0;
    // A record sits in the pending array at most once. Further passes before delivery just refresh
    // its fields; a second slot would still point to it after the first delivery freed it.
    if ((r->flags & kAnimEndPending) != 0) return;
    if (g_pendingCount >= kAnimEndPendingCapacity) {
        static bool logged = false;
        if (!logged)
            tb::DebugPrintf("AnimEnd: more than %d animation ends in one frame; the rest wait\n",
                            kAnimEndPendingCapacity);
        logged = true;
        return;
    }
    r->flags |= kAnimEndPending;
    g_pending[g_pendingCount++] = r;
}

void AnimEnds_Deliver() {
    // Replays may end players (kind 5) and append: the count is read at every step.
    for (int32_t i = 0; i < g_pendingCount; ++i) {
        AnimEndRecord* r = g_pending[i];
        if (r == nullptr) continue;
        // Cleared before anything else runs, so this slot can't refer to a record that is about to
        // be freed.
        g_pending[i] = nullptr;
        // Everything needed is copied out now, because a final record is freed before the listener
        // is told, and a replay may get the same block from the pool.
        const uint64_t listener0 = r->listener[0];
        const uint64_t listener1 = r->listener[1];
        const uint64_t listenerData = r->listenerData;
        anmClient* client = r->client;
        uint64_t eventHash = r->eventHash;
        const uint64_t animationHash =
            r->endedClipName != nullptr && std::strcmp(r->endedClipName, "default") == 0 ? 0
                                                                                         : r->animationHash;
        const int32_t percent = r->percent;
        const int32_t queued = r->queuedFlags;
        const float queuedRate = r->queuedRate;
        const float queuedStart = r->queuedStart;
        const bool hide = (r->flags & kAnimEndHide) != 0;
        // Records are made only for a non-null client and are freed when that client is forgotten,
        // which is why it is used here without a test.
        goGameObject* object = client->gameObject;
        goGameObject* sender = object != nullptr && (object->state & kObjectAnimated) != 0 ? object : nullptr;
        // A queued play makes any end final. On a looping player the next pass is enough to close
        // the record and hand over to the follow-up.
        const bool final = queued >= 0 || (r->flags & kAnimEndEnded) != 0;
        if (final) {
            Unlink(r);
            AnimEnd_FreeNode(r);
            // Has to happen before the replay below, which may add a pad animation of its own for
            // the same client.
            PadAnim_RemoveForClient(client);
        } else {
            // Lets the next pass of a looping player queue this record again.
            r->flags &= ~kAnimEndPending;
            if (object != nullptr) {
                // A record that goes on switches to a hash of its object's name, for this delivery
                // and the later ones.
                eventHash = NameHashWithoutPrefix(object);
                r->eventHash = eventHash;
            }
        }
        // One listener at most is told, in a fixed order: the behaviour client, then the level
        // script, then the interface script.
        if (listener1 != 0) {
            auto* behaviour = reinterpret_cast<goClient*>(listener1);
            if (queued >= 0) {
                anmPlayArgs replay;
                replay.listener[0] = listener0;
                replay.listener[1] = listener1;
                replay.listenerData = listenerData;
                replay.client = client;
                replay.flags = static_cast<uint32_t>(queued);
                replay.animationHash = animationHash;
                replay.eventHash = eventHash;
                replay.rate = queuedRate;
                replay.startTime = queuedStart;
                // The behaviour client's script runs the replay: the interface-script answers
                // (object names, lights) come from its package.
                sliRunScope running(
                    nullptr, behaviour,
                    behaviour->owner != nullptr ? goGameObject_GetPackageContext(behaviour->owner) : nullptr);
                // Calls PlayOnClient directly because Play would see the queue bit still in the
                // flags and could queue the command again, and would recompute the event hash from
                // a name the replay doesn't have.
                anmPlayArgs::PlayOnClient(replay, client);
            }
            bhvrEvent event{};
            // The first word stays 0 and the event's own values start at the second. The
            // percentage is widened through int64_t so that a negative one keeps its sign in the
            // 64-bit word.
            const uint64_t words[4] = {0, eventHash, animationHash,
                                       static_cast<uint64_t>(static_cast<int64_t>(percent))};
            std::memcpy(event.data, words, sizeof words);
            event.number = kAnimEndEvent;
            goPackageScope package(
                behaviour->owner != nullptr ? goGameObject_GetPackageContext(behaviour->owner) : nullptr);
            bhvrClient_Receive(behaviour, event);
        } else if (listener0 != 0) {
            if (ScriptEventGate())
                GameModule_PostEvent(kAnimEndEvent, eventHash, animationHash,
                                     static_cast<uint64_t>(static_cast<int64_t>(percent)), object);
        } else if (listenerData != 0) {
            DeliverToInterface(listenerData, sender, eventHash, animationHash, percent);
        }
        // Comes last, so the listener has been told before the object is hidden.
        if (hide && object != nullptr) Go_SetVisible(object, false, false, 0);
    }
    g_pendingCount = 0;
}

int32_t AnimEnd_PendingCount() {
    return g_pendingCount;
}

int32_t AnimEnd_RecordCount() {
    return g_recordCount;
}

void AnimEnds_Purge(const WadMemoryRange& range) {
    AnimTrackTable& table = AnimTrackTable_Get();
    uint64_t keys[kAnimTrackEntries];
    uint64_t heads[kAnimTrackEntries];
    uint32_t n = 0;
    uint64_t key = 0, head = 0;
    for (bool more = table.First(&key, &head); more && n < kAnimTrackEntries;
         more = table.Next(&key, &head)) {
        const auto* client = reinterpret_cast<const anmClient*>(key);
        // A client inside the range matches by address alone and isn't read. One outside it is
        // read for its package, so it must still be valid memory.
        if (range.Contains(client) || range.Contains(client->package)) {
            keys[n] = key;
            heads[n++] = head;
        }
    }
    // The table is changed only after the walk above has finished, because removing entries during
    // it would disturb First and Next.
    for (uint32_t i = 0; i < n; ++i) {
        table.Remove(keys[i]);
        FreeList(reinterpret_cast<AnimEndRecord*>(heads[i]));
    }
}

void AnimEnds_ClearAll() {
    AnimTrackTable& table = AnimTrackTable_Get();
    uint64_t keys[kAnimTrackEntries];
    uint32_t n = 0;
    uint64_t key = 0, head = 0;
    for (bool more = table.First(&key, &head); more && n < kAnimTrackEntries;
         more = table.Next(&key, &head)) {
        keys[n++] = key;
        // The table still holds this head until the loop below removes it, so nothing may look up
        // a client's records in between.
        FreeList(reinterpret_cast<AnimEndRecord*>(head));
    }
    for (uint32_t i = 0; i < n; ++i) table.Remove(keys[i]);
    g_pendingCount = 0;
}

float LevelScript_GetAnimTime(const char* objectName, bool clipLength) {
    goGameObject* object = LevelScript_FindGameObject(objectName);
    anmClient* client = object != nullptr ? anmClient_OfObject(object) : nullptr;
    // A missing object or client gives the same 0 as an animation at its start, so callers can't
    // tell them apart.
    if (client == nullptr) return 0.0f;
    return clipLength ? anmNode_MaxPlayerClipLength(&client->root) : anmNode_MaxPlayerTime(&client->root);
}
