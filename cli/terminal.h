// The terminal layer of the command-line tool: whether a standard stream is a
// terminal, the window size behind it, and the bytes written to standard
// output and standard error. Everything the tool prints goes through the
// current Terminal, so tests can put a captured one in its place.
// The current terminal is process-wide; the tool uses it from one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tarvex::cli {

enum class Stream : std::uint8_t { Stdin, Stdout, Stderr };

struct WindowSize {
  std::size_t rows = 0;
  std::size_t columns = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual bool is_terminal(Stream stream) const = 0;
  // The window size of the terminal behind the stream; nothing when it is
  // not a terminal or reports zero rows or zero columns.
  virtual std::optional<WindowSize> window_size(Stream stream) const = 0;
  // Writes all the bytes to standard output or standard error.
  virtual void write(Stream stream, std::string_view bytes) = 0;
  // The first failed write to the stream, if any.
  virtual std::error_code write_error(Stream /*stream*/) const { return {}; }
};

// The process's own streams: isatty, ioctl(TIOCGWINSZ) and write(2), without
// any buffering of its own. A broken pipe ends the process (SIGPIPE keeps its
// default action); after any other write failure the stream takes no more
// output and the failure is kept for the caller.
class ProcessTerminal final : public Terminal {
 public:
  bool is_terminal(Stream stream) const override;
  std::optional<WindowSize> window_size(Stream stream) const override;
  void write(Stream stream, std::string_view bytes) override;
  std::error_code write_error(Stream stream) const override;

 private:
  std::error_code stdout_error_;
  std::error_code stderr_error_;
};

// The terminal everything is printed through: the process's own unless a
// ScopedTerminal is in place.
Terminal& terminal();
ProcessTerminal& process_terminal();

// Puts another terminal in place for its lifetime (tests).
class ScopedTerminal {
 public:
  explicit ScopedTerminal(Terminal& replacement);
  ~ScopedTerminal();
  ScopedTerminal(const ScopedTerminal&) = delete;
  ScopedTerminal& operator=(const ScopedTerminal&) = delete;

 private:
  Terminal* previous_;
};

// A terminal that keeps what is written, with a chosen terminal state and
// window size per stream (tests).
class CapturedTerminal final : public Terminal {
 public:
  // Neither stream is a terminal.
  CapturedTerminal() = default;
  // Every stream is a terminal of the given size (none: size unknown).
  static CapturedTerminal tty(std::optional<WindowSize> size);

  bool is_terminal(Stream stream) const override { return tty_[index(stream)]; }
  std::optional<WindowSize> window_size(Stream stream) const override;
  void write(Stream stream, std::string_view bytes) override;

  void set(Stream stream, bool tty, std::optional<WindowSize> size);
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  void clear() {
    out_.clear();
    err_.clear();
  }

 private:
  static std::size_t index(Stream stream) { return static_cast<std::size_t>(stream); }
  bool tty_[3] = {false, false, false};
  std::optional<WindowSize> size_[3];
  std::string out_;
  std::string err_;
};

// Columns of the terminal the grids are fitted to: standard output's window,
// else standard error's, else standard input's; nothing when none has a size.
std::optional<std::size_t> grid_columns(const Terminal& terminal);

// Output collected in memory and handed to the terminal in large pieces and
// at the end, so that a long grid is not one write per line.
class Output {
 public:
  explicit Output(Stream stream, Terminal& terminal = cli::terminal())
      : stream_(stream), terminal_(terminal) {}
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  std::string& buffer() { return buffer_; }
  Output& operator<<(std::string_view text) {
    buffer_ += text;
    return *this;
  }
  // Writes the buffer out once it is large.
  void line_done() {
    if (buffer_.size() >= kFlushBytes) flush();
  }
  void flush();

 private:
  static constexpr std::size_t kFlushBytes = 256 * 1024;
  Stream stream_;
  Terminal& terminal_;
  std::string buffer_;
};

}  // namespace tarvex::cli
