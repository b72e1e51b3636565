#include "core/reflection/owned_strings.h"

#include "core/system/debug_output.h"
#include "core/threads/spin_lock.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

// The registry's own allocation: the standard allocator until the engine gives the registry a
// heap of its own. Never the instance's heap (see the header).
char* OwnedString_Allocate(size_t size) {
    return static_cast<char*>(std::malloc(size));
}

void OwnedString_Free(char* text) {
    std::free(text);
}

// Ordered by address so that an instance's range is released in one walk.
using OwnedStringMap = std::map<uintptr_t, char*>;

constinit sysSpinLock g_ownedStringLock = 0;
constinit OwnedStringMap* g_ownedStrings WYRM_GUARDED_BY(g_ownedStringLock) = nullptr; // created on first use

OwnedStringMap& OwnedStringRegistry() WYRM_REQUIRES(g_ownedStringLock) {
    if (g_ownedStrings == nullptr) g_ownedStrings = new OwnedStringMap;
    return *g_ownedStrings;
}

} // namespace

bool Field_SetOwnedString(void* storage, const char* text) {
    if (text == nullptr) text = "";
    const size_t size = std::strlen(text) + 1;
    char* copy = OwnedString_Allocate(size);
    if (copy == nullptr) {
        tb::DebugPrintf("Field_SetOwnedString: out of memory for %zu bytes\n", size);
        return false;
    }
    std::memcpy(copy, text, size);

    char* previous = nullptr;
    {
        ScopedSpinLock lock(&g_ownedStringLock, LockRank::kOwnedStrings);
        char*& slot = OwnedStringRegistry()[reinterpret_cast<uintptr_t>(storage)];
        previous = slot;
        slot = copy;
    }
    std::memcpy(storage, &copy, sizeof(copy));
    OwnedString_Free(previous);
    return true;
}

size_t Field_ReleaseOwnedStrings(const void* begin, size_t size) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin);
    size_t released = 0;
    ScopedSpinLock lock(&g_ownedStringLock, LockRank::kOwnedStrings);
    if (g_ownedStrings == nullptr || size == 0) return 0;
    auto it = g_ownedStrings->lower_bound(first);
    while (it != g_ownedStrings->end() && it->first - first < size) {
        OwnedString_Free(it->second);
        it = g_ownedStrings->erase(it);
        ++released;
    }
    return released;
}

size_t Field_OwnedStringCount() {
    ScopedSpinLock lock(&g_ownedStringLock, LockRank::kOwnedStrings);
    return g_ownedStrings == nullptr ? 0 : g_ownedStrings->size();
}
