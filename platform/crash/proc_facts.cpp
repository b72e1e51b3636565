/*
 * Reads two small /proc files into stack buffers and picks out named figures by a table. A reader
 * fetches the bytes with ReadProcFile and hands them with their count to its parser, which splits
 * them into lines, matches each name and stores the number. Nothing is terminated or copied on the
 * way, so each step works with a pointer and a length. The root folder is the only shared state;
 * it must not change while a reader runs.
 */
#include "platform/crash/proc_facts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kRootSize = 256;
// The 32 extra bytes hold the slash, the file name and the terminator; "self/status" needs 13 of
// them.
constexpr size_t kPathSize = kRootSize + 32;
constexpr size_t kReadSize = 8192; // the figures sit well inside the first 8 KiB

constinit char g_root[kRootSize] = "/proc";

// Ties a line's name to the place for its number; the position in the table is also the figure's
// bit in found.
struct ProcField {
    const char* name;
    uint64_t* value;
};

// One line's name (up to ':') and the rest.
bool SplitProcLine(const char* line, size_t length, size_t* nameLength, const char** rest,
                   size_t* restLength) {
    const void* colon = std::memchr(line, ':', length);
    // A line without a colon has no name and is skipped by the caller.
    if (colon == nullptr) return false;
    *nameLength = static_cast<size_t>(static_cast<const char*>(colon) - line);
    *rest = line + *nameLength + 1;
    *restLength = length - *nameLength - 1;
    return true;
}

// Skips leading blanks and stops at the first character that is not a digit, so "   16384 kB"
// gives 16384. Text without digits gives 0.
uint64_t ParseProcDecimal(const char* text, size_t length) {
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    uint64_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(text[i] - '0');
        // Tested before the multiplication, so the value cannot wrap. The ceiling also lets a
        // caller turn KiB into bytes, times 1024, without overflow.
        if (value > (UINT64_MAX / 1024 - digit) / 10) return UINT64_MAX / 1024;
        value = value * 10 + digit;
    }
    return value;
}

// Calls visit(name, nameLength, rest, restLength) for each line of the text.
template <class Visit> void ForEachProcLine(const char* text, size_t length, Visit visit) {
    size_t at = 0;
    while (text != nullptr && at < length) {
        const void* newline = std::memchr(text + at, '\n', length - at);
        // The last line may lack a newline; it then ends at the text's length.
        const size_t end =
            newline != nullptr ? static_cast<size_t>(static_cast<const char*>(newline) - text) : length;
        size_t nameLength = 0, restLength = 0;
        const char* rest = nullptr;
        if (SplitProcLine(text + at, end - at, &nameLength, &rest, &restLength))
            visit(text + at, nameLength, rest, restLength);
        // Steps over the newline. After an unterminated last line this is one past the length,
        // which ends the loop.
        at = end + 1;
    }
}

// Returns one bit per figure found, so a table may have at most 32 entries. A text with only the
// first and fourth names gives 1 + 8 = 9, which is not the full mask 0xF.
template <size_t N> uint32_t ParseProcFields(const char* text, size_t length, const ProcField (&fields)[N]) {
    uint32_t found = 0;
    ForEachProcLine(text, length,
                    [&](const char* name, size_t nameLength, const char* rest, size_t restLength) {
                        for (size_t i = 0; i < N; ++i) {
                            // Lengths are compared first, so only the whole name matches, not a
                            // longer one that starts the same. If a name occurs twice, the later
                            // line's number stays.
                            if (std::strlen(fields[i].name) == nameLength &&
                                std::memcmp(fields[i].name, name, nameLength) == 0) {
                                *fields[i].value = ParseProcDecimal(rest, restLength);
                                found |= 1u << i;
                            }
                        }
                    });
    return found;
}

// Reads up to kReadSize bytes of <root>/<name> into `buffer`; the count, or 0 on failure.
size_t ReadProcFile(const char* name, char* buffer) {
    char path[kPathSize];
    const size_t rootLength = strnlen(g_root, kRootSize - 1);
    const size_t nameLength = std::strlen(name);
    if (rootLength + 1 + nameLength >= sizeof path) return 0;
    std::memcpy(path, g_root, rootLength);
    path[rootLength] = '/';
    std::memcpy(path + rootLength + 1, name, nameLength + 1);
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t total = 0;
    // A read may return less than asked for, so it is repeated until the end of the file, an error
    // or a full buffer. Bytes read before an error are kept.
    while (total < kReadSize) {
        const ssize_t got = read(fd, buffer + total, kReadSize - total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    return total;
}

} // namespace

bool ProcFacts_ParseMeminfo(const char* text, size_t length, ProcMemoryFigures* out) {
    *out = ProcMemoryFigures{};
    // The table's length must agree with kProcMemoryAll, one bit per entry, or the result below
    // can never be true.
    const ProcField fields[] = {{"MemTotal", &out->totalKb},
                                {"MemAvailable", &out->availableKb},
                                {"SwapTotal", &out->swapTotalKb},
                                {"SwapFree", &out->swapFreeKb}};
    out->found = ParseProcFields(text, length, fields);
    return out->found == kProcMemoryAll;
}

bool ProcFacts_ParseStatus(const char* text, size_t length, ProcProcessFigures* out) {
    *out = ProcProcessFigures{};
    const ProcField fields[] = {{"VmPeak", &out->peakVirtualKb},
                                {"VmHWM", &out->peakResidentKb},
                                {"VmRSS", &out->residentKb},
                                {"VmData", &out->dataKb},
                                {"VmSwap", &out->swapKb}};
    out->found = ParseProcFields(text, length, fields);
    return out->found == kProcProcessAll;
}

bool ProcFacts_ReadMemory(ProcMemoryFigures* out) {
    char buffer[kReadSize];
    // The buffer needs no clearing: a failed read gives a count of 0, and the parser then returns
    // zeroed figures and false.
    return ProcFacts_ParseMeminfo(buffer, ReadProcFile("meminfo", buffer), out);
}

bool ProcFacts_ReadProcess(ProcProcessFigures* out) {
    char buffer[kReadSize];
    return ProcFacts_ParseStatus(buffer, ReadProcFile("self/status", buffer), out);
}

void ProcFacts_SetRoot(const char* root) {
    const char* chosen = root != nullptr && root[0] != '\0' ? root : "/proc";
    // A longer root is cut to 255 characters to leave room for the terminator.
    const size_t n = strnlen(chosen, kRootSize - 1);
    std::memcpy(g_root, chosen, n);
    g_root[n] = '\0';
}
