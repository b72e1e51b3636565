// The pad interface every input device is reached through, and the vocabularies all input code
// shares: one pad reading (PadSample) with its button bits, and the per-player control numbers
// (ePadControl, ePadMask). A back end serves the pads of one device kind by pad index.
//
// Calling order: construct, Init once, then each frame Update before any read; reads,
// vibration and the light bar may follow in any order until the next Update. Update, the reads
// and the per-frame queries run on the pad-read job; the kind queries, vibration and the light
// bar also on the main thread. The interface takes no locks.
#pragma once

#include <cstdint>

// Button bits of PadSample::buttons (face buttons named by position).
constexpr uint32_t kPadBitDpadRight = 1u << 0;
constexpr uint32_t kPadBitDpadLeft = 1u << 1;
constexpr uint32_t kPadBitDpadUp = 1u << 2;
constexpr uint32_t kPadBitDpadDown = 1u << 3;
constexpr uint32_t kPadBitFaceTop = 1u << 4;
constexpr uint32_t kPadBitFaceRight = 1u << 5;
constexpr uint32_t kPadBitFaceBottom = 1u << 6;
constexpr uint32_t kPadBitFaceLeft = 1u << 7;
constexpr uint32_t kPadBitR1 = 1u << 8;
constexpr uint32_t kPadBitR2 = 1u << 9;
constexpr uint32_t kPadBitR3 = 1u << 10;
constexpr uint32_t kPadBitL1 = 1u << 11;
constexpr uint32_t kPadBitL2 = 1u << 12;
constexpr uint32_t kPadBitL3 = 1u << 13;
constexpr uint32_t kPadBitOptions = 1u << 14;
constexpr uint32_t kPadBitShare = 1u << 15;
constexpr uint32_t kPadBitTouchClick = 1u << 16;
constexpr uint32_t kPadBitSystem = 1u << 17;
constexpr uint32_t kPadSampleButtonBits = 0x3FFFF;

// Order of PadSample::pressures.
enum ePadPressure : int32_t {
    kPressureDpadRight,
    kPressureDpadLeft,
    kPressureDpadUp,
    kPressureDpadDown,
    kPressureFaceTop,
    kPressureFaceRight,
    kPressureFaceBottom,
    kPressureFaceLeft,
    kPressureL1,
    kPressureR1,
    kPressureCount
};

/// One reading of one pad. A reader starts from a zeroed sample; a back end writes whole ones.
struct PadSample {
    uint32_t buttons;
    uint8_t trackingValid; // position and orientation are valid (motion controllers only)
    uint8_t touchActive;
    float rightX, rightY; // -1 to 1; x grows to the right, y downwards
    float leftX, leftY;
    float touch0X, touch0Y; // -1 to 1 across the touch pad
    float touch1X, touch1Y;
    float pressures[kPressureCount]; // 0 to 1
    float l2, r2;                    // analogue triggers, 0 to 1
    float tilt[4];                   // x, y, z, g
    float position[4];
    float orientation[4]; // quaternion x, y, z, w
};
static_assert(sizeof(PadSample) == 136);

enum PadConnectionState : int32_t {
    kPadDisconnected = 0,
    kPadConnected = 1,   // this frame's sample is new
    kPadIdle = 2,        // connected, nothing new
    kPadIntercepted = 3, // the system has taken the pad away from the game
};

/// The controls of the per-player state, in the classic console order.
enum ePadControl : int32_t {
    kPadL2 = 0,
    kPadR2 = 1,
    kPadL1 = 2,
    kPadR1 = 3,
    kPadTriangle = 4,
    kPadCircle = 5,
    kPadCross = 6,
    kPadSquare = 7,
    kPadSelect = 8,
    kPadL3 = 9,
    kPadR3 = 10,
    kPadStart = 11,
    kPadUp = 12,
    kPadRight = 13,
    kPadDown = 14,
    kPadLeft = 15,
    kPadTouch = 16,
    kPadVaricon = 17,
    kPadSmallMotor = 18,
    kPadLargeMotor = 19,
    kPadLeftStickX = 20,
    kPadLeftStickY = 21,
    kPadRightStickX = 22,
    kPadRightStickY = 23,
    kPadTouch0X = 24,
    kPadTouch0Y = 25,
    kPadTouch1X = 26,
    kPadTouch1Y = 27,
    kPadTiltX = 28,
    kPadTiltY = 29,
    kPadTiltZ = 30,
    kPadTiltG = 31,
    kPadMaxControls = 32,
    kPadLastGameButton = 15,
    kPadNone = 32,
};

enum ePadMask : uint32_t {
    kPadMaskNone = 0,
    kPadMaskL2 = 1u << kPadL2,
    kPadMaskR2 = 1u << kPadR2,
    kPadMaskL1 = 1u << kPadL1,
    kPadMaskR1 = 1u << kPadR1,
    kPadMaskTriangle = 1u << kPadTriangle,
    kPadMaskCircle = 1u << kPadCircle,
    kPadMaskCross = 1u << kPadCross,
    kPadMaskSquare = 1u << kPadSquare,
    kPadMaskSelect = 1u << kPadSelect,
    kPadMaskL3 = 1u << kPadL3,
    kPadMaskR3 = 1u << kPadR3,
    kPadMaskStart = 1u << kPadStart,
    kPadMaskUp = 1u << kPadUp,
    kPadMaskRight = 1u << kPadRight,
    kPadMaskDown = 1u << kPadDown,
    kPadMaskLeft = 1u << kPadLeft,
};

/// The sample bit of each of the sixteen game controls (L2 ... left); touch-pad click and the
/// system button keep their numbers (16, 17).
constexpr uint32_t kPadControlSampleBits[kPadLastGameButton + 1] = {
    kPadBitL2,         kPadBitR2,        kPadBitL1,       kPadBitR1,      kPadBitFaceTop, kPadBitFaceRight,
    kPadBitFaceBottom, kPadBitFaceLeft,  kPadBitShare,    kPadBitL3,      kPadBitR3,      kPadBitOptions,
    kPadBitDpadUp,     kPadBitDpadRight, kPadBitDpadDown, kPadBitDpadLeft};

/// A handle value of the platform pad library that names no real pad.
constexpr uint32_t kPadFakeHandle = 0x80920004u;

class HwPad {
public:
    HwPad(const HwPad&) = delete;
    HwPad& operator=(const HwPad&) = delete;
    virtual ~HwPad();

    virtual bool Init() = 0;
    virtual PadConnectionState GetConnectionState(int32_t index) = 0;
    /// False: nothing was polled this frame.
    virtual bool Update() = 0;
    /// A buffered sample (-1: the latest); the base reads the latest.
    virtual PadConnectionState ReadStateAt(PadSample* out, int32_t index, int32_t sampleNumber);
    virtual PadConnectionState ReadState(PadSample* out, int32_t index) = 0;
    /// Motors 0 to 255: first and second.
    virtual void SetVibration(int32_t index, float first, float second) = 0;
    virtual void SetLightBar(int32_t index, uint8_t red, uint8_t green, uint8_t blue);
    virtual void ResetLightBar(int32_t index);
    virtual bool IsConnected(int32_t index) = 0;
    virtual bool IsTouchActiveAt(int32_t index, int32_t sampleNumber);
    virtual bool IsTouchActive(int32_t index);
    virtual int32_t GetStateCount(int32_t index);
    virtual int32_t GetReadCount(int32_t index);
    virtual int32_t GetHandle(int32_t index);
    virtual void Refresh();
    /// Clears the text, then "fake handle", "no handle" or "<handle> <state>", bounded by
    /// `length`; returns the characters written.
    virtual int32_t DescribeState(char* text, int32_t length, int32_t index);
    virtual bool IsKeyboardAndMouse();
    virtual bool IsMouseActive();
    virtual bool IsMiravelPad(int32_t index);
    virtual bool IsGeneric();
    virtual bool HadInput();

protected:
    /// Allocates the back end's cleared private block (`bytes`, 16-aligned) from the calling
    /// thread's engine heap, or the process's aligned allocator when none is active.
    explicit HwPad(uint32_t bytes);
    void* Data() const { return data_; }

private:
    void* data_;
};
