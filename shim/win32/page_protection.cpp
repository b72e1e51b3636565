/*
 * Reports and changes page protection in Windows terms on top of /proc/self/maps and mprotect.
 * VirtualQuery has FindMapping search the list and translates the permissions found with
 * ProtectionOf. VirtualProtect translates the other way with SystemProtection, and calls
 * VirtualQuery first because mprotect does not tell which protection it replaces. Nothing is
 * cached: each query reads the list anew, and its answer can be outdated as soon as another thread
 * maps or unmaps memory.
 */
#include "shim/win32/page_protection.h"

#include "shim/win32/process.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace win32 {

namespace {

// One line of the list. end is exclusive, so adjoining mappings share that number without
// overlapping.
struct Mapping {
    uintptr_t start;
    uintptr_t end;
    bool read, write, execute;
    bool fileBacked;
};

// Reads /proc/self/maps with plain system calls and a fixed buffer, so it works on a crash
// path. Finds the mapping holding `address`, or the start of the next one.
bool FindMapping(uintptr_t address, Mapping* found, uintptr_t* nextStart) {
    int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[4096];
    char line[512];
    size_t lineLength = 0;
    bool hit = false;
    *nextStart = UINTPTR_MAX;
    auto parseLine = [&](const char* text, size_t length) {
        // "start-end perms offset dev inode path"
        size_t i = 0;
        // Reads lower-case hex digits from i on and leaves i at the first other character; false
        // when there was no digit. "1f-" gives 1 * 16 + 15 = 31 and stops at the dash.
        auto hex = [&](uintptr_t* value) {
            *value = 0;
            size_t begin = i;
            while (i < length) {
                char c = text[i];
                int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                if (digit < 0) break;
                *value = (*value << 4) | static_cast<uintptr_t>(digit);
                ++i;
            }
            return i > begin;
        };
        Mapping m{};
        // The last test makes sure that the space and the four permission characters are there
        // before they are read.
        if (!hex(&m.start) || i >= length || text[i++] != '-' || !hex(&m.end) || i + 5 > length) return;
        ++i; // space
        m.read = text[i] == 'r';
        m.write = text[i + 1] == 'w';
        m.execute = text[i + 2] == 'x';
        // Skip perms, offset, device and inode; a path follows for file mappings.
        int fields = 0;
        // Each turn steps over one field and the blanks after it. What remains is a path, nothing,
        // or a bracketed name such as [heap]; only a leading '/' counts as file backed.
        while (i < length && fields < 4) {
            while (i < length && text[i] != ' ') ++i;
            while (i < length && text[i] == ' ') ++i;
            ++fields;
        }
        m.fileBacked = i < length && text[i] == '/';
        if (address >= m.start && address < m.end) {
            *found = m;
            hit = true;
        } else if (m.start > address && m.start < *nextStart) {
            *nextStart = m.start;
        }
    };
    for (;;) {
        // A read may end in the middle of a line; line and lineLength carry that part over to the
        // next read.
        ssize_t got = read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t k = 0; k < got; ++k) {
            char c = buffer[k];
            if (c == '\n') {
                parseLine(line, lineLength);
                lineLength = 0;
            } else if (lineLength < sizeof(line)) {
                // Characters beyond 512 are dropped. The parsed fields come first, so a long path
                // loses only its tail.
                line[lineLength++] = c;
            }
        }
    }
    if (lineLength > 0) parseLine(line, lineLength);
    close(fd);
    return hit;
}

DWORD ProtectionOf(bool read, bool write, bool execute) {
    // Windows has no write-only protection, so write without read is reported as read-write, here
    // and in the plain case below.
    if (execute) return write ? PAGE_EXECUTE_READWRITE : (read ? PAGE_EXECUTE_READ : PAGE_EXECUTE);
    if (write) return PAGE_READWRITE;
    return read ? PAGE_READONLY : PAGE_NOACCESS;
}

bool SystemProtection(DWORD protect, int* prot) {
    switch (protect & 0xFF) {
    case PAGE_NOACCESS:
        *prot = PROT_NONE;
        return true;
    case PAGE_READONLY:
        *prot = PROT_READ;
        return true;
    case PAGE_READWRITE:
    // mprotect cannot ask for copy-on-write; whether writes stay private was settled when the
    // memory was mapped.
    case PAGE_WRITECOPY:
        *prot = PROT_READ | PROT_WRITE;
        return true;
    case PAGE_EXECUTE:
        *prot = PROT_EXEC;
        return true;
    case PAGE_EXECUTE_READ:
        *prot = PROT_READ | PROT_EXEC;
        return true;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
        *prot = PROT_READ | PROT_WRITE | PROT_EXEC;
        return true;
    default:
        return false;
    }
}

} // namespace

size_t PageSize() {
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t VirtualQuery(const void* address, MEMORY_BASIC_INFORMATION* info, size_t size) {
    if (info == nullptr || size < sizeof(MEMORY_BASIC_INFORMATION)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const uintptr_t page = PageSize();
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    // Rounds down to the page, whose size is a power of two: with 4096-byte pages 0x12345 becomes
    // 0x12000.
    const uintptr_t base = at & ~(page - 1);
    constexpr uintptr_t kUserEnd = uintptr_t{1} << 47;
    if (at >= kUserEnd) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Mapping mapping{};
    uintptr_t nextStart = UINTPTR_MAX;
    *info = MEMORY_BASIC_INFORMATION{};
    info->BaseAddress = reinterpret_cast<void*>(base);
    if (FindMapping(at, &mapping, &nextStart)) {
        DWORD protect = ProtectionOf(mapping.read, mapping.write, mapping.execute);
        info->AllocationBase = reinterpret_cast<void*>(mapping.start);
        // The list shows only present permissions, so this is the current protection and not the
        // one the memory was first mapped with.
        info->AllocationProtect = protect;
        // Counted from the queried page, not from the mapping's start, so base + RegionSize is the
        // next address to ask about when walking memory.
        info->RegionSize = mapping.end - base;
        info->State = MEM_COMMIT;
        info->Protect = protect;
        info->Type = mapping.fileBacked ? MEM_MAPPED : MEM_PRIVATE;
    } else {
        info->RegionSize = (nextStart == UINTPTR_MAX ? kUserEnd : nextStart) - base;
        info->State = MEM_FREE;
        info->Protect = PAGE_NOACCESS;
    }
    return sizeof(MEMORY_BASIC_INFORMATION);
}

BOOL VirtualProtect(void* address, size_t size, DWORD newProtect, DWORD* oldProtect) {
    if (oldProtect == nullptr) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    // mprotect has no one-shot guard pages, so the request is refused instead of being silently
    // dropped.
    if ((newProtect & PAGE_GUARD) != 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    int prot = 0;
    if (size == 0 || !SystemProtection(newProtect, &prot)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uintptr_t page = PageSize();
    const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(address) + size;
    // The sum wrapped around the top of the address space.
    if (last < first) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every page touched is changed whole: with 4096-byte pages, address 0x1234 and size 0x1000
    // give first 0x1000, last 0x2234 and end 0x3000, two pages.
    const uintptr_t end = (last + page - 1) & ~(page - 1);
    // Must come before mprotect, which overwrites the old protection. It describes the first page,
    // even when the range spans regions with different protections.
    MEMORY_BASIC_INFORMATION before;
    if (VirtualQuery(reinterpret_cast<void*>(first), &before, sizeof(before)) == 0 ||
        before.State == MEM_FREE) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    if (mprotect(reinterpret_cast<void*>(first), end - first, prot) != 0) {
        // ENOMEM means that part of the range is not mapped; EACCES that the mapping cannot have
        // this access, such as writing to a shared mapping of a file opened read-only.
        SetLastError(errno == ENOMEM ? ERROR_INVALID_ADDRESS
                                     : (errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    *oldProtect = before.Protect;
    return TRUE;
}

} // namespace win32
