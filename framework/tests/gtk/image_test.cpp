// Images: raw pixels checked against their size, PNG and JPEG decoded (and nothing else), pictures
// too large refused before their pixels are decoded, and files read only when they are regular.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gtk/commands/image.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace fw::detail::commands;
using bytes = std::vector<std::uint8_t>;

// Six pixels at four bytes give the 24 bytes a 3x2 image needs; pixel i is (i*40, 255-i, 7, i*50),
// so the last is (200, 250, 7, 250) and every alpha differs.
rgba_image sample() {
    // 3x2, every pixel different, alpha included.
    bytes rgba;
    for (std::uint8_t i = 0; i < 6; ++i) rgba.insert(rgba.end(), {std::uint8_t(i * 40), std::uint8_t(255 - i), 7, std::uint8_t(i * 50)});
    return image_from_rgba(rgba, 3, 2).value();
}

// Encodes a size x size pixbuf without alpha as JPEG at quality 100; the fill is 0xRRGGBBAA, so
// each pixel is red 0x20, green 0x80, blue 0xc0.
bytes jpeg_of(int size) {
    auto pixbuf = fw::detail::gobject_ptr<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, size, size));
    gdk_pixbuf_fill(pixbuf.get(), 0x2080c000);
    gchar* buffer = nullptr;
    gsize length = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &length, "jpeg", nullptr, "quality", "100", nullptr));
    bytes out(buffer, buffer + length);
    g_free(buffer);
    return out;
}

// Bitwise CRC-32 with PNG's reflected polynomial: 0u - (crc & 1u) is all ones when the low bit is
// set and zero otherwise, so the polynomial is XORed in only then.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Big-endian, as PNG stores integers: 13 gives 00 00 00 0d.
void put32(bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A PNG's signature, a header claiming width x height and the start of its pixel data.
bytes png_header(std::uint32_t width, std::uint32_t height) {
    bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put32(out, 13);
    bytes chunk{'I', 'H', 'D', 'R'};
    put32(chunk, width);
    put32(chunk, height);
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
    out.insert(out.end(), chunk.begin(), chunk.end());
    // The CRC covers the chunk type and data but not the length, so the chunk is built apart
    // first.
    put32(out, crc32(chunk.data(), chunk.size()));
    // IDAT claims 1000 bytes but only its type and a two-byte zlib header follow, so a decoder
    // that reads on finds truncated data.
    put32(out, 1000);
    out.insert(out.end(), {'I', 'D', 'A', 'T', 0x78, 0x9c});
    return out;
}

// 2x2 needs 2 * 2 * 4 = 16 bytes, so 15 is refused with a message naming both counts.
TEST(Image, RawPixelsMustFillTheirSize) {
    EXPECT_TRUE(image_from_rgba(bytes(16, 0), 2, 2).has_value());
    EXPECT_EQ(image_from_rgba(bytes(15, 0), 2, 2).error().message, "an RGBA image of 2x2 needs 16 bytes, not 15");
    EXPECT_FALSE(image_from_rgba({}, 0, 0).has_value());
    EXPECT_FALSE(image_from_rgba(bytes(4, 0), 1, -1).has_value());
    EXPECT_FALSE(image_from_rgba({}, 5000, 5000).has_value());  // over the pixel limit
}

TEST(Image, PngRoundTripKeepsEveryPixelAndItsAlpha) {
    const rgba_image original = sample();
    auto png = encode_png(original);
    ASSERT_TRUE(png.has_value()) << png.error().message;
    auto decoded = decode_image(*png);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->width, 3u);
    EXPECT_EQ(decoded->height, 2u);
    EXPECT_EQ(decoded->rgba, original.rgba);
}

// JPEG is lossy, hence a tolerance of 4 per channel; it has no alpha, so decoding must give 0xff.
TEST(Image, JpegDecodesOpaque) {
    auto decoded = decode_image(jpeg_of(9));
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message;
    EXPECT_EQ(decoded->width, 9u);
    ASSERT_EQ(decoded->rgba.size(), 9u * 9u * 4u);
    EXPECT_NEAR(decoded->rgba[0], 0x20, 4);
    EXPECT_NEAR(decoded->rgba[1], 0x80, 4);
    EXPECT_NEAR(decoded->rgba[2], 0xc0, 4);
    EXPECT_EQ(decoded->rgba[3], 0xff);
}

TEST(Image, OtherFormatsAndDamageAreRefused) {
    const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00;";
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='1' height='1'/>";
    for (const std::string& other : {gif, svg, std::string("BM"), std::string()}) {
        auto decoded = decode_image(bytes(other.begin(), other.end()));
        ASSERT_FALSE(decoded.has_value());
        EXPECT_EQ(decoded.error().message, "the image is neither PNG nor JPEG");
    }
    bytes damaged = encode_png(sample()).value();
    damaged.resize(damaged.size() / 2);
    EXPECT_FALSE(decode_image(damaged).has_value());
    bytes garbage = png_header(4, 4);
    garbage.insert(garbage.end(), 100, 0xab);
    EXPECT_FALSE(decode_image(garbage).has_value());
}

// 20000 x 20000 = 400,000,000 pixels, far above 16,777,216; only the header and a few bytes
// follow, so the refusal comes from the header alone.
TEST(Image, AHeaderClaimingTooManyPixelsStopsTheDecoder) {
    auto decoded = decode_image(png_header(20000, 20000));
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().message, "the image has more than 16777216 pixels");
}

// A symlink to the PNG is followed, while a directory, a fifo and the /dev/zero device are refused
// by type; reading the fifo would block and /dev/zero never ends, so the check must come before
// any read.
TEST(Image, FilesAreReadOnlyWhenRegular) {
    test_support::temp_dir dir;
    const auto png = encode_png(sample()).value();
    std::ofstream(dir / "icon.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                            static_cast<std::streamsize>(png.size()));
    std::filesystem::create_symlink(dir / "icon.png", dir / "link.png");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(load_image_file(dir / "icon.png").value().rgba, sample().rgba);
    EXPECT_TRUE(load_image_file(dir / "link.png").has_value());  // a link to a regular file is fine
    EXPECT_EQ(load_image_file(dir.path()).error().message, dir.path().string() + " is not a regular file");
    EXPECT_EQ(load_image_file(dir / "fifo").error().message, (dir / "fifo").string() + " is not a regular file");
    EXPECT_EQ(load_image_file("/dev/zero").error().message, "/dev/zero is not a regular file");
    EXPECT_NE(load_image_file(dir / "missing.png").error().message.find("No such file"), std::string::npos);
}

}  // namespace
