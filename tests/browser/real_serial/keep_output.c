/* Preloaded into Chromium in the real-serial lane. Chromium closes a serial
 * port with tcflush(fd, TCIOFLUSH). On the amplifier's USB CDC port the bytes
 * already written have left in USB transfers, which no flush recalls; on a
 * pseudo-terminal the output flush also drops what the kernel has not yet
 * handed to the other end, so a command written just before the close (the
 * restart into the bootloader) could be lost there and never on the
 * amplifier. For pseudo-terminals only, the output half of the flush is left
 * out; every other call goes to the C library unchanged. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

enum { PTS_MAJOR = 136 };

int tcflush(int fd, int queue) {
  static int (*next)(int, int);
  if (!next) next = (int (*)(int, int))dlsym(RTLD_NEXT, "tcflush");
  struct stat st;
  if ((queue == TCOFLUSH || queue == TCIOFLUSH) && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) &&
      major(st.st_rdev) == PTS_MAJOR) {
    if (queue == TCOFLUSH) return 0;
    queue = TCIFLUSH;
  }
  return next(fd, queue);
}
