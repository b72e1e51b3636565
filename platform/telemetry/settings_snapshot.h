// The snapshot of the user's settings that feeds "SettingsChanged": the 75 rows of the telemetry
// settings table, each a value index with its text or a plain value, from the live options. A
// snapshot with compare marks the table changed when a value or a text differs. Main thread.
//
//   Settings_SnapshotInitial();   // a new game: the baseline
//   Settings_SnapshotCompare();   // pause and unpause
#pragma once

#include <cstdint>

/// What the settings read beyond the options record. Null members answer no.
struct SettingsSnapshotServices {
    bool (*hdrAvailable)();
};
void Settings_SetServices(const SettingsSnapshotServices& services);

/// Fills every row from the live options; with `compare`, a difference marks the table changed.
void Settings_Snapshot(bool compare);
void Settings_SnapshotInitial();
void Settings_SnapshotCompare();
/// A plain value for the row.
void Settings_SetValue(int32_t id, int32_t value, bool compare);
/// The row's text for a value index (Settings_ValueText).
void Settings_SetValueText(int32_t id, int32_t index, bool compare);
/// The text of a value index: "OutOfRange" outside a list ("Unknown" past the aspect ratios);
/// "" for rows without texts.
const char* Settings_ValueText(int32_t id, int32_t index);
/// trunc(((contrast - 0.8) x 1.0000001) ^ 1.3569155 x 100), the base clamped at 0.
uint32_t Settings_ContrastPercent();
/// Whether the row keeps a value index (with its text) rather than a plain value.
bool Settings_IsIndexed(int32_t id);
