#include "panel_server.h"

#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kLargestHead = 16 * 1024;
constexpr size_t kReadPiece = 4096;
// After accept fails for want of descriptors, the listener rests this long.
constexpr auto kShortOfFilesPause = std::chrono::milliseconds(100);
constexpr const char kHeadEnd[] = "\r\n\r\n";

int millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, 60 * 60 * 1000));
}

// Waits until fd is ready for events, or the deadline passes; false on a deadline or an error.
bool waitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, millisecondsUntil(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (entry.revents & (POLLERR | POLLNVAL)) != 0) return false;
    return events != POLLOUT || (entry.revents & POLLHUP) == 0;
  }
}

// False once the peer has closed its side: a stream that only writes learns so here.
bool peerOpen(int fd) {
  char byte = 0;
  const ssize_t count = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return count > 0 || (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

void addressOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* raw = reinterpret_cast<sockaddr*>(&address);
  if ((peer ? getpeername(fd, raw, &length) : getsockname(fd, raw, &length)) != 0) return;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (getnameinfo(raw, length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
    ip = host;
    port = std::atoi(service);
  }
}

// accept gives the lowest free descriptor, so descriptors 0..fd are all open once it returns fd.
bool descriptorsToSpare(int fd) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return static_cast<rlim_t>(fd) + 1 + PanelServer::kReservedDescriptors <= limit.rlim_cur;
}

bool headComplete(const std::string& received) {
  return received.find(kHeadEnd) != std::string::npos;
}

// One request's view of a connection: first the bytes received with its head, then the socket,
// each read until the request's deadline and each write within the server's write time-out.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(PanelServer::Connection& connection, Clock::time_point readDeadline,
                   std::chrono::microseconds writeTimeout)
      : connection_(connection), readDeadline_(readDeadline), writeTimeout_(writeTimeout) {}

  bool is_readable() const override {
    return consumed_ < connection_.received.size() ||
           waitFor(connection_.fd, POLLIN, readDeadline_);
  }
  bool is_writable() const override {
    return waitFor(connection_.fd, POLLOUT, Clock::now() + writeTimeout_) &&
           peerOpen(connection_.fd);
  }
  ssize_t read(char* ptr, size_t size) override {
    const std::string& received = connection_.received;
    if (consumed_ < received.size()) {
      const size_t count = std::min(size, received.size() - consumed_);
      std::memcpy(ptr, received.data() + consumed_, count);
      consumed_ += count;
      return static_cast<ssize_t>(count);
    }
    for (;;) {
      if (!waitFor(connection_.fd, POLLIN, readDeadline_)) return -1;
      const ssize_t count = recv(connection_.fd, ptr, size, 0);
      if (count >= 0 || (errno != EINTR && errno != EAGAIN)) return count;
    }
  }
  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!waitFor(connection_.fd, POLLOUT, Clock::now() + writeTimeout_)) return -1;
      const ssize_t count = send(connection_.fd, ptr, size, MSG_NOSIGNAL);
      if (count >= 0 || (errno != EINTR && errno != EAGAIN)) return count;
    }
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    addressOf(connection_.fd, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    addressOf(connection_.fd, false, ip, port);
  }
  socket_t socket() const override { return connection_.fd; }

  // Keeps on the connection only what the request left unread: the start of the next one.
  void DropConsumed() {
    connection_.received.erase(0, consumed_);
    consumed_ = 0;
  }

 private:
  PanelServer::Connection& connection_;
  const Clock::time_point readDeadline_;
  const std::chrono::microseconds writeTimeout_;
  size_t consumed_ = 0;
};

}  // namespace

PanelServer::PanelServer(size_t workers) : workerCount_(workers) {
  set_keep_alive_timeout(kHeadSeconds);
}

PanelServer::~PanelServer() {
  Stop();
  if (wake_ >= 0) close(wake_);
}

bool PanelServer::Start() {
  const int listener = svr_sock_;
  if (listener == INVALID_SOCKET) return false;
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The library's backlog is small: connections that wait for room wait in the kernel.
  if (wake_ < 0 || ::listen(listener, SOMAXCONN) != 0) return false;
  acceptor_ = std::thread([this] { Accepting(); });
  for (size_t i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { Working(); });
  return true;
}

void PanelServer::Stop() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
    // A worker's reads and writes on these fail at once; the worker closes them.
    for (const int fd : serving_) ::shutdown(fd, SHUT_RDWR);
  }
  ready_.notify_all();
  if (acceptor_.joinable()) {
    Wake();
    acceptor_.join();
  }
  const int listener = svr_sock_.exchange(INVALID_SOCKET);
  if (listener != INVALID_SOCKET) close(listener);
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  for (const Connection& connection : complete_) close(connection.fd);
  for (const Connection& connection : returned_) close(connection.fd);
  complete_.clear();
  returned_.clear();
}

void PanelServer::Wake() {
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);  // a full counter wakes the poll anyway
}

void PanelServer::Accepting() {
  const int listener = svr_sock_;
  Clock::time_point acceptAgain{};
  for (;;) {
    bool room = false;
    if (!TakeReturned(&room)) break;
    CloseLateHeads();
    // Polled: the wake, the listener while a connection can be taken in, every waiting head.
    const bool canTakeIn = room || !waiting_.empty();
    const bool listening = canTakeIn && Clock::now() >= acceptAgain;
    std::vector<pollfd> polled{{wake_, POLLIN, 0}, {listening ? listener : -1, POLLIN, 0}};
    Clock::time_point deadline = canTakeIn && !listening ? acceptAgain : Clock::time_point::max();
    for (const Connection& connection : waiting_) {
      polled.push_back({connection.fd, POLLIN, 0});
      deadline = std::min(deadline, connection.waitingSince + std::chrono::seconds(kHeadSeconds));
    }
    const int timeout = deadline == Clock::time_point::max() ? -1 : millisecondsUntil(deadline);
    if (poll(polled.data(), polled.size(), timeout) < 0) {
      // Short of memory: the listener and the heads wait a pause and are polled again.
      if (errno != EINTR) std::this_thread::sleep_for(kShortOfFilesPause);
      continue;
    }
    if (polled[0].revents != 0) {
      uint64_t count = 0;
      (void)!::read(wake_, &count, sizeof count);
    }
    ReadHeads(polled.data() + 2);
    if (polled[1].revents != 0) {
      const int fd = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        Admit(fd);
      } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        acceptAgain = Clock::now() + kShortOfFilesPause;
      }
    }
  }
  for (const Connection& connection : waiting_) CloseConnection(connection.fd);
  waiting_.clear();
}

// Takes back the connections that workers kept open; false once the server stops.
bool PanelServer::TakeReturned(bool* room) {
  std::vector<Connection> back;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stopping_) return false;
    back.swap(returned_);
    *room = open_ < kMostConnections;
  }
  for (Connection& connection : back) {
    if (headComplete(connection.received)) {
      Dispatch(std::move(connection));
    } else {
      waiting_.push_back(std::move(connection));
    }
  }
  return true;
}

void PanelServer::CloseLateHeads() {
  const auto now = Clock::now();
  const auto late = [now](const Connection& connection) {
    return now - connection.waitingSince >= std::chrono::seconds(kHeadSeconds);
  };
  for (const Connection& connection : waiting_) {
    if (late(connection)) CloseConnection(connection.fd);
  }
  waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(), late), waiting_.end());
}

// Reads the waiting connections that polled shows readable, one entry each in waiting_'s order;
// hands on every complete head and closes what ended.
void PanelServer::ReadHeads(const pollfd* polled) {
  // From the back, so that erasing keeps the earlier entries' places.
  for (size_t i = waiting_.size(); i-- > 0;) {
    if (polled[i].revents == 0) continue;
    if (!ReadHead(waiting_[i])) {
      CloseConnection(waiting_[i].fd);
    } else if (headComplete(waiting_[i].received)) {
      Dispatch(std::move(waiting_[i]));
    } else {
      continue;
    }
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Takes a new connection in, in place of the one that has waited longest for its head when the
// panel has no room or the process no descriptors to spare.
void PanelServer::Admit(int fd) {
  bool full = !descriptorsToSpare(fd);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    full = full || open_ >= kMostConnections;
    ++open_;
  }
  if (full) {
    if (waiting_.empty()) return CloseConnection(fd);
    const auto oldest = std::min_element(
        waiting_.begin(), waiting_.end(),
        [](const Connection& a, const Connection& b) { return a.waitingSince < b.waitingSince; });
    CloseConnection(oldest->fd);
    waiting_.erase(oldest);
  }
  Connection connection;
  connection.fd = fd;
  connection.waitingSince = Clock::now();
  waiting_.push_back(std::move(connection));
}

// Reads what has arrived; false once the peer closed, on an error or a head too long.
bool PanelServer::ReadHead(Connection& connection) {
  char piece[kReadPiece];
  const ssize_t count = recv(connection.fd, piece, sizeof piece, 0);
  if (count < 0) return errno == EAGAIN || errno == EINTR;
  if (count == 0) return false;
  connection.received.append(piece, static_cast<size_t>(count));
  return headComplete(connection.received) || connection.received.size() <= kLargestHead;
}

void PanelServer::Dispatch(Connection connection) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    complete_.push_back(std::move(connection));
  }
  ready_.notify_one();
}

void PanelServer::CloseConnection(int fd) {
  close(fd);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    --open_;
  }
  Wake();  // there may be room for a connection again
}

void PanelServer::Working() {
  for (;;) {
    Connection connection;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !complete_.empty(); });
      if (stopping_) return;
      connection = std::move(complete_.front());
      complete_.pop_front();
      serving_.insert(connection.fd);
    }
    Serve(std::move(connection));
  }
}

// Answers one request; a connection that stays open goes back to wait for its next head.
void PanelServer::Serve(Connection connection) {
  const bool last = ++connection.served >= keep_alive_max_count_;
  bool closed = false;
  bool answered = false;
  {
    ConnectionStream stream(
        connection, Clock::now() + std::chrono::seconds(kHeadSeconds),
        std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_));
    answered = process_request(stream, last, closed, nullptr);
    stream.DropConsumed();
  }
  {
    std::lock_guard<std::mutex> guard(mutex_);
    serving_.erase(connection.fd);
    if (answered && !closed && !last && !stopping_) {
      connection.waitingSince = Clock::now();
      returned_.push_back(std::move(connection));
      Wake();
      return;
    }
  }
  CloseConnection(connection.fd);
}
