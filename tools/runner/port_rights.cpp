#include "port_rights.h"

#include <errno.h>
#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The numbers of iopl, ioperm and flock for the two kinds of program the runner serves; a 64-bit
// build cannot take both from the system headers at once.
constexpr uint32_t kIopl64 = 172;
constexpr uint32_t kIoperm64 = 173;
constexpr uint32_t kIopl32 = 110;
constexpr uint32_t kIoperm32 = 101;
constexpr uint32_t kFlock64 = 73;
constexpr uint32_t kFlock32 = 143;
constexpr uint32_t kX32Bit = 0x40000000;  // x32 programs use the 64-bit numbers with this bit

// The capabilities that reach the host's ports or hardware another way: port rights and
// /dev/port, a kernel module, a kernel loaded to boot, tracing a process that has port rights.
constexpr int kHardwareCapabilities[] = {CAP_SYS_RAWIO, CAP_SYS_MODULE, CAP_SYS_BOOT,
                                         CAP_SYS_PTRACE};

bool dropHardwareCapabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (const int capability : kHardwareCapabilities) {
    // The bounding set is changed only where the capability to change it is held (root);
    // elsewhere no-new-privileges keeps exec from granting what the bounding set still allows.
    if (prctl(PR_CAPBSET_READ, capability) == 1 && prctl(PR_CAPBSET_DROP, capability) != 0 &&
        errno != EPERM) {
      return false;
    }
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, capability, 0, 0) != 0 && errno != EINVAL) {
      return false;
    }
    const uint32_t bit = 1u << (capability % 32);
    __user_cap_data_struct& word = data[capability / 32];
    word.effective &= ~bit;
    word.permitted &= ~bit;
    word.inheritable &= ~bit;
  }
  if (syscall(SYS_capset, &header, data) != 0) return false;
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

// Both requests fail (EPERM, or ENOSYS where the system has no port rights to give at all).
bool rightsRefused() {
  if (syscall(SYS_iopl, 3) == 0) {
    syscall(SYS_iopl, 0);
    return false;
  }
  if (syscall(SYS_ioperm, 0, 0x10000, 1) == 0) {
    syscall(SYS_ioperm, 0, 0x10000, 0);
    return false;
  }
  return true;
}

// The filter answers iopl and ioperm, and stops the program at flock for the runner
// (lock_bridge.h).
bool installFilter() {
  static sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 5),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, ~kX32Bit),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIopl64, 9, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIoperm64, 8, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFlock64, 6, 5),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 4),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIopl32, 4, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kIoperm32, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFlock32, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
      // Error number 0: the call returns 0, as a granted request does, and grants nothing.
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
  };
  static sock_fprog program{sizeof(filter) / sizeof(filter[0]), filter};
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

const char* portrights_Withhold() {
  if (!dropHardwareCapabilities()) {
    return "cannot take CAP_SYS_RAWIO, CAP_SYS_MODULE, CAP_SYS_BOOT and CAP_SYS_PTRACE from the "
           "program";
  }
  if (!rightsRefused()) return "the program would still get port rights (iopl or ioperm succeeds)";
  if (!installFilter()) return "cannot install the filter of the port-rights requests";
  return nullptr;
}
