// The enumerations of the economy's package records.
#pragma once

#include <cstdint>

// tRecipeItem Type.
constexpr uint8_t kRecipeItemResource = 0;
constexpr uint8_t kRecipeItemRecipe = 1;
constexpr uint8_t kRecipeItemPickup = 2;
constexpr uint8_t kRecipeItemRuneCreator = 3;
constexpr uint8_t kRecipeItemRuneSelf = 4;

// tComponent ApplyTo.
constexpr uint8_t kApplyToVarek = 0;
constexpr uint8_t kApplyToSon = 1;

// tResourceTelemetry Type.
constexpr uint8_t kTelemetryByName = 0;
constexpr uint8_t kTelemetryByFlags = 1;
constexpr uint8_t kTelemetryByCounter = 2;

// tWallet SaveOption.
constexpr uint8_t kSaveAll = 0;
constexpr uint8_t kSaveCheckpointOnly = 1;
constexpr uint8_t kNoSave = 2;

// tRuneRoll Type.
constexpr uint8_t kRuneRollFlags = 1;
constexpr uint8_t kRuneRollPerk = 2;
constexpr uint8_t kRuneRollImprovement = 3;
