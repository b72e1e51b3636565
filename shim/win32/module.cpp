/*
 * Maps Windows library loading onto dlopen, dlsym and dlclose. LoadLibraryW converts the path to
 * UTF-8, has MapLibraryPath rewrite it, and returns the dlopen handle itself as the HMODULE, which
 * the other two calls pass straight back to the loader. Failures are reported through the last
 * error, and dlerror text is not read.
 */
#include "shim/win32/module.h"

#include "shim/win32/text_conversion.h"

#include <cstring>
#include <dlfcn.h>

namespace win32 {

namespace {

constexpr size_t kMaxLibraryPath = 4096;

bool EndsWithDll(const char* name, size_t length) {
    if (length < 4) return false;
    const char* ext = name + length - 4;
    // Setting bit 0x20 folds ASCII capitals to small letters, so ".DLL" matches too.
    return ext[0] == '.' && (ext[1] | 0x20) == 'd' && (ext[2] | 0x20) == 'l' && (ext[3] | 0x20) == 'l';
}

} // namespace

bool MapLibraryPath(const char* path, char* out, size_t size) {
    size_t length = std::strlen(path);
    const char* lastSeparator = nullptr;
    for (size_t i = 0; i < length; ++i) {
        if (path[i] == '\\' || path[i] == '/') lastSeparator = path + i;
    }
    size_t dirLength = lastSeparator != nullptr ? static_cast<size_t>(lastSeparator - path) + 1 : 0;
    const char* name = path + dirLength;
    size_t nameLength = length - dirLength;
    // A bare ".dll" has no stem to build a name from and is kept as it is.
    bool dll = EndsWithDll(name, nameLength) && nameLength > 4;
    // For "plugins\foo.dll" this is 8 + 3 + 3 + 3 = 17, the length of "plugins/libfoo.so". The
    // terminator is added in the check below, before anything is written to out.
    size_t needed = dll ? dirLength + 3 + (nameLength - 4) + 3 : length;
    if (needed + 1 > size) return false;
    for (size_t i = 0; i < dirLength; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
    char* cursor = out + dirLength;
    if (dll) {
        std::memcpy(cursor, "lib", 3);
        std::memcpy(cursor + 3, name, nameLength - 4);
        std::memcpy(cursor + 3 + (nameLength - 4), ".so", 3);
    } else {
        std::memcpy(cursor, name, nameLength);
    }
    out[needed] = '\0';
    return true;
}

HMODULE LoadLibraryW(const char16_t* path) {
    if (path == nullptr || path[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    char utf8[kMaxLibraryPath];
    if (WideCharToMultiByte(CP_UTF8, 0, path, -1, utf8, sizeof(utf8), nullptr, nullptr) == 0) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    char mapped[kMaxLibraryPath];
    if (!MapLibraryPath(utf8, mapped, sizeof(mapped))) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    // A name ending in a separator has no file part; dlopen must not guess one.
    size_t length = std::strlen(mapped);
    if (length == 0 || mapped[length - 1] == '/') {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // the library's symbols from resolving references in libraries loaded later.
    void* handle = dlopen(mapped, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return static_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    // The null check matters: glibc's dlsym takes a null handle as RTLD_DEFAULT and would search
    // the whole program.
    if (module == nullptr || name == nullptr) {
        SetLastError(module == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    void* symbol = dlsym(module, name);
    if (symbol == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module) {
    if (module == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The loader counts loads, so the library can be unmapped only after as many calls here as
    // there were successful loads.
    if (dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

} // namespace win32
