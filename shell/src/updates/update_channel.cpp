/*
 * Reads the updater's endpoint texts from the plug-in configuration, rewrites them for the staging
 * channel and parses them as URLs. Each step gives nothing on bad input rather than a partial
 * list, so a chain of them can refuse the whole channel at once.
 */
#include "src/updates/update_channel.hpp"

namespace tornavel {

std::vector<std::string> configured_endpoints(const std::map<std::string, fw::json>& plugin_config) {
    std::vector<std::string> texts;
    const auto updater = plugin_config.find("updater");
    // A missing or non-object "updater" entry yields an empty list, never an error.
    if (updater == plugin_config.end() || !updater->second.is_object()) return texts;
    const auto endpoints = updater->second.find("endpoints");
    if (endpoints == updater->second.end() || !endpoints->is_array()) return texts;
    // Non-string elements are skipped, so the result may be shorter than the array.
    for (const auto& element : *endpoints)
        if (element.is_string()) texts.push_back(element.get<std::string>());
    return texts;
}

std::optional<std::vector<std::string>> channel_endpoints(std::string_view channel,
                                                          const std::vector<std::string>& endpoints) {
    constexpr std::string_view stable = "/updates/";
    constexpr std::string_view staging = "/updates-staging/";
    // Any channel other than "staging", and an empty endpoint list, give nothing.
    if (channel != "staging" || endpoints.empty()) return std::nullopt;
    std::vector<std::string> rewritten;
    rewritten.reserve(endpoints.size());
    for (const auto& endpoint : endpoints) {
        const auto at = endpoint.find(stable);
        // All or nothing: one endpoint without "/updates/" rejects the whole channel.
        if (at == std::string::npos) return std::nullopt;
        rewritten.push_back(std::string(endpoint).replace(at, stable.size(), staging));
    }
    return rewritten;
}

std::optional<std::vector<fw::url>> parse_endpoint_urls(const std::vector<std::string>& texts) {
    std::vector<fw::url> urls;
    urls.reserve(texts.size());
    for (const auto& text : texts) {
        auto parsed = fw::url::parse(text);
        // One text that fails to parse drops all of them, even those already parsed.
        if (!parsed) return std::nullopt;
        urls.push_back(std::move(*parsed));
    }
    return urls;
}

}  // namespace tornavel
