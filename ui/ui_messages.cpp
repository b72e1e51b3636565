/*
 * Runs the message line, the menu, the tutorial box and the list of awaited moves. A request looks
 * its text up, keeps the id in g_msgState and the line pointers, timers and answer in g_msgWork,
 * may take a hold on the player, and posts a UI event. UI_UpdateMessages then counts the time or
 * waits for a nonzero done value, and closes what has ended. The duration must be stored before
 * UI_SetPlayerHold is called, because it picks the kind of hold from it.
 */
#include "ui/ui_messages.h"

#include "core/system/debug_output.h"
#include "platform/input/pad_input_state.h"
#include "resources/wad_context.h"
#include "ui/lams_text.h"
#include "ui/subtitles.h"
#include "ui/ui_event.h"
#include "ui/ui_frame.h"
#include "ui/ui_neighbours.h"
#include "ui/ui_state_events.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kMsgPlaceholderBytes = 32;

// Working data that is not part of the saved state. The line pointers refer to looked-up texts or
// to the two placeholder buffers below.
struct UiMessageWork {
    const char* messageLines[kUiMessageLineCount];
    const char* tutorialLines[kUiMessageLineCount];
    int32_t messagePage, messagePageCount;
    int32_t tutorialPage, tutorialPageCount;
    float messageElapsed, tutorialElapsed;
    bool delayedConfirmation;
    bool tutorialCancelled;
    int32_t pendingDoneId;
    int32_t style; // "msgStyle"
    int32_t done;  // "msgDone"
    char messagePlaceholder[kMsgPlaceholderBytes];
    char menuPlaceholder[kMsgPlaceholderBytes];
};

UIMessageState g_msgState{};
UiMessageWork g_msgWork{};

const UiNeighbourHooks& MsgHooks() {
    return UiNeighbours();
}

void MsgPost(int32_t id, int64_t lines = 0) {
    UI_PostEvent(id, UiWord(static_cast<int32_t>(lines)), 0);
}

void MsgSetHoldReason3(bool on) {
    // The any-hold byte is recomputed by the keeper of the four reasons.
    if (MsgHooks().setHoldReason != nullptr) MsgHooks().setHoldReason(kUiTutorialHoldReason, on);
}

bool MsgHoldReason3() {
    return MsgHooks().holdReason != nullptr && MsgHooks().holdReason(kUiTutorialHoldReason);
}

goGameObject* MsgPlayer() {
    return UiAsk(MsgHooks().player, eUiSeam::kPlayer, static_cast<goGameObject*>(nullptr));
}

bool MsgPlayerInPromptState() {
    return UiAsk(MsgHooks().playerInPromptState, eUiSeam::kPlayerHold, false);
}

bool MsgSwitchPause() {
    return MsgHooks().switchPauseActive != nullptr && MsgHooks().switchPauseActive();
}

/// The pad code takes the buttons held now as held, so that they do not confirm at once.
void MsgRecordHeldButtons() {
    if (PadInputState* pad = PadInput_Player(0)) pad->resync = 1;
}

// Exact comparison works because these durations are codes, not measured times, and small whole
// numbers are exact in a float.
bool MsgDelayedConfirmationCode(float duration) {
    return duration == -2.0f || duration == -3.0f || duration == -12.0f || duration == -13.0f;
}

/// The text of an id: -1 the empty text of one line; found false when the table has none.
const char* MsgTextOf(int32_t id, int32_t* lines) {
    if (id == -1) {
        *lines = 1;
        return kLamsEmptyText;
    }
    const char* text = nullptr;
    *lines = Lams_LookupText(id, &text);
    return text;
}

void MsgClearLines(const char* (&lines)[kUiMessageLineCount]) {
    for (const char*& line : lines) line = nullptr;
}

void MsgShowSingleLine(const char* (&lines)[kUiMessageLineCount], const char* text) {
    MsgClearLines(lines);
    lines[0] = text;
    lines[1] = kLamsEmptyText;
}

// The permanent tutorial is the one that took hold reason 3, so it gives the reason back. A timed
// tutorial leaves it alone, since a message may be using it.
void MsgCloseTutorial() {
    if (g_msgState.tutorialDuration == kUiPermanentTutorial) MsgSetHoldReason3(false);
    MsgPost(kUiEvtTutorialOff);
    g_msgState.tutorialId = 0;
    MsgClearLines(g_msgWork.tutorialLines);
}

// Stands in for a text the table lacks, so the message still runs and ends. It differs from
// UI_ShowMessagePage in having no confirmation delay: here even a -2 message gets style 1.
void MsgShowPlaceholder() {
    std::snprintf(g_msgWork.messagePlaceholder, sizeof g_msgWork.messagePlaceholder, "Msg %d",
                  g_msgState.messageId);
    if (g_msgState.messageDuration > 0.0f) {
        g_msgWork.style = 0;
    } else {
        UI_SetPlayerHold(true);
        g_msgWork.style = 1;
        MsgRecordHeldButtons();
    }
    g_msgWork.messagePageCount = 1;
    g_msgWork.messageElapsed = 0.0f;
    g_msgWork.delayedConfirmation = false;
    g_msgWork.pendingDoneId = 0;
    MsgShowSingleLine(g_msgWork.messageLines, g_msgWork.messagePlaceholder);
    g_msgWork.done = 0;
    MsgPost(kUiEvtMsgOn, 1);
    UI_ClearPrompt();
}

/// Whether a message without a positive duration is shown while the player's prompt waits.
bool MsgPromptWaits() {
    return MsgPlayerInPromptState() && g_msgState.messageId != 0 && !(g_msgState.messageDuration > 0.0f);
}

/// The message's time runs unless the switch pause is on; a delayed confirmation also counts
/// through the switch pause while the tutorial hold is set.
void MsgAdvanceTime(float step) {
    // A -2 message sets the tutorial hold and so reaches its confirmation during the switch pause.
    // A -3 message clears that hold, so its timer stands still unless a permanent tutorial sets
    // the hold again.
    if (!MsgSwitchPause() || (g_msgWork.delayedConfirmation && MsgHoldReason3()))
        g_msgWork.messageElapsed += step;
}

void MsgHandControlBack() {
    UI_PostUIControl();
}

} // namespace

UIMessageState& UI_MessageState() {
    return g_msgState;
}

int32_t UI_MsgStyle() {
    return g_msgWork.style;
}

int32_t UI_MsgDone() {
    return g_msgWork.done;
}

void UI_SetMsgDone(int32_t value) {
    g_msgWork.done = value;
}

const char* UI_MessageLine(bool tutorial, int32_t index) {
    if (index < 0 || index >= kUiMessageLineCount) return nullptr;
    return tutorial ? g_msgWork.tutorialLines[index] : g_msgWork.messageLines[index];
}

bool UI_LineShown() {
    return g_msgState.messageId != 0 || g_msgState.menuId != 0 || g_msgState.tutorialId != 0;
}

// Picks one of two holds by the current message duration: 0, -2, -10 and -12 use hold reason 3,
// while any other value, such as the -1 of a menu, holds the player's input. Taking one clears the
// other. Without a player nothing changes, not even hold reason 3.
void UI_SetPlayerHold(bool on) {
    if (MsgPlayer() == nullptr) return;
    const float d = g_msgState.messageDuration;
    if (d != 0.0f && d != -2.0f && d != -10.0f && d != -12.0f) {
        if (on || !MsgPlayerInPromptState()) UiDo(MsgHooks().playerHoldInput, eUiSeam::kPlayerHold, on);
        UiDo(MsgHooks().playerSetUiHoldReason, eUiSeam::kPlayerHold, on);
        MsgSetHoldReason3(false);
    } else {
        UiDo(MsgHooks().playerHoldInput, eUiSeam::kPlayerHold, false);
        UiDo(MsgHooks().playerSetUiHoldReason, eUiSeam::kPlayerHold, false);
        MsgSetHoldReason3(on);
    }
}

void UI_ClearPrompt() {
    UI_PostDisplayTimer(false, 0, 0);
    if (!MsgPromptWaits()) UI_SetPromptButton(-1, false);
}

// Id 0 closes the message and the tutorial together and posts both off events even when neither
// was shown. For any other id the lookup here just chooses between text and placeholder;
// UI_ShowMessagePage looks the text up again, which lets it refresh a shown message by itself.
void UI_ShowMessage(int32_t id, float duration, int32_t argument) {
    if (id == 0) {
        UI_SetPlayerHold(false);
        if (g_msgState.tutorialDuration == kUiPermanentTutorial) MsgSetHoldReason3(false);
        MsgPost(kUiEvtMsgOff, 0);
        g_msgState.messageId = 0;
        MsgClearLines(g_msgWork.messageLines);
        MsgPost(kUiEvtTutorialOff);
        g_msgState.tutorialId = 0;
        MsgClearLines(g_msgWork.tutorialLines);
        return;
    }
    g_msgState.argument = argument;
    int32_t lines = 0;
    const char* text = MsgTextOf(id, &lines);
    g_msgState.messageDuration = duration;
    g_msgWork.messagePage = 0;
    g_msgState.messageId = id;
    if (text != nullptr)
        UI_ShowMessagePage();
    else
        MsgShowPlaceholder();
}

void UI_ShowMessagePage() {
    int32_t lines = 0;
    const char* text = MsgTextOf(g_msgState.messageId, &lines);
    // An answer left over from an earlier message would otherwise confirm this one at the next
    // update.
    g_msgWork.done = 0;
    g_msgWork.delayedConfirmation = false;
    g_msgWork.messageElapsed = 0.0f;
    if (g_msgState.argument == 4) g_msgState.argument = 0;
    if (text == nullptr) {
        MsgShowPlaceholder(); // a language without the text
        return;
    }
    if (g_msgState.messageDuration > 0.0f) {
        g_msgWork.style = 0;
    } else {
        UI_SetPlayerHold(true);
        // Codes such as -2 start with style 0. UI_UpdateMessages posts kUiEvtMsgOn with -1 once
        // more than kUiConfirmDelaySeconds have passed, and the held buttons are recorded then
        // instead of now.
        if (MsgDelayedConfirmationCode(g_msgState.messageDuration)) {
            g_msgWork.delayedConfirmation = true;
            g_msgWork.style = 0;
        } else {
            g_msgWork.style = 1;
            MsgRecordHeldButtons();
        }
    }
    g_msgWork.messagePageCount = 1;
    if (lines <= 0) {
        MsgPost(kUiEvtMsgOff, 0);
        g_msgState.messageId = 0;
        MsgClearLines(g_msgWork.messageLines);
        return;
    }
    MsgShowSingleLine(g_msgWork.messageLines, text);
    MsgPost(kUiEvtMsgOn, 1);
    UI_ClearPrompt();
}

void UI_ShowTutorialPage() {
    g_msgWork.tutorialCancelled = false;
    g_msgWork.tutorialElapsed = 0.0f;
    int32_t lines = 0;
    const char* text = MsgTextOf(g_msgState.tutorialId, &lines);
    if (g_msgState.tutorialDuration == kUiPermanentTutorial) {
        g_msgWork.style = 2;
        // The hold is taken before the text is checked. If there is no text, MsgCloseTutorial
        // gives it back, as it tests the same duration.
        MsgSetHoldReason3(true);
    } else {
        g_msgWork.style = 0;
    }
    g_msgWork.tutorialPageCount = 1;
    if (text == nullptr || lines <= 0) {
        MsgCloseTutorial();
        return;
    }
    MsgClearLines(g_msgWork.tutorialLines);
    g_msgWork.tutorialLines[0] = text;
    MsgPost(kUiEvtTutorialOn, 1);
}

void UI_ShowMenu(int32_t id, int32_t argument) {
    // The old message or menu goes first, with its own off event, because both use messageLines.
    // UI_UpdateMessages also takes a menu's answer just while messageId is 0.
    if (g_msgState.messageId != 0) {
        MsgPost(kUiEvtMsgOff, 0);
        g_msgState.messageId = 0;
        g_msgWork.messageElapsed = 0.0f;
    }
    if (g_msgState.menuId != 0) {
        MsgPost(kUiEvtMenuOff);
        g_msgState.menuId = 0;
    }
    MsgClearLines(g_msgWork.messageLines);
    if (id == 0) {
        UI_SetPlayerHold(false);
        return;
    }
    g_msgState.argument = argument;
    int32_t lines = 0;
    const char* text = MsgTextOf(id, &lines);
    if (text != nullptr) {
        // The page separator "--" opens a menu without a line.
        const int32_t count = std::strncmp(text, "--", 2) == 0 ? 0 : 1;
        // With "--" no line is set and kUiEvtMenuOff is posted, yet menuId and the hold are still
        // set below, so the menu still waits for done.
        if (count != 0) g_msgWork.messageLines[0] = text;
        MsgPost(count != 0 ? kUiEvtMenuOn : kUiEvtMenuOff, count);
        if (count != 0) UI_ClearPrompt();
    } else {
        std::snprintf(g_msgWork.menuPlaceholder, sizeof g_msgWork.menuPlaceholder, "Menu %d", id);
        g_msgWork.messageLines[0] = g_msgWork.menuPlaceholder;
        MsgPost(kUiEvtMenuOn, 1);
        UI_ClearPrompt();
    }
    // A menu has no time limit. The -1 also makes UI_SetPlayerHold hold the player's input instead
    // of taking hold reason 3, so it must be set before that call.
    g_msgState.messageDuration = -1.0f;
    g_msgState.menuId = id;
    g_msgWork.done = 0;
    UI_SetPlayerHold(true);
}

void UI_HideMessageAndMenu() {
    if (g_msgState.messageId != 0) {
        if (!(g_msgState.messageDuration > 0.0f)) UI_SetPlayerHold(false);
        // This closes the tutorial too; when just a menu is up, the tutorial stays.
        UI_ShowMessage(0, 0.0f, 0);
    }
    if (g_msgState.menuId != 0) {
        MsgPost(kUiEvtMenuOff);
        g_msgState.menuId = 0;
        MsgClearLines(g_msgWork.messageLines);
    }
}

void UI_CancelTutorial() {
    // Sets a flag for UI_UpdateMessages, which posts the move events and closes the box. Without a
    // tutorial nothing is flagged.
    if (g_msgState.tutorialId != 0) g_msgWork.tutorialCancelled = true;
}

void UI_PostMessageDone(int32_t id) {
    if (!UiAsk(MsgHooks().uiActive, eUiSeam::kLuaUi, false) || MsgSwitchPause()) return;
    if (MsgHooks().levelScriptEvent == nullptr) {
        UiSeam(eUiSeam::kLevelScript);
        return;
    }
    goGameObject* player = MsgPlayer();
    wadContext* package = player != nullptr ? UiAsk(MsgHooks().playerPackage, eUiSeam::kPlayer,
                                                    static_cast<wadContext*>(nullptr))
                                            : nullptr;
    // A package on its way out gets no event. Without a package the event goes out with wad id -1.
    if (package != nullptr && (package->wadFlags & (kWadFlagUnloadRequested | kWadFlagUnloadingInPlace)) != 0)
        return;
    MsgHooks().levelScriptEvent(kLevelEvtMsgDone, id, 0, player, package != nullptr ? package->wadId : -1);
}

void UI_UpdateMessages() {
    goGameObject* player = MsgPlayer();
    // 1.
    if (player == nullptr || UiAsk(MsgHooks().playerDead, eUiSeam::kPlayerHold, false)) {
        // With no player UI_SetPlayerHold returns at once; a dead player is released here. Either
        // way the timers stand still and nothing is closed, so the shown texts carry on once a
        // living player is back.
        UI_SetPlayerHold(false);
        if (g_msgState.tutorialDuration == kUiPermanentTutorial) MsgSetHoldReason3(false);
        return;
    }
    const float step = UI_FrameTimeStep();
    // 2. The tutorial box.
    if (g_msgState.tutorialId != 0) {
        if (!MsgSwitchPause()) g_msgWork.tutorialElapsed += step;
        const float d = g_msgState.tutorialDuration;
        const bool cancelled = g_msgWork.tutorialCancelled;
        if (cancelled) {
            MsgPost(kUiEvtTutorialMove);
            UiDo(MsgHooks().levelScriptEvent, eUiSeam::kLevelScript, kLevelEvtTutorialMove,
                 int64_t{g_msgState.tutorialId}, int64_t{0}, player, -1);
        }
        // The box ends here when it is cancelled, when its time is up (duration 4.0 and elapsed
        // 4.0 or more), or when it is permanent and done has been set.
        if (cancelled || (d > 0.0f && g_msgWork.tutorialElapsed >= d) ||
            (d == kUiPermanentTutorial && g_msgWork.done != 0)) {
            if (g_msgWork.tutorialPage + 1 < g_msgWork.tutorialPageCount) {
                ++g_msgWork.tutorialPage;
                UI_ShowTutorialPage();
            } else {
                MsgCloseTutorial();
            }
        }
    }
    // 3. The message line.
    if (g_msgState.messageId != 0) {
        MsgAdvanceTime(step);
        const float d = g_msgState.messageDuration;
        // While a message with a time limit is up every path returns, so menus and extra requests
        // wait. With a duration of 2.0, an elapsed 1.9 returns at the first test and 2.0 goes on
        // to close it.
        if (d > 0.0f) {
            if (g_msgWork.messageElapsed < d) return;
            if (g_msgWork.messagePage + 1 < g_msgWork.messagePageCount) {
                ++g_msgWork.messagePage;
                UI_ShowMessagePage();
                return;
            }
            if (g_msgState.extraId != 0)
                UI_SetPlayerHold(false);
            else
                MsgPost(kUiEvtMsgOff, 0);
            g_msgState.messageId = 0;
            MsgClearLines(g_msgWork.messageLines);
            MsgHandControlBack();
            return;
        }
        // During the delay done is not looked at. The return also follows the kUiEvtMsgOn post, so
        // an answer is taken at the next update at the earliest.
        if (g_msgWork.delayedConfirmation) {
            if (g_msgWork.messageElapsed > kUiConfirmDelaySeconds) {
                MsgPost(kUiEvtMsgOn, -1); // the player may confirm now
                g_msgWork.delayedConfirmation = false;
                MsgRecordHeldButtons();
            }
            return;
        }
        if (g_msgWork.done != 0) {
            if (g_msgWork.messagePage + 1 < g_msgWork.messagePageCount) {
                ++g_msgWork.messagePage;
                UI_ShowMessagePage();
                return;
            }
            const int32_t id = g_msgState.messageId;
            // With an extra request waiting, the hold stays and no off event is posted. Unless a
            // callback changes done, it is still nonzero below, so with no menu up step 5 runs in
            // this same call and releases the hold.
            if (g_msgState.extraId == 0) {
                UI_SetPlayerHold(false);
                MsgPost(kUiEvtMsgOff, 0);
            }
            g_msgState.messageId = 0;
            MsgClearLines(g_msgWork.messageLines);
            MsgHandControlBack();
            UI_PostMessageDone(id);
        }
    }
    // 4. A menu's answer.
    if (g_msgState.messageId == 0 && g_msgState.menuId != 0 && g_msgWork.done != 0) {
        UI_SetPlayerHold(false);
        // The done value is both the sign that an answer came and the choice itself, so a choice
        // of 0 counts as no answer.
        UiDo(MsgHooks().levelScriptEvent, eUiSeam::kLevelScript, kLevelEvtMenuChoice, int64_t{g_msgWork.done},
             int64_t{g_msgState.menuId}, player, -1);
        MsgHandControlBack();
        g_msgState.menuId = 0;
        MsgClearLines(g_msgWork.messageLines);
        return;
    }
    // 5. An extra request's confirmation.
    if (g_msgState.messageId == 0 && g_msgState.menuId == 0 && g_msgState.extraId != 0 &&
        g_msgWork.done != 0) {
        UI_SetPlayerHold(false);
        if (g_msgWork.pendingDoneId != 0) {
            UI_PostMessageDone(g_msgWork.pendingDoneId);
            g_msgWork.pendingDoneId = 0;
        }
        MsgHandControlBack();
        g_msgState.extraId = 0;
    }
}

namespace {

struct AwaitedMoves {
    uint64_t names[kUiAwaitedMoveCapacity] = {};
    int32_t count = 0;
    bool performed = false;
};
AwaitedMoves g_awaited;

} // namespace

bool UIAwaitedMoves_Holds(uint64_t moveName) {
    return moveName != 0 && std::find(g_awaited.names, g_awaited.names + g_awaited.count, moveName) !=
                                g_awaited.names + g_awaited.count;
}

// Returns whether the move is awaited afterwards: adding it twice takes one slot and succeeds,
// while 0 or a new move on a full list gives false.
bool UIAwaitedMoves_Add(uint64_t moveName) {
    if (moveName == 0) return false;
    if (UIAwaitedMoves_Holds(moveName)) return true;
    if (g_awaited.count >= kUiAwaitedMoveCapacity) {
        tb::DebugPrintf("ui: the awaited-move list is full (%d); move %016llx not awaited\n",
                        kUiAwaitedMoveCapacity, static_cast<unsigned long long>(moveName));
        return false;
    }
    g_awaited.names[g_awaited.count++] = moveName;
    return true;
}

void UIAwaitedMoves_Remove(uint64_t moveName) {
    uint64_t* end = g_awaited.names + g_awaited.count;
    uint64_t* at = std::find(g_awaited.names, end, moveName);
    if (moveName == 0 || at == end) return;
    // Closes the gap and keeps the order: removing A from {A, B, C} copies to {B, C, C}, then the
    // last slot is zeroed, leaving {B, C, 0} and a count of 2.
    std::copy(at + 1, end, at);
    *--end = 0;
    --g_awaited.count;
}

int32_t UIAwaitedMoves_Count() {
    return g_awaited.count;
}

void UIAwaitedMoves_Clear() {
    g_awaited = AwaitedMoves{};
}

bool UIAwaitedMoves_OnPlayerMove(uint64_t moveName) {
    if (!UIAwaitedMoves_Holds(moveName)) return false;
    // The move stays in the list, and the flag stays set until UI_SetMovePerformed or
    // UIAwaitedMoves_Clear resets it, so it must be reset before waiting for another move.
    g_awaited.performed = true;
    return true;
}

bool UI_MovePerformed() {
    return g_awaited.performed;
}

void UI_SetMovePerformed(bool performed) {
    g_awaited.performed = performed;
}

void UI_ResetMessages() {
    UIAwaitedMoves_Clear();
    const uint8_t options = g_msgState.options;
    const uint8_t subtitles = g_msgState.subtitlesOn;
    g_msgState = UIMessageState{};
    g_msgState.options = options;
    g_msgState.subtitlesOn = subtitles;
    g_msgWork = UiMessageWork{};
}

// Drops the pointers but keeps the ids, so that UI_RefreshShownTexts can look the same texts up
// again. Call it before the memory of the old texts goes.
void UI_ForgetShownTexts() {
    MsgClearLines(g_msgWork.messageLines);
    MsgClearLines(g_msgWork.tutorialLines);
}

// Each item is put up again from its id, so its events are posted once more. A message's elapsed
// time starts from 0 and an answer not yet taken is dropped.
void UI_RefreshShownTexts() {
    if (g_msgState.messageId != 0) UI_ShowMessagePage();
    if (g_msgState.tutorialId != 0) UI_ShowTutorialPage();
    if (g_msgState.menuId != 0) UI_ShowMenu(g_msgState.menuId, 0);
    Subtitle_RefreshSpeakerNames();
    UI_FrameState().keyboardLayoutChanged = 1; // the glyphs are laid out again
}

// A raw copy: the buffer must hold at least kUIMessageStateBytes. Lines, pages and elapsed times
// are in g_msgWork and are not saved.
size_t UIMessageState_Save(void* buffer) {
    std::memcpy(buffer, &g_msgState, kUIMessageStateBytes);
    return kUIMessageStateBytes;
}

bool UIMessageState_Restore(const void* buffer, size_t size) {
    if (buffer == nullptr || size != kUIMessageStateBytes) {
        tb::DebugPrintf("UIMessageState: a saved block of %zu bytes is not the state's %zu; ignored\n", size,
                        kUIMessageStateBytes);
        return false;
    }
    // The present options byte and subtitle flag are kept over the copy, so a restore does not
    // bring back the saved ones.
    const uint8_t options = g_msgState.options;
    const uint8_t subtitles = g_msgState.subtitlesOn;
    std::memcpy(&g_msgState, buffer, kUIMessageStateBytes);
    g_msgState.options = options;
    g_msgState.subtitlesOn = subtitles;
    // Cleared before the post, so that the ring does not drop it as a repeat.
    if (g_msgState.messageId != 0) {
        // At most one request is made: a message goes before a tutorial, then a menu, then an
        // extra request.
        const int32_t id = g_msgState.messageId;
        g_msgState.messageId = 0;
        if (MsgHooks().requestMessage != nullptr)
            MsgHooks().requestMessage(id, g_msgState.messageDuration, g_msgState.argument);
    } else if (g_msgState.tutorialId != 0) {
        const int32_t id = g_msgState.tutorialId;
        g_msgState.tutorialId = 0;
        if (MsgHooks().requestMessage != nullptr)
            MsgHooks().requestMessage(id, g_msgState.tutorialDuration, g_msgState.argument);
    } else if (g_msgState.menuId != 0) {
        const int32_t id = g_msgState.menuId;
        g_msgState.menuId = 0;
        if (MsgHooks().requestMenu != nullptr) MsgHooks().requestMenu(id, g_msgState.argument);
    } else if (g_msgState.extraId != 0) {
        const int32_t id = g_msgState.extraId;
        g_msgState.extraId = 0;
        if (MsgHooks().requestExtra != nullptr)
            MsgHooks().requestExtra(id, g_msgState.argument, g_msgState.extraArgs[0], g_msgState.extraArgs[1],
                                    g_msgState.extraArgs[2]);
    }
    return true;
}
