// What the MQTT tests run against, all real and all started by the test: a mosquitto broker on a
// free loopback port with its own configuration in a folder of its own, mosquitto_sub and
// mosquitto_pub as clients, a served virtual controller (brix sim serve) and the gateway
// attached to it. Every process is started and stopped by its pid.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "run_brix.h"

using Environment = BrixCall::Environment;

// Writes text to name in folder with mode and returns its path.
std::string writeWithMode(const TempDir& folder, const std::string& name, const std::string& text,
                          mode_t mode);

// A program run as a child process, its stdout and stderr kept in files.
class Child {
 public:
  Child(std::vector<std::string> argv, const Environment& environment = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  void signal(int number) const;
  std::string out() const;
  std::string err() const;
  bool finished();
  // Waits for the end (SIGKILL after limitMs) and returns the exit status, or 128 + signal.
  int wait(int limitMs = 20000);

 private:
  TempDir files_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
};

// Waits, sleeping between looks, until ready() holds; false when it did not within limitMs.
bool waitFor(const std::function<bool()>& ready, int limitMs = 20000);

// A mosquitto broker on 127.0.0.1. extra holds further lines for its listener (TLS, logins).
class Broker {
 public:
  explicit Broker(std::string extra = "allow_anonymous true");
  ~Broker();
  int port() const { return port_; }
  void stop();
  void signal(int number) const { process_->signal(number); }
  // Starts it again on the same port (with retained messages forgotten: no persistence).
  void start();

 private:
  bool startOn(int port);
  std::string extra_;
  TempDir folder_;
  int port_ = 0;
  std::unique_ptr<Child> process_;
};

// mosquitto_sub on a filter, printing "topic payload" lines; extra holds further options.
class Subscriber {
 public:
  Subscriber(const Broker& broker, const std::string& filter, std::vector<std::string> extra = {});
  // Every "topic payload" line received so far.
  std::vector<std::string> lines() const;
  // Waits for a line of topic whose payload satisfies accept; returns the payload, or "" when
  // none came.
  // The payload of the last message of topic so far ("" before the first).
  std::string lastPayload(const std::string& topic) const;
  std::string waitForMessage(const std::string& topic,
                             const std::function<bool(const std::string&)>& accept,
                             int limitMs = 20000) const;

 private:
  std::unique_ptr<Child> process_;
};

// Publishes one message with QoS 1 through mosquitto_pub; true when it was delivered.
bool mqtt_Publish(const Broker& broker, const std::string& topic, const std::string& payload,
                  std::vector<std::string> extra = {});

// brix sim serve under a name of its own, in a runtime folder of its own.
class ServedController {
 public:
  ServedController();
  ~ServedController();
  const std::string& name() const { return name_; }
  // The environment that attaches a program to it.
  Environment attachment() const;
  // Runs brix --attach NAME args... and returns its stdout; empty when it failed.
  std::string brix(std::vector<std::string> args) const;

 private:
  TempDir runtime_;
  std::string name_;
  std::unique_ptr<Child> server_;
};

// Starts brix-gateway --config FILE attached to a served controller.
std::unique_ptr<Child> startGateway(const ServedController& controller, const std::string& config);
