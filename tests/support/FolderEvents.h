#pragma once
// Names of the files in one folder that saw the watched inotify events (IN_OPEN, IN_CREATE, ...)
// while the object lives, sorted so that tests need not depend on the order of the events.
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

class FolderEvents {
public:
    FolderEvents(const std::filesystem::path& folder, uint32_t mask) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, folder.c_str(), mask);
    }
    ~FolderEvents() { ::close(fd_); }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    std::vector<std::string> names() const {
        std::vector<std::string> result;
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        while ((length = ::read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if (event->len > 0) result.emplace_back(event->name);
                at += sizeof(inotify_event) + event->len;
            }
        }
        std::sort(result.begin(), result.end());
        return result;
    }

private:
    int fd_;
};
