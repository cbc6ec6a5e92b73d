// `account set`, `show`, `test` and `remove`, on a service that a test scripts; and the real program on one
// that does not answer.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "CorvaneSyncClient/platform/foundation/plist/PropertyList.h"
#include "CorvaneSyncClient/platform/loomer/store/Journal.h"
#include "tests/ctl/CtlFixture.h"
#include "tests/pelto/ScriptedService.h"
#include "tools/loomerctl/Invocation.h"

namespace corvane {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr const char* kUrl = "postgresql://ada:geheim@localhost/corvane";
// Nobody listens on port 1.
constexpr const char* kNobodyThere = "postgresql://ada:geheim@127.0.0.1:1/corvane";
constexpr const char* kComputer = "6E1C0B5A-0F3D-4F7C-9B59-1F1B7F1F2A01";
constexpr const char* kOtherComputer = "0D9E4C1A-7B5E-4C0E-8C39-5A3A0C0B7E11";

class AccountCommandsTest : public CtlTest {
 protected:
  AccountCommandsTest() { platform.uuids.given = {kComputer, kOtherComputer}; }

  // As `ctl`, in this process, where the scripted service is.
  Run here(const std::vector<std::string>& arguments) {
    const std::string outFile = platform.directory / "out", errFile = platform.directory / "err";
    const int outDescriptor = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errDescriptor = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    loomerctl::Output out(outDescriptor, false), err(errDescriptor, false);
    Run run;
    run.status = loomerctl::runCommandLine(arguments, out, err);
    ::close(outDescriptor);
    ::close(errDescriptor);
    run.out = contents(outFile);
    run.err = contents(errFile);
    EXPECT_THAT(run.out + run.err, Not(HasSubstr("geheim")));
    return run;
  }
  std::string accountFile() const { return pelto::accountPathForHome(home); }
  pelto::Account account() { return *pelto::readAccount(accountFile()); }

  ScriptedService service;
};

TEST_F(AccountCommandsTest, SetWritesAFileForTheUserAloneAndAsksTheService) {
  const Run run = here({"account", "set", kUrl});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, AllOf(HasSubstr("localhost"), HasSubstr("The service answers."),
                             HasSubstr("`corvanetool --register` switches them on")));
  EXPECT_EQ(account().url, kUrl);
  EXPECT_EQ(account().reached, platform.clock.now());
  EXPECT_EQ(account().computer, kComputer);
  struct stat status {};
  ASSERT_EQ(stat(accountFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_THAT(service.calls, ElementsAre("enabled? com.keldra.Bookmarks"));
}

TEST_F(AccountCommandsTest, SetAgainKeepsTheComputer) {
  here({"account", "set", kUrl});
  const pelto::Account first = account();
  service.problem = "it sleeps";
  here({"account", "set", kUrl});
  EXPECT_EQ(account().reached, first.reached) << "the same account: it was reached";
  EXPECT_EQ(here({"account", "set", "postgresql://ada:neu@localhost/corvane"}).status, 0);
  EXPECT_EQ(account().computer, first.computer);
  EXPECT_EQ(account().url, "postgresql://ada:neu@localhost/corvane");
  EXPECT_EQ(account().reached, std::nullopt) << "another one: not yet";
}

TEST_F(AccountCommandsTest, SetKeepsAnAccountWhoseServiceDoesNotAnswer) {
  service.problem = "it sleeps";
  const Run run = here({"account", "set", kUrl});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, AllOf(HasSubstr("the service can't be used now: it sleeps"),
                             HasSubstr("`loomerctl account test`")));
  EXPECT_EQ(account().url, kUrl);
  EXPECT_EQ(account().reached, std::nullopt);
}

TEST_F(AccountCommandsTest, SetRefusesAddressesThatCannotBeUsedAndKeepsTheOldOne) {
  here({"account", "set", kUrl});
  service.calls.clear();
  for (const char* address : {"https://ada:geheim@hub.example.com/", "geheim", "",
                              "postgresql://ada:geheim@hub.example.com/corvane?sslmode=disable"}) {
    const Run run = here({"account", "set", address});
    EXPECT_EQ(run.status, 1) << address;
    EXPECT_THAT(run.err, HasSubstr("can't be used: ")) << address;
  }
  EXPECT_EQ(account().url, kUrl);
  EXPECT_THAT(service.calls, IsEmpty());
}

TEST_F(AccountCommandsTest, SetReplacesAnAccountThatCannotBeRead) {
  here({"account", "set", kUrl});
  writeFile(accountFile(), "rubbish");
  const Run run = here({"account", "set", kUrl});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, AllOf(HasSubstr("replaced unread"), HasSubstr(accountFile())));
  EXPECT_EQ(account().url, kUrl);
  EXPECT_EQ(account().computer, kOtherComputer);
}

TEST_F(AccountCommandsTest, ShowTellsWhatIsKnownAndNoSecret) {
  here({"account", "set", kUrl});
  Run run = here({"account", "show"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, AllOf(HasSubstr("localhost"), HasSubstr("ada"), HasSubstr(kComputer),
                             HasSubstr("the service answers"), HasSubstr("switched off")));
  service.enabled.insert("com.keldra.Bookmarks");
  EXPECT_THAT(here({"account", "show"}).out, HasSubstr("switched on"));
  service.problem = "it sleeps";
  run = here({"account", "show"});
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.out, AllOf(HasSubstr("it sleeps"), Not(HasSubstr("Bookmarks")), Not(HasSubstr("never"))));
}

TEST_F(AccountCommandsTest, ShowOfAnAccountThatNeverAnswered) {
  service.problem = "it sleeps";
  here({"account", "set", kUrl});
  EXPECT_THAT(here({"account", "show"}).out, HasSubstr("never"));
  service.problem.clear();
  EXPECT_THAT(here({"account", "show"}).out, Not(HasSubstr("never"))) << "the answer to this question counts";
}

TEST_F(AccountCommandsTest, TestSaysWhatIsWrong) {
  here({"account", "set", kUrl});
  service.enabled.insert("com.keldra.Bookmarks");
  Run run = here({"account", "test"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "The service answers. Bookmarks are synced with it.\n");
  service.problem = "it sleeps";
  run = here({"account", "test"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "loomerctl: it sleeps\n");
}

TEST_F(AccountCommandsTest, WithoutAnAccountThereIsNothingToShowTestOrRemove) {
  useEmptyHome();
  platform.process.home = home;
  for (const char* command : {"show", "test"}) {
    const Run run = here({"account", command});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "loomerctl: No account is set. `loomerctl account set` sets one.\n");
  }
  const Run run = here({"account", "remove"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "loomerctl: There is no account to remove.\n");
  EXPECT_FALSE(platform.realFiles.attributesIfKnown(ctlStorePath())) << "no store is made for that";
  EXPECT_THAT(service.calls, IsEmpty());
}

TEST_F(AccountCommandsTest, RemoveForgetsTheAccountAndWhatTheEngineNotedOfTheService) {
  seed();
  manager().registerClientWithIdentifier("com.keldra.Pelto", descriptionPath)->setObject(Value(7), "seen");
  here({"account", "set", kUrl});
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
  journal.pushId = kComputer;
  file.write(journal);
  ASSERT_TRUE(file.read());
  EXPECT_EQ(here({"account", "remove"}).status, 0);
  EXPECT_FALSE(file.read());
}

TEST_F(AccountCommandsTest, PasswordAmongTheArgumentsIsWorthAWord) {
  EXPECT_THAT(here({"account", "set", kUrl}).err,
              AllOf(HasSubstr("shell's history"), HasSubstr("loomerctl account set -")));
  EXPECT_THAT(here({"account", "set", "postgresql://ada@localhost/corvane?password=geheim"}).err,
              HasSubstr("loomerctl account set -"));
  EXPECT_EQ(here({"account", "set", "postgresql://ada@localhost/corvane"}).err, "") << "there is none";
  EXPECT_EQ(ctl({"account", "set", "-"}, std::string(kNobodyThere) + "\n").err, "");
}

TEST_F(AccountCommandsTest, RemoveTakesAlsoAFileThatCannotBeRead) {
  here({"account", "set", kUrl});
  writeFile(accountFile(), "rubbish");
  EXPECT_EQ(here({"account", "show"}).status, 1);
  EXPECT_EQ(here({"account", "remove"}).status, 0);
  EXPECT_FALSE(platform.realFiles.attributesIfKnown(accountFile()));
}

TEST_F(AccountCommandsTest, UsageErrorsShowNoAddress) {
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"account", "show", kUrl},
                                                    {"account", "set", kUrl, kUrl},
                                                    {"account", kUrl},
                                                    {kUrl},
                                                    {"account"},
                                                    {"account", "set"},
                                                    {"account", "set", "--json", kUrl}}) {
    EXPECT_EQ(here(arguments).status, 2);
  }
  EXPECT_THAT(here({"account"}).err, HasSubstr("account wants one of these after it: set, invite, join,"));
  EXPECT_THAT(here({"account", "set"}).err, HasSubstr("account set wants a PLACE"));
  EXPECT_THAT(here({"account", "set", "--help"}).out, HasSubstr("usage: loomerctl account set PLACE"));
}

class AccountProgramTest : public AccountCommandsTest {};

TEST_F(AccountProgramTest, SetReadsTheAddressFromStandardInput) {
  const Run run = ctl({"account", "set", "-"}, std::string("  ") + kNobodyThere + "\t\nmore\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(account().url, kNobodyThere);
  EXPECT_THAT(run.out + run.err, AllOf(HasSubstr("can't be used now"), Not(HasSubstr("geheim"))));
  EXPECT_EQ(ctl({"account", "set", "-"}, " \n").status, 1);
  EXPECT_EQ(account().url, kNobodyThere);
}

TEST_F(AccountProgramTest, ShowWritesJson) {
  ASSERT_EQ(ctl({"account", "set", kNobodyThere}).status, 0);
  EXPECT_EQ(json({"account", "show"}, "sorted(d), d['reached'], d['bookmarksEnabled'], len(d['computer'])"),
            "['bookmarksEnabled', 'computer', 'problem', 'reached', 'service'] None None 36");
  EXPECT_EQ(json({"account", "show"},
                 "'geheim' in str(d), '127.0.0.1' in d['service'], '127.0.0.1' in d['problem']"),
            "False True True");
}

TEST_F(AccountProgramTest, TestNamesTheServerThatDoesNotAnswer) {
  ASSERT_EQ(ctl({"account", "set", kNobodyThere}).status, 0);
  const Run run = ctl({"account", "test"});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, AllOf(HasSubstr("127.0.0.1"), Not(HasSubstr("geheim"))));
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
  type(std::string("wrong\x15") + kNobodyThere + "xx\x7f\x7f\r");
  EXPECT_EQ(exitStatus(), 0) << shown;
  EXPECT_TRUE(echoes());
  EXPECT_THAT(shown, AllOf(Not(HasSubstr("geheim")), Not(HasSubstr("wrong"))));
  EXPECT_EQ(account().url, kNobodyThere);
}

TEST_F(TerminalTest, APastedInvitationMayHaveLineBreaks) {
  platform.makeDirectories(platform.directory / "place");
  ASSERT_EQ(ctl({"account", "set", platform.directory / "place"}).status, 0);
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
  EXPECT_TRUE(account().membership);
}

TEST_F(TerminalTest, BreakingOffChangesNothingAndLeavesTheTerminalAsItWas) {
  start({"account", "set", "-"});
  waitFor("not shown as you type");
  type(std::string(kNobodyThere) + "\x03");
  EXPECT_EQ(exitStatus(), 1);
  EXPECT_TRUE(echoes());
  EXPECT_FALSE(pelto::readAccount(accountFile()));
}

}  // namespace
}  // namespace corvane
