// Seeds of economy_data_fuzz: the fixture's tables laid out in a block, their pointers turned
// into the block's fix-up words (top byte 0xA5, low 32 bits the offset), and 64 bytes of
// operations after them. Writes "<folder>/fixture" and "<folder>/small".
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/fuzz/wallet_fuzz_economy.h"
#include "gameplay/economy/runes.h"
#include "gameplay/economy/tests/economy_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The fixture builds its tables in here with real pointers. The alignment puts 8-byte fields on
// the word boundaries that the pointer scan steps through.
alignas(16) uint8_t g_arena[1 << 16];

// Builds the same core economy for both seeds; full adds more component kinds, a recipe that
// yields a rune, a fixed rune roll and a loop in the loot tree.
void Fill(economytest::EconomyFixture& f, bool full) {
    for (const char* flag : {"Dummy", "Son", "Rare"}) f.Flag(flag);
    f.AllComponentTypes();
    f.Resource("Shard", -1, {"Rare"});
    auto* threshold = f.Component<dc::tAddResourceAtThreshold>("RC_AddResourceAtThreshold");
    threshold->ResourceName = StringHash64NoCase("Gem");
    threshold->Threshold = 10;
    threshold->Amount = 1;
    f.Resource("Gem", 5);
    f.Resource("RuneDust", -1);
    if (full) {
        f.Resource("Tonic", -1, {"Son"});
        f.Component<dc::tIncrementXP>("RC_IncrementXP");
        f.Resource("Axe", 1);
        f.Component<dc::tNotifyPickup>("RC_NotifyPickup")->PickupName = f.Text("Axe");
        f.Resource("Token", -1, {"Dummy"});
    }
    f.Recipe("R_Gem", {f.Item(kRecipeItemResource, "Shard", 3)}, {f.Item(kRecipeItemResource, "Gem", 1)});
    // One list names the rune itself, the other 5 RuneDust; the RR_Basic roll below refers to this
    // recipe by name.
    f.Recipe("R_Sell", {f.Item(kRecipeItemRuneSelf, "", 1)}, {f.Item(kRecipeItemResource, "RuneDust", 5)});
    if (full)
        f.Recipe("R_Rune", {f.Item(kRecipeItemRecipe, "R_Gem", 1, false)},
                 {f.Item(kRecipeItemRuneCreator, "RR_Basic", 1), f.Item(kRecipeItemRecipe, "R_Gem", 1)});
    f.Wallet("HERO");
    f.Wallet("VENDOR", false, true, false);
    f.Wallet("TEMP", false, false, false, kNoSave);
    f.RuneRoll("RR_Basic", "Socket",
               {{f.FlagsEntry(1, {"Rare"}), f.PerkEntry(3, 2, {11, 12})},
                {f.ImprovementEntry(2, "Strength", 1.0f, 4.0f, true, {21}), f.FlagsEntry(0)}},
               {{1, 500}, {2, 501}}, -1, "R_Sell");
    if (full) f.RuneRoll("RR_Fixed", "Socket", {{f.ImprovementEntry(1, "Speed", 0.5f, 0.5f)}}, {}, 0);
    f.Telemetry("HERO", kTelemetryByName, "gems", "Gem");
    // A loot tree: a root with a child that loops back, rolls naming awards of every kind.
    auto* root = f.Condition("LC_Root", 0);
    auto* child = f.Condition<dc::tWalletResourceCondition>("LC_Child", 8, "WalletResource", 5);
    child->Wallet = StringHash64NoCase("HERO");
    child->Resource = StringHash64NoCase("Shard");
    f.Child(root, child);
    if (full) f.Child(child, root);
    // Awards are named by hash, so they can be built further down, after the rolls that use them.
    f.Roll(root, 3, f.Hashes({"A_Gem", "A_Recipe"}), f.Hashes({"A_Rune"}));
    f.Roll(child, -2, f.Hashes({"A_Xp", "A_Prop", "A_Chest"}));
    // LC_Missing is defined nowhere here, so the set holds a name that leads to no condition.
    f.ConditionSet("LS_All", {"LC_Root", "LC_Child", "LC_Missing"});
    f.LootZone("LZ_Here", {"Zez100_Uzazi"});
    auto* gem = f.Award<dc::tCollectibleAward>("A_Gem", 1, "Gem");
    gem->Amount = f.Range(1, 3);
    f.Award<dc::tCollectibleAward>("A_Recipe", 1, "R_Gem")->CollectibleType = 1;
    f.Award<dc::tCollectibleAward>("A_Rune", 1, "RR_Basic")->CollectibleType = 2;
    auto* xp = f.Award<dc::tXPAward>("A_Xp", 2, "Shard");
    xp->BoolIncrementResource = 1;
    xp->Amount = f.Fixed(4);
    f.Award<dc::tPropAward>("A_Prop", 0, "goProp");
    f.Award<dc::tInteractAward>("A_Chest", 3, "GO_LootChest")->HookName = f.Text("");
    f.Finish();
}

bool Write(const std::string& path, bool full) {
    economytest::EconomyFixture f(g_arena, sizeof(g_arena));
    Fill(f, full);
    const size_t used = f.Used();
    std::vector<uint8_t> out(g_arena, g_arena + used);
    const uintptr_t base = reinterpret_cast<uintptr_t>(g_arena);
    for (size_t at = 0; at + 8 <= used; at += 8) {
        uint64_t word;
        std::memcpy(&word, out.data() + at, 8);
        // A word counts as a pointer when its value lies inside the used part of the arena. One
        // pointing 0x78 bytes in becomes 0xA500000000000078, which no longer depends on where the
        // arena was loaded. Offsets stay below 65536 and so fit the low 32 bits.
        if (word >= base && word < base + used) {
            word = (uint64_t(0xA5) << 56) | (word - base);
            std::memcpy(out.data() + at, &word, 8);
        }
    }
    // These become the operations, as the fuzzer reads the last 64 bytes. The odd factor makes all
    // of them differ, and every fourth one picks a kind: 11, 159, 51 and 199 modulo 11 start the
    // run with an amount change, a rune roll, a listing and a removal.
    for (int i = 0; i < 64; ++i) out.push_back(uint8_t(i * 37 + 11));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // The close stands first so that it happens even after a short write; it also flushes, so its
    // own failure counts as a failed seed.
    return std::fclose(file) == 0 && ok;
}

} // namespace

// wallet_blocks_fuzz's seed: every wallet of its economy holding resources, a recipe and runes.
bool WriteWallets(const std::string& path) {
    // Called for its effect: the economy has to be running before the wallets are counted and
    // filled.
    walletfuzz::Economy();
    const ResourceChangeContext why{0, "Seed", "Seed", nullptr};
    for (int32_t w = 0; w < ResourceWallet::Count(); ++w) {
        ResourceWallet& wallet = *ResourceWallet::At(w);
        // Asks for amounts of 0, 2 and 4, so the first resource is changed by nothing.
        for (int32_t r = 0; r < 3; ++r) wallet.ChangeAmount(r, 2 * r, false, &why, true);
        wallet.AddRecipe(w % 2);
        Rune* rune = nullptr;
        if (RuneRolls_GenerateRune(StringHash64NoCase("RR_Free"), &rune) && !wallet.AddRune(rune, false))
            rune->Release();
    }
    ResourceWallet::At(0)->AddRune(Runes_Predefined(0), true);
    // Taken before the economy is deleted; the bytes are a copy of their own and can be written to
    // disk afterwards.
    const std::vector<uint8_t> blocks = walletfuzz::WriteAll();
    delete walletfuzz::Economy(); // stops the economy
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(blocks.data(), 1, blocks.size(), file) == blocks.size();
    return std::fclose(file) == 0 && written;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: economy_fuzz_seeds [wallets] <folder>\n");
        return 2;
    }
    // Only with a folder after it is "wallets" a command; as the sole argument it is taken as the
    // folder's name.
    if (argc == 3 && std::string(argv[1]) == "wallets")
        return WriteWallets(std::string(argv[2]) + "/wallets") ? 0 : 1;
    const std::string folder = argv[1];
    // The small seed is not attempted when the first one fails, and either failure gives exit code
    // 1.
    return Write(folder + "/fixture", true) && Write(folder + "/small", false) ? 0 : 1;
}
