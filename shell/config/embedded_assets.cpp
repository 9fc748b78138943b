/*
 * Copies the build's constant tables into the owning containers the framework takes: each page's
 * compressed bytes and script hashes keyed by its path, and the icon's RGBA pixels.
 */
#include "config/embedded_assets.hpp"

#include "config/embedded_data.hpp"

namespace tornavel {

fw::embedded_assets make_embedded_assets() {
    fw::embedded_assets assets;
    // The bytes are copied still compressed; nothing is decoded here.
    for (const auto& page : embedded_pages()) {
        std::string path(page.path);
        assets.files.emplace(path, std::vector<std::uint8_t>(page.brotli.begin(), page.brotli.end()));
        assets.script_hashes.emplace(path, std::vector<std::string>(page.script_hashes.begin(), page.script_hashes.end()));
    }
    return assets;
}

fw::icon default_window_icon() {
    const auto image = embedded_window_icon();
    return fw::icon{image.width, image.height, std::vector<std::uint8_t>(image.rgba.begin(), image.rgba.end())};
}

}  // namespace tornavel
