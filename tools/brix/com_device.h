// Which device a COM name opens (the virtual controller's line, BRIX_COM<n>, or
// /dev/ttyS<n-1>), so that brix can list the names and say why an open failed.
#pragma once

#include <string>

// The highest COM number a name can have (COM1..COM255).
constexpr int kMaxComNumber = 255;

struct ComDevice {
  std::string path;  // "" when the name opens nothing that exists
  std::string
      source;  // "virtual line", "served line" (its stable path), "BRIX_COM8", "serial device"
};

// The device behind COM<number>, whether or not it exists.
ComDevice comdevice_Resolve(int number);
// The n of a configuration string "COMn..." ("COM8", "COM8:", "COM8,9600,N,8,1", ",COM8"), or 0.
int comdevice_Number(const std::string& config);
// Why the port of config may have failed to open: the device it names and what the system says
// of it ("COM77 is /dev/ttyS76: No such file or directory").
std::string comdevice_Explain(const std::string& config);
