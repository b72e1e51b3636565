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
