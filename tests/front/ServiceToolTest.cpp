// The real tools without an account, and with one that cannot be used.

#include <gmock/gmock.h>

#include <filesystem>
#include <fstream>

#include "CorvaneSyncClient/platform/foundation/plist/PropertyList.h"
#include "tests/front/PlaceComputer.h"

namespace corvane {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;
using testing::UnorderedElementsAre;

namespace fs = std::filesystem;

class ServiceToolTest : public ::testing::Test {
 protected:
  void setAccount() { ASSERT_EQ(computer.ctl("account set '" + place + "'"), 0) << computer.errors; }
  // The file of an account as versions before the places wrote it.
  void writeFormerAccount(PlaceComputer& of) {
    fs::create_directories(fs::path(of.accountFile()).parent_path());
    std::ofstream(of.accountFile(), std::ios::binary)
        << writeBinaryPropertyList(Dictionary{{"URL", "postgresql://ada:geheim@hub.example.org/corvane"},
                                              {"Computer", "6E1C0B5A-0F3D-4F7C-9B59-1F1B7F1F2A01"}});
    fs::permissions(of.accountFile(), fs::perms::owner_read | fs::perms::owner_write);
  }
  // What a session says whose exchange does not succeed, and which ends well all the same.
  std::vector<std::string> linesOfSync(PlaceComputer& of) {
    EXPECT_EQ(of.sync(), 0);
    return of.takeLog();
  }
  bool mainClientIsRegistered() { return computer.run("--unregistersyncclient", "com.keldra.Corvane") == 0; }

  const TemporaryDirectory directory;
  const std::string place = directory.path();
  PlaceComputer computer;
};

TEST_F(ServiceToolTest, WithoutAnAccountNothingCanBeSwitchedOn) {
  EXPECT_EQ(computer.run("--canregister"), 1);
  EXPECT_EQ(computer.run("--register"), 1);
  EXPECT_FALSE(mainClientIsRegistered());
  EXPECT_THAT(computer.log(), IsEmpty());
  EXPECT_EQ(computer.run("--unregister"), 1);
  EXPECT_THAT(computer.log(),
              ElementsAre("Error disabling bookmarks with .Pelto: No account at the online service is set on "
                          "this computer. `loomerctl account set` sets one."));
}

TEST_F(ServiceToolTest, APlaceThatIsNotThereIsOneLineInTheLogAndCaughtUpWith) {
  setAccount();
  computer.write({"ant"});
  ASSERT_EQ(computer.run("--register"), 0);
  ASSERT_EQ(computer.sync(), 0);
  fs::rename(place, place + "-elsewhere");
  computer.add("bee");
  EXPECT_THAT(linesOfSync(computer), ElementsAre(AllOf(StartsWith(kSyncedAlone), HasSubstr(place))));
  EXPECT_EQ(computer.ctl("tree"), 0);
  EXPECT_THAT(computer.printed, HasSubstr("bee"));
  fs::rename(place + "-elsewhere", place);
  EXPECT_THAT(linesOfSync(computer), IsEmpty());
}

TEST_F(ServiceToolTest, UnusableAccountFileIsAnException) {
  setAccount();
  ASSERT_EQ(computer.run("--registersyncclient", "com.keldra.Corvane"), 0);
  fs::permissions(computer.accountFile(), fs::perms::others_read, fs::perm_options::add);
  EXPECT_EQ(computer.run("--canregister"), 1);
  EXPECT_EQ(computer.run("--register"), 1);
  EXPECT_EQ(computer.run("--isregistered"), 1);
  EXPECT_EQ(computer.run("--unregister"), 1);
  const auto about = [this](const char* beginning) {
    return AllOf(StartsWith(beginning), HasSubstr(computer.accountFile()));
  };
  EXPECT_THAT(computer.log(),
              ElementsAre(about("Uncaught exception running corvanetool: "),
                          about("Uncaught exception running corvanetool: "),
                          about("Error checking if bookmarks data class is enabled with .Pelto: "),
                          about("Error disabling data class with .Pelto: ")));
}

TEST_F(ServiceToolTest, AnAccountAtAPostgresServerIsToldWithWhatToDoAndTheFileIsSyncedAlone) {
  writeFormerAccount(computer);
  computer.write({"ant"});
  const auto whatToDo = [this](const char* beginning) {
    return AllOf(StartsWith(beginning), HasSubstr(computer.accountFile()), HasSubstr("a PostgreSQL server"),
                 HasSubstr("`loomerctl account set`"), Not(HasSubstr("geheim")));
  };
  EXPECT_THAT(linesOfSync(computer), ElementsAre(whatToDo(kSyncedAlone)));
  EXPECT_EQ(computer.ctl("tree"), 0);
  EXPECT_THAT(computer.printed, HasSubstr("ant"));
  for (const char* command : {"--canregister", "--register", "--isregistered", "--unregister"})
    EXPECT_EQ(computer.run(command), 1) << command;
  EXPECT_THAT(computer.takeLog(),
              ElementsAre(whatToDo("Uncaught exception running corvanetool: "),
                          whatToDo("Uncaught exception running corvanetool: "),
                          whatToDo("Error checking if bookmarks data class is enabled with .Pelto: "),
                          whatToDo("Error disabling data class with .Pelto: ")));
  for (const char* command : {"show", "test", "invite", "computers"}) {
    EXPECT_EQ(computer.ctl(std::string("account ") + command), 1);
    EXPECT_THAT(computer.errors, whatToDo("loomerctl: "));
  }
}

TEST_F(ServiceToolTest, ComputersOfAFormerAccountGiveANewPlaceEverything) {
  const TemporaryDirectory former;
  PlaceComputer second;
  ASSERT_EQ(computer.ctl("account set '" + former.path() + "'"), 0) << computer.errors;
  computer.write({"ant", "bee"});
  ASSERT_EQ(computer.ctl("account invite"), 0);
  ASSERT_EQ(second.ctl("account join", computer.printed), 0) << second.errors;
  second.write({"cat"});
  const auto syncAll = [&] {
    for (PlaceComputer* each : {&computer, &second}) ASSERT_EQ(each->run("--register"), 0);
    for (PlaceComputer* each : {&computer, &second, &computer}) EXPECT_THAT(linesOfSync(*each), IsEmpty());
  };
  syncAll();
  for (PlaceComputer* each : {&computer, &second}) writeFormerAccount(*each);
  computer.remove("bee");
  second.add("dog");
  for (PlaceComputer* each : {&computer, &second}) EXPECT_EQ(linesOfSync(*each).size(), 1u);

  ASSERT_EQ(computer.ctl("account set '" + place + "'"), 0) << computer.errors;
  ASSERT_EQ(computer.ctl("account invite"), 0);
  ASSERT_EQ(second.ctl("account join", computer.printed), 0) << second.errors;
  syncAll();
  for (PlaceComputer* each : {&computer, &second})
    EXPECT_THAT(each->titles(), UnorderedElementsAre("ant", "bee", "cat", "dog")) << "what one holds stays";
}

}  // namespace
}  // namespace corvane
