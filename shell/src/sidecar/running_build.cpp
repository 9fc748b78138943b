/*
 * Asks the backend for /health and reads the "build" object of its JSON body into a RunningBuild.
 * The edition defaults to "full" and the version to none when those members are missing or are not
 * strings.
 */
#include "src/sidecar/backend_address.hpp"
#include "src/sidecar/backend_http.hpp"
#include "src/sidecar/json_body.hpp"

namespace tornavel {
namespace {

// The path of a URL text: what follows the first "/" after its "://".
std::string_view url_path(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return {};
    const auto slash = url.find('/', scheme_end + 3);
    return slash == std::string_view::npos ? std::string_view{} : url.substr(slash + 1);
}

const fw::json* text_member(const fw::json& object, const char* name) {
    if (!object.is_object()) return nullptr;
    const auto member = object.find(name);
    return member != object.end() && member->is_string() ? &*member : nullptr;
}

}  // namespace

std::optional<RunningBuild> running_build() {
    const auto url = "http://" + backend_address(backend_port()) + "/health";
    // Whatever the status, a body naming the build is used.
    const auto reply = local_http("GET", url_path(url));
    if (!reply) return std::nullopt;
    const auto root = json_body(reply->body);
    if (!root || !root->is_object()) return std::nullopt;
    const auto build = root->find("build");
    // A body without "build" gives nothing. A "build" that is not an object keeps both defaults,
    // because text_member then returns null.
    if (build == root->end()) return std::nullopt;

    RunningBuild running{.edition = "full", .version = std::nullopt};
    if (const auto* edition = text_member(*build, "edition")) running.edition = edition->get<std::string>();
    if (const auto* version = text_member(*build, "version")) running.version = version->get<std::string>();
    return running;
}

}  // namespace tornavel
