#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CorvaneSyncClient/platform/pelto/Hub.h"
#include "CorvaneSyncClient/platform/pelto/HubAddress.h"
#include "CorvaneSyncClient/platform/pelto/account/AccountAddress.h"

// What an account's address may be. Every password here is "s3cret", which no message may show.

namespace corvane::pelto {
namespace {

using testing::HasSubstr;
using testing::Not;

std::string refusalOf(const std::string& url) {
  try {
    parseHubAddress(url);
    return {};
  } catch (const PlatformException& exception) {
    EXPECT_STREQ(exception.name().c_str(), DotPeltoException);
    return exception.reason();
  }
}

TEST(HubAddressTest, ServersOnThisComputerNeedNoTls) {
  const char* urls[] = {
      "postgresql://a:s3cret@localhost/hub",
      "postgresql://a:s3cret@LocalHost/hub",
      "postgres://a:s3cret@127.0.0.1:5433/hub",
      "postgresql://a:s3cret@127.255.0.9/hub",
      "postgresql://a:s3cret@[::1]/hub",
      "postgresql:///hub",
      "postgresql://a@/hub?host=/var/run/postgresql",
      "postgresql://a@%2Fvar%2Frun%2Fpostgresql/hub",
      "postgresql://a@hub.example.org/hub?hostaddr=127.0.0.1",
      "postgresql://a@127.0.0.1,localhost/hub",
      "postgresql://a@localhost/hub?sslmode=disable",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    EXPECT_EQ(refusalOf(url), "");
    EXPECT_THAT(parseHubAddress(url).parameter("sslmode"), testing::AnyOf("prefer", "disable"));
  }
}

TEST(HubAddressTest, OtherServersMustProveTheirIdentity) {
  const char* urls[] = {
      "postgresql://a:s3cret@hub.example.org/hub",
      "postgresql://a:s3cret@hub.example.org/hub?sslmode=verify-full",
      "postgresql://a:s3cret@localhost,hub.example.org/hub",
      "postgresql://a:s3cret@localhost/hub?hostaddr=192.0.2.1",
      "postgresql://a:s3cret@192.0.2.1/hub",
      "postgresql://a:s3cret@[2001:db8::1]/hub",
      "postgresql://a:s3cret@127.1/hub",
      "postgresql://a:s3cret@0x7f000001/hub",
      "postgresql://a:s3cret@localhost.example.org/hub",
      "postgresql://a:s3cret@[::ffff:127.0.0.1]/hub",
      "postgresql://a:s3cret@0.0.0.0/hub",
  };
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    EXPECT_EQ(refusalOf(url), "");
    EXPECT_EQ(parseHubAddress(url).parameter("sslmode"), "verify-full");
  }
}

TEST(HubAddressTest, CertificatesAreTheSystemsUnlessTheAddressNamesOthers) {
  const std::string url = "postgresql://a@hub.example.org/hub";
  EXPECT_EQ(parseHubAddress(url + "?sslrootcert=/own.crt").parameter("sslrootcert"), "/own.crt");
  EXPECT_THAT(parseHubAddress(url).parameter("sslrootcert"),
              testing::AnyOf("/etc/ssl/certs/ca-certificates.crt", ""));
  EXPECT_EQ(parseHubAddress("postgresql://a@localhost/hub").parameter("sslrootcert"), "");
}

TEST(HubAddressTest, UnusableAddressesAreRefusedWithTheReason) {
  const std::string remote = "postgresql://a:s3cret@hub.example.org/hub";
  const std::pair<std::string, const char*> cases[] = {
      {"", "does not begin with postgresql://"},
      {"http://a:s3cret@hub.example.org/", "does not begin with postgresql://"},
      {"host=hub.example.org password=s3cret", "does not begin with postgresql://"},
      {"POSTGRESQL://a:s3cret@hub.example.org/", "does not begin with postgresql://"},
      {"postgresql://a:s3cret%@hub.example.org/hub", "not well-formed"},
      {"postgresql://a:s3cret%zz@hub.example.org/hub", "not well-formed"},
      {"postgresql://a:b@[s3cret/hub", "not well-formed"},
      {remote + "?s3cret", "not well-formed"},
      {remote + "?s3cret=1", "not well-formed"},
      {remote + std::string("\0x", 2), "zero byte"},
      {remote + "?sslmode=disable", "sslmode=disable does not check who the server is"},
      {remote + "?sslmode=allow", "sslmode=allow"},
      {remote + "?sslmode=prefer", "sslmode=prefer"},
      {remote + "?sslmode=require", "sslmode=require"},
      {remote + "?ssl=true", "sslmode=require"},
      {remote + "?sslmode=verify-ca", "sslmode=verify-ca"},
      {"postgresql://a:s3cret@localhost,hub.example.org/hub?sslmode=prefer", "sslmode=prefer"},
      {"postgresql://a:s3cret@localhost/hub?host=hub.example.org&sslmode=prefer", "sslmode=prefer"},
      {remote + "?service=other", "\"service\""},
      {remote + "?passfile=/tmp/x", "\"passfile\""},
      {remote + "?options=-c%20role%3Dx", "\"options\""},
      {remote + "?gssencmode=require", "\"gssencmode\""},
      {remote + "?ssl_min_protocol_version=TLSv1", "\"ssl_min_protocol_version\""},
      {remote + "?replication=true", "\"replication\""},
      {"postgresql://a@one.example.org,two.example.org/hub?hostaddr=192.0.2.1", "as many hosts"},
      {"postgresql://a@one.example.org:1,two.example.org:2,three.example.org:3/hub?port=1,2",
       "as many hosts"},
  };
  for (const auto& [url, cause] : cases) {
    SCOPED_TRACE(url);
    const std::string refusal = refusalOf(url);
    EXPECT_THAT(refusal, HasSubstr(cause));
    EXPECT_THAT(refusal, HasSubstr("The address of the online service can't be used: "));
    EXPECT_THAT(refusal, Not(HasSubstr("s3cret")));
    EXPECT_THAT(withoutSecrets(url), Not(HasSubstr("s3cret")));
  }
}

TEST(HubAddressTest, DescriptionsNameServersDatabaseAndUser) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://ada:s3cret@hub.example.org/corvane", "hub.example.org, database corvane, user ada"},
      {"postgresql://ada:s3cret@hub.example.org:5433/corvane?sslpassword=s3cret",
       "hub.example.org, port 5433, database corvane, user ada"},
      {"postgresql://ada:s3cret@one.example.org:1,two.example.org:2",
       "one.example.org, port 1 or two.example.org, port 2, database ada, user ada"},
      {"postgresql://ada@/corvane?host=/run", "/run, database corvane, user ada"},
      {"postgresql:///corvane?password=s3cret", "on this computer, database corvane"},
      {"postgresql://ada@/?hostaddr=127.0.0.1", "127.0.0.1, database ada, user ada"},
      {"postgresql://", "on this computer"},
      {"no address", "an address that can't be used"},
  };
  for (const auto& [url, description] : cases) EXPECT_EQ(withoutSecrets(url), description) << url;
}

}  // namespace
}  // namespace corvane::pelto
