/*
 * Carries bytes over one TCP connection, first in clear and, once StartTls has succeeded, in
 * Schannel records. Connect comes first, StartTls may follow, and Write and Read then choose their
 * path by tlsUp_. Bytes received but not yet decrypted wait in encrypted_, which the handshake and
 * Read share, so data that arrives together with the end of the handshake is not lost. The socket
 * is non-blocking: sends and receives try first and wait with select until the caller's deadline.
 */
#include "platform/mail/win32/socket_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "platform/mail/smtp.h"

namespace platform::smtp {

namespace {

// SECURITY_FLAG_IGNORE_UNKNOWN_CA of the SSL chain policy (declared with the
// internet API, which is not linked here).
constexpr DWORD kIgnoreUnknownCa = 0x00000100;

// Used for the handshake and for the closing message alike. ISC_REQ_ALLOCATE_MEMORY makes Schannel
// allocate the output tokens, which is why they are released with FreeContextBuffer.
constexpr DWORD kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;

bool StartWinsock(std::string& err) {
  static std::once_flag once;
  static int result = 0;
  // Runs once per process, whichever thread comes first. The result is kept, so a failed start is
  // reported again on each call and not retried.
  std::call_once(once, [] {
    WSADATA data;
    result = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) err = "network unavailable (WSAStartup " + std::to_string(result) + ")";
  return result == 0;
}

std::string SystemText(DWORD code) {
  char buf[512];
  // Inserts are ignored because no arguments are passed for placeholders in the system's text. The
  // loop below cuts the closing full stop and line end so that the text fits into a sentence: code
  // 10060 ends in "(0x0000274C)".
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                           sizeof buf, nullptr);
  while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == ' ' || buf[n - 1] == '.')) --n;
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  return n > 0 ? std::string(buf, n) + " (" + hex + ")" : std::string("error ") + hex;
}

std::string CertificateText(DWORD code) {
  // The CERT_E constants are signed HRESULT values while the policy status is a DWORD, hence the
  // cast.
  switch (static_cast<HRESULT>(code)) {
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case CERT_E_UNTRUSTEDCA:
      return "the mail server's certificate is not trusted (" + SystemText(code) + ")";
    case CERT_E_CN_NO_MATCH:
      return "the mail server's certificate is for another name (" + SystemText(code) + ")";
    case CERT_E_EXPIRED:
      return "the mail server's certificate has expired or is not valid yet (" + SystemText(code) + ")";
    case CERT_E_REVOKED:
      return "the mail server's certificate has been revoked (" + SystemText(code) + ")";
    default:
      return "the mail server's certificate was refused (" + SystemText(code) + ")";
  }
}

// Milliseconds left until the deadline, at least 0.
long RemainingMs(Deadline deadline) {
  // The difference is negative once the deadline has passed; raising it to 0 turns the wait into a
  // single poll, where select would reject a negative time.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return std::max<long>(0, static_cast<long>(left.count()));
}

// Waits until the socket can be read (or written); false at the deadline.
bool Wait(SOCKET s, bool forWrite, Deadline deadline) {
  long ms = RemainingMs(deadline);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // Winsock reports a failed non-blocking connect in the exception set, not in the write set.
  // Without it a refused connection would look like silence until the deadline.
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  // 2500 ms become 2 seconds and 500000 microseconds.
  timeval tv{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000 * 1000)};
  int n = select(0, forWrite ? nullptr : &set, forWrite ? &set : nullptr, &failed, &tv);
  // Also true when only the exception set fired, so the caller must still ask the socket how the
  // operation ended. An error of select itself counts as not ready.
  return n > 0;
}

// The DER bytes of the first certificate of a PEM file; empty when none.
std::string LoadPemCertificate(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The first call only asks for the size and the second one decodes. A file that cannot be opened
  // reads as empty and ends here too.
  DWORD size = 0;
  if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                           nullptr, &size, nullptr, nullptr))
    return {};
  std::string der(size, '\0');
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
    return {};
  der.resize(size);
  return der;
}

std::wstring Widen(const std::string& s) {
  // The length is passed explicitly, so no terminator is counted; the wstring supplies its own.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(std::max(n, 0)), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

}  // namespace

// The steady clock does not jump when the system time is set, so a deadline keeps its length.
Deadline SecondsFromNow(int seconds) { return std::chrono::steady_clock::now() + std::chrono::seconds(seconds); }

SocketStream::~SocketStream() { Close(); }

bool SocketStream::Connect(const std::string& host, int port, Deadline deadline, std::string& err) {
  if (!StartWinsock(err)) return false;
  addrinfo hints{};
  // Asks for IPv4 and IPv6 addresses alike; the loop below tries them in the order returned until
  // one connects.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (rc != 0) {
    err = "cannot find the mail server " + host + ": " + SystemText(static_cast<DWORD>(rc));
    return false;
  }
  // Set in advance for the case that no address even gets a socket, since that path goes on
  // without writing a reason.
  err = "cannot connect to the mail server " + host + ":" + std::to_string(port);
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    SOCKET s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    u_long nonBlocking = 1;
    // The socket stays non-blocking for its whole life. SendRaw and RecvRaw count on this: a
    // blocking call would ignore their deadlines.
    ioctlsocket(s, FIONBIO, &nonBlocking);
    bool connected = connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0;
    DWORD why = connected ? 0 : static_cast<DWORD>(WSAGetLastError());
    // The usual outcome on a non-blocking socket: the connection is still being made.
    if (!connected && why == WSAEWOULDBLOCK) {
      if (Wait(s, true, deadline)) {
        int soError = 0;
        int len = sizeof soError;
        // Being ready does not mean being connected; SO_ERROR holds the real result, 0 for
        // success.
        getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &len);
        connected = soError == 0;
        why = static_cast<DWORD>(soError);
      } else {
        why = WSAETIMEDOUT;
      }
    }
    if (connected) {
      socket_ = s;
      break;
    }
    closesocket(s);
    // Each failed address overwrites the text, so the caller sees the reason of the last one
    // tried.
    err = "cannot connect to the mail server " + host + ":" + std::to_string(port) + ": " + SystemText(why);
  }
  freeaddrinfo(list);
  if (socket_ == INVALID_SOCKET) return false;
  // An earlier address may have left its failure in err.
  err.clear();
  return true;
}

bool SocketStream::SendRaw(const char* data, std::size_t size, Deadline deadline, std::string& err) {
  while (size > 0) {
    // The cap keeps the length within the int that send takes: 100000 bytes are offered as 65536
    // and then, if all of those were taken, 34464.
    int chunk = static_cast<int>(std::min<std::size_t>(size, 64 * 1024));
    int n = send(socket_, data, chunk, 0);
    // send may take less than offered, so the position moves by what was really taken.
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    int why = WSAGetLastError();
    if (n == SOCKET_ERROR && why == WSAEWOULDBLOCK) {
      if (!Wait(socket_, true, deadline)) {
        err = "the mail server did not take the data in time";
        return false;
      }
      // Nothing was taken, so the same bytes are offered again.
      continue;
    }
    err = "sending to the mail server failed: " + SystemText(static_cast<DWORD>(why));
    return false;
  }
  return true;
}

bool SocketStream::RecvRaw(std::string& into, Deadline deadline, std::string& err) {
  char buf[16 * 1024];
  for (;;) {
    // Tries to read before waiting, so data that has already arrived is returned even when the
    // deadline has passed. One successful read is enough; the caller decides whether it needs
    // more.
    int n = recv(socket_, buf, sizeof buf, 0);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n == 0) {
      err = "the mail server closed the connection";
      return false;
    }
    int why = WSAGetLastError();
    if (why != WSAEWOULDBLOCK) {
      err = "reading from the mail server failed: " + SystemText(static_cast<DWORD>(why));
      return false;
    }
    if (!Wait(socket_, false, deadline)) {
      err = "the mail server did not answer in time";
      return false;
    }
  }
}

// The order matters: credentials, handshake, certificate, record sizes, and tlsUp_ last. On a
// failure part way, the have flags tell Close what to release, and the caller must give up the
// connection.
bool SocketStream::StartTls(const std::string& host, Deadline deadline, std::string& err) {
  SCHANNEL_CRED cred{};
  cred.dwVersion = SCHANNEL_CRED_VERSION;
  // The certificate is checked below, against the trusted roots and the name.
  cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  SECURITY_STATUS st = AcquireCredentialsHandleW(nullptr, const_cast<SEC_WCHAR*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND,
                                                 nullptr, &cred, nullptr, nullptr, &credentials_, nullptr);
  if (st != SEC_E_OK) {
    err = "TLS unavailable: " + SystemText(static_cast<DWORD>(st));
    return false;
  }
  haveCredentials_ = true;
  // Kept in a member and given to Schannel as the target name, which it also sends to the server
  // as the name wanted.
  targetName_ = Widen(host);
  if (!Handshake(false, deadline, err)) return false;
  if (!CheckCertificate(host, err)) return false;
  // The header, trailer and largest payload of a record depend on the negotiated cipher, so they
  // can be asked for only after the handshake.
  st = QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_);
  if (st != SEC_E_OK) {
    err = "TLS unavailable: " + SystemText(static_cast<DWORD>(st));
    return false;
  }
  // Only now do Write and Read encrypt and decrypt; before this point the certificate has not been
  // accepted.
  tlsUp_ = true;
  return true;
}

// Runs the exchange of tokens until Schannel reports success. With started false it creates the
// context and opens the exchange; with true it continues on the existing context with the bytes
// that Read left in encrypted_.
bool SocketStream::Handshake(bool started, Deadline deadline, std::string& err) {
  bool first = !started;
  // A handshake message that arrived after the handshake is fed as it is.
  bool readFirst = !started;
  int incompleteCredentials = 0;
  for (;;) {
    bool withInput = !first;
    // Bytes left over from the previous round are used up before more are read; waiting on the
    // socket while they lie unused could stall until the deadline.
    if (withInput && encrypted_.empty() && readFirst && !RecvRaw(encrypted_, deadline, err)) return false;
    readFirst = true;
    // Built anew in each round, because reading more may move the string's storage.
    SecBuffer inBufs[2] = {{static_cast<ULONG>(encrypted_.size()), SECBUFFER_TOKEN, encrypted_.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc inDesc{SECBUFFER_VERSION, 2, inBufs};
    SecBuffer outBufs[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, outBufs};
    ULONG attributes = 0;
    SECURITY_STATUS st = InitializeSecurityContextW(
        &credentials_, first ? nullptr : &context_, first ? targetName_.data() : nullptr, kContextRequest, 0, 0,
        withInput ? &inDesc : nullptr, 0, first ? &context_ : nullptr, &outDesc, &attributes, nullptr);
    // Zero and positive codes, SEC_I_CONTINUE_NEEDED among them, mean that a context now exists
    // and has to be deleted later.
    if (first && st >= 0) haveContext_ = true;
    first = false;
    // The token is sent before the status is judged, since a failing handshake can also produce
    // one, an alert that tells the server why.
    if (outBufs[0].pvBuffer) {
      bool sent = outBufs[0].cbBuffer == 0 ||
                  SendRaw(static_cast<const char*>(outBufs[0].pvBuffer), outBufs[0].cbBuffer, deadline, err);
      // Released before the result of sending is looked at, so that the failing path does not leak
      // it.
      FreeContextBuffer(outBufs[0].pvBuffer);
      if (!sent) return false;
    }
    if (st == SEC_E_INCOMPLETE_MESSAGE) {
      // Only part of a message is here. The new bytes are appended and the whole buffer is offered
      // again, so nothing may be erased before this.
      if (!RecvRaw(encrypted_, deadline, err)) return false;
      continue;
    }
    if (st == SEC_I_INCOMPLETE_CREDENTIALS) {
      // The server asks for a client certificate; we go on without one.
      if (++incompleteCredentials > 2) {
        err = "TLS handshake with the mail server failed: it wants a client certificate";
        return false;
      }
      continue;
    }
    if (st == SEC_E_OK || st == SEC_I_CONTINUE_NEEDED) {
      if (withInput) {
        // The extra bytes are the unused tail of the input: of 300 bytes with 40 extra, the first
        // 260 are erased. After the last round that tail may already be application data, which
        // Read picks up.
        if (inBufs[1].BufferType == SECBUFFER_EXTRA && inBufs[1].cbBuffer > 0)
          encrypted_.erase(0, encrypted_.size() - inBufs[1].cbBuffer);
        else
          encrypted_.clear();
      }
      if (st == SEC_E_OK) return true;
      continue;
    }
    err = "TLS handshake with the mail server failed: " + SystemText(static_cast<DWORD>(st));
    return false;
  }
}

// Schannel was told not to judge the certificate itself, so this is the check that decides. It
// builds the chain first and then applies the SSL policy for the server's name.
bool SocketStream::CheckCertificate(const std::string& host, std::string& err) {
  PCCERT_CONTEXT remote = nullptr;
  SECURITY_STATUS st = QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &remote);
  if (st != SEC_E_OK || !remote) {
    err = "the mail server showed no certificate";
    return false;
  }
  CERT_CHAIN_PARA chainPara{};
  chainPara.cbSize = sizeof chainPara;
  char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
  // The chain must be valid for server authentication; a certificate issued only for other uses
  // does not pass.
  LPSTR usages[] = {serverAuth};
  chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  chainPara.RequestedUsage.Usage.cUsageIdentifier = 1;
  chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // The store that came with the certificate holds the intermediate certificates the server sent,
  // which help to build the chain up to a root.
  if (!CertGetCertificateChain(nullptr, remote, nullptr, remote->hCertStore, &chainPara, 0, nullptr, &chain)) {
    err = "cannot check the mail server's certificate: " + SystemText(GetLastError());
    CertFreeCertificateContext(remote);
    return false;
  }
  // A root given for tests counts as trusted when it is the chain's root.
  bool testRoot = false;
  if (!ExtraTrustedRootForTests().empty() && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
    std::string der = LoadPemCertificate(ExtraTrustedRootForTests());
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
    // The elements run from the server's certificate at index 0 to the root, so the last one is
    // compared, byte for byte over its whole encoding.
    PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    testRoot = !der.empty() && root->cbCertEncoded == der.size() &&
               std::memcmp(root->pbCertEncoded, der.data(), der.size()) == 0;
  }
  std::wstring name = Widen(host);
  HTTPSPolicyCallbackData https{};
  https.cbStruct = sizeof https;
  https.dwAuthType = AUTHTYPE_SERVER;
  // The flag forgives only the unknown root; the policy still checks the name and the dates.
  https.fdwChecks = testRoot ? kIgnoreUnknownCa : 0;
  https.pwszServerName = name.data();
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &https;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  // The return value says only whether the check could be made. The verdict itself is in
  // status.dwError.
  BOOL checked = CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status);
  // The policy result is held in status, so chain and certificate can be released here once for
  // all the exits below.
  CertFreeCertificateChain(chain);
  CertFreeCertificateContext(remote);
  if (!checked) {
    err = "cannot check the mail server's certificate: " + SystemText(GetLastError());
    return false;
  }
  if (status.dwError != 0) {
    err = CertificateText(status.dwError);
    return false;
  }
  return true;
}

bool SocketStream::Write(std::string_view bytes, Deadline deadline, std::string& err) {
  if (!tlsUp_) return SendRaw(bytes.data(), bytes.size(), deadline, err);
  while (!bytes.empty()) {
    // Longer data goes out as several records: with a cbMaximumMessage of 16384, 40000 bytes
    // become 16384, 16384 and 7232.
    std::size_t chunk = std::min<std::size_t>(bytes.size(), sizes_.cbMaximumMessage);
    // EncryptMessage works in place and needs header, data and trailer side by side, so the plain
    // bytes are copied into the middle of one buffer and the caller's data stays untouched.
    std::string record(sizes_.cbHeader + chunk + sizes_.cbTrailer, '\0');
    std::memcpy(record.data() + sizes_.cbHeader, bytes.data(), chunk);
    SecBuffer bufs[4] = {
        {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
        {static_cast<ULONG>(chunk), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
        {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + chunk},
        {0, SECBUFFER_EMPTY, nullptr},
    };
    SecBufferDesc desc{SECBUFFER_VERSION, 4, bufs};
    SECURITY_STATUS st = EncryptMessage(&context_, 0, &desc, 0);
    if (st != SEC_E_OK) {
      err = "TLS: encryption failed: " + SystemText(static_cast<DWORD>(st));
      return false;
    }
    // The sizes are taken from the buffers after encryption, because the trailer may come out
    // shorter than the space kept for it.
    if (!SendRaw(record.data(), bufs[0].cbBuffer + bufs[1].cbBuffer + bufs[2].cbBuffer, deadline, err))
      return false;
    bytes.remove_prefix(chunk);
  }
  return true;
}

bool SocketStream::Read(std::string& out, Deadline deadline, std::string& err) {
  if (!tlsUp_) return RecvRaw(out, deadline, err);
  for (;;) {
    // One receive can bring several records, so what is held is decrypted before the socket is
    // asked again.
    if (!encrypted_.empty()) {
      SecBuffer bufs[4] = {{static_cast<ULONG>(encrypted_.size()), SECBUFFER_DATA, encrypted_.data()},
                           {0, SECBUFFER_EMPTY, nullptr},
                           {0, SECBUFFER_EMPTY, nullptr},
                           {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, bufs};
      // Decrypts in place: afterwards the buffers point into encrypted_, at the plain text and at
      // any bytes of a following record.
      SECURITY_STATUS st = DecryptMessage(&context_, &desc, 0, nullptr);
      if (st == SEC_E_OK || st == SEC_I_RENEGOTIATE) {
        std::size_t got = 0;
        std::string extra;
        for (const auto& b : bufs) {
          if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
            out.append(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
            got += b.cbBuffer;
          } else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
            // Copied out first, because the pointer refers to encrypted_, which is replaced after
            // the loop.
            extra.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
          }
        }
        encrypted_ = std::move(extra);
        // A message after the handshake (a new session ticket): the context
        // takes it, then reading goes on.
        if (st == SEC_I_RENEGOTIATE && !Handshake(true, deadline, err)) return false;
        // A record may carry no application data. Reading then goes on, so true always means that
        // out has grown.
        if (got > 0) return true;
        continue;
      }
      // The server ended TLS in an orderly way with its closing message.
      if (st == SEC_I_CONTEXT_EXPIRED) {
        err = "the mail server closed the connection";
        return false;
      }
      // An incomplete record is no error: control falls through to the read below, which appends
      // to the part already held.
      if (st != SEC_E_INCOMPLETE_MESSAGE) {
        err = "TLS: decryption failed: " + SystemText(static_cast<DWORD>(st));
        return false;
      }
    }
    if (!RecvRaw(encrypted_, deadline, err)) return false;
  }
}

// Takes things down in reverse order of use: the TLS closing message while context and socket
// still exist, then context, credentials and socket. The flags and the handle are reset, so a
// second call, as from the destructor after an explicit Close, does nothing more.
void SocketStream::Close() {
  if (tlsUp_) {
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc tokenDesc{SECBUFFER_VERSION, 1, &token};
    // This only marks the context for shutdown; the call below then produces the closing message
    // to send.
    if (ApplyControlToken(&context_, &tokenDesc) == SEC_E_OK) {
      SecBuffer outBufs[1] = {{0, SECBUFFER_TOKEN, nullptr}};
      SecBufferDesc outDesc{SECBUFFER_VERSION, 1, outBufs};
      ULONG attributes = 0;
      InitializeSecurityContextW(&credentials_, &context_, nullptr, kContextRequest, 0, 0, nullptr, 0, nullptr,
                                 &outDesc, &attributes, nullptr);
      if (outBufs[0].pvBuffer) {
        std::string ignored;
        if (outBufs[0].cbBuffer > 0)
          SendRaw(static_cast<const char*>(outBufs[0].pvBuffer), outBufs[0].cbBuffer, SecondsFromNow(2), ignored);
        FreeContextBuffer(outBufs[0].pvBuffer);
      }
    }
    tlsUp_ = false;
  }
  if (haveContext_) DeleteSecurityContext(&context_);
  if (haveCredentials_) FreeCredentialsHandle(&credentials_);
  haveContext_ = haveCredentials_ = false;
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
  encrypted_.clear();
}

}  // namespace platform::smtp
