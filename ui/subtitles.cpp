// The subtitle box: the voice-over slots turned into the HUD's subtitle text once a frame, and
// the speaker names with their localised forms.
#include "ui/subtitles.h"

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "ui/detail/subtitle_slots.h"
#include "ui/lams_text.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_messages.h"
#include "ui/ui_neighbours.h"

#include <bit>
#include <cstring>
#include <iterator>

namespace {

/// The speaker names: hashed by name, shown under their default until a language gives one from
/// the text id (-1: a speaker shown without a name). The sample game's characters.
struct SubtitleSpeakerRow {
    const char* name;
    int32_t textId;
};
// Rows are matched by index with g_sub.speakers and looked up by name hash, so a new speaker also
// needs kSpeakerNameRows raised.
constexpr SubtitleSpeakerRow kSubtitleSpeakerNames[] = {
    {"STRANGER", 46000},     {"BANDIT 1", 46001},       {"BANDIT 2", 46002},
    {"BANDIT 3", 46003},     {"SPIRIT", 46004},         {"WANDERER", 46005},
    {"APPRENTICE", 46006},   {"SMITH", 46007},          {"HEALER", 46008},
    {"FERRYMAN", 46009},     {"HUNTRESS", 46010},       {"ELDER", 46011},
    {"WARDEN", 46012},       {"MERCHANT", 46013},       {"SCHOLAR", 46014},
    {"SEER", 46015},         {"CAPTAIN", 46016},        {"SHEPHERD", 46017},
    {"TRAVELLER", 46018},    {"WATCHMAN", 46019},       {"MYSTERIOUS VOICE", 46020},
    {"MALE VOICE 1", 46021}, {"MALE VOICE 2", 46022},   {"HIDDEN MAN", 46023},
    {"GUARD 1", 46024},      {"GUARD 2", 46025},        {"GUARD 3", 46026},
    {"SOLDIER 1", 46027},    {"SOLDIER 2", 46028},      {"SOLDIER 3", 46029},
    {"VILLAGER 1", 46030},   {"VILLAGER 2", 46031},     {"VILLAGER 3", 46032},
    {"CHILD", 46033},        {"MOTHER", 46034},         {"FATHER", 46035},
    {"FISHERMAN", 46036},    {"MINER", 46037},          {"WOODCUTTER", 46038},
    {"PRIESTESS", 46039},    {"HERALD", 46040},         {"MESSENGER", 46041},
    {"INNKEEPER", 46042},    {"BOATMAN", 46043},        {"NARRATOR", -1},
    {"OLD WOMAN", 46045},    {"OLD MAN", 46046},        {"WOLF", 46047},
    {"RAVEN", 46048},        {"CULTIST 1", 46049},      {"CULTIST 2", 46050},
    {"CULTIST 3", 46051},    {"FEMALE VOICE 1", 46052}, {"FEMALE VOICE 2", 46053},
};
static_assert(std::size(kSubtitleSpeakerNames) == kSpeakerNameRows);

/// A speaker shown under name A until "CompletedCineNumber" reaches the threshold, then B.
struct SubtitleSpeakerVariant {
    const char* speaker;
    const char* nameA;
    const char* nameB;
    int32_t threshold;
};
// Both names of a variant must also be rows of kSubtitleSpeakerNames: the chosen hash is looked up
// there, and a missing row would leave the line without a speaker.
constexpr SubtitleSpeakerVariant kSubtitleVariants[] = {
    {"STRANGER", "STRANGER", "TRAVELLER", 330},
    {"HIDDEN MAN", "HIDDEN MAN", "WARDEN", 370},
    {"MYSTERIOUS VOICE", "MYSTERIOUS VOICE", "SPIRIT", 330},
};
static_assert(std::size(kSubtitleVariants) == kSpeakerVariantRows);

// Late in one scene the seer's lines are the elder's.
constexpr const char* kSubtitleOverrideSpeaker = "SEER";
constexpr const char* kSubtitleOverrideName = "ELDER";
constexpr int32_t kSubtitleOverrideCine = 320;
// The comparison is strict: a position of 155000 is still the seer's, 155001 is the elder's.
constexpr int32_t kSubtitleOverrideAfterMs = 155000;

struct SubtitleSpeakerState {
    uint32_t hash;
    // A literal from the table, the static empty text, or a pointer into the loaded text asset.
    // The last kind dies with the asset, so the names have to be refreshed after an unload.
    const char* current;
};
struct SubtitleVariantState {
    uint32_t speaker, a, b;
    int32_t threshold;
};

struct SubtitleBoxState {
    SubtitleSettings settings;
    SubtitleDisplayEntry display[kVOSubtitleSlotCount];
    // Bit k stands for slot k being shown. The text is built and posted only when these bits
    // change, so setting them to 0 makes lines that are still running count as new at the next
    // update.
    uint32_t shownBits = 0;
    char text[kSubtitleTextBytes] = {};
    float lastScale = -1.0f, lastMaxScale = -1.0f, lastRaise = -1.0f;
    SubtitleSpeakerState speakers[kSpeakerNameRows] = {};
    SubtitleVariantState variants[kSpeakerVariantRows] = {};
    bool speakersReady = false;
};
SubtitleBoxState g_sub;

void SubtitlePrepareSpeakers() {
    // Runs once: a second pass would put the defaults back over names a language has already
    // given.
    if (g_sub.speakersReady) return;
    g_sub.speakersReady = true;
    // A speaker without a text id has no name to show, before a refresh as after it.
    for (int32_t i = 0; i < kSpeakerNameRows; ++i)
        g_sub.speakers[i] = SubtitleSpeakerState{
            StringHash32NoCase(kSubtitleSpeakerNames[i].name),
            kSubtitleSpeakerNames[i].textId == -1 ? kLamsEmptyText : kSubtitleSpeakerNames[i].name};
    for (int32_t i = 0; i < kSpeakerVariantRows; ++i)
        g_sub.variants[i] = SubtitleVariantState{
            StringHash32NoCase(kSubtitleVariants[i].speaker), StringHash32NoCase(kSubtitleVariants[i].nameA),
            StringHash32NoCase(kSubtitleVariants[i].nameB), kSubtitleVariants[i].threshold};
}

// A failed query counts as 0, which lies below each variant's threshold and is not the override's
// number, so speakers then keep their first names.
int32_t SubtitleCineNumber() {
    int32_t value = 0;
    return UiAsk(UiNeighbours().levelVariable, eUiSeam::kLevelData, false, "CompletedCineNumber", &value)
               ? value
               : 0;
}

// Null means an unknown speaker, such as the hash of "" in a record without one. A known speaker
// without a name gives the empty text instead.
const char* SubtitleNameOfHash(uint32_t hash) {
    for (const SubtitleSpeakerState& row : g_sub.speakers)
        if (row.hash == hash) return row.current;
    return nullptr;
}

const char* SubtitleSpeakerFor(const SubtitleRecord& record, int32_t position) {
    static const uint32_t overrideHash = StringHash32NoCase(kSubtitleOverrideSpeaker);
    if (record.speakerHash == overrideHash && position > kSubtitleOverrideAfterMs &&
        SubtitleCineNumber() == kSubtitleOverrideCine) {
        // Goes straight to the elder's row and leaves the variant rules out.
        SubtitlePrepareSpeakers();
        return SubtitleNameOfHash(StringHash32NoCase(kSubtitleOverrideName));
    }
    return Subtitle_SpeakerName(record.speakerHash);
}

void SubtitleUpdateBox() {
    UiFrameState& frame = UI_FrameState();
    // Leaves before the last values are stored, so the settings are still applied once the object
    // has been found.
    if (!frame.realTimeFound) return;
    const SubtitleSettings& s = g_sub.settings;
    const float raise = s.scale > 0.0f && SubtitleCineNumber() == kSubtitleRaiseCine ? kSubtitleRaise : 0.0f;
    if (s.scale == g_sub.lastScale && s.maxScale == g_sub.lastMaxScale && raise == g_sub.lastRaise) return;
    g_sub.lastScale = s.scale;
    g_sub.lastMaxScale = s.maxScale;
    g_sub.lastRaise = raise;
    // Blends from 1 at scale 0 to maxScale at scale 1: with maxScale 1.5 and scale 0.5, k is 1.25.
    const float k = (s.maxScale - 1.0f) * s.scale + 1.0f;
    float m[16];
    // Starts from the stored matrix each time, so factors of successive changes don't multiply up.
    std::memcpy(m, &frame.realTimeMatrix, sizeof m);
    m[0] *= k;
    m[5] *= k;
    m[10] *= k;
    // Keeps the point at realTimeOffset in place while the box grows, given a base scale of 1:
    // with k 1.25 and an offset of 100 the shift is -25, and 125 - 25 is 100 again. The raise
    // comes on top.
    m[13] += (1.0f - k) * frame.realTimeOffset + raise;
    Mat44 out;
    std::memcpy(&out, m, sizeof m);
    UiDo(UiNeighbours().setFirstJointMatrix, eUiSeam::kAnimation, frame.realTimeObject, out);
}

// There are as many rows as slots, so an entry that holds no row itself will find one; -1 would
// need all rows held.
int32_t SubtitleLowestFreeRow() {
    for (int32_t row = 0; row < kVOSubtitleSlotCount; ++row) {
        bool held = false;
        for (const SubtitleDisplayEntry& e : g_sub.display) held = held || e.row == row;
        if (!held) return row;
    }
    return -1;
}

// Each shown slot keeps its row while its record lasts, so a line doesn't jump when the one above
// it ends. With A in row 0 and B in row 1, the end of A leaves "\nB", and the next new line takes
// row 0.
void SubtitleBuildText(uint32_t bits, const VOSubtitleSlot (&slots)[kVOSubtitleSlotCount]) {
    for (int32_t k = 0; k < kVOSubtitleSlotCount; ++k)
        if ((bits & (1u << k)) != 0 && g_sub.display[k].row < 0)
            g_sub.display[k].row = SubtitleLowestFreeRow();
    const int32_t shown = std::popcount(bits);
    const uint8_t policy = g_sub.settings.speakerPolicy;
    size_t cursor = 0;
    g_sub.text[0] = '\0';
    int32_t line = 0;
    for (int32_t row = 0; row < kVOSubtitleSlotCount; ++row) {
        int32_t k = 0;
        while (k < kVOSubtitleSlotCount && !((bits & (1u << k)) != 0 && g_sub.display[k].row == row)) ++k;
        if (k == kVOSubtitleSlotCount) continue;
        SubtitleRecord record;
        // Skipping before the line breaks are added is what keeps an empty row from leaving
        // trailing breaks.
        if (!Subtitle_Record(slots[k].recordIndex, &record)) continue;
        const char* message = record.messageId == -1 ? kLamsEmptyText : nullptr;
        // The lookup leaves the pointer alone when the id is absent, so null still means no text
        // afterwards.
        if (message == nullptr) (void)Lams_LookupText(record.messageId, &message);
        if (message == nullptr) continue; // no text: the row stays empty
        // Breaks are owed only up to a row that has text: rows 0 and 2 give "A\n\nC".
        for (; line < row; ++line) cursor += Subtitle_AppendBounded(cursor, "\n");
        SubtitleDisplayEntry& e = g_sub.display[k];
        // Policy 1 names each speaker, policy 2 only when lines overlap, other values none. Under
        // policy 2 a line that was named beside another keeps its name when it is alone again,
        // because speakerText is already set.
        const bool prefix = policy == 1 || (policy == 2 && !(shown == 1 && e.speakerText == nullptr));
        if (prefix) {
            // Chosen once and kept, also for the later records of the same voice-over. An unknown
            // speaker stays null and is looked up again at the next build.
            if (e.speakerText == nullptr) e.speakerText = SubtitleSpeakerFor(record, e.position);
            // A speaker without a name shows its line alone.
            if (e.speakerText != nullptr && e.speakerText[0] != '\0') {
                cursor += Subtitle_AppendBounded(cursor, e.speakerText);
                cursor += Subtitle_AppendBounded(cursor, ":  ");
            }
        }
        cursor += Subtitle_AppendBounded(cursor, message);
    }
}

} // namespace

// Callers write through the reference. A new scale reaches the box at the next update, while the
// speaker policy waits until a text is built again.
SubtitleSettings& Subtitle_Settings() {
    return g_sub.settings;
}

bool Subtitle_On() {
    return UI_MessageState().subtitlesOn != 0;
}

void Subtitle_SetOn(bool on) {
    UI_MessageState().subtitlesOn = on ? 1 : 0;
}

void Subtitle_ApplyBootFlag() {
    Subtitle_SetOn(true);
}

const SubtitleDisplayEntry& Subtitle_DisplayEntry(int32_t slot) {
    static const SubtitleDisplayEntry none{};
    return slot >= 0 && slot < kVOSubtitleSlotCount ? g_sub.display[slot] : none;
}

uint32_t Subtitle_ShownBits() {
    return g_sub.shownBits;
}

const char* Subtitle_Text() {
    return g_sub.text;
}

// Cuts what doesn't fit and returns the characters written, which the caller adds to its cursor.
// With the cursor 4 bytes before the buffer's end, 3 characters fit and the terminator takes the
// last byte.
size_t Subtitle_AppendBounded(size_t cursor, const char* text) {
    if (text == nullptr || cursor >= kSubtitleTextBytes - 1) return 0;
    const size_t n = strnlen(text, kSubtitleTextBytes - 1 - cursor);
    std::memcpy(g_sub.text + cursor, text, n);
    g_sub.text[cursor + n] = '\0';
    return n;
}

void Subtitle_ResetDisplay() {
    for (SubtitleDisplayEntry& e : g_sub.display) e = SubtitleDisplayEntry{nullptr, nullptr, -1, 0};
}

void Subtitle_Reset() {
    UI_PostEvent(kUiEvtSubtitle);
    VOSubtitle_ClearSlots();
    Subtitle_ResetDisplay();
    g_sub.shownBits = 0;
}

const char* Subtitle_SpeakerName(uint32_t speakerHash) {
    SubtitlePrepareSpeakers();
    for (const SubtitleVariantState& v : g_sub.variants) {
        if (v.speaker != speakerHash) continue;
        // Below the threshold is A, from it on B: "STRANGER" shows as itself at 329 and as
        // "TRAVELLER" at 330. Only the hash is swapped, so the name shown is still the localised
        // one.
        speakerHash = SubtitleCineNumber() < v.threshold ? v.a : v.b;
        break;
    }
    return SubtitleNameOfHash(speakerHash);
}

void Subtitle_RefreshSpeakerNames() {
    SubtitlePrepareSpeakers();
    const bool loaded = Lams_Tables().messageCount > 0;
    // The pad is asked once for all rows; the substitution is then made here, which is why the
    // exact lookup is used below.
    const bool keyboard = loaded && Lams_KeyboardAndMouseActive();
    for (int32_t i = 0; i < kSpeakerNameRows; ++i) {
        SubtitleSpeakerState& row = g_sub.speakers[i];
        // The default goes in first, so a row whose id has no text in this language still shows a
        // name.
        row.current = kSubtitleSpeakerNames[i].name;
        const int32_t id = kSubtitleSpeakerNames[i].textId;
        if (id == -1) {
            row.current = kLamsEmptyText;
        } else if (loaded) {
            const char* text = nullptr;
            if (Lams_LookupTextExact(keyboard ? Lams_SubstituteForKeyboard(id) : id, &text) > 0)
                row.current = text;
        }
    }
    // The display's speaker texts may name the old texts.
    for (SubtitleDisplayEntry& e : g_sub.display) e.speakerText = nullptr;
}

// Works on a copy of the slots, so the lock is not held while positions are asked for and text is
// built. What it decides goes back through AdvanceSlot, which ignores a slot that has been
// registered anew since the copy.
void Subtitle_Update() {
    const UiNeighbourHooks& n = UiNeighbours();
    // 1. Nothing shows through the switch pause and photo mode.
    const bool switchPause = n.switchPauseActive != nullptr && n.switchPauseActive();
    if (switchPause || UiAsk(n.photoModeActive, eUiSeam::kCamera, false)) {
        // Posted once on the way in. The rows are left alone, so a line still running afterwards
        // comes back in its old place; the slots don't age meanwhile.
        if (g_sub.shownBits != 0) {
            UI_PostEvent(kUiEvtSubtitle);
            g_sub.shownBits = 0;
        }
        return;
    }
    // 2.
    SubtitleUpdateBox();
    // 3.
    VOSubtitleSlot slots[kVOSubtitleSlotCount];
    subtitle_detail::AgeAndCopySlots(slots);
    // 4.
    uint32_t bits = 0;
    for (int32_t k = 0; k < kVOSubtitleSlotCount; ++k) {
        const VOSubtitleSlot& slot = slots[k];
        SubtitleDisplayEntry& e = g_sub.display[k];
        e.instance = slot.instance;
        if (slot.instance == nullptr) {
            e.speakerText = nullptr;
            e.row = -1;
            e.position = 0;
            continue;
        }
        int32_t position = n.voicePlayPosition != nullptr ? n.voicePlayPosition(slot.playingId) : -1;
        if (position < 0) position = -1;
        e.position = position;
        if (position == -1 && slot.age < kSubtitleYoungFrames) {
            bits |= g_sub.shownBits & (1u << k); // not playing yet: as it was
            continue;
        }
        SubtitleRecord record{};
        const bool hasRecord = Subtitle_Record(slot.recordIndex, &record);
        // Unsigned: a record without end lasts while it plays, a position of -1 lies past all.
        const uint32_t at = static_cast<uint32_t>(position);
        const uint32_t end = static_cast<uint32_t>(record.end);
        // A short record is stretched to the minimum span. An end of -1 becomes the largest
        // unsigned value and is kept as it is, and so is an end before the start, whose difference
        // wraps around; such a record is passed over without being shown.
        const uint32_t spanEnd =
            end - record.start < kSubtitleMinimumSpanMs ? record.start + kSubtitleMinimumSpanMs : end;
        // Waits for its start: the slot keeps the record and its bit stays clear.
        if (hasRecord && at < record.start) continue;
        if (hasRecord && at < spanEnd) {
            bits |= 1u << k;
            continue;
        }
        // Only a voice that is still playing moves on to its next record; one that has stopped, or
        // has no record, frees the slot.
        const int32_t next =
            hasRecord && position != -1 ? Subtitle_FindRecord(slot.name, slot.recordIndex) : -1;
        (void)subtitle_detail::AdvanceSlot(k, slot, next);
        if (next < 0) e.speakerText = nullptr;
        // The next record is not tested until the next frame, so bit k is clear for this one. That
        // gap matters when one record follows another directly: the bits go 1, 0, 1, and the
        // change gets the new text built. The row is handed out afresh then.
        e.row = -1;
    }
    // 5.
    if (bits == g_sub.shownBits) return;
    g_sub.shownBits = bits;
    if (bits == 0) {
        UI_PostEvent(kUiEvtSubtitle, 0, 0);
        return;
    }
    // 6.
    SubtitleBuildText(bits, slots);
    // 7. Built but not posted while both switches are off; built again next frame.
    if (!Subtitle_On() && !g_sub.settings.secondSwitch) {
        // With nothing marked as shown, a line already under way appears on the first update after
        // a switch is turned on.
        g_sub.shownBits = 0;
        return;
    }
    // 8.
    uint32_t alpha = 0;
    // The bytes are copied, not converted to an integer, so the receiver has to read them back as
    // the setting's own type.
    std::memcpy(&alpha, &g_sub.settings.backgroundAlpha, sizeof alpha);
    // The event carries the address of the static buffer, not a copy; the next build overwrites
    // what it points to.
    UI_PostEvent(kUiEvtSubtitle, reinterpret_cast<uint64_t>(g_sub.text), alpha);
}
