/*
 * Opens the controlling terminal, switches its input modes and moves bytes both ways over one
 * descriptor, which the object owns. The modes saved by the first Quiet are the ones put back, and
 * the destructor restores them before closing, while the descriptor can still be used. Write goes
 * on until all is taken, an error comes or an end signal is pending; ReadWaiting takes only what
 * has already arrived.
 */
#include "tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "end_signals.h"

namespace terminal {

host::Status Tty::Open(std::unique_ptr<Tty>& tty) {
  tty.reset();
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    return host::Status::NoDisplay(std::string("no terminal to play on: cannot open /dev/tty: ") +
                                   std::strerror(errno));
  }
  if (!::isatty(fd)) {
    ::close(fd);
    return host::Status::NoDisplay("no terminal to play on: /dev/tty is not a terminal");
  }
  tty.reset(new Tty(fd));
  return host::Status::Ok();
}

Tty::~Tty() {
  RestoreModes();
  ::close(fd_);
}

present::TerminalSize Tty::Size() const {
  present::TerminalSize size;
  winsize w{};
  // Checking columns and rows also keeps the divisions below from dividing by zero. 1285 pixels
  // over 80 columns give a cell width of 16; an untold pixel size of 0 gives 0.
  if (::ioctl(fd_, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
    size.columns = w.ws_col;
    size.rows = w.ws_row;
    // Some terminals count their border in: whole cells only.
    size.cell_width = w.ws_xpixel / w.ws_col;
    size.cell_height = w.ws_ypixel / w.ws_row;
  }
  return size;
}

void Tty::Quiet() {
  // Saved only once, or a second call would record the quiet modes as the ones to restore.
  if (!modes_changed_) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    modes_changed_ = true;
  }
  termios quiet = saved_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON);  // ISIG stays: Ctrl-C is the PC's
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  ::tcsetattr(fd_, TCSANOW, &quiet);
}

void Tty::RestoreModes() {
  if (!modes_changed_) return;
  ::tcsetattr(fd_, TCSANOW, &saved_);
  modes_changed_ = false;
}

host::Status Tty::Write(std::string_view& bytes) {
  while (!bytes.empty()) {
    // A signal that ends the run may cut a write short instead of failing it.
    const ssize_t n = host::PendingEndSignal() != 0 ? -EINTR : ::write(fd_, bytes.data(), bytes.size());
    // -EINTR marks an end signal seen before writing, when errno holds nothing of use; a failed
    // write returns -1.
    if (n < 0) {
      const int error = n == -EINTR ? EINTR : errno;
      return host::Status::CannotWrite(std::string("cannot write to the terminal /dev/tty: ") + std::strerror(error),
                                       error);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return host::Status::Ok();
}

void Tty::Drain() { ::tcdrain(fd_); }

// The limit is checked before each read, so the result can pass 65536 by up to 4095 bytes.
void Tty::ReadWaiting(std::string& bytes) {
  bytes.clear();
  // A terminal that floods us is read a bounded amount at a time.
  for (char buffer[4096]; bytes.size() < 65536;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n <= 0) return;
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace terminal
