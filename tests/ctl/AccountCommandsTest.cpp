// `account set`, `show`, `test` and `remove`, as far as it is all one where the account is kept.

#include <gmock/gmock.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "CorvaneSyncClient/platform/foundation/plist/PropertyList.h"
#include "CorvaneSyncClient/platform/loomer/store/Journal.h"
#include "CorvaneSyncClient/platform/pelto/account/Account.h"
#include "tests/ctl/CtlFixture.h"

namespace corvane {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

constexpr const char* kPushId = "6E1C0B5A-0F3D-4F7C-9B59-1F1B7F1F2A01";
// With a secret, which must not be there.
constexpr const char* kWithSecret = "https://ada:geheim@hub.example.com/bookmarks";

class AccountCommandsTest : public CtlTest {
 protected:
  AccountCommandsTest() { platform.makeDirectories(place); }

  // As `ctl`; no output shows a secret.
  Run here(const std::vector<std::string>& arguments, const std::string& input = "") {
    Run run = ctl(arguments, input);
    EXPECT_THAT(run.out + run.err, Not(HasSubstr("geheim")));
    return run;
  }
  std::string accountFile() const { return pelto::accountPathForHome(home); }
  pelto::Account account() { return *pelto::readAccount(accountFile()); }

  const std::string place = platform.directory / "place";
};

TEST_F(AccountCommandsTest, SetRefusesAddressesThatCannotBeUsedAndKeepsTheOldOne) {
  here({"account", "set", place});
  for (const char* address :
       {kWithSecret, "geheim", "", "http://hub.example.com/",
        "postgresql://ada:geheim@hub.example.com/corvane", "postgresql://localhost/corvane"}) {
    const Run run = here({"account", "set", address});
    EXPECT_EQ(run.status, 1) << address;
    EXPECT_THAT(run.err, HasSubstr("can't be used: ")) << address;
  }
  EXPECT_EQ(account().url, place);
}

TEST_F(AccountCommandsTest, SetReplacesAnAccountThatCannotBeRead) {
  here({"account", "set", place});
  const String computer = account().computer;
  writeFile(accountFile(), "rubbish");
  const Run run = here({"account", "set", place});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, AllOf(HasSubstr("replaced unread"), HasSubstr(accountFile())));
  EXPECT_EQ(account().url, place);
  EXPECT_NE(account().computer, computer);
}

TEST_F(AccountCommandsTest, WithoutAnAccountThereIsNothingToShowTestOrRemove) {
  useEmptyHome();
  for (const char* command : {"show", "test"}) {
    const Run run = here({"account", command});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "loomerctl: No account is set. `loomerctl account set` sets one.\n");
  }
  const Run run = here({"account", "remove"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "loomerctl: There is no account to remove.\n");
  EXPECT_FALSE(platform.realFiles.attributesIfKnown(ctlStorePath())) << "no store is made for that";
}

TEST_F(AccountCommandsTest, RemoveForgetsTheAccountAndWhatTheEngineNotedOfTheService) {
  seed();
  manager().registerClientWithIdentifier("com.keldra.Pelto", descriptionPath)->setObject(Value(7), "seen");
  here({"account", "set", place});
  const std::int64_t records = number("SELECT count(*) FROM records");
  EXPECT_EQ(here({"account", "remove"}).status, 0);
  EXPECT_FALSE(pelto::readAccount(accountFile()));
  EXPECT_EQ(manager().clientWithIdentifier("com.keldra.Pelto"), nullptr);
  EXPECT_NE(manager().clientWithIdentifier("a"), nullptr);
  EXPECT_EQ(number("SELECT count(*) FROM client_values WHERE key = 'seen'"), 0);
  EXPECT_EQ(number("SELECT count(*) FROM records"), records);
  EXPECT_EQ(here({"account", "remove"}).status, 1);
}

TEST_F(AccountCommandsTest, RemoveTakesTheJournalOfASessionWithTheService) {
  manager().registerClientWithIdentifier("com.keldra.Pelto", descriptionPath);
  const auto client = loomer::ClientTable(manager().store()).find("com.keldra.Pelto");
  const loomer::JournalFile file(manager().store().path(), client->id);
  loomer::Journal journal;
  journal.pushId = kPushId;
  file.write(journal);
  ASSERT_TRUE(file.read());
  EXPECT_EQ(here({"account", "remove"}).status, 0);
  EXPECT_FALSE(file.read());
}

TEST_F(AccountCommandsTest, PasswordAmongTheArgumentsIsRefused) {
  EXPECT_THAT(here({"account", "set", kWithSecret}).err,
              AllOf(HasSubstr("the shell's history"), HasSubstr("it is asked for")));
}

TEST_F(AccountCommandsTest, RemoveTakesAlsoAFileThatCannotBeRead) {
  here({"account", "set", place});
  writeFile(accountFile(), "rubbish");
  EXPECT_EQ(here({"account", "show"}).status, 1);
  EXPECT_EQ(here({"account", "remove"}).status, 0);
  EXPECT_FALSE(platform.realFiles.attributesIfKnown(accountFile()));
}

TEST_F(AccountCommandsTest, UsageErrorsShowNoAddress) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"account", "show", kWithSecret},
                                                    {"account", "set", kWithSecret, kWithSecret},
                                                    {"account", kWithSecret},
                                                    {kWithSecret},
                                                    {"account"},
                                                    {"account", "set"},
                                                    {"account", "set", "--json", kWithSecret}}) {
    EXPECT_EQ(here(arguments).status, 2);
  }
  EXPECT_THAT(here({"account"}).err, HasSubstr("account wants one of these after it: set, invite, join,"));
  EXPECT_THAT(here({"account", "set"}).err, HasSubstr("account set wants a PLACE"));
  EXPECT_THAT(here({"account", "set", "--help"}).out, HasSubstr("usage: loomerctl account set PLACE"));
}

TEST_F(AccountCommandsTest, SetReadsTheAddressFromStandardInput) {
  const Run run = here({"account", "set", "-"}, "  " + place + "\t\nmore\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(account().url, place);
  EXPECT_EQ(here({"account", "set", "-"}, " \n").status, 1);
  EXPECT_EQ(account().url, place);
}

TEST_F(AccountCommandsTest, ShowWritesJson) {
  ASSERT_EQ(here({"account", "set", place}).status, 0);
  EXPECT_EQ(json({"account", "show"}, "sorted(d), d['bookmarksEnabled'], len(d['computer']), d['problem']"),
            "['bookmarksEnabled', 'computer', 'problem', 'reached', 'service'] False 36 None");
  std::filesystem::rename(place, place + "-elsewhere");
  EXPECT_EQ(json({"account", "show"},
                 "'place' in d['service'], 'place' in d['problem'], d['bookmarksEnabled'], "
                 "d['reached'] is None"),
            "True True None False");
}

// The program on a terminal.
class TerminalTest : public AccountCommandsTest {
 protected:
  ~TerminalTest() override {
    if (_terminal >= 0) ::close(_terminal);
  }

  void start(const std::vector<std::string>& arguments) {
    _child = forkpty(&_terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(_child, 0);
    if (_child != 0) return;
    setenv("HOME", home.c_str(), 1);
    std::vector<char*> words{const_cast<char*>(CORVANE_LOOMERCTL)};
    for (const std::string& each : arguments) words.push_back(const_cast<char*>(each.c_str()));
    words.push_back(nullptr);
    execv(words[0], words.data());
    _exit(127);
  }
  // Reads on until the terminal shows `text`.
  void waitFor(const std::string& text) {
    while (shown.find(text) == std::string::npos && readMore()) continue;
    ASSERT_THAT(shown, HasSubstr(text));
  }
  void type(const std::string& keys) {
    ASSERT_EQ(::write(_terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int exitStatus() {
    while (readMore()) continue;
    int status = 0;
    EXPECT_EQ(waitpid(_child, &status, 0), _child);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool echoes() {
    termios settings{};
    EXPECT_EQ(tcgetattr(_terminal, &settings), 0);
    return (settings.c_lflag & (ECHO | ICANON | ISIG)) == (ECHO | ICANON | ISIG);
  }

  std::string shown;

 private:
  // False once the program has closed its side.
  bool readMore() {
    char bytes[4096];
    const ssize_t count = ::read(_terminal, bytes, sizeof bytes);
    if (count > 0) shown.append(bytes, static_cast<std::size_t>(count));
    return count > 0;
  }

  int _terminal = -1;
  pid_t _child = -1;
};

TEST_F(TerminalTest, WhatIsTypedIsNotShown) {
  start({"account", "set", "-"});
  waitFor("not shown as you type");
  EXPECT_FALSE(echoes());
  type("wrong\x15" + place + "geheim" + std::string(6, '\x7f') + "\r");
  EXPECT_EQ(exitStatus(), 0) << shown;
  EXPECT_TRUE(echoes());
  EXPECT_THAT(shown, AllOf(Not(HasSubstr("geheim")), Not(HasSubstr("wrong"))));
  EXPECT_EQ(account().url, place);
}

TEST_F(TerminalTest, APastedInvitationMayHaveLineBreaks) {
  ASSERT_EQ(ctl({"account", "set", place}).status, 0);
  std::string words = ctl({"account", "invite", "--words"}).out;
  const std::string firstWord = words.substr(0, 11);
  useEmptyHome();
  start({"account", "join"});
  waitFor("not shown as you type");
  for (char& each : words) {
    if (each == '\n') each = '\r';
  }
  type(words);
  EXPECT_EQ(exitStatus(), 0) << shown;
  EXPECT_THAT(shown, AllOf(HasSubstr("has joined"), Not(HasSubstr(firstWord))));
  EXPECT_TRUE(pelto::readAccount(accountFile()));
}

TEST_F(TerminalTest, BreakingOffChangesNothingAndLeavesTheTerminalAsItWas) {
  start({"account", "set", "-"});
  waitFor("not shown as you type");
  type(place + "\x03");
  EXPECT_EQ(exitStatus(), 1);
  EXPECT_TRUE(echoes());
  EXPECT_FALSE(pelto::readAccount(accountFile()));
}

}  // namespace
}  // namespace corvane
