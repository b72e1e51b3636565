/*
 * Turns calls from game code and scripts into UI events. Several setters compare their arguments
 * with the values in g_values, store the new ones and then post, so repeated calls cost one event;
 * the others post on every call. UI_SendEvent takes a different path: it builds one script event
 * and delivers it by machine name across the loaded packages, making each package other than the
 * current one current during delivery. UIStateEvents_Reset forgets the stored values, after which
 * the setters compare against the defaults again.
 */
#include "ui/ui_state_events.h"

#include "core/memory/pooled_list.h"
#include "framework/server/svr_multi_context.h"
#include "resources/wad_context.h"
#include "ui/ui_context.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_messages.h"
#include "ui/ui_neighbours.h"

#include <cstdio>
#include <strings.h>

namespace {

// The defaults decide what a first call does: item -1 or a null test string equals its default and
// posts nothing. A timer call that comes out as {0, -1, -1} does post, because timerShown starts
// at 1.
struct StateValues {
    int32_t itemSelect = -1;
    int32_t uiControl = -1;
    uint8_t timerShown = 1;
    int32_t timerA = -1, timerB = -1;
    int32_t meter[3] = {-1, -1, -1};
    const void* testString = nullptr;
};
StateValues g_values;
// Kept outside StateValues, so a reset leaves the last text readable.
char g_zoneReport[32] = {};

bool LineShown() {
    return UI_LineShown();
}

// Needs a non-null package and name. The walk continues from the node just delivered to, so that
// node must still be usable after the delivery.
void SendToMachines(wadContext* package, const char* name, const UIScriptEvent& event, bool push) {
    for (PooledListNode* node = UI_NextMachineNode(package, nullptr); node != nullptr;
         node = UI_NextMachineNode(package, node)) {
        auto* machine = static_cast<svrClient*>(node->value);
        const char* own = UiAsk(UiNeighbours().machineName, eUiSeam::kBehaviourClients,
                                static_cast<const char*>(nullptr), machine);
        if (own == nullptr || strcasecmp(own, name) != 0) continue;
        svrServerBase* server = svrGetServer(package->ServerId());
        // The package is made current around each delivery and restored straight after, so the
        // pushes and pops stay paired however many machines match.
        if (push && server != nullptr) server->PushContext(package);
        UiDo(UiNeighbours().deliver, eUiSeam::kBehaviourClients, machine, event);
        if (push && server != nullptr) server->PopContext();
    }
}

} // namespace

void BhvrEvent_Send343(uint8_t flag) {
    UI_PostEvent(kUiEvtAutoSave, flag);
}

void UI_PostLoadSaveData(int32_t value) {
    UI_PostEvent(kUiEvtLoadSaveData, UiWord(value));
}

void UI_ShowFakeDeathScreen(int32_t a, int32_t b) {
    UI_PostEvent(kUiEvtClearDesignerMessages);
    UI_PostEvent(kUiEvtDeadMenu, UiWord(a), UiWord(b));
}

void UI_PostSkipping(int32_t value) {
    UI_PostEvent(kUiEvtSkipping, UiWord(value));
}

// Compares addresses, not characters: new text in the same buffer posts nothing, while equal text
// at another address does.
void UI_PostTestString(const void* text) {
    if (text == g_values.testString) return;
    g_values.testString = text;
    UI_PostEvent(kUiEvtTestString, reinterpret_cast<uintptr_t>(text));
}

void UI_PostItemSelect(int32_t value, bool force) {
    if (value == g_values.itemSelect && !force) return;
    // Stored before the post, so a nested call with the same value during the post finds no change
    // and does not repeat it.
    g_values.itemSelect = value;
    UI_PostEvent(kUiEvtItemSelect, UiWord(value));
}

void UI_PostUIControl() {
    if (g_values.uiControl == kUiControlValue) return;
    g_values.uiControl = kUiControlValue;
    UI_PostEvent(kUiEvtUiControl, UiWord(kUiControlValue));
}

// The visible state is worked out at the time of the call, so a line that appears or goes is
// noticed at the next call. Example: {true, 40, 12} while a line shows posts {0, 40, 12}; the same
// call after it has gone posts {1, 40, 12}.
void UI_PostDisplayTimer(bool shown, int32_t a, int32_t b) {
    // Without the hook the game counts as running.
    const bool inGame = UiNeighbours().inGame == nullptr || UiNeighbours().inGame();
    const uint8_t on = shown && inGame && !LineShown() ? 1 : 0;
    if (on == g_values.timerShown && a == g_values.timerA && b == g_values.timerB) return;
    g_values.timerShown = on;
    g_values.timerA = a;
    g_values.timerB = b;
    UI_PostEvent(kUiEvtDisplayTimer, on, UiWord(a), UiWord(b));
}

void UI_PostCommend() {
    UI_FrameState().commendationTimer = 0.0f;
    UI_PostEvent(kUiEvtCommend);
}

void BhvrEvent_SetTriple312(int32_t a, int32_t b, int32_t c) {
    if (a == g_values.meter[0] && b == g_values.meter[1] && c == g_values.meter[2]) return;
    g_values.meter[0] = a;
    g_values.meter[1] = b;
    g_values.meter[2] = c;
    UI_PostEvent(kUiEvtEnemyMeter, UiWord(a), UiWord(b), UiWord(c));
}

void UI_PostZoneReport(int32_t id) {
    // The longest result, "[MSG:-2147483648]", takes 18 bytes with its terminator and fits the 32.
    // The event carries the buffer's address, so text needed beyond the next call must be copied.
    std::snprintf(g_zoneReport, sizeof g_zoneReport, "[MSG:%d]", id);
    UI_PostEvent(kUiEvtZoneReport, reinterpret_cast<uintptr_t>(g_zoneReport));
}

const char* UI_ZoneReportText() {
    return g_zoneReport;
}

void UI_PostPromptProgress(int32_t value) {
    const bool off = UiAsk(UiNeighbours().buttonPromptsOff, eUiSeam::kPlayer, false);
    UI_PostEvent(kUiEvtPromptProgress, UiWord(off ? -1 : value));
}

void UI_SendEvent(const char* machineName, int32_t id, uint64_t w1, uint64_t w2, uint64_t w3) {
    const UIScriptEvent event = UIScriptEvent::Make(id, w1, w2, w3);
    // Just the single character "*" broadcasts; a longer name that begins with it is compared like
    // any other.
    if (machineName != nullptr && machineName[0] == '*' && machineName[1] == '\0') {
        BhvrBroadcastEvent(event);
        return;
    }
    auto* wads = static_cast<svrMultiContext*>(svrGetServer(kWadServerId));
    if (wads == nullptr || machineName == nullptr) return;
    auto* current = static_cast<wadContext*>(wads->GetCurrentContext());
    if (current != nullptr) SendToMachines(current, machineName, event, false);
    for (int32_t i = 0; i < wads->activeContexts.count; ++i) {
        auto* package = static_cast<wadContext*>(wads->activeContexts.entries[i]);
        // The current package was served above, and skipping it here prevents a second delivery.
        if (package != current) SendToMachines(package, machineName, event, true);
    }
}

void UIStateEvents_Reset() {
    g_values = StateValues{};
}
