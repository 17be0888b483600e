/*
 * Turns the configuration's [mqtt] table and its [mqtt.tls] subtable into one MqttSettings, with
 * defaults for absent keys and bounds for the numbers. Rules that span several keys are checked
 * once those keys are read, and are reported through the section's Fail. It also derives a client
 * id from a topic prefix.
 */
#include "mqtt_settings.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "gateway_config.h"
#include "mqtt_topics.h"

namespace {

// A path of the configuration, from the configuration file's folder when relative.
std::string fromConfig(const GatewayConfig& config, const std::string& path) {
  // An empty path means "not set" and has to stay empty: joined to the folder it would name the
  // folder itself. With the configuration at /etc/gw/main.toml, "ca.pem" becomes /etc/gw/ca.pem.
  if (path.empty() || std::filesystem::path(path).is_absolute()) return path;
  return (std::filesystem::path(config.path).parent_path() / path).string();
}

// True for a broker on this machine, where a login without TLS never crosses a network.
bool isLoopback(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
  // Names are not resolved: any other name counts as remote, even one that points to this machine.
  return host == "localhost";
}

MqttTlsSettings readTls(const GatewayConfig& config, const toml::table& table) {
  ConfigSection section(table, config.path, "mqtt.tls");
  MqttTlsSettings tls;
  tls.enabled = section.Bool("enabled", true);
  tls.caFile = fromConfig(config, section.String("ca_file", ""));
  tls.certFile = fromConfig(config, section.String("cert_file", ""));
  tls.keyFile = fromConfig(config, section.String("key_file", ""));
  // A certificate and its key come together or not at all; the error is put on the one that is
  // present.
  if (tls.certFile.empty() != tls.keyFile.empty()) {
    const bool keyAlone = tls.certFile.empty();
    section.Fail(keyAlone ? "key_file" : "cert_file",
                 keyAlone ? "needs cert_file beside it" : "needs key_file beside it");
  }
  section.Done();
  return tls;
}

}  // namespace

MqttSettings mqtt_ReadSettings(const GatewayConfig& config) {
  MqttSettings settings;
  const toml::table* table = config.document["mqtt"].as_table();
  // Without the table the defaults stand, while a table that is present turns MQTT on unless it
  // says enabled = false.
  if (table == nullptr) return settings;
  ConfigSection section(*table, config.path, "mqtt");
  settings.enabled = section.Bool("enabled", true);
  settings.host = section.String("host", settings.host);
  // 0 stands for "not set": MqttClient then takes 8883 with TLS and 1883 without.
  settings.port = section.Int("port", 0, 0, 65535);
  settings.prefix = section.String("prefix", "");
  std::string error;
  if (!settings.prefix.empty() && !mqtt_PrefixIsValid(settings.prefix, &error)) {
    section.Fail("prefix", error);
  }
  settings.clientId = section.String("client_id", "");
  settings.keepaliveSeconds = section.Int("keepalive", settings.keepaliveSeconds, 5, 3600);
  settings.deadband = section.Number("deadband", settings.deadband, 0, 1e9);
  settings.reconnectMinSeconds =
      section.Int("reconnect_min", settings.reconnectMinSeconds, 1, 3600);
  // The minimum just read is the lower bound here, so the order matters: std::clamp in
  // MqttClient::BackOff needs minimum <= maximum.
  settings.reconnectMaxSeconds = section.Int("reconnect_max", settings.reconnectMaxSeconds,
                                             settings.reconnectMinSeconds, 3600);
  settings.credentialsFile = fromConfig(config, section.String("credentials", ""));
  if (const toml::table* tls = section.Table("tls")) settings.tls = readTls(config, *tls);
  // A password sent without TLS can be read by anyone on the way to the broker.
  const bool plainLogin = section.Bool("plain_login", false);
  if (!settings.credentialsFile.empty() && !settings.tls.enabled && !isLoopback(settings.host) &&
      !plainLogin) {
    section.Fail("credentials", "would send the password to " + settings.host +
                                    " unencrypted: turn on [mqtt.tls], or set plain_login = "
                                    "true where the network may carry it");
  }
  section.Done();
  return settings;
}

// Equal prefixes give equal ids, and a broker drops the older of two sessions with one id, so
// gateways sharing a broker need different prefixes or ids of their own.
std::string mqtt_DefaultClientId(const std::string& prefix) {
  // FNV-1a: the same id from every build and platform, unlike std::hash.
  uint64_t hash = 0xcbf29ce484222325u;
  // The unsigned char keeps bytes above 0x7f from being sign-extended into the hash; the product
  // wraps modulo 2^64.
  for (unsigned char c : prefix) hash = (hash ^ c) * 0x100000001b3u;
  char text[24];
  std::snprintf(text, sizeof text, "brix%016llx", static_cast<unsigned long long>(hash));
  return text;
}
