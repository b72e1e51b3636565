/*
 * Owns the lifetime of the keyboard and mouse input: a private heap is made once, the raw-input
 * arena is allocated in it, and the exit list gives the heap back. Each frame the update turns
 * what the window messages left behind into key lists and mouse state.
 */
#include "app/window/input.h"

#include "app/boot/exit_list.h"
#include "app/window/input_keys.h"
#include "app/window/input_mouse.h"
#include "app/window/key_events.h"
#include "app/window/raw_input.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"

namespace {

constinit void* g_heapBlock = nullptr;
constinit HeapZone* g_heap = nullptr;

void ReleaseDebugHeap() {
    if (g_heap != nullptr) Mem_DestroyHeap(g_heap);
    // The heap lies inside this block, so it is destroyed before the block is freed.
    if (g_heapBlock != nullptr) Mem_Free(g_heapBlock);
    g_heap = nullptr;
    g_heapBlock = nullptr;
}

bool MakeDebugHeap() {
    // A second call keeps the existing heap and adds no second exit entry.
    if (g_heap != nullptr) return true;
    HeapZone* root = Mem_GetRootHeap();
    g_heapBlock =
        root != nullptr ? Mem_HeapAlloc(root, kDebugInputHeapBytes, kDebugInputHeapAlignment) : nullptr;
    if (g_heapBlock == nullptr) return false;
    g_heap = Mem_CreateHeap(g_heapBlock, kDebugInputHeapBytes, "DebugInput", nullptr);
    if (g_heap == nullptr) {
        Mem_Free(g_heapBlock);
        g_heapBlock = nullptr;
        return false;
    }
    ExitList_Add("the \"DebugInput\" heap", &ReleaseDebugHeap);
    return true;
}

} // namespace

bool Input_Startup(int32_t renderWidth, int32_t renderHeight) {
    bool ready = MakeDebugHeap();
    if (ready) {
        ScopedHeap scoped(g_heap);
        ready = RawInput_CreateArena();
    }
    if (!ready) tb::DebugPrintf("Input_Startup: no room for the \"DebugInput\" heap; raw input stays off\n");
    // The mouse is set up even when raw input failed; 1280 x 720 puts it at 640, 360.
    Mouse_ClearWheel();
    Mouse_SetPosition(static_cast<int16_t>(renderWidth / 2), static_cast<int16_t>(renderHeight / 2));
    return ready;
}

void Input_FrameUpdate() {
    Keys_BuildLists();
    Mouse_Update();
    KeyEvents_Update();
}

void Input_Shutdown() {
    RawInput_DestroyArena();
}

HeapZone* Input_DebugHeap() {
    return g_heap;
}
