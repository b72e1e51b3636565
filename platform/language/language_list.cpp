/*
 * Parses a language list and settles the current text language, speech language and voice-over
 * name, all kept in one file-level state that is filled with the built-in entries on first use.
 * Loading runs through three stages: a title id becomes two paths, the first readable file becomes
 * text, and the text becomes lists and choices. The text language is settled before the speech
 * language, because the speech is looked up by text id, and the subtitles are decided last from
 * both. The services have to be set before loading, since a missing one is skipped and not called
 * later.
 */
#include "platform/language/language_list.h"

#include "core/system/debug_output.h"
#include "filesystem/file_helpers.h"
#include "filesystem/mount.h"
#include "platform/store/store.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// An empty speech string means the language has no voice-over name; SetVoiceOver then leaves the
// voice-over unset.
struct BuiltInLanguage {
    const char* code;
    const char* name;
    const char* speech;
};

// The row number is the language id, so the order is fixed: kEnglish, kArabic and the numbers in
// Partner all count on it. Row 21, for example, is Arabic.
constexpr BuiltInLanguage kBuiltIn[kLanguageBuiltInCount] = {
    {"ja", "JAPANESE", "japanese"},
    {"en", "ENGLISH", "english(us)"},
    {"fr", "FRENCH", "french(france)"},
    {"es", "SPANISH", "spanish(spain)"},
    {"de", "GERMAN", "german"},
    {"it", "ITALIAN", "italian"},
    {"nl", "DUTCH", ""},
    {"pt", "PORTUGUESE", "portuguese(portugal)"},
    {"ru", "RUSSIAN", "russian"},
    {"ko", "KOREAN", ""},
    {"zh-Hant", "CHINESE_T", ""},
    {"zh-Hans", "CHINESE_S", ""},
    {"fi", "FINNISH", ""},
    {"sv", "SWEDISH", ""},
    {"da", "DANISH", ""},
    {"no", "NORWEGIAN", ""},
    {"pl", "POLISH", "polish"},
    {"pt-BR", "BR_PORTUGUESE", "portuguese(brazil)"},
    {"en-GB", "GB_ENGLISH", ""},
    {"tr", "TURKISH", ""},
    {"es-LA", "LA_SPANISH", "spanish(mexico)"},
    {"ar", "ARABIC", ""},
    {"fr-CA", "CA_FRENCH", ""},
    {"cs", "CZECH", ""},
    {"hu", "HUNGARIAN", ""},
    {"el", "GREEK", "greek"},
    {"ro", "ROMANIAN", ""},
    {"th", "THAI", ""},
    {"vi", "VIETNAMESE", ""},
    {"id", "INDONESIAN", ""},
    {"hr", "CROATIAN", ""},
    {"bg", "BULGARIAN", ""},
};

constexpr int32_t kArabic = 21;
constexpr int32_t kEnglish = 1;
// Includes the terminator: a line of 511 characters is read, one of 512 is skipped.
constexpr size_t kLineMax = 512;

// Regional partners; the table is one-way for simplified Chinese (to English).
constexpr int32_t Partner(int32_t id) {
    // Callers take one step only and do not follow the chain. If 10 is not offered, 11 is tried;
    // if 11 is missing too, the list's first id is used, not 11's own partner 1. -1 means no
    // partner.
    switch (id) {
    case 1:
        return 18;
    case 18:
        return 1;
    case 2:
        return 22;
    case 22:
        return 2;
    case 3:
        return 20;
    case 20:
        return 3;
    case 7:
        return 17;
    case 17:
        return 7;
    case 10:
        return 11;
    case 11:
        return 1;
    default:
        return -1;
    }
}

// Ids stay in the order they were added, and that order matters: ids[0] is the last resort when
// neither the wanted language nor its partner is offered.
struct IdList {
    int32_t ids[kLanguageIdCount];
    int32_t count;

    bool Has(int32_t id) const {
        for (int32_t i = 0; i < count; ++i)
            if (ids[i] == id) return true;
        return false;
    }
    // A full list drops the id silently. Duplicates are not filtered here.
    void Append(int32_t id) {
        if (count < kLanguageIdCount) ids[count++] = id;
    }
};

struct LanguageState {
    char code[kLanguageIdCount][kLanguageCodeSize];
    char name[kLanguageIdCount][kLanguageNameSize];
    IdList text;
    IdList speech;
    // Indexed by text id. Reset makes every language speak itself, and the list file or an empty
    // list overrides that.
    int32_t speechOfText[kLanguageIdCount];
    int32_t currentText;
    // Set by Language_SetText; once true, loading no longer takes over the system language.
    bool textChosen;
    bool textChanged; // for the UI, which reloads its texts
    int32_t currentSpeech;
    // Empty until the first language with a speech name is set, then kept until a reset.
    char voiceOver[kVoiceOverNameSize];
    int32_t voiceOverId;
    bool bootSelect;
    bool subtitlesForced;
    bool ready;
};

LanguageState g_languages;
constinit LanguageServices g_services = {};

// Everything but Reset and the functions handed a state reaches it through here, so a getter
// called before any load still finds the built-in entries.
LanguageState& Languages() {
    if (!g_languages.ready) LanguageList_Reset();
    return g_languages;
}

// Keeps any id usable as an index: -5 becomes 0 and 250 becomes 99.
constexpr int32_t Clamp(int32_t id) {
    return id < 0 ? 0 : id >= kLanguageIdCount ? kLanguageIdCount - 1 : id;
}

const char* SpeechNameOf(int32_t id) {
    return id >= 0 && id < kLanguageBuiltInCount ? kBuiltIn[id].speech : "";
}

bool EqualsNoCase(const char* a, const char* b) {
    // The loop ends at the first terminator, so the strings match only if both end there: "-boot"
    // does not equal "-bootSelect". The casts are needed because tolower is undefined for negative
    // char values.
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The next whitespace-separated token, cut to size - 1 characters (the rest of it skipped).
// False when the line has no more tokens.
bool NextToken(const char*& cursor, char* out, size_t size) {
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
    // Tested after the blanks are skipped, so trailing blanks do not count as another token.
    if (*cursor == '\0') return false;
    size_t length = 0;
    // The cursor moves on even when the buffer is full. With a size of 16, 15 characters are kept
    // and the tail is swallowed, or it would be read as the next token.
    for (; *cursor != '\0' && *cursor != ' ' && *cursor != '\t'; ++cursor)
        if (length + 1 < size) out[length++] = *cursor;
    out[length] = '\0';
    return true;
}

// The whole token must be a number, so "12a" fails. On failure the output is left untouched, which
// ParseLanguage needs to keep its speech id at -1. The range check matters where long is wider
// than 32 bits.
bool ParseInt(const char* token, int32_t* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would look like a
    // failure here.
    errno = 0;
    const long value = std::strtol(token, &end, 10);
    if (end == token || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

void ParseFlag(LanguageState& state, char* line) {
    // Trims trailing blanks in place, because the whole line is compared. An unknown flag is
    // ignored without a message.
    for (size_t end = std::strlen(line); end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'); --end)
        line[end - 1] = '\0';
    if (EqualsNoCase(line, "-bootSelect"))
        state.bootSelect = true;
    else if (EqualsNoCase(line, "-subtitlesOn"))
        state.subtitlesForced = true;
}

// "id code NAME [speech id]". False stops the reading (a list passed 99 entries).
bool ParseLanguage(LanguageState& state, const char* line) {
    const char* cursor = line;
    char idText[16];
    char code[kLanguageCodeSize];
    char name[kLanguageNameSize];
    char speechText[16];
    int32_t id;
    // The tokens are taken from left to right, so the order of these tests is the order of the
    // columns. A line without a numeric id, a code and a name is passed over, and reading goes on.
    if (!NextToken(cursor, idText, sizeof idText) || !ParseInt(idText, &id) ||
        !NextToken(cursor, code, sizeof code) || !NextToken(cursor, name, sizeof name))
        return true;
    if (id < 0 || id >= kLanguageIdCount) {
        tb::DebugPrintf("LanguageList: language id %d is outside 0-99; the line is skipped\n", id);
        return true;
    }
    // -1 stands for "no speech given". A missing, non-numeric or out-of-range fourth column ends
    // up here, and the language then speaks itself.
    int32_t speech = -1;
    if (NextToken(cursor, speechText, sizeof speechText) && ParseInt(speechText, &speech) &&
        (speech < 0 || speech >= kLanguageIdCount)) {
        tb::DebugPrintf(
            "LanguageList: speech id %d of language %d is outside 0-99; the language speaks itself\n", speech,
            id);
        speech = -1;
    }
    // The line replaces the built-in code and name of its id, and gives ids 32-99 their first
    // ones.
    std::memcpy(state.code[id], code, sizeof code);
    std::memcpy(state.name[id], name, sizeof name);
    state.text.Append(id);
    // The line "6 nl DUTCH 1" makes text 6 speak 1. Several texts may share a speech language, so
    // it is added only if not yet listed.
    if (speech >= 0) {
        state.speechOfText[id] = speech;
        if (!state.speech.Has(speech)) state.speech.Append(speech);
    } else {
        state.speechOfText[id] = id;
        state.speech.Append(id);
    }
    return state.text.count < kLanguageIdCount && state.speech.count < kLanguageIdCount;
}

void ParseText(LanguageState& state, const char* text, size_t length) {
    size_t start = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && text[end] != '\r' && text[end] != '\n') ++end;
        // An empty stretch is no line. This also absorbs the "\n" of a "\r\n" pair, as both
        // characters end a line.
        if (end > start) {
            char line[kLineMax];
            // The copy is cut to the buffer before the length is judged, so an overlong line
            // cannot overrun it; such a line is then only reported.
            const size_t size = end - start < sizeof line ? end - start : sizeof line - 1;
            std::memcpy(line, text + start, size);
            line[size] = '\0';
            if (end - start >= sizeof line) {
                tb::DebugPrintf("LanguageList: a line of %zu characters is skipped\n", end - start);
            } else if (line[0] == '-') {
                ParseFlag(state, line);
            } else if (!ParseLanguage(state, line)) {
                break;
            }
        }
        start = end + 1;
    }
}

void SetVoiceOver(LanguageState& state, int32_t id) {
    // Only the first success counts. A language without a speech name leaves this open: after
    // Dutch (6) the name is still empty, and German (4) can then set "german".
    if (state.voiceOver[0] != '\0') return;
    const char* speech = SpeechNameOf(id);
    if (speech[0] == '\0' || std::strlen(speech) >= kVoiceOverNameSize) return; // 31 characters at most
    std::snprintf(state.voiceOver, sizeof state.voiceOver, "%s", speech);
    state.voiceOverId = id;
    if (g_services.setVoiceLanguage != nullptr) g_services.setVoiceLanguage(state.voiceOver);
}

// Rejects anything that could alter the path, such as a dot or a backslash, as well as a null or
// empty title.
bool IsPlainTitle(const char* title) {
    if (title == nullptr || title[0] == '\0') return false;
    for (const char* c = title; *c != '\0'; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
}

bool ListPath(char* out, size_t size, const char* title) {
    char name[32];
    // snprintf returns the length it needed. "LANGS_" takes 6 of the 31 characters, so a title of
    // up to 25 fits and a longer one is refused instead of cut to another file's name.
    if (std::snprintf(name, sizeof name, "LANGS_%s", title) >= static_cast<int>(sizeof name)) return false;
    return sysBuildHostPath(out, size, "exec\\languages\\", name, ".TXT");
}

} // namespace

void LanguageList_SetServices(const LanguageServices& services) {
    g_services = services;
}

void LanguageList_Reset() {
    // Uses the global directly: Languages() calls this function while ready is false, so going
    // through it would recurse.
    LanguageState& state = g_languages;
    state = LanguageState{};
    for (int32_t id = 0; id < kLanguageBuiltInCount; ++id) {
        std::snprintf(state.code[id], sizeof state.code[id], "%s", kBuiltIn[id].code);
        std::snprintf(state.name[id], sizeof state.name[id], "%s", kBuiltIn[id].name);
    }
    // Covers all 100 ids, while ids 32-99 keep an empty name, which Language_SetText takes as
    // unknown.
    for (int32_t id = 0; id < kLanguageIdCount; ++id) state.speechOfText[id] = id;
    state.currentText = kEnglish;
    state.currentSpeech = kEnglish;
    state.voiceOverId = -1;
    state.ready = true;
}

void LanguageList_LoadText(const char* text, size_t length) {
    LanguageState& state = Languages();
    // The system language counts only when the store gave one (0-31).
    if (!state.textChosen && SystemLanguageIndex >= 0 && SystemLanguageIndex < kLanguageBuiltInCount)
        Language_SetText(SystemLanguageIndex);

    // Only the lists are emptied. Codes and names from an earlier load stay until a line or a
    // reset replaces them.
    state.text.count = 0;
    state.speech.count = 0;
    if (text != nullptr) ParseText(state, text, length);

    // With Canadian French (22) current and a list that offers only 2 and 1, the partner 2 is
    // chosen. With only 4 and 1 offered, the first entry, 4, is.
    if (state.text.count > 0) {
        if (!state.text.Has(state.currentText)) {
            const int32_t partner = Partner(state.currentText);
            Language_SetText(partner >= 0 && state.text.Has(partner) ? partner : state.text.ids[0]);
        }
    } else {
        // No usable line was found, so every built-in language is offered as text.
        for (int32_t id = 0; id < kLanguageBuiltInCount; ++id) state.text.Append(id);
    }

    int32_t speech = kEnglish;
    if (state.speech.count > 0) {
        speech = state.speechOfText[state.currentText];
        if (!state.speech.Has(speech)) {
            const int32_t partner = Partner(state.currentSpeech);
            speech = partner >= 0 && state.speech.Has(partner) ? partner : state.speech.ids[0];
        }
    } else {
        // Each accepted line leaves at least one speech id, so this goes with the empty text list
        // above: all built-in texts then speak English.
        state.speech.Append(kEnglish);
        for (int32_t id = 0; id < kLanguageBuiltInCount; ++id) state.speechOfText[id] = kEnglish;
    }
    Language_SetSpeech(speech);

    // Text and speech that differ, such as German text with English speech, need subtitles. They
    // are only ever switched on here, never off.
    if ((state.subtitlesForced || state.currentSpeech != state.currentText) &&
        g_services.setSubtitlesOn != nullptr)
        g_services.setSubtitlesOn();
}

void LanguageList_LoadFiles(const char* path, const char* fallbackPath) {
    std::unique_ptr<char[]> text(new char[kLanguageFileMax + 1]);
    const char* paths[2] = {path, fallbackPath};
    for (const char* candidate : paths) {
        if (candidate == nullptr || candidate[0] == '\0') continue;
        // Zeroed before each attempt, so that strlen finds the end of a shorter file and nothing
        // of a failed first read remains for the second.
        std::memset(text.get(), 0, kLanguageFileMax + 1);
        if (!File_ReadAll(candidate, text.get(), kLanguageFileMax + 1)) continue;
        LanguageList_LoadText(text.get(), std::strlen(text.get()));
        return;
    }
    // Neither file could be read; the built-in languages are offered.
    LanguageList_LoadText(nullptr, 0);
}

void LanguageList_Load(const char* titleId) {
    // Both start empty. If the title is refused the path stays so, and LanguageList_LoadFiles
    // passes over an empty path.
    char path[kMountPathSize] = {};
    char fallback[kMountPathSize] = {};
    if (titleId == nullptr || titleId[0] == '\0') {
        LanguageList_LoadText(nullptr, 0);
        return;
    }
    // The title id names a file: only letters and digits, else the fallback alone.
    if (IsPlainTitle(titleId))
        ListPath(path, sizeof path, titleId);
    else
        tb::DebugPrintf(
            "LanguageList: title id \"%s\" is not letters and digits; the fallback list is read\n", titleId);
    ListPath(fallback, sizeof fallback, kLanguageFallbackTitle);
    LanguageList_LoadFiles(path, fallback);
}

// The id need not be in the loaded list; LanguageList_LoadText checks that itself. The UI is not
// told of the change either: that takes a call to Language_MarkTextChanged.
void Language_SetText(int32_t id) {
    LanguageState& state = Languages();
    id = Clamp(id);
    // An id the list never named has no code or name to show.
    if (state.name[id][0] == '\0') id = state.text.count > 0 ? state.text.ids[0] : kEnglish;
    state.currentText = id;
    state.textChosen = true;
}

void Language_MarkTextChanged() {
    Languages().textChanged = true;
}

bool Language_TakeTextChanged() {
    LanguageState& state = Languages();
    const bool changed = state.textChanged;
    state.textChanged = false;
    return changed;
}

bool Language_IsArabic() {
    return Languages().currentText == kArabic;
}

void Language_SetSpeech(int32_t id) {
    LanguageState& state = Languages();
    state.currentSpeech = Clamp(id);
    SetVoiceOver(state, state.currentSpeech);
}

void Language_InitSpeechName(int32_t id) {
    // Tested before clamping, which would turn -1 into 0 and let Japanese claim the one-time
    // voice-over name.
    if (id < 0) return;
    SetVoiceOver(Languages(), Clamp(id));
}

bool LanguageList_HasText(int32_t id) {
    return Languages().text.Has(id);
}

bool LanguageList_HasSpeech(int32_t id) {
    return Languages().speech.Has(id);
}

const char* Language_GetTextCode() {
    const LanguageState& state = Languages();
    return state.code[state.currentText];
}

const char* Language_GetTextName(int32_t id) {
    const LanguageState& state = Languages();
    // The sign is tested first, since clamping would turn a negative id into 0. An id that was
    // never named gives "", not null.
    return state.name[id < 0 ? state.currentText : Clamp(id)];
}

const char* Language_BuiltInName(int32_t id) {
    return id >= 0 && id < kLanguageBuiltInCount ? kBuiltIn[id].name : nullptr;
}

const char* Language_GetSpeechDisplayName(int32_t id) {
    // Follows the current speech id, so it can differ from Language_GetSpeechName, which keeps the
    // first name set.
    return SpeechNameOf(id < 0 ? Languages().currentSpeech : id);
}

const char* Language_GetSpeechName() {
    return Languages().voiceOver;
}

// True does not mean the index is usable: it may lie outside 0-31 when the store gave no language,
// so callers check the range.
bool Language_GetSystemLanguage(int32_t* out) {
    *out = SystemLanguageIndex;
    return true;
}

int32_t Language_GetText() {
    return Languages().currentText;
}

int32_t Language_GetSpeech() {
    return Languages().currentSpeech;
}

bool LanguageList_BootSelect() {
    return Languages().bootSelect;
}

int32_t LanguageList_TextCount() {
    return Languages().text.count;
}

// An index past the end gives -1 and is not clamped, so -1 can end a loop over the list.
int32_t LanguageList_TextAt(int32_t index) {
    const LanguageState& state = Languages();
    return index >= 0 && index < state.text.count ? state.text.ids[index] : -1;
}

int32_t LanguageList_SpeechCount() {
    return Languages().speech.count;
}

int32_t LanguageList_SpeechAt(int32_t index) {
    const LanguageState& state = Languages();
    return index >= 0 && index < state.speech.count ? state.speech.ids[index] : -1;
}

int32_t LanguageList_SpeechOfText(int32_t id) {
    // Out-of-range ids are clamped, not refused: 250 gives the answer for 99.
    return Languages().speechOfText[Clamp(id)];
}
