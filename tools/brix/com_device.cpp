/*
 * Turns a COM number or configuration string into a device path and explains why opening it may
 * have failed. The string is parsed to a number, with 0 for no port; the number is looked up in up
 * to three places, the first that answers winning; the explanation then probes the path with stat
 * and access, without opening the device.
 */
#include "com_device.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim_facts.h"

ComDevice comdevice_Resolve(int number) {
  if (const auto line = facts_VirtualLinePath(number)) {
    return {*line, facts_ServedName().empty() ? "virtual line" : "served line"};
  }
  const std::string variable = "BRIX_COM" + std::to_string(number);
  const char* configured = std::getenv(variable.c_str());
  if (configured != nullptr && *configured != '\0') return {configured, variable};
  return {"/dev/ttyS" + std::to_string(number - 1), "serial device"};
}

int comdevice_Number(const std::string& config) {
  // uart_Open lets commas before the name count for nothing.
  const size_t start = std::min(config.find_first_not_of(','), config.size());
  if (config.compare(start, 3, "COM") != 0) return 0;
  int number = 0;
  size_t i = start + 3;
  for (; i < config.size() && std::isdigit(static_cast<unsigned char>(config[i])) != 0; ++i) {
    number = number * 10 + (config[i] - '0');
    // Tested after each digit, so a long run of digits cannot overflow: from 255 a further 6 makes
    // 2556, which returns 0 at once.
    if (number > kMaxComNumber) return 0;
  }
  const bool ends = i == config.size() || config[i] == ':' || config[i] == ',';
  return i > start + 3 && ends ? number : 0;
}

std::string comdevice_Explain(const std::string& config) {
  const int number = comdevice_Number(config);
  if (number == 0) return "'" + config + "' names no COM port (COM1..COM255)";
  const ComDevice device = comdevice_Resolve(number);
  const std::string name = "COM" + std::to_string(number) + " is " + device.path;
  struct stat info {};
  if (stat(device.path.c_str(), &info) != 0) return name + ": " + std::strerror(errno);
  if (!S_ISCHR(info.st_mode)) return name + ": not a character device";
  if (access(device.path.c_str(), R_OK | W_OK) != 0) return name + ": " + std::strerror(errno);
  return name + " (in use by another program, or its line settings were refused)";
}
