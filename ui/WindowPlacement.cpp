#include "ui/WindowPlacement.h"

#include <algorithm>

namespace {

// GNOME's title bar is 37 pixels at a scale of 1, the tallest of the usual desktops.
constexpr CFrameMargins kLeastFrame{2, 38, 2, 2};

bool Fits(CPixelSize client, CFrameMargins frame, CPixelSize available) {
    return client.cx + frame.left + frame.right <= available.cx &&
           client.cy + frame.top + frame.bottom <= available.cy;
}

// The frame's start in an area: centred, but never before the area's start.
int Centred(int start, int areaSize, int frameSize) {
    return start + std::max(0, (areaSize - frameSize) / 2);
}

}  // namespace

CFrameMargins FrameForFitting(CFrameMargins reported) {
    return {std::max(reported.left, kLeastFrame.left), std::max(reported.top, kLeastFrame.top),
            std::max(reported.right, kLeastFrame.right),
            std::max(reported.bottom, kLeastFrame.bottom)};
}

int SmallestFontSize(int designSize) {
    return std::max(1, (designSize * 2 + 2) / 3);
}

int FitFontSize(int designSize, const std::function<CPixelSize(int size)>& fnClientSize,
                CFrameMargins frame, CPixelSize available) {
    const int smallest = SmallestFontSize(designSize);
    for (int size = designSize; size > smallest; --size) {
        if (Fits(fnClientSize(size), frame, available)) {
            return size;
        }
    }
    return smallest;
}

CPixelRect PlaceWindow(CPixelSize client, CFrameMargins frame, CPixelRect available) {
    const int frameX = Centred(available.x, available.cx, client.cx + frame.left + frame.right);
    const int frameY = Centred(available.y, available.cy, client.cy + frame.top + frame.bottom);
    return {frameX + frame.left, frameY + frame.top, client.cx, client.cy};
}
