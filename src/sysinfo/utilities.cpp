// Thin wrappers over single platform calls: text conversion, one pass of the message loop, and
// the controller restart.
#include "BrixSDK_CE.h"
#include "platform/codepage.h"
#include "platform/kernel_io.h"
#include "platform/message_queue.h"

namespace {
// The destination room the conversions announce, whatever the caller's buffer really holds.
constexpr int kConversionRoom = 2048;
}  // namespace

int32_t kor_WideToAnsiString(const KOR_WCHAR* wide, char* narrow) {
  return platform_WideToMultiByte(kCodePageComposite, wide, narrow, kConversionRoom);
}

int32_t kor_AnsiToWideString(const char* narrow, KOR_WCHAR* wide) {
  return platform_MultiByteToWide(kCodePagePrecomposed, narrow, wide, kConversionRoom);
}

// At most one message; a quit message is taken off the queue and dropped.
void kor_DoEvents(void) {
  PlatformMessage message;
  if (!platform_PeekMessage(&message) || message.message == kMessageQuit) return;
  platform_TranslateMessage(message);
  platform_DispatchMessage(message);
}

// Returns only when the platform refuses; on the virtual controller the request restarts it.
void kor_Reboot(void) {
  platform_KernelIoControl(kIoctlHalReboot, nullptr, 0, nullptr, 0);
}
