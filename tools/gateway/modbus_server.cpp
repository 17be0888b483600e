#include "modbus_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus/modbus.h>
#include <netdb.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "modbus_request.h"

namespace {

using Clock = std::chrono::steady_clock;

// Room for a burst of connections while the thread answers others; each is accepted soon.
constexpr int kListenBacklog = SOMAXCONN;
constexpr size_t kReceiveRoom = 4 * kMaxAduLength;
constexpr int kMaxEvents = 64;

struct Connection {
  int fd = -1;
  uint8_t buffer[kReceiveRoom];
  size_t filled = 0;
  Clock::time_point lastRequest;  // accept time until the first request is complete
  Clock::time_point frameStart;   // when the first byte of the pending frame arrived
  bool answered = false;          // it completed a request: not evicted for newcomers
};

// One libmodbus mapping per unit, filled from the snapshot whenever its sequence moved.
struct UnitMapping {
  const ModbusIndex::Unit* unit;
  modbus_mapping_t* mapping;
};

void setWords(uint16_t* at, uint32_t bits) {
  at[0] = static_cast<uint16_t>(bits >> 16);
  at[1] = static_cast<uint16_t>(bits & 0xFFFF);
}

int listenOn(const ModbusConfig& config, std::string* bound) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(config.port);
  const int rc = getaddrinfo(config.listen.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    throw std::runtime_error("modbus.listen \"" + config.listen +
                             "\" is no numeric address: " + gai_strerror(rc));
  }
  const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const bool ok = fd >= 0 && bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
                  listen(fd, kListenBacklog) == 0;
  freeaddrinfo(found);
  if (!ok) {
    const std::string why = std::strerror(errno);
    if (fd >= 0) close(fd);
    throw std::runtime_error("cannot listen for Modbus TCP on " + config.listen + " port " + port +
                             ": " + why);
  }
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  char host[NI_MAXHOST] = "";
  char service[NI_MAXSERV] = "";
  getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service,
              sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
  *bound = std::string(host) + " port " + service;
  return fd;
}

// The exception that answers a write the writer did not apply.
uint8_t exceptionOf(WriteStatus status) {
  switch (status) {
    case WriteStatus::kNoSuchPoint:
    case WriteStatus::kNotOwned:
      return kIllegalDataAddress;
    case WriteStatus::kBadValue:
      return kIllegalDataValue;
    case WriteStatus::kNoReply:
      return kGatewayTargetFailed;
    default:
      return kServerDeviceFailure;
  }
}

class ModbusServer : public ProtocolHalf {
 public:
  ModbusServer(const GatewayContext& context)
      : context_(context), config_(context.config.modbus), index_(context.map) {
    listener_ = listenOn(config_, &bound_);
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    reserve_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A context for the replies only: its socket is set to the client's before each reply.
    ctx_ = modbus_new_tcp("127.0.0.1", config_.port);
    if (wake_ < 0 || epoll_ < 0 || ctx_ == nullptr) {
      Release();
      throw std::runtime_error(std::string("cannot start the Modbus server: ") +
                               std::strerror(errno));
    }
    for (const ModbusIndex::Unit& unit : index_.units()) {
      const auto size = [&](ModbusTable table) {
        return static_cast<int>(unit.tables[static_cast<size_t>(table)].size());
      };
      units_.push_back(
          {&unit, modbus_mapping_new(size(ModbusTable::kCoils), size(ModbusTable::kDiscreteInputs),
                                     size(ModbusTable::kHoldingRegisters),
                                     size(ModbusTable::kInputRegisters))});
    }
    Watch(listener_);
    Watch(wake_);
    std::printf("brix-gateway: Modbus TCP on %s\n", bound_.c_str());
    std::fflush(stdout);
    thread_ = std::thread([this] { Run(); });
  }

  ~ModbusServer() override {
    Stop();
    Release();
  }

  void Stop() override {
    if (!thread_.joinable()) return;
    const uint64_t one = 1;
    if (write(wake_, &one, sizeof one) < 0) std::perror("brix-gateway: waking the Modbus server");
    thread_.join();
  }

 private:
  void Release() {
    while (!connections_.empty()) Drop(connections_.size() - 1);
    FreeDropped();
    for (UnitMapping& unit : units_) modbus_mapping_free(unit.mapping);
    units_.clear();
    if (ctx_ != nullptr) modbus_free(ctx_);
    ctx_ = nullptr;
    for (int* fd : {&listener_, &wake_, &epoll_, &reserve_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  void Watch(int fd, void* tag = nullptr) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = tag != nullptr ? tag : reinterpret_cast<void*>(static_cast<intptr_t>(fd));
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }

  void Run() {
    epoll_event events[kMaxEvents];
    for (;;) {
      const int count = epoll_wait(epoll_, events, kMaxEvents, NextTimeoutMs());
      for (int i = 0; i < count; ++i) {
        void* tag = events[i].data.ptr;
        if (tag == reinterpret_cast<void*>(static_cast<intptr_t>(wake_))) return;
        if (tag == reinterpret_cast<void*>(static_cast<intptr_t>(listener_))) {
          Accept();
        } else {
          Receive(static_cast<Connection*>(tag));
        }
      }
      Expire();
      FreeDropped();
    }
  }

  // Milliseconds until the nearest deadline of a connection (-1: none).
  int NextTimeoutMs() const {
    if (connections_.empty()) return -1;
    const Clock::time_point now = Clock::now();
    Clock::duration next = Clock::duration::max();
    for (const Connection* c : connections_) next = std::min(next, Deadline(*c) - now);
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(next).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
  }

  Clock::time_point Deadline(const Connection& c) const {
    if (c.filled > 0) return c.frameStart + std::chrono::milliseconds(config_.requestTimeoutMs);
    return c.lastRequest + std::chrono::seconds(config_.idleTimeoutS);
  }

  void Expire() {
    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < connections_.size();) {
      if (Deadline(*connections_[i]) <= now) {
        Drop(i);
      } else {
        ++i;
      }
    }
  }

  // Accepts every waiting client. At the bound, a newcomer takes the place of the oldest client
  // that never completed a request (half-open connections do not crowd out working ones); when
  // every client has been answered, the newcomer is closed.
  void Accept() {
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0 && (errno == EMFILE || errno == ENFILE) && reserve_ >= 0) {
        // Out of descriptors: take the waiting client with the one held in reserve and close
        // it, so that the listener does not stay readable and spin the loop.
        close(reserve_);
        const int refused = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (refused >= 0) close(refused);
        reserve_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (refused < 0) return;  // nobody was waiting: accept reports the limit first
        continue;
      }
      if (fd < 0) return;
      if (connections_.size() >= static_cast<size_t>(config_.maxClients) && !EvictUnanswered()) {
        close(fd);
        continue;
      }
      auto* connection = new Connection;
      connection->fd = fd;
      connection->lastRequest = Clock::now();
      connections_.push_back(connection);
      Watch(fd, connection);
    }
  }

  bool EvictUnanswered() {
    size_t oldest = connections_.size();
    for (size_t i = 0; i < connections_.size(); ++i) {
      if (connections_[i]->answered) continue;
      if (oldest == connections_.size() ||
          connections_[i]->lastRequest < connections_[oldest]->lastRequest) {
        oldest = i;
      }
    }
    if (oldest == connections_.size()) return false;
    Drop(oldest);
    return true;
  }

  // Closes connection i. Its memory lives until FreeDropped, since an event of the batch being
  // handled may still name it.
  void Drop(size_t i) {
    Connection* connection = connections_[i];
    close(connection->fd);  // also leaves the epoll set
    connection->fd = -1;
    dropped_.push_back(connection);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  void FreeDropped() {
    for (Connection* connection : dropped_) delete connection;
    dropped_.clear();
  }

  void DropConnection(Connection* connection) {
    auto it = std::find(connections_.begin(), connections_.end(), connection);
    if (it != connections_.end()) Drop(static_cast<size_t>(it - connections_.begin()));
  }

  void Receive(Connection* c) {
    if (c->fd < 0) return;  // dropped earlier in this batch
    const ssize_t got = recv(c->fd, c->buffer + c->filled, kReceiveRoom - c->filled, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) return DropConnection(c);
    if (got < 0) return;
    if (c->filled == 0) c->frameStart = Clock::now();
    c->filled += static_cast<size_t>(got);
    size_t used = 0;
    for (;;) {
      const size_t frame = modbus_FrameLength(c->buffer + used, c->filled - used);
      if (frame == kFrameInvalid) return DropConnection(c);
      if (frame == kFrameIncomplete) break;
      if (!Answer(c->fd, c->buffer + used, frame)) return DropConnection(c);
      c->answered = true;
      c->lastRequest = Clock::now();
      used += frame;
    }
    if (used > 0) {
      std::memmove(c->buffer, c->buffer + used, c->filled - used);
      c->filled -= used;
      c->frameStart = Clock::now();
    }
  }

  // Sends the answer to one request; false when the client cannot take it (it stopped reading).
  bool Answer(int fd, const uint8_t* frame, size_t length) {
    std::shared_ptr<const Snapshot> snapshot = context_.table.Current();
    const RequestDecision decision = modbus_Decide(frame, length, index_, context_.map, *snapshot);
    modbus_set_socket(ctx_, fd);
    if (decision.action == RequestAction::kException) {
      return modbus_reply_exception(ctx_, frame, decision.exception) > 0;
    }
    UnitMapping& unit = MappingOf(decision.unit);
    if (decision.action == RequestAction::kWrite) {
      const WriteOutcome outcome = context_.writer.Write(decision.writes);
      if (outcome.status != WriteStatus::kDone) {
        if (outcome.status != WriteStatus::kNotOwned) {
          std::fprintf(stderr, "brix-gateway: %s\n", outcome.error.c_str());
        }
        return modbus_reply_exception(ctx_, frame, exceptionOf(outcome.status)) > 0;
      }
      // The reply below writes the request's values into the mapping; the next read takes
      // them from the hardware's read-back again, which the writer published before returning.
      synced_ = 0;
    } else {
      Sync(*snapshot);
    }
    return modbus_reply(ctx_, frame, static_cast<int>(length), unit.mapping) > 0;
  }

  UnitMapping& MappingOf(const ModbusIndex::Unit* unit) {
    return *std::find_if(units_.begin(), units_.end(),
                         [&](const UnitMapping& u) { return u.unit == unit; });
  }

  // Copies the snapshot into the mappings when it changed since the last copy.
  void Sync(const Snapshot& snapshot) {
    if (synced_ == snapshot.sequence + 1) return;
    synced_ = snapshot.sequence + 1;
    for (UnitMapping& unit : units_) {
      modbus_mapping_t* m = unit.mapping;
      for (size_t i = 0; i < context_.map.points.size(); ++i) {
        const Point& point = context_.map.points[i];
        if (point.modbus.unit != unit.unit->id) continue;
        const PointValue& value = snapshot.values[i];
        const int at = point.modbus.address;
        switch (point.type) {
          case PointType::kDigitalInput:
            m->tab_input_bits[at] = value.value != 0;
            break;
          case PointType::kDigitalOutput:
            m->tab_bits[at] = value.value != 0;
            break;
          case PointType::kCounter:
            setWords(m->tab_input_registers + at, static_cast<uint32_t>(value.value));
            break;
          case PointType::kAnalogInput:
            if (point.modbus.width == 1) {
              m->tab_input_registers[at] = static_cast<uint16_t>(value.value);
              break;
            }
            setWords(m->tab_input_registers + at, floatBits(value.value));
            break;
          case PointType::kAnalogOutput:
            setWords(m->tab_registers + at, floatBits(value.value));
            break;
        }
      }
    }
  }

  static uint32_t floatBits(double value) {
    const float single = static_cast<float>(value);
    uint32_t bits = 0;
    std::memcpy(&bits, &single, sizeof bits);
    return bits;
  }

  const GatewayContext& context_;
  const ModbusConfig& config_;
  ModbusIndex index_;
  std::vector<UnitMapping> units_;
  std::vector<Connection*> connections_;
  std::vector<Connection*> dropped_;
  modbus_t* ctx_ = nullptr;
  int listener_ = -1;
  int wake_ = -1;
  int epoll_ = -1;
  int reserve_ = -1;  // a descriptor given up when accept runs out of them
  std::string bound_;
  uint64_t synced_ = 0;  // the snapshot sequence + 1 the mappings hold, 0 for none
  std::thread thread_;
};

}  // namespace

std::unique_ptr<ProtocolHalf> modbus_Start(const GatewayContext& context) {
  if (!context.config.modbus.enabled) return nullptr;
  return std::make_unique<ModbusServer>(context);
}
