#include "controller.h"

Controller& Controller::Instance() {
  static Controller controller;
  return controller;
}

Controller::Controller() {
  Description description;
  std::string error;
  description_Parse(kDefaultDescription, &description, &error);
  Reset(description);
}

void Controller::MapDevices() {
  bus_.UnmapAll();
  bus_.Map(kSlotWindowFirst, kSlotWindowLast, &slots_);
  bus_.Map(kPortVersion, kPortBattery, &backplane_);
  bus_.Map(kPortMask, kPortSlotCode, &backplane_);
}

void Controller::Reset(const Description& description) {
  slots_.Reset(description);
  backplane_.Reset(description.backplane);
  MapDevices();
}

uint8_t Controller::In(uint16_t port) {
  std::lock_guard<std::mutex> lock(mutex_);
  const uint8_t value = bus_.Read(port);
  log_.Record(port, value, false);
  return value;
}

void Controller::Out(uint16_t port, uint8_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.Record(port, value, true);
  bus_.Write(port, value);
}
