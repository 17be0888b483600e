// The served controller the benchmark measures: `brix sim serve` under a name of its own, in a
// runtime folder of its own, ended with SIGTERM when the benchmark ends.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "child_process.h"

class ServedServer {
 public:
  // Starts brix and waits for its "serving NAME" line; throws std::runtime_error when it does
  // not serve.
  explicit ServedServer(const std::string& brix);
  // Ends the server and removes its runtime folder.
  ~ServedServer();
  ServedServer(const ServedServer&) = delete;
  ServedServer& operator=(const ServedServer&) = delete;

  const std::string& name() const { return name_; }
  // The environment changes that make a process started with them attach to this server.
  std::map<std::string, std::optional<std::string>> AttachEnvironment() const;

 private:
  std::string name_;
  std::string runtime_;
  std::unique_ptr<ChildProcess> brix_;
};
