// Build-time tool: turns the overlay pages and the default window icon into a C++ source of
// constants, so that the shell decodes and hashes nothing at start-up.
//
//   tornavel_embed_assets --output <file.cpp> --window-icon <png> --page <served path> <file> ...
//
// Each page is stored Brotli-compressed (quality 11) together with the CSP hash-source
// ('sha256-<base64>') of each of its inline scripts; the icon is stored decoded as straight-alpha
// RGBA, rows top to bottom. The output defines what shell/config/embedded_data.hpp declares.

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

struct g_free_deleter {
    void operator()(void* p) const { g_free(p); }
};
struct g_object_deleter {
    void operator()(void* p) const { g_object_unref(p); }
};
struct g_error_deleter {
    void operator()(GError* e) const { g_error_free(e); }
};
struct g_checksum_deleter {
    void operator()(GChecksum* c) const { g_checksum_free(c); }
};

struct page_input {
    std::string served_path;
    std::string file;
};

struct options {
    std::string output;
    std::string window_icon;
    std::vector<page_input> pages;
};

void complain(const std::string& message) { std::fprintf(stderr, "tornavel_embed_assets: %s\n", message.c_str()); }

std::optional<options> parse_arguments(int argc, char** argv) {
    options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        auto remaining = args.size() - i - 1;
        if (args[i] == "--output" && remaining >= 1) {
            o.output = args[++i];
        } else if (args[i] == "--window-icon" && remaining >= 1) {
            o.window_icon = args[++i];
        } else if (args[i] == "--page" && remaining >= 2) {
            page_input p{args[i + 1], args[i + 2]};
            i += 2;
            if (!p.served_path.starts_with('/')) {
                complain("a served path starts with '/': " + p.served_path);
                return std::nullopt;
            }
            o.pages.push_back(std::move(p));
        } else {
            complain("unexpected argument: " + args[i]);
            return std::nullopt;
        }
    }
    if (o.output.empty() || o.window_icon.empty() || o.pages.empty()) {
        complain("usage: --output <file.cpp> --window-icon <png> --page <served path> <file> ...");
        return std::nullopt;
    }
    return o;
}

std::optional<std::string> read_file(const std::string& path) {
    gchar* raw_contents = nullptr;
    gsize length = 0;
    GError* raw_error = nullptr;
    const bool read = g_file_get_contents(path.c_str(), &raw_contents, &length, &raw_error);
    std::unique_ptr<gchar, g_free_deleter> contents(raw_contents);
    std::unique_ptr<GError, g_error_deleter> error(raw_error);
    if (!read) {
        complain(error ? error->message : "cannot read " + path);
        return std::nullopt;
    }
    return std::string(contents.get(), length);
}

std::optional<bytes> brotli_compress(std::string_view text) {
    bytes out(BrotliEncoderMaxCompressedSize(text.size()));
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()))
        return std::nullopt;
    out.resize(size);
    return out;
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Browsers turn CR LF and lone CR into LF before they parse a page, and hash what they parsed.
std::string normalise_newlines(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

bool has_src_attribute(std::string_view start_tag) {
    auto tag = ascii_lower(start_tag);
    for (auto at = tag.find("src"); at != std::string::npos; at = tag.find("src", at + 1)) {
        bool starts_name = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
        auto after = at + 3;
        bool ends_name = after >= tag.size() || tag[after] == '=' || tag[after] == '>' || tag[after] == '/' ||
                         std::isspace(static_cast<unsigned char>(tag[after]));
        if (starts_name && ends_name) return true;
    }
    return false;
}

// The text of each <script> element without a src attribute. Enough HTML for pages we write
// ourselves: no comments around scripts, no "</script" inside one.
std::optional<std::vector<std::string>> inline_scripts(std::string_view page) {
    std::vector<std::string> scripts;
    auto lower = ascii_lower(page);
    for (std::size_t at = lower.find("<script"); at != std::string::npos; at = lower.find("<script", at)) {
        auto tag_end = lower.find('>', at);
        if (tag_end == std::string::npos) return std::nullopt;
        auto body_end = lower.find("</script", tag_end);
        if (body_end == std::string::npos) return std::nullopt;
        if (!has_src_attribute(page.substr(at, tag_end - at)))
            scripts.emplace_back(page.substr(tag_end + 1, body_end - tag_end - 1));
        at = body_end;
    }
    return scripts;
}

std::string sha256_hash_source(std::string_view text) {
    std::unique_ptr<GChecksum, g_checksum_deleter> sum(g_checksum_new(G_CHECKSUM_SHA256));
    g_checksum_update(sum.get(), reinterpret_cast<const guchar*>(text.data()), static_cast<gssize>(text.size()));
    guint8 digest[32];
    gsize length = sizeof digest;
    g_checksum_get_digest(sum.get(), digest, &length);
    std::unique_ptr<gchar, g_free_deleter> encoded(g_base64_encode(digest, length));
    return "'sha256-" + std::string(encoded.get()) + "'";
}

struct rgba_image {
    int width = 0;
    int height = 0;
    bytes pixels;
};

std::optional<rgba_image> decode_png(const std::string& path) {
    GError* raw_error = nullptr;
    std::unique_ptr<GdkPixbuf, g_object_deleter> loaded(gdk_pixbuf_new_from_file(path.c_str(), &raw_error));
    std::unique_ptr<GError, g_error_deleter> error(raw_error);
    if (!loaded) {
        complain(path + ": " + (error ? error->message : "cannot be decoded"));
        return std::nullopt;
    }
    std::unique_ptr<GdkPixbuf, g_object_deleter> pixbuf;
    if (gdk_pixbuf_get_has_alpha(loaded.get()))
        pixbuf = std::move(loaded);
    else
        pixbuf.reset(gdk_pixbuf_add_alpha(loaded.get(), FALSE, 0, 0, 0));
    if (gdk_pixbuf_get_colorspace(pixbuf.get()) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8 || gdk_pixbuf_get_n_channels(pixbuf.get()) != 4) {
        complain(path + ": not an 8-bit RGB image");
        return std::nullopt;
    }
    // gdk-pixbuf keeps alpha straight, which is the form wanted here.
    rgba_image image;
    image.width = gdk_pixbuf_get_width(pixbuf.get());
    image.height = gdk_pixbuf_get_height(pixbuf.get());
    auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf.get()));
    auto row_bytes = static_cast<std::size_t>(image.width) * 4;
    const guint8* data = gdk_pixbuf_read_pixels(pixbuf.get());
    for (int y = 0; y < image.height; ++y) {
        const guint8* row = data + static_cast<std::size_t>(y) * stride;
        image.pixels.insert(image.pixels.end(), row, row + row_bytes);
    }
    return image;
}

void write_byte_array(std::ostream& out, std::string_view name, const bytes& data) {
    out << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
    for (std::size_t i = 0; i < data.size(); ++i) {
        out << (i % 16 == 0 ? "\n   " : "") << ' ' << static_cast<unsigned>(data[i]) << ',';
    }
    out << "\n};\n\n";
}

struct page_output {
    std::string served_path;
    bytes brotli;
    std::vector<std::string> hashes;
};

std::string generate(const std::vector<page_output>& pages, const rgba_image& icon) {
    std::ostringstream out;
    out << "// Generated by tornavel_embed_assets. Do not edit.\n"
           "#include \"config/embedded_data.hpp\"\n\n"
           "#include <array>\n\n"
           "namespace tornavel {\nnamespace {\n\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const auto& p = pages[i];
        out << "// " << p.served_path << "\n";
        write_byte_array(out, "page_" + std::to_string(i) + "_brotli", p.brotli);
        if (!p.hashes.empty()) {
            out << "constexpr std::string_view page_" << i << "_script_hashes[] = {\n";
            for (const auto& h : p.hashes) out << "    \"" << h << "\",\n";
            out << "};\n\n";
        }
    }
    write_byte_array(out, "window_icon_rgba", icon.pixels);
    out << "constexpr std::array<EmbeddedPage, " << pages.size() << "> pages{{\n";
    for (std::size_t i = 0; i < pages.size(); ++i) {
        out << "    {\"" << pages[i].served_path << "\", page_" << i << "_brotli, ";
        if (pages[i].hashes.empty())
            out << "{}";
        else
            out << "page_" << i << "_script_hashes";
        out << "},\n";
    }
    out << "}};\n\n"
           "}  // namespace\n\n"
           "std::span<const EmbeddedPage> embedded_pages() { return pages; }\n\n"
           "EmbeddedImage embedded_window_icon() {\n"
           "    return {"
        << icon.width << ", " << icon.height
        << ", window_icon_rgba};\n"
           "}\n\n"
           "}  // namespace tornavel\n";
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    auto opts = parse_arguments(argc, argv);
    if (!opts) return 2;

    std::vector<page_output> pages;
    for (const auto& input : opts->pages) {
        auto text = read_file(input.file);
        if (!text) return 1;
        auto compressed = brotli_compress(*text);
        auto scripts = inline_scripts(*text);
        if (!compressed || !scripts) {
            complain(input.file + (compressed ? ": a <script> element is not closed" : ": compression failed"));
            return 1;
        }
        page_output p{input.served_path, std::move(*compressed), {}};
        for (const auto& s : *scripts) p.hashes.push_back(sha256_hash_source(normalise_newlines(s)));
        pages.push_back(std::move(p));
    }

    auto icon = decode_png(opts->window_icon);
    if (!icon) return 1;

    std::ofstream out(opts->output, std::ios::binary | std::ios::trunc);
    out << generate(pages, *icon);
    out.close();
    if (!out) {
        complain("cannot write " + opts->output);
        return 1;
    }
    return 0;
}
