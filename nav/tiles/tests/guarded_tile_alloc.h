// A tile-cache allocator for tests and fuzz targets of Detour's builder steps. The library is
// Debian's, not built with the sanitizers: guard bytes after every block it takes show, at the
// block's free, a write past the block's end.
#pragma once

#include <recastnavigation/DetourTileCacheBuilder.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

class GuardedTileAlloc final : public dtTileCacheAlloc {
public:
    /// Set once a freed block's guard bytes were written.
    bool damaged = false;

    void* alloc(const size_t size) override {
        auto* block = static_cast<uint8_t*>(std::malloc(size + kHead + kGuard));
        if (block == nullptr) return nullptr;
        std::memcpy(block, &size, sizeof size);
        std::memset(block + kHead + size, kFill, kGuard);
        return block + kHead;
    }
    void free(void* ptr) override {
        if (ptr == nullptr) return;
        uint8_t* block = static_cast<uint8_t*>(ptr) - kHead;
        size_t size;
        std::memcpy(&size, block, sizeof size);
        for (size_t i = 0; i < kGuard; ++i) damaged |= block[kHead + size + i] != kFill;
        std::free(block);
    }

private:
    static constexpr size_t kHead = 16;
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kFill = 0xCD;
};
