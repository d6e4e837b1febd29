#pragma once

#include <set>
#include <string>

/** What the bank-menu window tests need of X beyond tests/host-editor's XTools: the
    top-level windows a plug-in opens (menus, dialogs) and the keyboard. */
namespace dialogx
{
/** Every viewable child of the root window: the top-level windows on screen. */
std::set<unsigned long> topLevels();
/** The root window, for screenshots that take in menus and dialogs over the host window. */
unsigned long rootWindow();
/** Gives the window the keyboard. */
void focus(unsigned long window);
/** Presses and releases the key of an X keysym name ("Return", "Tab", "a"), with Control held when asked. */
void key(const char* keysymName, bool control = false);
/** Types plain ASCII text, with Shift where a character needs it. */
void type(const std::string& text);
} // namespace dialogx
