// URLs parsed and serialised by the rules of the WHATWG URL standard.
// Any thread: a url is a plain value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fw/error.hpp"

namespace fw {

namespace url_detail {
struct record;
struct base_record;
}

class url {
public:
    // Parses `input` against an optional base; the error names the reason the standard gives.
    static result<url> parse(std::string_view input, const url* base = nullptr);

    // The serialised form.
    const std::string& href() const { return m_href; }
    std::string origin() const;

    // The components as the URL API names them: protocol ends in ":", search starts with "?",
    // hash with "#"; each is empty when the component is absent or empty.
    std::string protocol() const;
    std::string username() const;
    std::string password() const;
    std::string host() const;      // hostname plus ":port" when a port is kept
    std::string hostname() const;  // empty when the host is null
    std::string port() const;      // empty when no port is kept
    std::string pathname() const;
    std::string search() const;
    std::string hash() const;

    std::string_view scheme() const;                  // without the ":"
    std::optional<std::string> serialized_host() const;  // nullopt when the URL has no host
    std::optional<std::uint16_t> port_number() const;    // nullopt when absent or the scheme's default
    bool has_opaque_path() const;
    bool is_special() const;

    friend bool operator==(const url& a, const url& b) { return a.m_href == b.m_href; }

private:
    // The parsed record: the parser builds it, the serialised form is made from it.
    static url from_record(const url_detail::record& record);
    url_detail::base_record to_base_record() const;

    // Offsets into m_href; the components are the slices between them:
    // scheme ":" ["//" username [":" password] "@" host [":" port]] ["/."] path ["?" query] ["#" fragment]
    std::string m_href;
    std::uint32_t m_scheme_end = 0;     // index of ':'
    std::uint32_t m_username_end = 0;
    std::uint32_t m_host_start = 0;
    std::uint32_t m_host_end = 0;
    std::uint32_t m_port_end = 0;       // end of ":port"
    std::uint32_t m_path_start = 0;     // after the "/." that keeps a hostless "//" path from reading as a host
    std::uint32_t m_path_end = 0;
    std::uint32_t m_query_end = 0;
    std::optional<std::uint16_t> m_port;
    bool m_has_host = false;
    bool m_opaque_path = false;
};

}  // namespace fw
