// The URL API's view of a parsed URL: its components and its origin.
#include "fw/url.hpp"

#include "url/scheme.hpp"

namespace fw {

namespace {

std::string slice(const std::string& s, std::uint32_t begin, std::uint32_t end) {
    if (begin >= end || begin >= s.size()) return {};
    return s.substr(begin, end - begin);
}

}  // namespace

std::string_view url::scheme() const { return std::string_view(m_href).substr(0, m_scheme_end); }

std::string url::protocol() const { return m_href.empty() ? std::string() : m_href.substr(0, m_scheme_end + 1); }

std::string url::username() const { return m_has_host ? slice(m_href, m_scheme_end + 3, m_username_end) : std::string(); }

std::string url::password() const {
    // Between the ':' after the username and the '@' before the host.
    const bool has_credentials = m_has_host && m_host_start > m_username_end + 1;
    if (!has_credentials || m_href[m_username_end] != ':') return {};
    return slice(m_href, m_username_end + 1, m_host_start - 1);
}

std::string url::host() const { return slice(m_href, m_host_start, m_port_end); }

std::string url::hostname() const { return slice(m_href, m_host_start, m_host_end); }

std::string url::port() const { return slice(m_href, m_host_end + 1, m_port_end); }

std::string url::pathname() const { return slice(m_href, m_path_start, m_path_end); }

std::string url::search() const { return m_query_end - m_path_end > 1 ? slice(m_href, m_path_end, m_query_end) : ""; }

std::string url::hash() const {
    return m_href.size() - m_query_end > 1 ? slice(m_href, m_query_end, static_cast<std::uint32_t>(m_href.size())) : "";
}

std::optional<std::string> url::serialized_host() const {
    if (!m_has_host) return std::nullopt;
    return hostname();
}

std::optional<std::uint16_t> url::port_number() const { return m_port; }

bool url::has_opaque_path() const { return m_opaque_path; }

bool url::is_special() const { return url_detail::is_special_scheme(scheme()); }

std::string url::origin() const {
    const auto s = scheme();
    if (s == "blob") {
        // A blob URL has the origin of the URL in its path, for the schemes that can create blobs.
        auto inner = parse(pathname());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return "null";
    }
    if (s == "ftp" || s == "http" || s == "https" || s == "ws" || s == "wss") {
        return std::string(s) + "://" + host();
    }
    return "null";
}

}  // namespace fw
