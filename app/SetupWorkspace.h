#pragma once

#include <juce_core/juce_core.h>

/** Makes this run's own directory in the temporary directory: a fresh name from the system
    (mif, hexadecimal digits, .TMP). Returns an empty File, having logged why, when none
    could be made.

    The directory must be new: a directory that already stands at the chosen name, planted
    there or left over, is refused rather than used. It is open to this user, SYSTEM and
    Administrators only, whatever the temporary directory allows.
*/
juce::File createSetupWorkspace (const juce::File& temporaryDirectory);
