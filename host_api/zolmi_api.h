#pragma once

// Marks the declarations that the host library exports and the plug-in
// imports. Everything else in both libraries stays private to its library.
#if defined(_WIN32)
#if defined(ZOLMI_BUILDING_HOST_LIBRARY)
#define ZOLMI_API __declspec(dllexport)
#else
#define ZOLMI_API __declspec(dllimport)
#endif
#else
#define ZOLMI_API __attribute__((visibility("default")))
#endif
