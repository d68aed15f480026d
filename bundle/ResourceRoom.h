#pragma once

#include "PeImage.h"

/** The resources can grow where they are when they fill their section from its start,
    nothing else points into it, no relocation patches it (a rebased load would patch
    the new tree), and only movable sections follow it.
*/
bool canRebuildInPlace (const PeImage& stub, size_t resourceSection);

/** True when one more section header fits between the section table and the first
    section's data, over bytes that hold nothing.
*/
bool hasRoomForSectionHeader (const PeImage& stub);
