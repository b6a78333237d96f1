#pragma once

// Symbols of the pluginsdk library itself.
#if defined(_WIN32)
#  if defined(PLUGINSDK_BUILDING)
#    define PLUGINSDK_API __declspec(dllexport)
#  else
#    define PLUGINSDK_API __declspec(dllimport)
#  endif
#else
#  define PLUGINSDK_API __attribute__((visibility("default")))
#endif

// Symbols a plugin library exports to the host: its entry points, its description record,
// and the members of the plugin base class.
#if defined(_WIN32)
#  define OSTREL_PLUGIN_EXPORT __declspec(dllexport)
#else
#  define OSTREL_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif
