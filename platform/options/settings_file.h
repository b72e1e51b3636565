// settings.ini: the text form of the display and graphics fields of the options record, plus
// the three precision-mouse values and the keyboard layout that live only here. One section,
// "Settings", of key=value lines in profile-file style; every written value is padded so that
// its comment (the allowed names or the range) starts with the semicolon in column 31, so a
// user can edit it by hand. A read overrides the record's fields from the keys it finds; a
// missing key or empty value keeps the field. The file sits beside game.sav and is rewritten
// atomically (temporary file, then rename) only when its text changes. Main thread.
//
//   uint8_t record[kSaveOptionsSize];
//   Settings_Read(record);  // after reading the record from the container
//   Settings_Write(record); // when the options are stored
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t kSettingsValueMax = 255;
/// Longer lines are refused (kept in place, never matched).
constexpr size_t kSettingsLineMax = 1024;
/// A larger file is refused whole: defaults stay and it is never rewritten.
constexpr size_t kSettingsFileMax = 256u << 10;
constexpr int32_t kSettingsKeyCount = 40;
constexpr int32_t kSettingsCommentColumn = 31;

/// The precision mouse's values (only in this file), clamped after reading.
struct PrecisionMouseSettings {
    int32_t minDpi = 400;
    int32_t maxDpi = 20000;
    float exponent = 3.0f;
};
PrecisionMouseSettings& Settings_PrecisionMouse();

/// "KeyboardLayout": the built-in layout a user types on ("en-US", the default, "fr-FR",
/// "de-DE", "el-GR" or "cs-CZ", or a layout identifier such as "0000040C"; case ignored). A
/// value naming no layout is logged and keeps the previous one.
const char* Settings_KeyboardLayout();
/// Start-up: makes the chosen layout the current one (the key names follow it).
void Settings_ActivateKeyboardLayout();

/// A profile file's lines as read; refused lines stay in place and are never matched.
struct ProfileFile {
    std::vector<std::string> lines;
    std::vector<bool> refused;
};
/// Splits the text on LF (a CR before it dropped). Lines that are too long or hold control
/// bytes are refused one by one, with a log line.
void Profile_Parse(const char* text, size_t size, ProfileFile* out);
/// The key's value in the section (names compared without case), blanks around it trimmed and
/// cut to 255 characters; false when the key is absent.
bool Profile_Get(const ProfileFile& file, const char* section, const char* key, std::string* value);
/// Replaces the key's line in place, or appends it to the section (made at the end when absent).
void Profile_Set(ProfileFile* file, const char* section, const char* key, const std::string& value);
std::string Profile_Text(const ProfileFile& file);

/// The adapter descriptions "VideoDevice" names, in the back end's order. Null: no adapters.
struct SettingsServices {
    /// False when there is no adapter `index`.
    bool (*adapterName)(int32_t index, char* text, size_t capacity);
};
void Settings_SetServices(const SettingsServices& services);

/// The file's path; "" (the default) means no file is read or written. False (no file) when it
/// is too long.
bool Settings_SetPath(const char* path);
const char* Settings_GetPath();

/// Overrides the record's fields from the file, then reads the precision-mouse values.
void Settings_Read(uint8_t* record);
/// The same from text already in memory (the fuzz target's entry).
void Settings_ReadText(const char* text, size_t size, uint8_t* record);
/// Writes every key from the record into the file's text, keeping other lines as they are.
/// The file is replaced only when its text changed; a refused file is left alone. True when the
/// file holds the record's values afterwards.
bool Settings_Write(const uint8_t* record);
/// The text Settings_Write would leave, given the file's current text.
std::string Settings_WriteText(const ProfileFile& current, const uint8_t* record);

/// One key of the section "Settings": `fallback` when the key is missing or empty, or (for a
/// choice) when its first word begins no name of the list. Numbers (strtol base 0, strtof) are
/// held to low..high with a log line; NaN reads as `low`.
int32_t Settings_ReadInt(const ProfileFile& file, const char* key, int32_t fallback, int32_t low,
                         int32_t high);
float Settings_ReadFloat(const ProfileFile& file, const char* key, float fallback, float low, float high);
int32_t Settings_ReadChoice(const ProfileFile& file, const char* key, int32_t fallback,
                            const char* const* names, int32_t count);
/// One key written in its form, the value padded so that its comment's semicolon stands in
/// column 31: "%-*d ; Range: %d - %d", "%-*.3f ; Range: %.1f - %.1f", the choice's name and
/// " ; Values: " with the list (nothing at all when the index is not below the count), or the
/// plain number.
void Settings_WriteInt(ProfileFile* file, const char* key, int32_t value, int32_t low, int32_t high);
void Settings_WriteFloat(ProfileFile* file, const char* key, float value, float low, float high);
void Settings_WriteChoice(ProfileFile* file, const char* key, int32_t index, const char* const* names,
                          int32_t count);
void Settings_WritePlainInt(ProfileFile* file, const char* key, int32_t value);
/// The list's name of the index, or "OutOfRange".
const char* Settings_ChoiceName(int32_t index, const char* const* names, int32_t count);
/// The index of the first name that begins with the value's first word; -1 when none does.
int32_t Settings_MatchChoice(const std::string& value, const char* const* names, int32_t count);

/// Tests: back to the defaults (no path, no services, precision mouse and layout defaults).
void Settings_Reset();
