// The gateway's MQTT settings: the [mqtt] table of its configuration.
#pragma once

#include <string>

struct MqttTlsSettings {
  bool enabled = false;
  std::string caFile;    // the certificates that vouch for the broker ("": the system's)
  std::string certFile;  // the gateway's own certificate, for brokers that ask for one
  std::string keyFile;   // its private key: owner-only, as the credentials file
};

struct MqttSettings {
  bool enabled = false;  // an [mqtt] table turns MQTT on
  std::string host = "127.0.0.1";
  int port = 0;          // 0: 1883, or 8883 with TLS
  std::string prefix;    // "": brix/SERIAL, the controller's serial number
  std::string clientId;  // "": brixSERIAL, or mqtt_DefaultClientId(prefix) for a given prefix
  int keepaliveSeconds = 30;
  double deadband = 0.01;  // an analog value is sent again once it moved this far
  int reconnectMinSeconds = 1;
  int reconnectMaxSeconds = 60;
  std::string credentialsFile;  // "": no login
  MqttTlsSettings tls;
};

struct GatewayConfig;

// Reads the [mqtt] table of config (enabled false without one) and its [mqtt.tls] table; paths
// that are not absolute start from the configuration file's folder. Throws ConfigError naming
// file, line and key. The prefix and client id stay "" when not given (see mqtt_Start).
MqttSettings mqtt_ReadSettings(const GatewayConfig& config);

// "brix" and 16 hexadecimal digits of a hash of prefix: a client id that differs for every
// prefix (plant/c1 and plant-c1 included) and that every broker must take (at most 23 letters
// and digits, as MQTT 3.1.1 guarantees).
std::string mqtt_DefaultClientId(const std::string& prefix);
