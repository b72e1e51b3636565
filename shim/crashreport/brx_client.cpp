/*
 * Collects key/value pairs and memory regions in one process-wide state and, on notify, writes
 * them out as a text file plus one binary file per region. Pairs and regions may be added before
 * the handler is started, but a report needs a successful start, which supplies the folder and
 * callback. Each entry point first takes the shared busy flag and returns 0 if it is already held.
 * Cancelling empties both tables, so data has to be added again before a later report.
 */
#include "shim/crashreport/brx_client.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts the terminator, so the longest folder is 511 bytes; with the report name added it still
// fits Text's 1024.
constexpr size_t kFolderSize = 512;
constexpr int kMaxUserData = 64;
constexpr int kMaxRegions = 16;
constexpr uint64_t kMaxRegionBytes = 16u << 20;

struct UserData {
    char key[64];
    char value[256];
};

struct Region {
    // Only the address is kept. The bytes are read when a report is written, so they show the
    // memory as it is then, not as it was when added.
    const void* address;
    uint64_t size;
};

struct ClientState {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    bool started = false;
    // Kept as passed: a relative folder is resolved at each open against the working folder of
    // that moment.
    char folder[kFolderSize] = {};
    BrxCrashCallback callback = nullptr;
    // Not reset by cancel, so report names do not repeat after a restart within one process.
    uint32_t reports = 0;
    int userDataCount = 0;
    UserData userData[kMaxUserData];
    int regionCount = 0;
    Region regions[kMaxRegions];
};

ClientState g_state;

// Held for one call; a second caller fails rather than waits (it may be a crash handler
// interrupting the first).
class Busy {
public:
    // test_and_set returns the earlier value, so false means this caller took the flag.
    Busy() : held_(!g_state.busy.test_and_set(std::memory_order_acquire)) {}
    ~Busy() {
        // A caller that failed to take the flag must not clear it, or it would release the call
        // still in progress.
        if (held_) g_state.busy.clear(std::memory_order_release);
    }
    bool Held() const { return held_; }

private:
    bool held_;
};

void CopyBounded(char* out, size_t size, const char* text) {
    size_t i = 0;
    for (; i + 1 < size && text[i] != '\0'; ++i) out[i] = text[i];
    out[i] = '\0';
}

// A small text builder over a fixed buffer.
struct Text {
    // Not terminated until the first Add or AddNumber; holds at most 1023 characters, and further
    // text is dropped.
    char data[1024];
    size_t length = 0;
    void Add(const char* s) {
        while (*s != '\0' && length + 1 < sizeof(data)) data[length++] = *s++;
        data[length] = '\0';
    }
    // Digits come out lowest first and are then copied in reverse: 26 in base 16 gives 'a', '1'
    // and is stored as "1a". The do loop makes zero print as "0".
    void AddNumber(uint64_t value, unsigned base = 10) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0);
        while (n > 0 && length + 1 < sizeof(data)) data[length++] = digits[--n];
        data[length] = '\0';
    }
};

bool WriteAll(int fd, const void* bytes, size_t size) {
    const char* p = static_cast<const char*>(bytes);
    while (size > 0) {
        ssize_t written = write(fd, p, size);
        if (written < 0 && errno == EINTR) continue;
        // A result of zero counts as failure too, otherwise the loop could spin without progress.
        if (written <= 0) return false;
        p += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Copies a region's bytes to the file page by page; write() reports unreadable memory as
// EFAULT instead of faulting, and such pages are left out.
void WriteRegion(int fd, const Region& region) {
    const char* p = static_cast<const char*>(region.address);
    uint64_t left = region.size;
    while (left > 0) {
        // Ends each chunk at a page boundary, so an unreadable page costs only its own bytes. An
        // address ending in ff0 gives a first chunk of 16 bytes, then whole pages follow.
        uint64_t pageLeft = 4096 - (reinterpret_cast<uintptr_t>(p) & 4095);
        size_t chunk = static_cast<size_t>(left < pageLeft ? left : pageLeft);
        ssize_t written = write(fd, p, chunk);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0 && errno != EFAULT) return;
        // After EFAULT the whole chunk is skipped and nothing is written in its place, so later
        // bytes move up in the file.
        size_t step = written > 0 ? static_cast<size_t>(written) : chunk;
        p += step;
        left -= step;
    }
}

// Made anew (async-signal-safe): a stale file of the name goes first, so nothing in its place (a
// link, a named pipe, a name shared with a file elsewhere) is written through or waited on.
int OpenReportFile(const Text& path) {
    unlink(path.data);
    // If something takes the name after the unlink, O_EXCL makes the open fail instead of using
    // it.
    return open(path.data, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Folder "dumps", process 1234, report 1 and ".txt" give "dumps/report-1234-1.txt".
Text ReportName(uint32_t report, const char* suffix) {
    Text name;
    name.Add(g_state.folder);
    name.Add("/report-");
    name.AddNumber(static_cast<uint64_t>(getpid()));
    name.Add("-");
    name.AddNumber(report);
    name.Add(suffix);
    return name;
}

} // namespace

int brx_start_handler(const char*, const char* dumpFolder, const char*, const char*, const char*, const char*,
                      const char* const*, uint64_t, uint64_t, uint64_t, uint64_t, BrxCrashCallback callback,
                      uint64_t, int32_t) {
    Busy busy;
    if (!busy.Held() || dumpFolder == nullptr || dumpFolder[0] == '\0') return 0;
    if (std::strlen(dumpFolder) >= kFolderSize) return 0;
    // Makes only the last level of the path; a missing parent fails the start.
    if (mkdir(dumpFolder, 0700) != 0 && errno != EEXIST) return 0;
    CopyBounded(g_state.folder, kFolderSize, dumpFolder);
    g_state.callback = callback;
    g_state.started = true;
    return 1;
}

int brx_notify_handler(const void*) {
    Busy busy;
    if (!busy.Held() || !g_state.started) return 0;
    // Runs with the busy flag held, so a call back into this library from the callback returns 0.
    if (g_state.callback != nullptr) g_state.callback();
    // The first report is number 1, and a number is used up even if its file cannot be opened.
    uint32_t report = ++g_state.reports;
    Text path = ReportName(report, ".txt");
    int fd = OpenReportFile(path);
    if (fd < 0) return 0;
    bool ok = true;
    Text header;
    header.Add("crash report\npid ");
    header.AddNumber(static_cast<uint64_t>(getpid()));
    header.Add("\n");
    ok &= WriteAll(fd, header.data, header.length);
    for (int i = 0; i < g_state.userDataCount && ok; ++i) {
        Text line;
        line.Add("user_data ");
        line.Add(g_state.userData[i].key);
        line.Add("=");
        line.Add(g_state.userData[i].value);
        line.Add("\n");
        ok &= WriteAll(fd, line.data, line.length);
    }
    for (int i = 0; i < g_state.regionCount && ok; ++i) {
        const Region& region = g_state.regions[i];
        Text suffix;
        suffix.Add("-region");
        suffix.AddNumber(static_cast<uint64_t>(i));
        suffix.Add(".bin");
        Text regionPath = ReportName(report, suffix.data);
        Text line;
        line.Add("region 0x");
        line.AddNumber(reinterpret_cast<uintptr_t>(region.address), 16);
        line.Add(" ");
        line.AddNumber(region.size);
        line.Add(" ");
        // Skips the folder and its slash, leaving the bare file name: with "dumps" that is 5 + 1
        // characters.
        line.Add(regionPath.data + std::strlen(g_state.folder) + 1);
        line.Add("\n");
        ok &= WriteAll(fd, line.data, line.length);
        int regionFd = OpenReportFile(regionPath);
        if (regionFd < 0) {
            ok = false;
            break;
        }
        WriteRegion(regionFd, region);
        close(regionFd);
    }
    close(fd);
    return ok ? 1 : 0;
}

int brx_add_memory_region(const void* address, uint64_t size) {
    Busy busy;
    if (!busy.Held() || address == nullptr || size == 0 || size > kMaxRegionBytes) return 0;
    if (g_state.regionCount == kMaxRegions) return 0;
    g_state.regions[g_state.regionCount++] = Region{address, size};
    return 1;
}

int brx_add_user_data(const char* key, const char* value) {
    Busy busy;
    if (!busy.Held() || key == nullptr || key[0] == '\0' || value == nullptr) return 0;
    // A long key is refused rather than cut, since two cut keys could become equal; a long value
    // is cut.
    if (std::strlen(key) >= sizeof(UserData::key)) return 0;
    // Searched before the full check, so an existing key can still be replaced when all 64 slots
    // are taken.
    for (int i = 0; i < g_state.userDataCount; ++i) {
        if (std::strcmp(g_state.userData[i].key, key) == 0) {
            CopyBounded(g_state.userData[i].value, sizeof(UserData::value), value);
            return 1;
        }
    }
    if (g_state.userDataCount == kMaxUserData) return 0;
    UserData& entry = g_state.userData[g_state.userDataCount++];
    CopyBounded(entry.key, sizeof(entry.key), key);
    CopyBounded(entry.value, sizeof(entry.value), value);
    return 1;
}

int brx_cancel_handler(void) {
    Busy busy;
    if (!busy.Held()) return 0;
    // The tables are emptied even if the handler was not started; only the answer depends on it.
    bool wasStarted = g_state.started;
    g_state.started = false;
    g_state.userDataCount = 0;
    g_state.regionCount = 0;
    return wasStarted ? 1 : 0;
}
