/*
 * Keeps one static table of install groups, filled from a text file with one group name per line,
 * and a separate ordered list of row numbers, the selection. Loading reads the file into temporary
 * memory, cuts it into lines in place and copies the names into rows, so the text can be released
 * afterwards. Rows carry a state set from outside, and an installed query may be redirected to
 * another row's state. The selection stores row numbers and outlives a rebuild of the table, so
 * lookups by position check the number again.
 */
#include "resources/install_groups.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "filesystem/mount.h"
#include "filesystem/resource_path.h"
#include "filesystem/sys_file.h"

#include <cstring>
#include <strings.h>

// A code's position here is the language index stored in the rows, so inserting or reordering
// entries changes the meaning of those indices. The empty last entry ends the search.
const char* const LanguageCodeTable[kLanguageCodeCount + 1] = {
    "ja",      "en", "fr", "es", "de", "it", "nl",    "pt",    "ru", "ko",    "zh-Hant",
    "zh-Hans", "fi", "sv", "da", "no", "pl", "pt-BR", "en-GB", "tr", "es-LA", "ar",
    "fr-CA",   "cs", "hu", "el", "ro", "th", "vi",    "id",    "hr", "bg",    ""};

namespace {

struct InstallGroupTable {
    InstallGroup rows[kInstallGroupCapacity];
    uint32_t count;
    // Row numbers in selection order; only the first orderCount entries count.
    int32_t order[kInstallGroupCapacity];
    int32_t orderCount;
    InstallGroupsCallback callback;
    int32_t mode;
};
constinit InstallGroupTable g_groups{};

bool ValidRow(int32_t row) {
    return row >= 0 && static_cast<uint32_t>(row) < g_groups.count;
}

// Compares the whole line without regard to case: "EN-gb" gives 18, not the 1 of "en". Answers -1
// for a name that is no language code.
int32_t LanguageIndex(const char* line) {
    for (int32_t i = 0; i < kLanguageCodeCount && LanguageCodeTable[i][0] != '\0'; ++i)
        if (strcasecmp(line, LanguageCodeTable[i]) == 0) return i;
    return -1;
}

// Splits the text in place at CR and LF; empty lines are not listed, nor lines holding a NUL
// byte (their names would be cut or empty). Answers the line count.
int32_t SplitLines(char* text, uint64_t size, const char** lines) {
    int32_t count = 0;
    bool cut = false;
    int32_t withNul = 0;
    uint64_t i = 0;
    while (i < size) {
        const uint64_t start = i;
        while (i < size && text[i] != '\r' && text[i] != '\n') ++i;
        const bool nonEmpty = i > start;
        // Tested before the separators are overwritten and i moves past them; measured later, the
        // range would include the NULs written here. A whole run of separators is consumed at
        // once, so "A\r\n\r\nB" gives two lines.
        const bool holdsNul = nonEmpty && std::memchr(text + start, '\0', i - start) != nullptr;
        while (i < size && (text[i] == '\r' || text[i] == '\n')) text[i++] = '\0';
        if (!nonEmpty) continue;
        if (holdsNul) {
            ++withNul;
            continue;
        }
        if (count == kInstallGroupCapacity) {
            cut = true;
            // The scan goes on past the capacity so that lines holding a NUL are still counted for
            // the message below.
            continue;
        }
        lines[count++] = text + start;
    }
    if (cut)
        tb::DebugPrintf("InstallGroups_Load: more than %d groups; the rest are left out\n",
                        kInstallGroupCapacity);
    if (withNul > 0)
        tb::DebugPrintf("InstallGroups_Load: %d line(s) holding a NUL byte are left out\n", withNul);
    return count;
}

} // namespace

// Replaces the rows but leaves the selection, callback and mode alone. Null lines give an empty
// table; a single null entry becomes a row with an empty name, which keeps row numbers equal to
// line numbers.
void InstallGroups_Build(const char* const* lines, int32_t count) {
    g_groups.count = 0;
    if (count > kInstallGroupCapacity) {
        tb::DebugPrintf("InstallGroups_Build: %d groups, only the first %d are kept\n", count,
                        kInstallGroupCapacity);
        count = kInstallGroupCapacity;
    }
    for (int32_t i = 0; i < count && lines != nullptr; ++i) {
        const char* line = lines[i] != nullptr ? lines[i] : "";
        InstallGroup& row = g_groups.rows[g_groups.count];
        std::memset(row.name, 0, sizeof row.name);
        // Copies at most one byte less than the field holds, so the zeroed last byte ends a long
        // name. The language is matched against the full line, not the shortened name.
        std::strncpy(row.name, line, kInstallGroupNameSize - 1);
        row.languageIndex = LanguageIndex(line);
        row.isLanguage = row.languageIndex >= 0 ? 1 : 0;
        row.statusRow = i;
        row.state = 0;
        row.progress = 0;
        ++g_groups.count;
    }
    // Runs after the loop because the search sees only counted rows. With the two names at rows 2
    // and 5, IsInstalled(2) reads the state of row 5, while SetState(2) still writes row 2.
    const int32_t a = InstallGroups_FindByName(kInstallGroupRemapA);
    const int32_t b = InstallGroups_FindByName(kInstallGroupRemapB);
    if (a >= 0 && b >= 0) g_groups.rows[a].statusRow = b;
}

bool InstallGroups_Load() {
    return InstallGroups_LoadFrom(kInstallGroupListFile);
}

// A false answer leaves the table as it was. A short read is different: it is handled as an empty
// text, so the table is emptied and the answer is true.
bool InstallGroups_LoadFrom(const char* name) {
    char path[kMountPathSize];
    // A leading '/' marks a host path on this platform; only "/host/" names are host paths
    // here, any other name is a resource path under "exec".
    if (name != nullptr && strncasecmp(name, "/host/", 6) != 0)
        while (*name == '/') ++name;
    if (name == nullptr || !wadBuildPlainPath(path, sizeof path, name)) {
        tb::DebugPrintf("InstallGroups_Load: no path for '%s'\n", name != nullptr ? name : "");
        return false;
    }
    sysFile file;
    if (!file.OpenPath(path, kSysFileSynchronous, kAsyncFileDefaultQueue) || !file.IsReady()) return false;
    const uint64_t size = file.GetSize();
    if (size > kInstallGroupFileMax) {
        tb::DebugPrintf("InstallGroups_Load: \"%s\" has %llu bytes, more than a group list holds; the table "
                        "stays\n",
                        path, static_cast<unsigned long long>(size));
        file.Close();
        return false;
    }
    // The thread's frame memory when it has room, else a block of the current heap.
    FrameStackAllocator* stack = FrameStack_Current();
    const uint64_t room = stack != nullptr ? stack->capacity - static_cast<uint64_t>(stack->offset) : 0;
    // Counts the terminator and up to 16 bytes of alignment: a file of 100 bytes needs 117 free.
    // Without a frame stack the room is 0, so the heap is used.
    const bool onStack = size + 1 + 16 <= room;
    FrameStackBookmark bookmark{};
    char* text = nullptr;
    if (onStack) {
        // Taken before the allocation, so that restoring it gives the text's memory back.
        bookmark = FrameStackBookmark_Take(stack);
        text = static_cast<char*>(FrameStack_Alloc(stack, static_cast<uint32_t>(size + 1), 16));
    } else {
        text = static_cast<char*>(Mem_GlobalAlloc(size + 1, 16));
    }
    if (text == nullptr) {
        tb::DebugPrintf("InstallGroups_Load: no memory for \"%s\"; the table stays\n", path);
        if (onStack) FrameStackBookmark_Restore(&bookmark);
        file.Close();
        return false;
    }
    uint64_t length = size != 0 ? file.Read(text, 0, size, 0, 0) : 0;
    if (length != size) {
        tb::DebugPrintf("InstallGroups_Load: \"%s\": %llu of %llu bytes read; no groups\n", path,
                        static_cast<unsigned long long>(length), static_cast<unsigned long long>(size));
        length = 0;
    }
    text[length] = '\0';
    const char* lines[kInstallGroupCapacity];
    const int32_t count = SplitLines(text, length, lines);
    // Must come before the text is released, since the lines point into it; the rows hold copies.
    InstallGroups_Build(lines, count);
    if (onStack)
        FrameStackBookmark_Restore(&bookmark);
    else
        Mem_GlobalFree(text);
    file.Close();
    return true;
}

int32_t InstallGroups_Count() {
    return static_cast<int32_t>(g_groups.count);
}

const InstallGroup* InstallGroups_Row(int32_t row) {
    return ValidRow(row) ? &g_groups.rows[row] : nullptr;
}

// Follows statusRow a single step; a status row outside the table counts as not installed.
bool InstallGroups_IsInstalled(int32_t row) {
    if (!ValidRow(row)) return false;
    const int32_t status = g_groups.rows[row].statusRow;
    return ValidRow(status) && g_groups.rows[status].state == kInstallGroupStateInstalled;
}

void InstallGroups_SetState(int32_t row, int32_t state, int32_t progress) {
    if (!ValidRow(row)) return;
    g_groups.rows[row].state = state;
    g_groups.rows[row].progress = progress;
}

int32_t InstallGroups_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (uint32_t i = 0; i < g_groups.count; ++i)
        if (strcasecmp(g_groups.rows[i].name, name) == 0) return static_cast<int32_t>(i);
    return -1;
}

int32_t InstallGroups_FindByLanguage(int32_t languageIndex) {
    // Rows that are no language carry -1, so without this check a negative index would find the
    // first of them.
    if (languageIndex < 0) return -1;
    for (uint32_t i = 0; i < g_groups.count; ++i)
        if (g_groups.rows[i].languageIndex == languageIndex) return static_cast<int32_t>(i);
    return -1;
}

bool InstallGroups_IsLanguage(int32_t row) {
    return ValidRow(row) && g_groups.rows[row].isLanguage != 0;
}

int32_t InstallGroups_GetStatusRow(int32_t row) {
    return ValidRow(row) ? g_groups.rows[row].statusRow : -1;
}

// Invalid rows are dropped and the rest move up: with three rows listed, {2, 99, 0} becomes {2,
// 0}. Duplicates stay.
void InstallGroups_SetOrder(const int32_t* rows, int32_t count) {
    g_groups.orderCount = 0;
    for (int32_t i = 0; rows != nullptr && i < count && g_groups.orderCount < kInstallGroupCapacity; ++i)
        if (ValidRow(rows[i])) g_groups.order[g_groups.orderCount++] = rows[i];
}

int32_t InstallGroups_RowByOrder(int32_t position) {
    if (position < 0 || position >= g_groups.orderCount) return -1;
    // The table may have shrunk since the row was selected, hence the second check.
    return ValidRow(g_groups.order[position]) ? g_groups.order[position] : -1;
}

// Reads the row's own state, not that of its status row; 0 also stands for a position without a
// valid row.
int32_t InstallGroups_StateByOrder(int32_t position) {
    const int32_t row = InstallGroups_RowByOrder(position);
    return row >= 0 ? g_groups.rows[row].state : 0;
}

int32_t InstallGroups_SetSelection(const int32_t* rows, int32_t count) {
    InstallGroups_SetOrder(rows, count);
    return g_groups.orderCount;
}

const InstallGroup* InstallGroups_Records() {
    return g_groups.rows;
}

const InstallGroup* InstallGroups_End() {
    return g_groups.rows + g_groups.count;
}

// Copies the record as given, including its language and status fields, which are not derived
// again from the name. Only the name's terminator is enforced.
bool InstallGroups_Append(const InstallGroup& record) {
    if (g_groups.count >= kInstallGroupCapacity) {
        tb::DebugPrintf("InstallGroups: '%.63s' not appended, %d groups are listed\n", record.name,
                        kInstallGroupCapacity);
        return false;
    }
    InstallGroup& row = g_groups.rows[g_groups.count++];
    row = record;
    row.name[kInstallGroupNameSize - 1] = '\0';
    return true;
}

// Selected positions remain counted, but answer -1 until their rows exist again.
void InstallGroups_ClearRecords() {
    g_groups.count = 0;
}

bool InstallGroups_Select(int32_t row) {
    if (g_groups.orderCount >= kInstallGroupCapacity || !ValidRow(row)) return false;
    g_groups.order[g_groups.orderCount++] = row;
    return true;
}

int32_t InstallGroups_SelectionCount() {
    return g_groups.orderCount;
}

bool InstallGroups_SelectionEmpty() {
    return g_groups.orderCount == 0;
}

void InstallGroups_ClearSelection() {
    g_groups.orderCount = 0;
}

// Points at the stored row number without checking it against the table;
// InstallGroups_SelectedRecord does check and answers null for a row that is gone.
const int32_t* InstallGroups_Selection(int32_t i) {
    return i >= 0 && i < g_groups.orderCount ? &g_groups.order[i] : nullptr;
}

const InstallGroup* InstallGroups_SelectedRecord(int32_t i) {
    return InstallGroups_Row(InstallGroups_RowByOrder(i));
}

void InstallGroups_SetCallback(InstallGroupsCallback callback) {
    g_groups.callback = callback;
}

InstallGroupsCallback InstallGroups_GetCallback() {
    return g_groups.callback;
}

void InstallGroups_SetMode(int32_t mode) {
    g_groups.mode = mode;
}

int32_t InstallGroups_GetMode() {
    return g_groups.mode;
}
