// Button-bound action selection: a controller's action records, each bound to a button and in a
// group of which one record is active at a time. The selector keeps the records the last button
// press chose and, when told to apply them (its dirty byte), deactivates the other records of
// their groups in the controller's action table and hands each id to the controller. Main
// thread.
//
//   ActionSelector_Init(&selector, &owner);
//   owner.justPressed = pad buttons pressed this frame;  selector.Update();
#pragma once

#include <cstdint>

constexpr uint32_t kActionRecordEnabled = 1u << 9;
/// A button byte of 32 (the space character) is unbound; so is every byte above 31.
constexpr uint8_t kActionButtonUnbound = 32;
constexpr int32_t kActionTableSlots = 64;
constexpr uint32_t kActionSlotActive = 1u << 19;
constexpr int32_t kActionSelectorCapacity = 4;

/// An action record of the controller's list (package data).
struct ActionRecord {
    uint32_t flags; // kActionRecordEnabled
    uint16_t id;    // the low 12 bits match the action table's ids
    uint8_t button; // 0..31, else unbound
    uint8_t group;
};
/// A slot of the controller's action table: flags (bit 19 active, bits 12-18 the group value) and
/// the action id in the low 12 bits of its id word.
struct ActionTableSlot {
    uint32_t flags;
    uint32_t id;
};
/// What the selector reads and calls of its controller.
struct ActionSelectorOwner {
    const ActionRecord* const* records;
    int32_t recordCount;
    ActionTableSlot* table; // kActionTableSlots
    uint32_t justPressed;   // a bit per button pressed this frame
    void (*setAction)(void* controller, uint16_t id, bool additional);
    void* controller;
};

struct ActionSelector {
    ActionSelectorOwner* owner;
    uint8_t dirty;
    const ActionRecord* selected[kActionSelectorCapacity];
    int32_t count;

    void Update();
};

void ActionSelector_Init(ActionSelector* selector, ActionSelectorOwner* owner);
/// Enabled and bound to a button 0..31.
bool ActionRecord_IsLive(const ActionRecord* record);
/// The first table slot from 63 down whose id matches the record's (12 bits, sign-extended); -1.
int32_t ActionTable_Find(const ActionTableSlot* table, uint16_t id);
