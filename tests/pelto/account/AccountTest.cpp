#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "CorvaneSyncClient/platform/foundation/plist/PropertyList.h"
#include "CorvaneSyncClient/platform/pelto/Hub.h"
#include "CorvaneSyncClient/platform/pelto/account/Account.h"
#include "tests/fakes/StrictPlatform.h"
#include "tests/pelto/account/AccountAtPlace.h"

namespace corvane::pelto {
namespace {

using testing::AllOf;
using testing::HasSubstr;

class AccountTest : public testing::Test {
 protected:
  template <typename Work>
  static std::string failureOf(Work work) {
    try {
      work();
      return {};
    } catch (const PlatformException& exception) {
      EXPECT_STREQ(exception.name().c_str(), DotPeltoException);
      return exception.reason();
    }
  }
  static mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }

  StrictPlatform platform;
  const std::string path = accountPathForHome(platform.process.home);
  const Account account = accountAtPlace();
};

TEST_F(AccountTest, AnAccountIsReadAsItWasWritten) {
  EXPECT_EQ(path, platform.process.home + "/Library/Application Support/Loomer/Account.plist");
  EXPECT_FALSE(readAccount(path));
  writeAccount(path, account);
  const auto read = readAccount(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->url, account.url);
  EXPECT_EQ(read->computer, account.computer);
  EXPECT_FALSE(read->reached);
}

TEST_F(AccountTest, ANoteOfAnAnswerCountsOnlyForItsAccount) {
  writeAccount(path, account);
  noteAccountReached(path, account, Date{123.5});
  EXPECT_EQ(readAccount(path)->reached, Date{123.5});
  writeAccount(path, account);
  EXPECT_EQ(readAccount(path)->reached, Date{123.5}) << "the same one, set again";

  Account otherUrl = account, otherComputer = account;
  otherUrl.url = "https://ada@dav.example.com/other";
  otherComputer.computer = "C0000000-0000-4000-8000-000000000002";
  for (const Account& other : {otherUrl, otherComputer}) {
    writeAccount(path, other);
    EXPECT_FALSE(readAccount(path)->reached);
    noteAccountReached(path, account, Date{124.5});  // by a process that still had the old one
    EXPECT_EQ(readAccount(path)->url, other.url);
    EXPECT_FALSE(readAccount(path)->reached);
  }
  EXPECT_TRUE(removeAccount(path));
  noteAccountReached(path, account, Date{125.5});
  EXPECT_FALSE(readAccount(path)) << "no note brings an account back";
}

TEST_F(AccountTest, AnUnreadableNoteIsIgnored) {
  const std::string note = path.substr(0, path.rfind('/')) + "/AccountReached.plist";
  writeAccount(path, account);
  noteAccountReached(path, account, Date{123.5});
  EXPECT_EQ(modeOf(note), 0600u);
  for (const std::string& content : {std::string("rubbish"), writeBinaryPropertyList(Dictionary{})}) {
    ASSERT_FALSE(platform.realFiles.write(note, content));
    EXPECT_FALSE(readAccount(path)->reached);
  }
  EXPECT_TRUE(removeAccount(path));
  EXPECT_FALSE(platform.realFiles.attributesIfKnown(note)) << "goes with the account";
}

TEST_F(AccountTest, OnlyTheUserCanReadTheAccountWhateverTheUmask) {
  const mode_t before = ::umask(0);
  writeAccount(path, account);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(path.substr(0, path.rfind('/'))), 0700u);
  EXPECT_EQ(::umask(before), 0u) << "the process's own is as it was";
}

TEST_F(AccountTest, AnAccountOpenToOthersIsRefusedAndClosedWhenItIsWrittenAgain) {
  for (const mode_t mode : {0640, 0604, 0620, 0666}) {
    writeAccount(path, account);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_THAT(failureOf([&] { readAccount(path); }),
                AllOf(HasSubstr(path), HasSubstr("other users may read or write it")));
  }
  writeAccount(path, account);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_TRUE(readAccount(path));
}

TEST_F(AccountTest, FilesThatHoldNoAccountAreRefused) {
  writeAccount(path, account);
  const std::string contents[] = {
      "",
      "s3cret",
      writeBinaryPropertyList(Value("s3cret")),
      writeBinaryPropertyList(Dictionary{}),
      writeBinaryPropertyList(Dictionary{{"URL", 1}, {"Computer", account.computer}}),
      writeBinaryPropertyList(Dictionary{{"URL", "https://s3cret@dav.example.com/"}}),
  };
  for (const std::string& content : contents) {
    ASSERT_FALSE(platform.realFiles.write(path, content));
    EXPECT_THAT(failureOf([&] { readAccount(path); }),
                AllOf(HasSubstr(path), HasSubstr("it is no account"), HasSubstr("loomerctl account set"),
                      testing::Not(HasSubstr("s3cret"))));
  }
}

TEST_F(AccountTest, AnAccountAtAPostgresServerIsRefusedWithWhatToDoAndLeftAsItIs) {
  writeAccount(path, account);
  for (const char* url :
       {"postgresql://ada:s3cret@hub.example.org/corvane", "postgres://ada@localhost/corvane"}) {
    const std::string file =
        writeBinaryPropertyList(Dictionary{{"URL", url}, {"Computer", account.computer}});
    ASSERT_FALSE(platform.realFiles.write(path, file));
    EXPECT_THAT(failureOf([&] { readAccount(path); }),
                AllOf(HasSubstr(path), HasSubstr("it is at a PostgreSQL server"),
                      HasSubstr("`loomerctl account set`"), HasSubstr("`loomerctl account join`"),
                      testing::Not(HasSubstr("s3cret"))));
    std::string after;
    ASSERT_FALSE(platform.realFiles.read(path, after));
    EXPECT_EQ(after, file);
  }
}

TEST_F(AccountTest, AnUnusablePathIsNamed) {
  platform.makeDirectories(path);
  EXPECT_THAT(failureOf([&] { readAccount(path); }), HasSubstr(path));
  const std::string blocked = platform.process.home + "/file/Account.plist";
  ASSERT_FALSE(platform.realFiles.write(platform.process.home + "/file", ""));
  EXPECT_FALSE(readAccount(blocked));
  EXPECT_THAT(failureOf([&] { writeAccount(blocked, account); }), HasSubstr(blocked));
  EXPECT_FALSE(removeAccount(blocked));
}

TEST_F(AccountTest, AnAccountIsRemovedOnce) {
  writeAccount(path, account);
  EXPECT_TRUE(removeAccount(path));
  EXPECT_FALSE(removeAccount(path));
  EXPECT_FALSE(readAccount(path));
}

}  // namespace
}  // namespace corvane::pelto
