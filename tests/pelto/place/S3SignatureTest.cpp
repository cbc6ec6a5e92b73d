#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <utility>

#include "CorvaneSyncClient/platform/pelto/place/S3Signature.h"

namespace corvane::pelto {
namespace {

// The examples that Amazon publishes for Signature Version 4 with S3, of 2013-05-24 00:00:00 UTC.
const S3Keys kKeys{"AKIAIOSFODNN7EXAMPLE", SharedSecret("wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"),
                   "us-east-1"};
const Date kThen{1369353600 - kSecondsFrom1970To2001};
constexpr const char* kHost = "examplebucket.s3.amazonaws.com";

TEST(S3SignatureTest, RequestsAreSignedAsInThePublishedExamples) {
  const std::pair<std::string, std::string> cases[] = {
      {"lifecycle=", "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"max-keys=2&prefix=J", "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const auto& [query, signature] : cases) {
    EXPECT_THAT(signedS3Headers(kKeys, "GET", kHost, "/", query, "", kThen),
                testing::ElementsAre(
                    "x-amz-content-sha256: e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
                    "x-amz-date: 20130524T000000Z",
                    "Authorization: AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/"
                    "aws4_request,SignedHeaders=host;x-amz-content-sha256;x-amz-date,Signature=" +
                        signature));
  }
}

TEST(S3SignatureTest, EveryPartOfARequestCounts) {
  const auto signature = [](const char* method, const char* host, const char* path, const char* body) {
    return signedS3Headers(kKeys, method, host, path, "", body, kThen).back();
  };
  const std::string first = signature("PUT", "h", "/p", "b");
  EXPECT_NE(signature("GET", "h", "/p", "b"), first);
  EXPECT_NE(signature("PUT", "i", "/p", "b"), first);
  EXPECT_NE(signature("PUT", "h", "/q", "b"), first);
  EXPECT_NE(signature("PUT", "h", "/p", "c"), first);
}

}  // namespace
}  // namespace corvane::pelto
