// Version resources: the layer's block is its own fixed layout (the fixed information, one
// translation, a small table of string values), queried by the Windows sub-block paths.
#include "shim/win32/version.h"

#include "shim/win32/text_conversion.h" // ERROR_INSUFFICIENT_BUFFER

#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

namespace win32 {

namespace {

constexpr uint32_t kBlockMagic = 0x53525657; // "WVRS"
constexpr size_t kPathSize = 4096;

// Callers receive this struct byte for byte, so it holds its strings inline and contains no
// pointers; a copy stays valid after the resource is detached. `codePage` has to follow `language`
// directly, because the translation query hands out both as one 4-byte value.
struct VersionBlock {
    uint32_t magic;
    uint32_t size;
    VS_FIXEDFILEINFO fixed;
    WORD language;
    WORD codePage;
    uint32_t stringCount;
    struct {
        char name[64];
        char value[256];
    } strings[8];
};

// Guards the path, the block and the attached flag below. VerQueryValueA does not take it, since
// it reads the caller's copy.
std::mutex g_lock;
char g_path[kPathSize] = {};
VersionBlock g_block = {};
bool g_attached = false;

bool CopyText(char* out, size_t size, const char* text) {
    // Text that does not fit with its terminator is refused, not cut: a 64-byte field takes 63
    // characters. strnlen stops at `size`, so longer text is not scanned to its end.
    if (text == nullptr || strnlen(text, size) >= size) return false;
    std::strcpy(out, text);
    return true;
}

bool Matches(const char* file) {
    return g_attached && file != nullptr && std::strcmp(file, g_path) == 0;
}

} // namespace

void SetFileVersionResource(const char* path, const VersionResource* resource) {
    std::lock_guard guard(g_lock);
    // Cleared before the arguments are looked at, so a null, missing or too long path also ends
    // the previous attachment.
    g_attached = false;
    if (resource == nullptr || !CopyText(g_path, sizeof g_path, path)) return;
    g_block = VersionBlock{};
    g_block.magic = kBlockMagic;
    g_block.size = sizeof(VersionBlock);
    g_block.fixed = resource->fixed;
    g_block.language = resource->language;
    g_block.codePage = resource->codePage;
    for (uint32_t i = 0; i < resource->stringCount && i < 8; ++i) {
        // The target slot follows the number of accepted entries, not `i`. If the second of three
        // entries is too long, the first and third land in slots 0 and 1, and the refused slot is
        // overwritten.
        auto& entry = g_block.strings[g_block.stringCount];
        if (CopyText(entry.name, sizeof entry.name, resource->strings[i].name) &&
            CopyText(entry.value, sizeof entry.value, resource->strings[i].value))
            ++g_block.stringCount;
    }
    g_attached = true;
}

DWORD GetFileVersionInfoSizeA(const char* file, DWORD* handle) {
    if (handle != nullptr) *handle = 0;
    std::lock_guard guard(g_lock);
    if (!Matches(file)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    return sizeof(VersionBlock);
}

BOOL GetFileVersionInfoA(const char* file, DWORD, DWORD length, void* data) {
    std::lock_guard guard(g_lock);
    if (!Matches(file)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // `length` must cover the whole block; a shorter buffer gets no partial copy.
    if (data == nullptr || length < sizeof(VersionBlock)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, &g_block, sizeof(VersionBlock));
    return TRUE;
}

BOOL VerQueryValueA(const void* block, const char* subBlock, void** buffer, UINT* length) {
    auto* version = static_cast<const VersionBlock*>(block);
    // The magic number tells a block filled by GetFileVersionInfoA from other memory; it is read
    // from the caller's buffer, so that buffer must hold at least these four bytes.
    if (version == nullptr || version->magic != kBlockMagic || subBlock == nullptr || buffer == nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    auto answer = [&](const void* value, size_t size) {
        *buffer = const_cast<void*>(value);
        if (length != nullptr) *length = static_cast<UINT>(size);
        return TRUE;
    };
    if (std::strcmp(subBlock, "\\") == 0) return answer(&version->fixed, sizeof version->fixed);
    if (strcasecmp(subBlock, "\\VarFileInfo\\Translation") == 0) return answer(&version->language, 4);
    constexpr char kStrings[] = "\\StringFileInfo\\";
    if (strncasecmp(subBlock, kStrings, sizeof kStrings - 1) == 0) {
        char table[9];
        // Language 0x0409 with code page 0x04B0 gives "040904b0", and the comparison below also
        // accepts upper-case digits.
        std::snprintf(table, sizeof table, "%04x%04x", version->language, version->codePage);
        const char* rest = subBlock + sizeof kStrings - 1;
        // Eight matching digits prove that `rest` has at least eight characters, so reading
        // rest[8] stays within the string. The value name starts right after that backslash, at
        // rest + 9.
        if (strncasecmp(rest, table, 8) == 0 && rest[8] == '\\') {
            for (uint32_t i = 0; i < version->stringCount && i < 8; ++i)
                if (std::strcmp(version->strings[i].name, rest + 9) == 0)
                    return answer(version->strings[i].value, std::strlen(version->strings[i].value) + 1);
        }
    }
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
}

} // namespace win32
