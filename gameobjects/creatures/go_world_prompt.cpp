/*
 * Picks the icon for a button prompt from the input device in use and passes its name hash to an
 * installed service hook, which does the actual material swap. The services, the two hash tables,
 * the record pool and the ring's head node are file-wide state, and the tables, pool and ring set
 * themselves up on first use. A record goes from the pool to its owner, may be appended to the
 * ring, and leaves the ring when it is freed. The pool can be destroyed only after every record
 * taken from it has come back.
 */
#include "gameobjects/creatures/go_world_prompt.h"

#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "platform/input/hw_pad.h"
#include "platform/input/key_bindings.h"
#include "platform/input/key_glyphs.h"
#include "platform/input/pad_list.h"

#include <new>

namespace {

// The null names at 8 and 11 hash to 0, which means no icon. UpdateIconFor tests the console table
// first, so these two indices show nothing on a keyboard either, although the action table has
// entries for them.
constexpr const char* kConsoleNames[kWorldPromptButtons] = {
    "L2",    "R2", "L1", "R1",    "triangle", "circle", "cross", "square",
    nullptr, "L3", "R3", nullptr, "Up",       "Right",  "Down",  "Left"};
constexpr const char* kGenericNames[kWorldPromptButtons] = {
    "genLT", "genRT", "genLB", "genRB", "genY", "genB",  "genA", "genX",
    nullptr, "LS",    "RS",    nullptr, "Up",   "Right", "Down", "Left"};
constexpr int32_t kKeyboardActions[kWorldPromptButtons] = {12, 9,  11, 8,  4, 5, 6, 7,
                                                           15, 13, 10, 14, 2, 0, 3, 1};
// The use prompt shows the evade key in the states that swap the two.
constexpr uint8_t kUseButton = 5;
constexpr uint8_t kSwappedUseButton = 6;

uint64_t g_console[kWorldPromptButtons] = {};
uint64_t g_generic[kWorldPromptButtons] = {};
bool g_tablesReady = false;
WorldPromptServices g_services = {};
// Its links are null until the ring is first used, and that null is how First and Append know to
// initialise it.
WorldPrompt g_head;
// The prompt records' pool, made in the current heap by the first allocation.
constexpr uint32_t kPoolBlocks = 16;
MemPool* g_pool = nullptr;
// Counts the blocks now out of the pool. DestroyPool refuses while it is above zero.
int32_t g_pooled = 0;

void EnsureTables() {
    if (!g_tablesReady) WorldPrompt_InitTables();
}

// Takes the pointer by reference to null it, so a second release does nothing. The hooks come
// before the release because they still work on the object.
void ReleaseObject(goGameObject*& object) {
    if (object == nullptr) return;
    if (g_services.hideUiElements != nullptr) g_services.hideUiElements(object);
    if (g_services.leaveGameModuleSet != nullptr) g_services.leaveGameModuleSet(object);
    goGameObject_Release(object);
    object = nullptr;
}

} // namespace

void WorldPrompt_InstallServices(const WorldPromptServices* services) {
    g_services = services != nullptr ? *services : WorldPromptServices{};
}

void WorldPrompt_InitTables() {
    for (int32_t i = 0; i < kWorldPromptButtons; ++i) {
        g_console[i] = kConsoleNames[i] != nullptr ? StringHash64NoCase(kConsoleNames[i]) : 0;
        g_generic[i] = kGenericNames[i] != nullptr ? StringHash64NoCase(kGenericNames[i]) : 0;
    }
    g_tablesReady = true;
}

uint64_t WorldPrompt_ConsoleIcon(int32_t index) {
    EnsureTables();
    return index >= 0 && index < kWorldPromptButtons ? g_console[index] : 0;
}

uint64_t WorldPrompt_GenericIcon(int32_t index) {
    EnsureTables();
    return index >= 0 && index < kWorldPromptButtons ? g_generic[index] : 0;
}

int32_t WorldPrompt_KeyboardAction(int32_t index) {
    return index >= 0 && index < kWorldPromptButtons ? kKeyboardActions[index] : -1;
}

const char* GetActionKeyGlyphName(int32_t action, bool fallback) {
    // Key 0 and keys past the table count as unbound, both for the primary key and for the
    // secondary one.
    int32_t key = GetButtonSlotKey(action, true);
    if ((key <= 0 || key >= kKeyCodeCount) && fallback) key = GetButtonSlotKey(action, false);
    return key > 0 && key < kKeyCodeCount ? GetKeyGlyphName(key) : "";
}

void WorldPrompt_UpdateIcon(WorldPrompt* prompt) {
    WorldPrompt_UpdateIconFor(prompt, Pads_LastActivePad());
}

void WorldPrompt_UpdateIconFor(WorldPrompt* prompt, HwPad* pad) {
    // A new record holds button 32, so it is ignored here until its owner sets an index from 0 to
    // 15.
    if (prompt == nullptr || prompt->buttonIndex >= kWorldPromptButtons) return;
    if (WorldPrompt_ConsoleIcon(prompt->buttonIndex) == 0) return;
    goGameObject* icon = prompt->iconObject;
    if (icon == nullptr || icon->skeleton == nullptr) return;
    // A null pad leaves all three flags false, which leads to the console table below.
    prompt->usingKeyboard = pad != nullptr && pad->IsKeyboardAndMouse();
    prompt->usingGenericPad = pad != nullptr && pad->IsGeneric();
    prompt->usingNewerPad = pad != nullptr && pad->IsMiravelPad(0);
    uint64_t hash = 0;
    if (prompt->usingKeyboard) {
        if (prompt->buttonIndex == kUseButton && g_services.playerSwapsUsePrompt != nullptr &&
            g_services.playerSwapsUsePrompt())
            prompt->buttonIndex = kSwappedUseButton;
        const char* name = GetActionKeyGlyphName(kKeyboardActions[prompt->buttonIndex], true);
        hash = name[0] != '\0' ? StringHash64NoCase(name) : 0;
    } else {
        hash = prompt->usingGenericPad ? WorldPrompt_GenericIcon(prompt->buttonIndex)
                                       : WorldPrompt_ConsoleIcon(prompt->buttonIndex);
    }
    // A zero hash, such as that of an action with no key bound, leaves the icon's current material
    // in place.
    if (hash != 0 && g_services.recordMaterialSwap != nullptr) g_services.recordMaterialSwap(icon, hash);
}

void WorldPrompt_ReleaseObjects(WorldPrompt* prompt) {
    if (prompt == nullptr) return;
    ReleaseObject(prompt->iconObject);
    ReleaseObject(prompt->secondObject);
}

void WorldPrompt_Release(WorldPrompt* prompt) {
    if (prompt == nullptr) return;
    WorldPrompt_ReleaseObjects(prompt);
    WorldPrompt_Free(prompt);
}

WorldPrompt* WorldPrompt_Allocate() {
    if (g_pool == nullptr) {
        // The pool stays in the heap that is current at the first allocation. Later calls use it
        // whatever heap is current then.
        HeapZone* heap = Mem_GetCurrentHeap();
        if (heap == nullptr) return nullptr;
        g_pool =
            Mem_CreatePool(heap, sizeof(WorldPrompt), kPoolBlocks, kPoolBlocks, alignof(WorldPrompt), 0, 0);
        if (g_pool == nullptr) return nullptr;
    }
    void* block = Mem_PoolAlloc(g_pool);
    if (block == nullptr) return nullptr;
    ++g_pooled;
    return new (block) WorldPrompt();
}

void WorldPrompt_Free(WorldPrompt* prompt) {
    if (prompt == nullptr) return;
    WorldPromptList_Unlink(prompt); // a freed prompt must not stay reachable from the ring
    prompt->~WorldPrompt();
    // A record that did not come from the pool is unlinked and destroyed, but its memory stays
    // with its owner and the count is untouched.
    if (g_pool != nullptr && Mem_PoolOwns(g_pool, prompt)) {
        Mem_PoolFree(g_pool, prompt);
        --g_pooled;
    }
}

bool WorldPrompt_DestroyPool() {
    if (g_pool == nullptr) return true;
    if (g_pooled != 0) return false;
    Mem_DestroyPool(g_pool);
    g_pool = nullptr;
    return true;
}

void WorldPromptList_Init() {
    // Call this only while the ring is empty. Prompts still linked would keep their old links, and
    // Append would then refuse them.
    g_head.next = g_head.prev = &g_head;
}

WorldPrompt* WorldPromptList_First() {
    if (g_head.next == nullptr) WorldPromptList_Init();
    return g_head.next != &g_head ? g_head.next : nullptr;
}

WorldPrompt* WorldPromptList_Next(const WorldPrompt* prompt) {
    return prompt != nullptr && prompt->next != nullptr && prompt->next != &g_head ? prompt->next : nullptr;
}

void WorldPromptList_Append(WorldPrompt* prompt) {
    // A non-null next means already linked, so appending twice cannot corrupt the ring.
    if (prompt == nullptr || prompt->next != nullptr) return;
    if (g_head.next == nullptr) WorldPromptList_Init();
    prompt->prev = g_head.prev;
    prompt->next = &g_head;
    g_head.prev->next = prompt;
    g_head.prev = prompt;
}

bool WorldPromptList_Contains(const WorldPrompt* prompt) {
    for (const WorldPrompt* p = WorldPromptList_First(); p != nullptr; p = WorldPromptList_Next(p))
        if (p == prompt) return true;
    return false;
}

void WorldPromptList_Unlink(WorldPrompt* prompt) {
    if (prompt == nullptr || prompt->next == nullptr || prompt->prev == nullptr) return;
    // The head node closes the ring, so a linked prompt has two neighbours and the first and last
    // need no special case.
    prompt->prev->next = prompt->next;
    prompt->next->prev = prompt->prev;
    // Null links mark the prompt as free to append again. A loop that unlinks as it walks must
    // fetch the following prompt first.
    prompt->next = prompt->prev = nullptr;
}
