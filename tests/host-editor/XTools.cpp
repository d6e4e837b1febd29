/*
 * Serves the window tests on the X display named by $DISPLAY, over one connection opened on first
 * use and shared by every function. It reads a window's screen position and size, counts all
 * windows under the root, fakes pointer motion and button presses with XTest, and saves a window's
 * pixels as a PNG through a shell pipeline. The geometry, counting and input calls report failure
 * or do nothing when no display opens.
 */
#include "XTools.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>

namespace xtools
{
namespace
{
Display* display()
{
    // One connection for the whole run; X closes it when the process ends.
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

// Recursive: each window's direct children plus everything beneath them, so a root with two
// children, one holding three, gives 5; a failed query counts as 0.
int countBelow(Display* d, Window w)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n) == 0) return 0;
    int total = static_cast<int>(n);
    for (unsigned int i = 0; i < n; ++i)
        total += countBelow(d, children[i]);
    if (children != nullptr) XFree(children);
    return total;
}
} // namespace

Geometry geometry(unsigned long window)
{
    Geometry g;
    auto* d = display();
    if (d == nullptr || window == 0) return g;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d, window, &attributes) == 0) return g;
    Window child = 0;
    // The attributes give x and y relative to the parent, so the origin is translated into
    // root-window (screen) coordinates.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
    g.width = attributes.width;
    g.height = attributes.height;
    g.ok = true;
    return g;
}

int countWindows()
{
    auto* d = display();
    return d == nullptr ? -1 : countBelow(d, DefaultRootWindow(d));
}

void moveTo(int x, int y)
{
    if (auto* d = display())
    {
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XFlush(d);
    }
}

void press(int button)
{
    if (auto* d = display())
    {
        XTestFakeButtonEvent(d, static_cast<unsigned int>(button), True, 0);
        XFlush(d);
    }
}

void release(int button)
{
    if (auto* d = display())
    {
        XTestFakeButtonEvent(d, static_cast<unsigned int>(button), False, 0);
        XFlush(d);
    }
}

bool screenshot(unsigned long window, const std::string& pngPath)
{
    // XSync makes the server finish this connection's queued fake events before xwd grabs the
    // pixels.
    if (auto* d = display()) XSync(d, False);
    const auto command = "xwd -silent -id " + std::to_string(window) +
                         " | xwdtopnm 2>/dev/null | pnmtopng > '" + pngPath + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}
} // namespace xtools
