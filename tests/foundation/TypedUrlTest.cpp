#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include "CorvaneSyncClient/platform/foundation/values/TypedUrl.h"

namespace corvane {
namespace {

TEST(TypedUrl, AcceptsWhatAUserTypes) {
  const struct {
    const char* phrase;
    const char* typed;
    const char* expected;
  } rows[] = {
      {"stays as typed", "HTTP://Example.COM:80/%7euser/?q=a+b#Top",
       "HTTP://Example.COM:80/%7euser/?q=a+b#Top"},
      {"white space around", " \t\n\u00a0http://a/\u3000\r\n", "http://a/"},
      {"no path", "https://example.com", "https://example.com"},
      {"user and port", "ftp://user:pass@host:21/x", "ftp://user:pass@host:21/x"},
      {"any scheme with slashes", "x-thing://host/path", "x-thing://host/path"},
      {"IPv6 literal", "http://[::1]:8080/x", "http://[::1]:8080/x"},
      {"script", "javascript:void(0)", "javascript:void(0)"},
      {"script that starts with a digit", "javascript:0", "javascript:0"},
      {"data", "data:text/html,hello%20there", "data:text/html,hello%20there"},
      {"mail", "mailto:someone@example.com?subject=x", "mailto:someone@example.com?subject=x"},
      {"about", "about:blank", "about:blank"},
      {"feed", "feed:http://example.com/rss", "feed:http://example.com/rss"},
      {"feed with slashes", "feed://example.com/rss", "feed://example.com/rss"},
      {"telephone", "tel:112", "tel:112"},
      {"any other scheme", "thing+1:whatever", "thing+1:whatever"},
      {"file with an empty host", "file:///etc/hosts", "file:///etc/hosts"},
      {"absolute path", "/Users/me/page.html", "file:///Users/me/page.html"},
      {"absolute path with delimiters", "/a?b#c/\u00e9", "file:///a%3Fb%23c/%C3%A9"},
      {"bare host", "example.com", "http://example.com"},
      {"bare single label", "intranet", "http://intranet"},
      {"bare host with path", "example.com/x/y", "http://example.com/x/y"},
      {"bare host with query", "example.com?q=1", "http://example.com?q=1"},
      {"localhost:8080", "localhost:8080", "http://localhost:8080"},
      {"example.com:80/x", "example.com:80/x", "http://example.com:80/x"},
      {"dotted scheme", "com.example.app:open", "com.example.app:open"},
      {"dotted scheme with a short text", "foo.bar:baz", "foo.bar:baz"},
      {"dotted scheme with a path", "com.example.app:/x", "com.example.app:/x"},
      {"dotted scheme with digits and more", "com.example.app:12x", "com.example.app:12x"},
      {"dotted scheme with slashes", "com.example.app://12/x", "com.example.app://12/x"},
      {"single label with digits", "steam:12", "steam:12"},
      {"localhost as a scheme", "localhost:x", "localhost:x"},
      {"port and query", "example.com:80?q", "http://example.com:80?q"},
      {"port and fragment", "LocalHost:80#f", "http://LocalHost:80#f"},
      {"numbers with port", "127.0.0.1:80", "http://127.0.0.1:80"},
      {"bare IPv6 literal", "[::1]/x", "http://[::1]/x"},
      {"colon in the path of a bare host", "example.com/a:b", "http://example.com/a:b"},
      {"scheme inside a query", "example.com/?u=http://a/", "http://example.com/?u=http://a/"},
      {"non-ASCII host", "http://b\u00fccher.example/", "http://xn--bcher-kva.example/"},
      {"bare non-ASCII host with port", "b\u00fccher.example:80", "http://xn--bcher-kva.example:80"},
      {"capital non-ASCII host", "http://B\u00dcCHER.example/", "http://xn--bcher-kva.example/"},
      {"sharp s is kept by IDNA 2008", "http://stra\u00dfe.example/", "http://xn--strae-oqa.example/"},
      {"non-ASCII path, query, fragment", "http://a/\u00e9?\u00e9#\U0001F600",
       "http://a/%C3%A9?%C3%A9#%F0%9F%98%80"},
      {"non-ASCII user", "http://\u00e9@a/", "http://%C3%A9@a/"},
      {"non-ASCII opaque text", "mailto:\u00e9@a", "mailto:%C3%A9@a"},
      {"empty port", "http://a:/", "http://a:/"},
      {"highest port", "http://a:65535/", "http://a:65535/"},
  };
  for (const auto& row : rows) {
    const auto url = urlWithUserTypedString(row.typed);
    EXPECT_EQ(url ? url->text.toString() : "nothing", row.expected) << row.phrase;
  }
}

TEST(TypedUrl, AnswersNothingForOtherText) {
  const struct {
    const char* phrase;
    const char* typed;
  } rows[] = {
      {"nothing", ""},
      {"white space alone", " \t\u00a0"},
      {"space inside", "http://a/b c"},
      {"space in a bare text", "two words"},
      {"no-break space inside", "http://a/b\u00a0c"},
      {"line feed inside", "http://a/\nb"},
      {"control character", "http://a/\x01"},
      {"control character at the end", "http://a/\x7f"},
      {"C1 control character", "http://a/\u0085"},
      {"space in a path", "/a b"},
      {"empty host", "http://"},
      {"empty host with path", "http:///x"},
      {"empty host with port", "http://:80/"},
      {"empty host with user", "http://user@/"},
      {"bare empty host", "?q=1"},
      {"bare empty host with port", ":80"},
      {"no host at all", "http:"},
      {"no slashes", "https:example.com"},
      {"bad port", "http://a:port/"},
      {"port too large", "http://a:65536/"},
      {"port far too large", "http://a:99999999999999999999/"},
      {"bare bad port", "localhost:99999"},
      {"bare bad port behind a dotted name", "example.com:99999/x"},
      {"bad IPv6 literal", "http://[::1/"},
      {"IPv6 literal with other characters", "http://[::g]/"},
      {"IPv6 literal with text behind", "http://[::1]x/"},
      {"half an escape", "http://a/100%"},
      {"half an escape in a path", "/100%"},
      {"quotation mark", "javascript:alert(\"x\")"},
      {"braces", "http://a/{x}"},
      {"brackets in a query", "http://a/?x[]=1"},
      {"host that IDNA refuses", "http://\u2028.example/"},
      {"host that maps to a delimiter", "http://a\uff0fb.example/"},
      {"host with a soft hyphen alone", "http://\u00ad/"},
      {"no UTF-8", "http://a/\xFF"},
  };
  for (const auto& row : rows) {
    const auto url = urlWithUserTypedString(row.typed);
    EXPECT_FALSE(url) << row.phrase << ": " << (url ? url->text.view() : "");
  }
}

TEST(TypedUrl, TextIsEscapedAsItIs) {
  const struct {
    const char* typed;
    const char* escaped;
    const char* url;
  } rows[] = {
      {"http://a/b c", "http://a/b%20c", "http://a/b%20c"},
      {"http://a/100%", "http://a/100%25", "http://a/100%25"},
      {"http://a/%41%zz", "http://a/%41%25zz", "http://a/%41%25zz"},
      {"http://a/?x[]=1", "http://a/?x%5B%5D=1", "http://a/?x%5B%5D=1"},
      {"http://[::1]/[x]", "http://[::1]/%5Bx%5D", "http://[::1]/%5Bx%5D"},
      {"http://a/#b#c", "http://a/#b%23c", "http://a/#b%23c"},
      {"javascript:alert(\"x\")", "javascript:alert(%22x%22)", "javascript:alert(%22x%22)"},
      {"javascript:a[0]", "javascript:a%5B0%5D", "javascript:a%5B0%5D"},
      {"/a b", "/a%20b", "file:///a%20b"},
      {"http://a/\u00e9 \xFF", "http://a/%C3%A9%20%FF", "http://a/%C3%A9%20%FF"},
      {"/a b \t\n", "/a%20b%20%09%0A", "file:///a%20b%20%09%0A"},
      {"http://a/b c\u3000", "http://a/b%20c%E3%80%80", "http://a/b%20c%E3%80%80"},
      {" example.com/a b", "%20example.com/a%20b", "http://%20example.com/a%20b"},
      {" [::1]/a b", "%20%5B::1%5D/a%20b", "nothing"},
      {"http://b\u00fccher.example/a b", "http://b%C3%BCcher.example/a%20b",
       "http://b%C3%BCcher.example/a%20b"},
      {"http://\u00e9@b\u00fccher.example:80/\u00e9 ", "http://%C3%A9@b%C3%BCcher.example:80/%C3%A9%20",
       "http://%C3%A9@b%C3%BCcher.example:80/%C3%A9%20"},
      {"b\u00fccher.example/a b", "b%C3%BCcher.example/a%20b", "http://b%C3%BCcher.example/a%20b"},
      {"http://b\u00fc cher/", "http://b%C3%BC%20cher/", "http://b%C3%BC%20cher/"},
      {"x[]y", "x%5B%5Dy", "http://x%5B%5Dy"},
      {"mailto:b\u00fc cher", "mailto:b%C3%BC%20cher", "mailto:b%C3%BC%20cher"},
      {" \t\u00a0\n", "%20%09%C2%A0%0A", "http://%20%09%C2%A0%0A"},
      {"<>\"{}|\\^`", "%3C%3E%22%7B%7D%7C%5C%5E%60", "http://%3C%3E%22%7B%7D%7C%5C%5E%60"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(percentEscaped(row.typed), row.escaped);
    const auto url = urlWithUserTypedString(row.escaped);
    EXPECT_EQ(url ? url->text.toString() : "nothing", row.url) << row.typed;
  }
}

TEST(TypedUrl, EscapingLeavesDelimitersAlone) {
  const std::string kept = "azAZ09-._~:/?#@!$&'()*+,;=%20";
  EXPECT_EQ(percentEscaped(kept), kept);
}

TEST(TypedUrl, LongTextNeedsNoStack) {
  for (const char* start : {"data:,", "javascript:", "http://a/", "http://a/?", "http://a/#", "http://"}) {
    const std::string typed = start + std::string(4'000'000, 'a');
    const auto url = urlWithUserTypedString(typed);
    ASSERT_TRUE(url) << start;
    EXPECT_TRUE(url->text == typed) << start;
  }
}

RC_GTEST_PROP(TypedUrl, AUrlIsItsOwnUrl, (const std::string& text)) {
  for (const std::string& typed : {text, "http://a/" + text, "http://" + text, percentEscaped(text)}) {
    const auto url = urlWithUserTypedString(typed);
    if (!url) continue;
    const auto again = urlWithUserTypedString(url->text);
    RC_ASSERT(again.has_value());
    RC_ASSERT(again->text == url->text);
  }
}

// Of the addresses that nearly all bookmarks have there is a short way to an answer; white space around them
// leads the long way.
RC_GTEST_PROP(TypedUrl, PlainAddressesAreReadAsAllOthers, ()) {
  const auto piece =
      rc::gen::element<std::string>("a", "Z", "7", "-", ".", "_", "~", ":", "/", "//", "?", "#", "@", "!",
                                    "$", "&", "'", "(", "*", "+", ",", ";", "=", "%", "%2f", "%2G", "%%41",
                                    "[", "]", "|", "\"", " ", "\t", "\x7f", "é", "\xff", "localhost");
  const auto scheme =
      *rc::gen::element<std::string>("http://", "https://", "HTTP://", "http:/", "http:", "ftp://", "");
  std::string typed =
      scheme + *rc::gen::element<std::string>("", "a.example", "1.2.3.4", "-", "a:80", "[::1]", "u@a");
  for (const std::string& each : *rc::gen::container<std::vector<std::string>>(piece)) typed += each;
  const auto url = urlWithUserTypedString(typed);
  const auto theLongWay = urlWithUserTypedString(" " + typed);
  RC_ASSERT(url == theLongWay);
  RC_CLASSIFY(url && url->text == typed);
}

RC_GTEST_PROP(TypedUrl, EscapingTwiceChangesNothing, (const std::string& text)) {
  RC_ASSERT(percentEscaped(percentEscaped(text)) == percentEscaped(text));
}

}  // namespace
}  // namespace corvane
