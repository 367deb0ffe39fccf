/*
 * Starts a program with its standard streams on pipes, then feeds its input and gathers both
 * outputs in one poll loop. Serving all three together keeps either side from blocking on a full
 * pipe. The loop ends when both outputs have closed or time is up, and the child is then reaped
 * for its status.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace testsupport {

std::filesystem::path WirdanBinary() { return WIRDAN_BINARY; }

ProgramResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& cwd,
                         const std::string& input, std::vector<std::string> args, int timeoutSeconds,
                         const OutputWatch& watch) {
  signal(SIGPIPE, SIG_IGN);  // the program may close its input before reading it all
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    // The caller sees 126 for a folder that cannot be entered and 127 for a program that cannot be
    // started.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    std::string prog = program.string();
    argv.push_back(prog.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  // While this process held the write ends too, reading would never meet the end of the output.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  ProgramResult r;
  std::size_t written = 0;
  if (input.empty()) {
    close(in[1]);
    in[1] = -1;
  } else {
    // A large input must not block here; each write takes what fits and the loop goes on from
    // `written`.
    fcntl(in[1], F_SETFL, O_NONBLOCK);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    // Wakes at least every 200 ms, so the deadline is checked even if the program stays silent.
    int ready = poll(fds, n, 200);
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      bool isOut = fds[i].fd == out[0];
      if (got <= 0) {
        (isOut ? outOpen : errOpen) = false;
      } else {
        (isOut ? r.out : r.err).append(buf, static_cast<std::size_t>(got));
        if (isOut && watch) watch(pid, r.out);
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A program killed at the deadline gives 128 + 9 = 137.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

}  // namespace testsupport
