/*
 * Finds the control-systems record in package data, checks its pointers against the package's
 * bounds before reading through them, and copies the chosen system's mappings and ranges into a
 * controller. VehicleControl_CreateSystems registers the record, makes one controller per pad and
 * applies ws::CS_Follow; ControlSystems_Activate later switches a controller from the same
 * registered record. Each Controller::Update reads the pad, then steps the reference, meters,
 * touch samples and button timers in that order. The registered record still points into package
 * data, so VehicleControl_DestroySystems has to run before that data is released.
 */
#include "gameobjects/creatures/go_control_systems.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "platform/input/pad_input_state.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"

#include <algorithm>
#include <memory>

// The mapping records are read in place as arrays, so a changed struct size would misplace each
// element after the first.
static_assert(sizeof(dc::tControlAnalog) == sizeof(sysControlAnalog));
static_assert(sizeof(dc::tControlDigital) == 3 && sizeof(dc::tControlRange) == sizeof(sysControlRange));
static_assert(kPadMaxControls == kSysPadControlCount && kPadNone == kSysPadNone);
static_assert(kPadLeftStickX == kSysPadFirstCentredAxis && kPadTouch1Y == kSysPadLastCentredAxis);

namespace {

void Refuse(const char* what) {
    tb::DebugPrintf("CTRL_Systems: %s; ignored\n", what);
}

/// The map's entries when they all lie in the view, aligned; else null and 0 (logged).
template <class K, class V>
const ctrlMapEntry* Entries(const dc::Map<K, V>& map, const WadDataView& view, uint32_t* count) {
    *count = 0;
    if (map.SlotCount() == 0) return nullptr;
    const void* slots = map.Slots();
    // The size is computed in 64 bits because a huge slot count times the entry size could wrap in
    // 32 bits and pass the bounds test.
    if (reinterpret_cast<uintptr_t>(slots) % alignof(ctrlMapEntry) != 0 ||
        !view.Holds(slots, uint64_t{map.SlotCount()} * sizeof(ctrlMapEntry))) {
        Refuse("a map lies outside its package");
        return nullptr;
    }
    *count = map.SlotCount();
    return static_cast<const ctrlMapEntry*>(slots);
}

/// The reference of `key`'s entry as a T inside the view; null when absent or broken (logged).
template <class T, class K, class V>
const T* Lookup(const dc::Map<K, V>& map, uint8_t key, const WadDataView& view) {
    uint32_t count = 0;
    const ctrlMapEntry* entries = Entries(map, view, &count);
    // A refused or empty map arrives here as null entries with count 0, for which FindKey gives
    // -1, so it ends like a missing key.
    const int32_t at = FindKey(entries, key, count);
    if (at < 0 || entries[at].reference == nullptr) return nullptr;
    const T* record = view.Record<T>(entries[at].reference);
    if (record == nullptr) Refuse("a reference lies outside its package");
    return record;
}

// Null in means an optional record that is absent and is not logged; only a pointer that fails the
// view's check is.
template <class T> const T* Checked(const T* record, const WadDataView& view) {
    if (record == nullptr) return nullptr;
    const T* inside = view.Record<T>(record);
    if (inside == nullptr) Refuse("a record lies outside its package");
    return inside;
}

// These controllers are owned here: VehicleControl_CreateSystems allocates them and
// VehicleControl_DestroySystems deletes them.
constinit ws::Controller* g_controllers[kPadPlayerCount] = {};
ctrlSystemsRecord g_registeredSystems;

} // namespace

// Searches a binary tree stored in an array, where the children of slot i are 2i+1 (smaller keys)
// and 2i+2 (larger keys). With keys 5, 2, 8, looking for 8 goes from slot 0 to slot 2 and returns
// 2; looking for 3 goes from 0 to 1 to 4, which is past the count, and returns -1. The 64-bit
// index keeps the doubling from wrapping for a 32-bit count.
int32_t FindKey(const ctrlMapEntry* entries, uint8_t key, uint32_t count) {
    uint64_t i = 0;
    while (entries != nullptr && i < count) {
        const uint8_t here = entries[i].key;
        if (here == key) return static_cast<int32_t>(i);
        // This key marks a slot without an entry, so the branch ends here.
        if (here == kCtrlMapEndKey) break;
        i = 2 * i + 1 + (here < key ? 1 : 0);
    }
    return -1;
}

ctrlSystemsRecord FindControlSystems(wadContext* ctx) {
    ctrlSystemsRecord record;
    const void* asset = Wad_FindAssetByName("CTRL_Systems", ctx, kControlSystemsTypeIndex);
    for (const WadPackage* package = WadPackage_First(); asset != nullptr && package != nullptr;
         package = package->next) {
        if (!package->HoldsAddress(asset)) continue;
        // The view spans the whole data block of the package that holds the asset, and it travels
        // with the record so that the pointers followed later can be checked against the same
        // bounds.
        record.view = {package->data, package->data + package->dataSize};
        record.systems = record.view.Record<dc::tControlSystems>(asset);
        if (record.systems == nullptr) Refuse("the record lies outside its package");
        break;
    }
    return record;
}

uint32_t CopyAnalogMappings(std::vector<sysControlAnalog>* out, const dc::tControlAnalogMap* map,
                            const WadDataView& view) {
    // The output is emptied before any check, so a missing or refused map leaves no mappings from
    // an earlier system behind.
    out->clear();
    map = Checked(map, view);
    if (map == nullptr) return 0;
    uint32_t count = 0;
    const dc::tControlAnalog* mappings = view.Elements(map->Map, &count);
    if (mappings == nullptr && map->Map.Count() != 0) Refuse("analog mappings lie outside their package");
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tControlAnalog& from = mappings[i];
        (*out)[i] = {from.From, from.To, from.InBase, from.InRange, from.OutBase, from.OutRange};
    }
    return count;
}

uint32_t CopyDigitalMappings(std::vector<sysControlDigital>* out, const dc::tControlDigitalMap* map,
                             const WadDataView& view) {
    out->clear();
    map = Checked(map, view);
    if (map == nullptr) return 0;
    uint32_t count = 0;
    const dc::tControlDigital* mappings = view.Elements(map->Map, &count);
    if (mappings == nullptr && map->Map.Count() != 0) Refuse("digital mappings lie outside their package");
    out->resize(count);
    for (uint32_t i = 0; i < count; ++i) (*out)[i] = {mappings[i].From, mappings[i].To, mappings[i].Type};
    return count;
}

uint32_t FillRanges(sysControlRange out[C_NB_CONTROLS], const dc::tControlRangeMap* map,
                    const WadDataView& view) {
    // Without a usable map the output array is left untouched and the answer is 0; callers must go
    // by the returned count, not by the array's contents.
    map = Checked(map, view);
    if (map == nullptr) return 0;
    // The counter is a byte like the map's keys, so the loop ends only while C_NB_CONTROLS is at
    // most 255.
    for (uint8_t control = 0; control < C_NB_CONTROLS; ++control) {
        const dc::tControlRange* range = Lookup<dc::tControlRange>(map->Map, control, view);
        // A control without a usable entry gets the full range from -1 to 1.
        out[control] =
            range != nullptr ? sysControlRange{range->Min, range->Max} : sysControlRange{-1.0f, 1.0f};
    }
    return C_NB_CONTROLS;
}

namespace ws {

void CopyState(ControllerState* destination, const ControllerState& source) {
    std::copy_n(source.orientation, 4, destination->orientation);
    std::copy_n(source.angularRate, 4, destination->angularRate);
    std::copy_n(source.stick, 4, destination->stick);
    destination->buttons = source.buttons;
    destination->sampleTime = source.sampleTime;
    // Copies the flag bits one at a time from bit 0 up to the highest bit not above
    // kControllerStateCopiedFlags; the destination keeps its own bits beyond that.
    for (uint32_t bit = 1; bit <= kControllerStateCopiedFlags; bit <<= 1)
        destination->flags = (destination->flags & ~bit) | (source.flags & bit);
}

float DegreesToHalfTurns(float degrees) {
    // The factor is 1/180: 90 degrees gives 0.5 and 270 is cut to 1.0. Only the upper end is
    // limited, so -90 gives -0.5.
    return std::min(degrees * 0.0055555557f, 1.0f);
}

Controller::Controller(PadInputState* pad) : sysControlSystem(pad) {
    Reset();
}

void Controller::Reset() {
    frame_.Reset();
}

void Controller::Update(float dt) {
    PadInputState* pad = Pad();
    if (pad == nullptr) return;
    // The read comes first because its enabled mask decides which buttons count as down for the
    // rest of the update.
    const uint32_t enabled = ReadPad(*pad);
    const ControllerTuning& tuning = ControllerTuning_Get();
    const PadControlRecord& bank = pad->Selected();
    frame_.downBits = bank.buttons & enabled;
    const PadStick& l = pad->sticks[kPadStickLeft];
    const PadStick& r = pad->sticks[kPadStickRight];
    const float left[2] = {l.outX, l.outUp};
    const float right[2] = {r.outX, r.outUp};
    // The camera matrix is the holder's to set (SetCameraMatrix) until the camera hands it over.
    const float* up = up_;
    frame_.UpdateReference(up, left, right, l.angle, invertRightStick_, tuning);
    if ((frame_.flags & kFrameMetersOn) != 0) frame_.UpdateMeters(left, right, dt, tuning);
    // Serves a reset requested through SetUpInverted. The inversion flag is cleared together with
    // the request, so it has to be set again for a later update.
    if ((frame_.flags & kFrameResetBlend) != 0) {
        SnapReference();
        frame_.flags &= ~(kFrameResetBlend | kFrameInvertUp);
        // The blend count is the frame rate, 60 for a step of 1/60 second; a zero step gives 0
        // instead of a division by zero.
        frame_.blendCount = dt > 0 ? 1.0f / dt : 0.0f;
    }
    frame_.swipeCode = 0;
    const int32_t samples = pad->GetPadStateCount();
    // Takes every second touch sample: five samples visit 0, 2 and 4. The last non-zero swipe code
    // wins, and with no samples the touch flag keeps its earlier state while the swipe code is 0.
    for (int32_t i = 0; i < samples; i += 2) {
        pad->LoadTouchValues(i);
        pad->UpdateTouchSticks(i);
        const bool touching = pad->IsPadTouchActiveAt(i);
        frame_.flags = touching ? frame_.flags | kFrameTouchActive : frame_.flags & ~kFrameTouchActive;
        const PadStick& t = pad->sticks[kPadStickTouch0];
        if (const uint8_t code = frame_.swipe.Sample(touching, t.rawX, t.rawUp)) frame_.swipeCode = code;
    }
    // The channels as GetValues gives them, masked in the timers' own pass. Nothing since the
    // read changed the pad's masks unless touch samples were taken (they call into the pad).
    frame_.UpdateButtonTimers(frame_.downBits, pad->Selected().values, dt, tuning,
                              samples > 0 ? pad->GetEnabledMask() : enabled);
}

float Controller::PadStickAngle() const {
    // Needs a pad: unlike Update and ReadInput, this does not test for null.
    return Pad()->sticks[kPadStickLeft].angle;
}

void Controller::SetUpInverted(bool on) {
    frame_.flags = on ? frame_.flags | kFrameInvertUp : frame_.flags & ~kFrameInvertUp;
    // The reset is requested when the inversion is switched off as well, so the next Update snaps
    // the reference either way.
    frame_.flags |= kFrameResetBlend;
}

void Controller::ResetReferenceBlend(const Mat44* matrix, float frameTime) {
    // Cancels a reset that Update has not served yet, so the reference set here is not snapped
    // again by it.
    frame_.flags &= ~(kFrameResetBlend | kFrameInvertUp);
    frame_.blendCount = frameTime > 0 ? 1.0f / frameTime : 0.0f;
    if (matrix != nullptr) {
        // The product goes to a local first because referenceMatrix is one of its factors.
        Mat44 out;
        Mat44::Mul(*matrix, out, frame_.referenceMatrix);
        frame_.referenceMatrix = out;
    }
}

Controller::~Controller() = default;

// Hands the base class raw pointers into this controller's vectors and range array. It has to run
// again after the vectors change, since refilling them can move their storage.
void Controller::Point() {
    sysControlTables tables;
    tables.analog = analog_.data();
    tables.analogCount = static_cast<uint32_t>(analog_.size());
    tables.digital = digital_.data();
    tables.digitalCount = static_cast<uint32_t>(digital_.size());
    tables.ranges = ranges_;
    tables.controlCount = rangeCount_;
    SetControlTables(tables);
}

bool Controller::ApplyControlSystem(const ctrlSystemsRecord& record, uint8_t system) {
    // The lookup comes before anything is cleared, so an unknown system leaves the current tables
    // in place.
    const dc::tControllerMap* map =
        record.systems != nullptr
            ? Lookup<dc::tControllerMap>(record.systems->Controller, system, record.view)
            : nullptr;
    if (map == nullptr) {
        // The pad keeps working with the system it had.
        tb::DebugPrintf("controls: control system %u is not in \"CTRL_Systems\"; the previous one stays\n",
                        unsigned(system));
        return false;
    }
    analog_.clear();
    digital_.clear();
    CopyAnalogMappings(&analog_, map->Analog, record.view);
    CopyDigitalMappings(&digital_, map->Digital, record.view);
    // A system without a range map gives count 0, which keeps the older values still in ranges_
    // out of use.
    rangeCount_ = FillRanges(ranges_, map->Control, record.view);
    // A new system may map another button to use-world.
    useWorldButton_ = kSysPadNone;
    Point();
    return map != nullptr;
}

sysPadReading Controller::ReadingOf(const PadInputState& pad) {
    const PadControlRecord& bank = pad.Selected();
    return {pad.GetEnabledMask(), bank.buttons, bank.values};
}

void Controller::ReadInput() {
    // Does the same pad read as Update but leaves the frame state alone; the returned mask is not
    // needed here.
    if (Pad() != nullptr) ReadPad(*Pad());
}

uint32_t Controller::ReadPad(const PadInputState& pad) {
    const sysPadReading reading = ReadingOf(pad);
    UpdateControls(reading);
    // Only a pad-state reader could change the pad's masks since the reading took them.
    return VehicleControl_ReadPadState(this) ? pad.GetEnabledMask() : reading.activeMask;
}

void Controller::SetTarget(int32_t index, float value) {
    if (index < 0 || index >= 4) return;
    targets_[index] = value;
    // The rate is zeroed with the new target, so none from before the change remains.
    rates_[index] = 0.0f;
}

float Controller::Target(int32_t index) const {
    return index >= 0 && index < 4 ? targets_[index] : 0.0f;
}

float Controller::Rate(int32_t index) const {
    return index >= 0 && index < 4 ? rates_[index] : 0.0f;
}

float Controller::PairSum(int32_t pair) const {
    // Pair 0 is targets 0 and 1, pair 1 is targets 2 and 3. Targets of 0.75 and 0.25 give a sum of
    // 1.0 here and a difference of 0.5 in PairDifference.
    return pair == 0 || pair == 1 ? targets_[2 * pair] + targets_[2 * pair + 1] : 0.0f;
}

float Controller::PairDifference(int32_t pair) const {
    return pair == 0 || pair == 1 ? targets_[2 * pair] - targets_[2 * pair + 1] : 0.0f;
}

} // namespace ws

void VehicleControl_CreateSystems(wadContext* permanent) {
    // Clears an earlier set first, so a second call does not leak its controllers.
    VehicleControl_DestroySystems();
    const ctrlSystemsRecord systems = FindControlSystems(permanent);
    ControlSystems_Register(systems);
    for (int32_t pad = 0; pad < kPadPlayerCount; ++pad) {
        g_controllers[pad] = new ws::Controller(PadInput_Player(pad));
        // The result is not needed: a controller whose system is missing still exists and can be
        // given one later through ControlSystems_Activate.
        g_controllers[pad]->ApplyControlSystem(systems, ws::CS_Follow);
    }
}

void VehicleControl_DestroySystems() {
    // The record lies in package data that may go with the controllers.
    ControlSystems_Register(ctrlSystemsRecord{});
    for (ws::Controller*& controller : g_controllers) {
        delete controller;
        // The slot is nulled so that a repeated destroy is harmless and VehicleControl_Controller
        // answers null afterwards.
        controller = nullptr;
    }
}

ws::Controller* VehicleControl_Controller(int32_t pad) {
    return pad >= 0 && pad < kPadPlayerCount ? g_controllers[pad] : nullptr;
}

// A null controller gives -1 rather than the index of an empty slot, which would otherwise compare
// equal.
int32_t VehicleControl_IndexOf(const ws::Controller* controller) {
    for (int32_t i = 0; i < kPadPlayerCount; ++i)
        if (controller != nullptr && g_controllers[i] == controller) return i;
    return -1;
}

void ControlSystems_Register(const ctrlSystemsRecord& record) {
    // Copies only the pointer and view, not the package data behind them.
    g_registeredSystems = record;
}

bool ControlSystems_Activate(ws::Controller* controller, uint8_t set) {
    if (controller == nullptr) return false;
    if (g_registeredSystems.systems == nullptr) {
        tb::DebugPrintf("controls: no \"CTRL_Systems\" registered; control set %u not activated\n",
                        unsigned(set));
        return false;
    }
    return controller->ApplyControlSystem(g_registeredSystems, set);
}
