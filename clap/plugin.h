#pragma once

// The CLAP binary interface, version 1.2, as seen on Linux x86_64: versions, the module entry, the
// plug-in factory, the plug-in and host tables, and byte streams. Declared from the published
// interface facts; the layouts, the order of the function pointers and the ID strings are the ABI.
// Every table is plain C data: a caller sees only its fields, in this order.

#include <cstdint>

namespace clap {

using clap_id = std::uint32_t;
inline constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Fixed sizes of the text fields the host hands in for the plug-in to fill.
inline constexpr std::uint32_t CLAP_NAME_SIZE = 256;
inline constexpr std::uint32_t CLAP_PATH_SIZE = 1024;

struct clap_version_t {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};

// The version these declarations follow. Any 1.x peer speaks a compatible interface.
inline constexpr clap_version_t CLAP_VERSION{1, 2, 2};
constexpr bool clap_version_is_compatible(clap_version_t version) { return version.major >= 1; }

struct clap_host_t {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // [thread-safe] The host's extension with this ID, or nullptr.
    const void* (*get_extension)(const clap_host_t* host, const char* extension_id);
    // [thread-safe] Deactivate and activate the plug-in again.
    void (*request_restart)(const clap_host_t* host);
    // [thread-safe] Activate and start processing.
    void (*request_process)(const clap_host_t* host);
    // [thread-safe] Call on_main_thread soon.
    void (*request_callback)(const clap_host_t* host);
};

struct clap_plugin_descriptor_t {
    clap_version_t clap_version;
    const char* id;  // reverse domain, e.g. "com.example.plugin"
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;  // null-terminated array
};

struct clap_process_t;

// The call rules, as the interface states them: init, destroy, activate, deactivate, get_extension
// and on_main_thread on the main thread; start_processing, stop_processing, reset and process on the
// audio thread, and only while active; activate only while inactive.
struct clap_plugin_t {
    const clap_plugin_descriptor_t* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin_t* plugin);
    void (*destroy)(const clap_plugin_t* plugin);
    bool (*activate)(const clap_plugin_t* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);
    void (*deactivate)(const clap_plugin_t* plugin);
    bool (*start_processing)(const clap_plugin_t* plugin);
    void (*stop_processing)(const clap_plugin_t* plugin);
    void (*reset)(const clap_plugin_t* plugin);
    std::int32_t (*process)(const clap_plugin_t* plugin, const clap_process_t* process);
    const void* (*get_extension)(const clap_plugin_t* plugin, const char* id);
    void (*on_main_thread)(const clap_plugin_t* plugin);
};

inline constexpr char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

struct clap_plugin_factory_t {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory_t* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor)(const clap_plugin_factory_t* factory, std::uint32_t index);
    const clap_plugin_t* (*create_plugin)(const clap_plugin_factory_t* factory, const clap_host_t* host,
                                          const char* plugin_id);
};

// The one symbol a module exports, named "clap_entry".
struct clap_plugin_entry_t {
    clap_version_t clap_version;
    bool (*init)(const char* plugin_path);
    void (*deinit)();
    const void* (*get_factory)(const char* factory_id);
};

// Byte streams of the state extension. read and write return the bytes moved, 0 at the end of
// the stream, or a negative number on error; either may move fewer bytes than asked.
struct clap_istream_t {
    void* ctx;
    std::int64_t (*read)(const clap_istream_t* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream_t {
    void* ctx;
    std::int64_t (*write)(const clap_ostream_t* stream, const void* buffer, std::uint64_t size);
};

}  // namespace clap
