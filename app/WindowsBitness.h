#pragma once

/** Whether the running Windows is 64-bit, as a 32-bit process can tell: by whether the
    WOW64 layer's system directory exists.
*/
bool is64BitWindows();
