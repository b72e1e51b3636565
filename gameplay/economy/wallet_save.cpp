#include "gameplay/economy/wallet_save.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/runes.h"
#include "ui/ui_notification.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

namespace {

template <class T> T BlockLoad(const uint8_t* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <class T> void BlockStore(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

bool Selected(const ResourceWallet& wallet, int32_t kind) {
    const uint8_t option = wallet.description->SaveOption;
    return (kind == kWalletSaveAll && option == kSaveAll) ||
           (kind == kWalletSaveCheckpoint && option == kSaveCheckpointOnly);
}

template <class F> void ForEachRuneOf(const ResourceWallet& wallet, F&& f) {
    const RuneLinks* head = &wallet.runes;
    for (RuneLinks* at = head->next; at != nullptr && at != head;) {
        RuneLinks* next = at->next;
        f(reinterpret_cast<Rune*>(at));
        at = next;
    }
}

// The block at `data` checked whole: its length (0 when malformed).
uint32_t BlockLength(const uint8_t* data, uint32_t length) {
    if (length < kWalletBlockHeader) return 0;
    const int32_t r = BlockLoad<int32_t>(data + 8), c = BlockLoad<int32_t>(data + 12),
                  u = BlockLoad<int32_t>(data + 16);
    if (r < 0 || c < 0 || u < 0) return 0;
    const uint64_t entries = 16 * uint64_t(r) + 8 * uint64_t(c);
    if (entries > length - kWalletBlockHeader) return 0;
    uint32_t at = kWalletBlockHeader + uint32_t(entries);
    for (int32_t i = 0; i < u; ++i) {
        const uint32_t size = Rune_SaveRecordLength(data + at, length - at);
        if (size == 0) return 0;
        at += size;
    }
    return at;
}

// Word `w` of a wallet's bit set, the bits past `bits` cleared.
uint32_t BitWord(const uint32_t* words, uint32_t bits, uint32_t w) {
    uint32_t word = std::atomic_ref<const uint32_t>(words[w]).load(std::memory_order_relaxed);
    if ((w + 1) * 32 > bits) word &= (1u << (bits % 32)) - 1;
    return word;
}
uint32_t BitCount(const uint32_t* words, uint32_t bits) {
    uint32_t count = 0;
    for (uint32_t w = 0; w < (bits + 31) / 32; ++w) count += uint32_t(std::popcount(BitWord(words, bits, w)));
    return count;
}

} // namespace

uint32_t ResourceWallet::WriteSaveBlock(uint8_t* out, uint32_t capacity) const {
    // The set bits are walked a word at a time. The entries stop at the counts taken first, and
    // any left short are hash 0 (skipped when read), so the block always holds its counts. The
    // entries go first, then each rune record as it fits; U is filled in after them.
    const uint32_t r = BitCount(owned, ownedBits), c = BitCount(knownRecipes, recipeBits);
    const uint64_t entriesEnd = 12 + 16 * uint64_t(r) + 8 * uint64_t(c);
    const bool entriesFit = out != nullptr && entriesEnd <= capacity;
    if (entriesFit) {
        // Held in locals: the byte stores below could alias the members, which would be read
        // again after each one.
        const ResourceRecord* const resourceRecords = records;
        const uint32_t* const ownedWords = owned;
        uint8_t* at = out + 12;
        uint32_t written = 0;
        for (uint32_t w = 0; w < (ownedBits + 31) / 32 && written < r; ++w)
            for (uint32_t bits = BitWord(ownedWords, ownedBits, w); bits != 0 && written < r;
                 bits &= bits - 1, ++written) {
                const ResourceRecord& record = resourceRecords[w * 32 + uint32_t(std::countr_zero(bits))];
                BlockStore(at, record.nameHash);
                BlockStore(at + 8, record.Amount());
                BlockStore(at + 12, record.acquisitionOrder);
                at += 16;
            }
        uint8_t* recipes = out + 12 + 16 * uint64_t(r);
        std::memset(at, 0, size_t(recipes - at)); // entries of hash 0 read back as skipped
        at = recipes;
        written = 0;
        // A known bit is below the recipe count, so the records are indexed directly.
        const RecipeRecord* recipeRecords = c > 0 ? Economy_Recipe(0) : nullptr;
        for (uint32_t w = 0; w < (recipeBits + 31) / 32 && written < c; ++w)
            for (uint32_t bits = BitWord(knownRecipes, recipeBits, w); bits != 0 && written < c;
                 bits &= bits - 1, ++written) {
                BlockStore(at, recipeRecords[w * 32 + uint32_t(std::countr_zero(bits))].nameHash);
                at += 8;
            }
        std::memset(at, 0, size_t(out + entriesEnd - at));
        BlockStore(out, int32_t(r));
        BlockStore(out + 4, int32_t(c));
    }
    uint64_t size = entriesEnd;
    int32_t u = 0;
    ForEachRuneOf(*this, [&](Rune* rune) {
        const bool fits = entriesFit && size <= capacity;
        size += rune->WriteSaveRecord(fits ? out + size : nullptr, fits ? capacity - uint32_t(size) : 0);
        ++u;
    });
    if (entriesFit) BlockStore(out + 8, u);
    return size > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

void ResourceWallet::RestoreResources(const uint8_t* entries, int32_t resourceCount, int32_t recipeCount) {
    const ResourceChangeContext context{kChangeAcquired, "RestoreWalletResources", "RestoreState", nullptr};
    // Entries are written in index order: while the id index agrees with the records, the record
    // after the last one found is tried by its hash before the index is searched.
    const bool resourcesAgree = Economy_ResourceIndexAgrees();
    int32_t next = 0;
    for (int32_t i = 0; i < resourceCount; ++i, entries += 16) {
        const uint64_t hash = BlockLoad<uint64_t>(entries);
        int32_t index = next;
        if (!(resourcesAgree && next < recordCount && records[next].nameHash == hash) &&
            (!Resources_FindIndex(hash, &index) || index < 0 || index >= recordCount))
            continue;
        next = index + 1;
        if (ChangeAmount(index, BlockLoad<int32_t>(entries + 8), false, &context, true))
            records[index].acquisitionOrder = BlockLoad<int32_t>(entries + 12);
    }
    const bool recipesAgree = Economy_RecipeIndexAgrees();
    next = 0;
    for (int32_t i = 0; i < recipeCount; ++i, entries += 8) {
        const uint64_t hash = BlockLoad<uint64_t>(entries);
        const RecipeRecord* guess = recipesAgree ? Economy_Recipe(next) : nullptr;
        int32_t index = next;
        if ((guess == nullptr || guess->nameHash != hash) && !Recipes_FindIndex(hash, &index)) continue;
        next = index + 1;
        AddRecipe(index);
    }
}

uint32_t Wallets_WriteSaveBlocks(uint8_t* out, uint32_t capacity, int32_t kind) {
    uint64_t used = 0;
    bool fits = true;
    for (int32_t w = 0; w < ResourceWallet::Count(); ++w) {
        const ResourceWallet& wallet = *ResourceWallet::At(w);
        if (!Selected(wallet, kind)) continue;
        const uint32_t room = fits && used + 8 <= capacity ? capacity - uint32_t(used) - 8 : 0;
        const uint32_t size = wallet.WriteSaveBlock(fits ? out + used + 8 : nullptr, room);
        if (size > room) fits = false;
        if (fits) BlockStore(out + used, wallet.description->Name);
        used += 8 + uint64_t(size);
    }
    // A block that did not fit leaves `used` past `capacity`.
    return used > UINT32_MAX ? UINT32_MAX : uint32_t(used);
}

bool Wallets_Restore(const uint8_t* data, uint32_t length) {
    uint32_t at = 0;
    while (at < length) {
        const uint32_t size = BlockLength(data + at, length - at);
        if (size == 0) {
            tb::DebugPrintf(
                "Wallets: a saved wallet block at byte %u of %u is malformed; the restore stops\n", at,
                length);
            return false;
        }
        const uint8_t* block = data + at;
        at += size;
        ResourceWallet* wallet = ResourceWallet::FindByName(BlockLoad<uint64_t>(block));
        // A wallet no longer in the data is skipped whole (its runes are not made); one that is
        // never saved keeps what it has.
        if (wallet == nullptr || wallet->description->SaveOption == kNoSave) continue;
        const int32_t r = BlockLoad<int32_t>(block + 8), c = BlockLoad<int32_t>(block + 12),
                      u = BlockLoad<int32_t>(block + 16);
        // Active runes give their perks and improvements back first, so a rune restored active
        // counts once.
        ForEachRuneOf(*wallet, [](Rune* rune) { rune->Deactivate(); });
        wallet->restoring = 1;
        wallet->Reset();
        wallet->RestoreResources(block + kWalletBlockHeader, r, c);
        uint32_t rune = kWalletBlockHeader + 16 * uint32_t(r) + 8 * uint32_t(c);
        for (int32_t i = 0; i < u; ++i) {
            Rune* restored = nullptr;
            rune += Rune::ReadSaveRecord(block + rune, size - rune, &restored);
            if (restored == nullptr || wallet->AddRune(restored, true)) continue;
            tb::DebugPrintf("Wallets: the saved rune %u is already listed; skipped\n", restored->id);
            restored->Deactivate();
            restored->Release();
        }
        wallet->restoring = 0;
    }
    return true;
}
