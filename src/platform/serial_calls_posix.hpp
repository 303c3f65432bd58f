#pragma once
// The system calls of the POSIX serial port, as a table that tests replace to
// inject what a real device rarely shows on demand: EINTR, EAGAIN, short
// writes, EIO and hang-ups. Production uses the table as it starts.

#include <poll.h>
#include <sys/types.h>
#include <termios.h>

namespace programmer {

struct SerialPosixCalls {
  int (*poll)(pollfd* fds, nfds_t count, int timeoutMs);
  ssize_t (*read)(int fd, void* into, size_t size);
  ssize_t (*write)(int fd, const void* bytes, size_t size);
  int (*tcgetattr)(int fd, termios* tio);
  int (*tcsetattr)(int fd, int when, const termios* tio);
  int (*tcdrain)(int fd);
  int (*tcflush)(int fd, int queue);
};

// The table every POSIX serial port calls through; starts with the system's functions.
SerialPosixCalls& SerialCalls();

}  // namespace programmer
