// A real terminal for end-to-end tests: a detached tmux session on a private
// server (its own socket in a temporary folder, no user configuration), read
// back as a person would see it and answered with keys.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/testsupport.h"

namespace e2e {

// The program's full path when it is found on PATH; empty otherwise.
std::filesystem::path FindOnPath(std::string_view name);

// A terminal type that tmux panes can be described by and whose terminfo
// entry is installed ("tmux-256color", else "screen"); empty when neither is.
std::string TerminalTypeForTmux();

// Quotes a text for the POSIX shell.
std::string ShellQuoted(std::string_view text);

// The screen as rows of UTF-8 text, one a row, trailing blanks removed.
using ScreenRows = std::vector<std::string>;

class TerminalSession {
 public:
  // Starts a session of cols x rows whose one pane runs `shellCommand` with
  // /bin/sh. started() tells whether tmux took it.
  TerminalSession(std::filesystem::path tmux, int cols, int rows, const std::string& shellCommand);
  ~TerminalSession();  // Close()
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool started() const { return started_; }
  const std::string& startError() const { return startError_; }

  // What the pane shows now (always `rows` rows).
  ScreenRows Screen() const;
  // Polls the screen until `ready` holds or the time is up; answers whether it
  // held. `last` receives the last screen read.
  bool WaitFor(const std::function<bool(const ScreenRows&)>& ready, std::chrono::milliseconds timeout,
               ScreenRows& last) const;
  // Waits until the text shows anywhere on the screen.
  bool WaitForText(std::string_view text, std::chrono::milliseconds timeout, ScreenRows& last) const;
  // Presses keys, named as tmux names them ("Enter", "Escape", "a").
  void SendKeys(const std::vector<std::string>& keys) const;
  // A pane variable of tmux's formats, e.g. "#{alternate_on}".
  std::string PaneFormat(std::string_view format) const;
  // Ends the private server: the terminal goes away under whatever runs in
  // it, as when a person closes the terminal window.
  void Close();

 private:
  std::string Tmux(std::vector<std::string> args, int* status = nullptr) const;

  std::filesystem::path tmux_;
  testsupport::TempDir socketDir_;
  std::string socket_;
  std::string target_;
  int rows_;
  bool started_ = false;
  bool closed_ = false;
  std::string startError_;
};

// The whole screen as one text, rows numbered, for failure messages.
std::string Dump(const ScreenRows& screen);

}  // namespace e2e
