/*
 * Runs a change of voice language as a state machine that UpdateVoiceLanguage moves on by at most
 * one step per call. Its progress lives in g_voice, while the end of the stop event arrives
 * through the atomic g_stopFinished. After stopping and unloading, it alternates between picking
 * an unloaded localized bank and reloading it, until none is left, and then tells the kit the
 * language. Packages and loader are reached through g_hooks. A bank that fails is marked and
 * passed over, so one bad file does not hold up the switch.
 */
#include "sound/voice_language.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/critical_section.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_resource_index.h"
#include "resources/wad_server.h"
#include "shim/soundkit/soundkit.h"
#include "shim/win32/text_conversion.h"
#include "sound/bank_record.h"
#include "sound/banks.h"
#include "sound/emitter.h"

#include <atomic>
#include <cstring>

namespace sound::wwise {

// The position is the index that requests, pending and current use, so entries cannot be moved:
// index 4 is german and index 16 polish.
constinit const char* const VoiceLanguageNames[kVoiceLanguageCount] = {"japanese",
                                                                       "english(us)",
                                                                       "french(france)",
                                                                       "spanish(spain)",
                                                                       "german",
                                                                       "italian",
                                                                       "",
                                                                       "portuguese(portugal)",
                                                                       "russian",
                                                                       "",
                                                                       "",
                                                                       "",
                                                                       "",
                                                                       "",
                                                                       "",
                                                                       "",
                                                                       "polish",
                                                                       "portuguese(brazil)",
                                                                       "",
                                                                       "",
                                                                       "spanish(mexico)",
                                                                       "",
                                                                       "",
                                                                       "",
                                                                       "",
                                                                       "greek",
                                                                       "",
                                                                       "",
                                                                       "",
                                                                       "",
                                                                       "",
                                                                       ""};

namespace {

constexpr size_t kBankNameSize = sizeof(SoundBankRecord::bankName);

// requested is what was asked for, pending the index the running switch took, current the last one
// finished. A request that changes during a switch leaves pending alone and starts another switch
// once the state is idle again.
struct VoiceState {
    int32_t requested = -1;
    int32_t current = -1;
    int32_t pending = -1;
    eVoiceSwitchState state = kVoiceSwitchIdle;
    char name[kVoiceLanguageNameSize] = {};
    // Stays set after its bank is done, until the next bank replaces it or the finish step clears
    // it.
    SoundBankRecord* reloading = nullptr;
    wadContext* reloadingPackage = nullptr;
    // Shared by two waits, the unload of the banks and each bank's read, so it is set to zero
    // before either begins.
    uint32_t waitUpdates = 0;
    // True while the loader may still write into buffer; FailBank goes by it to park the block
    // instead of freeing it.
    bool readIssued = false;
    void* buffer = nullptr; // the file being read
    uint32_t bufferSize = 0;
    void* parked = nullptr; // a read given up while the loader still held it: freed once idle
};
constinit VoiceState g_voice{};
// Kept out of VoiceState because an atomic member would make that struct unassignable, and
// ResetVoiceLanguage assigns a whole new one. Its address is also the cookie of the stop event.
std::atomic<uint32_t> g_stopFinished{0};

// ---- the real packages and loader ----
void RealForEachBank(bool (*fn)(SoundBankRecord*, void*), void* user) {
    wadServer* wads = wadServer_Get();
    if (wads == nullptr) return;
    // ForEachContext takes a lambda without captures, so the callback and its user pointer travel
    // through this struct.
    struct Walk {
        bool (*fn)(SoundBankRecord*, void*);
        void* user;
        bool go = true;
    } walk{fn, user};
    wads->ForEachContext(
        [](wadContext* wad, void* u) {
            auto* w = static_cast<Walk*>(u);
            if (wad == nullptr) return true;
            wadResourceIter it(&wad->ResourceIndex(), kSoundServerByte, kSoundKindBank);
            // The assignment's value is also the return value, so a false from fn leaves this
            // package and is passed on to ForEachContext.
            while (svrClientParm* parm = it.Next())
                if (!w->fn(reinterpret_cast<SoundBankRecord*>(parm), w->user)) return w->go = false;
            return true;
        },
        &walk);
}
bool RealReadBank(const char* name, void* buffer, uint32_t size) {
    return ExternalFileLoader_ReadExternalInto(name, buffer, size);
}
bool RealLoaderStep(wadContext* package) {
    wadServer* wads = wadServer_Get();
    // Push and pop test the same two values, so they stay paired when there is no server or no
    // package.
    if (wads != nullptr && package != nullptr) wads->PushContext(package);
    const bool going = ExternalFileLoader_Update();
    if (wads != nullptr && package != nullptr) wads->PopContext();
    return going;
}
int32_t StoredRequest() {
    return g_voice.requested;
}

constexpr VoiceSwitchHooks kRealHooks{&RealForEachBank, &ExternalFileLoader_IsIdle,         &RealReadBank,
                                      &RealLoaderStep,  &ExternalFileLoader_LastLoadFailed, &StoredRequest};
constinit VoiceSwitchHooks g_hooks = kRealHooks;

// Null counts as not localized, which lets the bank callbacks read the record after this test
// alone.
bool IsLocalized(const SoundBankRecord* bank) {
    return bank != nullptr && bank->localized != 0;
}

// The bank's file name is used only when it ends inside its field.
bool BankNameUsable(const SoundBankRecord* bank) {
    return bank->bankName[0] != '\0' && std::memchr(bank->bankName, '\0', kBankNameSize) != nullptr;
}

// Runs on the kit's callback thread, so it touches nothing but the flag behind the cookie.
void OnStopFinished(soundkit::CallbackType type, soundkit::CallbackInfo* info) {
    if (type != soundkit::kEndOfEvent || info == nullptr || info->cookie == nullptr) return;
    static_cast<std::atomic<uint32_t>*>(info->cookie)->exchange(1);
}

// The stop state waits for g_stopFinished without counting updates, so the paths on which no
// callback will come set the flag here themselves.
void StartStop() {
    const SoundEventClient* stop = FindEventClient(StringHash64NoCase("SND_Stop_All_VO"), 1);
    if (stop == nullptr) {
        g_stopFinished.exchange(1);
        return;
    }
    // Kit object 0, shared with the pause sounds (the same listeners).
    (void)soundkit::RegisterGameObj(0, "pause sounds", 3);
    // Cleared before the post: the callback may run on its own thread before PostEvent returns,
    // and clearing afterwards would wipe out its 1 and leave the switch waiting.
    g_stopFinished.exchange(0);
    const soundkit::PlayingId id =
        soundkit::PostEvent(stop->kitEvent, 0, soundkit::kEndOfEvent, &OnStopFinished, &g_stopFinished);
    // A post the kit refuses never calls back.
    if (id == soundkit::kInvalidPlayingId) {
        tb::DebugPrintf("sound: the kit refused \"SND_Stop_All_VO\"; the voice switch goes on\n");
        g_stopFinished.exchange(1);
    }
}

// Only starts the unloads and ignores their results; the next state watches
// LoadedLocalizedBankCount to learn when they are done.
void UnloadLocalizedBanks() {
    g_hooks.forEachBank(
        [](SoundBankRecord* bank, void*) {
            if (IsLocalized(bank)) (void)StartBankUnload(bank);
            return true;
        },
        nullptr);
}

// Searches from the beginning for each bank. It moves forward because StepReloadBank comes back
// here only after its bank is registered or failed, so the same bank is not found twice.
SoundBankRecord* FirstUnloadedLocalizedBank() {
    SoundBankRecord* found = nullptr;
    g_hooks.forEachBank(
        [](SoundBankRecord* bank, void* user) {
            if (!IsLocalized(bank) || bank->state != kBankUnloaded) return true;
            *static_cast<SoundBankRecord**>(user) = bank;
            return false;
        },
        &found);
    return found;
}

void ReleaseBuffer() {
    Mem_GlobalFree(g_voice.buffer);
    g_voice.buffer = nullptr;
    g_voice.bufferSize = 0;
}

// Marking the bank kBankFailed ends its turn in StepReloadBank and hides it from
// FirstUnloadedLocalizedBank, so the switch carries on with the next one.
void FailBank(SoundBankRecord* bank, const char* why) {
    tb::DebugPrintf("sound: voice bank %u not read again: %s\n", bank->bankId, why);
    bank->state = kBankFailed;
    if (g_voice.readIssued) {
        // The loader may still write into it.
        Mem_GlobalFree(g_voice.parked);
        // StepSetLanguage emptied parked before it issued this read, so one given-up block at most
        // is kept.
        g_voice.parked = g_voice.buffer;
        // Nulled so that the ReleaseBuffer below does not free the block that was just parked.
        g_voice.buffer = nullptr;
        g_voice.bufferSize = 0;
        g_voice.readIssued = false;
    }
    ReleaseBuffer();
}

// The new language's record, checked: its kit bytes replace the old ones (gone from the kit).
bool AdoptReadBank(SoundBankRecord* bank) {
    BankRecordView view;
    const char* why = nullptr;
    if (!SoundBankRecord_Check(g_voice.buffer, g_voice.bufferSize, &view, &why)) {
        FailBank(bank, why);
        return false;
    }
    // The bytes go into the old record's own block, so the old size is the limit: over a bank of
    // 1000 bytes one of 800 is taken and one of 1200 refused.
    if (view.bankSize > bank->bankSize) {
        FailBank(bank, "the new language's bank is larger than the old one");
        return false;
    }
    // Only the kit bytes, their size and the bank id change; the record keeps its offset, name and
    // package. The buffer is released after the copy because the view was made from it.
    std::memcpy(reinterpret_cast<uint8_t*>(bank) + bank->bankOffset, view.bank, view.bankSize);
    bank->bankSize = view.bankSize;
    bank->bankId = view.bankId;
    ReleaseBuffer();
    return true;
}

void StepSetLanguage() {
    // Held for the whole step, as in StepReloadBank, because bank states are read and changed
    // here.
    ScopedCriticalSection lock(BankLoadingLock());
    SoundBankRecord* bank = FirstUnloadedLocalizedBank();
    // The way out of the loop between the two reload states: no localized bank is left in
    // kBankUnloaded.
    if (bank == nullptr) {
        g_voice.state = kVoiceFinish;
        return;
    }
    if (!g_hooks.loaderIdle()) return; // no request slot is taken while the loader is busy
    // An idle loader has let go of a read that was given up earlier, so its block can be freed
    // now.
    Mem_GlobalFree(g_voice.parked);
    g_voice.parked = nullptr;
    g_voice.reloading = bank;
    g_voice.reloadingPackage = bank->package;
    g_voice.waitUpdates = 0;
    g_voice.readIssued = false;
    // Added in 64 bits: an offset of 0x20 and a size of 0xFFFFFFF0 give 0x100000010, which the
    // UINT32_MAX test refuses, instead of wrapping to 0x10.
    const uint64_t size = uint64_t{bank->bankOffset} + bank->bankSize;
    // The conditions do the work in order: check the name, allocate, issue the read. When the read
    // is refused, the buffer exists but readIssued is still false, so FailBank frees it at once.
    if (!BankNameUsable(bank)) {
        FailBank(bank, "its name does not end inside the record");
    } else if (size > UINT32_MAX || (g_voice.buffer = Mem_GlobalAlloc(size, 16)) == nullptr) {
        FailBank(bank, "no memory for its file");
    } else if (g_voice.bufferSize = static_cast<uint32_t>(size);
               !g_hooks.readBank(bank->bankName, g_voice.buffer, g_voice.bufferSize)) {
        FailBank(bank, "its file could not be opened");
    } else {
        g_voice.readIssued = true;
    }
    // Taken after a failure too: the next update finds the bank kBankFailed there and returns for
    // another one.
    g_voice.state = kVoiceReloadBank;
}

// Covers two waits for one bank. While readIssued is set it steps the loader; after that it
// returns until the bank's state becomes registered or failed.
void StepReloadBank() {
    ScopedCriticalSection lock(BankLoadingLock());
    SoundBankRecord* bank = g_voice.reloading;
    if (bank == nullptr || bank->state == kBankRegistered || bank->state == kBankFailed) {
        g_voice.state = kVoiceSetLanguage;
        return;
    }
    // Queued in the kit: its callback comes, and the frame's bank step registers it.
    if (!g_voice.readIssued) return;
    // Updates 1 to 600 go on to step the loader; the 601st gives up, and FailBank parks the buffer
    // because the read is still out.
    if (++g_voice.waitUpdates > kVoiceUnloadWaitUpdates) {
        FailBank(bank, "its file read did not come back");
        return;
    }
    if (g_hooks.loaderStep(g_voice.reloadingPackage)) return;
    // The read is over, whether it worked or not. Cleared before the checks below, so a failure
    // there frees the buffer rather than parking it.
    g_voice.readIssued = false;
    if (g_hooks.readFailed()) {
        FailBank(bank, "its file could not be read");
        return;
    }
    if (AdoptReadBank(bank)) (void)RequeueBankLoad(bank); // a refusal marks it failed
}

void StepFinish() {
    g_voice.reloading = nullptr;
    g_voice.reloadingPackage = nullptr;
    if (!SetKitLanguage(g_voice.name))
        tb::DebugPrintf("sound: the kit refused the voice language \"%s\"; it keeps its language\n",
                        g_voice.name);
    // Set even when the kit refused the name; otherwise the idle state would see a difference and
    // run the same switch again.
    g_voice.current = g_voice.pending;
    g_voice.state = kVoiceSwitchIdle;
}

} // namespace

bool IsValidLanguageName(const char* name) {
    return name != nullptr && name[0] != '\0' && std::strlen(name) <= kVoiceLanguageNameSize;
}

const char* VoiceLanguageEntry(int32_t index) {
    return index >= 0 && index < static_cast<int32_t>(kVoiceLanguageCount) ? VoiceLanguageNames[index]
                                                                           : nullptr;
}

int32_t ToWide(const char* text, size_t capacity, char16_t* out) {
    if (text == nullptr || out == nullptr || capacity == 0 || capacity > INT32_MAX) return -1;
    const int units =
        win32::MultiByteToWideChar(win32::CP_UTF8, 0, text, -1, out, static_cast<int>(capacity));
    // The -1 length makes the call convert and count the NUL, so "abc" yields 4 units and returns
    // 3, and an empty text returns 0. Zero units means the conversion failed.
    return units > 0 ? units - 1 : -1;
}

bool SetKitLanguage(const char* name) {
    // Room for one unit past the kit's buffer, so a name that is too long is told apart.
    char16_t wide[soundkit::kLanguageChars + 1] = {};
    const int32_t length = ToWide(name, std::size(wide), wide);
    // With a limit of 32, a name of 31 characters passes, one of 32 still converts but is refused
    // here, and a longer one has already come back as -1.
    if (length < 0 || length >= static_cast<int32_t>(soundkit::kLanguageChars)) return false;
    // The length test keeps an empty name from indexing before the array.
    if (length > 0 && (wide[length - 1] == u'/' || wide[length - 1] == u'\\')) return false;
    return soundkit::StreamMgr::SetCurrentLanguage(wide) == soundkit::kSuccess;
}

void SetInitialVoiceLanguage(int32_t index) {
    // A name that is already set makes this return, so later changes have to go through
    // RequestVoiceLanguage and the full switch.
    if (index < 0 || g_voice.name[0] != '\0') return;
    const char* entry = VoiceLanguageEntry(index);
    if (!IsValidLanguageName(entry)) return;
    std::strncpy(g_voice.name, entry, kVoiceLanguageNameSize - 1);
    // strncpy writes no NUL when the source fills the count.
    g_voice.name[kVoiceLanguageNameSize - 1] = '\0';
    if (!SetKitLanguage(g_voice.name))
        tb::DebugPrintf("sound: the kit refused the voice language \"%s\"\n", g_voice.name);
    g_voice.current = index;
    // An earlier request is kept, and the next update starts a switch to it if it differs.
    if (g_voice.requested < 0) g_voice.requested = index;
}

// Stores the index and nothing more. The idle state picks it up, so of several requests made
// during a switch the last one counts.
void RequestVoiceLanguage(int32_t index) {
    g_voice.requested = index;
}
// Asks the hook, so once another requested hook is installed the stored index is no longer read.
int32_t RequestedVoiceLanguageIndex() {
    return g_hooks.requested();
}
int32_t GetVoiceLanguageIndex() {
    return g_voice.current;
}
const char* GetVoiceLanguageName() {
    return g_voice.name;
}
bool VoiceLanguageSwitchComplete() {
    return g_voice.state == kVoiceSwitchIdle && RequestedVoiceLanguageIndex() == g_voice.current;
}
eVoiceSwitchState VoiceSwitchState() {
    return g_voice.state;
}
SoundBankRecord* BankBeingReloaded() {
    return g_voice.reloading;
}

void UpdateVoiceLanguage() {
    switch (g_voice.state) {
    case kVoiceSwitchIdle: {
        const int32_t requested = RequestedVoiceLanguageIndex();
        // An index without a usable name starts nothing and is looked at again next update; 40,
        // for one, lies outside the table and gives null.
        if (requested == g_voice.current || !IsValidLanguageName(VoiceLanguageEntry(requested))) return;
        // Fixed for the whole switch, so a new request cannot change the target between steps.
        g_voice.pending = requested;
        StartStop();
        g_voice.state = kVoiceStopLines;
        return;
    }
    case kVoiceStopLines:
        if (g_stopFinished.load() == 0) return;
        // Happens once per switch, since the state moves on in the same update.
        UnloadLocalizedBanks();
        g_voice.waitUpdates = 0;
        g_voice.state = kVoiceUnloadBanks;
        return;
    case kVoiceUnloadBanks: {
        if (LoadedLocalizedBankCount() != 0) {
            if (++g_voice.waitUpdates <= kVoiceUnloadWaitUpdates) return;
            // Those banks stay loaded: nothing is freed under the kit, and they are not read again.
            tb::DebugPrintf(
                "sound: %u localized banks did not unload in %u updates; the voice switch goes on\n",
                LoadedLocalizedBankCount(), kVoiceUnloadWaitUpdates);
        }
        g_voice.reloading = nullptr;
        g_voice.reloadingPackage = nullptr;
        const char* entry =
            VoiceLanguageEntry(g_voice.pending >= 0 ? g_voice.pending : RequestedVoiceLanguageIndex());
        std::strncpy(g_voice.name, entry != nullptr ? entry : "", kVoiceLanguageNameSize);
        g_voice.name[kVoiceLanguageNameSize - 1] = '\0';
        g_voice.state = kVoiceSetLanguage;
        return;
    }
    case kVoiceSetLanguage:
        StepSetLanguage();
        return;
    case kVoiceReloadBank:
        StepReloadBank();
        return;
    case kVoiceFinish:
        StepFinish();
        return;
    }
}

// Each entry is chosen by itself, so a test can replace a single one, and passing a default
// VoiceSwitchHooks brings the real ones back.
void SetVoiceSwitchHooks(const VoiceSwitchHooks& hooks) {
    g_hooks.forEachBank = hooks.forEachBank != nullptr ? hooks.forEachBank : kRealHooks.forEachBank;
    g_hooks.loaderIdle = hooks.loaderIdle != nullptr ? hooks.loaderIdle : kRealHooks.loaderIdle;
    g_hooks.readBank = hooks.readBank != nullptr ? hooks.readBank : kRealHooks.readBank;
    g_hooks.loaderStep = hooks.loaderStep != nullptr ? hooks.loaderStep : kRealHooks.loaderStep;
    g_hooks.readFailed = hooks.readFailed != nullptr ? hooks.readFailed : kRealHooks.readFailed;
    g_hooks.requested = hooks.requested != nullptr ? hooks.requested : kRealHooks.requested;
}

// Call it with no read under way, because both blocks are freed without asking the loader. The
// hooks stay as they are.
void ResetVoiceLanguage() {
    Mem_GlobalFree(g_voice.buffer);
    Mem_GlobalFree(g_voice.parked);
    g_voice = VoiceState{};
    g_stopFinished.store(0);
}

} // namespace sound::wwise
