// Images that pages hand to menus and tray icons: straight-alpha RGBA pixels, made from raw pixels
// or decoded from PNG or JPEG, and written back as PNG.
// Any thread (GdkPixbuf decoding and encoding need no display).
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "fw/error.hpp"
#include "gtk/commands/resource_table.hpp"
#include "gtk/glib_ptr.hpp"

namespace fw::detail::commands {

// The largest image accepted, in bytes of encoded data and of RGBA pixels alike.
inline constexpr std::size_t max_image_bytes = std::size_t{64} << 20;

struct rgba_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, no padding
};

// Checks that the pixels fill exactly width x height.
result<rgba_image> image_from_rgba(std::vector<std::uint8_t> rgba, std::int64_t width, std::int64_t height);
// PNG or JPEG, told apart by their signatures; other formats are refused, whatever GdkPixbuf can read.
result<rgba_image> decode_image(std::span<const std::uint8_t> bytes);
// A regular file (after symbolic links) holding a PNG or JPEG; anything else is refused unread.
result<rgba_image> load_image_file(const std::filesystem::path& path);

gobject_ptr<GdkPixbuf> to_pixbuf(const rgba_image& image);
result<std::vector<std::uint8_t>> encode_png(const rgba_image& image);

class image_resource final : public resource {
public:
    explicit image_resource(rgba_image pixels) : image(std::move(pixels)) {}
    std::string_view kind_name() const override { return "image"; }
    const rgba_image image;
};

}  // namespace fw::detail::commands
