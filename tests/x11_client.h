// A small X client for tests of the real program's windows: finds top-level windows by
// title, presses a window with the pointer and sends the close-box request. Xlib's own
// header stays in x11_client.cpp: its macros clash with GoogleTest's.
#pragma once

#include <string>
#include <vector>

namespace x11_client {

// An X window id.
using WindowId = unsigned long;

// One connection to the display named by DISPLAY.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The top-level windows whose title (_NET_WM_NAME, else WM_NAME) is `title`.
    std::vector<WindowId> windows_titled(const std::string& title);
    // The top-level window (a child of the root window) that holds `window`.
    WindowId toplevel_of(WindowId window);
    // Moves the pointer over the middle of `window` and clicks mouse button 1 there
    // (press and release, as the window's own events).
    void click(WindowId window);
    // What the close box of a window manager sends: WM_DELETE_WINDOW.
    void request_close(WindowId toplevel);

private:
    void* display_;
};

}  // namespace x11_client
