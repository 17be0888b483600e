// The served controller on Linux. The server keeps, in its runtime folder (runtime_folder.h):
//   lock     held with flock while it serves, so a second server of the name is refused;
//   state    the shared block: a header, the controller's lock and the models' state;
//   socket   where processes attach: they get the slots' shared events and may ask for a rebuild
//            or a save; the connection stays open, so the server knows who is attached;
//   COM<n>   a link to each line's pseudo-terminal.
// All of it is the serving user's alone (a private folder, files of mode 0600, peers' user
// checked); the pseudo-terminals are made the user's alone too.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/futex.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <thread>

#include "controller.h"
#include "copy_cut.h"
#include "host/host_wake.h"
#include "host/robust_mutex_linux.h"
#include "served/runtime_folder.h"
#include "served/served.h"
#include "served/served_messages.h"
#include "written_file.h"

namespace {

constexpr uint64_t kMagic = 0x314d495358495242;  // "BRIXSIM1"
constexpr uint32_t kLayoutVersion = 3;
constexpr size_t kMaxServedLines = kMaxModuleLines + 1;  // the remote lines and the SX line
constexpr size_t kMaxProcesses = 64;
constexpr size_t kPathRoom = 4096;
constexpr size_t kCommandRoom = 64;
constexpr int kTickMs = 50;         // timed events (watchdogs in real time) at least this often
constexpr int kSaveEveryMs = 1000;  // changed memories reach their files at least this often
constexpr int kRequestTimeoutMs = 10000;
// A peer has this long for each message, from its connection or the message's first byte on.
constexpr int kMessageTimeoutMs = 5000;
// Connections that have not said hello yet, beside the attached processes.
constexpr size_t kMaxGreeting = 16;

struct SharedLine {
  int32_t com;
  char device[kCommandRoom];
};

struct SharedProcess {
  int32_t pid;
  char command[kCommandRoom];
};

struct ServedHeader {
  uint64_t magic;
  uint32_t version;
  uint64_t size;
  int32_t serverPid;
  int64_t startedNs;
  std::atomic<uint32_t> stopped;
  std::atomic<uint32_t> builds;  // rebuilds since the start, which attached processes follow
  pthread_mutex_t liveness;      // held by the server's thread while it serves
  // The rest changes under the controller's lock.
  char descriptionPath[kPathRoom];
  char descriptionFolder[kPathRoom];
  uint32_t descriptionLength;
  char description[kMaxDescriptionBytes];
  uint32_t lineCount;
  SharedLine lines[kMaxServedLines];
  uint32_t processCount;
  SharedProcess processes[kMaxProcesses];
};

struct SharedFile {
  ServedHeader header;
  SharedModels models;
};

int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void pauseATick() {
  std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
}

std::string notRunning(const std::string& name) {
  return "no virtual controller named " + name + " is running";
}

std::string unanswered(const std::string& name) {
  return "the virtual controller " + name +
         " left a request unanswered, so this process can ask it nothing more: attach again";
}

std::string tooMany() {
  return std::to_string(kMaxProcesses) + " processes are attached already";
}

void closeFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

bool socketAddress(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The peer of a connected socket runs as this user; its credentials in *peer.
bool sameUser(int socket, ucred* peer) {
  *peer = ucred{};
  socklen_t size = sizeof *peer;
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, peer, &size) == 0 && peer->uid == geteuid();
}

std::string commandName() {
  char name[kCommandRoom] = {};
  const int file = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    const ssize_t got = read(file, name, sizeof name - 1);
    close(file);
    if (got > 0 && name[got - 1] == '\n') name[got - 1] = '\0';
  }
  return name;
}

// The shared file mapped into this process.
class Mapping {
 public:
  Mapping() = default;
  ~Mapping() {
    if (file_ != nullptr) munmap(file_, sizeof(SharedFile));
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  bool Map(int descriptor) {
    void* const base =
        mmap(nullptr, sizeof(SharedFile), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (base == MAP_FAILED) return false;
    file_ = static_cast<SharedFile*>(base);
    return true;
  }
  SharedFile* file() const { return file_; }

 private:
  SharedFile* file_ = nullptr;
};

// What server and attached processes share: the block, its folder and the slots' events.
class ServedBase : public Served {
 public:
  ~ServedBase() override {
    for (const HostWake event : events_) hostwake_Close(event);
  }
  const std::string& name() const override { return name_; }
  SharedModels& models() override { return file().models; }
  const std::array<HostWake, kSimSlots>& slotEvents() const override { return events_; }
  const std::atomic<uint32_t>& builds() const override { return file().header.builds; }

  DescriptionText description() const override {
    ControllerLock lock(file().models.lock);
    ControllerGuard guard(lock);
    const ServedHeader& header = file().header;
    return DescriptionText{std::string(header.description, header.descriptionLength),
                           header.descriptionFolder, header.descriptionPath};
  }

  std::vector<ServedLineInfo> Lines() const override {
    ControllerLock lock(file().models.lock);
    ControllerGuard guard(lock);
    return LinesLocked();
  }

  void OnEnd(std::function<void()>) override {}

  bool PublishesLocked(int com) const override {
    const ServedHeader& header = file().header;
    for (uint32_t i = 0; i < header.lineCount && i < kMaxServedLines; ++i) {
      if (header.lines[i].com == com) return true;
    }
    return false;
  }

  ServedStatus Status() override {
    ServedStatus status;
    status.running = Running();
    ControllerLock lock(file().models.lock);
    ControllerGuard guard(lock);
    const ServedHeader& header = file().header;
    status.name = name_;
    status.descriptionPath = header.descriptionPath;
    status.serverPid = header.serverPid;
    status.uptimeMs = static_cast<uint64_t>(monotonicNs() - header.startedNs) / 1000000;
    status.lines = LinesLocked();
    for (uint32_t i = 0; i < header.processCount && i < kMaxProcesses; ++i) {
      status.processes.push_back({header.processes[i].pid, header.processes[i].command});
    }
    status.lockRecoveries = file().models.lock.recoveries.load();
    return status;
  }

 protected:
  ServedBase(std::string name, std::unique_ptr<RuntimeFolder> folder)
      : name_(std::move(name)), folder_(std::move(folder)) {
    events_.fill(kNoHostWake);
  }
  SharedFile& file() const { return *mapping_.file(); }
  std::string Path(const std::string& entry) const { return folder_->path() + "/" + entry; }
  int Folder() const { return folder_->descriptor(); }

  std::vector<ServedLineInfo> LinesLocked() const {
    std::vector<ServedLineInfo> lines;
    const ServedHeader& header = file().header;
    for (uint32_t i = 0; i < header.lineCount && i < kMaxServedLines; ++i) {
      const int com = header.lines[i].com;
      const std::string link = "COM" + std::to_string(com);
      lines.push_back({com, Path(link), header.lines[i].device, Opens(link)});
    }
    return lines;
  }

  // The link, through the open folder, when it leads to a terminal of this user's.
  std::string Opens(const std::string& link) const {
    struct stat info {};
    const bool terminal = fstatat(Folder(), link.c_str(), &info, 0) == 0 && S_ISCHR(info.st_mode) &&
                          info.st_uid == geteuid();
    return terminal ? folder_->Through(link) : "";
  }

  const std::string name_;
  const std::unique_ptr<RuntimeFolder> folder_;
  Mapping mapping_;
  std::array<HostWake, kSimSlots> events_{};
};

class Server final : public ServedBase {
 public:
  Server(std::string name, std::unique_ptr<RuntimeFolder> folder)
      : ServedBase(std::move(name), std::move(folder)) {}
  ~Server() override {
    Stop();
    closeFd(&lock_);
  }

  // Takes the name and makes everything but the thread, the socket listening; false with the
  // reason.
  bool Open(const DescriptionText& description, std::string* error) {
    lock_ = openat(Folder(), "lock", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0) {
      *error = errno == EWOULDBLOCK ? "a virtual controller named " + name_ + " is already running"
                                    : Path("lock") + ": " + std::strerror(errno);
      return false;
    }
    owner_ = true;
    RemoveLeftovers();
    return MakeState(description, error) && MakeEvents(error) && MakeSocket(error);
  }

  bool serving() const override { return true; }
  bool Running() override { return !stopped_.load(); }

  void Start(Controller& controller) override {
    controller_ = &controller;
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    thread_ = std::thread([this, &ready] { Run(&ready); });
    started.wait();
  }

  void PublishLines(const std::vector<std::shared_ptr<SerialLine>>& lines) override {
    ServedHeader& header = file().header;
    RemoveLinks();
    header.lineCount = 0;
    for (const std::shared_ptr<SerialLine>& line : lines) {
      if (header.lineCount == kMaxServedLines) break;
      // A pseudo-terminal is open to its group (tty) for writing: make it the user's alone.
      chmod(line->slavePath().c_str(), 0600);
      const std::string link = "COM" + std::to_string(line->number());
      if (symlinkat(line->slavePath().c_str(), Folder(), link.c_str()) != 0) continue;
      SharedLine& shared = header.lines[header.lineCount++];
      shared.com = line->number();
      copyCut(shared.device, sizeof shared.device, line->slavePath());
    }
  }

  void Described(const DescriptionText& description) override {
    Describe(description);
    file().header.builds.fetch_add(1, std::memory_order_release);
  }

  // Never waits for a peer: the serving thread ends at its next turn, whatever clients do.
  bool Stop() override {
    if (!owner_ || stopped_.exchange(true)) return true;
    if (mapping_.file() != nullptr) file().header.stopped.store(1);
    hostwake_Signal(wake_);
    // The thread ends holding the liveness lock: attached processes see the owner gone.
    if (thread_.joinable()) thread_.join();
    clients_.clear();
    closeFd(&listen_);
    hostwake_Close(wake_);
    wake_ = kNoHostWake;
    unlinkat(Folder(), "socket", 0);
    bool saved = true;
    if (controller_ != nullptr) {
      controller_->serialLines().CloseAll(controller_->CurrentHooks());
      controller_->serialLines().JoinRetired();
      std::string why;
      saved = controller_->SaveMemories(&why);
      if (!saved) std::fprintf(stderr, "BrixSim: %s: not saved, changes lost\n", why.c_str());
      ControllerGuard guard(controller_->mutex());
      file().header.lineCount = 0;
    }
    RemoveLinks();
    unlinkat(Folder(), "state", 0);
    unlinkat(Folder(), "lock", 0);
    folder_->Remove();
    return saved;
  }

  bool RequestReset(const DescriptionText&, std::string* error) override {
    *error = "the server rebuilds its controller itself";
    return false;
  }
  bool RequestSave() override { return false; }

 private:
  // A connection: greeting until its hello is taken, then an attached process. Its messages are
  // gathered as they come; each has kMessageTimeoutMs from its start.
  struct Client {
    explicit Client(int descriptor) : socket(descriptor) {}
    ~Client() { closeFd(&socket); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    int socket;
    bool attached = false;
    int pid = 0;
    std::string command;
    MessageReader reader;
    int64_t deadlineNs = 0;  // 0: no message under way
    bool going = false;      // dropped at the end of the round
  };

  void RemoveLinks() {
    // A descriptor of its own: a duplicate would share the folder's reading position.
    const int listing = openat(Folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
    if (folder == nullptr) {
      if (listing >= 0) close(listing);
      return;
    }
    while (const dirent* entry = readdir(folder)) {
      if (std::strncmp(entry->d_name, "COM", 3) != 0) continue;
      struct stat info {};
      if (fstatat(Folder(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(info.st_mode)) {
        unlinkat(Folder(), entry->d_name, 0);
      }
    }
    closedir(folder);
  }

  // What a server of the name that died left behind.
  void RemoveLeftovers() {
    unlinkat(Folder(), "state", 0);
    unlinkat(Folder(), "socket", 0);
    RemoveLinks();
  }

  bool MakeState(const DescriptionText& description, std::string* error) {
    const int state =
        openat(Folder(), "state", O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    const bool made =
        state >= 0 && writtenfile_Resize(state, sizeof(SharedFile)) && mapping_.Map(state);
    if (state >= 0) close(state);
    if (!made) {
      *error = Path("state") + ": " + std::strerror(errno);
      return false;
    }
    SharedFile* const shared = new (mapping_.file()) SharedFile();
    controllerlock_Init(&shared->models.lock, true);
    hardwarelocks_Init(&shared->models.hardware, true);
    robustmutex_Init(&shared->header.liveness, true);
    ServedHeader& header = shared->header;
    header.version = kLayoutVersion;
    header.size = sizeof(SharedFile);
    header.serverPid = getpid();
    header.startedNs = monotonicNs();
    Describe(description);
    header.magic = kMagic;
    return true;
  }

  void Describe(const DescriptionText& description) {
    ServedHeader& header = file().header;
    copyCut(header.descriptionPath, sizeof header.descriptionPath, description.path);
    copyCut(header.descriptionFolder, sizeof header.descriptionFolder, description.folder);
    header.descriptionLength =
        static_cast<uint32_t>(std::min(description.text.size(), sizeof header.description));
    std::memcpy(header.description, description.text.data(), header.descriptionLength);
  }

  bool MakeEvents(std::string* error) {
    for (HostWake& event : events_) {
      event = hostwake_Make();
      if (event == kNoHostWake) {
        *error = "no wake event can be made for the slots";
        return false;
      }
    }
    wake_ = hostwake_Make();
    if (wake_ == kNoHostWake) {
      *error = "no wake event can be made for the server";
      return false;
    }
    return true;
  }

  // Bound through the open folder, so the socket is made where the folder was checked.
  bool MakeSocket(std::string* error) {
    sockaddr_un address{};
    if (!socketAddress(folder_->Through("socket"), &address)) {
      *error = Path("socket") + ": the path is too long for a socket";
      return false;
    }
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        fchmodat(Folder(), "socket", 0600, 0) != 0 || listen(listen_, 16) != 0) {
      *error = Path("socket") + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  void Run(std::promise<void>* ready) {
    pthread_mutex_lock(&file().header.liveness);
    ready->set_value();
    int64_t lastSave = monotonicNs();
    while (!stopped_.load()) {
      WaitAndServe();
      {
        ControllerGuard guard(controller_->mutex());
        controller_->SyncTime();
      }
      if (monotonicNs() - lastSave >= int64_t{kSaveEveryMs} * 1000000) {
        controller_->SaveMemories();
        lastSave = monotonicNs();
      }
    }
  }

  // Waits for the next tick, the nearest deadline of a client or something to read, then serves
  // what came without waiting for any client.
  void WaitAndServe() {
    // A full table leaves new connections in the listener's backlog until a silent one is let go.
    const bool room = clients_.size() < kMaxProcesses + kMaxGreeting;
    const short accepting = room && monotonicNs() >= acceptAfterNs_ ? POLLIN : 0;
    std::vector<pollfd> waits{{static_cast<int>(wake_), POLLIN, 0}, {listen_, accepting, 0}};
    int64_t nearest = monotonicNs() + int64_t{kTickMs} * 1000000;
    for (const std::unique_ptr<Client>& client : clients_) {
      waits.push_back({client->socket, POLLIN, 0});
      if (client->deadlineNs != 0) nearest = std::min(nearest, client->deadlineNs);
    }
    const int64_t leftMs = std::max<int64_t>(0, (nearest - monotonicNs() + 999999) / 1000000);
    if (poll(waits.data(), waits.size(), static_cast<int>(leftMs)) < 0) {
      if (errno != EINTR) pauseATick();  // short of memory: the next try waits a tick
      return;
    }
    if (waits[0].revents != 0) hostwake_Clear(wake_);
    // The clients that were polled, before a new one joins.
    const int64_t now = monotonicNs();
    bool listChanged = false;
    for (size_t i = 0; i < clients_.size(); ++i) {
      Client& client = *clients_[i];
      const bool onTime = client.deadlineNs == 0 || now < client.deadlineNs;
      if (waits[i + 2].revents == 0 ? onTime : Serve(client)) continue;
      client.going = true;
      listChanged = listChanged || client.attached;
    }
    clients_.erase(
        std::remove_if(clients_.begin(), clients_.end(),
                       [](const std::unique_ptr<Client>& client) { return client->going; }),
        clients_.end());
    if (listChanged) PublishProcesses();
    if (waits[1].revents != 0) Accept();
  }

  // The attached processes that stay.
  bool Listed(const Client& client) const { return client.attached && !client.going; }

  size_t AttachedCount() const {
    return static_cast<size_t>(
        std::count_if(clients_.begin(), clients_.end(),
                      [this](const std::unique_ptr<Client>& client) { return Listed(*client); }));
  }

  // Takes the connections waiting, of this user only, as many as there is room for.
  void Accept() {
    while (clients_.size() < kMaxProcesses + kMaxGreeting) {
      const int socket = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (socket < 0) {
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          acceptAfterNs_ = monotonicNs() + int64_t{kTickMs} * 1000000;
        }
        return;
      }
      auto client = std::make_unique<Client>(socket);
      ucred peer{};
      if (!sameUser(socket, &peer)) continue;
      // The pid as the system knows it; the hello only names the command.
      client->pid = peer.pid;
      client->deadlineNs = monotonicNs() + int64_t{kMessageTimeoutMs} * 1000000;
      clients_.push_back(std::move(client));
    }
  }

  // Reads what the client has; false when it is to go (gone, late, or speaking nonsense).
  bool Serve(Client& client) {
    Message message;
    switch (client.reader.Read(client.socket, &message)) {
      case MessageReader::Status::kBroken:
        return false;
      case MessageReader::Status::kPending:
        if (client.deadlineNs == 0 && client.reader.started()) {
          client.deadlineNs = monotonicNs() + int64_t{kMessageTimeoutMs} * 1000000;
        }
        return client.deadlineNs == 0 || monotonicNs() < client.deadlineNs;
      case MessageReader::Status::kWhole:
        break;
    }
    client.deadlineNs = 0;
    for (const int fd : message.descriptors) close(fd);
    return client.attached ? Answer(client, message) : Welcome(client, message);
  }

  bool Welcome(Client& client, const Message& hello) {
    if (hello.type != MessageType::kHello) return false;
    if (AttachedCount() == kMaxProcesses) {
      (void)message_Send(client.socket, {MessageType::kReply, "0" + tooMany(), {}});
      return false;
    }
    client.command = hello.payload;
    client.attached = true;
    // Listed before the welcome: once attached, a process finds itself in the status.
    PublishProcesses();
    // A Linux wake event is a descriptor, which the welcome hands over.
    Message welcome{MessageType::kWelcome, "", {}};
    for (const HostWake event : events_) welcome.descriptors.push_back(static_cast<int>(event));
    return message_Send(client.socket, welcome);
  }

  // One request of an attached process.
  bool Answer(Client& client, const Message& request) {
    bool done = false;
    std::string why;
    if (request.type == MessageType::kReset) {
      // The description's path, its folder and its text, each ended by a NUL but the last.
      const size_t pathEnd = request.payload.find('\0');
      const size_t folderEnd = request.payload.find('\0', pathEnd + 1);
      if (pathEnd == std::string::npos || folderEnd == std::string::npos) return false;
      const DescriptionText description{
          request.payload.substr(folderEnd + 1),
          request.payload.substr(pathEnd + 1, folderEnd - pathEnd - 1),
          request.payload.substr(0, pathEnd)};
      done = controller_->Rebuild(description, &why);
    } else if (request.type == MessageType::kSave) {
      done = controller_->SaveMemories();
    } else {
      return false;
    }
    return message_Send(client.socket, {MessageType::kReply, (done ? "1" : "0") + why, {}});
  }

  void PublishProcesses() {
    ControllerGuard guard(controller_->mutex());
    ServedHeader& header = file().header;
    header.processCount = 0;
    for (const std::unique_ptr<Client>& client : clients_) {
      if (!Listed(*client) || header.processCount == kMaxProcesses) continue;
      SharedProcess& process = header.processes[header.processCount++];
      process.pid = client->pid;
      copyCut(process.command, sizeof process.command, client->command);
    }
  }

  int lock_ = -1;
  bool owner_ = false;  // holds the name: what the folder holds is this server's
  int listen_ = -1;
  HostWake wake_ = kNoHostWake;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
  Controller* controller_ = nullptr;
  std::vector<std::unique_ptr<Client>> clients_;  // the thread's
  // Short of descriptors, the waiting connections are left until then: a socket that stays
  // readable would keep poll from ever waiting.
  int64_t acceptAfterNs_ = 0;
};

class Attached final : public ServedBase {
 public:
  Attached(std::string name, std::unique_ptr<RuntimeFolder> folder)
      : ServedBase(std::move(name), std::move(folder)) {}
  ~Attached() override {
    if (watcher_.joinable()) {
      hostwake_Signal(wake_);
      watcher_.join();
    }
    hostwake_Close(wake_);
    closeFd(&socket_);
  }

  bool Open(std::string* error) {
    if (!Connect(error) || !MapState(error)) return false;
    wake_ = hostwake_Make();
    if (wake_ != kNoHostWake) watcher_ = std::thread([this] { Watch(); });
    return true;
  }

  bool serving() const override { return false; }

  // Every port access asks.
  bool Running() override {
    if (gone_.load(std::memory_order_relaxed)) return false;
    ServedHeader& header = file().header;
    if (header.stopped.load(std::memory_order_acquire) == 0 && ServerHoldsLiveness(header)) {
      return true;
    }
    End();
    return false;
  }

  // Once the server is gone, its lines' names lead nowhere: a killed server's terminals may be
  // another program's by now.
  std::vector<ServedLineInfo> Lines() const override {
    std::vector<ServedLineInfo> lines = ServedBase::Lines();
    if (gone_.load()) {
      for (ServedLineInfo& line : lines) line.opens.clear();
    }
    return lines;
  }

  void OnEnd(std::function<void()> ended) override {
    std::lock_guard<std::mutex> guard(endMutex_);
    ended_ = std::move(ended);
    TellLocked();  // it may have ended before anyone listened
  }

  bool RequestReset(const DescriptionText& description, std::string* error) override {
    Message reply;
    const std::string payload =
        description.path + '\0' + description.folder + '\0' + description.text;
    if (!Ask({MessageType::kReset, payload, {}}, &reply)) {
      *error = outOfStep_.load() ? unanswered(name_) : notRunning(name_);
      return false;
    }
    *error = reply.payload.substr(1);
    return reply.payload[0] == '1';
  }

  bool RequestSave() override {
    Message reply;
    return Ask({MessageType::kSave, "", {}}, &reply) && reply.payload[0] == '1';
  }

  void Start(Controller&) override {}
  void PublishLines(const std::vector<std::shared_ptr<SerialLine>>&) override {}
  void Described(const DescriptionText&) override {}
  bool Stop() override { return true; }

 private:
  // The server's thread holds the liveness lock while it serves and ends holding it.
#if defined(__linux__) && defined(__GLIBC__)
  // The lock word of a robust mutex names its holder's thread, and the kernel clears the name when
  // that thread ends: one plain read tells, with no write to memory the server owns (a try to
  // lock costs a port access a third of its time).
  static bool ServerHoldsLiveness(ServedHeader& header) {
    return (__atomic_load_n(&header.liveness.__data.__lock, __ATOMIC_ACQUIRE) & FUTEX_TID_MASK) !=
           0;
  }
#else
  // A try finds the owner dead once the thread ended (and leaves the lock unrecoverable, so
  // every later try finds it gone).
  static bool ServerHoldsLiveness(ServedHeader& header) {
    const int result = pthread_mutex_trylock(&header.liveness);
    if (result == EBUSY) return true;
    if (result == 0 || result == EOWNERDEAD) pthread_mutex_unlock(&header.liveness);
    return false;
  }
#endif

  // Says hello and takes the slots' events; false with the reason (nobody serves the name, or
  // the server refuses this process).
  bool Connect(std::string* error) {
    sockaddr_un address{};
    socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ucred server{};
    if (!socketAddress(folder_->Through("socket"), &address) || socket_ < 0 ||
        connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !sameUser(socket_, &server)) {
      *error = notRunning(name_);
      return false;
    }
    // A server that stopped taking what it is sent never holds this process longer.
    const timeval limit{kRequestTimeoutMs / 1000, 0};
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    const Message hello{MessageType::kHello, commandName(), {}};
    Message welcome;
    const bool answered =
        message_Send(socket_, hello) && message_Receive(socket_, &welcome, kRequestTimeoutMs);
    const bool welcomed = answered && welcome.type == MessageType::kWelcome &&
                          welcome.descriptors.size() == events_.size();
    if (!welcomed) {
      const bool refused = answered && welcome.type == MessageType::kReply;
      *error = refused ? "the virtual controller named " + name_ + " refuses this process: " +
                             welcome.payload.substr(std::min<size_t>(1, welcome.payload.size()))
                       : notRunning(name_);
      for (const int fd : welcome.descriptors) close(fd);
      return false;
    }
    std::transform(welcome.descriptors.begin(), welcome.descriptors.end(), events_.begin(),
                   [](int descriptor) { return static_cast<HostWake>(descriptor); });
    return true;
  }

  bool MapState(std::string* error) {
    const int state = openat(Folder(), "state", O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    const bool usable = state >= 0 && fstat(state, &info) == 0 && info.st_uid == geteuid() &&
                        S_ISREG(info.st_mode) &&
                        static_cast<size_t>(info.st_size) == sizeof(SharedFile) &&
                        mapping_.Map(state);
    if (state >= 0) close(state);
    if (!usable || file().header.magic != kMagic || file().header.version != kLayoutVersion ||
        file().header.size != sizeof(SharedFile)) {
      *error = "the virtual controller named " + name_ + " is of another build";
      return false;
    }
    return true;
  }

  // The connection hangs up when the server ends, stopped or killed: the end is found then,
  // without waiting for this process's next call. The thread then waits for its own end only, to
  // be joined as the attach ends.
  void Watch() {
    pollfd waits[] = {{static_cast<int>(wake_), POLLIN, 0}, {socket_, 0, 0}};
    nfds_t watching = 2;
    for (;;) {
      if (poll(waits, watching, -1) < 0 && errno != EINTR) return;
      if (waits[0].revents != 0) return;
      if (watching == 2 && (waits[1].revents & (POLLHUP | POLLERR)) != 0) {
        End();
        watching = 1;
      }
    }
  }

  void End() {
    gone_.store(true);
    std::lock_guard<std::mutex> guard(endMutex_);
    TellLocked();
  }

  // With endMutex_ held: the end is told once.
  void TellLocked() {
    if (!gone_.load() || !ended_ || told_) return;
    told_ = true;
    ended_();
  }

  // Replies carry no descriptors: any that come are closed. A request left unanswered still has
  // its reply on the way, which the next request would take for its own: the connection is out of
  // step from then on and every later request fails at once.
  bool Ask(const Message& request, Message* reply) {
    std::lock_guard<std::mutex> guard(requestMutex_);
    if (outOfStep_.load()) return false;
    const bool answered =
        message_Send(socket_, request) && message_Receive(socket_, reply, kRequestTimeoutMs);
    for (const int fd : reply->descriptors) close(fd);
    reply->descriptors.clear();
    if (answered && reply->type == MessageType::kReply && !reply->payload.empty()) return true;
    pollfd hangUp{socket_, 0, 0};
    if (poll(&hangUp, 1, 0) == 0) outOfStep_.store(true);  // still connected: unanswered
    return false;
  }

  int socket_ = -1;
  HostWake wake_ = kNoHostWake;  // ends the watcher
  std::thread watcher_;
  std::mutex requestMutex_;
  std::mutex endMutex_;
  std::function<void()> ended_;  // under endMutex_, with told_
  bool told_ = false;
  std::atomic<bool> gone_{false};
  std::atomic<bool> outOfStep_{false};  // set under requestMutex_
};

std::string badName(const std::string& name) {
  return "\"" + name + "\" is no name for a virtual controller (1 to 64 letters, digits, '.', " +
         "'_' or '-', not starting with '.' or '-')";
}

}  // namespace

std::unique_ptr<Served> served_Serve(const std::string& name, const DescriptionText& description,
                                     std::string* error) {
  if (!runtimefolder_ValidName(name)) {
    *error = badName(name);
    return nullptr;
  }
  auto folder = std::make_unique<RuntimeFolder>();
  if (!folder->Make(name, error)) return nullptr;
  auto server = std::make_unique<Server>(name, std::move(folder));
  if (!server->Open(description, error)) return nullptr;
  return server;
}

// A folder that is missing means nobody serves the name; one that is unsafe is said.
std::unique_ptr<Served> served_Attach(const std::string& name, std::string* error) {
  if (!runtimefolder_ValidName(name)) {
    *error = notRunning(name);
    return nullptr;
  }
  auto folder = std::make_unique<RuntimeFolder>();
  bool missing = false;
  if (!folder->Find(name, error, &missing)) {
    if (missing) *error = notRunning(name);
    return nullptr;
  }
  auto attached = std::make_unique<Attached>(name, std::move(folder));
  if (!attached->Open(error)) return nullptr;
  return attached;
}
