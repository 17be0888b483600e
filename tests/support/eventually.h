// Waiting, with a limit and never spinning hot, for something another thread does.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls condition every millisecond for up to limit; true when it became true.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
