/*
 * Finds and drives windows of other programs over one Xlib connection, kept as an untyped pointer
 * and cast back in each method that uses it. A window id from a title search can be passed to the
 * click or close request, and the climb to the top level turns an inner window into one fit for
 * closing. Lookups report failure as an empty list or 0, while opening the display and clicking
 * throw. Both senders end with XSync, so the server has processed the request on return, but the
 * target program may not have reacted yet.
 */
#include "x11_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdexcept>

namespace x11_client {

namespace {

Display* as_display(void* display) {
    return static_cast<Display*>(display);
}

// Returns an empty string if the property is missing or has another type. The length is in units
// of 32 bits, so at most 4096 * 4 = 16384 bytes are read and longer text is cut.
std::string text_property(Display* display, Window window, const char* name, Atom type) {
    Atom property = XInternAtom(display, name, False);
    Atom actual_type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 4096, False, type, &actual_type, &format,
                           &count, &after, &data) != Success ||
        data == nullptr) {
        return "";
    }
    std::string text(reinterpret_cast<const char*>(data), count);
    XFree(data);
    return text;
}

std::string title_of(Display* display, Window window) {
    std::string title =
        text_property(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False));
    // A window with neither property has an empty title, so a search for an empty title matches
    // it.
    if (title.empty()) title = text_property(display, window, "WM_NAME", XA_STRING);
    return title;
}

}  // namespace

Connection::Connection() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) throw std::runtime_error("cannot open the X display");
}

// Runs only for a connection that opened, since a throwing constructor leaves no object to
// destroy.
Connection::~Connection() {
    XCloseDisplay(as_display(display_));
}

std::vector<WindowId> Connection::windows_titled(const std::string& title) {
    Display* display = as_display(display_);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<WindowId> found;
    // A failed query looks the same to the caller as no match.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        return found;
    }
    for (unsigned int i = 0; i < count; ++i) {
        if (title_of(display, children[i]) == title) found.push_back(children[i]);
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Climbs one parent at a time. With root > A > B, starting at B moves to A, whose parent is the
// root, so A is returned. A failed query gives 0.
WindowId Connection::toplevel_of(WindowId window) {
    Display* display = as_display(display_);
    while (true) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
        if (children != nullptr) XFree(children);
        // The root has no parent, so passing the root itself returns it.
        if (parent == root || parent == 0) return window;
        window = parent;
    }
}

void Connection::click(WindowId window) {
    Display* display = as_display(display_);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) {
        throw std::runtime_error("no such window to click");
    }
    const int x = attributes.width / 2;
    const int y = attributes.height / 2;
    // With no source window the pointer moves from wherever it is; x and y count from the target's
    // top left corner.
    XWarpPointer(display, 0, window, 0, 0, 0, 0, x, y);
    XSync(display, False);
    int root_x = 0, root_y = 0;
    Window child = 0;
    // A button event carries its position twice, relative to the window and to the root, so the
    // middle is converted once for both events.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &root_x, &root_y,
                          &child);
    for (int type : {ButtonPress, ButtonRelease}) {
        XEvent event{};
        event.xbutton.type = type;
        event.xbutton.display = display;
        event.xbutton.window = window;
        event.xbutton.root = DefaultRootWindow(display);
        event.xbutton.subwindow = 0;
        event.xbutton.time = CurrentTime;
        event.xbutton.x = x;
        event.xbutton.y = y;
        event.xbutton.x_root = root_x;
        event.xbutton.y_root = root_y;
        // The state tells which buttons were down just before the event: none at the press, button
        // 1 at the release.
        event.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
        event.xbutton.button = Button1;
        event.xbutton.same_screen = True;
        // With propagation on, an event that no client selected on this window passes up to its
        // ancestors.
        XSendEvent(display, window, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask,
                   &event);
        XSync(display, False);
    }
}

void Connection::request_close(WindowId toplevel) {
    Display* display = as_display(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = toplevel;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // An empty mask delivers the message to the client that created the window, whatever events it
    // selected. That program decides whether to close.
    XSendEvent(display, toplevel, False, NoEventMask, &event);
    XSync(display, False);
}

}  // namespace x11_client
