// Sees each file opened in a folder at the moment of its opening (POSIX, through fanotify, which
// needs CAP_SYS_ADMIN): what another user who opened the file then could have read through it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// Holds every open of a file in a folder until it has seen the file's mode at that moment: the
// mode another user met who opened the file then, and kept reading it through.
class OpenWatch {
 public:
  explicit OpenWatch(const std::filesystem::path& folder) {
    watch_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
    if (watch_ < 0) return;
    if (fanotify_mark(watch_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                      folder.c_str()) != 0) {
      close(watch_);
      watch_ = -1;
      return;
    }
    stop_ = eventfd(0, EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
  }
  ~OpenWatch() {
    if (watch_ < 0) return;
    const uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    thread_.join();
    close(stop_);
    close(watch_);
  }
  bool watching() const { return watch_ >= 0; }
  // The mode each file name had when it was first opened.
  std::map<std::string, mode_t> FirstModes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return firstModes_;
  }

 private:
  void Run() {
    for (;;) {
      pollfd waits[] = {{watch_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (poll(waits, 2, -1) < 0) continue;
      if (waits[1].revents != 0) return;
      alignas(fanotify_event_metadata) char events[4096];
      const ssize_t got = read(watch_, events, sizeof events);
      if (got <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(events);
      for (ssize_t left = got; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        Record(event->fd);
        const fanotify_response allow{event->fd, FAN_ALLOW};
        (void)!write(watch_, &allow, sizeof allow);
        close(event->fd);
      }
    }
  }
  void Record(int fd) {
    struct stat info {};
    char name[4096] = {};
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    if (fstat(fd, &info) != 0 || readlink(link.c_str(), name, sizeof name - 1) <= 0) return;
    std::lock_guard<std::mutex> hold(mutex_);
    firstModes_.emplace(std::filesystem::path(name).filename().string(), info.st_mode & 07777);
  }

  int watch_ = -1;
  int stop_ = -1;
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, mode_t> firstModes_;
};
