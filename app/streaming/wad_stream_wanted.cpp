// The wanted list: which level packages the game wants, in priority order. "~" wants a level
// without activating it; anything from ':' on is ignored. Outside an immediate scope the list
// waits for the next update.
#include "app/streaming/detail/wad_stream_state.h"

#include "app/seams.h"
#include "framework/server/svr_globals.h"
#include "resources/wad_context.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// Taking the array by reference keeps its size in the type, so the parser's outSize test and its
// kWadLevelNameSize test agree here.
bool EntryName(const char* entry, char (&out)[kWadLevelNameSize], bool* inactive) {
    return WadStream_ParseWantedEntry(entry, out, sizeof out, inactive);
}

} // namespace

// Splits one entry by pointer arithmetic, without changing it: "~Foo:bar" gives "Foo" with
// *inactive true, while "~" and ":bar" have length 0 and are refused. `entry` must not be null;
// both callers test that first. On refusal *inactive has been written but `out` has not, so use
// `out` only after true.
bool WadStream_ParseWantedEntry(const char* entry, char* out, size_t outSize, bool* inactive) {
    *inactive = entry[0] == '~';
    const char* name = *inactive ? entry + 1 : entry;
    const char* colon = std::strchr(name, ':');
    const size_t length = colon != nullptr ? static_cast<size_t>(colon - name) : std::strlen(name);
    // A length equal to the buffer size is refused too, since the terminator needs the last byte.
    if (length == 0 || length >= kWadLevelNameSize || length >= outSize) {
        WadStream_Log(
            "WadStream: the wanted list names '%.64s', which is not a level name of 1 to %u characters; it "
            "is passed over",
            entry, kWadLevelNameSize - 1);
        return false;
    }
    std::memcpy(out, name, length);
    out[length] = '\0';
    return true;
}

// Replaces the pending list with copies, so the caller's strings need not outlive the call.
void WadStream_StoreWanted(int32_t count, const char* const* names) {
    WadPendingWanted& pending = StreamState().pendingWanted;
    pending.count = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (pending.count == kWadWantedListCapacity) {
            WadStream_Log("WadStream: the wanted list holds more than %d names; the rest are passed over",
                          kWadWantedListCapacity);
            break;
        }
        // Kept as the direct path reads it: the ':' part goes, "~" stays when it still fits.
        char name[kWadLevelNameSize];
        bool inactive = false;
        if (names[i] == nullptr || !WadStream_ParseWantedEntry(names[i], name, sizeof name, &inactive))
            continue;
        // Putting "~" back costs one character. A name of kWadLevelNameSize - 1 characters fits
        // alone but not with the mark; snprintf then answers kWadLevelNameSize, the text is cut,
        // and the entry is dropped. As the count has not moved, the next name reuses the slot.
        const int written =
            std::snprintf(pending.names[pending.count], kWadLevelNameSize, "%s%s", inactive ? "~" : "", name);
        if (written < 0 || written >= static_cast<int>(kWadLevelNameSize)) {
            WadStream_Log(
                "WadStream: a stored wanted name '~%s' is longer than %u characters; it is passed over", name,
                kWadLevelNameSize - 1);
            continue;
        }
        ++pending.count;
    }
    // Set for an empty list as well: wanting nothing is a request of its own.
    pending.pending = true;
}

void WadStream_SetWanted(int32_t count, const char* const* names) {
    if (svrImmediateDepth <= 0) {
        WadStream_StoreWanted(count, names);
        return;
    }
    WadStreamState& s = StreamState();
    if (count > kWadWantedListCapacity) {
        WadStream_Log("WadStream: the wanted list holds more than %d names; the rest are passed over",
                      kWadWantedListCapacity);
        count = kWadWantedListCapacity;
    }
    char entries[kWadWantedListCapacity][kWadLevelNameSize];
    bool inactive[kWadWantedListCapacity];
    bool valid[kWadWantedListCapacity];
    // Parsed once for both loops below. For a null name entries[j] and inactive[j] stay
    // uninitialised, so valid[j] has to be tested before either is read.
    for (int32_t j = 0; j < count; ++j)
        valid[j] = names[j] != nullptr && EntryName(names[j], entries[j], &inactive[j]);

    // The first entry naming a level decides whether it is wanted and active.
    for (int32_t i = 0; i < s.levelCount; ++i) {
        WadLevelRecord& record = s.levels[i];
        // Known levels are cleared first, so one that the new list leaves out loses its wanted and
        // active marks.
        record.flags &= ~(kWadLevelWanted | kWadLevelActive | kWadLevelPriorityMask);
        for (int32_t j = 0; j < count; ++j) {
            if (!valid[j] || strcasecmp(entries[j], record.name) != 0) continue;
            record.flags |= kWadLevelWanted | (inactive[j] ? 0 : kWadLevelActive);
            break;
        }
    }
    for (int32_t j = 0; j < count; ++j) {
        if (!valid[j]) continue;
        const int32_t id = WadStream_GetOrAddLevel(entries[j], true);
        WadLevelRecord* record = WadStream_FindLevelById(id);
        if (record == nullptr) continue;
        // The old priority has to go before the new one is OR-ed in: 1 over a leftover 2 would
        // read as 3. A failure mark from an earlier load is dropped as well.
        record->flags &= ~(kWadLevelActive | kWadLevelPriorityMask | kWadLevelLoadFailed);
        record->flags |= kWadLevelWanted | (inactive[j] ? 0 : kWadLevelActive) |
                         ((static_cast<uint32_t>(j) & 0xFFu) << kWadLevelPriorityShift);
        if ((record->flags & kWadLevelSignatureRead) == 0) {
            // Marked before the read, so a later list does not read the signature again while the
            // flag stands, whatever the read gave.
            record->flags |= kWadLevelSignatureRead;
            WadStream_ReadSignature(record);
        }
        WadStream_ConnectRsrcs(record);
    }
    for (int32_t i = 0; i < s.levelCount; ++i) {
        WadLevelRecord& record = s.levels[i];
        const WadLevelSlot* slot = WadStream_SlotOfRecord(&record);
        wadContext* context = slot != nullptr ? slot->context : nullptr;
        if (context == nullptr) continue;
        const bool active = (record.flags & kWadLevelActive) != 0;
        // Contexts follow the flags only once these are settled for the whole list. A level that
        // is not yet initialised, or whose unload has begun, is not started here even if its flag
        // says active.
        if (active && !context->IsActive() && (record.flags & kWadLevelInitialised) != 0 &&
            (record.flags & kWadLevelUnloadBegun) == 0) {
            WadStream_StartLevel(context);
        } else if (!active && context->IsActive()) {
            WadStream_Disconnect(context);
        }
    }
    // Last, after the listed levels have had their resource packages connected, so that need is
    // judged by the new list.
    WadStream_ReleaseUnneededRsrcs();
}
