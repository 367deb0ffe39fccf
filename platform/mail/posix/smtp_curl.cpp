// The POSIX mail transport: libcurl's SMTP, one easy handle a session whose
// connection stays open from Open to the session's end.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/mail/backend.h"

namespace platform::smtp {

namespace {

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

struct Upload {
  std::string_view data;
  std::size_t pos = 0;
};

size_t ReadUpload(char* buf, size_t size, size_t n, void* user) {
  auto* up = static_cast<Upload*>(user);
  std::size_t count = std::min(up->data.size() - up->pos, size * n);
  std::memcpy(buf, up->data.data() + up->pos, count);
  up->pos += count;
  return count;
}

class CurlSession : public Session {
 public:
  CurlSession(CURL* curl, bool withLogin) : curl_(curl), withLogin_(withLogin) {}
  ~CurlSession() override { curl_easy_cleanup(curl_); }  // sends QUIT on the open connection
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  char* ErrorBuffer() { return errbuf_; }

  // One transfer on the handle as it is set up; false with the reason.
  bool Perform(std::string& err) {
    errbuf_[0] = 0;
    CURLcode rc = curl_easy_perform(curl_);
    if (rc == CURLE_OK) return true;
    if (rc == CURLE_USE_SSL_FAILED && withLogin_) {
      err = kLoginNeedsTls;
      return false;
    }
    err = curl_easy_strerror(rc);
    if (errbuf_[0]) err += std::string(": ") + errbuf_;
    return false;
  }

  bool Send(std::string_view from, std::string_view to, std::string_view message, std::string& err) override {
    std::string envelopeFrom = "<" + std::string(from) + ">";
    std::string envelopeTo = "<" + std::string(to) + ">";
    curl_slist* rcpt = curl_slist_append(nullptr, envelopeTo.c_str());
    if (!rcpt) {
      err = "out of memory";
      return false;
    }
    Upload upload{message};
    curl_easy_setopt(curl_, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(curl_, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
    curl_easy_setopt(curl_, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(curl_, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl_, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 1L);
    bool ok = Perform(err);
    curl_easy_setopt(curl_, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(curl_, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(curl_, CURLOPT_UPLOAD, 0L);
    curl_slist_free_all(rcpt);
    return ok;
  }

 private:
  CURL* curl_;
  bool withLogin_;
  char errbuf_[CURL_ERROR_SIZE] = {};
};

}  // namespace

std::unique_ptr<Session> OpenOnHost(const ServerUrl& server, const std::optional<Login>& login, bool tlsRequired,
                                    std::string& err) {
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) {
    err = "mail transport unavailable";
    return nullptr;
  }
  auto session = std::make_unique<CurlSession>(curl, login.has_value());
  const std::string url = server.Text();
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, session->ErrorBuffer());
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(tlsRequired ? CURLUSESSL_ALL : CURLUSESSL_TRY));
  // The login is the caller's; libcurl is not to look for one itself.
  curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
  if (login) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, login->user.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, login->password.c_str());
  }
  if (!ExtraTrustedRootForTests().empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, ExtraTrustedRootForTests().c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(kConnectTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(kTransferTimeoutSeconds));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  // Connect, greet and log in with a NOOP, so that an unreachable server or a
  // refused login is known now; the connection stays for the sends.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
  if (!session->Perform(err)) return nullptr;
  return session;
}

}  // namespace platform::smtp
