// The Windows mail transport: SMTP spoken over Winsock, TLS by Schannel
// (implicit for smtps://, STARTTLS for smtp://), a login by AUTH PLAIN or
// AUTH LOGIN and only over TLS.
#include <memory>

#include "platform/mail/backend.h"
#include "platform/mail/smtp_protocol.h"
#include "platform/mail/win32/socket_stream.h"
#include "platform/text/base64.h"

namespace platform::smtp {

namespace {

// Limits what may pile up without forming a complete reply, so a server that never ends its answer
// cannot fill the memory.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

// One SMTP conversation in lock step: each command is written and its reply read before the next.
// open_ tells whether commands may still be sent; a failed write or read clears it, a mere refusal
// by the server does not.
class WinsockSession : public Session {
 public:
  // Runs after a failed Open too. QUIT is sent only while the conversation is in order, with a
  // short deadline of its own so that a silent server cannot hold up the caller for long.
  ~WinsockSession() override {
    if (open_) {
      Reply reply;
      std::string ignored;
      Command("QUIT", reply, SecondsFromNow(5), ignored);
    }
    stream_.Close();
  }

  bool Open(const ServerUrl& server, const std::optional<Login>& login, bool tlsRequired, std::string& err) {
    if (!stream_.Connect(server.host, server.port, SecondsFromNow(kConnectTimeoutSeconds), err)) return false;
    Deadline deadline = SecondsFromNow(kTransferTimeoutSeconds);
    if (server.implicitTls && !stream_.StartTls(server.host, deadline, err)) return false;
    Reply reply;
    if (!ReadReply(reply, deadline, err)) return false;
    if (reply.code != 220) {
      err = "the mail server did not accept the connection: " + reply.Text();
      return false;
    }
    // From here on the destructor says QUIT, even if a later step of the opening fails.
    open_ = true;
    if (!Hello(deadline, err)) return false;
    if (!stream_.Tls() && (extensions_.starttls || tlsRequired)) {
      bool upgraded = false;
      if (extensions_.starttls) {
        // An answer other than 220 leaves the connection in plain text; that ends the opening only
        // if TLS is required.
        if (!Command("STARTTLS", reply, deadline, err)) return false;
        if (reply.code == 220) {
          // Whatever came with the answer in clear text is not the server's.
          received_.clear();
          if (!stream_.StartTls(server.host, deadline, err)) {
            // After a failed handshake the two sides no longer agree on what the bytes mean, so no
            // QUIT may follow.
            open_ = false;
            return false;
          }
          upgraded = true;
          // The extensions announced before TLS no longer count; this second greeting replaces
          // them, so the login methods used are those announced over TLS.
          if (!Hello(deadline, err)) return false;
        }
      }
      if (!upgraded && tlsRequired) {
        err = login ? kLoginNeedsTls : "the mail server offers no TLS, and TLS is required";
        return false;
      }
    }
    // If the server announces no AUTH, the session opens without logging in, even when a login was
    // given.
    if (login && extensions_.auth) {
      if (!stream_.Tls()) {
        err = kLoginNeedsTls;
        return false;
      }
      if (!Authenticate(*login, deadline, err)) return false;
    }
    return true;
  }

  bool Send(std::string_view from, std::string_view to, std::string_view message, std::string& err) override {
    if (!open_) {
      err = "the connection to the mail server is lost";
      return false;
    }
    // One deadline covers the whole message, from MAIL FROM to the final reply, not each command.
    Deadline deadline = SecondsFromNow(kTransferTimeoutSeconds);
    Reply reply;
    if (!Command("MAIL FROM:<" + std::string(from) + ">", reply, deadline, err)) return false;
    if (reply.code != 250) return Refused("the mail server refused the sender: ", reply, deadline, err);
    if (!Command("RCPT TO:<" + std::string(to) + ">", reply, deadline, err)) return false;
    // 251 also means accepted: the recipient is not local and the server will forward the mail.
    if (reply.code != 250 && reply.code != 251)
      return Refused("the mail server refused the recipient: ", reply, deadline, err);
    if (!Command("DATA", reply, deadline, err)) return false;
    if (reply.code != 354) return Refused("the mail server refused the message: ", reply, deadline, err);
    if (!Write(DataPayload(message), deadline, err) || !ReadReply(reply, deadline, err)) return false;
    // No RSET is needed here, since the server's final reply to the data has ended the mail
    // transaction either way.
    if (reply.code != 250) {
      err = "the mail server refused the message: " + reply.Text();
      return false;
    }
    return true;
  }

 private:
  // A refused step of a send: the server forgets the half-made mail, the
  // session stays usable.
  bool Refused(const char* what, const Reply& reply, Deadline deadline, std::string& err) {
    err = what + reply.Text();
    Reply reset;
    std::string ignored;
    // The outcome is ignored so that err keeps the refusal. If the connection breaks here, open_
    // turns false and the next Send reports it.
    Command("RSET", reset, deadline, ignored);
    return false;
  }

  bool Write(std::string_view bytes, Deadline deadline, std::string& err) {
    if (stream_.Write(bytes, deadline, err)) return true;
    open_ = false;
    return false;
  }

  bool ReadReply(Reply& reply, Deadline deadline, std::string& err) {
    for (;;) {
      // Looks at the bytes already held before reading more, since one read may have brought
      // several replies.
      switch (TakeReply(received_, reply)) {
        case ReplyStatus::Complete:
          return true;
        case ReplyStatus::Malformed:
          err = "the mail server's answer is not SMTP";
          open_ = false;
          return false;
        case ReplyStatus::NeedMore:
          // Leaves only the switch; the loop then reads more bytes and tries again.
          break;
      }
      if (received_.size() > kMaxReplyBytes) {
        err = "the mail server's answer is too long";
        open_ = false;
        return false;
      }
      if (!stream_.Read(received_, deadline, err)) {
        open_ = false;
        return false;
      }
    }
  }

  // Sends one command line and reads the reply.
  bool Command(std::string_view line, Reply& reply, Deadline deadline, std::string& err) {
    std::string text(line);
    text += "\r\n";
    return Write(text, deadline, err) && ReadReply(reply, deadline, err);
  }

  // EHLO, or HELO for a server without extensions.
  bool Hello(Deadline deadline, std::string& err) {
    Reply reply;
    if (!Command(std::string("EHLO ") + kClientName, reply, deadline, err)) return false;
    if (reply.code == 250) {
      extensions_ = ParseExtensions(reply);
      return true;
    }
    // A HELO session has no extensions, so nothing from an earlier greeting may remain.
    extensions_ = {};
    if (!Command(std::string("HELO ") + kClientName, reply, deadline, err)) return false;
    if (reply.code == 250) return true;
    err = "the mail server refused the greeting: " + reply.Text();
    return false;
  }

  // Open calls this only when the stream runs on TLS. PLAIN is preferred because it needs a single
  // round trip.
  bool Authenticate(const Login& login, Deadline deadline, std::string& err) {
    Reply reply;
    if (extensions_.authPlain) {
      if (!Command("AUTH PLAIN " + AuthPlainResponse(login.user, login.password), reply, deadline, err))
        return false;
    } else if (extensions_.authLogin) {
      if (!Command("AUTH LOGIN", reply, deadline, err)) return false;
      // Each 334 asks for the next part, user first and then password. Any other code skips what
      // is left and is judged below, so the password is not sent after a refused user.
      if (reply.code == 334 && !Command(Base64(login.user), reply, deadline, err)) return false;
      if (reply.code == 334 && !Command(Base64(login.password), reply, deadline, err)) return false;
    } else {
      return true;  // no method of ours: the server says later whether it needs a login
    }
    if (reply.code == 235) return true;
    err = "the mail server refused the login: " + reply.Text();
    return false;
  }

  SocketStream stream_;
  std::string received_;  // what the server sent, not yet taken as replies
  Extensions extensions_;
  bool open_ = false;  // the conversation is in order
};

}  // namespace

std::unique_ptr<Session> OpenOnHost(const ServerUrl& server, const std::optional<Login>& login, bool tlsRequired,
                                    std::string& err) {
  auto session = std::make_unique<WinsockSession>();
  // On failure the session is destroyed here, which closes the connection; the destructor writes
  // to its own string, so err keeps the reason.
  if (!session->Open(server, login, tlsRequired, err)) return nullptr;
  return session;
}

}  // namespace platform::smtp
