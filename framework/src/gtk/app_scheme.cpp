/*
 * Serves the application's embedded, compressed assets to WebKit under its own URL scheme.
 * register_app_scheme copies the assets, policy and headers into a scheme_source that WebKit owns
 * and frees through the destroy callback. serve looks each request's path up in that copy,
 * decompresses the file, picks a content type from the extension, adds the configured headers and
 * the policy with script hashes, and finishes through respond. Unknown hosts or paths get a
 * plain-text 404, and a file that fails to decompress finishes the request with a GIO error.
 */
#include "gtk/app_scheme.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fw/url.hpp"
#include "core/app_model.hpp"
#include "core/brotli_decode.hpp"
#include "gtk/glib_ptr.hpp"
#include "core/page_csp.hpp"

namespace fw::detail {
namespace {

// Copied out of the context, so the scheme needs nothing of the application while WebKit holds it.
struct scheme_source {
    embedded_assets assets;
    std::string policy;
    bool add_script_hashes = true;
    std::vector<std::pair<std::string, std::string>> headers;

    // Returns the policy untouched when it is empty or hashing is off. Otherwise the global script
    // hashes come first, then the hashes listed for this exact path, if any.
    std::string policy_for(const std::string& path) const {
        if (policy.empty() || !add_script_hashes) return policy;
        std::vector<std::string> hashes = assets.global_script_hashes;
        if (const auto page = assets.script_hashes.find(path); page != assets.script_hashes.end())
            hashes.insert(hashes.end(), page->second.begin(), page->second.end());
        return policy_with_script_hashes(policy, hashes);
    }
};

// Chooses by the extension of the last path segment, ignoring ASCII case: "/assets/App.JS" gives
// ".js" and text/javascript. "/v1.2/readme" has its dot before the last slash and gets
// application/octet-stream, as does any extension not listed.
std::string_view content_type_of(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".wasm", "application/wasm"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".map", "application/json"},
    }};
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string extension(path.substr(dot));
    // Only A to Z are lowered; other bytes, including non-ASCII ones, stay as they are.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (const auto& [ending, type] : types)
        if (ending == extension) return type;
    return "application/octet-stream";
}

// g_bytes_new copies the body, so the vector may go as soon as this returns.
void respond(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view content_type,
             std::vector<std::uint8_t> body, const std::vector<std::pair<std::string, std::string>>& headers) {
    const gsize size = body.size();
    gbytes_ptr bytes(g_bytes_new(body.data(), size));
    auto stream = gobject_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response =
        gobject_ptr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), status, reason);
    webkit_uri_scheme_response_set_content_type(response.get(), std::string(content_type).c_str());
    SoupMessageHeaders* fields = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) soup_message_headers_append(fields, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), fields);  // takes the headers over
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void not_found(WebKitURISchemeRequest* request) {
    const std::string_view text = "not found";
    respond(request, 404, "Not Found", "text/plain; charset=utf-8", std::vector<std::uint8_t>(text.begin(), text.end()), {});
}

// data is the scheme_source registered with the scheme, alive until WebKit calls the destroy
// callback.
void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& source = *static_cast<const scheme_source*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const auto address = fw::url::parse(uri ? uri : "");
    // A missing or unparsable URI, or any host other than localhost, gets a 404.
    if (!address || address->hostname() != "localhost") return not_found(request);

    std::string path = address->pathname();
    // Only the root maps to index.html. "/docs/" is looked up as is and gets a 404 unless an asset
    // has that exact key.
    if (path.empty() || path == "/") path = "/index.html";
    const auto file = source.assets.files.find(path);
    if (file == source.assets.files.end()) return not_found(request);

    // Decompressed on every request; nothing is cached.
    auto content = brotli_decompress(file->second);
    if (!content) {
        gerror_ptr error(g_error_new(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, "%s: %s", path.c_str(),
                                     content.error().message.c_str()));
        // A decompression failure finishes with an error naming the path and the decoder's
        // message, not with a 404.
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }

    // Copied per request, since the policy header is appended for this path only.
    std::vector<std::pair<std::string, std::string>> headers = source.headers;
    if (auto policy = source.policy_for(path); !policy.empty())
        headers.emplace_back("Content-Security-Policy", std::move(policy));
    respond(request, 200, "OK", content_type_of(path), std::move(*content), headers);
}

}  // namespace

void register_app_scheme(const app_model& app, WebKitWebContext* context) {
    const auto& security = app.context.config.security;
    auto source = std::make_unique<scheme_source>(scheme_source{
        .assets = app.context.assets,
        .policy = security.csp,
        .add_script_hashes = !security.disable_csp_modification,
        .headers = security.headers,
    });
    // Ownership passes to WebKit through release(). The destroy callback rebuilds a unique_ptr, so
    // the copy is deleted when WebKit drops the scheme.
    webkit_web_context_register_uri_scheme(context, app_scheme, serve, source.release(),
                                           [](gpointer data) { std::unique_ptr<scheme_source>(static_cast<scheme_source*>(data)); });
    WebKitSecurityManager* security_manager = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_local(security_manager, app_scheme);
    webkit_security_manager_register_uri_scheme_as_secure(security_manager, app_scheme);
}

}  // namespace fw::detail
