#include <gmock/gmock.h>

#include <algorithm>

#include "CorvaneSyncClient/platform/pelto/seal/Invitation.h"
#include "tests/fakes/FakePlatform.h"
#include "tests/pelto/seal/TestAccount.h"

namespace corvane::pelto {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

constexpr const char* kAddress = "https://dav.example.com/bookmarks";
constexpr std::size_t kGroupDigits = 16;

class InvitationTest : public testing::Test {
 protected:
  // The problem with the text, "complete" or "incomplete".
  static std::string problemOf(const std::string& text, bool* isIncomplete = nullptr) {
    try {
      invitationFrom(text);
      return "none";
    } catch (const InvitationException& exception) {
      if (isIncomplete) *isIncomplete = exception.isIncomplete();
      return exception.reason();
    }
  }
  void expectIsTheInvitation(const std::string& text) {
    const Invitation read = invitationFrom(text);
    EXPECT_EQ(read.address, kAddress);
    EXPECT_EQ(read.user, "ada");
    EXPECT_EQ(read.secret.view(), "geheim");
    EXPECT_EQ(read.account, kAccount);
    EXPECT_EQ(read.generation, 3);
    EXPECT_TRUE(read.key == AccountKey(std::string(32, 'K')));
    EXPECT_EQ(read.newest, invitation.newest);
  }

  FakePlatform platform;
  const Invitation invitation{kAddress,
                              "ada",
                              SharedSecret("geheim"),
                              kAccount,
                              3,
                              AccountKey(std::string(32, 'K')),
                              {1'000'000, std::string(16, 'h')}};
  const std::string line = lineOf(invitation), words = wordsOf(invitation);
};

TEST_F(InvitationTest, ReadsBackAsItWasPrinted) {
  EXPECT_THAT(line, MatchesRegex("CORVANE(-[A-Z2-7]{16}){14}"));
  EXPECT_THAT(words, MatchesRegex("(([bdfghklmnprstvxz][aeio]){2}[bdfghklmnprstvxz][ \n]?){70}"));
  EXPECT_EQ(std::count(words.begin(), words.end(), '\n'), 13);
  expectIsTheInvitation(line);
  expectIsTheInvitation(words);
}

TEST_F(InvitationTest, WithoutAnyCommitYet) {
  const Invitation read =
      invitationFrom(lineOf({"", {}, {}, kAccount, 1, AccountKey(std::string(32, 'K')), {}}));
  EXPECT_EQ(read.newest, CommitMark());
  EXPECT_EQ(read.address, "");
}

TEST_F(InvitationTest, WhiteSpaceHyphensAndCapitalsDoNotCount) {
  std::string lower, broken, spaced, numbered = "1. ", unbroken;
  for (const char each : line) {
    lower += static_cast<char>(std::tolower(each));
    broken += each;
    if (broken.size() % 11 == 10) broken += "\r\n  ";
    if (each != '-') spaced += std::string(1, each) + ' ';
  }
  for (const char each : words) {
    numbered += each;
    if (each == '\n') numbered += "22. ";
    if (each != ' ' && each != '\n') unbroken += static_cast<char>(std::toupper(each));
  }
  for (const std::string& each :
       {lower, broken, spaced, numbered, unbroken, "\n " + line + "\n", words + "\n"})
    expectIsTheInvitation(each);
}

TEST_F(InvitationTest, AWrongCharacterIsRefusedAndItsGroupNamed) {
  std::size_t changed = 0, named = 0;
  for (std::size_t at = 8; at < line.size(); ++at) {
    if (line[at] == '-') continue;
    std::string wrong = line;
    wrong[at] = wrong[at] == 'A' ? 'B' : 'A';
    const std::size_t group = (at - 8) / (kGroupDigits + 1) + 1;
    const std::string problem = problemOf(wrong);
    EXPECT_NE(problem, "none") << at;
    ++changed;
    if (problem == "Group " + std::to_string(group) + " of the invitation is not as it was printed.") ++named;
    wrong[at] = '8';
    EXPECT_EQ(problemOf(wrong), "Group " + std::to_string(group) +
                                    " of the invitation holds a character that no invitation has.");
  }
  // One in 256 passes its own group's check and is found by a later one.
  EXPECT_GE(named, changed * 95 / 100);
}

TEST_F(InvitationTest, AWrongWordIsRefusedAndItsGroupNamed) {
  std::string wrong = words;
  const std::size_t fourth = wrong.find('\n', wrong.find('\n', wrong.find('\n') + 1) + 1) + 1;
  wrong.replace(fourth, 5, wrong.substr(fourth, 5) == "bobob" ? "babab" : "bobob");
  EXPECT_EQ(problemOf(wrong), "Group 4 of the invitation is not as it was printed.");
  wrong.replace(fourth, 5, "quick");
  EXPECT_EQ(problemOf(wrong), "Group 4 of the invitation holds a character that no invitation has.");
}

TEST_F(InvitationTest, SwappedLeftOutAndDoubledGroupsAreRefused) {
  const auto group = [&](std::size_t number) { return line.substr(8 + (number - 1) * 17, 17); };
  EXPECT_EQ(problemOf(line.substr(0, 8) + group(1) + group(3) + group(2) + line.substr(8 + 3 * 17)),
            "Group 2 of the invitation is not as it was printed.");
  EXPECT_THAT(problemOf(line.substr(0, 8) + group(1) + line.substr(8 + 2 * 17)), StartsWith("Group 2 "));
  EXPECT_THAT(problemOf(line.substr(0, 8) + group(1) + group(1) + line.substr(8 + 17)),
              StartsWith("Group 2 "));
}

TEST_F(InvitationTest, WhatIsCutOffIsIncomplete) {
  for (const std::string& text : {line, words}) {
    for (std::size_t size = 0; size < text.size(); ++size) {
      // The beginning of a line's first word is not yet known to be one.
      if (text == line && size > 0 && size < 7) continue;
      bool isIncomplete = false;
      EXPECT_NE(problemOf(text.substr(0, size), &isIncomplete), "none") << size;
      EXPECT_TRUE(isIncomplete) << size;
    }
  }
  EXPECT_EQ(problemOf(line.substr(0, 8 + 5 * 17)), "The invitation is cut off after group 5 of 14.");
}

TEST_F(InvitationTest, WhatFollowsItsEndIsRefused) {
  for (const std::string& more : {std::string("A"), std::string("-AAAAAAAAAAAAAAAA"), line.substr(7)})
    EXPECT_NE(problemOf(line + more), "none") << more;
  EXPECT_NE(problemOf(words + " bobob"), "none");
}

TEST_F(InvitationTest, OtherTextsAreRefusedAndNotShown) {
  for (const char* text :
       {"", " \n", "CORVANE-", "postgresql://ada:geheim@localhost/", "CORVANE-geheim!", "geheim", "\xFF\xFE"})
    EXPECT_THAT(problemOf(text), testing::AllOf(testing::Not("none"), testing::Not(HasSubstr("geheim"))))
        << text;
  EXPECT_EQ(problemOf(std::string(100'000, 'b')), "This is too long for an invitation.");
}

TEST_F(InvitationTest, AnAddressThatIsTooLongIsRefused) {
  const auto inviting = [](std::size_t size) {
    return lineOf({std::string(size, 'a'), {}, {}, kAccount, 1, AccountKey(std::string(32, 'K')), {}});
  };
  EXPECT_EQ(invitationFrom(inviting(kLongestInvitedAddress)).address.size(), kLongestInvitedAddress);
  EXPECT_THROW(inviting(kLongestInvitedAddress + 1), PlatformException);
}

// As seal_oracle.py prints them.
TEST_F(InvitationTest, TheseAreInvitationsForEver) {
  EXPECT_EQ(lineOf({"file:///mnt", {}, {}, kAccount, 1, AccountKey(std::string(32, 'K')), {}}),
            "CORVANE-AEAFYS2LJNFUWS5B-JNFUWS2LJNFUWS6F-JNFUWS2LJNFUWS63-JNFUWS2LJNFUW3QI-DQFVUDZ5J56JWWIW-"
            "D4NX6HZKAEAAAAIX-AAAAAAAAAAAAAAFA-AAAAAAAAAAAAAAEP-AAAAAZTJNRSTULZL-F4XW23TUAAAJKDWN-"
            "FK4AAAAAAAAAAAG7");
  EXPECT_EQ(wordsOf({"", {}, {}, kAccount, 1, AccountKey(std::string(32, 'K')), {}}),
            "bahab kakas hivas hivas hivab\n"
            "hivas hivas hivas hivas hixek\n"
            "hivas hivas hivas hivas hixep\n"
            "hivas hivas hivas hivas lopis\n"
            "dobas kinaz gokaz mofes kihos\n"
            "dotes motez finad babab balif\n"
            "babab babab babab babab badaz\n"
            "babab babab babab babab badid\n"
            "babab babab babev gebor virig");
}

}  // namespace
}  // namespace corvane::pelto
