#pragma once

#include <atomic>

/** How far the extraction has got, shared by the extraction thread and the message thread.

    0 to 100 while the package is being written (never decreasing), then 100 once the
    package file is complete and closed, or -1 after any failure or stop. Only a stopped
    extraction thread together with 100 means a complete package.
*/
extern std::atomic<int> installerProgress;
