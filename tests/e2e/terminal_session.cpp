/*
 * Runs a shell command in a tmux session of its own, so that a test can read its screen and type
 * into it. The constructor starts a private server on a socket in a temporary folder, and all
 * later work goes through Tmux, which runs one client command against that socket. Tests send
 * keys, then poll the captured screen until it shows what they wait for, since the program draws
 * in its own time. Close ends the server. On Windows none of this is compiled.
 */
#ifndef _WIN32
#include "e2e/terminal_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/run_program.h"


namespace e2e {

// The first match in PATH order wins; an empty path means none. Empty entries, which a shell takes
// as the current folder, are skipped.
std::filesystem::path FindOnPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::stringstream dirs{std::string(path)};
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    // A folder can pass the X_OK test as well, hence the second condition.
    if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) return candidate;
  }
  return {};
}

std::string TerminalTypeForTmux() {
  std::vector<std::filesystem::path> roots;
  if (const char* own = std::getenv("TERMINFO")) roots.emplace_back(own);
  if (const char* home = std::getenv("HOME")) roots.push_back(std::filesystem::path(home) / ".terminfo");
  for (const char* d : {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo", "/usr/lib/terminfo"})
    roots.emplace_back(d);
  // The better type is sought in every folder before "screen" is considered. An empty result means
  // that neither is installed.
  for (std::string name : {"tmux-256color", "screen"}) {
    // Entries lie under their first letter, or its code in hex on some systems.
    char hex[3];
    // For "tmux-256color" this gives "74", for "screen" "73": two digits and the closing null fill
    // the array.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(name[0]));
    for (const auto& root : roots) {
      std::error_code ec;
      if (std::filesystem::exists(root / name.substr(0, 1) / name, ec) ||
          std::filesystem::exists(root / hex / name, ec))
        return name;
    }
  }
  return {};
}

// Inside single quotes a shell has no escape, so a quote closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'. Empty text becomes '', still one argument.
std::string ShellQuoted(std::string_view text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

namespace {
std::atomic<int> session_count{0};
}

TerminalSession::TerminalSession(std::filesystem::path tmux, int cols, int rows, const std::string& shellCommand)
    : tmux_(std::move(tmux)), rows_(rows) {
  const int n = ++session_count;
  socket_ = (socketDir_.path() / "tmux").string();
  target_ = "t" + std::to_string(n);
  int status = -1;
  // Detached, the client returns while the command runs on in the server. No terminal is attached
  // to set a size, so it is given here.
  startError_ = Tmux({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s", target_,
                      "/bin/sh", "-c", shellCommand},
                     &status);
  started_ = status == 0;
}

TerminalSession::~TerminalSession() { Close(); }

// May be called before the destructor, which calls it again without effect. The status is ignored:
// the server may already have ended with its command.
void TerminalSession::Close() {
  if (closed_) return;
  closed_ = true;
  int status = 0;
  Tmux({"kill-server"}, &status);
}

std::string TerminalSession::Tmux(std::vector<std::string> args, int* status) const {
  // Forced UTF-8, no configuration file, the private server's socket.
  std::vector<std::string> all = {"-u", "-f", "/dev/null", "-S", socket_};
  all.insert(all.end(), args.begin(), args.end());
  auto r = testsupport::RunProgram(tmux_, std::filesystem::temp_directory_path(), {}, all, 20);
  if (status) *status = r.status;
  // On failure the error text takes the output's place, so a caller that passes no status cannot
  // tell the two apart.
  return r.status == 0 ? r.out : r.err;
}

ScreenRows TerminalSession::Screen() const {
  int status = 0;
  std::string text = Tmux({"capture-pane", "-p", "-t", target_}, &status);
  ScreenRows rows;
  // A failed capture looks like a blank screen, so polling simply goes on.
  if (status != 0) return ScreenRows(static_cast<std::size_t>(rows_));
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    rows.push_back(line);
  }
  // Exactly rows_ rows, so a test can index any of them.
  rows.resize(static_cast<std::size_t>(rows_));
  return rows;
}

bool TerminalSession::WaitFor(const std::function<bool(const ScreenRows&)>& ready,
                              std::chrono::milliseconds timeout, ScreenRows& last) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The screen is read before the clock is checked, so even a zero timeout gets one try. After a
    // timeout, last holds the final screen for the test's message.
    last = Screen();
    if (ready(last)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool TerminalSession::WaitForText(std::string_view text, std::chrono::milliseconds timeout,
                                  ScreenRows& last) const {
  return WaitFor(
      [&](const ScreenRows& screen) {
        for (const auto& row : screen)
          if (row.find(text) != std::string::npos) return true;
        return false;
      },
      timeout, last);
}

// tmux reads words such as Enter as key names and types other words as they stand.
void TerminalSession::SendKeys(const std::vector<std::string>& keys) const {
  std::vector<std::string> args = {"send-keys", "-t", target_};
  args.insert(args.end(), keys.begin(), keys.end());
  Tmux(args);
}

std::string TerminalSession::PaneFormat(std::string_view format) const {
  std::string out = Tmux({"display-message", "-p", "-t", target_, std::string(format)});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

std::string Dump(const ScreenRows& screen) {
  std::string out;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    std::string num = std::to_string(i);
    // Pads row numbers to two places: " 3|" and "12|".
    out += std::string(num.size() < 2 ? 1 : 0, ' ') + num + "|" + screen[i] + "\n";
  }
  return out;
}

}  // namespace e2e

#else
#include <gtest/gtest.h>
#endif
