/*
 * Defines the one progress value shared by both threads, starting at zero.
 */
#include "InstallerProgress.h"

std::atomic<int> installerProgress { 0 };
