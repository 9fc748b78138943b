#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace tornavel {

// Data that the build turns into constants (tools/embed_assets.cpp writes the definitions): the
// pages of shell/overlay and the decoded default window icon. Nothing is read at run time.

struct EmbeddedPage {
    std::string_view path;                            // as served, e.g. "/index.html"
    std::span<const std::uint8_t> brotli;             // the file, Brotli-compressed
    std::span<const std::string_view> script_hashes;  // one 'sha256-…' hash-source per inline script
};

struct EmbeddedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

std::span<const EmbeddedPage> embedded_pages();
EmbeddedImage embedded_window_icon();

}  // namespace tornavel
