// The fixed English message of each error code, copied byte for byte.
#include <cstring>

#include "BrixSDK_CE.h"

namespace {

// The text points to a string literal, which lives as long as the program, so an entry owns
// nothing.
struct Message {
  uint32_t code;
  const char* text;
};

// The search stops at the first match, so each code should appear once; a second entry for the
// same code would never be reached.
constexpr Message kMessages[] = {
    {KOR_ERR_UNKNOWN, "Unknow Error!"},
    {KOR_ERR_SLOT_REGISTERED, "Slot registered error!"},
    {KOR_ERR_SLOT_NOT_REGISTERED, "Slot not registered error!"},
    {KOR_ERR_UNKNOWN_MODULE, "Unknown Module!"},
    {KOR_ERR_MODULE_NOT_EXISTS, "Module doesn't exist!"},
    {KOR_ERR_EEPROM_ADDRESS, "EEPROM accesses invalid address!"},
    {KOR_ERR_SRAM_ADDRESS, "SRAM accesses invalid address!"},
    {KOR_ERR_MEMORY_TYPE, "Memory type is invalid!"},
    {KOR_ERR_WDT_INVALID_VALUE, "The input value is invalid!"},
    {KOR_ERR_WDT_NOT_EXISTS, "The wdt doesn't exist!"},
    {KOR_ERR_WDT_INIT, "The wdt init error!"},
    {KOR_ERR_INTR_CREATE_EVENT, "Create interrupt's event failure!"},
    {KOR_ERR_UART_CHECKSUM, "Uart check sum error!"},
    {KOR_ERR_UART_READ_TIMEOUT, "Uart read timeout!"},
    {KOR_ERR_UART_RESPONSE, "Uart response error!"},
    {KOR_ERR_UART_UNDER_RANGE, "Uart under input range!"},
    {KOR_ERR_UART_EXCEED_RANGE, "Uart exceed input range!"},
    {KOR_ERR_UART_OPEN, "Uart open filed!"},
    {KOR_ERR_IO_NOT_SUPPORTED, "IO card does not support this API function!"},
    {KOR_ERR_IO_CARD_UNSUPPORTED, "API unsupport this IO card!"},
    {KOR_ERR_IO_SLOT_RANGE, "Slot's value exceeds its range!"},
    {KOR_ERR_IO_CHANNEL_RANGE, "Channel's value exceeds its range!"},
    {KOR_ERR_IO_GAIN_RANGE, "Gain's value exceeds its range!"},
    {KOR_ERR_IO_INTERRUPT_MODE, "BR-5000 unsupport the interrupt mode!"},
    {KOR_ERR_IO_VALUE_RANGE, "The input value is out of range!"},
    {KOR_ERR_IO_INPUT_CHANNEL_RANGE, "The input channel is out of range!"},
};

}  // namespace

// The buffer's size is not passed in, so the caller must provide room for the longest message: 43
// characters and the zero byte, 44 bytes in all.
void kor_GetErrorMessage(uint32_t code, char* text) {
  if (text == nullptr) return;
  // A code without an entry falls out of the loop and leaves the caller's buffer as it was, so a
  // caller that may pass one should set the text beforehand.
  for (const Message& message : kMessages) {
    if (message.code == code) {
      // The added one copies the terminating zero: "Unknown Module!" has 15 characters and takes
      // 16 bytes.
      std::memcpy(text, message.text, std::strlen(message.text) + 1);
      return;
    }
  }
}
