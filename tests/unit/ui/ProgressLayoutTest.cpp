/*
 * Checks the bounds ProgressLayout::forContent gives the message, the bar and the cancel button
 * for a content area of a given width and height.
 */
#include "ProgressLayout.h"

#include <gtest/gtest.h>

using Bounds = ProgressLayout::Bounds;

TEST (ProgressLayout, PlacesTheChildrenOfTheFixedWindow)
{
    auto layout = ProgressLayout::forContent (480, 160);

    EXPECT_EQ (layout.message, (Bounds { 50, 15, 380, 50 }));
    EXPECT_EQ (layout.bar, (Bounds { 25, 65, 430, 30 }));
    EXPECT_EQ (layout.cancelButton, (Bounds { 380, 120, 75, 25 }));
}

TEST (ProgressLayout, TruncatesOddHeightsAndClampsNarrowContent)
{
    // The bar's y is half the height less 15, in integer division: 161 gives 80 - 15 = 65, the
    // same as 160.
    EXPECT_EQ (ProgressLayout::forContent (480, 161).bar.y, 65);

    // The message width is the content width less 100, so 80 gives -20, clamped to 0. The bar
    // keeps 80 - 50 = 30, and 20 / 2 - 15 puts it at -5.
    auto narrow = ProgressLayout::forContent (80, 20);
    EXPECT_EQ (narrow.message.width, 0);
    EXPECT_EQ (narrow.bar.width, 30);
    EXPECT_EQ (narrow.bar.y, -5);
}
