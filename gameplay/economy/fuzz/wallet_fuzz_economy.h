// The economy wallet_blocks_fuzz restores over and its seeds are written from: three saved
// wallets and one never saved, resources (one capped), recipes, a predefined rune and rune pools
// of five. Header only.
#pragma once

#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "gameplay/economy/wallet_save.h"

#include <cstdlib>
#include <vector>

namespace walletfuzz {

inline economytest::EconomyFixture* Economy() {
    static economytest::EconomyFixture* f = [] {
        auto* fixture = new economytest::EconomyFixture();
        fixture->Resource("Ore", 50);
        fixture->Resource("Gem");
        fixture->Resource("Dust");
        fixture->Recipe("R_Blade", {}, {});
        fixture->Recipe("R_Shield", {}, {});
        fixture->Wallet("HERO", true, false, true, kSaveAll);
        fixture->Wallet("CAMP", true, false, true, kSaveCheckpointOnly);
        fixture->Wallet("SON", false, false, true, kSaveAll);
        fixture->Wallet("SHOP", true, false, true, kNoSave);
        fixture->RuneRoll("RR_Fixed", "Socket", {{fixture->ImprovementEntry(1, "Speed", 1.0f, 1.0f)}}, {}, 0);
        fixture->RuneRoll("RR_Free", "Socket",
                          {{fixture->PerkEntry(1, 3, {11})}, {fixture->ImprovementEntry(1, "Speed", 1, 2)}},
                          {{1, 9}});
        fixture->runeCapacity = 5;
        if (!fixture->Install()) std::abort();
        return fixture;
    }();
    return f;
}

/// The blocks of both save kinds, one after the other.
inline std::vector<uint8_t> WriteAll() {
    std::vector<uint8_t> out(1 << 16);
    uint32_t used = 0;
    for (int32_t kind : {kWalletSaveAll, kWalletSaveCheckpoint}) {
        const uint32_t n = Wallets_WriteSaveBlocks(out.data() + used, uint32_t(out.size()) - used, kind);
        if (n > out.size() - used) std::abort();
        used += n;
    }
    out.resize(used);
    return out;
}

} // namespace walletfuzz
