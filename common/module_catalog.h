// The catalogue of supported parallel-bus modules: model code, module type code, name suffix and
// digital channel counts per identification byte. The library names modules from it; the channel
// counts are the modules' own, for the virtual controller and its tools (the library's I/O takes
// the count from its caller). Both compile it into themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The module name is the decimal text of kSeriesBase + model code, then the suffix (see
// catalog_ModelName).
constexpr int kSeriesBase = 7100;

// Identification byte of a serial-bus (SX) module, and the codes of unrecognised bytes.
constexpr uint8_t kIdSerialBus = 0xFF;
constexpr uint8_t kModelUnknown = 0xFF;
constexpr uint8_t kTypeUnknown = 0x40;

struct CatalogEntry {
  uint8_t id;     // identification byte at slot base + 0
  uint8_t model;  // model code
  uint8_t type;   // module type code
  const char* suffix;
  uint8_t inputs;   // digital input channels
  uint8_t outputs;  // digital output channels
};

// clang-format off
constexpr CatalogEntry kCatalog[] = {
    {0x03, 1, 0x80, "H", 8, 8},     {0x05, 2, 0x80, "", 16, 0},     {0x06, 3, 0x80, "", 0, 16},
    {0x07, 1, 0x80, "MP", 8, 8},    {0x08, 1, 0x80, "LP", 8, 8},    {0x09, 1, 0x80, "C", 8, 8},
    {0x0D, 4, 0x80, "", 32, 0},     {0x0E, 5, 0x80, "", 0, 32},     {0x0F, 6, 0x80, "", 16, 16},
    {0x10, 7, 0x80, "", 32, 0},     {0x11, 8, 0x80, "", 0, 32},     {0x12, 9, 0x80, "", 8, 0},
    {0x13, 10, 0x80, "", 0, 8},     {0x14, 11, 0xC0, "", 8, 8},     {0x15, 12, 0xC2, "", 0, 0},
    {0x16, 13, 0xC2, "", 0, 0},     {0x17, 14, 0xC3, "", 0, 0},     {0x18, 15, 0xC3, "", 0, 0},
    {0x19, 16, 0x80, "", 4, 4},     {0x1A, 17, 0x80, "", 16, 0},    {0x1B, 18, 0x80, "", 0, 16},
    {0x1C, 19, 0xC0, "", 16, 16},   {0x1D, 20, 0xC2, "", 0, 0},     {0x1E, 21, 0x80, "", 32, 32},
    {0x1F, 22, 0x80, "", 8, 8},     {0x20, 23, 0x80, "", 16, 16},   {0x21, 24, 0x80, "", 4, 0},
    {0x22, 25, 0x80, "", 0, 4},     {0x23, 25, 0x80, "", 0, 4},     {0x24, 26, 0x80, "", 8, 0},
    {0x25, 27, 0x80, "", 0, 8},     {0x26, 28, 0x80, "", 16, 16},   {0x2C, 29, 0xE3, "", 0, 0},
    {0x2D, 30, 0xC0, "", 32, 0},    {0x2E, 31, 0xE2, "", 0, 0},     {0x2F, 32, 0xE0, "", 0, 0},
    {0x30, 33, 0x80, "", 8, 8},     {0x31, 34, 0x80, "", 16, 16},   {0x37, 35, 0xC2, "", 0, 0},
    {0x44, 36, 0x80, "A", 16, 0},   {0x45, 36, 0x80, "", 16, 0},    {0x48, 37, 0x80, "", 0, 16},
    {0x52, 6, 0x80, "F", 16, 16},   {0x53, 36, 0x80, "F", 16, 0},   {0x54, 38, 0x80, "", 8, 8},
    {0x55, 36, 0x80, "H", 16, 0},   {0x61, 39, 0x80, "", 32, 32},   {0x64, 40, 0x80, "", 8, 8},
    {0x71, 41, 0x80, "", 4, 4},     {0x85, 2, 0x80, "", 16, 0},     {0xC5, 2, 0x80, "", 16, 0},
};
// clang-format on

// The catalogue entry of an identification byte, or nullptr when it is not recognised.
constexpr const CatalogEntry* catalog_Find(uint8_t id) {
  for (const CatalogEntry& entry : kCatalog) {
    if (entry.id == id) return &entry;
  }
  return nullptr;
}

// Writes the model name of entry, that of an unrecognised module for nullptr, to out (room bytes,
// cut to fit and always terminated).
inline void catalog_ModelName(const CatalogEntry* entry, char* out, size_t room) {
  const uint8_t model = entry != nullptr ? entry->model : kModelUnknown;
  std::snprintf(out, room, "%d%s", kSeriesBase + model, entry != nullptr ? entry->suffix : "");
}
