#include "controller.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "module_models/module_line.h"
#include "process/process_exit.h"

namespace {

// The controller of the process, once built; the library's unload ends it.
std::atomic<Controller*> gController{nullptr};

__attribute__((constructor)) void controller_Load() {
  sim_WatchProcessExit();
}

// Ends the controller with its library. An early unload destroys it. At process exit it only
// completes its files: other threads may still use it (POSIX), or the system has ended them
// wherever they were, perhaps inside the heap or holding the controller's lock (Windows).
// A destructor function, not a static object: at exit it runs after the exit watch's handler.
__attribute__((destructor)) void controller_End() {
  Controller* const controller = gController.load();
  if (controller == nullptr) return;
  switch (sim_Unload()) {
    case SimUnload::kEarly:
      delete controller;
      break;
    case SimUnload::kExitThreadsRunning: {
      controller->serialLines().JoinRetired();
      std::lock_guard<ControllerLock> lock(controller->mutex());
      controller->CompleteFiles();
      break;
    }
    case SimUnload::kExitThreadsEnded:
      controller->CompleteFiles();
      break;
  }
}

// The library reports the settings of a line's port without context: the line is the process's
// controller's. A served line's are kept in the controller's state, where its server reads what
// any attached process applied.
void reportLineSettings(int number, const BrixSimLineSettings* settings) {
  if (settings == nullptr || number < kFirstComNumber || number > kLastComNumber) return;
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  AppliedLineSettings& applied = controller.lineSettings(number);
  applied.settings =
      LineSettings{settings->baudRate, settings->dataBits, settings->parity, settings->stopBits};
  ++applied.count;
}

LineSettings lineSettingsOf(int number) {
  Controller& controller = Controller::Instance();
  ControllerGuard guard(controller.mutex());
  return controller.lineSettings(number).settings;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A factory's nullptr is a failure even when it gave no reason: the controller then answers
// nothing, never silently as one of the process's own.
void giveReason(const std::unique_ptr<Served>& served, const std::string& reason,
                std::string* error) {
  if (served == nullptr && error->empty()) *error = reason;
}

}  // namespace

// The models of a controller of the process's own.
struct Controller::OwnModels {
  OwnModels() {
    controllerlock_Init(&models.lock, false);
    hardwarelocks_Init(&models.hardware, false);
  }
  SharedModels models;
};

// The mode is chosen once, from the environment: attach to a served controller, serve this one,
// or keep one of the process's own. A failed attach or serve gives a controller where nothing
// answers, as a refused description does: never a silent controller of the process's own.
Controller* controller_Build() {
  const std::string attach = environment("BRIX_SIM_ATTACH");
  const std::string serve = environment("BRIX_SIM_SERVE");
  Description description;
  std::string error;
  std::string serveError;
  std::unique_ptr<Served> served;
  if (!attach.empty()) {
    served = served_Attach(attach, &serveError);
    giveReason(served, "attaching to " + attach + " failed", &serveError);
  } else {
    DescriptionText source;
    if (!description_InForce(&description, &error, &source)) {
      std::fprintf(stderr,
                   "BrixSim: controller description refused: %s; the virtual controller has no "
                   "modules, lines or chips\n",
                   error.c_str());
    } else if (!serve.empty()) {
      served = served_Serve(serve, source, &serveError);
      giveReason(served, "serving " + serve + " failed", &serveError);
    }
  }
  if (!serveError.empty()) {
    std::fprintf(stderr, "BrixSim: %s; the virtual controller has no modules, lines or chips\n",
                 serveError.c_str());
    description_Parse(kRefusedDescription, &description, &error);
  }
  const bool attached = served != nullptr && !served->serving();
  Controller* const controller = new Controller(std::move(served), serveError);
  if (attached) {
    controller->JoinServed();
  } else {
    controller->Build(description);
  }
  return controller;
}

AppliedLineSettings& Controller::lineSettings(int number) {
  const bool ownOfAttached = builds_ != nullptr && !served_->PublishesLocked(number);
  return ownOfAttached ? ownLineSettings_[number] : state_.lineSettings[number];
}

Controller& Controller::Instance() {
  static Controller* const controller = [] {
    Controller* const built = controller_Build();
    gController.store(built);
    return built;
  }();
  return *controller;
}

Controller::Controller(std::unique_ptr<Served> served, std::string serveError)
    : own_(served == nullptr ? std::make_unique<OwnModels>() : nullptr),
      served_(std::move(served)),
      serveError_(std::move(serveError)),
      models_(served_ != nullptr ? served_->models() : own_->models),
      state_(models_.state),
      lock_(models_.lock),
      serialLines_(&reportLineSettings, &lineSettingsOf) {
  if (served_ == nullptr) return;
  if (!served_->serving()) builds_ = &served_->builds();
  const std::array<HostWake, kSimSlots>& shared = served_->slotEvents();
  for (int slot = 0; slot < kSimSlots; ++slot) events_.Share(slot, shared[slot]);
  served_->OnEnd([this] { ServerEnded(); });
}

void Controller::ServerEnded() {
  std::fprintf(stderr, "BrixSim: the virtual controller %s has stopped\n", served_->name().c_str());
  const BrixSimHooks hooks = CurrentHooks();
  {
    // A killed server's terminals may go to other programs: a served line's name opens nothing.
    std::lock_guard<std::mutex> joining(joinMutex_);
    for (const ServedLineInfo& line : registeredLines_) {
      if (hooks.registerComPort != nullptr && serialLines_.Find(line.com) == nullptr) {
        hooks.registerComPort(line.com, "");
      }
    }
  }
  // A wait for a slot's interrupt ends once; what the waiter does next fails.
  for (int slot = 0; slot < kSimSlots && hooks.setNamedEvent != nullptr; ++slot) {
    hooks.setNamedEvent(slotevents_Name(slot).c_str());
  }
}

void Controller::Build(const Description& description) {
  {
    ControllerGuard guard(lock_);
    // A served controller is a live rig: from its start it keeps real time unless its
    // description asks for the stepped clock. A reset through BrixSim.h (a test setting up its
    // case, in-process or attached) steps unless told, so a test runs alike both ways.
    Reset(description, served_ != nullptr && served_->serving());
  }
  if (served_ != nullptr) served_->Start(*this);
}

// Serving uses the models, the lines and the memories: it stops before any of them goes. The
// attach's watcher is told first to call nothing more, since its end call uses the lines, the hooks
// and the lock of this controller.
Controller::~Controller() {
  if (served_ == nullptr) return;
  served_->OnEnd({});
  served_->Stop();
}

void Controller::JoinServed() {
  Description description;
  std::string error;
  // Counted before the description is read: a build in between is followed once more.
  joinedBuilds_.store(builds_->load(std::memory_order_acquire), std::memory_order_relaxed);
  const DescriptionText source = served_->description();
  if (!description_FromText(source.text, source.folder, &description, &error)) {
    std::fprintf(stderr, "BrixSim: the served description cannot be read here: %s\n",
                 error.c_str());
  }
  ControllerGuard guard(lock_);
  registry_ = description.registry;
  memories_.Describe(description);
  MapDevices();
}

bool Controller::Rebuild(const DescriptionText& source, std::string* error) {
  if (builds_ != nullptr) {
    if (!served_->RequestReset(source, error)) return false;
    // A reset ends this process's own lines too, as it does on a controller of its own.
    {
      ControllerGuard guard(lock_);
      serialLines_.CloseAll(hooks_);
    }
    serialLines_.JoinRetired();
    std::lock_guard<std::mutex> joining(joinMutex_);
    JoinServed();
    RegisterLinesJoined();
    return true;
  }
  Description description;
  if (!description_FromText(source.text, source.folder, &description, error)) return false;
  {
    ControllerGuard guard(lock_);
    Reset(description, false);
    if (served_ != nullptr) served_->Described(source);
  }
  // The old lines' threads end once the lock is free: a reset returns with their terminals closed.
  serialLines_.JoinRetired();
  return true;
}

bool Controller::BuildsMoved() const {
  return builds_ != nullptr &&
         builds_->load(std::memory_order_acquire) != joinedBuilds_.load(std::memory_order_relaxed);
}

void Controller::FollowBuilds() {
  std::lock_guard<std::mutex> joining(joinMutex_);
  if (!BuildsMoved()) return;  // another thread followed them meanwhile
  JoinServed();
  RegisterLinesJoined();
}

bool Controller::SaveMemories(std::string* why) {
  if (served_ != nullptr && !served_->serving()) {
    if (served_->RequestSave()) return true;
    if (why != nullptr)
      *why =
          "the server of the virtual controller could not save every memory (its messages say why)";
    return false;
  }
  ControllerGuard guard(lock_);
  if (memories_.Save()) return true;
  if (why != nullptr) *why = memories_.saveError();
  return false;
}

void Controller::CompleteFiles() {
  memories_.Save();
  trace_.Stop(state_.clock.ticks);
}

BrixSimHooks Controller::CurrentHooks() {
  ControllerGuard guard(lock_);
  return hooks_;
}

void Controller::RegisterLines() {
  std::lock_guard<std::mutex> joining(joinMutex_);
  RegisterLinesJoined();
}

void Controller::RegisterLinesJoined() {
  const BrixSimHooks hooks = CurrentHooks();
  const std::vector<ServedLineInfo> lines = LinePaths();
  if (hooks.registerComPort != nullptr) {
    // New paths first (one overwrites the old), then only the names gone: a COM name that stays
    // never reaches the host's device meanwhile.
    for (const ServedLineInfo& line : lines) hooks.registerComPort(line.com, line.opens.c_str());
    for (const ServedLineInfo& old : registeredLines_) {
      const bool stays = std::any_of(lines.begin(), lines.end(), [&](const ServedLineInfo& line) {
        return line.com == old.com;
      });
      if (!stays) hooks.registerComPort(old.com, nullptr);
    }
    registeredLines_ = lines;
  }
  if (hooks.observeComPort != nullptr) {
    for (const ServedLineInfo& line : lines)
      hooks.observeComPort(line.com, serialLines_.observer());
  }
  for (int slot = 0; slot < kSimSlots; ++slot) {
    if (events_.shared(slot) != kNoHostWake && hooks.shareNamedEvent != nullptr) {
      // The hook takes the event as the descriptor it is where events are shared.
      hooks.shareNamedEvent(slotevents_Name(slot).c_str(), static_cast<int>(events_.shared(slot)));
    }
  }
}

std::vector<ServedLineInfo> Controller::LinePaths() {
  std::vector<ServedLineInfo> paths;
  if (served_ != nullptr) paths = served_->Lines();
  for (const std::shared_ptr<SerialLine>& line : serialLines_.List()) {
    bool known = false;
    for (const ServedLineInfo& served : paths) known = known || served.com == line->number();
    if (!known) {
      paths.push_back({line->number(), line->slavePath(), line->slavePath(), line->slavePath()});
    }
  }
  return paths;
}

void Controller::CreateModuleLines() {
  for (const int com : modules_.LineNumbers()) {
    auto peer = std::make_shared<ModuleLinePeer>(
        [this, com](std::string_view line, const LineSettings& settings) {
          ControllerGuard guard(lock_);
          return modules_.Answer(com, line, settings);
        });
    if (!serialLines_.Create(com, std::move(peer), hooks_)) {
      std::fprintf(stderr, "BrixSim: serial line COM%d cannot be created\n", com);
    }
  }
}

void Controller::MapDevices() {
  bus_.UnmapAll();
  bus_.Map(kSlotWindowFirst, kSlotWindowLast, &slots_);
  bus_.Map(kPortBackplaneVersion, kPortBattery, &backplane_);
  bus_.Map(kPortInterruptMask, kPortSlotCode, &backplane_);
  if (memories_.sramPresent()) {
    bus_.Map(kPortSramPageSelect, kPortSramPageSelect, &memories_.sram());
    bus_.Map(kPortSramWindowFirst, kPortSramWindowLast, &memories_.sram());
  }
  bus_.Map(kPortEepromLines, kPortEepromLines, &memories_.eeprom());
  bus_.Map(kPortEepromStrobe, kPortEepromStrobe, &memories_.eeprom());
  bus_.Map(kPortOneWire, kPortOneWire, &serialNumberChip_);
  bus_.Map(kPortBoardWatchdog, kPortBoardWatchdog, &boardWatchdog_);
  MapSuperIo();
}

void Controller::MapSuperIo() {
  const SuperIoDesc& chip = superio_.description();
  if (!chip.present) return;
  bus_.Map(kPortSuperIoIndex, kPortSuperIoData, &superio_);
  // Port 0 stands for "no port".
  if (chip.refreshPort != 0) bus_.Map(chip.refreshPort, chip.refreshPort, &superio_);
  if (chip.gpioPort != 0) bus_.Map(chip.gpioPort, chip.gpioPort, &superio_);
}

void Controller::Reset(const Description& description, bool realTimeByDefault) {
  serialLines_.CloseAll(hooks_);
  state_.lineSettings.fill(AppliedLineSettings{});
  slots_.Reset(description);
  modules_.Reset(description);
  CreateModuleLines();
  backplane_.Reset(description.backplane);
  memories_.Reset(description);
  serialNumberChip_.Reset(description.serialNumber);
  registry_ = description.registry;
  state_.time.Reset(description.clock.realTime.value_or(realTimeByDefault));
  boardWatchdog_.Reset();
  superio_.Reset(description.superio);
  state_.reboots = BrixSimRebootRecord{};
  state_.oemRequests = 0;
  trace_.Stop(state_.clock.ticks);
  const std::string& vcd = description.trace.vcd.path;
  if (!vcd.empty() && !trace_.Start(vcd, state_.clock.ticks, Lines())) {
    std::fprintf(stderr, "BrixSim: trace file %s cannot be created\n", vcd.c_str());
  }
  MapDevices();
  if (served_ != nullptr) served_->PublishLines(serialLines_.List());
}

bool Controller::Ready() {
  if (served_ == nullptr) return true;
  if (!served_->Running()) return false;
  if (BuildsMoved()) FollowBuilds();
  return true;
}

uint8_t Controller::In(uint16_t port) {
  if (!Ready()) return 0xFF;
  ControllerGuard lock(lock_);
  const bool deferred = TimeBeforeAccess();
  ++state_.clock.ticks;
  const uint8_t value = bus_.Read(port);
  TimeAfterAccess(deferred);
  log_.Record(port, value, false);
  if (trace_.active()) trace_.Sample(state_.clock.ticks, Lines());
  return value;
}

void Controller::Out(uint16_t port, uint8_t value) {
  if (!Ready()) return;
  ControllerGuard lock(lock_);
  const bool deferred = TimeBeforeAccess();
  ++state_.clock.ticks;
  log_.Record(port, value, true);
  bus_.Write(port, value);
  TimeAfterAccess(deferred);
  if (trace_.active()) trace_.Sample(state_.clock.ticks, Lines());
}

bool Controller::PortMapped(uint16_t port) {
  if (!Ready()) return false;
  ControllerGuard lock(lock_);
  return bus_.Mapped(port);
}

TraceLevels Controller::Lines() const {
  const EepromLines eeprom = memories_.eeprom().Lines();
  return {eeprom.data, eeprom.clock, eeprom.driveEnable, serialNumberChip_.Level()};
}

void Controller::SyncTime() {
  const uint64_t progress = state_.time.TakeHostProgress();
  if (progress != 0) AdvanceTime(progress);
}

bool Controller::WatchdogRunning() const {
  return boardWatchdog_.Running() || superio_.Running();
}

bool Controller::TimeBeforeAccess() {
  if (!state_.time.realTime()) return false;
  if (!WatchdogRunning()) return true;
  const uint64_t progress = state_.time.TakeHostProgressAtAccess();
  if (progress != 0) AdvanceTime(progress);
  return false;
}

void Controller::TimeAfterAccess(bool deferred) {
  if (deferred && WatchdogRunning()) state_.time.Add(state_.time.TakeHostProgress());
}

void Controller::AdvanceTime(uint64_t milliseconds) {
  for (;;) {
    // The watchdog that expires first within the step reboots the controller, which stops both.
    uint64_t step = milliseconds;
    uint32_t cause = BRIXSIM_REBOOT_NONE;
    auto consider = [&](bool running, uint64_t remaining, uint32_t why) {
      if (!running || remaining > step) return;
      if (cause != BRIXSIM_REBOOT_NONE && remaining == step) return;  // the first one wins a tie
      step = remaining;
      cause = why;
    };
    consider(boardWatchdog_.Running(), boardWatchdog_.RemainingMs(), BRIXSIM_REBOOT_BOARD_WATCHDOG);
    consider(superio_.Running(), superio_.RemainingMs(), BRIXSIM_REBOOT_SUPERIO_WATCHDOG);
    boardWatchdog_.Advance(step);
    superio_.Advance(step);
    state_.time.Add(step);
    milliseconds -= step;
    if (cause == BRIXSIM_REBOOT_NONE) return;
    Reboot(cause);
  }
}

void Controller::Reboot(uint32_t cause) {
  ++state_.reboots.count;
  state_.reboots.lastCause = cause;
  state_.reboots.lastTime = state_.time.now();
  backplane_.Restart();
  boardWatchdog_.Reset();
  superio_.PowerOn();
}
