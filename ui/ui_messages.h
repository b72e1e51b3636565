// Message lines, tutorial boxes and menu lines: the texts game flow and level scripts raise by
// text id (most through the UI request ring), their timing and confirmation, the events that
// tell the UI scripts to show and hide them (301/302, 337/338, 340/341/342), and the answers that
// go back to the level scripts. The 48-byte UIMessageState is stored in saves byte for byte.
// Main thread.
//
//   UI_ShowMessage(42, 5.0f, 0);   // closes by itself after five seconds of unpaused time
//   UI_ShowMenu(77, 0);            // the answer arrives as "msgDone", sent on as 10050
//   UI_UpdateMessages();           // every frame, from UI_Update
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kUiMessageLineCount = 8;
constexpr size_t kUIMessageStateBytes = 48;
constexpr int32_t kUiTutorialHoldReason = 3; // of the UI's four hold reasons
constexpr float kUiPermanentTutorial = -10.0f;
constexpr float kUiConfirmDelaySeconds = 1.0f;
// The level-script events.
constexpr int32_t kLevelEvtTutorialMove = 342;
constexpr int32_t kLevelEvtMenuChoice = 10050; // "EVT_MENU_CHOICE"
constexpr int32_t kLevelEvtMsgDone = 10053;    // "EVT_MSG_DONE"
// The UI events of the lines.
constexpr int32_t kUiEvtMenuOn = 337;
constexpr int32_t kUiEvtMenuOff = 338;
constexpr int32_t kUiEvtTutorialOn = 340;
constexpr int32_t kUiEvtTutorialOff = 341;
constexpr int32_t kUiEvtTutorialMove = 342;

/// The saved state. Ids: 0 none, -1 the empty text.
struct UIMessageState {
    int32_t messageId;
    int32_t tutorialId;
    float messageDuration; // seconds, or a timing code (0 or less)
    float tutorialDuration;
    int32_t argument;
    int32_t menuId;
    int32_t extraId;
    int32_t extraArgs[3];
    uint8_t options;     // kept as the running game has it when a save is restored
    uint8_t subtitlesOn; // "subTitlesOn"; kept likewise
    uint8_t padding[6];
};
static_assert(sizeof(UIMessageState) == kUIMessageStateBytes);

UIMessageState& UI_MessageState();

void UI_ShowMessage(int32_t id, float duration, int32_t argument);
void UI_ShowMenu(int32_t id, int32_t argument);
void UI_ShowMessagePage();
void UI_ShowTutorialPage();
void UI_HideMessageAndMenu();
/// The display timer hidden and, unless the player's prompt waits on a message, no prompt button.
void UI_ClearPrompt();
void UI_UpdateMessages();
void UI_SetPlayerHold(bool on);
/// 10053 to the level scripts, only while the UI is active, the switch pause is off and the
/// player's package is not being unloaded.
void UI_PostMessageDone(int32_t id);
/// The tutorial box advances on the next update (the cancel 342 first).
void UI_CancelTutorial();

/// "msgStyle": 0 timed or delayed confirmation, 1 waits for "msgDone", 2 permanent tutorial.
int32_t UI_MsgStyle();
/// "msgDone": the scripts' answer; cleared whenever a message or menu shows.
int32_t UI_MsgDone();
void UI_SetMsgDone(int32_t value);
/// A displayed line (0-7) of the message line or the tutorial box; null when none.
const char* UI_MessageLine(bool tutorial, int32_t index);
/// A message line, a menu line or a tutorial box shows.
bool UI_LineShown();

/// The state and the working state back to nothing shown (UI_Reset); the options and
/// subtitles bytes stay.
void UI_ResetMessages();
/// The language's texts go: no displayed line keeps a pointer into them.
void UI_ForgetShownTexts();
/// After a language change: what shows is shown again from the new texts, the speaker names
/// follow and the glyphs are laid out again.
void UI_RefreshShownTexts();

/// The moves a message waits for the player to perform (name hashes, at most
/// kUiAwaitedMoveCapacity) and the flag it reads once one was. Not saved: a restored message
/// names its moves again.
constexpr int32_t kUiAwaitedMoveCapacity = 16;
/// False for 0 or a full list; a name already listed is kept once.
bool UIAwaitedMoves_Add(uint64_t moveName);
void UIAwaitedMoves_Remove(uint64_t moveName);
bool UIAwaitedMoves_Holds(uint64_t moveName);
int32_t UIAwaitedMoves_Count();
/// The list emptied and the flag cleared (UI_ResetMessages does it too).
void UIAwaitedMoves_Clear();
/// A move the player started: the flag is set when the list holds its name; true when it was.
bool UIAwaitedMoves_OnPlayerMove(uint64_t moveName);
bool UI_MovePerformed();
void UI_SetMovePerformed(bool performed);

/// Copies the 48 bytes; their size.
size_t UIMessageState_Save(void* buffer);
/// Exactly 48 bytes (else nothing, logged; false): copied over the state with the options and
/// subtitles bytes kept, then the first active request is raised again through the request
/// ring, its id cleared first so the ring does not take it for a repeat.
bool UIMessageState_Restore(const void* buffer, size_t size);
