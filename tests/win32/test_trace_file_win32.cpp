// A trace goes to the file its UTF-8 path names, as every other path the virtual controller
// takes. (Wine keeps no owner-only security on files, so that half is tested on Linux only.)
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "BrixSim.h"

namespace {

std::string utf8(const std::wstring& text) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], bytes, nullptr, nullptr);
  result.resize(static_cast<size_t>(bytes) - 1);
  return result;
}

TEST(TraceFileWin32, AUtf8PathNamesTheFile) {
  wchar_t folder[MAX_PATH];
  ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
  const std::wstring path = std::wstring(folder) + L"trace-\u00fc\u00df\u4e2d-" +
                            std::to_wstring(GetCurrentProcessId()) + L".vcd";
  DeleteFileW(path.c_str());
  ASSERT_EQ(brixsim_Reset(nullptr), 1) << brixsim_LastError();
  ASSERT_EQ(brixsim_TraceStart(utf8(path).c_str()), 1);
  brixsim_TraceStop();
  EXPECT_NE(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(DeleteFileW(path.c_str()), 0);
}

}  // namespace
