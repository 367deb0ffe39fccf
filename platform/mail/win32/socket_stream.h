// A TCP connection with deadlines, on Winsock, optionally carrying TLS
// (Schannel) once StartTls has succeeded.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>
#include <schannel.h>

#include <chrono>
#include <string>
#include <string_view>

namespace platform::smtp {

using Deadline = std::chrono::steady_clock::time_point;
Deadline SecondsFromNow(int seconds);

class SocketStream {
 public:
  SocketStream() = default;
  ~SocketStream();
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // Connects to the first address of host:port that answers.
  bool Connect(const std::string& host, int port, Deadline deadline, std::string& err);
  // Runs the TLS handshake and checks the server's certificate for `host`.
  bool StartTls(const std::string& host, Deadline deadline, std::string& err);
  bool Tls() const { return tlsUp_; }

  // Sends all the bytes (encrypted once TLS is up).
  bool Write(std::string_view bytes, Deadline deadline, std::string& err);
  // Appends at least one byte of what the peer sent (decrypted once TLS is
  // up); false at the end of the stream or on a failure.
  bool Read(std::string& out, Deadline deadline, std::string& err);

  // Ends TLS (close_notify) and the connection; best effort.
  void Close();

 private:
  bool SendRaw(const char* data, std::size_t size, Deadline deadline, std::string& err);
  bool RecvRaw(std::string& into, Deadline deadline, std::string& err);
  // The handshake's loop: feeds received tokens to Schannel and sends its
  // answers until the context is complete. `started`: the context exists and
  // what is in encrypted_ is its next input.
  bool Handshake(bool started, Deadline deadline, std::string& err);
  bool CheckCertificate(const std::string& host, std::string& err);

  SOCKET socket_ = INVALID_SOCKET;
  CredHandle credentials_{};
  CtxtHandle context_{};
  bool haveCredentials_ = false;
  bool haveContext_ = false;
  bool tlsUp_ = false;
  std::wstring targetName_;
  SecPkgContext_StreamSizes sizes_{};
  std::string encrypted_;  // received, not yet decrypted
};

}  // namespace platform::smtp
