// A forked child process for tests that need a second process: it runs the
// given action, tells the parent it is ready, and waits to be released (or
// killed). The action's result is the child's exit status.
#pragma once

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

#include <functional>
#include <stdexcept>

namespace dbftest {
#ifndef _WIN32

class Child {
 public:
  // Runs action in a child; when holdUntilReleased, the child stays alive
  // after the action until Release (the parent waits for it to be ready).
  explicit Child(const std::function<int()>& action, bool holdUntilReleased = true) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int status = 99;
      try {
        status = action();
      } catch (...) {
      }
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(98);
      if (holdUntilReleased) (void)!::read(release[0], &c, 1);
      ::_exit(status);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c;
    readyOk_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~Child() { Wait(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Ready() const { return readyOk_; }
  // Lets the child end and answers its exit status.
  int Wait() {
    if (pid_ <= 0) return status_;
    if (release_ >= 0) ::close(release_);
    release_ = -1;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = 0;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return status_;
  }

 private:
  pid_t pid_ = 0;
  int release_ = -1;
  bool readyOk_ = false;
  int status_ = -1;
};

#else
// On Windows the share mode of a handle keeps out every other handle, of this
// process as of any other, so a thread holding the file stands in for the
// second process.
class Child {
 public:
  explicit Child(const std::function<int()>& action, bool holdUntilReleased = true) {
    thread_ = std::thread([this, action, holdUntilReleased] {
      int status = 99;
      try {
        status = action();
      } catch (...) {
      }
      std::unique_lock<std::mutex> lock(m_);
      status_ = status;
      ready_ = true;
      cv_.notify_all();
      if (holdUntilReleased) cv_.wait(lock, [this] { return released_; });
    });
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return ready_; });
  }
  ~Child() { Wait(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Ready() const { return ready_; }
  int Wait() {
    {
      std::lock_guard<std::mutex> lock(m_);
      released_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return status_;
  }

 private:
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  bool ready_ = false;
  bool released_ = false;
  int status_ = -1;
};
#endif
}  // namespace dbftest
