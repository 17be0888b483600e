// The panel's HTTP server with bounded connections. cpp-httplib parses, routes and answers the
// requests; this class owns the connections: one thread accepts them and reads each request's
// head without blocking, so that a client that sends slowly or nothing holds no worker, and
// workers serve the requests whose head is complete.
//   - At most kMostConnections are open at a time, and none once the process has fewer than
//     kReservedDescriptors descriptors to spare: the served controller needs them for its
//     attached processes, its lines and its image saves. When full, a new connection replaces
//     the one that has waited longest for its request's head.
//   - A request's head must arrive whole within kHeadSeconds of the connection's wait for it
//     (idle time between requests included), and its body within as long again; a slower
//     client is closed.
#pragma once

#include <httplib.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class PanelServer : public httplib::Server {
 public:
  static constexpr size_t kMostConnections = 64;
  // 64 attached processes, one socket each, and as many for lines, files and saves.
  static constexpr int kReservedDescriptors = 128;
  static constexpr int kHeadSeconds = 5;

  explicit PanelServer(size_t workers);
  ~PanelServer() override;
  PanelServer(const PanelServer&) = delete;
  PanelServer& operator=(const PanelServer&) = delete;

  // Serves on the socket that bind_to_port or bind_to_any_port made, on threads of its own;
  // false when it cannot.
  bool Start();
  // Stops accepting, closes every connection and waits for the threads.
  void Stop();

  // A connection and the bytes received on it that no request has consumed yet.
  struct Connection {
    int fd = -1;
    std::string received;
    std::chrono::steady_clock::time_point waitingSince;
    size_t served = 0;  // requests answered on it
  };

 private:
  void Accepting();
  bool TakeReturned(bool* room);
  void CloseLateHeads();
  void ReadHeads(const pollfd* polled);
  void Admit(int fd);
  bool ReadHead(Connection& connection);
  void Dispatch(Connection connection);
  void CloseConnection(int fd);
  void Working();
  void Serve(Connection connection);
  void Wake();

  const size_t workerCount_;
  int wake_ = -1;  // an eventfd: the accepting thread's poll wakes on it
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::vector<Connection> waiting_;  // waiting for a head; the accepting thread's own

  std::mutex mutex_;  // guards what follows
  std::condition_variable ready_;
  std::deque<Connection> complete_;   // heads read, waiting for a worker
  std::vector<Connection> returned_;  // kept open after a request, back to wait for the next
  std::set<int> serving_;             // being served by a worker
  size_t open_ = 0;                   // every open connection
  bool stopping_ = false;
};
