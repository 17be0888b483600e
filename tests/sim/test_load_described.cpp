// A process started with BRIX_SIM naming a description without serial lines whose EEPROM image
// is a relative path (ctest writes it into BRIX_TEST_LOAD_DIR and runs this elsewhere).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BrixSDK_CE.h"
#include "BrixSim.h"

TEST(LoadDescribed, TheControllerIsTheDescribedOne) {
  EXPECT_STREQ(brixsim_DescriptionError(), "");
  EXPECT_EQ(_kor_inp(0x7000), 9);
  char path[256] = {};
  EXPECT_EQ(brixsim_SerialPath(9, path, sizeof path), 0);
  EXPECT_EQ(brixsim_SerialPath(8, path, sizeof path), 0);
}

TEST(LoadDescribed, RelativeImagesStartFromTheDescriptionsFolder) {
  const char* folder = std::getenv("BRIX_TEST_LOAD_DIR");
  ASSERT_NE(folder, nullptr);
  const std::string image = std::string(folder) + "/eeprom.bin";
  std::remove(image.c_str());
  const uint8_t mark = 0x5C;
  ASSERT_EQ(brixsim_PokeMemory(BRIXSIM_MEMORY_EEPROM, 0x20, &mark, 1), 1);
  ASSERT_EQ(brixsim_SaveMemories(), 1);
  std::ifstream saved(image, std::ios::binary);
  ASSERT_TRUE(saved.good()) << image;
  saved.seekg(0x20);
  EXPECT_EQ(saved.get(), mark);
  saved.close();
  std::remove(image.c_str());
}
