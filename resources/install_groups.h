// Install groups: the content arrives in groups (one per level or level set, one per voice
// language) that may be installed while the game runs. The table lists them in the order of
// the group list file "/wad/drellow-groups.txt" (or of the boot options' chunk list) and keeps
// each group's install state for the install-status queries. One table per process, built at
// boot; main thread.
//
//   InstallGroups_Load();                          // the default list file
//   int32_t row = InstallGroups_FindByName("en");
//   if (row >= 0 && InstallGroups_IsInstalled(row)) { ... }
#pragma once

#include <cstdint>

constexpr int32_t kInstallGroupCapacity = 64;
constexpr int32_t kInstallGroupNameSize = 64; // 63 characters and the terminator
constexpr int32_t kInstallGroupStateInstalled = 3;
/// The largest group list file read; a bigger one is refused (the table stays).
constexpr uint64_t kInstallGroupFileMax = 1u << 20;

/// The default group list, a resource path under "exec".
constexpr const char kInstallGroupListFile[] = "/wad/drellow-groups.txt";
/// The remapped pair: group A reports the install state of group B when both are listed.
constexpr const char kInstallGroupRemapA[] = "01_Uzazi_02";
constexpr const char kInstallGroupRemapB[] = "01_Uzazi_01";

struct InstallGroup {
    char name[kInstallGroupNameSize]; // zero-filled
    int32_t isLanguage;               // 1 for a language code of LanguageCodeTable
    int32_t languageIndex;            // the code's position, -1 for other groups
    int32_t statusRow;                // the row whose install state this group reports
    int32_t state;                    // kInstallGroupStateInstalled when installed
    int32_t progress;
};

/// The platform's language codes in their fixed order; the list ends at the first empty entry.
extern const char* const LanguageCodeTable[];
constexpr int32_t kLanguageCodeCount = 32;

/// Reads the group list file and rebuilds the table. False (the table unchanged) when the file
/// cannot be opened or is too big; a short read empties the table (logged).
bool InstallGroups_Load();
/// Loads a list file of another name: "/host/" names are used as they are, any other name is
/// a resource path under "exec" (a leading '/' included).
bool InstallGroups_LoadFrom(const char* name);
/// Rebuilds the table from `count` lines; lines past 64 are cut (logged), names past 63
/// characters are cut.
void InstallGroups_Build(const char* const* lines, int32_t count);

int32_t InstallGroups_Count();
/// The row, or null outside [0, count).
const InstallGroup* InstallGroups_Row(int32_t row);
/// Whether the row named by the row's statusRow is installed.
bool InstallGroups_IsInstalled(int32_t row);
/// Stores a row's state and progress (the platform's install-status code).
void InstallGroups_SetState(int32_t row, int32_t state, int32_t progress);
/// The first row whose name equals `name` without regard to case, or -1.
int32_t InstallGroups_FindByName(const char* name);
/// The row with that language index, or -1.
int32_t InstallGroups_FindByLanguage(int32_t languageIndex);
bool InstallGroups_IsLanguage(int32_t row);
/// -1 outside [0, count).
int32_t InstallGroups_GetStatusRow(int32_t row);
/// Stores the install order (row indexes; at most 64 kept, rows outside the table skipped).
void InstallGroups_SetOrder(const int32_t* rows, int32_t count);
/// The row at a position of the install order, or -1.
int32_t InstallGroups_RowByOrder(int32_t position);
/// The state of that row, or 0.
int32_t InstallGroups_StateByOrder(int32_t position);

// The table's second set of names. Forwarders: the order index is statusRow, the known flag
// isLanguage, the built-in index languageIndex, the selection the install order above.
inline bool InstallGroups_IsOrderedPresent(int32_t row) {
    return InstallGroups_IsInstalled(row);
}
inline int32_t InstallGroups_OrderIndex(int32_t row) {
    return InstallGroups_GetStatusRow(row);
}
inline bool InstallGroups_IsKnown(int32_t row) {
    return InstallGroups_IsLanguage(row);
}
inline int32_t InstallGroups_FindByBuiltinIndex(int32_t index) {
    return InstallGroups_FindByLanguage(index);
}
inline const InstallGroup* InstallGroups_Record(int32_t row) {
    return InstallGroups_Row(row);
}
/// Replaces the selection; answers how many were kept.
int32_t InstallGroups_SetSelection(const int32_t* rows, int32_t count);
inline int32_t InstallGroups_SelectedIndex(int32_t i) {
    return InstallGroups_RowByOrder(i);
}
inline int32_t InstallGroups_SelectedState(int32_t i) {
    return InstallGroups_StateByOrder(i);
}

/// The first record and the place after the last.
const InstallGroup* InstallGroups_Records();
const InstallGroup* InstallGroups_End();
/// Copies a record to the end; false (nothing kept) when 64 are held.
bool InstallGroups_Append(const InstallGroup& record);
/// Count 0; the selection stays (its indexes outside the table answer -1).
void InstallGroups_ClearRecords();
/// Appends one index to the selection; false when 64 are selected or the index is outside.
bool InstallGroups_Select(int32_t row);
int32_t InstallGroups_SelectionCount();
bool InstallGroups_SelectionEmpty();
void InstallGroups_ClearSelection();
/// The address of selection entry i, null outside the count.
const int32_t* InstallGroups_Selection(int32_t i);
/// The record of selection entry i, or null.
const InstallGroup* InstallGroups_SelectedRecord(int32_t i);

/// A callback and a mode the install code keeps beside the table (not called here).
using InstallGroupsCallback = void (*)();
void InstallGroups_SetCallback(InstallGroupsCallback callback);
InstallGroupsCallback InstallGroups_GetCallback();
void InstallGroups_SetMode(int32_t mode);
int32_t InstallGroups_GetMode();
