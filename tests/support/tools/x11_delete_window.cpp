// Usage: x11_delete_window DISPLAY WINDOW-ID
// Asks a window's client to close it, as a window manager's close button does: a WM_PROTOCOLS
// client message carrying WM_DELETE_WINDOW. A separate process, so that an X error (a window that
// is already gone) cannot reach the error handler of a GTK test process.
// Exit status: 0 sent, 1 X error or bad arguments, 2 the window does not take WM_DELETE_WINDOW.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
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

struct x_free {
    void operator()(Atom* p) const { XFree(p); }
};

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
    const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);

    Atom* offered_raw = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display.get(), window, &offered_raw, &count)) return x_error_seen ? 1 : 2;
    std::unique_ptr<Atom, x_free> offered(offered_raw);
    bool takes_delete = false;
    for (int i = 0; i < count; ++i) takes_delete = takes_delete || offered.get()[i] == delete_window;
    if (!takes_delete) return 2;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
    XSync(display.get(), False);
    return x_error_seen ? 1 : 0;
}
