// The pending save request and the per-frame save-data step.
#include "platform/save/detail/save_state.h"

#include "core/system/debug_output.h"

#include <cstring>

namespace {

// The only value of gameFlowState at which Checkpoint writes. Without that callback the state
// counts as 0, so a checkpoint keeps waiting.
constexpr int32_t kCheckpointFlowState = 3;

SaveRequest& Request() {
    return SaveData_State().request;
}

const SaveDataServices& Services() {
    return SaveData_State().services;
}

// Runs on the first step, and again after SaveData_ReopenContainer has cleared started. It checks
// the container's mark, applies the options and fills the slot table. The caller returns without
// flushing, so a header written here reaches the file on the next step at the earliest.
void FirstStep(SaveDataState& state) {
    SaveContainerHeader header{};
    SaveData_ReadAt(&header, sizeof header, 0);
    if (header.mark != kSaveHeaderMark) SaveData_WriteContainerHeader();

    uint8_t options[kSaveOptionsSize] = {};
    SaveData_ReadAt(options, sizeof options, kSaveOptionsOffset);
    int32_t version;
    // Copied out because a byte array gives no promise of int32_t alignment.
    std::memcpy(&version, options + kSaveOptionsVersionOffset, sizeof version);
    if (version == kSaveOptionsVersion) {
        if (state.services.applyOptions != nullptr) state.services.applyOptions();
        // Set on a matching version even when no applyOptions callback is installed; the default
        // branch leaves the flag as it was.
        state.optionsApplied = true;
    } else if (state.services.applyDefaultOptions != nullptr) {
        state.services.applyDefaultOptions();
    }

    for (int32_t slot = 0; slot < kSaveSlotCount; ++slot) {
        // Cleared before the read, so that a header from an earlier opening cannot linger in the
        // table.
        state.slots[slot] = SaveSlotHeader{};
        SaveData_ReadAt(&state.slots[slot], sizeof(SaveSlotHeader), SaveSlot_Offset(slot));
    }
    state.slotsLoaded = true;
    // Called only once the table is filled and marked as loaded.
    if (state.services.deriveSequence != nullptr) state.services.deriveSequence();
    if (state.services.setDescription != nullptr) state.services.setDescription();
    state.started = true;
}

void SoftSave(SaveDataState& state) {
    // A request made by RequestSmallSave carries 0 here.
    if (state.services.setRequestValue != nullptr) state.services.setRequestValue(state.request.value);
    SaveData_WriteProgressionAndPlayerState();
}

// False: the request stays pending for the next frame.
bool Checkpoint(SaveDataState& state) {
    const SaveDataServices& services = state.services;
    // A dead or dying player counts as served: nothing is written and ServeRequest drops the
    // request, where the test below keeps it waiting.
    if (services.playerDeadOrDying != nullptr && services.playerDeadOrDying()) return true;
    // A missing playerSaveable callback means not saveable.
    const bool saveable = services.playerSaveable != nullptr && services.playerSaveable();
    const int32_t flow = services.gameFlowState != nullptr ? services.gameFlowState() : 0;
    if (!saveable || flow != kCheckpointFlowState) return false;
    if (services.setRequestValue != nullptr) services.setRequestValue(state.request.value);
    if (services.writeFullSave != nullptr) services.writeFullSave(state.request.flag, -1, state.request.slot);
    if (services.setLastCheckpointTime != nullptr)
        services.setLastCheckpointTime(services.gameTime != nullptr ? services.gameTime() : 0.0f);
    return true;
}

// A player-state or soft save: refused while its priority is disabled or one at least as high
// is pending.
void RequestSmallSave(int32_t priority, bool SaveRequest::*kind) {
    // Priorities 1 and 2 index disabled[0] and disabled[1], so the checkpoint's 3 must not come
    // here. With a soft save (2) pending, a player-state save (1) is refused; with a player-state
    // save pending, a soft save replaces it.
    SaveDataState& state = SaveData_State();
    if (state.disabled[priority - 1] || state.request.priority >= priority) return;
    // Comes first because it resets the whole request, payload included, and would undo the fields
    // set below.
    SaveData_ClearPendingRequest();
    state.request.*kind = true;
    // ServeRequest skips a negative slot, so the -1 left by the clearing has to be replaced.
    state.request.slot = 0;
    state.request.value = 0;
    state.request.priority = priority;
}

// With neither kind flag set the request is a checkpoint. A missing gameRunning callback counts as
// no running game, and the request stays pending.
void ServeRequest(SaveDataState& state) {
    const SaveDataServices& services = state.services;
    if (state.request.slot < 0 || services.gameRunning == nullptr || !services.gameRunning()) return;
    bool served = true;
    if (state.request.softSave) {
        SoftSave(state);
    } else if (state.request.playerState) {
        if (services.writePlayerState != nullptr) services.writePlayerState();
    } else {
        served = Checkpoint(state);
    }
    // Cleared last, since the branches above still read the request's value, flag and slot.
    if (served) SaveData_ClearPendingRequest();
}

} // namespace

// Builds section 2, then queues header, section and commit mark for the slot in use. Room for all
// three, the mark being 4 bytes, is asked for at once, so a nearly full queue never takes only
// part of the save. The player state is written whether or not the section was.
void SaveData_WriteProgressionAndPlayerState() {
    SaveDataState& state = SaveData_State();
    const SaveDataServices& services = state.services;
    const int32_t length = services.buildSection2 != nullptr ? services.buildSection2() : 0;
    const int32_t slot = state.autoSlotChosen ? state.autoSlot : state.currentSlot;
    const SaveSections sections = services.sections != nullptr ? services.sections() : SaveSections{};
    // A zero or negative length becomes 0, which skips the slot write without a message.
    const uint32_t size = length > 0 ? static_cast<uint32_t>(length) : 0;
    if (size > kSection2Max || (size > 0 && sections.data[1] == nullptr)) {
        tb::DebugPrintf("SaveData: a section 2 of %d bytes is not written\n", length);
    } else if (size > 0 && slot >= 0 && slot < kSaveSlotCount &&
               SaveData_HasRoom({kSlotHeaderSize, size, 4})) {
        // The header takes the new length only with the section it describes, so that a slot
        // never names a length its area does not hold.
        state.current.section2Length = length;
        state.slots[slot] = state.current;
        // Header, section, mark: the mark must come last, because a slot counts as complete only
        // with it.
        SaveData_WriteSlotHeader(state.current, slot);
        SaveData_QueueWrite(sections.data[1], size, SaveSlot_Offset(slot) + kSection2Offset, true);
        SaveData_CommitSlot(slot);
    }
    if (services.writePlayerState != nullptr) services.writePlayerState();
}

void SaveData_RequestPlayerStateSave() {
    RequestSmallSave(kSaveRequestPlayerState, &SaveRequest::playerState);
}

void SaveData_RequestSoftSave() {
    RequestSmallSave(kSaveRequestSoft, &SaveRequest::softSave);
}

// Replaces a pending small save but not another checkpoint, and no disabled flag applies to it.
// The slot must be 0 or more for ServeRequest to act on it.
void SaveData_RequestCheckpoint(int32_t slot, int32_t value, uint8_t flag) {
    SaveRequest& request = Request();
    if (request.priority == kSaveRequestCheckpoint) return;
    SaveData_ClearPendingRequest();
    request.slot = slot;
    request.value = value;
    request.flag = flag;
    request.softSave = false;
    request.priority = kSaveRequestCheckpoint;
}

void SaveData_ClearPendingRequest() {
    SaveRequest& request = Request();
    request = SaveRequest{};
    // A negative slot is what tells ServeRequest that nothing is pending.
    request.slot = -1;
    request.value = -1;
}

int32_t SaveData_PendingPriority() {
    return Request().priority;
}

// The payload lives in the pending request, so it has to be set after the request is made;
// clearing or replacing the request drops it.
void SaveData_SetRequestPayload(const uint8_t payload[kSaveRequestPayloadSize], uint8_t flagBits) {
    SaveRequest& request = Request();
    std::memcpy(request.payload, payload, kSaveRequestPayloadSize);
    // Keeps the two low bits: 6 is stored as 2.
    request.payloadFlags = flagBits & 3;
}

// The pointer leads into the live request, so its bytes change when the request is cleared or
// replaced. A null flagBits is allowed.
const uint8_t* SaveData_GetRequestPayload(uint8_t* flagBits) {
    if (flagBits != nullptr) *flagBits = Request().payloadFlags;
    return Request().payload;
}

// Other priorities are ignored, which also keeps the index within 0 and 1. A request already
// pending is not withdrawn.
void SaveData_SetRequestDisabled(int32_t priority, bool disabled) {
    if (priority == kSaveRequestPlayerState || priority == kSaveRequestSoft)
        SaveData_State().disabled[priority - 1] = disabled;
}

void SaveData_RequestOptionsSave() {
    SaveData_State().optionsSaveRequested = true;
}

bool SaveData_OptionsSaveRequested() {
    return SaveData_State().optionsSaveRequested;
}

bool SaveData_OptionsApplied() {
    return SaveData_State().optionsApplied;
}

bool SaveData_OptionsWritten() {
    return SaveData_State().optionsWritten;
}

// Options are stored before the request is served and the flush comes last, so that whatever both
// have queued can go out in the same frame.
void SaveData_Step() {
    SaveDataState& state = SaveData_State();
    if (!state.started) {
        FirstStep(state);
        return;
    }
    const SaveDataServices& services = Services();
    // Without a rendererUp callback the request waits; without resolutionChangePending no change
    // counts as pending.
    if (state.optionsSaveRequested && services.rendererUp != nullptr && services.rendererUp() &&
        (services.resolutionChangePending == nullptr || !services.resolutionChangePending())) {
        if (services.storeOptions != nullptr) services.storeOptions();
        state.optionsSaveRequested = false;
    }
    ServeRequest(state);
    SaveData_Flush();
}

// Makes the next step run FirstStep again. The pending save request is left alone, while a pending
// description is dropped.
void SaveData_ReopenContainer() {
    SaveDataState& state = SaveData_State();
    state.started = false;
    state.slotsLoaded = false;
    state.description = {};
    state.queue.descriptionPending = false;
}
