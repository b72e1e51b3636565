/*
 * Keeps the list of input back ends, polls them once a frame and decides which one the players
 * read. Creation fills the list in a fixed order, and that order matters: the poll walks it from
 * first to last, so a later back end with input overrides an earlier one, and the last entry is
 * the fallback. The poll runs as a job in frame memory, or directly on the caller when there is
 * none, and ends by updating the players from the chosen pad. The list holds plain pointers;
 * ownership is tracked in a separate table, so removing or resetting entries deletes nothing.
 */
#include "platform/input/pad_list.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "platform/input/controller_layouts.h"
#include "platform/input/pad_input_state.h"

#include <algorithm>
#include <iterator>

namespace {

using tb::Scheduler::JobGroup;

constinit PadServices g_padServices = {};
constinit PadList g_padList = {};
// The back ends CreatePads made (DestroyPads deletes these and nothing else).
constinit HwPad* g_ownedPads[kMaxPadBackends] = {};
// Points into frame memory, so it is dropped and not deleted. It stays null when the job ran
// inline, which makes WaitPadReadTask return at once.
constinit JobGroup* g_padReadTask = nullptr;

constexpr uint16_t kPadReadJobTag = 40;
constexpr int32_t kPadReadJobPriority = 1;

// Null means there is no such back end; a pad whose Init failed is still returned, with the flag
// false. It is recorded as owned before Init so that DestroyPads deletes it in that case too.
HwPad* MakeAndInitPad(HwPad* (*make)(), bool* initialised) {
    *initialised = false;
    HwPad* pad = make != nullptr ? make() : nullptr;
    if (pad == nullptr) return nullptr;
    for (HwPad*& owned : g_ownedPads)
        if (owned == nullptr) {
            owned = pad;
            break;
        }
    *initialised = pad->Init();
    return pad;
}

bool PadKeyCapturePending() {
    return g_padServices.keyCapturePending != nullptr && g_padServices.keyCapturePending();
}

void PadReadJobEntry(tb::Scheduler::JobParams*, uint64_t, uint64_t) {
    PadReadJob();
}

} // namespace

void Pads_SetServices(const PadServices& services) {
    g_padServices = services;
}

const PadServices& Pads_Services() {
    return g_padServices;
}

PadList& Pads_List() {
    return g_padList;
}

void CreatePads() {
    bool initialised = false;
    HwPad* xinput = MakeAndInitPad(g_padServices.makeXInputPad, &initialised);
    // The first back end decides whether there are pads at all; one this host lacks is left out.
    if (xinput == nullptr || initialised) {
        // With three back ends present, the keyboard ends up at index 2, the last one, and so is
        // the pad PadReadJob falls back to when none has taken over.
        if (xinput != nullptr) AddPad(xinput);
        if (HwPad* platform = MakeAndInitPad(g_padServices.makePlatformPad, &initialised)) AddPad(platform);
        if (HwPad* keyboard = MakeAndInitPad(g_padServices.makeKeyboardMousePad, &initialised))
            AddPad(keyboard);
    }
    for (int32_t i = 0; i < kPadMaxControls; ++i) g_padList.defaultOrder[i] = static_cast<uint8_t>(i);
    g_padList.currentPad = nullptr;
    g_padList.lastActivePad = nullptr;
    PadInput_SetUpPlayers(g_padList.defaultOrder);
}

void DestroyPads() {
    for (HwPad*& owned : g_ownedPads) {
        delete owned;
        owned = nullptr;
    }
    // The list still points at the deleted back ends, so it has to be cleared before anything
    // polls again. The read task must have finished before this function is called.
    Pads_ResetList();
    // The layouts live in package data, which goes with the packages.
    ControllerConfigs_Set(nullptr, nullptr, 0);
}

void StartPadReadTask() {
    g_padReadTask = nullptr;
    // Runs before either path below, so the inline job sees the latched events as well.
    if (g_padServices.latchKeyEvents != nullptr) g_padServices.latchKeyEvents();
    AtomicFrameAllocator* frame = FrameRegion_Current();
    void* memory = frame != nullptr ? frame->Allocate(sizeof(JobGroup), 16, "PadReadTask") : nullptr;
    if (memory == nullptr) {
        PadReadJob();
        return;
    }
    JobGroup* group = JobGroup_Construct(memory, &frame->range, kPadReadJobTag, 0, kPadReadJobPriority, false,
                                         "PadReadTask");
    group->batchSize = 1;
    uint64_t entry;
    JobEntry_Make(&entry, &PadReadJobEntry, 0);
    group->AddJobs(&entry, 0, 0, 1);
    g_padReadTask = group;
}

void WaitPadReadTask() {
    if (g_padReadTask == nullptr) return;
    g_padReadTask->Wait(true);
    g_padReadTask = nullptr;
}

void PadReadJob() {
    g_padList.noPadPolled = 1;
    for (int32_t i = 0; i < g_padList.count; ++i) {
        HwPad* pad = g_padList.backends[i];
        if (pad->Update()) g_padList.noPadPolled = 0;
        bool connected = false;
        for (int32_t index = 0; index < 4; ++index) connected = connected || pad->IsConnected(index);
        // No switching while a key rebinding waits for its key.
        if (PadKeyCapturePending()) continue;
        // Without input, a pad takes over only while there is no last active one. On a first frame
        // without input, a connected controller at index 0 is taken, and the keyboard after it
        // then no longer qualifies.
        const bool takesOver = pad->HadInput() || (g_padList.lastActivePad == nullptr &&
                                                   (connected || pad->IsKeyboardAndMouse()));
        if (!takesOver) continue;
        HwPad* last = g_padList.lastActivePad;
        // Switching between two pads that agree on both answers does not raise the flag.
        if (last == nullptr || pad->IsKeyboardAndMouse() != last->IsKeyboardAndMouse() ||
            pad->IsGeneric() != last->IsGeneric())
            g_padList.padKindChanged = 1;
        if (g_padList.currentPad != nullptr && g_padList.currentPad != pad)
            g_padList.currentPad->SetVibration(0, 0.0f, 0.0f);
        g_padList.currentPad = pad;
        g_padList.lastActivePad = pad;
    }
    // Gives the players something to read before any pad has taken over. The last active pad stays
    // null, so the first real takeover still raises padKindChanged.
    if (g_padList.currentPad == nullptr && g_padList.count > 0)
        g_padList.currentPad = g_padList.backends[g_padList.count - 1];
    for (int32_t player = 0; player < kPadPlayerCount; ++player) UpdatePlayerInput(player);
}

bool AddPad(HwPad* pad) {
    if (g_padList.count >= kMaxPadBackends) {
        tb::DebugPrintf("Pads: the list holds %d back ends; another is refused\n", kMaxPadBackends);
        return false;
    }
    g_padList.backends[g_padList.count++] = pad;
    return true;
}

bool AddOrRaisePad(HwPad* pad) {
    HwPad** end = g_padList.backends + g_padList.count;
    HwPad** found = std::find(g_padList.backends, end, pad);
    if (found == end) return AddPad(pad);
    // Rotation keeps the order of the others: raising A in A, B, C gives B, C, A.
    std::rotate(found, found + 1, end);
    return false;
}

// Removing A from A, B, A leaves B with a count of 1 and two nulled entries. The last active pad
// is forgotten even if it was another one, so the next takeover raises padKindChanged.
void RemovePad(HwPad* pad) {
    HwPad** end = std::remove(g_padList.backends, g_padList.backends + g_padList.count, pad);
    std::fill(end, g_padList.backends + g_padList.count, nullptr);
    g_padList.count = static_cast<int32_t>(end - g_padList.backends);
    g_padList.lastActivePad = nullptr;
    g_padList.currentPad = g_padList.count > 0 ? g_padList.backends[g_padList.count - 1] : nullptr;
}

void RefreshAllPads() {
    for (int32_t i = 0; i < g_padList.count; ++i) g_padList.backends[i]->Refresh();
}

HwPad* Pads_CurrentPad() {
    return g_padList.currentPad;
}

HwPad* Pads_LastActivePad() {
    return g_padList.lastActivePad;
}

bool Pads_NoPadPolled() {
    return g_padList.noPadPolled != 0;
}

bool Pads_TakePadKindChanged() {
    const bool changed = g_padList.padKindChanged != 0;
    g_padList.padKindChanged = 0;
    return changed;
}

void Pads_SetPadKindChanged() {
    g_padList.padKindChanged = 1;
}

bool Pads_LastActiveIsKeyboardAndMouse() {
    return g_padList.lastActivePad != nullptr && g_padList.lastActivePad->IsKeyboardAndMouse();
}

void Pads_ResetList() {
    // This also zeroes defaultOrder, hence the refill. The table of owned back ends is left alone.
    g_padList = {};
    for (int32_t i = 0; i < kPadMaxControls; ++i) g_padList.defaultOrder[i] = static_cast<uint8_t>(i);
    g_padReadTask = nullptr;
}
