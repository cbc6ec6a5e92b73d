#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "CorvaneSyncClient/platform/pelto/place/PlaceAddress.h"

namespace corvane::pelto {
namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;
using Kind = PlaceAddress::Kind;

TEST(PlaceAddressTest, DirectoriesArePathsOrFileUrls) {
  for (const char* text : {"/mnt/a b", "/mnt/a b/", "file:///mnt/a%20b"}) {
    const PlaceAddress address = parsePlaceAddress(text);
    EXPECT_EQ(address.kind, Kind::directory) << text;
    EXPECT_EQ(address.path, "/mnt/a b") << text;
  }
  EXPECT_EQ(parsePlaceAddress("/mnt/100%").path, "/mnt/100%");  // a path is no URL
  EXPECT_EQ(parsePlaceAddress("/mnt/x").description().inEnglish(), "the directory /mnt/x");
}

TEST(PlaceAddressTest, WebUrlsAreFoldersOfWebDavServers) {
  const PlaceAddress address =
      parsePlaceAddress("https://al%20ice@Cloud.Example.org:8443/dav/a%20b/?ca=/etc/own.pem");
  EXPECT_EQ(address.kind, Kind::webDav);
  EXPECT_EQ(address.origin, "https://cloud.example.org:8443");
  EXPECT_EQ(address.host, "cloud.example.org:8443");
  EXPECT_EQ(address.user, "al ice");
  EXPECT_EQ(address.path, "/dav/a b");
  EXPECT_EQ(address.certificates, "/etc/own.pem");
  EXPECT_EQ(parsePlaceAddress("https://h.example.org:443").origin, "https://h.example.org");
  EXPECT_EQ(parsePlaceAddress("https://h.example.org").path, "");
  EXPECT_EQ(parsePlaceAddress("https://[2001:DB8::1]:8443/x").origin, "https://[2001:db8::1]:8443");
  EXPECT_EQ(address.description().inEnglish(), "the folder /dav/a b at cloud.example.org:8443");
}

TEST(PlaceAddressTest, BucketsAreAtAmazonOrAtAnEndpoint) {
  const PlaceAddress amazon = parsePlaceAddress("s3://my-bucket/book%20marks?region=eu-central-1");
  EXPECT_EQ(amazon.kind, Kind::s3);
  EXPECT_EQ(amazon.origin, "https://my-bucket.s3.eu-central-1.amazonaws.com");
  EXPECT_EQ(amazon.bucket, "my-bucket");
  EXPECT_EQ(amazon.path, "/book marks");
  EXPECT_EQ(amazon.region, "eu-central-1");
  EXPECT_TRUE(amazon.isBucketInHost);
  // A certificate for *.s3.… holds for one part of a name.
  EXPECT_EQ(parsePlaceAddress("s3://my.bucket?region=eu-central-1").origin,
            "https://s3.eu-central-1.amazonaws.com");

  const PlaceAddress other = parsePlaceAddress("s3://bucket?endpoint=https://s3.Example.org:9000");
  EXPECT_EQ(other.origin, "https://s3.example.org:9000");
  EXPECT_EQ(other.region, "us-east-1");
  EXPECT_FALSE(other.isBucketInHost);
  EXPECT_EQ(other.description().inEnglish(), "the bucket bucket at s3.example.org:9000");
  EXPECT_EQ(parsePlaceAddress("s3://bucket?endpoint=https%3A%2F%2Fs3.example.org&style=host").origin,
            "https://bucket.s3.example.org");
  EXPECT_EQ(parsePlaceAddress("s3://bucket?region=eu-west-3&style=path").origin,
            "https://s3.eu-west-3.amazonaws.com");
}

TEST(PlaceAddressTest, HubsHaveASchemeOfTheirOwn) {
  const PlaceAddress address = parsePlaceAddress("hub://sync.example.org:8443/team/?ca=/etc/own.pem");
  EXPECT_EQ(address.kind, Kind::hub);
  EXPECT_EQ(address.origin, "https://sync.example.org:8443");
  EXPECT_EQ(address.path, "/team");
  EXPECT_EQ(parsePlaceAddress("hub://sync.example.org").origin, "https://sync.example.org");
  EXPECT_EQ(parsePlaceAddress("hub://localhost:8080?tls=no").origin, "http://localhost:8080");
}

TEST(PlaceAddressTest, ServersOnThisComputerNeedNoTls) {
  EXPECT_EQ(parsePlaceAddress("http://127.0.0.1:8080/dav").origin, "http://127.0.0.1:8080");
  EXPECT_EQ(parsePlaceAddress("http://localhost/dav").origin, "http://localhost");
  EXPECT_EQ(parsePlaceAddress("http://[::1]:80/dav").origin, "http://[::1]");
  EXPECT_EQ(parsePlaceAddress("s3://bucket?endpoint=http://127.0.0.1:9000").origin, "http://127.0.0.1:9000");
}

// "s3cret" stands for what might be a secret.
TEST(PlaceAddressTest, UnusableAddressesAreRefusedWithTheReason) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "empty"},
      {"mnt/share", "neither with / nor with a scheme"},
      {"~/bookmarks", "neither with / nor with a scheme"},
      {"cloud.example.org/dav", "neither with / nor with a scheme"},
      {"/", "root of all files"},
      {"///", "root of all files"},
      {"/mnt/../etc", "empty, . or .."},
      {"/mnt//x", "empty, . or .."},
      {"file://server/mnt", "names a computer"},
      {"file:///mnt/%zz", "a % without two digits"},
      {"file:///mnt/%00x", "control character"},
      {std::string("/mnt\0x", 6), "control character"},
      {"/mnt/a\nb", "control character"},
      {"/mnt/" + std::string(2000, 'x'), "longer than"},
      {"ftp://example.org/", "scheme is not known"},
      {"postgresql://a:s3cret@example.org/hub", "a password in it"},
      {"https://alice:s3cret@example.org/dav", "a password in it"},
      {"https://example.org/dav#s3cret", "a # in it"},
      {"https://example.org/dav?s3cret", "not of the form"},
      {"https://example.org/dav?s3cret=", "not of the form"},
      {"https://example.org/dav?token=s3cret", "not known"},
      {"https://example.org/dav?ca=/a&ca=/b", "one thing twice"},
      {"https://example.org/dav?ca=own.pem", "whole path"},
      {"https://example.org/a/../b", "empty, . or .."},
      {"https://example.org/a//b", "empty, . or .."},
      {"https://example.org/a%2f..%2fb", "empty, . or .."},
      {"https://example.org/%", "a % without two digits"},
      {"https://exa mple.org/", "no well-formed URL"},
      {"https:///dav", "names no host"},
      {"https://example.org:99999/", "no well-formed URL"},
      {"https://ex\xc3\xa4mple.org/", "host's name"},
      {"http://example.org/dav", "in the clear"},
      {"http://127.0.0.1.example.org/dav", "in the clear"},
      {"hub://example.org?tls=no", "in the clear"},
      {"hub://example.org?tls=yes", "tls can be no alone"},
      {"hub://alice@example.org", "knows no names"},
      {"s3://bucket", "neither where the bucket is nor in which region"},
      {"s3://bu?region=eu-central-1", "names no bucket"},
      {"s3://Bu_cket?region=eu-central-1", "names no bucket"},
      {"s3://bucket:80?region=eu-central-1", "names no bucket"},
      {"s3://key@bucket?region=eu-central-1", "takes no name"},
      {"s3://bucket?region=EU Central", ""},
      {"s3://bucket?region=../x", "region is none"},
      {"s3://bucket?region=eu-central-1&style=virtual", "neither path nor host"},
      {"s3://bucket?endpoint=s3.example.org", ""},
      {"s3://bucket?endpoint=ftp://s3.example.org", "no https:// URL"},
      {"s3://bucket?endpoint=http://s3.example.org", "in the clear"},
      {"s3://bucket?endpoint=https://s3.example.org/x", "more than a host"},
      {"s3://bucket?endpoint=https://id:s3cret@s3.example.org", "a password in it"},
  };
  for (const auto& [text, cause] : cases) {
    SCOPED_TRACE(text);
    try {
      parsePlaceAddress(text);
      ADD_FAILURE() << "taken";
    } catch (const PlaceAddressException& exception) {
      EXPECT_THAT(exception.reason(), AllOf(HasSubstr("The address can't be used: "), HasSubstr(cause),
                                            Not(HasSubstr("s3cret"))));
    }
  }
}

}  // namespace
}  // namespace corvane::pelto
