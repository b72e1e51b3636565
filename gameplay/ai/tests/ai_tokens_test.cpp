// The token table and the token requests: replacement keeps the count, removal in a probe run,
// id 0 beside the slots, the 129th id stored and the 130th refused, the builders' bounds and the
// reassignment hooks.
#include "gameplay/ai/ai_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The hook installed further down is a lambda without captures, so what it hears needs storage
// with static lifetime. SetUp empties it for each test.
std::vector<std::string>& Heard() {
    static std::vector<std::string> heard;
    return heard;
}

class TokenTest : public ::testing::Test {
protected:
    // The table is shared by the whole program: it is created before each test and cleared after
    // it, and the hook is taken out so that it cannot fire in a later test.
    void SetUp() override {
        TokenTable::Create();
        Heard().clear();
    }
    void TearDown() override {
        TokenTable::Clear();
        TokenTable_InstallHook(nullptr);
    }
    static TokenRecord Token(uint32_t id, uint64_t holder = 0, uint64_t owner = 0) {
        TokenRecord record;
        record.id = id;
        record.holder = holder;
        record.owner = owner;
        return record;
    }
    // The request runs at once, so its effect can be checked on the next line. Binding to an
    // rvalue reference moves nothing by itself, which is why the tests go on using the same
    // request object after std::move.
    static void Run(Request&& request) {
        RequestContext context;
        request.Execute(&context);
    }
};

TEST_F(TokenTest, CreatingAnExistingIdReplacesItsRecordAndIdZeroLivesBesideTheSlots) {
    Token::CreateTokenRequest create;
    create.record = Token(7, 3, 5);
    Run(std::move(create));
    create.record = Token(7, 9, 5);
    // The second create finds id 7 stored and overwrites the record: the holder goes from 3 to 9
    // and the count stays at 1.
    Run(std::move(create));
    EXPECT_EQ(TokenTable::Count(), 1u);
    ASSERT_NE(TokenTable::Find(7), nullptr);
    EXPECT_EQ(TokenTable::Find(7)->holder, 9u);

    create.record = Token(0, 11);
    Run(std::move(create));
    EXPECT_EQ(TokenTable::Count(), 1u) << "id 0 is not counted";
    ASSERT_NE(TokenTable::Find(0), nullptr);
    EXPECT_EQ(TokenTable::Find(0)->holder, 11u);
    // Iteration: id 0 first, then the slots.
    std::vector<uint32_t> order;
    for (const auto& at : *TokenTable::Get()) order.push_back(at.ValueOf()->id);
    EXPECT_EQ(order, (std::vector<uint32_t>{0, 7}));

    Run(Token::BuildDeleteRequest(0));
    EXPECT_EQ(TokenTable::Find(0), nullptr);
    Run(Token::BuildDeleteRequest(12345)); // not stored: nothing
    EXPECT_EQ(TokenTable::Count(), 1u);
}

TEST_F(TokenTest, RemovingAnIdInTheMiddleOfAProbeRunKeepsTheRestFindable) {
    // 5, 134 and 263 share home slot 5; 6 sits where 134 would have gone.
    for (uint32_t id : {5u, 134u, 6u, 263u}) TokenTable::Store(Token(id));
    // With 129 slots, 134 - 129 = 5 and 263 - 258 = 5. Probing slot by slot puts 5 in slot 5, 134
    // in 6, 6 in 7 and 263 in 8. Merely emptying slot 6 would end the search for 6 at once, so
    // removal has to keep the run unbroken.
    EXPECT_TRUE(TokenTable::Remove(134));
    for (uint32_t id : {5u, 6u, 263u}) EXPECT_NE(TokenTable::Find(id), nullptr) << id;
    EXPECT_EQ(TokenTable::Find(134), nullptr);
    EXPECT_EQ(TokenTable::Get()->HomeSlot(263), 5u);
}

TEST_F(TokenTest, The129thIdIsStoredAndThe130thRefusedWithoutStopping) {
    // Ids 1 to 128 go to their own slots and 129 wraps to slot 0, so this fills the table without
    // a collision.
    for (uint32_t id = 1; id <= kTokenTableUsableCapacity; ++id) {
        Token::CreateTokenRequest create;
        create.record = Token(id);
        Run(std::move(create));
    }
    EXPECT_EQ(TokenTable::Count(), 129u);
    // Both output streams are captured, so the check does not depend on which one the log writes
    // to.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Token::CreateTokenRequest more;
    more.record = Token(130);
    Run(std::move(more));
    const std::string log = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("dictionary is full, cannot add another item"), std::string::npos) << log;
    EXPECT_EQ(TokenTable::Find(130), nullptr);
    more.record = Token(64, 2); // a stored id is still replaced
    Run(std::move(more));
    EXPECT_EQ(TokenTable::Find(64)->holder, 2u);
    more.record = Token(0); // and id 0 needs no slot
    Run(std::move(more));
    EXPECT_NE(TokenTable::Find(0), nullptr);
}

TEST_F(TokenTest, BuildersBoundTheTagAndReassignmentsFireTheirHooks) {
    const std::string tag(40, 'l');
    Token::CreateTokenRequest create = Token::BuildCreateRequest(3, nullptr, nullptr, tag.c_str());
    EXPECT_EQ(std::string(create.record.tagName), std::string(31, 'l'));
    EXPECT_EQ(create.record.holder, 0u);
    EXPECT_NE(create.record.tagHash, 0u);
    Run(std::move(create));
    // The 40-letter tag was cut to 31 letters. Finding it by the hash of 31 capitals shows that
    // the hash is taken from the cut text and ignores case, so a lookup must hash the cut form
    // too.
    EXPECT_EQ(TokenTable::FindByHolderAndTag(0, StringHash64NoCase(std::string(31, 'L').c_str())), 3u);
    // 0 is the answer for no match, although 0 is also an id that can be stored.
    EXPECT_EQ(TokenTable::FindByHolder(77), 0u);

    // Unresolvable ids reach no hook; the stored values change all the same.
    TokenTable_InstallHook(
        [](goGameObject*, const char* hook, uint32_t, uint64_t) { Heard().push_back(hook); });
    Token::ReassignTokenHolderRequest hold;
    hold.id = 3;
    hold.holder = 0x11;
    Run(std::move(hold));
    EXPECT_EQ(TokenTable::Find(3)->holder, 0x11u);
    // A null object stands for nobody, so the holder is stored as 0.
    Run(Token::BuildReassignHolderRequest(3, nullptr));
    EXPECT_EQ(TokenTable::Find(3)->holder, 0u);
    Run(Token::BuildReassignOwnerRequest(99, nullptr)); // not stored
    EXPECT_TRUE(Heard().empty());
    EXPECT_NE(TokenTable::NewId(), TokenTable::NewId());
}

} // namespace

namespace {

// An arrow takes its shooter's token of a tag and lets go of what it holds when it goes.
TEST_F(TokenTest, AHolderHandsOverATokenOfItsTagAndDropsAllItHolds) {
    constexpr uint64_t kShooter = 0x31, kArrow = 0x51, kOther = 0x71;
    TokenRecord aim = Token(4, kShooter, 0x91);
    // Token() leaves the tag hash at its default, so each record gets its hash by hand.
    aim.tagHash = 0xA1;
    TokenRecord melee = Token(5, kShooter, 0x91);
    melee.tagHash = 0xB2;
    TokenRecord elsewhere = Token(6, kOther, 0x91);
    elsewhere.tagHash = 0xA1;
    for (const TokenRecord& t : {aim, melee, elsewhere}) TokenTable::Store(t);

    // Holder and tag must both match: the shooter has 0xA1 and 0xB2, but nothing with 0xC3.
    EXPECT_FALSE(TokenTable::HandOver(kShooter, 0xC3, kArrow)) << "no token of that tag";
    EXPECT_FALSE(TokenTable::HandOver(0, 0xA1, kArrow)) << "no holder holds nothing";
    EXPECT_TRUE(TokenTable::HandOver(kShooter, 0xA1, kArrow));
    EXPECT_EQ(TokenTable::Find(4)->holder, kArrow);
    EXPECT_EQ(TokenTable::Find(6)->holder, kOther) << "another holder's token of the tag stays";
    EXPECT_TRUE(TokenTable::HandOver(kShooter, 0xB2, kArrow));

    // Both hand-overs went to the arrow, so tokens 4 and 5 are let go. They stay in the table with
    // holder 0, and a second drop finds nothing.
    EXPECT_EQ(TokenTable::DropAllHeldBy(kArrow), 2u);
    EXPECT_EQ(TokenTable::Find(4)->holder, 0u);
    EXPECT_EQ(TokenTable::Find(5)->holder, 0u);
    EXPECT_EQ(TokenTable::DropAllHeldBy(kArrow), 0u);
    // Tokens 4 and 5 now have holder 0, so a plain comparison would count two here. Id 0 has to be
    // turned away first.
    EXPECT_EQ(TokenTable::DropAllHeldBy(0), 0u) << "the tokens without a holder are not anyone's";
    EXPECT_EQ(TokenTable::Find(6)->holder, kOther);
}

TEST_F(TokenTest, FindingByOwnersTakesIdZeroThenTheLowestSlotOfThePair) {
    // Starting from 99 shows that the function writes 0 itself when nothing matches.
    uint32_t id = 99;
    Token_FindIdByOwners(&id, 8, 9);
    EXPECT_EQ(id, 0u) << "an empty table";

    TokenTable::Store(Token(128, 8, 9)); // slot 128
    TokenTable::Store(Token(257, 8, 9)); // home 128 taken: wraps to slot 0
    TokenTable::Store(Token(4, 8, 10));  // holder alone matches
    TokenTable::Store(Token(5, 9, 8));   // the pair swapped
    // Token 257 sits in slot 0 and token 128 in slot 128, so a scan from slot 0 meets 257 first,
    // although it was stored later and has the higher id.
    Token_FindIdByOwners(&id, 8, 9);
    EXPECT_EQ(id, 257u) << "slot order, not id or insertion order";
    Token_FindIdByOwners(&id, 9, 8);
    EXPECT_EQ(id, 5u);
    Token_FindIdByOwners(&id, 8, 11);
    EXPECT_EQ(id, 0u);

    TokenTable::Store(Token(0, 8, 9));
    ASSERT_NE(TokenTable::Find(0), nullptr);
    id = 99;
    // The result 0 now means the record with id 0, while above it meant no match. Only a separate
    // Find(0) tells the two apart.
    Token_FindIdByOwners(&id, 8, 9);
    EXPECT_EQ(id, 0u) << "the kept-apart record comes first";
    TokenTable::Remove(0);
    Token_FindIdByOwners(&id, 8, 9);
    EXPECT_EQ(id, 257u);
}

} // namespace
