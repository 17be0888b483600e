// The served controller on POSIX. The server keeps, in its runtime folder (runtime_folder.h):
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
#include <sys/eventfd.h>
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

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <thread>

#include "controller.h"
#include "copy_cut.h"
#include "served/runtime_folder.h"
#include "served/served.h"
#include "served/served_messages.h"
#include "written_file.h"

namespace {

constexpr uint64_t kMagic = 0x314d495358495242;  // "BRIXSIM1"
// MapState refuses any other value. A change to the shared structures that keeps their total size
// is caught only by this number, so raise it with every such change.
constexpr uint32_t kLayoutVersion = 2;
constexpr size_t kMaxServedLines = kMaxModuleLines + 1;  // the remote lines and the SX line
constexpr size_t kMaxProcesses = 64;
constexpr size_t kPathRoom = 4096;
constexpr size_t kCommandRoom = 64;
constexpr int kTickMs = 50;         // timed events (watchdogs in real time) at least this often
constexpr int kSaveEveryMs = 1000;  // changed memories reach their files at least this often
constexpr int kRequestTimeoutMs = 10000;

// The shared structures hold fixed arrays instead of strings, because a pointer from one process
// means nothing in another.
struct SharedLine {
  int32_t com;
  char device[kCommandRoom];
};

struct SharedProcess {
  int32_t pid;
  char command[kCommandRoom];
};

// The fields up to the liveness mutex are filled by MakeState before a process can attach. Of
// these only the two atomics change later, and they are read without the controller's lock.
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

// The monotonic clock is common to the processes of the system, so an attached process can
// subtract the server's startedNs from its own reading.
int64_t monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string notRunning(const std::string& name) {
  return "no virtual controller named " + name + " is running";
}

// Resetting to -1 makes a second call harmless, which lets Stop and the destructors close the same
// member.
void closeFd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

bool socketAddress(const std::string& path, sockaddr_un* address) {
  *address = sockaddr_un{};
  address->sun_family = AF_UNIX;
  // The path needs room for its terminating NUL too, so one exactly as long as sun_path is
  // refused.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

// The peer of a connected socket runs as this user; its credentials in *peer.
bool sameUser(int socket, ucred* peer) {
  *peer = ucred{};
  socklen_t size = sizeof *peer;
  // The kernel supplies these credentials, so they do not depend on anything the peer says about
  // itself.
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, peer, &size) == 0 && peer->uid == geteuid();
}

std::string commandName() {
  char name[kCommandRoom] = {};
  const int file = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
  if (file >= 0) {
    // One byte less than the buffer is read, so the name stays NUL-terminated; the newline that
    // ends the entry is cut off. If nothing can be read, the name is empty.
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
  // The mapping outlives the descriptor, so callers close theirs right afterwards. After a failure
  // file() stays null, which Stop relies on when Open did not get this far.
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
    for (int& fd : events_) closeFd(&fd);
  }
  const std::string& name() const override { return name_; }
  SharedModels& models() override { return file().models; }
  const std::array<int, kSimSlots>& slotEvents() const override { return events_; }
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

  // Takes no lock itself: the caller must already hold the controller's lock, under which the line
  // table changes.
  bool PublishesLocked(int com) const override {
    const ServedHeader& header = file().header;
    // The second bound keeps the index inside the array whatever count the shared block holds.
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
    // Nanoseconds to milliseconds: a difference of 2,500,000,000 gives 2500.
    status.uptimeMs = static_cast<uint64_t>(monotonicNs() - header.startedNs) / 1000000;
    status.lines = LinesLocked();
    for (uint32_t i = 0; i < header.processCount && i < kMaxProcesses; ++i) {
      status.processes.push_back({header.processes[i].pid, header.processes[i].command});
    }
    status.lockRecoveries = file().models.lock.recoveries.load();
    return status;
  }

 protected:
  ServedBase(std::string name, std::string folder) : name_(std::move(name)), folder_(folder) {
    // Descriptor 0 is a valid one, so unused entries must be -1 or the destructor would close a
    // descriptor it does not own.
    events_.fill(-1);
  }
  SharedFile& file() const { return *mapping_.file(); }
  std::string Path(const std::string& entry) const { return folder_ + "/" + entry; }

  // For callers that already hold the controller's lock. The link's path is not stored in the
  // block but rebuilt from the folder and the line's number.
  std::vector<ServedLineInfo> LinesLocked() const {
    std::vector<ServedLineInfo> lines;
    const ServedHeader& header = file().header;
    for (uint32_t i = 0; i < header.lineCount && i < kMaxServedLines; ++i) {
      const int com = header.lines[i].com;
      lines.push_back({com, Path("COM" + std::to_string(com)), header.lines[i].device});
    }
    return lines;
  }

  const std::string name_;
  const std::string folder_;
  Mapping mapping_;
  std::array<int, kSimSlots> events_{};
};

class Server final : public ServedBase {
 public:
  Server(std::string name, std::string folder) : ServedBase(std::move(name), std::move(folder)) {}
  ~Server() override {
    // Stop comes first because closing lock_ releases the flock, and the folder must be cleared
    // while this server still holds it.
    Stop();
    closeFd(&lock_);
  }

  // Takes the name and makes everything but the thread, the socket listening; false with the
  // reason.
  bool Open(const DescriptionText& description, std::string* error) {
    // The lock is the flock and not the file's existence: the kernel drops it when the holder
    // dies, so a leftover file does not block the name. LOCK_NB gives a refusal at once instead of
    // a wait.
    lock_ = open(Path("lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0 || flock(lock_, LOCK_EX | LOCK_NB) != 0) {
      *error = errno == EWOULDBLOCK ? "a virtual controller named " + name_ + " is already running"
                                    : Path("lock") + ": " + std::strerror(errno);
      return false;
    }
    // Set only once the flock is held. Until then Stop does nothing, so a refused second server
    // leaves the running one's files alone.
    owner_ = true;
    RemoveLeftovers();
    // The socket comes last, so that a process able to connect finds the state and the events
    // complete.
    return MakeState(description, error) && MakeEvents(error) && MakeSocket(error);
  }

  bool serving() const override { return true; }
  bool Running() override { return !stopped_.load(); }

  // Returns only when the thread holds the liveness lock. Before that, an attached process would
  // find the mutex free and take the server for gone.
  void Start(Controller& controller) override {
    controller_ = &controller;
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    thread_ = std::thread([this, &ready] { Run(&ready); });
    started.wait();
  }

  // Replaces the whole table and its links. It takes no lock, so the caller must hold the
  // controller's. A line whose link cannot be made is left out of the table, as are lines beyond
  // its capacity.
  void PublishLines(const std::vector<std::shared_ptr<SerialLine>>& lines) override {
    ServedHeader& header = file().header;
    RemoveLinks();
    header.lineCount = 0;
    for (const std::shared_ptr<SerialLine>& line : lines) {
      if (header.lineCount == kMaxServedLines) break;
      // A pseudo-terminal is open to its group (tty) for writing: make it the user's alone.
      chmod(line->slavePath().c_str(), 0600);
      const std::string link = Path("COM" + std::to_string(line->number()));
      if (symlink(line->slavePath().c_str(), link.c_str()) != 0) continue;
      SharedLine& shared = header.lines[header.lineCount++];
      shared.com = line->number();
      copyCut(shared.device, sizeof shared.device, line->slavePath());
    }
  }

  void Described(const DescriptionText& description) override {
    Describe(description);
    // The count rises after the text is in place, so a process that sees the new count finds the
    // new description.
    file().header.builds.fetch_add(1, std::memory_order_release);
  }

  void Stop() override {
    // The exchange lets only the first call through, so an explicit Stop and the one from the
    // destructor do the work once.
    if (!owner_ || stopped_.exchange(true)) return;
    if (mapping_.file() != nullptr) file().header.stopped.store(1);
    const uint64_t one = 1;
    // Ends the thread's poll at once; otherwise it could sleep for the rest of its tick.
    if (wake_ >= 0) (void)!write(wake_, &one, sizeof one);
    // The thread ends holding the liveness lock: attached processes see the owner gone.
    if (thread_.joinable()) thread_.join();
    // From here on the thread has ended, so its clients can be touched without a lock.
    for (Client& client : clients_) closeFd(&client.socket);
    clients_.clear();
    closeFd(&listen_);
    closeFd(&wake_);
    unlink(Path("socket").c_str());
    // Null when Start never ran, as after a failed Open; then there are no lines to close or
    // memories to save.
    if (controller_ != nullptr) {
      controller_->serialLines().CloseAll(controller_->CurrentHooks());
      controller_->serialLines().JoinRetired();
      controller_->SaveMemories();
      ControllerGuard guard(controller_->mutex());
      file().header.lineCount = 0;
    }
    RemoveLinks();
    unlink(Path("state").c_str());
    unlink(Path("lock").c_str());
    // rmdir removes only an empty folder, so it has to follow the removal of the entries, and
    // anything foreign in there keeps the folder alive.
    rmdir(folder_.c_str());
  }

  bool RequestReset(const DescriptionText&, std::string* error) override {
    *error = "the server rebuilds its controller itself";
    return false;
  }
  bool RequestSave() override { return false; }

 private:
  // A plain record whose copies share one descriptor. Nothing closes the socket by itself: whoever
  // drops a client from the list must close it.
  struct Client {
    int socket = -1;
    int pid = 0;
    std::string command;
  };

  // Scans the folder instead of the line table, because links left by a dead server are in no
  // table of this one.
  void RemoveLinks() {
    DIR* folder = opendir(folder_.c_str());
    if (folder == nullptr) return;
    while (const dirent* entry = readdir(folder)) {
      if (std::strncmp(entry->d_name, "COM", 3) != 0) continue;
      struct stat info {};
      const std::string path = Path(entry->d_name);
      // lstat looks at the link itself where stat would follow it to the terminal, so only links
      // are removed and other entries starting with COM stay.
      if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) unlink(path.c_str());
    }
    closedir(folder);
  }

  // What a server of the name that died left behind.
  void RemoveLeftovers() {
    unlink(Path("state").c_str());
    unlink(Path("socket").c_str());
    RemoveLinks();
  }

  bool MakeState(const DescriptionText& description, std::string* error) {
    const int state =
        open(Path("state").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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
    controllerlock_InitRobust(&shared->header.liveness, true);
    ServedHeader& header = shared->header;
    header.version = kLayoutVersion;
    header.size = sizeof(SharedFile);
    header.serverPid = getpid();
    header.startedNs = monotonicNs();
    Describe(description);
    header.magic = kMagic;
    return true;
  }

  // Takes no lock: MakeState calls it before anyone can attach, and later callers must hold the
  // controller's lock. Text beyond the room is cut, and the stored length, not a NUL, marks its
  // end.
  void Describe(const DescriptionText& description) {
    ServedHeader& header = file().header;
    copyCut(header.descriptionPath, sizeof header.descriptionPath, description.path);
    copyCut(header.descriptionFolder, sizeof header.descriptionFolder, description.folder);
    header.descriptionLength =
        static_cast<uint32_t>(std::min(description.text.size(), sizeof header.description));
    std::memcpy(header.description, description.text.data(), header.descriptionLength);
  }

  // The events do not block, so reading one that is not signalled returns at once. If a later one
  // fails, those already made are closed by the destructors.
  bool MakeEvents(std::string* error) {
    for (int& fd : events_) {
      fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
      if (fd < 0) {
        *error = std::string("slot events: ") + std::strerror(errno);
        return false;
      }
    }
    wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_ < 0) {
      *error = std::string("the server's wake-up event: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

  bool MakeSocket(std::string* error) {
    sockaddr_un address{};
    if (!socketAddress(Path("socket"), &address)) {
      *error = Path("socket") + ": the path is too long for a socket";
      return false;
    }
    listen_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The mode is narrowed between bind and listen, because a socket accepts no connection before
    // it listens.
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        chmod(Path("socket").c_str(), 0600) != 0 || listen(listen_, 16) != 0) {
      *error = Path("socket") + ": " + std::strerror(errno);
      return false;
    }
    return true;
  }

  void Run(std::promise<void>* ready) {
    // Taken here and not in Start, because a robust mutex reports the death of the thread that
    // owns it. It is deliberately never unlocked: the thread's end is the signal. It must precede
    // set_value, which releases Start.
    pthread_mutex_lock(&file().header.liveness);
    ready->set_value();
    int64_t lastSave = monotonicNs();
    while (!stopped_.load()) {
      WaitAndServe();
      {
        ControllerGuard guard(controller_->mutex());
        controller_->SyncTime();
      }
      // Checked once per round, so a save can come up to a tick late, or later when a request
      // takes long. The interval then counts from the end of that save.
      if (monotonicNs() - lastSave >= int64_t{kSaveEveryMs} * 1000000) {
        controller_->SaveMemories();
        lastSave = monotonicNs();
      }
    }
  }

  // One round: waits at most a tick, serves every client with input, then takes in at most one new
  // one. The wait list holds the wake-up event at 0, the listening socket at 1 and client i at i +
  // 2, so the third client is entry 4.
  void WaitAndServe() {
    std::vector<pollfd> waits{{wake_, POLLIN, 0}, {listen_, POLLIN, 0}};
    for (const Client& client : clients_) waits.push_back({client.socket, POLLIN, 0});
    // A timeout or an interrupting signal ends the round early; the caller then still advances the
    // time.
    if (poll(waits.data(), waits.size(), kTickMs) <= 0) return;
    if (waits[0].revents != 0) {
      // Reading resets the event's counter; left unread, it would make each later poll return at
      // once.
      uint64_t count = 0;
      (void)!read(wake_, &count, sizeof count);
    }
    // The clients that were polled, before a new one joins.
    std::vector<Client> staying;
    for (size_t i = 0; i < clients_.size(); ++i) {
      Client& client = clients_[i];
      // A hang-up sets revents as well. Serve then meets the end of the stream and returns false,
      // which is how a departed process is noticed.
      if (waits[i + 2].revents == 0 || Serve(client)) {
        staying.push_back(client);
      } else {
        closeFd(&client.socket);
      }
    }
    const bool left = staying.size() != clients_.size();
    clients_.swap(staying);
    if (left) PublishProcesses();
    if (waits[1].revents != 0) Accept();
  }

  void Accept() {
    Client client;
    client.socket = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client.socket < 0) return;
    Message hello;
    ucred peer{};
    // The user is checked first, so nothing is read from another user's process. The limit on
    // clients also keeps PublishProcesses inside its array.
    if (!sameUser(client.socket, &peer) || clients_.size() == kMaxProcesses ||
        !message_Receive(client.socket, &hello, kRequestTimeoutMs) ||
        hello.type != MessageType::kHello) {
      closeFd(&client.socket);
      return;
    }
    for (const int fd : hello.descriptors) close(fd);
    // The pid as the system knows it; the hello only names the command.
    client.pid = peer.pid;
    client.command = hello.payload;
    // Listed before the welcome: once attached, a process finds itself in the status.
    clients_.push_back(client);
    PublishProcesses();
    // The kernel duplicates the descriptors for the receiver, so both sides work on the same event
    // counters and the server keeps its own open.
    Message welcome{MessageType::kWelcome, "", {events_.begin(), events_.end()}};
    if (!message_Send(client.socket, welcome)) {
      // The last entry is still the client just added, and closing its copy of the descriptor
      // closes the one connection.
      closeFd(&clients_.back().socket);
      clients_.pop_back();
      PublishProcesses();
    }
  }

  // One request of an attached process; false when it is gone (or spoke nonsense).
  bool Serve(Client& client) {
    Message request;
    if (!message_Receive(client.socket, &request, kRequestTimeoutMs)) return false;
    for (const int fd : request.descriptors) close(fd);
    bool done = false;
    std::string why;
    if (request.type == MessageType::kReset) {
      // The description's path, its folder and its text, each ended by a NUL but the last.
      const size_t pathEnd = request.payload.find('\0');
      // With a path of 8 characters and a folder of 2, the NULs are at 8 and 11 and the text
      // starts at 12. The text may hold NULs itself, since the search stops at the second. Without
      // a first NUL, pathEnd + 1 wraps to 0 and the next check refuses the request.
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
    // The first character is the outcome and the rest the reason, so a failure with the reason
    // "bad slot" is sent as "0bad slot".
    return message_Send(client.socket, {MessageType::kReply, (done ? "1" : "0") + why, {}});
  }

  // Rewrites the whole table under the controller's lock, so Status in another process does not
  // see it half filled.
  void PublishProcesses() {
    ControllerGuard guard(controller_->mutex());
    ServedHeader& header = file().header;
    header.processCount = 0;
    for (const Client& client : clients_) {
      SharedProcess& process = header.processes[header.processCount++];
      process.pid = client.pid;
      copyCut(process.command, sizeof process.command, client.command);
    }
  }

  int lock_ = -1;
  bool owner_ = false;  // holds the name: what the folder holds is this server's
  int listen_ = -1;
  int wake_ = -1;
  std::atomic<bool> stopped_{false};
  std::thread thread_;
  Controller* controller_ = nullptr;
  std::vector<Client> clients_;  // the thread's
};

class Attached final : public ServedBase {
 public:
  Attached(std::string name, std::string folder) : ServedBase(std::move(name), std::move(folder)) {}
  ~Attached() override { closeFd(&socket_); }

  bool Open(std::string* error) {
    // Connecting comes first, so a folder left by a dead server is reported as not running and not
    // as another build.
    if (!Connect()) {
      *error = notRunning(name_);
      return false;
    }
    return MapState(error);
  }

  bool serving() const override { return false; }

  // Every port access asks.
  bool Running() override {
    if (gone_.load(std::memory_order_relaxed)) return false;
    ServedHeader& header = file().header;
    if (header.stopped.load(std::memory_order_acquire) == 0 && ServerHoldsLiveness(header)) {
      return true;
    }
    gone_.store(true);
    return false;
  }

  // Path and folder each end with a NUL and the text comes last, the order in which Serve splits
  // them. *error is overwritten on success too, with whatever follows the outcome character.
  bool RequestReset(const DescriptionText& description, std::string* error) override {
    Message reply;
    const std::string payload =
        description.path + '\0' + description.folder + '\0' + description.text;
    if (!Ask({MessageType::kReset, payload, {}}, &reply)) {
      *error = notRunning(name_);
      return false;
    }
    *error = reply.payload.substr(1);
    return reply.payload[0] == '1';
  }

  bool RequestSave() override {
    Message reply;
    return Ask({MessageType::kSave, "", {}}, &reply) && reply.payload[0] == '1';
  }

  // The server alone starts the thread, publishes lines and describes the controller, so an
  // attached process leaves the shared block as it is.
  void Start(Controller&) override {}
  void PublishLines(const std::vector<std::shared_ptr<SerialLine>>&) override {}
  void Described(const DescriptionText&) override {}
  void Stop() override {}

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

  // Says hello and takes the slots' events.
  bool Connect() {
    sockaddr_un address{};
    if (!socketAddress(Path("socket"), &address)) return false;
    socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ucred server{};
    if (socket_ < 0 ||
        connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !sameUser(socket_, &server)) {
      return false;
    }
    const Message hello{MessageType::kHello, commandName(), {}};
    Message welcome;
    const bool welcomed =
        message_Send(socket_, hello) && message_Receive(socket_, &welcome, kRequestTimeoutMs) &&
        welcome.type == MessageType::kWelcome && welcome.descriptors.size() == events_.size();
    if (!welcomed) {
      // A failed receive has already closed its descriptors; this loop is for a complete message
      // of the wrong type or with the wrong number of them.
      for (const int fd : welcome.descriptors) close(fd);
      return false;
    }
    std::copy(welcome.descriptors.begin(), welcome.descriptors.end(), events_.begin());
    return true;
  }

  bool MapState(std::string* error) {
    const int state = open(Path("state").c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    struct stat info {};
    // The size is compared before anything in the mapping is read, because touching pages beyond
    // the file's end raises SIGBUS.
    const bool usable = state >= 0 && fstat(state, &info) == 0 && info.st_uid == geteuid() &&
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

  // Replies carry no descriptors: any that come are closed.
  bool Ask(const Message& request, Message* reply) {
    // Replies carry no number to match them to requests, so one thread at a time sends and waits;
    // otherwise two threads could take each other's answers.
    std::lock_guard<std::mutex> guard(requestMutex_);
    const bool answered =
        message_Send(socket_, request) && message_Receive(socket_, reply, kRequestTimeoutMs);
    for (const int fd : reply->descriptors) close(fd);
    reply->descriptors.clear();
    // An empty reply counts as no answer, so callers may read the first character unchecked.
    return answered && reply->type == MessageType::kReply && !reply->payload.empty();
  }

  int socket_ = -1;
  std::mutex requestMutex_;
  std::atomic<bool> gone_{false};
};

}  // namespace

std::unique_ptr<Served> served_Serve(const std::string& name, const DescriptionText& description,
                                     std::string* error) {
  if (!runtimefolder_ValidName(name)) {
    *error = "\"" + name +
             "\" is no name for a virtual controller (1 to 64 letters, digits, '.', " +
             "'_' or '-', not starting with '.' or '-')";
    return nullptr;
  }
  const std::string folder = runtimefolder_Make(name, error);
  if (folder.empty()) return nullptr;
  auto server = std::make_unique<Server>(name, folder);
  // On failure the server's destructor removes what Open had made. On success processes can
  // already connect, but they are answered only after Start.
  if (!server->Open(description, error)) return nullptr;
  return server;
}

std::unique_ptr<Served> served_Attach(const std::string& name, std::string* error) {
  std::string unused;
  // An invalid name and a missing folder end in the same message, so the folder's own reason is
  // dropped.
  const std::string folder =
      runtimefolder_ValidName(name) ? runtimefolder_Find(name, &unused) : std::string();
  if (folder.empty()) {
    *error = notRunning(name);
    return nullptr;
  }
  auto attached = std::make_unique<Attached>(name, folder);
  if (!attached->Open(error)) return nullptr;
  return attached;
}
