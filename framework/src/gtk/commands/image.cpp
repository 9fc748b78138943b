/*
 * Turns PNG or JPEG data, files and raw RGBA into rgba_image, and encodes images back to PNG
 * through GdkPixbuf. Every path enforces max_image_bytes, both on the input and on the decoded
 * pixel count. For decoding, the format is checked by signature and the loader is fed in slices. A
 * size-prepared handler flags an image that would be too large, and the result is copied into
 * tightly packed RGBA. load_image_file reads a file into memory and then hands it to decode_image.
 */
#include "gtk/commands/image.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace fw::detail::commands {
namespace {

// The PNG and JPEG file signatures. Only data starting with one of them reaches a GdkPixbuf
// loader, which is then fixed to that format.
constexpr std::array<std::uint8_t, 8> png_signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 3> jpeg_signature{0xff, 0xd8, 0xff};

std::optional<const char*> loader_type(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= png_signature.size() && std::equal(png_signature.begin(), png_signature.end(), bytes.begin()))
        return "png";
    if (bytes.size() >= jpeg_signature.size() && std::equal(jpeg_signature.begin(), jpeg_signature.end(), bytes.begin()))
        return "jpeg";
    return std::nullopt;
}

// Each side is capped at 0x7fffffff, so the product stays below 2^62 and cannot overflow uint64.
// The pixel limit is max_image_bytes / 4 = 16777216: 4096x4096 passes, but 4097x4096 fails.
bool fits(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= 0x7fff'ffff && height <= 0x7fff'ffff &&
           width * height <= max_image_bytes / 4;
}

// Stops a picture that would decode to too many pixels before its pixels are allocated: asked for
// a size of 0x0, the decoders give up.
void on_size_prepared(GdkPixbufLoader* loader, gint width, gint height, gpointer data) {
    // A negative size is clamped to 0, and fits() rejects 0. The flag tells decode_image that the
    // refusal came from size rather than from damaged data.
    if (fits(static_cast<std::uint64_t>(std::max(width, 0)), static_cast<std::uint64_t>(std::max(height, 0)))) return;
    *static_cast<bool*>(data) = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// Copies pixels into packed RGBA by walking each row at the pixbuf's rowstride, which can be wider
// than width times channels. With 3 channels and no alpha, every pixel gets alpha 0xff.
// decode_image has already checked for 8-bit samples and at least 3 channels.
rgba_image from_pixbuf(GdkPixbuf* pixbuf) {
    rgba_image out;
    out.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    out.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
    const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
    out.rgba.resize(std::size_t{out.width} * out.height * 4);
    for (std::size_t y = 0; y < out.height; ++y) {
        const guint8* row = pixels + y * stride;
        for (std::size_t x = 0; x < out.width; ++x) {
            const guint8* p = row + x * static_cast<std::size_t>(channels);
            std::uint8_t* q = &out.rgba[(y * out.width + x) * 4];
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
            q[3] = alpha ? p[3] : 0xff;
        }
    }
    return out;
}

}  // namespace

result<rgba_image> image_from_rgba(std::vector<std::uint8_t> rgba, std::int64_t width, std::int64_t height) {
    // The sign check comes before the unsigned casts, so a negative width cannot turn into a huge
    // number that slips past fits().
    if (width <= 0 || height <= 0 || !fits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height)))
        return fail("an image must be from 1x1 up to " + std::to_string(max_image_bytes / 4) + " pixels");
    // This cannot overflow because fits() has bounded both sides. For example, a 2x3 image needs
    // exactly 24 bytes.
    const auto expected = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    if (rgba.size() != expected)
        return fail("an RGBA image of " + std::to_string(width) + "x" + std::to_string(height) + " needs " +
                    std::to_string(expected) + " bytes, not " + std::to_string(rgba.size()));
    return rgba_image{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(rgba)};
}

result<rgba_image> decode_image(std::span<const std::uint8_t> bytes) {
    const auto type = loader_type(bytes);
    if (!type) return fail("the image is neither PNG nor JPEG");
    // The signature is checked before the size, so data that is both foreign and oversized is
    // reported as an unsupported format.
    if (bytes.size() > max_image_bytes) return fail("the image is larger than " + std::to_string(max_image_bytes) + " bytes");

    gerror_ptr error;
    GError* raw = nullptr;
    auto loader = gobject_ptr<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new_with_type(*type, &raw));
    error.reset(raw);
    if (!loader) return fail(std::string("cannot decode the image: ") + message_of(error));
    bool too_large = false;
    // too_large lives on this stack frame. The handler is disconnected before return so that no
    // later signal writes through a dangling pointer.
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &too_large);

    // In slices, so that nothing more is fed once the header proved too large.
    constexpr std::size_t slice = 64 * 1024;
    bool written = true;
    for (std::size_t at = 0; at < bytes.size() && written && !too_large; at += slice) {
        GError* raw_error = nullptr;
        written = gdk_pixbuf_loader_write(loader.get(), bytes.data() + at, std::min(slice, bytes.size() - at), &raw_error);
        error.reset(raw_error);
    }
    // Closed in every case: a loader must not be dropped open.
    GError* close_error = nullptr;
    // An error is collected from close only when all writes succeeded. Otherwise the earlier write
    // error stays in "error" and close's own complaint is dropped.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), written && !too_large ? &close_error : nullptr);
    if (close_error) error.reset(close_error);
    // This must run before too_large goes out of scope, because the loader may outlive this call
    // through other references.
    g_signal_handlers_disconnect_by_data(loader.get(), &too_large);
    if (too_large) return fail("the image has more than " + std::to_string(max_image_bytes / 4) + " pixels");
    if (!written || !closed) return fail(std::string("cannot decode the image: ") + message_of(error, "damaged data"));
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
    // from_pixbuf reads at least three 8-bit samples per pixel, so any other layout has to be
    // refused here.
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3)
        return fail("cannot decode the image: unsupported pixel layout");
    return from_pixbuf(pixbuf);
}

result<rgba_image> load_image_file(const std::filesystem::path& path) {
    const std::string name = path.string();
    // Non-blocking, so that a FIFO or a device is refused rather than waited on.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(error_kind::io, "cannot open " + name + ": " + std::strerror(errno));
    // Closes the descriptor on every return below, including the early failures.
    struct closer {
        int fd;
        ~closer() { ::close(fd); }
    } guard{fd};
    struct stat info{};
    if (::fstat(fd, &info) != 0) return fail(error_kind::io, "cannot read " + name + ": " + std::strerror(errno));
    if (!S_ISREG(info.st_mode)) return fail(name + " is not a regular file");
    if (static_cast<std::uint64_t>(info.st_size) > max_image_bytes)
        return fail(name + " is larger than " + std::to_string(max_image_bytes) + " bytes");
    // st_size is only a hint. The read loop stops at end of file and the resize trims to what was
    // actually read, so a file that shrinks does not leave trailing zeros.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(error_kind::io, "cannot read " + name + ": " + std::strerror(errno));
        // End of file came before st_size bytes. The shorter data still goes to the decoder, which
        // rejects it if it is cut off.
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    auto image = decode_image(bytes);
    if (!image) return fail(name + ": " + image.error().message);
    return image;
}

gobject_ptr<GdkPixbuf> to_pixbuf(const rgba_image& image) {
    // g_bytes_new copies the pixels, and gdk_pixbuf_new_from_bytes keeps its own reference to the
    // bytes. The pixbuf therefore stays valid after both this wrapper and the image are gone. A
    // rowstride of width * 4 matches the unpadded rows.
    gbytes_ptr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    return gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                   static_cast<int>(image.width),
                                                                   static_cast<int>(image.height),
                                                                   static_cast<int>(image.width * 4)));
}

result<std::vector<std::uint8_t>> encode_png(const rgba_image& image) {
    auto pixbuf = to_pixbuf(image);
    if (!pixbuf) return fail("cannot encode the image");
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* raw = nullptr;
    // On success GdkPixbuf allocates the buffer, and gchar_ptr frees it once its bytes have been
    // copied into the vector.
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &raw, nullptr);
    gerror_ptr error(raw);
    gchar_ptr owned(buffer);
    if (!saved) return fail(std::string("cannot encode the image as PNG: ") + message_of(error));
    const auto* begin = reinterpret_cast<const std::uint8_t*>(owned.get());
    return std::vector<std::uint8_t>(begin, begin + size);
}

}  // namespace fw::detail::commands
