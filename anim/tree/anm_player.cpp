/*
 * Runs the clock of a single clip as a leaf of the animation tree and samples the clip when the
 * player's state hash changes. Setting a clip resets clock and fades, binds the entry and then
 * caches the clip's named data blocks, which the foot phase and distance seeks read later. The
 * full time update first steers towards a target time if one is set, then loops, holds or reflects
 * at the clip's ends, and last counts down a timed life. Listeners hear of these moments through
 * the end callback. The reference methods at the end predict progress without moving the clock.
 */
#include "anim/tree/anm_player.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_context.h"
#include "anim/tree/anm_data_animator.h"
#include "anim/tree/anm_node_data.h"
#include "core/text/string_hash.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// floor/ceil through a 32-bit integer; a quotient that does not fit (or NaN) reports false.
bool FitsInt32(float q) {
    // Converting a float outside the int range is undefined, so callers ask here first. The
    // largest float below the upper limit, 2147483520, is whole, so floor and ceil cannot push an
    // accepted value out of range.
    return q > -2147483648.0f && q < 2147483648.0f;
}

template <class T> T PlayerRead(const void* block, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(block) + offset, sizeof(T));
    return value;
}

struct TagKind {
    uint32_t hash;
    const char* prefix;
};

constexpr TagKind kTagKinds[] = {
    {StringHash32("fxtag"), "UIFXTagData"},
    {StringHash32("materialanimationtag"), "MaterialAnimationTagData"},
    {StringHash32("materialswaptag"), "MaterialSwapTagData"},
    {StringHash32("leftfootplant"), "UIFootPlantTagData"},
    {StringHash32("rightfootplant"), "UIFootPlantTagData"},
    {StringHash32("soundtag"), "SoundTagData"},
    {StringHash32("jump max height"), "JumpHeightData"},
    {StringHash32("jump time scaling"), "JumpTimeScaleData"},
    {StringHash32("warp joint delta"), "WarpJointDeltaData"},
    {StringHash32("characterfxtag"), "CharacterFxTagData"},
    {StringHash32("characterfxdecaytag"), "CharacterFxDecayTagData"},
};

// Index 0-999 without leading zeros.
void FormatTagIndex(char* out, int32_t i) {
    char* p = out;
    if (i >= 100) *p++ = char('0' + i / 100);
    if (i >= 10) *p++ = char('0' + i / 10 % 10);
    *p++ = char('0' + i % 10);
    *p = 0;
}

} // namespace

uint32_t anmTag_DataBlockHash(uint32_t kind, int32_t index) {
    uint32_t hash = 0;
    for (const TagKind& k : kTagKinds) {
        if (k.hash == kind) {
            HashString32NoCase(&hash, k.prefix);
            break;
        }
    }
    // Room for three digits and the terminator, so index must lie in 0-999. The digits continue
    // the prefix's running hash: kind "soundtag" at index 12 stands for the name SoundTagData12.
    // An unknown kind hashes the digits alone.
    char digits[4];
    FormatTagIndex(digits, index);
    HashString32NoCase(&hash, digits);
    return hash;
}

namespace {

// Points each tag record of the entry's tag block at its named data block.
void LinkAnimTagData(const anmAnimSet* set, const anmAnimEntry* entry, const void* tags) {
    if (tags == nullptr) return;
    auto* records = PlayerRead<uint8_t*>(tags, 8);
    // The cap keeps the index at 999 or below, as the digit buffer requires; a negative count
    // links nothing.
    const int32_t count = std::min(PlayerRead<int32_t>(tags, 20), 1000);
    for (int32_t i = 0; i < count && records != nullptr; ++i) {
        uint8_t* record = records + 24 * size_t(i);
        const uint32_t hash = anmTag_DataBlockHash(PlayerRead<uint32_t>(record, 0), i);
        const anmNodeDataRecord* found = anmAnimSet_FindNodeDataHash(set, entry->DirectoryRef(), hash);
        const void* block = found != nullptr ? found->Block() : nullptr;
        // A block that was not found is stored as null, which replaces any pointer from an earlier
        // link.
        std::memcpy(record + 16, &block, sizeof(block));
    }
}

} // namespace

const void* anmPlayer_FindNodeData(const anmAnimSet* set, const anmAnimEntry* entry, const char* name) {
    if (entry == nullptr) return nullptr;
    const anmNodeDataRecord* record = anmAnimSet_FindNodeData(set, entry->DirectoryRef(), name);
    return record != nullptr ? record->Block() : nullptr;
}

anmPlayer::anmPlayer(const anmAnimEntry* clip, anmDataAnimator* animator)
    : anmNode(kAnmNodePlayer), dataAnimator(animator) {
    anmPlayer::SetClip(clip);
}

anmPlayer::~anmPlayer() {
    // Sent while the members are still alive; the listener must not keep the pointer after this
    // event.
    SendEvent(kPlayerEventDestroyed);
}

const char* anmPlayer::GetName() const {
    return entry != nullptr ? entry->name : "no-name";
}

float anmPlayer::SecondsPerFrame() const {
    if (entry == nullptr || entry->DescriptorCount() == 0) return 0.0f;
    return entry->Descriptors()[0].secondsPerFrame;
}

anmClient* anmPlayer::GetClient() const {
    return dataAnimator != nullptr ? dataAnimator->client : nullptr;
}

anmAnimSet* anmPlayer::GetSet() const {
    return dataAnimator != nullptr ? dataAnimator->set : nullptr;
}

void anmPlayer::SendEvent(int32_t event) {
    if (endCallback != nullptr) endCallback->OnPlayerEvent(this, event);
}

float anmPlayer::GetSpeed() {
    if (entry == nullptr || entry->duration < 1e-6f) return 0.0f;
    return entry->speed / entry->duration;
}

float anmPlayer::AccumulateSpeed(float* sum) {
    *sum += GetSpeed();
    return Duration();
}

void anmPlayer::Reset() {
    time = startTime;
    savedRate = 0.0f;
    stateHash = 0;
    approach = 0.0f;
    flags = (flags & 0x08000090u) | (entry != nullptr ? entry->flags : 0);
}

void anmPlayer::SetClip(const anmAnimEntry* clip) {
    // Sent before anything changes, so the listener still sees the old clip and time.
    SendEvent(kPlayerEventClipSet);
    approach = 0.0f;
    rate = clip != nullptr ? clip->rate : 1.0f;
    time = previousTime = -startTime;
    // A value no entry is expected to have makes SetEntry see a change, so setting the same clip
    // again still runs Reset.
    lastEntry = 0xffff;
    flags = clip != nullptr ? clip->flags : 0;
    fadePosition = fadedWeight = weight = 1.0f;
    fadeSpeed = remainingLife = 0.0f;
    // Has to precede the lookups below, because FindBlock searches through entry.
    SetEntry(clip);
    tagData = FindBlock("AnimTagBlindData");
    LinkAnimTagData(GetSet(), entry, tagData);
    footPhaseData = static_cast<const anmFootPhaseData*>(FindBlock("footPhaseBlindData"));
    distanceData = static_cast<const anmDistanceData*>(FindBlock("distancePerFrameBlindData"));
    zeroJointSplineData = FindBlock("zeroJointSplineData");
    phaseMarkers = nullptr;
    phaseMarkerCount = 0;
    if (const auto* block = static_cast<const uint8_t*>(FindBlock(kAnmPhaseMarkerBlock))) {
        uint64_t address;
        std::memcpy(&address, block, 8);
        std::memcpy(&phaseMarkerCount, block + 8, 4);
        phaseMarkers = anmNodeDataArray<float>(address);
        if (phaseMarkerCount <= 0) phaseMarkers = nullptr, phaseMarkerCount = 0;
    }
}

void anmPlayer::SetEntry(const anmAnimEntry* clip) {
    entry = clip;
    if (reinterpret_cast<uint64_t>(clip) != lastEntry) {
        Reset();
        flags |= kAnmPlayerEntryChanged;
        lastEntry = reinterpret_cast<uint64_t>(clip);
    }
    const uint64_t owner = anmAnimSet::GetEntryOwner(clip);
    anmClient* client = GetClient();
    if (owner != 0 && client != nullptr && client->context != nullptr) client->context->RegisterOwner(owner);
}

void anmPlayer::MarkEntryChanged() {
    flags |= kAnmPlayerEntryChanged;
    lastEntry = reinterpret_cast<uint64_t>(entry);
}

const void* anmPlayer::FindBlock(const char* name) const {
    return anmPlayer_FindNodeData(GetSet(), entry, name);
}

const void* anmPlayer::GetAnimTagData() const {
    return FindBlock("AnimTagBlindData");
}

const anmFootPhaseData* anmPlayer::GetFootPhaseData() const {
    return static_cast<const anmFootPhaseData*>(FindBlock("footPhaseBlindData"));
}

const anmDistanceData* anmPlayer::GetDistancePerFrameData() const {
    return static_cast<const anmDistanceData*>(FindBlock("distancePerFrameBlindData"));
}

const void* anmPlayer::GetZeroJointSplineData() const {
    return FindBlock("zeroJointSplineData");
}

float anmPlayer::ScaleDeltaTime(float dt) const {
    if ((flags & kAnmPlayerClientClock) == 0) return dt * rate;
    const anmClient* client = GetClient();
    return client != nullptr ? client->rate * client->TimeGroupStep() * rate : 0.0f;
}

float anmPlayer::GetClientFrameStep() const {
    const anmClient* client = GetClient();
    return client != nullptr ? client->GetFrameStep() : 0.0f;
}

void anmPlayer::RaiseEndFlags() {
    anmClient* client = GetClient();
    if (client == nullptr) return;
    client->flags |= kAnmClientReachedEnd | ((flags & kAnmPlayerEndLate) != 0 ? kAnmClientReachedEndLate : 0);
}

void anmPlayer::UpdateTimeFully(float dt) {
    const float s = ScaleDeltaTime(dt);
    const float d = Duration();

    float delta = s;
    // The sign of approach selects the mode. Negative closes a share of the gap each step and ends
    // within 0.0001 of the target; positive runs on at the player's own rate and ends once the gap
    // fits in one step. Either way a target past the clip's end finishes at once.
    if (approach != 0.0f) {
        const float gap = targetTime - time;
        bool ends;
        if (approach < 0.0f) {
            ends = !(std::fabs(gap) > 0.0001f && targetTime <= d);
            // With approach -8.19, s 0.05 and a gap of 1.0, the share is 1 - exp(-0.41) = 0.34, so
            // the time moves by about 0.34.
            if (!ends) delta = (1.0f - std::exp(std::fabs(s) * approach)) * gap;
        } else {
            ends = std::fabs(gap) <= std::fabs(s) || targetTime > d;
        }
        // The time lands exactly on the target and the zero rate parks the player there. s keeps
        // the step computed before, so the end tests and the life countdown below still use this
        // tick's direction and length.
        if (ends) {
            time = targetTime;
            approach = 0.0f;
            rate = 0.0f;
            SendEvent(kPlayerEventTargetReached);
            delta = 0.0f;
        }
    }
    AdvanceBy(delta);

    if (time > d) {
        if (s > 0.0f) SendEvent(kPlayerEventPassedEnd);
        if ((flags & kAnmPlayerLoop) != 0) {
            if (d > 0.0f) {
                const float q = time / d;
                // A quotient past 32 bits wraps by the whole time: exactly 0.
                const float wrap = FitsInt32(q) ? float(int32_t(std::floor(q))) * d : time;
                AdvanceBy(-wrap);
                // Shifted by the same wrap, so the span from previousTime to time stays the step
                // just taken: 0.9 to 1.1 in a clip of length 1.0 becomes -0.1 to 0.1.
                previousTime -= wrap;
            } else {
                time = previousTime = 0.0f;
            }
        } else if ((flags & (kAnmPlayerHold | kAnmPlayerEndOnce | kAnmPlayerEndAny)) != 0) {
            // A held player that runs backwards is not pinned to the end, so it can walk back into
            // the clip.
            if (!((flags & kAnmPlayerHold) != 0 && s < 0.0f)) SetTime(d);
            if ((flags & kAnmPlayerEndOnce) != 0 && s > 0.0f) {
                RaiseEndFlags();
                flags &= ~kAnmPlayerEndOnce;
            } else if ((flags & kAnmPlayerEndAny) != 0) {
                flags &= ~kAnmPlayerEndAny;
                if (anmClient* client = GetClient()) client->flags |= kAnmClientReachedEndAny;
            }
        } else {
            // Neither looping nor holding, so the overshoot is mirrored and the direction turns.
            // Time 1.2 in a clip of length 1.0 gives q 1.2, a move of 2 * (1.0 - 1.2) = -0.4 and
            // time 0.8.
            const float q = d > 0.0f ? time / d : 0.0f;
            if (d > 0.0f && FitsInt32(q))
                AdvanceBy(2.0f * (float(int32_t(std::floor(q))) * d - time));
            else
                SetTime(std::max(d, 0.0f)); // no period to reflect in: rest at the end
            rate = -rate;
        }
    } else if (time < 0.0f) {
        if (s < 0.0f) SendEvent(kPlayerEventPassedStart);
        if ((flags & kAnmPlayerLoop) != 0) {
            if (d > 0.0f) {
                // Rounded up so that the wrap lifts the time to 0 or above: -1.3 in a clip of
                // length 1.0 takes two lengths and gives 0.7.
                const float q = -time / d;
                const float wrap = FitsInt32(q) ? float(int32_t(std::ceil(q))) * d : -time;
                AdvanceBy(wrap);
                previousTime += wrap;
            } else {
                time = previousTime = 0.0f;
            }
        } else if ((flags & kAnmPlayerHold) != 0) {
            if (!(s > 0.0f)) SetTime(0.0f);
            if ((flags & kAnmPlayerEndOnce) != 0 && s < 0.0f) {
                RaiseEndFlags();
                flags &= ~kAnmPlayerEndOnce;
            } else if ((flags & kAnmPlayerEndAny) != 0) {
                flags &= ~kAnmPlayerEndAny;
                if (anmClient* client = GetClient()) client->flags |= kAnmClientReachedEndAny;
            }
        } else {
            SetTime(-time);
            rate = -rate;
        }
    }

    if ((flags & kAnmNodeTimed) != 0) {
        // Pause sets rate to 0, which would stop the countdown too; savedRate lets a paused
        // player's life run out.
        remainingLife -= IsPaused() ? dt * savedRate : s;
        if (remainingLife <= 0.0f) {
            flags &= ~kAnmNodeTimed;
            flags |= kAnmNodeFinished;
        }
    }
}

bool anmPlayer::Advance(float dt, uint32_t advanceFlags) {
    (void)advanceFlags;
    UpdateTime(dt);
    if (UpdateStateHash()) {
        Sample(previousTime, time);
        return true;
    }
    return false;
}

void anmPlayer::Step(float dt, bool forward) {
    const float s = ScaleDeltaTime(dt);
    SetTime(forward ? time + s : time - s);
}

void anmPlayer::SetEndCallback(anmPlayerEndCallback* callback) {
    endCallback = callback;
    if (anmClient* client = GetClient()) client->RefreshSerialFlag();
}

void anmPlayer::StartAt(float fraction, float phaseA, float phaseB, int32_t window) {
    float start = fraction * Duration();
    if (phaseA >= 0.0f && phaseB >= 0.0f && footPhaseData != nullptr)
        start = FindFootPhaseTime(start, phaseA, phaseB, window);
    startTime = start;
    previousEntry = entry;
    SetTime(start);
    previousTime = start;
}

namespace {

// Gives the end of the scan, exclusive: the later of the points where each curve rises through its
// starting value again. A values 0.5, 0.8, 0.2, 0.6, 0.9 from first 0 cross between 0.2 and 0.6,
// so cA is 3. If either curve never returns, the scan runs to n.
int32_t FindPhaseCycleEnd(int32_t first, const float* A, const float* B, int32_t n) {
    if (first + 1 >= n - 1) return n;
    const float a0 = A[first], b0 = B[first];
    int32_t cA = -1, cB = -1;
    for (int32_t j = first + 1; j < n - 1 && (cA < 0 || cB < 0); ++j) {
        if (cA < 0 && A[j] < a0 && a0 <= A[j + 1]) cA = j + 1;
        if (cB < 0 && B[j] < b0 && b0 <= B[j + 1]) cB = j + 1;
    }
    return cA >= 0 && cB >= 0 ? std::max(cA, cB) : n;
}

} // namespace

float anmPlayer::FindFootPhaseTime(float start, float a, float b, int32_t window) const {
    const anmFootPhaseData* phases = footPhaseData;
    const float p = SecondsPerFrame();
    if (phases == nullptr || phases->frameCount <= 0 || !(p > 0.0f)) return 0.0f;
    const int32_t n = phases->frameCount;
    const float q0 = start / p;
    // Outside the clip: nothing to compare.
    if (!(q0 >= 0.0f) || q0 >= float(n)) return 0.0f;
    const int32_t first = int32_t(std::floor(q0));
    // 64 bits keep the product from overflowing. With 60 frames, window 1 gives 61, clamped to 60;
    // window -1 gives -59, clamped to 0, so nothing is scanned and the result is time 0. Window 0
    // scans one phase cycle.
    const int64_t windowFrames = int64_t(n) * window;
    int32_t end = windowFrames != 0 ? int32_t(std::clamp<int64_t>(windowFrames + 1, 0, n))
                                    : FindPhaseCycleEnd(first, phases->phaseA, phases->phaseB, n);
    end = std::min(end, n); // the window end may pass the last frame
    float best = 1000.0f;
    int32_t index = 0;
    for (int32_t i = first; i < end; ++i) {
        const float cost = std::fabs(phases->phaseA[i] - a) + std::fabs(phases->phaseB[i] - b);
        // Strictly less, so the earliest of equally good frames wins.
        if (cost < best) {
            best = cost;
            index = i;
        }
    }
    return float(index) * phases->secondsPerFrame;
}

bool anmPlayer::FindByOwner(uint64_t owner) {
    return anmAnimSet::EntryHasOwner(entry, owner);
}

bool anmPlayer::Rebind(anmAnimSet* set, uint64_t owner) {
    const anmAnimGroup* group = anmAnimSet::EntryGroup(entry);
    if (group == nullptr || group->owner != owner) return true;
    anmAnimLocation where;
    if (set != nullptr && set->LocateAnimation(entry->flatIndex, &where) &&
        (set->Group(where.group)->streamFlags & kAnmGroupStreamable) != 0) {
        const anmAnimGroup* v = set->Group(where.group);
        // Validated chains end; the bound covers variants linked later.
        for (int32_t steps = 0;
             steps < 1024 && v->owner == owner && (v->streamFlags & kAnmGroupChainEnd) == 0; ++steps)
            v = reinterpret_cast<const anmAnimGroup*>(v->next);
        if ((v->streamFlags & kAnmGroupChainEnd) == 0 && v->owner != owner &&
            where.index < uint32_t(v->childCount)) {
            const anmAnimEntry* replacement = v->Child(where.index);
            flags |= kAnmPlayerEntryChanged;
            // Set ahead of SetEntry so that it sees no change and skips Reset: the replacement
            // carries on at the current time with the current flags.
            lastEntry = reinterpret_cast<uint64_t>(replacement);
            SetEntry(replacement);
            return true;
        }
    }
    // Here lastEntry is not prepared, so binding a different entry resets the clock. An entry
    // flagged kAnmPlayerEndLate stays bound.
    if ((entry->flags & kAnmPlayerEndLate) == 0 && set != nullptr) SetEntry(set->GetAnimationAt({0, 0}));
    return false;
}

void anmPlayer::Pause() {
    savedRate = rate;
    flags |= kAnmPlayerPaused;
    rate = 0.0f;
}

void anmPlayer::Resume() {
    rate = savedRate;
    flags &= ~kAnmPlayerPaused;
}

void anmPlayer::SetTargetTime(float target, float seconds) {
    target = entry != nullptr ? std::min(target, entry->duration) : 0.0f;
    const float e = std::fabs(target - time);
    if (seconds < 0.0f) {
        approach = 1.0f;
        targetTime = target;
    } else if (seconds < 0.033333335f || e < 0.033333335f) {
        time = target;
        approach = 0.0f;
    } else {
        rate = 1.0f;
        // Chosen so that the gap shrinks to 0.01667 after the given seconds: a gap of 1.0 in 0.5
        // seconds gives -4.09 / 0.5 = -8.19. The gap is at least 0.0333 here, so the logarithm is
        // negative and selects the exponential mode. Rate 1 keeps the step equal to the clock's.
        approach = std::log(0.01667f / e) / seconds;
        targetTime = target;
    }
}

// For an exponential approach this solves SetTargetTime's formula for the seconds left: a gap of
// 1.0 at -8.19 gives 0.5.
void anmPlayer::GetApproach(float* target, float* seconds) const {
    const float gap = std::fabs(targetTime - time);
    if (approach == 0.0f) {
        *target = *seconds = 0.0f;
        return;
    }
    *target = targetTime;
    // At the target the logarithm is infinite: nothing remains.
    *seconds = gap < 0.0001f ? 0.0f : std::log(0.01667f / gap) / approach;
}

void anmPlayer::SetTimeWithOffset(float offset) {
    // Measured from savedTime, not from time, so repeated calls do not add up.
    float t = savedTime + offset;
    const float d = Duration();
    if ((flags & kAnmPlayerLoop) != 0) {
        if (!(d > 0.0f) || !std::isfinite(t)) {
            time = 0.0f;
            return;
        }
        // Repeated steps as stored; a far offset takes the remainder at once.
        for (int32_t i = 0; i < 64 && t > d; ++i) t -= d;
        if (t > d) t = std::fmod(t, d);
        for (int32_t i = 0; i < 64 && t < 0.0f; ++i) t += d;
        if (t < 0.0f) t = std::fmod(t, d) + d;
        time = t;
    } else if ((flags & kAnmPlayerPingPong) != 0) {
        if (!(d > 0.0f) || !std::isfinite(t)) {
            time = 0.0f;
            return;
        }
        // There and back takes two lengths, so the time folds with that period. In a clip of
        // length 1.0, 1.3 becomes 0.7, 2.3 becomes 0.3 and -0.2 becomes 0.2.
        t = std::fmod(std::fabs(t), 2.0f * d);
        time = t > d ? 2.0f * d - t : t;
    } else if (offset > 0.0f) {
        // Only the end the offset moves towards is clamped; a zero offset restores savedTime
        // unchanged.
        time = std::min(t, d);
    } else if (offset < 0.0f) {
        time = std::max(t, 0.0f);
    } else {
        time = t;
    }
}

int64_t anmPlayer::GetFrameIndex() const {
    const float spf = SecondsPerFrame();
    if (!(spf > 0.0f)) return 0;
    const double q = std::floor(double(time) / spf);
    // The range test keeps the conversion defined, and NaN fails it and gives 0. Because of the
    // floor, a time just before the start is frame -1.
    return q > -9.2e18 && q < 9.2e18 ? int64_t(q) : 0;
}

float anmPlayer::GetDistance() const {
    const anmDistanceData* d = distanceData;
    const float spf = SecondsPerFrame();
    if (d == nullptr || d->count <= 0 || !(spf > 0.0f)) return 0.0f;
    const float q = time / spf;
    const float f = q > 0.0f ? std::floor(std::min(q, float(d->count))) : 0.0f;
    const float u = q - f;
    const int32_t last = d->count - 1;
    // Distances 0, 2, 5 at 0.5 seconds per frame and time 0.75 give q 1.5 and 2 + 0.5 * 3 = 3.5.
    // From the last sample on both indices are equal, so the result stays at the last distance
    // whatever u is.
    const int32_t i0 = std::min(int32_t(f), last), i1 = std::min(int32_t(f) + 1, last);
    return d->distances[i0] + u * (d->distances[i1] - d->distances[i0]);
}

void anmPlayer::SetTimeFromDistance(float distance) {
    // Distance 0 leaves the time as it is, rather than seeking to the start.
    if (distance == 0.0f) return;
    const anmDistanceData* d = distanceData;
    if (d != nullptr) {
        for (int32_t i = 0; i + 1 < d->count; ++i) {
            const float lo = d->distances[i], hi = d->distances[i + 1];
            // The half-open test holds only when hi is greater than lo, so the division cannot be
            // by zero. Samples count as 1/30 second apart: 3.5 in 0, 2, 5 gives 1.5 / 30 = 0.05. A
            // distance no pair covers goes to the clip's end.
            if (lo <= distance && distance < hi) {
                time = (float(i) + std::fabs(distance - lo) / std::fabs(hi - lo)) * (1.0f / 30.0f);
                return;
            }
        }
    }
    time = Duration();
}

float anmPlayerRef::GetAbsRate(float step) const {
    const anmPlayer* player = GetPlayer();
    return std::fabs(player != nullptr ? player->ScaleDeltaTime(step) : step);
}

float anmPlayerRef::GetProgressAfter(float step) const {
    const anmPlayer* player = GetPlayer();
    const float length = player != nullptr ? player->Duration() : 0.0f;
    if (length == 0.0f) return 1.0f;
    // The absolute step makes a player running backwards progress too. Time 0.9 plus 0.2 in a clip
    // of length 1.0 is capped at 1.
    const float progress = (player->time + GetAbsRate(step)) / length;
    if (!(progress > 0.0f)) return 0.0f; // NaN too: a broken clock reads as the start
    return progress < 1.0f ? progress : 1.0f;
}
