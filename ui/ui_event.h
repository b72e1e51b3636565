// UI events: game code tells the interface that something happened by posting a UIScriptEvent
// to the UI machines of every active package (BhvrBroadcastEvent). Posting is synchronous and
// may nest (a receiver may post); a package's UI may be torn down inside a receiver, in which
// case its machines leave the walk at once and are destroyed when the outermost post returns.
// Main thread.
//
//   UIScriptEvent e = UIScriptEvent::Make(kUiEvtLoading, 1);  // w1 = 1
//   BhvrBroadcastEvent(e);
#pragma once

#include <cstdint>

class wadContext;
class svrContextBase;
struct svrClient;
struct PooledListNode;

/// Four argument words, the 16-bit id and a 16-bit extra field: bit k (1-3) marks word k as a
/// NUL-terminated text that outlives the post (the only word a script may read as a string).
struct UIScriptEvent {
    uint64_t args[4];
    uint16_t id;
    uint16_t extra;

    /// {w0 = 0, w1, w2, w3, id, 0}.
    static UIScriptEvent Make(int32_t id, uint64_t w1 = 0, uint64_t w2 = 0, uint64_t w3 = 0) {
        return UIScriptEvent{{0, w1, w2, w3}, static_cast<uint16_t>(id), 0};
    }
    /// Word k (1-3) as a text.
    UIScriptEvent& WithText(int32_t word, const char* text) {
        args[word & 3] = reinterpret_cast<uint64_t>(text);
        extra = static_cast<uint16_t>(extra | (1u << (word & 3)));
        return *this;
    }

    // Delivery to the UI script (lua/api/ui): each name of the id as a hook, else
    // "HandleScripterDefinedEvent" with the id; to machine k, each name + "." + k only.
    static void DispatchToLua(const UIScriptEvent& event);
    static void DispatchToMachine(const UIScriptEvent& event, int32_t machineIndex);
};

/// Integers travel sign-extended, bytes zero-extended.
inline uint64_t UiWord(int32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(value));
}

// The ids the interface posts.
constexpr int32_t kUiEvtUiControl = 300;
constexpr int32_t kUiEvtMsgOn = 301;
constexpr int32_t kUiEvtMsgOff = 302;
constexpr int32_t kUiEvtZoneReport = 303;
constexpr int32_t kUiEvtCommend = 304;
constexpr int32_t kUiEvtDisplayTimer = 305;
constexpr int32_t kUiEvtTestString = 308;
constexpr int32_t kUiEvtDeadMenu = 309;
constexpr int32_t kUiEvtPromptButton = 311;
constexpr int32_t kUiEvtEnemyMeter = 312;
constexpr int32_t kUiEvtElementSelect = 313;
constexpr int32_t kUiEvtItemSelect = 314;
constexpr int32_t kUiEvtSubtitle = 331;
constexpr int32_t kUiEvtRestart = 332;
constexpr int32_t kUiEvtLoading = 333;
constexpr int32_t kUiEvtLoadSaveData = 334;
constexpr int32_t kUiEvtSkipping = 335;
constexpr int32_t kUiEvtPromptProgress = 336;
constexpr int32_t kUiEvtAutoSave = 343;
constexpr int32_t kUiEvtLevelInitialising = 344;
constexpr int32_t kUiEvtCombatTicker = 347;
constexpr int32_t kUiEvtFavorTicker = 348;
constexpr int32_t kUiEvtFeatTicker = 349;
constexpr int32_t kUiEvtLaborTicker = 350;
constexpr int32_t kUiEvtAnnounceTicker = 351;
constexpr int32_t kUiEvtPause = 10054;
constexpr int32_t kUiEvtUnpause = 10076;
constexpr int32_t kUiEvtSystemMenuEnter = 10133;
constexpr int32_t kUiEvtSystemMenuExit = 10134;
constexpr int32_t kUiEvtClearDesignerMessages = 10136;
constexpr int32_t kUiEvtPadChanged = 10137;

/// Every UI machine of every active package that is not unloading, each package pushed as the
/// current context of its server around its machines; nothing without a package server.
void BhvrBroadcastEvent(const UIScriptEvent& event);
/// BhvrBroadcastEvent of {0, w1, w2, w3} with the id.
void UI_PostEvent(int32_t id, uint64_t w1 = 0, uint64_t w2 = 0, uint64_t w3 = 0);
/// True while a post runs (receivers are inside it).
bool UI_InBroadcast();

/// What the run report counts: every post, by id.
uint64_t UIEvents_PostedCount();
uint32_t UIEvents_PostedCountOf(int32_t id);
void UIEvents_ResetCounts();
/// Called for every post before the receivers (the run report's lines); null: none.
void UIEvents_SetObserver(void (*observer)(const UIScriptEvent& event));
/// The observer installed now (null: none), for one that passes the posts on.
void (*UIEvents_Observer())(const UIScriptEvent& event);

/// 313 with w1 = value when the value differs from the stored one (initially -1; the UI reset
/// leaves it alone).
void BhvrEvent_SetCounter313(int32_t value);
/// The HUD's current button prompt (-1 none). Unless forced, none while button prompts are
/// switched off. A change posts 311 (old, 0) when there was one, then 311 (new, 1).
void UI_SetPromptButton(int32_t prompt, bool force);
int32_t UI_CurrentPromptButton();
void UI_ResetPromptButton();
/// 333 with w1 = state, unless a skip is in progress.
void UI_PostLoading(int32_t state);

// A package's UI machines (wadContext::uiMachines).
/// Appends a machine at the tail; false when no list node can be had.
bool UI_AppendMachine(wadContext* package, svrClient* machine);
int32_t UI_MachineCount(const wadContext* package);
/// The machine after `node` (the first for null), or null at the end; skips machines that left.
PooledListNode* UI_NextMachineNode(wadContext* package, PooledListNode* node);
/// Deactivates each machine in its context and destroys it through its server, then frees the
/// nodes; inside a post the machines leave the walk now and go when the outermost post ends.
void UI_DestroyMachines(wadContext* package);

/// The "LuaUI" machine on the package's "CXT_UI" object (kind 1 when "LuaUI" is a registered
/// creator, else kind 2), appended to its machines and activated.
svrClient* UI_CreateLuaUIMachine(wadContext* package);
/// Only while the package has no machines: the "SMI_" + name-from-its-fifth-character machines.
/// True when none was created.
bool UI_CreateSMIMachines(wadContext* package);
/// "SMI_" + the package name from its fifth character, cut to 63 characters.
void UI_SMIRecordName(const char* packageName, char (&out)[64]);
