#pragma once

/** Whether the x64 package is the one for the running Windows: from the machine that
    Windows names, and on ARM64 from whether it runs x64 code, or, on a Windows too old to
    name its machine, from whether the WOW64 layer's system directory exists. Logs one line
    that says what it found and which package that means.
*/
bool is64BitWindows();
