/* A 32-bit x86 program for brix sim run that faults in a code segment of its own with a base,
 * as Wine's 16-bit code does: there the program counter is an offset into the segment, not an
 * address. At that offset as an address lies "in al, dx"; in the segment lies "hlt", a real
 * fault. A runner that read the instruction at the offset would serve the "in" and go on, and
 * the program would exit 42; it must end with SIGSEGV instead. Built without a C library. */
struct user_desc {
  unsigned int entry_number;
  unsigned int base_addr;
  unsigned int limit;
  unsigned int flags; /* seg_32bit:1 contents:2 read_exec_only:1 limit_in_pages:1 ... */
};

enum { kModifyLdt = 123, kSeg32Bit = 1, kContentsCode = 2 << 1, kLimitInPages = 1 << 4 };

/* What the segment holds at the offset: hlt, then exit(42). */
__asm__(".text\nsegmentCode:\n  hlt\n  movl $1, %eax\n  movl $42, %ebx\n  int $0x80\n");
extern const unsigned char segmentCode[];

static const unsigned char atOffset[16] = {0xEC, 0xEC, 0xEC, 0xEC}; /* in al, dx */

void _start(void) {
  const unsigned int offset = (unsigned int)atOffset;
  struct user_desc segment = {0, (unsigned int)segmentCode - offset, 0xFFFFF,
                              kSeg32Bit | kContentsCode | kLimitInPages};
  int result;
  __asm__ __volatile__("int $0x80"
                       : "=a"(result)
                       : "a"(kModifyLdt), "b"(1), "c"(&segment), "d"(sizeof segment)
                       : "memory");
  if (result != 0) __asm__ __volatile__("int $0x80" : : "a"(1), "b"(1)); /* exit(1) */
  /* LDT entry 0 at privilege 3: selector 7. */
  struct __attribute__((packed)) {
    unsigned int offset;
    unsigned short selector;
  } target = {offset, 7};
  /* DX: a port the virtual controller maps (the backplane version). */
  __asm__ __volatile__("ljmp *%0" : : "m"(target), "d"(0x7000));
}
