// The real tool and the online service, with a service that does not answer.

#include <gmock/gmock.h>

#include <filesystem>

#include "CorvaneSyncClient/platform/pelto/account/Account.h"
#include "tests/fakes/StrictPlatform.h"
#include "tests/front/Installation.h"

namespace corvane {
namespace {

using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

// Nobody listens on port 1.
constexpr const char* kNobodyThere = "postgresql://ada:geheim@127.0.0.1:1/corvane";

class ServiceToolTest : public ::testing::Test {
 protected:
  void setAccount(std::optional<Date> reached) {
    const StrictPlatform platform;
    const pelto::Account account{kNobodyThere, "6E1C0B5A-0F3D-4F7C-9B59-1F1B7F1F2A01", {}};
    pelto::writeAccount(accountFile(), account);
    if (reached) pelto::noteAccountReached(accountFile(), account, *reached);
  }
  std::string accountFile() const { return pelto::accountPathForHome(installation.home()); }
  std::optional<int> run(const char* command) { return statusOf(installation, {command}); }
  bool mainClientIsRegistered() {
    return statusOf(installation, {"--unregistersyncclient", "com.keldra.Corvane"}) == 0;
  }

  Installation installation;
};

TEST_F(ServiceToolTest, WithoutAnAccountNothingCanBeSwitchedOn) {
  EXPECT_EQ(run("--canregister"), 1);
  EXPECT_EQ(run("--register"), 1);
  EXPECT_FALSE(mainClientIsRegistered());
  EXPECT_THAT(installation.systemLog(), IsEmpty());
  EXPECT_EQ(run("--unregister"), 1);
  EXPECT_THAT(installation.systemLog(),
              ElementsAre("Error disabling bookmarks with .Pelto: No account at the online service is set on "
                          "this computer. `loomerctl account set` sets one."));
}

TEST_F(ServiceToolTest, AccountThatWasNeverReachedEnablesNothing) {
  setAccount(std::nullopt);
  EXPECT_EQ(run("--canregister"), 1);
  EXPECT_EQ(run("--register"), 1);
  EXPECT_FALSE(mainClientIsRegistered());
  EXPECT_THAT(installation.systemLog(), IsEmpty());
}

TEST_F(ServiceToolTest, ServiceThatDoesNotAnswerIsToldInTheLogWithoutThePassword) {
  setAccount(Date{800'000'000});
  EXPECT_EQ(run("--canregister"), 0);
  EXPECT_EQ(run("--isregistered"), 1);
  EXPECT_EQ(run("--register"), 1);
  EXPECT_EQ(run("--isregistered"), 1);
  EXPECT_EQ(run("--unregister"), 1);
  const auto about = [](const char* beginning) {
    return AllOf(StartsWith(beginning), HasSubstr("127.0.0.1"), Not(HasSubstr("geheim")));
  };
  EXPECT_THAT(
      installation.systemLog(),
      ElementsAre("Corvane Sync Client is not registered", about("Error enabling bookmarks with .Pelto: "),
                  about("Error checking if bookmarks data class is enabled with .Pelto: "),
                  about("Error disabling bookmarks with .Pelto: ")));
  EXPECT_TRUE(mainClientIsRegistered()) << "--register did that before it asked the service";
}

TEST_F(ServiceToolTest, UnusableAccountFileIsAnException) {
  setAccount(Date{800'000'000});
  ASSERT_EQ(statusOf(installation, {"--registersyncclient", "com.keldra.Corvane"}), 0);
  std::filesystem::permissions(accountFile(), std::filesystem::perms::others_read,
                               std::filesystem::perm_options::add);
  EXPECT_EQ(run("--canregister"), 1);
  EXPECT_EQ(run("--register"), 1);
  EXPECT_EQ(run("--isregistered"), 1);
  EXPECT_EQ(run("--unregister"), 1);
  const auto about = [this](const char* beginning) {
    return AllOf(StartsWith(beginning), HasSubstr(accountFile()), Not(HasSubstr("geheim")));
  };
  EXPECT_THAT(installation.systemLog(),
              ElementsAre(about("Uncaught exception running corvanetool: "),
                          about("Uncaught exception running corvanetool: "),
                          about("Error checking if bookmarks data class is enabled with .Pelto: "),
                          about("Error disabling data class with .Pelto: ")));
}

}  // namespace
}  // namespace corvane
