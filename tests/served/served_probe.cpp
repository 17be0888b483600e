// The roles a process plays around a served virtual controller in test_served: the server itself
// (BRIX_SIM_SERVE in its environment), and attached programs (BRIX_SIM_ATTACH) that write the
// EEPROM without end or stop in the middle of a transfer, keep working and time their calls,
// check memories, reset from a description in their own folder or from text, count interrupts,
// raise them, try the controller after another process rebuilt it, after its folder was moved or
// after its server has gone, or make the calls of a process whose attach was refused.
// Each prints one line of key=value.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

namespace {

constexpr uint32_t kEeprom = 1;
constexpr uint32_t kSram = 0;
constexpr int32_t kOutputSlot = 0;  // the default controller's 8-output module
constexpr uint32_t kEepromProbeAddress = 0x3F00;
constexpr int kOwnLine = 20;  // no line of the default controller

double nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// Says it is ready and waits for a line on stdin; false when stdin ends first.
bool readyThenWait() {
  std::printf("ready=1\n");
  std::fflush(stdout);
  char line[16];
  return std::fgets(line, sizeof line, stdin) != nullptr;
}

// Serves from folder (the test's runtime folder): relative paths that reach the server start
// there, never where an attached program works.
int serve(const char* folder) {
  if (folder != nullptr && chdir(folder) != 0) return 1;
  if (brixsim_ServeError()[0] != '\0') {
    std::printf("error=%s\n", brixsim_ServeError());
    return 1;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  std::printf("serving=%s\n", brixsim_ServedName());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return brixsim_StopServing() == 1 ? 0 : 1;
}

// Serves with room for only spare open files besides the standard three: either it serves, or
// it says why not; never a controller of its own that passes for the served one. The library
// builds its controller as it loads, so the limit is set for a new image of the probe, which
// keeps only the standard files (a test runner may have left others open to it).
int serveShortOfFiles(const char* spare) {
  closefrom(3);
  const rlim_t room = static_cast<rlim_t>(3 + std::atol(spare));
  const rlimit limit{room, room};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
  char* const args[] = {const_cast<char*>("served_probe"), const_cast<char*>("serve-report"),
                        nullptr};
  execv("/proc/self/exe", args);
  return 1;
}

int serveReport() {
  std::printf("serving=%s error=%s\n", brixsim_ServedName(), brixsim_ServeError());
  return 0;
}

// Makes a scripted line COM20 of its own and opens it at baud; reports the settings the line
// shows then and once a line comes on stdin (another process made a COM20 of its own meanwhile).
int ownLine(const char* baud) {
  if (brixsim_SerialCreate(kOwnLine) != 1) return 1;
  const KOR_HANDLE port = uart_Open(("COM20," + std::string(baud) + ",N,8,1").c_str());
  if (port == KOR_INVALID_HANDLE) return 1;
  BrixSimLineSettings settings{};
  const uint32_t applied = brixsim_SerialGetSettings(kOwnLine, &settings);
  std::printf("ready=%u baud=%u\n", applied, settings.baudRate);
  std::fflush(stdout);
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
  const uint32_t count = brixsim_SerialGetSettings(kOwnLine, &settings);
  std::printf("count=%u baud=%u\n", count, settings.baudRate);
  uart_Close(port);
  return 0;
}

// Writes pages of the EEPROM until it is killed.
int eepromWriter() {
  std::vector<uint8_t> page(64);
  for (uint32_t round = 0;; ++round) {
    for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(round + i);
    kor_WriteMemory((round % 200) * 64, page.data(), static_cast<uint32_t>(page.size()), kEeprom);
  }
}

// Works for milliseconds on what the writer does not touch (SRAM, outputs) and times each step.
int worker(double milliseconds) {
  const double end = nowMs() + milliseconds;
  double slowest = 0;
  long steps = 0;
  long wrong = 0;
  std::vector<uint8_t> out(256), in(256);
  while (nowMs() < end) {
    const double start = nowMs();
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(steps + i);
    const uint32_t address = static_cast<uint32_t>(steps % 1024) * 256;
    if (kor_WriteMemory(address, out.data(), 256, kSram) != 1 ||
        kor_ReadMemory(address, in.data(), 256, kSram) != 1 || in != out) {
      ++wrong;
    }
    _kor_WriteDO(kOutputSlot, 8, static_cast<uint32_t>(steps & 0xFF));
    if (brixsim_GetOutputs(kOutputSlot) != static_cast<uint32_t>(steps & 0xFF)) ++wrong;
    slowest = std::max(slowest, nowMs() - start);
    ++steps;
  }
  std::printf("steps=%ld wrong=%ld slowest_ms=%.1f\n", steps, wrong, slowest);
  return 0;
}

// A round trip of 256 bytes made from pattern at the probe address of the EEPROM.
int eepromCheck(uint8_t pattern = 0xA5) {
  std::vector<uint8_t> out(256), in(256);
  for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(pattern ^ i);
  const int wrote = kor_WriteMemory(kEepromProbeAddress, out.data(), 256, kEeprom);
  const int read = kor_ReadMemory(kEepromProbeAddress, in.data(), 256, kEeprom);
  std::printf("eeprom=%d\n", wrote == 1 && read == 1 && in == out ? 1 : 0);
  std::fflush(stdout);
  return 0;
}

// An EEPROM round trip, then another of other bytes once a line arrives on stdin (another
// program has ended in the middle of a transfer by then).
int eepromCheckAgain() {
  eepromCheck();
  char line[16];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
  return eepromCheck(0x5A);
}

// Resets the controller from the description file a relative path names in folder, writes a
// byte of the EEPROM, has the server save it and tells where the EEPROM is kept.
int resetRelative(const char* folder, const char* description) {
  const uint8_t byte = 0x5A;
  if (chdir(folder) != 0 || brixsim_Reset(description) != 1) {
    std::printf("reset=0 error=%s\n", brixsim_LastError());
    return 1;
  }
  char file[4096] = {};
  brixsim_MemoryFile(BRIXSIM_MEMORY_EEPROM, file, sizeof file);
  const int wrote = kor_WriteMemory(0, &byte, 1, kEeprom);
  std::printf("reset=1 wrote=%d saved=%d file=%s\n", wrote, brixsim_SaveMemories(), file);
  return 0;
}

// Bus steps on port 0xD800 as the library makes them, for a program that ends in the middle of
// a transfer.
constexpr uint8_t kLineData = 0x01;
constexpr uint8_t kLineClock = 0x04;
constexpr uint8_t kLineDrive = 0x08;

void busStep(uint8_t lines) {
  _kor_outp(0xD800, lines);
  _kor_outp(0xD8FF, lines);
}

void busStart() {
  busStep(kLineDrive | kLineData);
  busStep(kLineDrive | kLineData | kLineClock);
  busStep(kLineDrive | kLineClock);
  busStep(kLineDrive);
}

void busSend(uint8_t byte) {
  for (int bit = 7; bit >= 0; --bit) {
    const uint8_t data = ((byte >> bit) & 1) != 0 ? kLineData : 0;
    busStep(kLineDrive | data);
    busStep(kLineDrive | data | kLineClock);
    busStep(kLineDrive | data);
  }
}

bool lineLow() {
  return (_kor_inp(0xD800) & kLineData) == 0;
}

// Lets go of the data line after a byte and tells whether the chip acknowledged it.
bool busReleaseForAcknowledge() {
  busStep(0);
  return lineLow();
}

void busAcknowledgeClock() {
  busStep(kLineClock);
  busStep(0);
}

// Sends the device address until the chip, done with its write cycle, acknowledges it; returns
// in that acknowledge, the chip holding the data line low.
bool busAddressChip(uint8_t device) {
  for (int poll = 0; poll < 100; ++poll) {
    busStart();
    busSend(device);
    if (busReleaseForAcknowledge()) return true;
    busAcknowledgeClock();
  }
  return false;
}

// Ends the process where the chip holds the data line low: in the acknowledge of the device
// address ("ack"), or in the first bit of a read of a zero byte ("read").
int eepromCut(const std::string& where) {
  constexpr uint32_t kZeroAddress = kEepromProbeAddress - 0x100;
  const uint8_t zero = 0;
  if (kor_WriteMemory(kZeroAddress, &zero, 1, kEeprom) != 1) return 1;
  bool held = busAddressChip(0xA0);
  if (where == "read") {
    for (const uint8_t address : {static_cast<uint8_t>(kZeroAddress >> 8), uint8_t{0}}) {
      busAcknowledgeClock();
      busSend(address);
      held = busReleaseForAcknowledge() && held;
    }
    busAcknowledgeClock();
    busStart();
    busSend(0xA1);
    held = busReleaseForAcknowledge() && held;
    busAcknowledgeClock();  // the chip sends the first bit of the byte
    held = lineLow() && held;
  }
  std::printf("held=%d\n", held ? 1 : 0);
  std::fflush(stdout);
  _exit(0);
}

std::atomic<int> gCalls{0};
int32_t KOR_CALL countCall(void) {
  ++gCalls;
  return 1;
}

int countInterrupts(int32_t slot, double milliseconds) {
  if (kor_RegisterSlotInterrupt(slot, countCall) != 1) return 1;
  kor_SetTriggerType(slot, 0);
  kor_EnableSlotInterrupt(slot, 1);
  std::printf("ready=1\n");
  std::fflush(stdout);
  const double start = nowMs();
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(milliseconds));
  kor_UnregisterSlotInterrupt(slot);
  std::printf("calls=%d slept_ms=%.0f\n", gCalls.load(), nowMs() - start);
  return 0;
}

int raise(int slot, int count) {
  for (int i = 0; i < count; ++i) {
    brixsim_RaiseInterrupt(slot, 0);
    // The callback acknowledges long before the next raise.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("raised=%d\n", count);
  return 0;
}

// Rebuilds the served controller from description text.
int reset(const char* text) {
  std::printf("reset=%d\n", brixsim_ResetFromText(text));
  return 0;
}

// Rebuilds the controller from text at each line on stdin and tells each result.
int resetEachLine(const char* text) {
  char line[16];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    const int reset = brixsim_ResetFromText(text);
    std::printf("reset=%d error=%s\n", reset, reset == 1 ? "" : brixsim_LastError());
    std::fflush(stdout);
  }
  return 0;
}

std::string gForgotten;  // the COM numbers the controller made the library forget, in order

void recordForgotten(int number, const char* path) {
  if (path == nullptr) gForgotten += (gForgotten.empty() ? "" : ",") + std::to_string(number);
}

// Takes the COM names itself, then rebuilds the controller from text: tells which names it was
// made to forget on the way.
int renamesAtReset(const char* text) {
  BrixSimHooks hooks{};
  hooks.registerComPort = &recordForgotten;
  brixsim_Attach(&hooks);
  const int reset = brixsim_ResetFromText(text);
  std::printf("reset=%d forgot=%s\n", reset, gForgotten.c_str());
  return 0;
}

// Says it is attached, waits for a line on stdin (another process has rebuilt the controller by
// then), then tells whether an SRAM round trip works.
int sramAfter() {
  if (!readyThenWait()) return 1;
  std::vector<uint8_t> out(16, 0x5A), in(16);
  const bool roundTrip = kor_WriteMemory(0, out.data(), 16, kSram) == 1 &&
                         kor_ReadMemory(0, in.data(), 16, kSram) == 1 && in == out;
  std::printf("sram=%d\n", roundTrip ? 1 : 0);
  return 0;
}

int status() {
  const char* text = brixsim_ServedStatus();
  std::printf("pid=%d %s\n", static_cast<int>(getpid()), text != nullptr ? text : "null");
  return 0;
}

constexpr int32_t kWaitSlot = 4;
constexpr int kLongWaitMs = 60000;

// What calls that need the controller give, as key=value.
std::string callResults() {
  uint8_t byte = 0;
  const int memory = kor_ReadMemory(0, &byte, 1, kEeprom);
  const unsigned memoryError = kor_GetLastError();
  const int32_t type = kor_GetModuleType(kOutputSlot);
  const int written = kor_WriteDO(0, kOutputSlot, 8, 0x55);
  const unsigned writeError = kor_GetLastError();
  const KOR_HANDLE line = uart_Open("COM8,115200,N,8,1");
  if (line != KOR_INVALID_HANDLE) uart_Close(line);
  char text[160];
  std::snprintf(text, sizeof text, "type=%d memory=%d/%x write=%d/%x com8=%d",
                static_cast<int>(type), memory, memoryError, written, writeError,
                line != KOR_INVALID_HANDLE ? 1 : 0);
  return text;
}

// Says it is attached and waits for an interrupt of a slot (the server ends meanwhile), then
// calls the library: every call returns, and says nothing is there.
int afterServer() {
  if (kor_InterruptInitialize(kWaitSlot) != 1) return 1;
  pollfd wait{static_cast<int>(kor_GetSlotInterruptEvent(kWaitSlot)), POLLIN, 0};
  std::printf("ready=1\n");  // attached when the library loaded
  std::fflush(stdout);
  const int woke = poll(&wait, 1, kLongWaitMs);
  const double start = nowMs();
  const std::string results = callResults();
  std::printf("woke=%d %s ms=%.0f\n", woke, results.c_str(), nowMs() - start);
  return 0;
}

// What an attached process's calls give (or a refused description's).
int calls() {
  std::printf("error=%s\n%s\n", brixsim_ServeError(), callResults().c_str());
  return 0;
}

// Says it is attached, waits for a line on stdin (the folder's name leads elsewhere by then),
// then asks module 1 of COM8 for its inputs.
int lineAfterSwap() {
  if (!readyThenWait()) return 1;
  const KOR_HANDLE line = uart_Open("COM8,115200,N,8,1");
  uint32_t inputs = 0;
  const int answered = line != KOR_INVALID_HANDLE && tesk_ReadDI(line, 1, 8, &inputs) == 1;
  std::printf("answered=%d inputs=%u\n", answered, inputs);
  if (line != KOR_INVALID_HANDLE) uart_Close(line);
  return 0;
}

// Another user: nothing of the server's may be reached, by name or by path.
int intrude(const std::string& folder, const std::string& device) {
  const int state = open((folder + "/state").c_str(), O_RDWR);
  const int line = open((folder + "/COM8").c_str(), O_RDWR | O_NOCTTY);
  const int pty = open(device.c_str(), O_RDWR | O_NOCTTY);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s/socket", folder.c_str());
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  const int connected = connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
  std::printf("attach_error=%s state=%d line=%d pty=%d socket=%d\n",
              brixsim_ServeError()[0] != '\0' ? "yes" : "no", state >= 0, line >= 0, pty >= 0,
              connected == 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  auto number = [&](int index) { return argc > index ? std::atof(argv[index]) : 0.0; };
  if (role == "serve") return serve(argc > 2 ? argv[2] : nullptr);
  if (role == "serve-short-of-files" && argc > 2) return serveShortOfFiles(argv[2]);
  if (role == "serve-report") return serveReport();
  if (role == "own-line" && argc > 2) return ownLine(argv[2]);
  if (role == "eeprom-writer") return eepromWriter();
  if (role == "worker") return worker(number(2));
  if (role == "eeprom-check") return eepromCheck();
  if (role == "eeprom-check-again") return eepromCheckAgain();
  if (role == "reset-relative" && argc > 3) return resetRelative(argv[2], argv[3]);
  if (role == "eeprom-cut" && argc > 2) return eepromCut(argv[2]);
  if (role == "count-irq") return countInterrupts(static_cast<int32_t>(number(2)), number(3));
  if (role == "raise") return raise(static_cast<int>(number(2)), static_cast<int>(number(3)));
  if (role == "status") return status();
  if (role == "reset" && argc > 2) return reset(argv[2]);
  if (role == "reset-each-line" && argc > 2) return resetEachLine(argv[2]);
  if (role == "renames-at-reset" && argc > 2) return renamesAtReset(argv[2]);
  if (role == "sram-after") return sramAfter();
  if (role == "after-server") return afterServer();
  if (role == "calls") return calls();
  if (role == "line-after-swap") return lineAfterSwap();
  if (role == "reachable") return std::printf("reachable=1\n") > 0 ? 0 : 1;
  if (role == "intrude" && argc > 3) return intrude(argv[2], argv[3]);
  std::fprintf(stderr, "served_probe: unknown role\n");
  return 2;
}
