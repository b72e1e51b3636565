// Controller layouts from a "ControllerConfigs" block built in memory as a loaded package holds
// it (absolute pointers inside the package data).
#include "framework/schema/schema_types.h"
#include "platform/input/tests/pad_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using padtest::Buttons;
using padtest::FakePad;

// One layout to write into the block. Each mapping sends a physical control to the slot it reads
// in: {kPadCross, kPadCircle} makes a press of cross read as circle.
struct LayoutRow {
    int8_t id;
    const char* name;
    std::vector<std::pair<uint8_t, uint8_t>> mappings; // (control, slot)
};

/// A package data block: the configs record, a two-slot map (combat at the root, interact-evade
/// as its smaller child), two layout lists, the layouts, their mappings and names.
class ConfigBlock {
public:
    // The buffer gets its full size before the first pointer is written: the stored pointers are
    // absolute, and a later reallocation would leave them dangling. For the same reason a copied
    // ConfigBlock would still point into its source, while returning one by value keeps the same
    // buffer.
    ConfigBlock(const std::vector<LayoutRow>& interactEvade, const std::vector<LayoutRow>& combat) {
        bytes_.assign(4096, 0);
        const size_t configs = Take(sizeof(dc::tControllerConfigs));
        // Two 16-byte map slots: the list pointer at offset 0 and the one-byte key at offset 8.
        // The remaining bytes stay zero.
        const size_t slots = Take(32);
        // Combat is laid out first, so firstName belongs to combat's layout 0 and the
        // interact-evade data lies behind all of combat's. The truncated-package case depends on
        // this order.
        PutPointer(slots + 0, List(combat));
        bytes_[slots + 8] = kCC_Combat;
        PutPointer(slots + 16, List(interactEvade));
        bytes_[slots + 24] = kCC_InteractEvade;
        PutArray(configs, slots, 2);
    }
    const uint8_t* Data() const { return bytes_.data(); }
    uint8_t* At(size_t offset) { return bytes_.data() + offset; }
    uint64_t Size() const { return bytes_.size(); }
    void Install() const { ControllerConfigs_Set(Data(), Data(), Size()); }
    size_t firstMapping = 0; // offset of the first layout's mappings
    // Offset of the first layout's name, set once by List. 0 can mean "not set yet" because the
    // configs record already occupies offset 0.
    size_t firstName = 0;

private:
    // Hands out consecutive ranges and rounds the next offset up to 8, so pointers stored at a
    // returned offset are aligned within the block. "Classic" with its terminator takes 8 bytes,
    // "Standard" needs 9 and takes 16. Nothing checks the 4096-byte limit, so larger sample data
    // needs a larger buffer.
    size_t Take(size_t size) {
        const size_t at = next_;
        next_ = (next_ + size + 7) & ~size_t{7};
        return at;
    }
    void PutPointer(size_t at, size_t target) {
        const uint8_t* pointer = bytes_.data() + target;
        std::memcpy(&bytes_[at], &pointer, sizeof pointer);
    }
    // An array field is a pointer followed by a 32-bit element count at offset 8; the case with
    // the oversized count overwrites exactly that count.
    void PutArray(size_t at, size_t target, uint32_t count) {
        PutPointer(at, target);
        std::memcpy(&bytes_[at + 8], &count, sizeof count);
    }
    size_t List(const std::vector<LayoutRow>& layouts) {
        const size_t list = Take(sizeof(dc::tControllerLayoutList));
        const size_t pointers = Take(8 * layouts.size());
        PutArray(list, pointers, static_cast<uint32_t>(layouts.size()));
        for (size_t i = 0; i < layouts.size(); ++i) {
            const size_t layout = Take(sizeof(dc::tControllerLayout));
            PutPointer(pointers + 8 * i, layout);
            // The name is taken directly after its layout record. A test steps back from firstName
            // by the record's size to find the record, so nothing may be taken between the two.
            const size_t name = Take(std::strlen(layouts[i].name) + 1);
            std::memcpy(&bytes_[name], layouts[i].name, std::strlen(layouts[i].name) + 1);
            PutPointer(layout + offsetof(dc::tControllerLayout, Name), name);
            bytes_[layout + offsetof(dc::tControllerLayout, Id)] = static_cast<uint8_t>(layouts[i].id);
            // The extra byte gives a layout without mappings room of its own, so its pointer is
            // still a distinct address inside the block.
            const size_t mappings = Take(2 * layouts[i].mappings.size() + 1);
            for (size_t m = 0; m < layouts[i].mappings.size(); ++m) {
                bytes_[mappings + 2 * m] = layouts[i].mappings[m].first;
                bytes_[mappings + 2 * m + 1] = layouts[i].mappings[m].second;
            }
            PutArray(layout + offsetof(dc::tControllerLayout, ButtonMappings), mappings,
                     static_cast<uint32_t>(layouts[i].mappings.size()));
            if (firstMapping == 0) firstMapping = mappings;
            if (firstName == 0) firstName = name;
        }
        return list;
    }
    std::vector<uint8_t> bytes_;
    size_t next_ = 0;
};

// Layout 1 of each type swaps two controls, and the two types touch different controls so they can
// be combined. Combat 2 maps onto slot 32, one past the last, and combat 3 onto slot 31, the last
// valid one.
ConfigBlock SampleBlock() {
    return ConfigBlock(
        {{0, "Standard", {}}, {1, "Evade on cross", {{kPadCross, kPadCircle}, {kPadCircle, kPadCross}}}},
        {{0, "Classic", {}},
         {1, "Shoulders", {{kPadL1, kPadL2}, {kPadL2, kPadL1}}},
         {2, "Past the table", {{kPadTiltG, kPadMaxControls}}},
         {3, "Last slot", {{kPadTiltG, kPadTiltG}}}});
}

class ControllerLayoutsTest : public padtest::PadFixture {};

TEST_F(ControllerLayoutsTest, LayoutsOfBothTypesCombineWithoutAReset) {
    const ConfigBlock block = SampleBlock();
    block.Install();
    PadInputState& player = Player(1);
    ASSERT_TRUE(ApplyControllerLayout(1, kCC_InteractEvade, 1));
    // The second call must leave the cross and circle swap of the first in place, as the checks
    // below see both swaps at once.
    ASSERT_TRUE(ApplyControllerLayout(1, kCC_Combat, 1));
    EXPECT_EQ(player.order[kPadCross], kPadCircle);
    EXPECT_EQ(player.order[kPadL1], kPadL2);
    EXPECT_EQ(player.inverseOrder[kPadL2], kPadL1);
    EXPECT_EQ(player.layoutIds[kCC_InteractEvade], 1);
    EXPECT_EQ(player.layoutIds[kCC_Combat], 1);
    EXPECT_EQ(Player(0).order[kPadCross], kPadCross) << "the other player keeps its tables";

    // The layout turns what the pad holds into record B.
    FakePad pad("xinput");
    AddPad(&pad);
    pad.states[1] = kPadConnected;
    // Player 1 reads pad 1. The bottom face button is cross, which the layout moves to circle, and
    // L1 moves to L2. The L1 slot stays up because only a physical L2 would fill it.
    pad.samples[1] = Buttons(kPadBitFaceBottom | kPadBitL1);
    pad.hadInput = true;
    PadReadJob();
    EXPECT_TRUE(player.IsDown(kPadCircle));
    EXPECT_TRUE(player.IsDown(kPadL2));
    EXPECT_FALSE(player.IsDown(kPadL1));
    EXPECT_EQ(player.MapControlToSlot(kPadL1), kPadL2);

    player.ResetControlOrder();
    EXPECT_EQ(player.order[kPadCross], kPadCross);
}

TEST_F(ControllerLayoutsTest, AMissingIdTypeOrBlockChangesNothing) {
    PadInputState& player = Player(0);
    EXPECT_FALSE(ApplyControllerLayout(0, kCC_Combat, 1)) << "no block";
    EXPECT_STREQ(GetControllerLayoutName(kCC_Combat, 1), "");
    const ConfigBlock block = SampleBlock();
    block.Install();
    // A layout is applied before the misses so that the checks after them can tell "left alone"
    // from "reset".
    ASSERT_TRUE(ApplyControllerLayout(0, kCC_Combat, 1));
    // Each row has one wrong part: an id the list lacks, a type outside the two, or a player out
    // of range. The player rows ask for combat 0, which exists, so only the player can refuse
    // them.
    const struct {
        int32_t player, type, id;
    } misses[] = {{0, kCC_Combat, 9}, {0, 2, 0}, {0, -1, 0}, {2, kCC_Combat, 0}, {-1, kCC_Combat, 0}};
    for (const auto& miss : misses) EXPECT_FALSE(ApplyControllerLayout(miss.player, miss.type, miss.id));
    EXPECT_EQ(player.order[kPadL1], kPadL2);
    EXPECT_EQ(player.layoutIds[kCC_Combat], 1);
    EXPECT_STREQ(GetControllerLayoutName(kCC_Combat, 1), "Shoulders");
    EXPECT_STREQ(GetControllerLayoutName(kCC_InteractEvade, 1), "Evade on cross");
    EXPECT_STREQ(GetControllerLayoutName(kCC_InteractEvade, 7), "");
}

TEST_F(ControllerLayoutsTest, AMappingPastTheThirtyTwoControlsRefusesTheWholeLayout) {
    const ConfigBlock block = SampleBlock();
    block.Install();
    PadInputState& player = Player(0);
    EXPECT_TRUE(ApplyControllerLayout(0, kCC_Combat, 3)) << "slot 31 is the last";
    EXPECT_EQ(player.layoutIds[kCC_Combat], 3);
    // Refusal comes before anything is stored: both the layout id and the inverse table still show
    // layout 3.
    EXPECT_FALSE(ApplyControllerLayout(0, kCC_Combat, 2)) << "slot 32 is refused";
    EXPECT_EQ(player.layoutIds[kCC_Combat], 3);
    EXPECT_EQ(player.inverseOrder[kPadTiltG], kPadTiltG);
}

TEST_F(ControllerLayoutsTest, PointersAndCountsOutsideThePackageAreRefused) {
    ConfigBlock block = SampleBlock();
    // The block itself must lie inside the package data.
    ControllerConfigs_Set(block.Data(), block.Data() + 8, block.Size() - 8);
    EXPECT_FALSE(ApplyControllerLayout(0, kCC_Combat, 0));
    // A package that ends before the layouts do.
    ControllerConfigs_Set(block.Data(), block.Data(), 200);
    // 200 bytes end inside combat's data. The interact-evade list is laid out after it, so its
    // pointer leads outside the package.
    EXPECT_FALSE(ApplyControllerLayout(0, kCC_InteractEvade, 0));
    EXPECT_STREQ(GetControllerLayoutName(kCC_InteractEvade, 0), "");

    // A mapping count far past the package.
    ConfigBlock counted = SampleBlock();
    // At two bytes per mapping this count is 0x100000000 bytes, which becomes 0 in 32 bits. A size
    // check done in 32-bit arithmetic would let it through.
    const uint32_t huge = 0x80000000u;
    const size_t firstLayout = counted.firstName - sizeof(dc::tControllerLayout);
    std::memcpy(counted.At(firstLayout + offsetof(dc::tControllerLayout, ButtonMappings) + 8), &huge, 4);
    counted.Install();
    EXPECT_FALSE(ApplyControllerLayout(0, kCC_Combat, 0));
    EXPECT_EQ(Player(0).layoutIds[kCC_Combat], -1);

    // A name that runs to the end of the package.
    ConfigBlock unterminated = SampleBlock();
    // This also overwrites the layouts after the first. Layout 0 stays usable because its record
    // and the pointer list lie in front of its name, and it has no mappings to read.
    std::memset(unterminated.At(unterminated.firstName), 'A', unterminated.Size() - unterminated.firstName);
    unterminated.Install();
    EXPECT_STREQ(GetControllerLayoutName(kCC_Combat, 0), "");
    EXPECT_TRUE(ApplyControllerLayout(0, kCC_Combat, 0)) << "the name does not matter to the mappings";
}

TEST_F(ControllerLayoutsTest, LoadingFindsTheBlockOnceAndAppliesLayoutZeroForBoth) {
    // Statics, so that the lookup lambda can reach them without captures.
    static const ConfigBlock* block = nullptr;
    static int lookups = 0;
    ConfigBlock sample = SampleBlock();
    block = &sample;
    lookups = 0;
    PadServices services = {};
    services.findNamedData = [](const char* name, const uint8_t** region, uint64_t* bytes) -> const void* {
        ++lookups;
        if (std::string(name) != "ControllerConfigs") return nullptr;
        *region = block->Data();
        *bytes = block->Size();
        return block->Data();
    };
    Pads_SetServices(services);
    LoadControllerConfigs();
    for (int32_t player = 0; player < kPadPlayerCount; ++player) {
        EXPECT_EQ(Player(player).layoutIds[kCC_InteractEvade], 0);
        EXPECT_EQ(Player(player).layoutIds[kCC_Combat], 0);
    }
    // A non-zero layout is chosen before the second load, so a load that applied layout 0 again
    // would show in the last check.
    ASSERT_TRUE(ApplyControllerLayout(0, kCC_Combat, 1));
    LoadControllerConfigs();
    EXPECT_EQ(lookups, 1) << "found once, kept";
    EXPECT_EQ(Player(0).layoutIds[kCC_Combat], 1);
}

} // namespace
