// World interaction prompts: the small in-world objects that show the icon of the button that
// uses something. A prompt's icon follows the active input device (console pad, generic pad, or
// the key bound to the action on keyboard and mouse) through a material swap of its icon
// object. Prompts live in one global ring list. Main thread.
//
//   WorldPrompt* prompt = WorldPrompt_Allocate();
//   prompt->iconObject = icon;            // made from the "WORLD_INTERACT" UI template
//   prompt->buttonIndex = 5;
//   WorldPrompt_UpdateIcon(prompt);
//   WorldPrompt_Release(prompt);          // objects released, record back to the pool
#pragma once

#include <cstdint>

class goGameObject;
class HwPad;

constexpr int32_t kWorldPromptButtons = 16;
constexpr uint8_t kWorldPromptNoButton = 32;
constexpr uint32_t kWorldPromptSkeletonSwapFlag = 0x200;

struct WorldPrompt {
    WorldPrompt* next = nullptr; // the global ring
    WorldPrompt* prev = nullptr;
    goGameObject* iconObject = nullptr;
    goGameObject* secondObject = nullptr;
    void* uiPointers[4] = {}; // kept for the user interface's part
    int32_t uiWords[4] = {0, -1, 256, 0};
    bool usingKeyboard = false;
    bool usingGenericPad = false;
    bool usingNewerPad = false;
    float scale = 1.0f;
    uint8_t buttonIndex = kWorldPromptNoButton; // 0-15
    uint8_t secondButton = kWorldPromptNoButton;
    float bounds[8] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f,
                       -3.4028235e38f, -3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
    bool flags[2] = {true, true};
};

/// What prompts call in other subsystems; null hooks do nothing and answer false.
struct WorldPromptServices {
    /// The player is in a state that shows the use prompt's keyboard icon as the evade key's.
    bool (*playerSwapsUsePrompt)();
    /// Hides the object's UI element clients.
    void (*hideUiElements)(goGameObject* object);
    /// Takes the object's animation client out of the game module's object set.
    void (*leaveGameModuleSet)(goGameObject* object);
    /// Records a material swap of the object's skeleton to the key and sets the skeleton's
    /// kWorldPromptSkeletonSwapFlag.
    void (*recordMaterialSwap)(goGameObject* object, uint64_t key);
};
void WorldPrompt_InstallServices(const WorldPromptServices* services);

/// Fills the console and generic-pad icon tables (start-up; also done on first use).
void WorldPrompt_InitTables();
/// The icon name hash of a button index in the console or generic table; 0 for none.
uint64_t WorldPrompt_ConsoleIcon(int32_t index);
uint64_t WorldPrompt_GenericIcon(int32_t index);
/// The button slot whose key glyph a keyboard prompt of that index shows; -1 past 15.
int32_t WorldPrompt_KeyboardAction(int32_t index);

/// The glyph name of the key bound to a button slot: the primary key, else (with `fallback`)
/// the secondary; "" when none.
const char* GetActionKeyGlyphName(int32_t action, bool fallback);

/// Chooses the icon for the active input device and swaps the icon object's material to it.
void WorldPrompt_UpdateIcon(WorldPrompt* prompt);
/// The same with the device asked of `pad` (null: none of the three kinds).
void WorldPrompt_UpdateIconFor(WorldPrompt* prompt, HwPad* pad);
/// Hides, unregisters and releases both objects; the pooled form frees the record too.
void WorldPrompt_Release(WorldPrompt* prompt);
void WorldPrompt_ReleaseObjects(WorldPrompt* prompt);

/// A record from the prompt pool (made in the current heap on first use); null when the pool
/// cannot give one. Free takes it out of the ring and returns it.
WorldPrompt* WorldPrompt_Allocate();
void WorldPrompt_Free(WorldPrompt* prompt);
/// Gives the prompt pool back to its heap; false (the pool kept) while a prompt is still out.
bool WorldPrompt_DestroyPool();

// The global ring of prompts: a head node linked to itself when empty.
void WorldPromptList_Init();
/// The first prompt; null when empty.
WorldPrompt* WorldPromptList_First();
/// The prompt after `prompt`; null at the end.
WorldPrompt* WorldPromptList_Next(const WorldPrompt* prompt);
void WorldPromptList_Append(WorldPrompt* prompt);
bool WorldPromptList_Contains(const WorldPrompt* prompt);
/// Joins the neighbours and clears the prompt's links; nothing for an unlinked prompt.
void WorldPromptList_Unlink(WorldPrompt* prompt);
