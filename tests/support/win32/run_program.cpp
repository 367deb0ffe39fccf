// Runs a program with pipes for its standard streams (CreateProcess); the
// input is written and the error output read by helper threads, the output by
// the caller, who may watch it grow.
#include "support/run_program.h"

#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

std::wstring WideOf(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// One argument as the program's start-up code splits the command line.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring q = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') q.append(slashes * 2 + 1, L'\\');
    else q.append(slashes, L'\\');
    slashes = 0;
    q += c;
  }
  q.append(slashes * 2, L'\\');
  return q + L"\"";
}

void Pipe(HANDLE& read, HANDLE& write, bool childReads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  if (!CreatePipe(&read, &write, &sa, 1 << 16)) throw std::runtime_error("CreatePipe failed");
  // Only the child's end is inherited.
  SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

std::filesystem::path WirdanBinary() { return WIRDAN_BINARY; }

ProgramResult RunProgram(const std::filesystem::path& program, const std::filesystem::path& cwd,
                         const std::string& input, std::vector<std::string> args, int timeoutSeconds,
                         const OutputWatch& watch) {
  HANDLE inR, inW, outR, outW, errR, errW;
  Pipe(inR, inW, true);
  Pipe(outR, outW, false);
  Pipe(errR, errW, false);

  std::wstring cmd = Quoted(program.wstring());
  for (const auto& a : args) cmd += L" " + Quoted(WideOf(a));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inR;
  si.hStdOutput = outW;
  si.hStdError = errW;
  PROCESS_INFORMATION pi{};
  std::wstring dir = cwd.wstring();
  BOOL started = CreateProcessW(program.wstring().c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, dir.c_str(), &si, &pi);
  CloseHandle(inR);
  CloseHandle(outW);
  CloseHandle(errW);
  if (!started) {
    CloseHandle(inW);
    CloseHandle(outR);
    CloseHandle(errR);
    throw std::runtime_error("CreateProcess failed");
  }
  CloseHandle(pi.hThread);

  ProgramResult r;
  std::thread writer([&] {
    std::size_t written = 0;
    while (written < input.size()) {
      DWORD w = 0;
      if (!WriteFile(inW, input.data() + written, static_cast<DWORD>(input.size() - written), &w, nullptr)) break;
      written += w;
    }
    CloseHandle(inW);  // the program may stop reading early: a broken pipe only ends the writing
  });
  std::thread errReader([&] {
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(errR, buf, sizeof buf, &got, nullptr) && got > 0) r.err.append(buf, got);
  });
  // A program that outlives the deadline is ended; its pipes close with it.
  std::thread guard([&] {
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) == WAIT_TIMEOUT)
      TerminateProcess(pi.hProcess, 137);
  });
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(outR, buf, sizeof buf, &got, nullptr) && got > 0) {
    r.out.append(buf, got);
    if (watch) watch(static_cast<int>(pi.dwProcessId), r.out);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  guard.join();
  writer.join();
  errReader.join();
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  r.status = static_cast<int>(code);
  CloseHandle(pi.hProcess);
  CloseHandle(outR);
  CloseHandle(errR);
  return r;
}

}  // namespace testsupport
