/*
 * Loads the broker login in one pass: the text comes in through privateFile_Read, is parsed as
 * TOML in memory and is then checked key by key. A failure at any step sets *error and returns
 * false with *out untouched.
 */
#include "mqtt_credentials.h"

#include <toml++/toml.h>

#include "private_file.h"

namespace {

std::string at(const std::string& path, const toml::source_region& where) {
  return path + ":" + std::to_string(where.begin.line) + ":" + std::to_string(where.begin.column) +
         ": ";
}

}  // namespace

bool mqtt_ReadCredentials(const std::string& path, MqttCredentials* out, std::string* error) {
  std::string text;
  if (!privateFile_Read(path, &text, error)) return false;
  toml::table table;
  try {
    table = toml::parse(text, path);
  } catch (const toml::parse_error& failure) {
    // The reader's description quotes what it found there, which may be the password's text.
    *error = at(path, failure.source()) +
             "not valid TOML (the file holds username = \"...\" and password = \"...\")";
    return false;
  }
  // Filled locally and moved to *out only after the last check, so a file that fails halfway
  // leaves no partial login.
  MqttCredentials credentials;
  for (const auto& [key, value] : table) {
    std::string* field = key.str() == "username"   ? &credentials.username
                         : key.str() == "password" ? &credentials.password
                                                   : nullptr;
    if (field == nullptr) {
      *error = at(path, value.source()) + "unknown key " + std::string(key.str()) +
               " (the file holds username and password)";
      return false;
    }
    if (!value.is_string()) {
      *error = at(path, value.source()) + std::string(key.str()) + " must be a string";
      return false;
    }
    *field = value.as_string()->get();
  }
  // Catches an absent username and username = "" alike.
  if (credentials.username.empty()) {
    *error = path + ": no username (a password alone logs nobody in)";
    return false;
  }
  *out = std::move(credentials);
  return true;
}
