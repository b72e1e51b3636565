// A started kit over counting hooks, stopped in the program's order at the end of each test.
#pragma once

#include "shim/soundkit/bank_writer.h"
#include "shim/soundkit/soundkit.h"
#include "shim/soundkit/test_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace soundkit::testing {

// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 20
// bytes become 32. The block goes back through free, as in HookFree.
inline void* HookAlloc(size_t bytes) {
    return std::aligned_alloc(16, (bytes + 15) & ~size_t{15});
}
inline void HookFree(void* p) {
    std::free(p);
}

/// A bank block kept 16-byte aligned, as packages give them.
class AlignedBlock {
public:
    // `shift` moves the bytes off the 16-byte boundary for alignment tests. The two extra words
    // cover the rounding: 27 bytes with shift 4 need 31 bytes and get 31 / 16 + 2 = 3 words, or
    // 48.
    explicit AlignedBlock(const std::vector<uint8_t>& bytes, size_t shift = 0)
        : words_((bytes.size() + shift) / 16 + 2), size_(bytes.size()) {
        std::memcpy(data(shift), bytes.data(), bytes.size());
        shift_ = shift;
    }
    const void* data() const { return reinterpret_cast<const uint8_t*>(words_.data()) + shift_; }
    uint32_t size() const { return static_cast<uint32_t>(size_); }

private:
    void* data(size_t shift) { return reinterpret_cast<uint8_t*>(words_.data()) + shift; }
    struct alignas(16) Word {
        uint8_t b[16];
    };
    std::vector<Word> words_;
    size_t size_;
    size_t shift_ = 0;
};

class KitTest : public ::testing::Test {
protected:
    // The order matters: the stream manager needs the memory manager, and Init needs both.
    void Start(bool renderThread = false) {
        MemorySettings memory;
        memory.hooks = {HookAlloc, HookFree, HookAlloc, HookFree};
        ASSERT_EQ(MemoryInit(memory), kSuccess);
        ASSERT_TRUE(StreamMgr::Create(StreamMgrSettings{}));
        InitSettings init;
        PlatformInitSettings platform;
        platform.renderThread = renderThread;
        ASSERT_EQ(Init(init, platform), kSuccess);
        // A failed ASSERT above returns early, so this stays false and TearDown skips the
        // shutdown.
        started_ = true;
    }
    void SetUp() override {
        test::ClearCallLog();
        Start();
    }
    void TearDown() override {
        if (!started_) return;
        // Pending callbacks write into this fixture through the cookie, so they must finish before
        // it goes away.
        test::Drain();
        UnregisterAllGameObj();
        Term();
        StreamMgr::Destroy();
        MemoryTerm();
        EXPECT_EQ(test::LiveHookBytes(), 0u);
        // The faults are not tied to a fixture, so one left armed would reach the next test.
        test::RefusePosts(false);
        test::RefuseBankLoads(0);
        test::FailBankCallbacks(0);
        test::FailBankUnloads(0);
    }

    /// Loads `bank` and waits for its callback; answers the callback's result.
    Result Load(const AlignedBlock& bank) {
        BankId id = 0;
        // Preset to a failure, so a callback that never comes cannot pass for success. A refusal
        // by LoadBank itself is returned directly, without waiting.
        result_ = kInvalidParameter;
        const Result queued = LoadBank(bank.data(), bank.size(), OnBank, this, id);
        if (queued != kSuccess) return queued;
        test::Drain();
        return result_;
    }
    Result Unload(const AlignedBlock& bank, BankId id) {
        result_ = kInvalidParameter;
        const Result queued = UnloadBank(id, bank.data(), OnBank, this);
        if (queued != kSuccess) return queued;
        test::Drain();
        return result_;
    }
    static void OnBank(BankId, const void*, Result result, PoolId, void* cookie) {
        static_cast<KitTest*>(cookie)->result_ = result;
    }

    bool started_ = false;
    Result result_ = kInvalidParameter;
};

} // namespace soundkit::testing
