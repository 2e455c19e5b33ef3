// The real terminal path: a child process prints into a pseudo-terminal of 40
// columns (or into a pipe) through the process's own streams.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

#include "cli/error_output.h"
#include "cli/output_test_support.h"
#include "cli/results.h"
#include "cli/terminal.h"
#include "cli/width.h"

namespace tarvex::cli {
namespace {

using test::esc;
using test::sgr_of;

// One row of six columns, too wide for 40 columns.
void print_sample() {
  QueryResult r;
  for (const char* c : {"id", "name", "email", "city", "created_at", "updated_at"}) {
    r.columns.push_back(esc(c));
  }
  r.rows = QueryRows(6);
  auto row = r.rows.append_row();
  row[0] = QueryCell::integer(1);
  for (std::size_t i = 1; i < 6; ++i)
    row[i] = QueryCell::text(esc(std::string(30, static_cast<char>('a' + i))));
  print_query(r);
  const std::string sql = "SELECT * " + std::string(60, ' ') + "FORM users";
  print_error(SqlFailure{
      error::message("Could not execute query")
          .with_diagnosis(Diagnosis{problem::Syntax{esc("FORM"), false}, SqlPosition{1, 70, 69, 4},
                                    esc("syntax error near FORM"), std::nullopt}),
      sql});
}

struct Child {
  std::string output;
  int status = -1;
};

// Reads the master side until the child has closed the terminal.
std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return out;  // 0, or EIO once the slave side is closed
    }
  }
}

Child run_in_pty(unsigned short columns, const std::function<void()>& body) {
  termios mode{};
  ::cfmakeraw(&mode);  // no output processing: bytes arrive as written
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, &mode, &size);
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  Child child;
  if (pid < 0) return child;
  child.output = read_all(master);
  ::close(master);
  ::waitpid(pid, &child.status, 0);
  return child;
}

TEST(PseudoTerminal, FitsColoursAndNotesOnARealTerminal) {
  const Child child = run_in_pty(40, [] {
    if (!process_terminal().is_terminal(Stream::Stdout)) ::_exit(3);
    print_sample();
  });
  ASSERT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) << child.status;
  const std::string& out = child.output;
  // Four columns fit 40 (2 + 9 + 9 + 9 and three separators); two are hidden.
  const std::string sep = sgr_of("2", " | ");
  EXPECT_NE(out.find(sgr_of("1", "id") + sep + sgr_of("1", "name") + "     " + sep),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(sgr_of("2", "---+-----------+-----------+----------") + "\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" 1" + sep + std::string(8, 'b') + "\u2026" + sep), std::string::npos) << out;
  EXPECT_NE(out.find(sgr_of("2", "1 row \u00b7 2 columns hidden: created_at, updated_at") + "\n"),
            std::string::npos)
      << out;
  // The error on the same terminal: red title, dim gutter and bar, red carets,
  // the line cut to the room of 40 - 4 columns.
  const std::string bar = sgr_of("2", "\u2502");
  EXPECT_NE(out.find(sgr_of("31", "Syntax error near FORM") + "\n  " + bar + "\n" +
                     sgr_of("2", "1") + " " + bar + " \u2026"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(std::string(10, ' ') + "FORM users\n"), std::string::npos) << out;
  EXPECT_NE(out.find(sgr_of("31", "^^^^") + "\n"), std::string::npos) << out;
  for (const std::string& line : test::lines_of(out)) {
    const std::string visible = test::strip_sgr(line);
    // Grid and excerpt lines fit; the summary note is not cut.
    if (!visible.starts_with("1 row")) {
      EXPECT_LE(display_width(visible), 40u) << line;
    }
  }
}

TEST(PseudoTerminal, PipeGetsPlainNaturalOutput) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    print_sample();
    ::_exit(0);
  }
  ::close(fds[1]);
  const std::string out = read_all(fds[0]);
  ::close(fds[0]);
  int status = -1;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find(std::string(30, 'f') + "\n1 row\n"), std::string::npos) << out;
  EXPECT_NE(out.find("1 \u2502 SELECT * "), std::string::npos) << out;
}

}  // namespace
}  // namespace tarvex::cli
