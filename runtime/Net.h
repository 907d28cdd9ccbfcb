// Host-name mappings for outgoing requests: a request to a mapped host connects to the
// given address instead, keeping its URL (and so its Host header and TLS name) unchanged.
// The host program fills the table from `--connect-to HOST=ADDR:PORT` options.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace rt::net {

class ConnectToError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// hostPattern: a host name ("api.maker.test") or "*." and a domain ("*.maker.test", which
// matches every subdomain of it, not the domain itself). address: "HOST:PORT" or
// "[IPv6]:PORT". Host names compare without regard to case. A pattern added again
// replaces its earlier address. Throws ConnectToError on a malformed pattern or address.
void addConnectTo(const std::string& hostPattern, const std::string& address);
// One option value "HOST=ADDR:PORT".
void addConnectToOption(const std::string& option);
void clearConnectTo();

// The address for a host: an exact pattern first, else the longest matching "*." pattern.
std::optional<std::string> resolveConnectTo(const std::string& host);

// The address split into its host (brackets kept for IPv6) and port.
struct Address {
    std::string host;
    int port = 0;
};
Address splitAddress(const std::string& address);  // throws ConnectToError

// Where a page in a browser sends a request for url: a mapped host's request goes to the page's
// own origin (pageHostPort, "HOST:PORT") as the path /svc/HOST/PATH?QUERY, or to the mapped
// address under that same path when it is another origin. Other addresses stay as they are.
std::string pageAddress(const std::string& url, const std::string& pageHostPort);

}  // namespace rt::net
