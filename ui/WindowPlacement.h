#pragma once

#include <functional>

/// A size in pixels.
struct CPixelSize {
    int cx = 0;
    int cy = 0;
};

/// A rectangle in pixels: its top-left corner and its size.
struct CPixelRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

/// What the window manager draws around a window, in pixels on each side; the title bar is most
/// of the top.
struct CFrameMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

/// The frame the window is fitted and placed with: the one the window manager reports, but at
/// least a title bar of 38 pixels and borders of 2. Before the window shows, the window manager
/// has not said what it draws; GNOME's title bar, the tallest of the usual desktops', is 37.
CFrameMargins FrameForFitting(CFrameMargins reported);

/// The smallest font size the window is made with, however small the screen: two thirds of the
/// size its layout was designed with (rounded up).
int SmallestFontSize(int designSize);

/// The window's font size: the largest from `designSize` down to SmallestFontSize(designSize)
/// at which the window, `fnClientSize(size)` large (menu bar included), fits `available` with
/// `frame` around it; the smallest when none fits. The layout keeps the template's proportions
/// at every size, so a smaller screen gets the same window, smaller.
int FitFontSize(int designSize, const std::function<CPixelSize(int size)>& fnClientSize,
                CFrameMargins frame, CPixelSize available);

/// Where the window's client area goes: its frame centred in `available`, never beyond the
/// area's left or top edge, so that the title bar stays on the screen even when the window is
/// larger than the area.
CPixelRect PlaceWindow(CPixelSize client, CFrameMargins frame, CPixelRect available);
