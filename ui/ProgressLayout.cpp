/*
 * Places the progress window's message, bar and Cancel button at fixed offsets from the content
 * size, clamping widths and heights at zero.
 */
#include "ProgressLayout.h"

#include <algorithm>

ProgressLayout ProgressLayout::forContent (int width, int height) noexcept
{
    auto bounds = [] (int x, int y, int w, int h) { return Bounds { x, y, std::max (0, w), std::max (0, h) }; };

    ProgressLayout layout;
    layout.message      = bounds (50, 15, width - 100, 50);
    layout.bar          = bounds (25, height / 2 - 15, width - 50, 30);
    layout.cancelButton = bounds (width - 100, height - 40, 75, 25);
    return layout;
}
