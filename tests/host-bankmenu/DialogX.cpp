/*
 * Drives the X server for the bank-menu tests through one shared display connection: it lists the
 * viewable top-level windows, gives a window the keyboard and fakes key presses with XTest. Both
 * key and type go through tap, which looks up the key for a keysym, holds Control and Shift around
 * it as needed, and then flushes. When the display cannot be opened, each call does nothing or
 * returns an empty set or 0.
 */
#include "DialogX.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace dialogx
{
namespace
{
Display* display()
{
    // Opened on the first call and kept for the process; a failed open stays null for good.
    static Display* d = XOpenDisplay(nullptr);
    return d;
}

void tap(KeySym sym, bool control)
{
    auto* d = display();
    if (d == nullptr) return;
    const KeyCode code = XKeysymToKeycode(d, sym);
    // A keysym with no key on the current keymap is dropped without any event.
    if (code == 0) return;
    // A keysym on the shifted level of its key needs Shift.
    const bool shift = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
    const KeyCode shiftCode = XKeysymToKeycode(d, XK_Shift_L), controlCode = XKeysymToKeycode(d, XK_Control_L);
    // Modifiers go down before the key and come up after it, in reverse order, so the key event
    // sees them held.
    if (control) XTestFakeKeyEvent(d, controlCode, True, 0);
    if (shift) XTestFakeKeyEvent(d, shiftCode, True, 0);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    if (shift) XTestFakeKeyEvent(d, shiftCode, False, 0);
    if (control) XTestFakeKeyEvent(d, controlCode, False, 0);
    XFlush(d);
}
} // namespace

std::set<unsigned long> topLevels()
{
    std::set<unsigned long> windows;
    auto* d = display();
    if (d == nullptr) return windows;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) == 0) return windows;
    for (unsigned int i = 0; i < n; ++i)
    {
        XWindowAttributes attributes{};
        // Windows whose attributes cannot be read are left out, along with those not viewable.
        if (XGetWindowAttributes(d, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
            windows.insert(children[i]);
    }
    if (children != nullptr) XFree(children);
    return windows;
}

unsigned long rootWindow()
{
    auto* d = display();
    return d == nullptr ? 0 : DefaultRootWindow(d);
}

void focus(unsigned long window)
{
    if (auto* d = display())
    {
        XSetInputFocus(d, window, RevertToPointerRoot, CurrentTime);
        XFlush(d);
    }
}

void key(const char* keysymName, bool control)
{
    tap(XStringToKeysym(keysymName), control);
}

void type(const std::string& text)
{
    // Latin-1 keysyms are the characters' own codes.
    for (const char c : text)
        tap(static_cast<KeySym>(static_cast<unsigned char>(c)), false);
}
} // namespace dialogx
