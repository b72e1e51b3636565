// The voice-over language: the language of the kit's localized banks and streamed media. The
// first one is set directly at start-up; a later change of the requested index is carried out
// one step a frame: stop every voice line, unload every localized bank, wait until none is
// loaded, then read the localized banks of the new language again one at a time through the
// external file loader, and set the kit's language.
//
//   SetInitialVoiceLanguage(Language_GetSpeech()); // once, from the platform's language list
//   UpdateVoiceLanguage();                         // every frame, main thread, before the sound job
//   if (VoiceLanguageSwitchComplete()) ...         // what the language settings ask
//
// Main thread; the stop-finished flag is set from the kit's callback thread and the loaded
// localized bank count changes on its bank thread (both atomic).
#pragma once

#include <cstddef>
#include <cstdint>

class wadContext;

namespace sound::wwise {

struct SoundBankRecord;

constexpr uint32_t kVoiceLanguageCount = 32;
constexpr size_t kVoiceLanguageNameSize = 32;
extern const char* const VoiceLanguageNames[kVoiceLanguageCount];

enum eVoiceSwitchState : int32_t {
    kVoiceSwitchIdle = 0,
    kVoiceStopLines = 1,
    kVoiceUnloadBanks = 2,
    kVoiceSetLanguage = 3,
    kVoiceReloadBank = 4,
    kVoiceFinish = 5,
};

/// The wait for the localized banks to leave the kit gives up after this many updates (the
/// banks that did not unload stay loaded); a bank read that does not come back after as many
/// is marked failed. A bank's file of the new language is read whole into a buffer of the
/// bank's block size; its kit bytes, checked, replace the old ones in place, so they must fit.
constexpr uint32_t kVoiceUnloadWaitUpdates = 600;

/// Not null, not empty, at most 32 characters.
bool IsValidLanguageName(const char* name);
/// The table entry of an index; null outside 0..31.
const char* VoiceLanguageEntry(int32_t index);
/// The text (UTF-8 on this host) to wide characters, its NUL included; the characters written
/// without the NUL, or -1 when it does not fit the capacity.
int32_t ToWide(const char* text, size_t capacity, char16_t* out);
/// Refused (false, nothing changed) at 32 characters or more or when it ends in '/' or '\'.
bool SetKitLanguage(const char* name);

void SetInitialVoiceLanguage(int32_t index);
/// The language settings' request (the speech id, 0..99).
void RequestVoiceLanguage(int32_t index);
int32_t GetVoiceLanguageIndex();
int32_t RequestedVoiceLanguageIndex();
/// Empty until the first language is set.
const char* GetVoiceLanguageName();
/// The requested index is current and the switch is idle.
bool VoiceLanguageSwitchComplete();
eVoiceSwitchState VoiceSwitchState();
SoundBankRecord* BankBeingReloaded();

/// One step of the switch.
void UpdateVoiceLanguage();

/// What the switch asks of the packages and the loader. Null entries take the real ones: the
/// package server's contexts (active, then inactive) and their type-11 subtype-1 resources; the
/// external file loader.
struct VoiceSwitchHooks {
    /// Calls fn for every sound bank record of every package until it answers false.
    void (*forEachBank)(bool (*fn)(SoundBankRecord* bank, void* user), void* user) = nullptr;
    bool (*loaderIdle)() = nullptr;
    /// Issues the read of a bank file (its base name) into the buffer; false when it could not
    /// be issued.
    bool (*readBank)(const char* name, void* buffer, uint32_t size) = nullptr;
    /// One loader step with the bank's package current; true while the read goes on.
    bool (*loaderStep)(wadContext* package) = nullptr;
    /// Whether the last read ended with an error.
    bool (*readFailed)() = nullptr;
    /// The requested index (the language settings' speech id); null: RequestVoiceLanguage's.
    int32_t (*requested)() = nullptr;
};
void SetVoiceSwitchHooks(const VoiceSwitchHooks& hooks);

/// Program start: no name, indexes -1, idle.
void ResetVoiceLanguage();

} // namespace sound::wwise
