#include "CorvaneSyncClient/platform/pelto/HubAddress.h"

#include <arpa/inet.h>
#include <libpq-fe.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "CorvaneSyncClient/platform/pelto/Hub.h"

namespace corvane::pelto {

namespace {

constexpr const char* kForm =
    "Give an address of the form postgresql://USER:PASSWORD@HOST/DATABASE; in the password, characters such "
    "as : / @ ? # & % and blanks are written as % and two hexadecimal digits.";

// Parameters that lead elsewhere ("service", "passfile"), that poolers reject ("options") or that weaken TLS
// are not allowed.
constexpr const char* kAllowedParameters[] = {
    "user",      "password", "dbname", "sslmode",     "sslrootcert",         "sslcrl",
    "sslcrldir", "sslcert",  "sslkey", "sslpassword", "target_session_attrs"};

constexpr const char* kSystemCertificates = "/etc/ssl/certs/ca-certificates.crt";

[[noreturn]] void refuse(const std::string& cause, const std::string& remedy) {
  throw PlatformException(DotPeltoException,
                          "The address of the online service can't be used: " + cause + ". " + remedy);
}

std::vector<std::string> splitAtCommas(const std::string& list) {
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  while (true) {
    const std::size_t comma = list.find(',', begin);
    pieces.push_back(list.substr(begin, comma - begin));
    if (comma == std::string::npos) return pieces;
    begin = comma + 1;
  }
}

bool isLoopback(const std::string& address) {
  in_addr four{};
  in6_addr six{};
  if (inet_pton(AF_INET, address.c_str(), &four) == 1) return (ntohl(four.s_addr) >> 24) == 127;
  return inet_pton(AF_INET6, address.c_str(), &six) == 1 && IN6_IS_ADDR_LOOPBACK(&six);
}

bool isSocketPath(const std::string& name) {
  return name.empty() || name.front() == '/' || name.front() == '@';
}

struct OptionsDeleter {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

// libpq's message about a URL that it cannot parse quotes parts of it, possibly of the password. It is
// dropped.
Options parsedOptions(std::string_view url) {
  if (!url.starts_with("postgresql://") && !url.starts_with("postgres://"))
    refuse("it does not begin with postgresql://", kForm);
  if (url.find('\0') != std::string_view::npos) refuse("there is a zero byte in it", kForm);
  char* message = nullptr;
  Options options(PQconninfoParse(std::string(url).c_str(), &message));
  PQfreemem(message);
  if (!options) refuse("it is not well-formed", kForm);
  return options;
}

// Combines the lists of names, numeric addresses and ports, each of which may be empty.
std::vector<HubHost> hostsOf(const std::string& names, const std::string& addresses,
                             const std::string& ports) {
  const std::vector<std::string> name = splitAtCommas(names), address = splitAtCommas(addresses),
                                 port = splitAtCommas(ports);
  const std::size_t count = addresses.empty() ? name.size() : address.size();
  if ((!names.empty() && name.size() != count) || (port.size() != 1 && port.size() != count))
    refuse("it does not give as many hosts as numeric addresses or ports", "Give one for each server.");
  std::vector<HubHost> hosts;
  for (std::size_t i = 0; i < count; ++i) {
    hosts.push_back({names.empty() ? "" : name[i], addresses.empty() ? "" : address[i],
                     port.size() == 1 ? port[0] : port[i]});
  }
  return hosts;
}

// Makes sure that secrets are never sent to another computer that has not proved its identity.
void secure(HubAddress& address) {
  const bool isRemote = std::any_of(address.hosts.begin(), address.hosts.end(),
                                    [](const HubHost& host) { return !host.isLocal(); });
  const std::string mode = address.parameter("sslmode");
  if (isRemote && !mode.empty() && mode != "verify-full") {
    refuse("sslmode=" + mode + " does not check who the server is, and it is another computer",
           "Leave sslmode out or set it to verify-full.");
  }
  if (address.parameter("sslcert").empty() != address.parameter("sslkey").empty())
    refuse("it names a client's certificate without its key, or a key alone",
           "Give both sslcert and sslkey.");
  if (mode.empty()) address.parameters.emplace_back("sslmode", isRemote ? "verify-full" : "prefer");
  if (isRemote && address.parameter("sslrootcert").empty() && ::access(kSystemCertificates, R_OK) == 0)
    address.parameters.emplace_back("sslrootcert", kSystemCertificates);
}

}  // namespace

bool HubHost::isLocal() const {
  if (!address.empty()) return isLoopback(address);
  return isSocketPath(name) || ::strcasecmp(name.c_str(), "localhost") == 0 || isLoopback(name);
}

bool HubHost::needsLookup() const { return address.empty() && !isSocketPath(name); }

std::string HubAddress::parameter(std::string_view name) const {
  for (const auto& [key, value] : parameters) {
    if (key == name) return value;
  }
  return {};
}

std::string HubAddress::description() const {
  std::string text;
  for (const HubHost& host : hosts) {
    if (!text.empty()) text += " or ";
    text += !host.name.empty() ? host.name : !host.address.empty() ? host.address : "on this computer";
    if (!host.port.empty()) text += ", port " + host.port;
  }
  const std::string user = parameter("user"), database = parameter("dbname");
  if (!database.empty() || !user.empty()) text += ", database " + (database.empty() ? user : database);
  if (!user.empty()) text += ", user " + user;
  return text;
}

HubAddress parseHubAddress(std::string_view url) {
  const Options options = parsedOptions(url);
  HubAddress address;
  std::string names, addresses, ports;
  for (const PQconninfoOption* option = options.get(); option->keyword; ++option) {
    if (!option->val || !*option->val) continue;
    const std::string keyword = option->keyword;
    if (keyword == "host") {
      names = option->val;
    } else if (keyword == "hostaddr") {
      addresses = option->val;
    } else if (keyword == "port") {
      ports = option->val;
    } else if (std::find(std::begin(kAllowedParameters), std::end(kAllowedParameters), keyword) !=
               std::end(kAllowedParameters)) {
      address.parameters.emplace_back(keyword, option->val);
    } else {
      refuse("it sets \"" + keyword + "\", which an account's address may not", "Leave that out.");
    }
  }
  address.hosts = hostsOf(names, addresses, ports);
  secure(address);
  return address;
}

bool HubAddress::holdsPassword() const {
  return !parameter("password").empty() || !parameter("sslpassword").empty();
}

}  // namespace corvane::pelto
