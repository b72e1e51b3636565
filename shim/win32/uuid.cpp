/*
 * Builds a UUID from sixteen bytes, taken either from the kernel or from one shared slot that a
 * test has filled, and stamps the version and variant bits over both sources alike.
 * InjectUuidBytes fills the slot and UuidCreate empties it, both under the slot's mutex. The
 * caller's UUID is written last, once the bytes are known to be there.
 */
#include "shim/win32/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace win32 {
namespace {

// One injected answer for tests, consumed by the next UuidCreate.
struct Injection {
    std::mutex mutex;
    bool pending = false;
    bool fail = false;
    uint8_t bytes[16] = {};
};

constinit Injection g_injection;

bool RandomBytes(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
        // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the
        // loop resumes at `done`.
        ssize_t n = getrandom(out + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

RPC_STATUS UuidCreate(UUID* uuid) {
    uint8_t bytes[16];
    bool ok;
    {
        std::lock_guard lock(g_injection.mutex);
        if (g_injection.pending) {
            g_injection.pending = false;
            ok = !g_injection.fail;
            std::memcpy(bytes, g_injection.bytes, sizeof bytes);
        } else {
            ok = RandomBytes(bytes, sizeof bytes);
        }
    }
    if (!ok) return RPC_S_UUID_NO_ADDRESS;
    UUID result;
    std::memcpy(&result, bytes, sizeof result);
    // The low 12 bits stay random: a Data3 of 0xABCD becomes 0x4BCD.
    result.Data3 = static_cast<uint16_t>((result.Data3 & 0x0FFF) | 0x4000);  // version 4
    result.Data4[0] = static_cast<uint8_t>((result.Data4[0] & 0x3F) | 0x80); // RFC 4122 variant
    *uuid = result;
    return RPC_S_OK;
}

void InjectUuidBytes(const uint8_t* bytes) {
    std::lock_guard lock(g_injection.mutex);
    g_injection.pending = true;
    g_injection.fail = bytes == nullptr;
    if (bytes != nullptr) std::memcpy(g_injection.bytes, bytes, sizeof g_injection.bytes);
}

} // namespace win32
