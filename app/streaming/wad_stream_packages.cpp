// The language, resident, player and pickup packages: their tasks, the resident list, the
// language loaded at start-up, and the pickup slots.
#include "app/streaming/detail/wad_stream_state.h"

#include "app/boot/boot_options.h"
#include "app/boot/engine_main.h"
#include "app/boot/game_init.h"
#include "app/boot/run_report.h"
#include "app/seams.h"
#include "app/streaming/wad_stream_wind.h"
#include "core/memory/heap_zone.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/pickups/pickup_db.h"
#include "lua/lua_server.h"
#include "platform/language/language_list.h"
#include "resources/external_file_loader.h"
#include "resources/install_groups.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"
#include "resources/wad_server.h"
#include "save/game_state.h"
#include "ui/lams_text.h"
#include "ui/text_font.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_messages.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The player's task uses this name for the wind set-up, for the package's tWadInfo and for the
// notice to the UI, while the package it reads is named by WadTables_PlayerWadName.
constexpr const char kHeroName[] = "R_Hero";

/// The step counter moves to `step` (the tasks that start further on when they hold nothing).
int32_t TakeStep(int32_t first) {
    // The stored step only moves forward here, and the step returned is the one before the
    // increment. With nothing loaded and `first` 3, a task at step 0 gets 3 and leaves 4 stored,
    // so the next call gets 4. Once the unload steps have run and the context is null, the step
    // has already reached `first`, so the same call carries on into the load.
    if (StreamState().step < first) StreamState().step = first;
    return StreamState().step++;
}

bool IsGlobalSlot(const WadPickupSlot* slot) {
    return slot >= StreamState().pickupSlots && slot < StreamState().pickupSlots + kWadPickupSlotCount;
}

/// The heap a pickup package of the slot is read into: a global slot's own, else the heap of
/// the level whose sub-slot it is.
HeapZone* PickupHeap(const WadPickupSlot* slot) {
    // A level's sub-slot has no heap of its own in use here: its package goes into the heap of the
    // level's context. The result is null when the slot is neither global nor inside any level
    // slot.
    if (IsGlobalSlot(slot)) return slot->heap;
    for (const WadLevelSlot& level : StreamState().levelSlots)
        if (slot >= level.pickups && slot < level.pickups + kWadLevelPickupCount)
            return WadStream_HeapOf(level.context);
    return nullptr;
}

wadContext* OwningLevelContext(const WadPickupSlot* slot) {
    // A global slot belongs to no level and gives null, which the pickup task takes to mean that
    // no level depends on the package.
    for (const WadLevelSlot& level : StreamState().levelSlots)
        if (slot >= level.pickups && slot < level.pickups + kWadLevelPickupCount) return level.context;
    return nullptr;
}

void EndPickupTask(eWadTask next) {
    // WadStream_IsPickupLoading compares against this pointer, so a task that ended without
    // clearing it would leave its slot reported as loading, and therefore never ready.
    StreamState().currentPickup = nullptr;
    WadStream_EndTask(next);
}

const char* LanguageCode(int32_t index) {
    // The index can come from an options record, so it is checked against both ends of the table;
    // null means that there is no such language.
    return index >= 0 && index < kLanguageCodeCount ? LanguageCodeTable[index] : nullptr;
}

bool LanguagePackageName(int32_t language, char* name, size_t size) {
    const char* code = LanguageCode(language);
    if (code == nullptr) return false;
    const int written = std::snprintf(name, size, "R_Lang_%s", code);
    // snprintf returns the length the full name needs. A result equal to `size` already means that
    // the last character was cut off for the terminator, and a cut name could name a different
    // package, so it counts as failure.
    return written > 0 && static_cast<size_t>(written) < size;
}

bool LanguageIsInstalled(int32_t language) {
    char name[kWadLevelNameSize];
    // When Boot_IsPackage holds, a language counts as installed as soon as its name can be built,
    // without looking for the file. Otherwise the file has to be found.
    return LanguagePackageName(language, name, sizeof name) &&
           (Boot_IsPackage() || WadStream_PackageFileFound(name));
}

// The first language of the list whose package is there, else the first of any; -1 for none.
int32_t FirstInstalledLanguage() {
    // The language list sets the preference. The second loop goes through the ids of the whole
    // code table, so a package outside the list is still found.
    for (int32_t i = 0; i < LanguageList_TextCount(); ++i)
        if (LanguageIsInstalled(LanguageList_TextAt(i))) return LanguageList_TextAt(i);
    for (int32_t id = 0; id < kLanguageCodeCount; ++id)
        if (LanguageIsInstalled(id)) return id;
    return -1;
}

// A text language whose package is not there (an options record may name any): the loaded
// language stays, or the first installed one is taken, and the text language follows it so
// that what shows and what is said agree. False when the task goes on as asked.
bool KeepAnInstalledLanguage() {
    WadStreamState& s = StreamState();
    const int32_t wanted = Language_GetText();
    if (LanguageIsInstalled(wanted)) return false;
    const bool loaded = s.languageContext != nullptr;
    // With a package loaded, the candidate is the language that package was read for, and no
    // search is made.
    const int32_t kept = loaded ? s.languageLoaded : FirstInstalledLanguage();
    // No candidate, or a candidate equal to the language asked for, leaves nothing to substitute:
    // the task goes on and its own load step deals with a missing package.
    if (kept < 0 || kept == wanted) return false;
    const char* wantedCode = LanguageCode(wanted);
    const char* keptCode = LanguageCode(kept);
    if (wantedCode == nullptr) wantedCode = "";
    if (keptCode == nullptr) keptCode = "";
    WadStream_Log("WadStream: text language %d (\"%s\") has no package; %s language %d (\"%s\") %s", wanted,
                  wantedCode, loaded ? "the loaded" : "the first installed", kept, keptCode,
                  loaded ? "stays" : "is loaded");
    RunReport_Line("text: language \"%s\" is not installed; \"%s\" is shown", wantedCode, keptCode);
    // The text language is changed before the task continues, because the load step reads
    // Language_GetText again to choose its package.
    Language_SetText(kept);
    // With nothing loaded the task must still run, now for the substituted language. With a
    // package loaded there is nothing to read, so the task ends here and the caller must not take
    // a step.
    if (!loaded) return false;
    WadStream_EndTask();
    return true;
}

/// Sets up a package just read: it is the one whose named objects are collected, its own
/// tWadInfo is applied and its load finished.
void SetUpPackage(wadContext* context, const char* infoName) {
    wadSetCollectingWad(context);
    WadStream_ApplyWadInfo(context, infoName);
    wadContext::FinishLoad(context);
}

} // namespace

// Language

void WadStream_StepLanguage() {
    WadStreamState& s = StreamState();
    // The check belongs to the start of the task only. Later on, the old package may already be
    // disconnected, and keeping it would no longer be possible.
    if (s.step == 0 && KeepAnInstalledLanguage()) return;
    wadContext* loaded = s.languageContext;
    // Steps 0 to 2 remove the loaded package, step 3 starts the read and the code after the switch
    // finishes it. With no package loaded the task starts at 3.
    const int32_t step = TakeStep(loaded == nullptr ? 3 : 0);
    switch (step) {
    case 0:
        WadStream_Disconnect(loaded);
        // The fonts and the text table came from this package, so both are dropped before step 2
        // unloads it.
        TextFonts_Unload();
        Lams_UnloadTextTable();
        return;
    case 1:
        return;
    case 2:
        WadStream_Unload(loaded);
        s.languageContext = nullptr;
        return;
    case 3: {
        if (WadStream_LoaderBusy()) return WadStream_RepeatStep();
        // The language is noted when the read starts, because the text language may change while
        // the read runs. The finishing step compares the two.
        s.languageLoading = Language_GetText();
        char name[kWadLevelNameSize];
        const bool named = LanguagePackageName(s.languageLoading, name, sizeof name);
        // The setting stays on for as long as the read runs, over several calls. Each way out of
        // the read has to turn it off again: the failed start just below and the finishing step
        // after the switch.
        ExternalFileLoader_SetSkipMissing(true);
        if (!named || !WadStream_StartLoad(name, -1)) {
            // Not tried again until the language changes.
            WadStream_Log("WadStream: the language package of language %d cannot be read", s.languageLoading);
            ExternalFileLoader_SetSkipMissing(false);
            // Recording the language as loaded although there is no package is what stops the
            // retry. languageContext stays null, so a later task starts directly at step 3.
            s.languageLoaded = s.languageLoading;
            WadStream_EndTask();
        }
        return;
    }
    default:
        break;
    }
    if (WadStream_LoaderBusy()) return WadStream_RepeatStep();
    ExternalFileLoader_SetSkipMissing(false);
    wadContext* package = WadStream_TakePublished();
    s.languageContext = package;
    if (package != nullptr) {
        // What the set-up allocates from the current heap goes into the package's own heap until
        // the matching pop at the end of this block.
        Mem_PushHeap(WadStream_HeapOf(package));
        WadStream_Connect(package, false);
        // If the text language changed during the read, the package is still connected and kept,
        // but its fonts and texts are not taken. languageLoaded then names the language that was
        // read, which differs from the one now asked for.
        if (Language_GetText() == s.languageLoading) {
            TextFonts_Load(package); // the fonts come with the language's texts
            RunReport_Line("text: %d of 8 fonts from the language package", TextFonts_Count());
            if (Lams_LoadTextTable(package)) {
                const LamsTables& texts = Lams_Tables();
                RunReport_Line("text: MSGS_TXT loaded: %d messages, %d subtitle records, %d death tips",
                               texts.messageCount, texts.subtitleCount, texts.tipCount);
            } else {
                RunReport_Line("text: no MSGS_TXT in the language package; texts show as \"Msg %%d\"");
            }
            UI_RefreshShownTexts(); // what showed, from the new language's texts
            Difficulty_LoadNames(); // the names follow the language's texts
        }
        Heap_SetInUseMark(WadStream_HeapOf(package), true);
        package->wadFlags &= ~kWadFlagLoading;
        WadStream_AfterLoad(package);
        Mem_PopHeap();
    }
    // This is set whether or not a package came out of the read, so a read that made nothing is
    // also recorded as done.
    s.languageLoaded = s.languageLoading;
    WadStream_EndTask();
}

void WadStream_LoadLanguageNow() {
    // The list comes first because the search for an installed language goes through it.
    LanguageList_Load(BootOptions_Get().titleId);
    WadStreamState& s = StreamState();
    // The language task is run to its end within this call. The loop stops when a step ends the
    // task and so changes `task`, or when the engine is quitting. Whatever task was set before is
    // overwritten.
    s.task = kWadTaskLanguage;
    s.step = 0;
    while (s.task == kWadTaskLanguage && !Engine_IsQuitting()) WadStream_StepLanguage();
}

int32_t WadStream_LoadedLanguage() {
    // This is the language last read or tried: it is also set after a failed read, so it does not
    // prove that a package is there.
    return StreamState().languageLoaded;
}

// Residents

void WadStream_StepResident() {
    WadStreamState& s = StreamState();
    // The index is checked on each call, before it is used to reach an entry; one outside the list
    // simply ends the task.
    if (s.currentResident < 0 || s.currentResident >= s.residentCount) {
        WadStream_EndTask();
        return;
    }
    WadResidentEntry& entry = s.residents[s.currentResident];
    wadContext* loaded = entry.context;
    char file[kWadLevelNameSize + 2];
    WadStream_RsrcFileName(entry.name, file, sizeof file);
    // Steps 0 to 5 remove the entry's package and steps 6 to 8 read it again. An entry that is
    // loaded but no longer wanted goes through the first part and ends at step 6; one without a
    // package starts at 6.
    const int32_t step = TakeStep(loaded == nullptr ? 6 : 0);
    switch (step) {
    case 0:
        loaded->unloadList.Unload(true);
        return;
    case 1:
        // The unload list may need several calls, and the teardown of the context waits until it
        // reports that it is done.
        if (!WadStream_UnloadDone(loaded, true)) return WadStream_RepeatStep();
        return;
    case 2:
        loaded->wadFlags |= kWadFlagUnloadRequested;
        WadStream_TearDownContext(loaded, true);
        WadStream_Disconnect(loaded);
        return;
    case 3:
    case 4:
        // Two calls pass without work between the disconnect and the unload of the package.
        return;
    case 5:
        WadStream_Unload(loaded);
        // Clearing the pointer right after the unload keeps the lookups by context from handing
        // out the package that has gone.
        entry.context = nullptr;
        return;
    case 6:
        if ((entry.flags & kWadResidentWanted) == 0) return WadStream_EndTask();
        if (WadStream_LoaderBusy()) return WadStream_RepeatStep();
        // The id is built from the entry's place in the list, which is why entries are never moved
        // or removed: the third entry, index 2, has the id kWadIdFirstResident + 2.
        if (!WadStream_StartLoad(file, kWadIdFirstResident + s.currentResident)) WadStream_EndTask();
        return;
    case 7:
        return;
    case 8: {
        if (WadStream_LoaderBusy()) return WadStream_RepeatStep();
        wadContext* package = WadStream_TakeLoad();
        if (package == nullptr) {
            // Not tried again until the resident list names it again.
            WadStream_Log(
                "WadStream: the load of '%s' made no package; it is not tried again until it is wanted "
                "anew",
                file);
            // Dropping the flag also takes the entry out of WadStream_AreResidentsLoaded, so a
            // package that cannot be read does not keep that answer false.
            entry.flags &= ~kWadResidentWanted;
            return WadStream_EndTask();
        }
        entry.context = package;
        // The package's heap stays current through the connection, the UI set-up and the start of
        // its scripts, and is popped as the last act of the step.
        Mem_PushHeap(WadStream_HeapOf(package));
        WadStream_Connect(package, true);
        LuaServer_MarkPackage(package);
        // The UI set-up works on the current package. A resident package has no construction
        // step of its own: the set-up makes its default clients and, for the UI package, the
        // particles' switch-pause context. A level's clients come from its construction instead.
        WadStream_PushPackage(package);
        UI_SetupPackage(false);
        WadStream_PopPackage();
        SetUpPackage(package, file);
        // Its Lua memory made its level script (the interface's): it starts now when scripts
        // already run, else with every other at the scripts' start.
        if (s.luaAttach && LuaServer_IsRunning()) LuaServer_AttachOwnerClients(package);
        Heap_SetInUseMark(WadStream_HeapOf(package), true);
        WadStream_AfterLoad(package);
        Mem_PopHeap();
        return;
    }
    default:
        UI_PostEvent(kUiEvtLevelInitialising, reinterpret_cast<uintptr_t>(file));
        WadStream_EndTask();
        return;
    }
}

void WadStream_SetResidentList(int32_t count, const char* const* names) {
    WadStreamState& s = StreamState();
    // The first pass only withdraws the wanted flag from entries the new list leaves out. Their
    // packages stay loaded until the resident task handles them, and a count of 0 withdraws the
    // flag from all.
    for (int32_t i = 0; i < s.residentCount; ++i) {
        bool named = false;
        for (int32_t n = 0; n < count && !named; ++n) named = strcasecmp(s.residents[i].name, names[n]) == 0;
        if (!named) s.residents[i].flags &= ~kWadResidentWanted;
    }
    for (int32_t n = 0; n < count; ++n) {
        int32_t found = -1;
        // Names are compared without regard to case. A name given twice finds the entry its first
        // occurrence made, so it does not take a second place.
        for (int32_t i = 0; i < s.residentCount && found < 0; ++i)
            if (strcasecmp(s.residents[i].name, names[n]) == 0) found = i;
        if (found < 0) {
            if (!WadStream_IsPackageName(names[n], kWadLevelNameSize - 3, "the resident list")) continue;
            // The limit counts entries, including those no longer wanted, since none is ever given
            // back. A name already in the list is still accepted when the list is full.
            if (s.residentCount >= kWadResidentCount) {
                WadStream_Log("WadStream: the resident list holds %d packages; 'R_%s' is not added",
                              kWadResidentCount, names[n]);
                continue;
            }
            found = s.residentCount++;
            s.residents[found] = WadResidentEntry{};
            std::snprintf(s.residents[found].name, sizeof s.residents[found].name, "%s", names[n]);
        }
        s.residents[found].flags |= kWadResidentWanted;
    }
}

bool WadStream_IsResidentLoaded(const char* name) {
    for (int32_t i = 0; i < StreamState().residentCount; ++i)
        if (strcasecmp(StreamState().residents[i].name, name) == 0 &&
            StreamState().residents[i].context != nullptr)
            return true;
    return false;
}

bool WadStream_AreResidentsLoaded() {
    // An empty list answers false, so a caller waiting for the residents does not go on before a
    // list has been set. A list whose entries are all unwanted answers true.
    if (StreamState().residentCount == 0) return false;
    for (int32_t i = 0; i < StreamState().residentCount; ++i)
        if ((StreamState().residents[i].flags & kWadResidentWanted) != 0 &&
            StreamState().residents[i].context == nullptr)
            return false;
    return true;
}

wadContext* WadStream_FirstResidentContext() {
    for (int32_t i = 0; i < StreamState().residentCount; ++i)
        if (StreamState().residents[i].context != nullptr) return StreamState().residents[i].context;
    return nullptr;
}

wadContext* WadStream_NextResidentContext(const wadContext* context) {
    // The walk goes on from the entry that holds `context`, so the package must still be in the
    // list. If it was unloaded in the meantime, the walk ends with null.
    const WadResidentEntry* after = WadStream_FindResidentByContext(context);
    if (after == nullptr) return nullptr;
    // The distance between the pointers is the entry's index. From the entry at index 1 the search
    // starts at 2 and passes over entries without a package.
    for (int32_t i = static_cast<int32_t>(after - StreamState().residents) + 1;
         i < StreamState().residentCount; ++i)
        if (StreamState().residents[i].context != nullptr) return StreamState().residents[i].context;
    return nullptr;
}

WadResidentEntry* WadStream_FindResidentByContext(const wadContext* context) {
    // Entries without a package hold a null context, so a null argument would otherwise match the
    // first of them.
    if (context == nullptr) return nullptr;
    for (int32_t i = 0; i < StreamState().residentCount; ++i)
        if (StreamState().residents[i].context == context) return &StreamState().residents[i];
    return nullptr;
}

int32_t WadStream_CurrentResidentIndex() {
    // currentResident can keep an old value after its task, so it counts only while the resident
    // task is the one running.
    return StreamState().task == kWadTaskResident ? StreamState().currentResident : -1;
}

// Player

void WadStream_StepPlayer() {
    WadStreamState& s = StreamState();
    wadContext* loaded = s.playerContext;
    // Steps 0 to 5 remove the old player package, step 7 starts the read of the new one and the
    // default step sets it up.
    const int32_t step = TakeStep(loaded == nullptr ? 7 : 0);
    switch (step) {
    case 0:
        PlayerObject_DetachAttached();
        // The player's object is made from this package's data, so it is destroyed before the
        // package is disconnected and torn down.
        PlayerObject_Destroy();
        WadStream_Disconnect(loaded);
        return;
    case 1:
        loaded->wadFlags |= kWadFlagUnloadRequested;
        WadStream_TearDownContext(loaded, true);
        loaded->unloadList.Unload(true);
        return;
    case 2:
        if (!WadStream_UnloadDone(loaded, true)) return WadStream_RepeatStep();
        return;
    case 3:
    case 4:
        return;
    case 5:
        WadStream_Unload(loaded);
        s.playerContext = nullptr;
        return;
    case 6:
        return;
    case 7: {
        const char* wadName =
            WadTables_PlayerWadName(s.globalTable, s.globalView, Seam_GameFlow_PlayerRecord());
        char file[kWadLevelNameSize + 2];
        // Without a package to read, the break leads to the end of the function: the UI is still
        // notified and the task goes on to wait for the animation, with no player package.
        if (s.dropPickupsAndPlayer || wadName == nullptr ||
            !WadStream_RsrcFileName(wadName, file, sizeof file))
            break;
        if (WadStream_LoaderBusy()) return WadStream_RepeatStep();
        if (!WadStream_StartLoad(file, kWadIdPlayer)) WadStream_EndTask();
        return;
    }
    default: {
        if (WadStream_LoaderBusy()) return WadStream_RepeatStep();
        wadContext* package = WadStream_TakeLoad();
        if (package == nullptr) {
            WadStream_Log(
                "WadStream: the player package made no package; it is not tried again until its name "
                "changes");
            // The failed name is kept because the retry depends on it: only a different player
            // package name leads to another attempt.
            std::snprintf(s.playerFailed, sizeof s.playerFailed, "%s", ExternalFileLoader_GetPackageName());
            return WadStream_EndTask();
        }
        s.playerContext = package;
        wadSetCollectingWad(package);
        WadStream_Connect(package, false);
        WadStream_PushPackage(package);
        // The spawn pools exist before the player's object is created further down, and they are
        // made while this package is the current one.
        goSpawnPoolSet_CreateFromPackage(package);
        if (HeroSetup_FindCreatureType(package) != nullptr) WadStream_SetUpWind(package, kHeroName);
        WadStream_PopPackage();
        WadStream_ApplyWadInfo(package, kHeroName);
        WadStream_ResolveCrossRefs(package);
        // The hero's template takes its camera targets before the hero's object is made from it.
        WadStream_LinkTargetAssets(package);
        // An object that already exists is kept. The second test is made after the creation and
        // counts the case where it still gave no object.
        if (PlayerObject_Get() == nullptr) PlayerObject_Create();
        if (PlayerObject_Get() == nullptr) Seam(eSeam::kPlayerSeam_SpawnEntities);
        wadContext::FinishLoad(package);
        WadStream_LogPackage("Loaded", package);
        break;
    }
    }
    UI_PostEvent(kUiEvtLevelInitialising, reinterpret_cast<uintptr_t>(kHeroName));
    WadStream_EndTask(kWadTaskWaitAnimation);
}

wadContext* WadStream_PlayerContext() {
    return StreamState().playerContext;
}

// Pickups

void WadStream_StepPickup() {
    WadStreamState& s = StreamState();
    WadPickupSlot* slot = s.currentPickup;
    if (slot == nullptr) return WadStream_EndTask();
    // Steps 0 to 2 empty a slot that holds a package, step 3 starts the read and the code after
    // the switch finishes it. An empty slot starts at 3.
    const int32_t step = TakeStep(slot->context == nullptr ? 3 : 0);
    switch (step) {
    case 0:
        WadStream_DropLevelPickup(slot);
        return;
    case 1:
        if (!WadStream_StepUnloads()) return WadStream_RepeatStep();
        return;
    case 2:
        WadStream_ResetPickupSlot(slot);
        // An id of -1 means the task was only to empty the slot. With any other id the next call
        // goes on to read that pickup's package into it.
        if (s.currentPickupId == -1) EndPickupTask(kWadTaskIdle);
        return;
    case 3: {
        if (WadStream_LoaderBusy()) return WadStream_RepeatStep();
        char name[kWadLevelNameSize];
        if (!WadStream_PickupPackageName(s.currentPickupId, s.currentVariant, name, sizeof name)) {
            WadStream_Log("WadStream: pickup %d variant %d names no package", s.currentPickupId,
                          s.currentVariant);
            // The failure is noted so that WadStream_PickupFailed can tell that this pair was
            // already tried.
            WadStream_NotePickupFailure(s.currentPickupId, s.currentVariant);
            return EndPickupTask(kWadTaskWaitAnimation);
        }
        // The package's scope takes the slot's heap: the size override 0 makes it use the heap
        // current when it opens.
        ExternalFileLoader_ClearNextHeapSize();
        if (!ExternalFileLoader_Load(name, kWadLoadAsync)) return EndPickupTask(kWadTaskWaitAnimation);
        wadSetNextScopeHeapSize(0);
        return;
    }
    default:
        break;
    }
    // The slot's heap is current while the loader is polled, so that a scope opened during the
    // poll takes it. The pop comes before the early return, which keeps push and pop balanced on
    // each call.
    Mem_PushHeap(PickupHeap(slot));
    const bool busy = WadStream_LoaderBusy();
    Mem_PopHeap();
    if (busy) return WadStream_RepeatStep();
    // The size override was meant for this package alone; left in place, it would apply to the
    // next scope as well.
    wadClearNextScopeHeapSize();
    wadContext* package = WadStream_TakePublished();
    if (package == nullptr) {
        WadStream_Log("WadStream: the package of pickup %d variant %d made no package", s.currentPickupId,
                      s.currentVariant);
        WadStream_NotePickupFailure(s.currentPickupId, s.currentVariant);
        return EndPickupTask(kWadTaskWaitAnimation);
    }
    // The slot gets its labels only now that the package exists. Until then it does not match the
    // wanted pickup.
    slot->pickupId = s.currentPickupId;
    slot->variant = s.currentVariant;
    slot->context = package;
    package->wadFlags |= kWadFlagKeepHeap;
    if (s.loadedPickupCount < kWadLoadedPickupCapacity) s.loadedPickups[s.loadedPickupCount++] = package;
    // For a sub-slot, the level's context is told that it depends on this package; a global slot
    // has no owning level and skips this.
    if (wadContext* level = OwningLevelContext(slot)) level->AddDependency(package);
    wadSetCollectingWad(package);
    WadStream_Connect(package, false);
    // The mark records that at least one cross reference was resolved for this package;
    // WadStream_ResetPickupSlot takes it away again.
    if (WadStream_ResolveCrossRefs(package) > 0) slot->mark |= kWadPickupMarkBound;
    WadStream_ApplyWadInfo(package, package->name);
    wadContext::FinishLoad(package);
    if (package->ownsHeap) Heap_SetInUseMark(WadStream_HeapOf(package), true);
    WadStream_AfterLoad(package);
    EndPickupTask(kWadTaskWaitAnimation);
}

void WadStream_SetWantedPickup(int32_t slot, int32_t pickupId, int32_t variant) {
    WadStreamState& s = StreamState();
    char name[kWadLevelNameSize];
    // A pair that names no package leaves the slot's earlier wish untouched;
    // WadStream_ClearWantedPickup is the way to want nothing.
    if (slot < 0 || slot >= kWadPickupSlotCount ||
        !WadStream_PickupPackageName(pickupId, variant, name, sizeof name))
        return;
    // Asking for a pickup again gives it a new chance, even if its package failed before.
    WadStream_ClearPickupFailure(pickupId, variant);
    s.wantedPickupId[slot] = pickupId;
    s.wantedVariant[slot] = variant;
    WadPickupSlot& held = s.pickupSlots[slot];
    // Another pickup of the same package: only the labels change.
    if (held.context != nullptr && &held != s.currentPickup && strcasecmp(held.context->name, name) == 0) {
        held.pickupId = pickupId;
        held.variant = variant;
    }
}

void WadStream_ClearWantedPickup(int32_t slot) {
    if (slot < 0 || slot >= kWadPickupSlotCount) return;
    StreamState().wantedPickupId[slot] = -1;
    StreamState().wantedVariant[slot] = -1;
}

bool WadStream_IsPickupReady(int32_t slot) {
    if (slot < 0 || slot >= kWadPickupSlotCount || WadStream_IsPickupLoading(slot)) return false;
    const WadPickupSlot& held = StreamState().pickupSlots[slot];
    // Both labels must match: with pickup 12 variant 1 wanted and variant 0 held, the slot is not
    // ready. An emptied slot with nothing wanted has -1 in all four values and counts as ready, so
    // readiness does not promise a package.
    return held.pickupId == StreamState().wantedPickupId[slot] &&
           held.variant == StreamState().wantedVariant[slot];
}

bool WadStream_IsPickupLoading(int32_t slot) {
    return slot >= 0 && slot < kWadPickupSlotCount &&
           StreamState().currentPickup == &StreamState().pickupSlots[slot];
}

wadContext* WadStream_FindPickupPackage(int32_t pickupId) {
    // The global slots are searched before the levels' sub-slots, so a pickup loaded in both
    // places is answered from the global one. The variant is not compared.
    for (const WadPickupSlot& slot : StreamState().pickupSlots)
        if (slot.pickupId == pickupId && slot.context != nullptr) return slot.context;
    for (const WadLevelSlot& level : StreamState().levelSlots)
        if (wadContext* found = WadStream_FindLevelPickup(&level, pickupId)) return found;
    return nullptr;
}

wadContext* WadStream_FindLevelPickup(const WadLevelSlot* level, int32_t pickupId) {
    if (level == nullptr) return nullptr;
    for (const WadPickupSlot& sub : level->pickups)
        if (sub.pickupId == pickupId && sub.context != nullptr) return sub.context;
    return nullptr;
}

int32_t WadStream_LoadedPickupCount() {
    return StreamState().loadedPickupCount;
}

wadContext* WadStream_LoadedPickup(int32_t index) {
    return index >= 0 && index < StreamState().loadedPickupCount ? StreamState().loadedPickups[index]
                                                                 : nullptr;
}

bool WadStream_FindPickupClient(const void* address, svrClient** outClient, wadContext** outContext) {
    wadServer* wads = WadStream_Server();
    for (int32_t i = 0; i < StreamState().loadedPickupCount; ++i) {
        wadContext* package = StreamState().loadedPickups[i];
        wadContext* owner = nullptr;
        auto* client = static_cast<svrClient*>(wadContext::FindClientByKey(
            package, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address)), &owner));
        // When no client has this key, the address may still lie in memory the server assigns to
        // the package. That counts as found too, but with a null client, so a caller must test the
        // client even when the answer is true.
        if (client == nullptr && wads != nullptr && wads->FindContextOwning(address) == package)
            owner = package;
        if (client == nullptr && owner == nullptr) continue;
        if (outClient != nullptr) *outClient = client;
        if (outContext != nullptr) *outContext = owner != nullptr ? owner : package;
        return true;
    }
    return false;
}

void WadStream_ResetPickupSlot(WadPickupSlot* slot) {
    if (slot->context != nullptr)
        for (WadPickupSlot& global : StreamState().pickupSlots)
            if (global.context == slot->context) global.context = nullptr;
    slot->mark &= ~kWadPickupMarkBound;
    slot->flags &= ~kWadPickupUnloadBegun;
    // These are the values WadStream_ClearWantedPickup stores, so an emptied slot matches a wish
    // for nothing.
    slot->pickupId = -1;
    slot->variant = -1;
    slot->context = nullptr;
}

WadPickupSlot* WadStream_PickupSlot(int32_t slot) {
    return slot >= 0 && slot < kWadPickupSlotCount ? &StreamState().pickupSlots[slot] : nullptr;
}

void WadStream_NotePickupFailure(int32_t pickupId, int32_t variant) {
    WadStreamState& s = StreamState();
    // The failures form a ring: once it is full, a new one replaces the oldest entry written, and
    // that older pair is no longer reported as failed.
    s.failedPickups[s.failedPickupNext][0] = pickupId;
    s.failedPickups[s.failedPickupNext][1] = variant;
    s.failedPickupNext = (s.failedPickupNext + 1) % kWadFailedPickupCount;
}

void WadStream_ClearPickupFailure(int32_t pickupId, int32_t variant) {
    // The whole ring is searched because the same pair may have been noted more than once. The
    // value -2 differs from the -1 used for no pickup, so a cleared entry does not match that
    // either.
    for (auto& failed : StreamState().failedPickups)
        if (failed[0] == pickupId && failed[1] == variant) failed[0] = failed[1] = -2;
}

bool WadStream_PickupFailed(int32_t pickupId, int32_t variant) {
    for (const auto& failed : StreamState().failedPickups)
        if (failed[0] == pickupId && failed[1] == variant) return true;
    return false;
}

bool WadStream_PickupPackageName(int32_t pickupId, int32_t variant, char* out, size_t outSize) {
    // The id is checked before the table is asked for a name. On a false answer nothing has been
    // written to `out`, so a caller must not read it.
    if (!PickupDb_IsValidId(pickupId)) return false;
    const char* name = PickupDb_GetStageRequiredWad(pickupId, variant);
    if (name == nullptr || !WadStream_IsPackageName(name, kWadLevelNameSize - 1, "a pickup")) return false;
    std::snprintf(out, outSize, "%s", name);
    return true;
}
