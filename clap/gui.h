/*
 * Declares the editor tables found under CLAP_EXT_GUI: clap_plugin_gui_t, which the plug-in
 * offers, and clap_host_gui_t, which the host may offer back. The host names a window API by one
 * of the strings below and creates the editor for it. It embeds the editor with set_parent or
 * floats it with set_transient, then shows or hides it until destroy.
 */
#pragma once

// The CLAP editor extension: an embedded or floating window of the plug-in, sized in physical
// pixels on X11.

#include "clap/plugin.h"

#include <cstdint>

namespace clap {

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

// api says which union member holds the handle: an X window ID in x11, a pointer in cocoa or
// win32.
struct clap_window_t {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints_t {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    // The aspect-ratio pair counts only while preserve_aspect_ratio is set; 16 and 9 keep every
    // size at 16:9.
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

// [main thread]
struct clap_plugin_gui_t {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Rounds the host's proposed size, in place, to one the editor can take.
    bool (*adjust_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
};

struct clap_host_gui_t {
    void (*resize_hints_changed)(const clap_host_t* host);                                       // [thread-safe]
    bool (*request_resize)(const clap_host_t* host, std::uint32_t width, std::uint32_t height);  // [thread-safe]
    bool (*request_show)(const clap_host_t* host);                                               // [thread-safe]
    bool (*request_hide)(const clap_host_t* host);                                               // [thread-safe]
    // A true was_destroyed means the editor is gone, and the host still calls destroy.
    void (*closed)(const clap_host_t* host, bool was_destroyed);                                 // [thread-safe]
};

}  // namespace clap
