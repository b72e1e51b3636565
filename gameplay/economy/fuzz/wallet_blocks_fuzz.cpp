// Saved wallet blocks restored over a fixed economy (wallet_fuzz_economy.h): truncations,
// negative and huge counts, unknown names, duplicate rune ids, predefined indices and exhausted
// pools come from the input. What the restore left is written, reset, restored again and
// written again: both writes must match, and the pools must be back where the first restore
// left them.
#include "core/system/debug_output.h"
#include "gameplay/economy/fuzz/wallet_fuzz_economy.h"
#include "gameplay/economy/runes.h"
#include "gameplay/economy/wallet_save.h"

#include <cstdlib>
#include <vector>

namespace {

void PoolUse(int32_t use[4]) {
    Runes_PoolUse(&use[0], &use[1], &use[2], &use[3]);
}

} // namespace

// Built before the first input, so that its tables are not taken for a leak of one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tb::SetDebugSink([](const char*) {}); // refusals are expected here
    walletfuzz::Economy();
    std::atexit([] { delete walletfuzz::Economy(); }); // the economy stopped before the leak check
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 15)) return 0;
    walletfuzz::Economy();
    ResourceWallet::ResetAll();
    Runes_SetNextId(0);
    Wallets_Restore(data, uint32_t(size));
    for (int32_t w = 0; w < ResourceWallet::Count(); ++w)
        if (ResourceWallet::At(w)->restoring != 0) std::abort();
    int32_t use[4], useAfter[4];
    PoolUse(use);
    const std::vector<uint8_t> first = walletfuzz::WriteAll();
    ResourceWallet::ResetAll();
    if (!Wallets_Restore(first.data(), uint32_t(first.size()))) std::abort();
    if (walletfuzz::WriteAll() != first) std::abort();
    PoolUse(useAfter);
    for (int i = 0; i < 4; ++i)
        if (useAfter[i] != use[i]) std::abort();
    return 0;
}
