// The URL serialiser, and the way back from a serialised URL to its record.
#include <limits>
#include <string_view>

#include "fw/url.hpp"
#include "url/record.hpp"

namespace fw {

namespace {

std::uint32_t offset(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

}  // namespace

url url::from_record(const url_detail::record& r) {
    url u;
    std::string& out = u.m_href;
    // One allocation for the whole text: every component plus its delimiters, a port's five digits.
    std::size_t size = r.scheme.size() + 1 + r.opaque_path.size() + 2 + (r.query ? r.query->size() + 1 : 0) +
                       (r.fragment ? r.fragment->size() + 1 : 0);
    if (r.host) size += 2 + r.username.size() + 1 + r.password.size() + 1 + r.host->size() + 6;
    size += r.path.size();
    out.reserve(size);
    out = r.scheme;
    u.m_scheme_end = offset(out);
    out.push_back(':');
    u.m_has_host = r.host.has_value();
    if (r.host) {
        out += "//";
        out += r.username;
        u.m_username_end = offset(out);
        if (r.includes_credentials()) {
            if (!r.password.empty()) {
                out.push_back(':');
                out += r.password;
            }
            out.push_back('@');
        }
        u.m_host_start = offset(out);
        out += *r.host;
        u.m_host_end = offset(out);
        if (r.port) {
            out.push_back(':');
            out += std::to_string(*r.port);
        }
        u.m_port_end = offset(out);
    } else {
        u.m_username_end = u.m_host_start = u.m_host_end = u.m_port_end = offset(out);
    }
    // A first segment that is empty, with more after it.
    if (!r.host && !r.has_opaque_path && r.path.starts_with("//")) out += "/.";
    u.m_path_start = offset(out);
    if (r.has_opaque_path) {
        out += r.opaque_path;
    } else {
        out += r.path;
    }
    u.m_path_end = offset(out);
    if (r.query) {
        out.push_back('?');
        out += *r.query;
    }
    u.m_query_end = offset(out);
    if (r.fragment) {
        out.push_back('#');
        out += *r.fragment;
    }
    u.m_port = r.port;
    u.m_opaque_path = r.has_opaque_path;
    return u;
}

url_detail::base_record url::to_base_record() const {
    const std::string_view href = m_href;
    const auto slice = [href](std::uint32_t begin, std::uint32_t end) {
        return begin < end ? href.substr(begin, end - begin) : std::string_view();
    };
    url_detail::base_record r;
    r.scheme = scheme();
    if (m_has_host) {
        r.username = slice(m_scheme_end + 3, m_username_end);
        // Between the ':' after the username and the '@' before the host.
        if (m_host_start > m_username_end + 1 && href[m_username_end] == ':')
            r.password = slice(m_username_end + 1, m_host_start - 1);
        r.host = slice(m_host_start, m_host_end);
    }
    r.port = m_port;
    r.has_opaque_path = m_opaque_path;
    r.path = slice(m_path_start, m_path_end);
    if (m_query_end > m_path_end) r.query = slice(m_path_end + 1, m_query_end);
    return r;
}

result<url> url::parse(std::string_view input, const url* base) {
    std::optional<url_detail::base_record> base_record;
    // A default-constructed url is no URL at all, so it is no base either.
    if (base && !base->m_href.empty()) base_record = base->to_base_record();
    auto parsed = url_detail::parse_record(input, base_record ? &*base_record : nullptr);
    if (!parsed) return std::unexpected(std::move(parsed).error());
    auto u = from_record(*parsed);
    // The offsets are 32-bit.
    if (u.m_href.size() > std::numeric_limits<std::uint32_t>::max()) return fail("URL too long");
    return u;
}

}  // namespace fw
