// Pad-driven animations (16): while the player holds a stick, an animation runs forwards or
// backwards at a rate from the stick (its client's rate scale). Play commands add the entries
// (play flag 0x8000); the game module's update steps them (step 8), its reset clears them (the
// rates stay as they were), a package's purge drops its entries and puts their rates back to
// 1. Main thread.
//
//   PadAnim_Add(client, kPadAnimFlag | kPadAnimFirstAxis);   // the left stick's x axis
#pragma once

#include <cstdint>

class anmClient;
struct WadMemoryRange;
class wadContext;

constexpr int32_t kPadAnimCount = 16;
constexpr uint32_t kPadAnimFlag = 0x8000;
/// Bit 12: the stick's first axis (x), else its second (up).
constexpr uint32_t kPadAnimFirstAxis = 0x1000;
/// Bit 13: the second stick (right), else the first (left).
constexpr uint32_t kPadAnimSecondStick = 0x2000;

struct PadAnim {
    anmClient* key; // the client
    wadContext* owner;
    float lastInput;
    uint32_t flags;
    uint8_t primed;
};

/// The client's entry, else the first free one (null when all 16 are taken, logged once); the
/// flags stored and the client's rate scale 0 until the stick moves.
PadAnim* PadAnim_Add(anmClient* client, uint32_t flags);
/// Clears the client's entry and sets its rate scale back to 1.
void PadAnim_RemoveForClient(anmClient* client);
PadAnim* PadAnim_First();
PadAnim* PadAnim_Next(PadAnim* entry);
/// Clears the entry, the rate scale back to 1; answers the next live one.
PadAnim* PadAnim_Remove(PadAnim* entry);
int32_t PadAnim_Count();
/// Zeroes the table; rate scales stay as they are.
void PadAnim_ClearAll();
/// Every entry's rate scale from its stick axis of player 0's pad.
void PadAnims_Update();
void PadAnims_Purge(const WadMemoryRange& range);
/// The rate scale of a stick value: 0 within ±0.1, else sign(v) × ((|v| - 0.1) / 0.9)².
float PadAnim_RateOfInput(float v);
