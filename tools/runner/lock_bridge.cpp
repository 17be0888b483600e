#include "lock_bridge.h"

#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <fstream>

#include "platform/system_lock.h"
#include "port_instruction.h"
#include "tracer.h"

namespace {

// The process a thread belongs to (its thread group); the thread itself if that cannot be read.
pid_t processOf(pid_t thread) {
  std::ifstream status("/proc/" + std::to_string(thread) + "/status");
  std::string word;
  while (status >> word) {
    if (word == "Tgid:" && status >> word) return static_cast<pid_t>(std::stol(word));
  }
  return thread;
}

std::string pathOf(pid_t thread, long fd) {
  const std::string link = "/proc/" + std::to_string(thread) + "/fd/" + std::to_string(fd);
  char path[PATH_MAX];
  const ssize_t length = readlink(link.c_str(), path, sizeof path);
  return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

}  // namespace

std::optional<int> lockbridge_HardwareOf(const std::string& path) {
  for (int hardware = 0; hardware < kSharedHardwareCount; ++hardware) {
    if (path == std::string(kSystemLockFolder) + "/" + kSharedHardwareLockNames[hardware] +
                    kSystemLockSuffix) {
      return hardware;
    }
  }
  return std::nullopt;
}

bool LockBridge::OnCall(pid_t thread) {
  user_regs_struct regs{};
  if (ptrace(PTRACE_GETREGS, thread, nullptr, &regs) != 0) return true;
  const bool longMode = regs.cs == kUserCode64;
  // flock(fd, operation): the first two arguments of a 64-bit or a 32-bit system call.
  const long fd = static_cast<int>(longMode ? regs.rdi : regs.rbx);
  const long operation = static_cast<int>(longMode ? regs.rsi : regs.rcx);
  const std::optional<int> hardware = lockbridge_HardwareOf(pathOf(thread, fd));
  if (!hardware) return true;
  const pid_t process = processOf(thread);
  if ((operation & LOCK_UN) != 0) {
    if (held_.count({process, *hardware}) != 0) Change(process, *hardware, -1);
    return true;
  }
  Change(process, *hardware, 1);
  asking_[thread] = {process, *hardware};
  Hardware& asked = hardware_[*hardware];
  if (asked.taken) return true;
  asked.waiting.push_back(thread);
  return false;
}

void LockBridge::OnReturn(pid_t thread) {
  const auto ask = asking_.find(thread);
  if (ask == asking_.end()) return;
  user_regs_struct regs{};
  const bool failed =
      ptrace(PTRACE_GETREGS, thread, nullptr, &regs) != 0 || static_cast<int>(regs.rax) != 0;
  if (failed) Change(ask->second.first, ask->second.second, -1);
  asking_.erase(ask);
}

void LockBridge::Ended(pid_t pid) {
  const auto ask = asking_.find(pid);
  if (ask != asking_.end()) {
    std::vector<pid_t>& waiting = hardware_[ask->second.second].waiting;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), pid), waiting.end());
    Change(ask->second.first, ask->second.second, -1);
    asking_.erase(ask);
  }
  for (auto entry = held_.lower_bound({pid, 0});
       entry != held_.end() && entry->first.first == pid;) {
    const int hardware = entry->first.second;
    const int count = entry->second;
    ++entry;  // Change erases the entry
    Change(pid, hardware, -count);
  }
}

std::vector<pid_t> LockBridge::Granted() {
  std::vector<pid_t> going;
  for (const auto& [hardware, take] : takers_.Taken()) {
    Hardware& asked = hardware_[hardware];
    if (take != asked.take || asked.asks == 0) continue;  // given back before it was taken
    asked.taken = true;
    going.insert(going.end(), asked.waiting.begin(), asked.waiting.end());
    asked.waiting.clear();
  }
  return going;
}

std::vector<pid_t> LockBridge::GiveUpWaiting() {
  std::vector<pid_t> giving;
  for (const Hardware& asked : hardware_) {
    giving.insert(giving.end(), asked.waiting.begin(), asked.waiting.end());
  }
  for (const pid_t thread : giving) Ended(thread);
  return giving;
}

void LockBridge::Change(pid_t process, int hardware, int by) {
  Hardware& asked = hardware_[hardware];
  if (asked.asks == 0 && by > 0) takers_.Take(hardware, ++asked.take);
  asked.asks += by;
  if (asked.asks == 0) {
    takers_.Give(hardware);
    asked.taken = false;
  }
  int& count = held_[{process, hardware}];
  count += by;
  if (count == 0) held_.erase({process, hardware});
}
