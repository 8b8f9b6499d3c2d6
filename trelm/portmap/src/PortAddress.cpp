/*
 * Parses and prints the two network port forms. Parse trims blanks, matches the scheme whatever
 * its letter case, drops one trailing slash and then splits the host from the port. A bracketed
 * host must be IPv6 text; any other host is cut at the last colon and must be a plain name or an
 * IPv4 address. Text writes an address back and puts brackets around any host that contains a
 * colon.
 */
#include "portmap/PortAddress.h"

#include <algorithm>
#include <cctype>

namespace trelm::portmap {

namespace {

constexpr std::string_view kRawScheme = "socket://";
constexpr std::string_view kRfc2217Scheme = "rfc2217://";

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// Letters, digits, '-', '.' and '_' (names and IPv4 addresses).
bool IsHostName(std::string_view host) {
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
    });
}

// Hex digits, ':' and '.' (an IPv6 address, possibly with an IPv4 tail).
bool IsIpv6Text(std::string_view host) {
    return host.find(':') != std::string_view::npos &&
           std::all_of(host.begin(), host.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
           });
}

std::optional<uint16_t> ParsePort(std::string_view text) {
    // At most five digits keeps the value below 100000, so it cannot overflow before the range
    // check; leading zeros pass, so "00080" gives 80.
    if (text.empty() || text.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

} // namespace

bool PortAddress::LooksLikeAddress(std::string_view text) {
    text = Trim(text);
    return StartsWithIgnoringCase(text, kRawScheme) || StartsWithIgnoringCase(text, kRfc2217Scheme);
}

std::optional<PortAddress> PortAddress::Parse(std::string_view text) {
    text = Trim(text);
    PortAddress address;
    if (StartsWithIgnoringCase(text, kRawScheme)) {
        address.m_protocol = Protocol::RawTcp;
        text.remove_prefix(kRawScheme.size());
    } else if (StartsWithIgnoringCase(text, kRfc2217Scheme)) {
        address.m_protocol = Protocol::Rfc2217;
        text.remove_prefix(kRfc2217Scheme.size());
    } else {
        return std::nullopt;
    }
    // A trailing "/" is tolerated, as in a URL without a path.
    if (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // The bracket must be followed by a colon and at least one more character, so "[::1]" and
        // "[::1]x80" are refused; "[::1]:" passes here but then fails in ParsePort with an empty
        // port.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return std::nullopt;
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
        // IsIpv6Text needs a colon, so a plain name in brackets such as "[host]:80" is refused.
        if (!IsIpv6Text(host)) {
            return std::nullopt;
        }
    } else {
        // The last colon splits, so an unbracketed "::1:80" leaves host "::1", which IsHostName
        // rejects for its colons.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (!IsHostName(host)) {
            return std::nullopt;
        }
    }
    const std::optional<uint16_t> number = ParsePort(port);
    if (!number) {
        return std::nullopt;
    }
    address.m_host = std::string(host);
    address.m_port = *number;
    return address;
}

std::string PortAddress::Text() const {
    const std::string host = m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
    return std::string(m_protocol == Protocol::RawTcp ? kRawScheme : kRfc2217Scheme) + host + ":" +
           std::to_string(m_port);
}

} // namespace trelm::portmap
