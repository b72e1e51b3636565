// The base of the engine's controller objects: it turns one pad's raw state into game controls,
// one float per control of eControls and a word of digital control bits, through the tables of
// analog mappings, digital mappings and control ranges that a derived controller points it at.
// The two 88-byte working blocks are this frame's and the previous frame's 22 control values.
// Owned and used by one thread at a time.
//
//   sysPadReading pad = {enabledMask, pressedWord, values};
//   control.UpdateControls(pad);
//   if (control.ControlBit(C_UseWorld)) Use();
#pragma once

#include <cstdint>

/// Game controls (targets of a mapping).
enum eControls : uint8_t {
    C_Jump = 0,
    C_Grapple = 1,
    C_SwimDown = 2,
    C_SwimUp1 = 3,
    C_SwimUp2 = 4,
    C_DivingDash = 5,
    C_UseWorld = 6,
    C_ReleaseHold = 7,
    C_CameraPan = 8,
    C_CameraTilt = 9,
    C_CameraRoll = 10,
    C_CameraDollyX = 11,
    C_CameraDollyY = 12,
    C_CameraDollyZ = 13,
    C_FlyDown = 14,
    C_FlyUp1 = 15,
    C_FlyUp2 = 16,
    C_FlyTurbo = 17,
    C_FlyTurbo2 = 18,
    C_ToggleDebugMove = 19,
    C_ToggleSwimInDebug = 20,
    C_ToggleLockOn = 21,
    C_NB_CONTROLS = 22,
};

/// Pad controls are numbered as the platform's pad input numbers them (0-31); 32 is none.
constexpr uint8_t kSysPadControlCount = 32;
constexpr uint8_t kSysPadNone = 32;
/// Pad controls 20-27 (the sticks and touch axes) rest at 128, every other at 0.
constexpr uint8_t kSysPadFirstCentredAxis = 20;
constexpr uint8_t kSysPadLastCentredAxis = 27;
constexpr int32_t kSysPadAxisRest = 128;
/// Values are 0-255 (tilt up to 1024); a larger one is held here so the signed arithmetic
/// cannot overflow.
constexpr uint32_t kSysPadValueCap = 0xFFFF;
/// Digital mappings set bits of a 64-bit word.
constexpr uint8_t kSysControlBitCount = 64;

/// An analog mapping, laid out as packages store it (12 bytes).
struct sysControlAnalog {
    uint8_t From;    // pad control
    uint8_t To;      // eControls
    uint8_t InBase;  // raw value that maps to OutBase
    uint8_t InRange; // raw span that maps to OutRange
    float OutBase;
    float OutRange;
};
static_assert(sizeof(sysControlAnalog) == 12);

/// A digital mapping with its type widened: T_Normal 0 and T_Debug 1 count, others are ignored.
struct sysControlDigital {
    uint8_t From;
    uint8_t To; // control bit
    uint32_t Type;
};

enum eControlDigitalType : uint32_t { T_Normal = 0, T_Debug = 1 };

struct sysControlRange {
    float Min;
    float Max;
};
static_assert(sizeof(sysControlRange) == 8);

/// The tables a controller evaluates; not owned.
struct sysControlTables {
    const sysControlAnalog* analog = nullptr;
    uint32_t analogCount = 0;
    const sysControlDigital* digital = nullptr;
    uint32_t digitalCount = 0;
    const sysControlRange* ranges = nullptr;
    uint32_t controlCount = 0; // ranges held; at most C_NB_CONTROLS are evaluated
};

/// What one update reads of a pad: the controls that are active (enabled at the pad's input
/// priority level), the pressed word of its current state bank and the bank's 0-255 values.
struct sysPadReading {
    uint32_t activeMask = 0;
    uint32_t pressed = 0;
    const uint32_t* values = nullptr; // kSysPadControlCount entries; null reads every control at rest
};

class sysControlSystem {
public:
    static constexpr uint32_t kWorkingBlockBytes = C_NB_CONTROLS * sizeof(float);

    /// `data` (the controller's pad state) is not owned and may be null. Allocates both blocks,
    /// zero-filled.
    explicit sysControlSystem(void* data);
    /// Releases each block that is not null.
    virtual ~sysControlSystem();
    sysControlSystem(const sysControlSystem&) = delete;
    sysControlSystem& operator=(const sysControlSystem&) = delete;

    void* Data() const { return data_; }
    uint8_t* WorkingBlock(int index) const { return reinterpret_cast<uint8_t*>(blocks_[index]); }

    /// One frame: previous values kept, the analog mappings summed, the digital bits set, each
    /// control clamped to its range. Mappings naming a pad control past 31, an analog target
    /// past 21 or a bit past 63 are skipped; an InRange of 0 contributes OutBase alone.
    void UpdateControls(const sysPadReading& pad);
    /// The pad control of the first digital mapping to C_UseWorld (cached once found);
    /// kSysPadNone, uncached, while there is none.
    uint8_t GetUseWorldButton();

    void SetControlTables(const sysControlTables& tables) { tables_ = tables; }
    const sysControlTables& ControlTables() const { return tables_; }
    /// A control's value of this frame (previous: of the last); 0 past the control count.
    float Control(int32_t control) const;
    float PreviousControl(int32_t control) const;
    bool ControlBit(int32_t bit) const {
        return bit >= 0 && bit < kSysControlBitCount && (bits_ >> bit & 1u) != 0;
    }
    uint64_t ControlBits() const { return bits_; }
    uint64_t PreviousControlBits() const { return previousBits_; }

protected:
    /// Only the first C_NB_CONTROLS of the table's count are held by the blocks.
    uint32_t EvaluatedControlCount() const;

    uint8_t useWorldButton_ = kSysPadNone;
    void* data_;
    sysControlTables tables_;
    float* blocks_[2] = {nullptr, nullptr}; // this frame's controls, the previous frame's
    uint64_t bits_ = 0;
    uint64_t previousBits_ = 0;
};
