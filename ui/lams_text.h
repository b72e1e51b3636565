// Localised texts: the language package's "MSGS_TXT" asset loaded in place into three tables
// (messages by id, the voice-over subtitle records, the death-tip criteria lines), the lookup of
// a text id (with the keyboard-and-mouse substitutions), line access, the subtitle records by
// voice-over name and the speaker names derived from voice-over names. Main thread, except the
// subtitle records, which the voice-over registry reads under its "subtitles" lock.
//
//   Lams_LoadTextTable(languagePackage);   // the game flow, when the language package connects
//   const char* text = nullptr;
//   if (Lams_LookupText(42, &text) > 0) ...; // text stays valid until Lams_UnloadTextTable
#pragma once

#include <cstddef>
#include <cstdint>

class wadContext;
struct HeapZone;

struct MsgTextEntry {
    const char* text; // into the asset
    int32_t id;
    uint16_t lineCount;
};

struct SubtitleRecord {
    uint32_t speakerHash; // case-insensitive 32-bit name hashes
    uint32_t voHash;
    uint32_t start; // ms of the voice-over line's playback
    int32_t end;    // -1: none
    int32_t messageId;
};
static_assert(sizeof(SubtitleRecord) == 20);

struct DeathTipRecord {
    const char* criteria; // the whole "[[D:...]]" line
    int32_t messageId;
    int32_t score;
};

constexpr size_t kLamsLineBytes = 512; // a copied line: at most 511 characters
constexpr size_t kLamsNameChars = 63;  // speaker and voice-over names of a subtitle header
constexpr int32_t kLamsSubstitutionCount = 41;

/// What the loader published; counts are 0 and pointers null while nothing is loaded.
struct LamsTables {
    MsgTextEntry* messages = nullptr;
    int32_t messageCount = 0;
    int32_t messageCapacity = 0;
    SubtitleRecord* subtitles = nullptr;
    int32_t subtitleCount = 0;
    DeathTipRecord* tips = nullptr;
    int32_t tipCount = 0;
    // The text range and the range of the heap that holds it.
    const char* textBegin = nullptr;
    const char* textEnd = nullptr;
    uintptr_t heapLow = 0;
    uintptr_t heapHigh = 0;
    HeapZone* tableHeap = nullptr; // null: the C heap
};
const LamsTables& Lams_Tables();

/// Loads "MSGS_TXT" of the package (its own heap holds the tables). An absent asset leaves the
/// tables as they were; a bad one leaves them empty (logged). False then.
bool Lams_LoadTextTable(wadContext* package);
/// The loader over a writable text of at most `bytes` bytes (the asset ends at its first NUL or
/// at the bound), tables from `heap` (null: the C heap). The text must outlive the tables.
bool Lams_LoadText(char* text, size_t bytes, HeapZone* heap);
/// Frees the tables; texts and subtitle records given out before are no longer valid, the text
/// generation advances and the interface drops what it showed.
void Lams_UnloadTextTable();
/// Grows at every load and unload: a caller that kept a text pointer compares it.
uint32_t Lams_TextGeneration();
/// Whether the pointer lies inside the loaded asset.
bool Lams_IsTableText(const void* text);

/// The line count (0 when absent, and `text` left untouched); the text through `text`.
uint16_t Lams_LookupText(int32_t id, const char** text);
/// The same with the keyboard substitutions left out (what a substituted id finds).
uint16_t Lams_LookupTextExact(int32_t id, const char** text);
/// The text of an id copied into `out` (cut to fit, terminated); false when there is none.
bool Lams_CopyText(int32_t id, char* out, size_t size);
/// The message's line count; `line` gets line `lineIndex` when there is one: the asset's own
/// last line, or a copy of another cut at 511 characters in one static buffer (overwritten by
/// the next call). Id -1 is the empty text of one line.
int32_t Lams_GetTextLine(int32_t id, int32_t lineIndex, const char** line);
/// The id through the 41 keyboard-and-mouse pairs in order.
int32_t Lams_SubstituteForKeyboard(int32_t id);
/// The current pad is the keyboard and mouse.
bool Lams_KeyboardAndMouseActive();
/// The static empty text callers use for id -1.
extern const char kLamsEmptyText[];

// Subtitle records. The registry's "subtitles" lock guards the table's publication.
/// The record after `afterIndex` when it has the same voice-over name, else -1; with a negative
/// `afterIndex` the first record of the name (-1 when none).
int32_t Subtitle_FindRecord(const char* voName, int32_t afterIndex);
/// A copy of record `index`; false when there is none.
bool Subtitle_Record(int32_t index, SubtitleRecord* out);
/// Publishes a table (the loader; tests). The records must be sorted by voice-over hash, then
/// start, both unsigned.
void Subtitle_PublishRecords(const SubtitleRecord* records, int32_t count);
void Subtitle_SortRecords(SubtitleRecord* records, int32_t count);
/// The speaker of a voice-over name: the exception rules, then the suffix rule; null for none.
const char* Subtitle_SpeakerFromVOName(const char* voName);
/// The exception rules alone (the loader tries them before the record's own speaker).
const char* Subtitle_SpeakerException(const char* voName);
/// The suffix rule alone.
const char* Subtitle_SpeakerFromSuffix(const char* voName);
/// A record's speaker-name hash (the hash of "" for none): the exception rules, then `speaker`
/// when it is not empty, then the suffix rule. `voLength` is the voice-over name's length.
uint32_t Subtitle_RecordSpeakerHash(const char* voName, size_t voLength, const char* speaker);
