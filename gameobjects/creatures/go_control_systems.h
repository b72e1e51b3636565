// The control systems of the two pad controllers: the "CTRL_Systems" record maps each control
// system (follow, model viewer, vehicle) to its analog mappings, digital mappings and control
// ranges; applying a system copies them into a ws::Controller, whose base evaluates them each
// frame. The record is package data read in place: every map, array and reference is checked
// against the package data that holds it, and a broken one is refused with a log. Main thread.
//
//   const ctrlSystemsRecord systems = FindControlSystems(WadStream_PermContext());
//   controller.ApplyControlSystem(systems, ws::CS_Vehicle);
//   controller.ReadInput(); // once a frame
#pragma once

#include "core/system/control_system.h"
#include "gameobjects/creatures/go_controller_frame.h"
#include "resources/wad_data_view.h"

#include <cstdint>
#include <vector>

struct PadInputState;

namespace dc {
struct tControlSystems;
struct tControlAnalogMap;
struct tControlDigitalMap;
struct tControlRangeMap;
} // namespace dc

constexpr int32_t kControlSystemsTypeIndex = 946;
constexpr uint8_t kCtrlMapEndKey = 255;

/// A keyed map entry as packages store it: the reference, then the key.
struct ctrlMapEntry {
    const void* reference;
    uint8_t key;
    uint8_t pad[7];
};
static_assert(sizeof(ctrlMapEntry) == 16);

/// The entry index of `key` in a map laid out as an implicit search tree (children of i at
/// 2i + 1 for smaller keys, 2i + 2 for larger), or -1; a key of 255 ends the search.
int32_t FindKey(const ctrlMapEntry* entries, uint8_t key, uint32_t count);

class wadContext;

/// The "CTRL_Systems" record with the package data that holds it; null record when absent.
struct ctrlSystemsRecord {
    const dc::tControlSystems* systems = nullptr;
    WadDataView view{nullptr, nullptr};
};
/// Looked up in `ctx` and its dependencies (null: the current package context, which at
/// gameplay start-up is not the permanent package's).
ctrlSystemsRecord FindControlSystems(wadContext* ctx);

/// Each copies the record's mappings into `out` (replacing it) and answers their count: 0 for
/// a null map, or (logged) for one that lies outside `view`.
uint32_t CopyAnalogMappings(std::vector<sysControlAnalog>* out, const dc::tControlAnalogMap* map,
                            const WadDataView& view);
uint32_t CopyDigitalMappings(std::vector<sysControlDigital>* out, const dc::tControlDigitalMap* map,
                             const WadDataView& view);
/// The 22 ranges of the map's entries, (-1, 1) for a control without one; answers 22, or 0
/// without a map (a broken one is logged and counts as none).
uint32_t FillRanges(sysControlRange out[C_NB_CONTROLS], const dc::tControlRangeMap* map,
                    const WadDataView& view);

namespace ws {

enum eControlSystems : uint8_t { CS_Follow = 0, CS_ModelViewer = 1, CS_Vehicle = 2 };

/// The controller's orientation state that vehicles hand between controllers.
struct ControllerState {
    float orientation[4];
    float angularRate[4];
    float stick[4];
    uint32_t buttons;
    uint64_t sampleTime;
    uint32_t flags; // bits 0-5 follow the controller; the others belong to the holder
};
constexpr uint32_t kControllerStateCopiedFlags = 0x3f;

/// Copies every vector and word, and the six low flag bits one by one.
void CopyState(ControllerState* destination, const ControllerState& source);

/// A fraction of a half turn, at most 1 (no lower bound).
float DegreesToHalfTurns(float degrees);

class Controller : public sysControlSystem {
public:
    explicit Controller(PadInputState* pad);
    ~Controller() override;

    /// Copies the system's tables; false (logged, the previous tables kept) without the record
    /// or the system.
    bool ApplyControlSystem(const ctrlSystemsRecord& record, uint8_t system);
    /// The frame's input read: the pad's active controls through the tables, then the pad's
    /// orientation and sticks into the state.
    void ReadInput();
    /// The reading UpdateControls takes from a pad state.
    static sysPadReading ReadingOf(const PadInputState& pad);

    PadInputState* Pad() const { return static_cast<PadInputState*>(data_); }

    /// Timers, meters and swipe at rest, the reference at identity.
    void Reset();
    /// The frame: the input read, the pressed bits, the meters (flag 1), the touch samples into
    /// the swipe detector and the button timers.
    void Update(float dt);
    ControllerFrame& Frame() { return frame_; }
    const ControllerFrame& Frame() const { return frame_; }
    /// Flag 8 to `on`, and a blend reset.
    void SetUpInverted(bool on);
    /// Clears flags 4 and 8; the blend takes 1 / frame time steps (none for a frame time not
    /// above 0); a given matrix is put in front of the reference.
    void ResetReferenceBlend(const Mat44* matrix, float frameTime);
    void SnapReference() {
        frame_.blendCount = 0;
        frame_.storedYaw = Pad() != nullptr ? PadStickAngle() : frame_.storedYaw;
    }
    void SetCameraMatrix(const Mat44& camera) { frame_.camera = camera; }
    /// The up vector the reference frame is built on ((0, 1, 0) until set).
    void SetUpVector(const float up[3]) { up_[0] = up[0], up_[1] = up[1], up_[2] = up[2]; }
    const float* UpVector() const { return up_; }
    /// The blend starts again: no count pending, the stored up the current one.
    void RestartBlend() {
        frame_.blendCount = 0;
        frame_.storedUp[0] = up_[0], frame_.storedUp[1] = up_[1], frame_.storedUp[2] = up_[2];
    }
    /// What the player's creature hands its control system every frame: bits 0 and 1 active,
    /// the creature's world matrix and what it is attached to.
    uint32_t activeBits = 0;
    Mat44 creatureWorld = Mat44_Identity();
    const void* attach = nullptr;
    /// A word of the input state the game may set to override the controls (0: none).
    uint32_t controlOverride = 0;
    /// The control tuning of the vehicle that holds these controls (its data's vehicle
    /// controls); null while a creature on foot holds them.
    const void* vehicleTuning = nullptr;
    void SetInvertRightStick(bool on) { invertRightStick_ = on; }
    /// The reference stays as it is for the next update.
    void KeepReferenceMatrix() { frame_.flags |= kFrameKeepReference; }
    ControllerState& State() { return state_; }
    const ControllerState& State() const { return state_; }
    /// One of four targets, resetting its paired rate.
    void SetTarget(int32_t index, float value);
    float Target(int32_t index) const;
    float Rate(int32_t index) const;
    /// The four targets as two pairs (0: targets 0 and 1, 1: targets 2 and 3); 0 for another pair.
    float PairSum(int32_t pair) const;
    float PairDifference(int32_t pair) const;

private:
    void Point();
    /// ReadInput of a pad there is; its enabled mask after the read.
    uint32_t ReadPad(const PadInputState& pad);
    float PadStickAngle() const;

    std::vector<sysControlAnalog> analog_;
    std::vector<sysControlDigital> digital_;
    sysControlRange ranges_[C_NB_CONTROLS] = {};
    uint32_t rangeCount_ = 0;
    ControllerState state_ = {};
    ControllerFrame frame_ = {};
    bool invertRightStick_ = false;
    float up_[3] = {0.0f, 1.0f, 0.0f};
    float targets_[4] = {};
    float rates_[4] = {};
};

} // namespace ws

/// The two pad controllers of gameplay: made at gameplay start-up on the two players' pads with
/// the follow system applied when `permanent` (the permanent package's context) holds
/// "CTRL_Systems"; destroyed at its end.
void VehicleControl_CreateSystems(wadContext* permanent);
void VehicleControl_DestroySystems();
/// Pad 0 or 1's controller; null before creation or for another pad.
ws::Controller* VehicleControl_Controller(int32_t pad);
/// The controller's entry in the two-entry table, -1 for another.
int32_t VehicleControl_IndexOf(const ws::Controller* controller);

/// The "CTRL_Systems" record control sets are activated from: the one the pad controllers were
/// made with (kept until they are destroyed). Tests register their own.
void ControlSystems_Register(const ctrlSystemsRecord& record);
/// Copies the set (ws::CS_Follow on foot, ws::CS_Vehicle driving) of the registered record into
/// the controller's mapping; false (logged, the mapping kept) without a controller, a record or
/// the set.
bool ControlSystems_Activate(ws::Controller* controller, uint8_t set);
