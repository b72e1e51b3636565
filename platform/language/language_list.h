// The language list: which text and speech languages the game offers, read once from
// "exec/languages/LANGS_<title id>.TXT" (else "LANGS_KVTA10001.TXT"), and the choice of the
// text and speech languages from it: the user's choice when offered, else its regional
// partner, else the list's first. Ids 0-99; ids 0-31 have built-in codes, names and speech
// names. Main thread.
//
//   LanguageList_Load(BootOptions_Get().titleId);
//   Language_GetTextCode();          // "en"
//   Language_GetSpeechName();        // "english(us)", the voice-over language
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kLanguageIdCount = 100;
constexpr int32_t kLanguageBuiltInCount = 32;
constexpr size_t kLanguageCodeSize = 16;  // 15 characters
constexpr size_t kLanguageNameSize = 64;  // 63 characters
constexpr size_t kVoiceOverNameSize = 32; // 31 characters
constexpr uint32_t kLanguageFileMax = 64 * 1024;
inline constexpr const char* kLanguageFallbackTitle = "KVTA10001";

/// What the list asks of the rest of the game; a null entry does nothing.
struct LanguageServices {
    /// The sound integration switches its voice-over language by name.
    void (*setVoiceLanguage)(const char* name);
    /// Turns the subtitles switch on.
    void (*setSubtitlesOn)();
};
void LanguageList_SetServices(const LanguageServices& services);

/// Reads the list for the title id (letters and digits only, else the fallback file; empty: no
/// file) and chooses the languages.
void LanguageList_Load(const char* titleId);
/// The same from two host paths (either may be null): the first that reads in full is used.
void LanguageList_LoadFiles(const char* path, const char* fallbackPath);
/// The same from the text of a list (null: no file could be read).
void LanguageList_LoadText(const char* text, size_t length);

/// The text language (clamped to 0-99; an id without a name falls back to the list's first, else
/// 1) and marks it chosen.
void Language_SetText(int32_t id);
/// A change of the text language that the UI has not taken yet: the UI's texts are to be
/// reloaded. Taking it clears it.
void Language_MarkTextChanged();
bool Language_TakeTextChanged();
bool Language_IsArabic();
/// The speech language (clamped to 0-99). The first id with a speech name also sets the
/// voice-over name and switches the sound's voice-over language; later calls change only the id.
void Language_SetSpeech(int32_t id);
/// The first-time voice-over setting alone; nothing for a negative id.
void Language_InitSpeechName(int32_t id);
bool LanguageList_HasText(int32_t id);
bool LanguageList_HasSpeech(int32_t id);
const char* Language_GetTextCode();
/// The name of the id, or of the current text language for a negative id.
const char* Language_GetTextName(int32_t id);
/// The built-in name of a language id ("JAPANESE" 0 ... "BULGARIAN" 31), whatever the list
/// file says; null outside the built-in ids.
const char* Language_BuiltInName(int32_t id);
/// The speech name of the id, or of the current speech language for a negative id.
const char* Language_GetSpeechDisplayName(int32_t id);
/// The voice-over name, "" until one is set.
const char* Language_GetSpeechName();
bool Language_GetSystemLanguage(int32_t* out);
int32_t Language_GetText();
int32_t Language_GetSpeech();
/// The file's "-bootSelect" flag: a language choice is offered at boot.
bool LanguageList_BootSelect();

/// Read-only views of the lists (tests, menus).
int32_t LanguageList_TextCount();
int32_t LanguageList_TextAt(int32_t index);
int32_t LanguageList_SpeechCount();
int32_t LanguageList_SpeechAt(int32_t index);
int32_t LanguageList_SpeechOfText(int32_t id);

/// Tests: the state of a fresh start (built-in entries, nothing chosen, no voice-over name).
void LanguageList_Reset();
