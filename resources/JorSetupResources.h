#pragma once

// Shared by JorSetup.rc and the launcher's code, so both name the same resources.
// Plain #defines only: windres reads this through the C preprocessor.

#define IDR_MAINFRAME 1

// RT_RCDATA resource holding the packed installers, in English (United Kingdom).
#define JOR_PAYLOAD_RESOURCE_NAME  "INSTALLERDATA"
#define JOR_PAYLOAD_RESOURCE_LANG  2057
