/*
 * Reads the text a page sends through the bridge and judges which origin the calling document has.
 * A message is one frame digit, the document's address, a newline and a JSON request holding a
 * command name and optional object arguments. read_shown_page parses the view's address once;
 * caller_origin then accepts the reported address only when it equals that address or shares its
 * scheme, host and port.
 */
#include <utility>

#include "fw/url.hpp"
#include "ipc/bridge_wire.hpp"

namespace fw::detail::bridge {
namespace {

result<json> parse_json(std::string_view text) {
    // Parsed with exceptions off, so malformed text yields a discarded value instead of throwing.
    json value = json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return fail("malformed IPC message: not JSON");
    return value;
}

json* member(json& object, const char* name) {
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

bool same_origin(const fw::url& a, const fw::url& b) {
    // Both hosts must exist, so an address without a host, such as about:blank, matches nothing,
    // not even itself.
    return a.scheme() == b.scheme() && a.serialized_host() && a.serialized_host() == b.serialized_host() &&
           a.port_number() == b.port_number();
}

}  // namespace

result<message> parse_message(std::string_view text) {
    const auto cut = text.find('\n');
    if (text.empty() || (text.front() != '0' && text.front() != '1') || cut == std::string_view::npos)
        return fail("malformed IPC message: the sender's frame, address or request is missing");

    auto request = parse_json(text.substr(cut + 1));
    if (!request) return std::unexpected(request.error());
    if (!request->is_object()) return fail("malformed IPC message: the request is not an object");
    json* command = member(*request, "cmd");
    if (!command || !command->is_string() || command->get_ref<const std::string&>().empty())
        return fail("malformed IPC message: no command name");
    json* args = member(*request, "args");
    // Missing or null arguments become an empty object below; any other non-object is refused.
    if (args && !args->is_object() && !args->is_null())
        return fail("malformed IPC message: the arguments of " + command->get<std::string>() + " are not an object");

    message out;
    // The address is everything between the frame digit and the first newline, so it can never
    // hold a newline itself.
    out.url = std::string(text.substr(1, cut - 1));
    out.top = text.front() == '1';
    out.command = std::move(command->get_ref<std::string&>());
    out.args = args && args->is_object() ? std::move(*args) : json::object();
    return out;
}

shown_page read_shown_page(std::string_view view_url, std::string_view local_scheme) {
    shown_page page{.address = std::string(view_url), .parsed = std::nullopt, .origin = std::nullopt};
    auto parsed = fw::url::parse(view_url);
    // Without a host the origin stays empty, and caller_origin then refuses every call from that
    // page.
    if (!parsed || !parsed->serialized_host()) return page;
    page.origin = parsed->scheme() == local_scheme ? acl::page_origin::local() : acl::page_origin::remote(*parsed);
    page.parsed = std::move(*parsed);
    return page;
}

result<acl::page_origin> caller_origin(std::string_view reported_url, const shown_page& shown,
                                       std::string_view local_scheme) {
    const auto refused = [] { return fail("the calling document is not the page the web view shows"); };
    if (!shown.origin) return refused();
    // The usual case: the document reports exactly the address the view shows, already judged.
    if (reported_url == shown.address) return *shown.origin;
    auto reported = fw::url::parse(reported_url);
    // Another address passes only with the same scheme, host and port as the shown page, such as
    // another path on the same site; its origin is then built from the reported address itself.
    if (!reported || !same_origin(*reported, *shown.parsed)) return refused();
    if (reported->scheme() == local_scheme) return acl::page_origin::local();
    return acl::page_origin::remote(std::move(*reported));
}

result<acl::page_origin> caller_origin(std::string_view reported_url, std::string_view view_url,
                                       std::string_view local_scheme) {
    return caller_origin(reported_url, read_shown_page(view_url, local_scheme), local_scheme);
}

}  // namespace fw::detail::bridge
