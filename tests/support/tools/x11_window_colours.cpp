// Usage: x11_window_colours DISPLAY WINDOW-ID
// Reads a window's own pixels (not the screen's, so an uncomposited transparent window still shows
// what it drew) and prints one line per distinct colour: "RRGGBB COUNT", alpha left out.
// A separate process, so that an X error cannot reach a GTK test process.
// Exit status: 0 printed, 1 X error or bad arguments.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

bool x_error_seen = false;

int note_x_error(Display*, XErrorEvent*) {
    x_error_seen = true;
    return 0;
}

struct display_closer {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

struct image_destroyer {
    void operator()(XImage* image) const { XDestroyImage(image); }
};

// The channel that `mask` selects, scaled to 8 bits.
unsigned channel(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1UL) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255UL / max);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DISPLAY WINDOW-ID\n", argv[0]);
        return 1;
    }
    std::unique_ptr<Display, display_closer> display(XOpenDisplay(argv[1]));
    if (!display) {
        std::fprintf(stderr, "cannot open display %s\n", argv[1]);
        return 1;
    }
    XSetErrorHandler(note_x_error);
    const Window window = std::stoul(argv[2], nullptr, 0);

    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display.get(), window, &attributes) || x_error_seen) return 1;
    std::unique_ptr<XImage, image_destroyer> image(XGetImage(display.get(), window, 0, 0,
                                                             static_cast<unsigned>(attributes.width),
                                                             static_cast<unsigned>(attributes.height), AllPlanes,
                                                             ZPixmap));
    XSync(display.get(), False);
    if (!image || x_error_seen) return 1;

    std::map<unsigned, unsigned long> counts;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image.get(), x, y);
            const unsigned rgb = channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8 |
                                 channel(pixel, image->blue_mask);
            ++counts[rgb];
        }
    }
    for (const auto& [rgb, count] : counts) std::printf("%06x %lu\n", rgb, count);
    return 0;
}
