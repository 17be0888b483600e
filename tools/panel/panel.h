// The front panel: a web page of the served virtual controller, served over HTTP by the process
// that serves the controller. It reads and changes the controller through BrixSim.h only.
#pragma once

#include <string>

struct PanelOptions {
  std::string address = "127.0.0.1";  // loopback unless the user names another address
  int port = 0;                       // 0: a free port
};

// Starts the panel's server on threads of its own. On success stores the page's URL, with its
// access token, in *url; else the reason in *error.
bool panel_Start(const PanelOptions& options, std::string* url, std::string* error);
// Stops the server and waits for its threads.
void panel_Stop();
