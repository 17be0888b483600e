/*
 * Runs brix as a child in a temporary runtime folder and hands out the environment that leads
 * other processes to it. The constructor returns only once the serving line is seen; the
 * destructor stops the child before deleting the folder.
 */
#include "served_server.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace {

constexpr int kServingTimeoutMs = 10000;

std::string makeRuntimeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bench-served-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
  return pattern;
}

}  // namespace

ServedServer::ServedServer(const std::string& brix)
    : name_("bench" + std::to_string(getpid())), runtime_(makeRuntimeFolder()) {
  const std::vector<std::string> environment =
      childprocess_Environment({{"XDG_RUNTIME_DIR", runtime_}, {"BRIX_SIM_ATTACH", std::nullopt}});
  // A constructor that throws gets no destructor call, so the folder is removed here.
  try {
    brix_ = std::make_unique<ChildProcess>(
        brix, std::vector<std::string>{brix, "sim", "serve", "--name", name_}, environment,
        std::vector<int>{}, true);
  } catch (...) {
    std::filesystem::remove_all(runtime_);
    throw;
  }
  // The newline keeps bench12 from matching bench123.
  const std::string printed = brix_->ReadUntil("serving " + name_ + "\n", kServingTimeoutMs);
  if (printed.find("serving " + name_ + "\n") == std::string::npos) {
    // Ends the child before its folder goes.
    brix_.reset();
    std::filesystem::remove_all(runtime_);
    throw std::runtime_error("brix sim serve did not serve " + name_ + " (printed: " + printed +
                             ")");
  }
}

ServedServer::~ServedServer() {
  brix_->Signal(SIGTERM);
  brix_->Wait();
  std::error_code ignored;
  // The error_code form does not throw, which matters in a destructor.
  std::filesystem::remove_all(runtime_, ignored);
}

std::map<std::string, std::optional<std::string>> ServedServer::AttachEnvironment() const {
  return {{"XDG_RUNTIME_DIR", runtime_}, {"BRIX_SIM_ATTACH", name_}};
}
