#pragma once

/** Where the progress window's children go, for a content of the given size. Kept apart
    from the components so the arithmetic can be checked anywhere.
*/
struct ProgressLayout
{
    struct Bounds
    {
        int x = 0, y = 0, width = 0, height = 0;

        bool operator== (const Bounds& other) const noexcept
        {
            return x == other.x && y == other.y && width == other.width && height == other.height;
        }
    };

    Bounds message, bar, cancelButton;

    /** Negative sizes come out as 0, as the components would take them. */
    static ProgressLayout forContent (int width, int height) noexcept;
};
