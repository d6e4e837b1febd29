#pragma once

#include <string>

/** The little of X the window tests need, on the display in $DISPLAY. */
namespace xtools
{
struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0; // x, y on the screen
    bool ok = false;
};

Geometry geometry(unsigned long window);
/** Every window under the root, at any depth. */
int countWindows();

/** XTest: moves the pointer to screen (x, y). */
void moveTo(int x, int y);
void press(int button = 1);
void release(int button = 1);

/** Grabs the window's pixels into a PNG file with xwd | xwdtopnm | pnmtopng; false on failure. */
bool screenshot(unsigned long window, const std::string& pngPath);
} // namespace xtools
