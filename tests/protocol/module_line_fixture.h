// A real pseudo-terminal line, registered as COM<number>, whose far end is served on a thread
// by module models: the library talks to them exactly as to modules on a serial port.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "module_models/module_line.h"

class ModuleLineFixture {
 public:
  // answer runs on the line's thread with mutex() held.
  ModuleLineFixture(int number, ModuleLinePeer::Answerer answer);
  ~ModuleLineFixture();
  ModuleLineFixture(const ModuleLineFixture&) = delete;
  ModuleLineFixture& operator=(const ModuleLineFixture&) = delete;

  // Held while the line answers; tests hold it to look at or change the modules.
  std::mutex& mutex() { return mutex_; }
  // The configuration string that opens the line at 115200 8N1.
  std::string Config() const { return "COM" + std::to_string(number_) + ",115200,N,8,1"; }

 private:
  void Serve();

  int number_;
  int master_ = -1;
  int slave_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  ModuleLinePeer peer_;
  std::thread thread_;
};
