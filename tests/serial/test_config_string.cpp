// Configuration-string rules: splitting, defaults, the ":" rule, field conversion and limits.
#include <gtest/gtest.h>

#include <string>

#include "uart/config_string.h"

namespace {

struct SplitCase {
  const char* text;
  const char* fields;  // the five fields joined by '|'
};

std::string joined(const PortConfig& c) {
  return c.name + "|" + c.baudRate + "|" + c.parity + "|" + c.dataBits + "|" + c.stopBits;
}

TEST(ConfigString, SplitsIntoFieldsWithDefaults) {
  const SplitCase cases[] = {
      {nullptr, "COM1:|115200|N|8|1"},
      {"", "COM1:|115200|N|8|1"},
      {"COM2", "COM2:|115200|N|8|1"},
      {"COM2:", "COM2:|115200|N|8|1"},
      {"COM10", "COM10:|115200|N|8|1"},
      {"COM12:", "COM12:|115200|N|8|1"},  // a name already ending in ':' keeps it
      {"COM3,115200", "COM3:|115200|N|8|1"},
      {"COM1,,N,8,1", "COM1:|N|8|1|1"},  // a run of commas is one separator
      {",,COM4,,,9600,,", "COM4:|9600|N|8|1"},
      {"COM1,115200,N,8,1,X", "COM1:|115200|N|8|1"},
      {"COM5,9600,E,7,1.5", "COM5:|9600|E|7|1.5"},
  };
  for (const SplitCase& c : cases) {
    PortConfig config;
    ASSERT_TRUE(config_Parse(c.text, kOpenExDefaultConfig, &config)) << (c.text ? c.text : "null");
    EXPECT_EQ(joined(config), c.fields) << (c.text ? c.text : "null");
  }
}

TEST(ConfigString, ConvertsFieldsIntoSettings) {
  struct Case {
    const char* text;
    uint32_t baud;
    uint8_t byteSize;
    uint8_t parity;
    uint8_t stopBits;
  };
  // The record starts as 4800, 6 data bits, odd parity, two stop bits: fields that do not
  // name a value keep it.
  const Case cases[] = {
      {"COM1,115200,N,8,1", 115200, 8, kParityNone, kStopBitsOne},
      {"COM1,115200,e,8,1", 115200, 8, kParityOdd, kStopBitsOne},  // lower case: unchanged
      {"COM1,9600,Even,7,1.5", 9600, 7, kParityEven, kStopBitsOneAndHalf},
      {"COM1,9600,M,8,3", 9600, 8, kParityMark, kStopBitsTwo},  // stop bits 3: unchanged
      {"COM1,9600,S,5,2", 9600, 5, kParitySpace, kStopBitsTwo},
      {"COM1,,N,8,1", 0, 1, kParityOdd, kStopBitsOne},  // baud "N", parity "8", data bits "1"
      {"COM1, +2400x,N,264,1", 2400, 8, kParityNone, kStopBitsOne},  // blanks, sign, low 8 bits
  };
  for (const Case& c : cases) {
    PortConfig config;
    ASSERT_TRUE(config_Parse(c.text, kOpenExDefaultConfig, &config));
    SerialLineSettings settings{4800, 6, kParityOdd, kStopBitsTwo, 0xFFFFFFFF};
    config_Apply(config, &settings);
    EXPECT_EQ(settings.baudRate, c.baud) << c.text;
    EXPECT_EQ(settings.byteSize, c.byteSize) << c.text;
    EXPECT_EQ(settings.parity, c.parity) << c.text;
    EXPECT_EQ(settings.stopBits, c.stopBits) << c.text;
    EXPECT_EQ(settings.flags, 0xFFFFFC31u) << "flow control and parity checking off";
  }
}

TEST(ConfigString, NumbersWrapLikeAThirtyTwoBitRegister) {
  EXPECT_EQ(config_Number("-1"), 0xFFFFFFFFu);
  EXPECT_EQ(config_Number("4294967297"), 1u);
  EXPECT_EQ(config_Number("abc"), 0u);
}

TEST(ConfigString, RefusesOverLongInput) {
  PortConfig config;
  const std::string field19(19, '9');
  const std::string name18 = "COM" + std::string(15, '1');
  // Whole string: 63 characters pass, 64 do not.
  const std::string long63 = "COM1,115200,N,8,1," + std::string(63 - 18, 'x');
  EXPECT_TRUE(config_Parse(long63.c_str(), kOpenExDefaultConfig, &config));
  EXPECT_FALSE(config_Parse((long63 + "x").c_str(), kOpenExDefaultConfig, &config));
  // A field: 19 characters pass, 20 do not; the name must leave room for its ':'.
  EXPECT_TRUE(config_Parse(("COM1," + field19).c_str(), kOpenExDefaultConfig, &config));
  EXPECT_FALSE(config_Parse(("COM1," + field19 + "9").c_str(), kOpenExDefaultConfig, &config));
  EXPECT_TRUE(config_Parse(name18.c_str(), kOpenExDefaultConfig, &config));
  EXPECT_FALSE(config_Parse((name18 + "1").c_str(), kOpenExDefaultConfig, &config));
  EXPECT_TRUE(config_Parse((name18 + ":").c_str(), kOpenExDefaultConfig, &config));
  // The rebuilt string of uart_Open: at most 31 characters.
  std::string rebuilt;
  ASSERT_TRUE(config_Parse("COM1,1152000000,N,8,1.5", kOpenDefaultConfig, &config));
  EXPECT_TRUE(config_Rebuild(config, &rebuilt));
  EXPECT_EQ(rebuilt, "COM1:,1152000000,N,8,1.5");
  ASSERT_TRUE(config_Parse(("COM1," + field19 + ",N,8,1.5").c_str(), kOpenDefaultConfig, &config));
  EXPECT_FALSE(config_Rebuild(config, &rebuilt));
}

}  // namespace
