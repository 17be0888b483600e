// The broker login, kept in a file of its own that only its owner may read (never on the command
// line, never in the configuration that others may read, never logged).
#pragma once

#include <string>

struct MqttCredentials {
  std::string username;
  std::string password;  // "" logs in without a password
};

// Reads a TOML file with `username = "..."` and an optional `password = "..."`. False with
// *error naming the file (and line) for a file others can read, a parse error, an unknown key or
// a missing username; the error never quotes the file's text.
bool mqtt_ReadCredentials(const std::string& path, MqttCredentials* out, std::string* error);
