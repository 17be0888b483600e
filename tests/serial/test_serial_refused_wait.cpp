// Reads in a sandbox that refuses the newer wait call with EPERM (as seccomp profiles do with
// system calls they do not know): the read falls back to ppoll and still gets its byte. Its own
// program, because the fallback then holds for the whole process.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <thread>

#include "platform/serial_device.h"
#include "serial_fixture.h"

namespace {

using SerialRefusedWait = SerialLineTest;

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr unsigned kArch = AUDIT_ARCH_I386;
#endif

// Refuses epoll_pwait2 to the calling thread alone (a filter binds the thread that installs it).
bool refuseEpollWait2() {
  static sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_epoll_pwait2, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
  };
  static sock_fprog program{sizeof(filter) / sizeof(filter[0]), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(SerialRefusedWait, AReadStillWaitsForItsByte) {
  const KOR_HANDLE port = Open();
  ASSERT_NE(port, KOR_INVALID_HANDLE);
  ASSERT_TRUE(serial_SetTimeouts(port, {kTimeoutMax, 0, 5000, 0, 0}));
  Script({"x", "!"});
  bool filtered = false;
  SerialRead result = SerialRead::kNothing;
  uint8_t byte = 0;
  std::thread sandboxed([&] {
    filtered = refuseEpollWait2();
    if (filtered && serial_Write(port, "x", 1)) result = serial_ReadByte(port, &byte, 10000);
  });
  sandboxed.join();
  ASSERT_TRUE(filtered);
  EXPECT_EQ(result, SerialRead::kByte);
  EXPECT_EQ(byte, '!');
}

}  // namespace
