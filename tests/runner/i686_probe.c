/* A 32-bit x86 program for brix sim run, without a C library (the host need have no 32-bit
 * one): word and doubleword writes to the SRAM window, byte and word reads back. Exits 42 when
 * what it reads is what it wrote, else 1. Never run but under the runner. */
static void quit(int code) {
  __asm__ __volatile__("int $0x80" : : "a"(1), "b"(code)); /* exit */
  for (;;) {
  }
}

void _start(void) {
  const unsigned short window = 0x7800;
  unsigned char low;
  unsigned short word;
  __asm__ __volatile__("outb %%al, %%dx" : : "a"((unsigned char)0), "d"((unsigned short)0x700F));
  __asm__ __volatile__("outl %%eax, %%dx" : : "a"(0x11223344u), "d"(window));
  __asm__ __volatile__("outw %%ax, %%dx"
                       :
                       : "a"((unsigned short)0x5566), "d"((unsigned short)(window + 4)));
  __asm__ __volatile__("inb %%dx, %%al" : "=a"(low) : "d"((unsigned short)(window + 3)));
  __asm__ __volatile__("inw %%dx, %%ax" : "=a"(word) : "d"((unsigned short)(window + 4)));
  quit(low == 0x11 && word == 0x5566 ? 42 : 1);
}
