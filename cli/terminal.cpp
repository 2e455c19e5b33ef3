/*
 * Implements the terminal layer: ProcessTerminal answers through isatty, ioctl and write(2) on the
 * standard descriptors, CapturedTerminal keeps per-stream settings and the written text in memory,
 * and Output buffers text for the terminal it was given. terminal() returns the innermost
 * ScopedTerminal's replacement, else the process singleton. Each ScopedTerminal restores the
 * pointer it saved, so scopes must end in reverse order of creation.
 */
#include "cli/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace tarvex::cli {
namespace {

// Stderr and any value outside the enum both map to STDERR_FILENO.
int descriptor(Stream stream) {
  switch (stream) {
    case Stream::Stdin:
      return STDIN_FILENO;
    case Stream::Stdout:
      return STDOUT_FILENO;
    case Stream::Stderr:
      break;
  }
  return STDERR_FILENO;
}

// Null means no ScopedTerminal is active, so terminal() falls back to the process terminal.
Terminal* current = nullptr;

}  // namespace

bool ProcessTerminal::is_terminal(Stream stream) const { return ::isatty(descriptor(stream)) == 1; }

std::optional<WindowSize> ProcessTerminal::window_size(Stream stream) const {
  winsize size{};
  if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0) return std::nullopt;
  // A terminal reporting zero rows or zero columns counts as unknown, so grid_columns moves on to
  // the next stream.
  if (size.ws_row == 0 || size.ws_col == 0) return std::nullopt;
  return WindowSize{size.ws_row, size.ws_col};
}

void ProcessTerminal::write(Stream stream, std::string_view bytes) {
  // Only Stderr has its own record; every other stream shares stdout's.
  std::error_code& failure = stream == Stream::Stderr ? stderr_error_ : stdout_error_;
  // The first error stays recorded and later writes are dropped, so it is never overwritten.
  if (failure) return;
  const int fd = descriptor(stream);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      failure = std::error_code(errno, std::system_category());
      return;
    }
    // Handles partial writes: with 10 bytes and a return of 4, the next pass writes the remaining
    // 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::error_code ProcessTerminal::write_error(Stream stream) const {
  return stream == Stream::Stderr ? stderr_error_ : stdout_error_;
}

ProcessTerminal& process_terminal() {
  // Never destroyed: output may still be written while statics go away.
  static ProcessTerminal* const process = new ProcessTerminal;
  return *process;
}

Terminal& terminal() { return current != nullptr ? *current : process_terminal(); }

// Nested scopes: A then B; destroying B restores A, and destroying A restores null.
ScopedTerminal::ScopedTerminal(Terminal& replacement) : previous_(current) {
  current = &replacement;
}

ScopedTerminal::~ScopedTerminal() { current = previous_; }

CapturedTerminal CapturedTerminal::tty(std::optional<WindowSize> size) {
  CapturedTerminal t;
  for (Stream s : {Stream::Stdin, Stream::Stdout, Stream::Stderr}) t.set(s, true, size);
  return t;
}

std::optional<WindowSize> CapturedTerminal::window_size(Stream stream) const {
  const auto& size = size_[index(stream)];
  if (!tty_[index(stream)] || !size || size->rows == 0 || size->columns == 0) return std::nullopt;
  return size;
}

// Anything that is not Stderr is appended to out_.
void CapturedTerminal::write(Stream stream, std::string_view bytes) {
  (stream == Stream::Stderr ? err_ : out_).append(bytes);
}

void CapturedTerminal::set(Stream stream, bool tty, std::optional<WindowSize> size) {
  tty_[index(stream)] = tty;
  size_[index(stream)] = size;
}

std::optional<std::size_t> grid_columns(const Terminal& terminal) {
  // With stdout piped and stderr an 80-column terminal, the result is 80.
  for (Stream s : {Stream::Stdout, Stream::Stderr, Stream::Stdin}) {
    if (auto size = terminal.window_size(s)) return size->columns;
  }
  return std::nullopt;
}

void Output::flush() {
  if (buffer_.empty()) return;
  terminal_.write(stream_, buffer_);
  // The buffer is cleared even when the write failed; the failure is read through the terminal's
  // write_error.
  buffer_.clear();
}

}  // namespace tarvex::cli
