// The report mail: one SMTP session at a time, opened from the settings file
// (see mail_message.h for its format), through libcurl. Credentials, when the
// server asks for them, come only from the user's netrc file; nothing here
// writes them anywhere.
#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "orvel_lib/mail_message.h"
#include "orvel_lib/orvel_lib.h"
#include "platform/fs/fs.h"

#ifndef WIRDAN_SUPPORT_ADDRESS
#define WIRDAN_SUPPORT_ADDRESS "pomoc@example.com"
#endif

namespace orvel {

namespace {

constexpr const char* kSettingsFile = ".\\setings\\mail.cfg";
constexpr long kConnectTimeoutSeconds = 15;
constexpr long kTransferTimeoutSeconds = 120;

struct Session {
  CURL* curl = nullptr;
  mail::Settings settings;
  char errbuf[CURL_ERROR_SIZE] = {};
};
Session session;

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool ReadSettingsFile(std::string& text) {
  if (!platform::File(kSettingsFile)) return false;
  int h = platform::FOpen(kSettingsFile);
  if (h < 0) return false;
  long size = platform::FSize(h);
  bool ok = size >= 0 && size <= 64 * 1024 && platform::FRead(h, text, size) == size;
  platform::FClose(h);
  return ok;
}

std::string CurlError(CURLcode code, const char* errbuf) {
  std::string s = curl_easy_strerror(code);
  if (errbuf && errbuf[0]) s += ": " + std::string(errbuf);
  return s;
}

size_t Discard(char*, size_t size, size_t n, void*) { return size * n; }

struct Upload {
  const std::string* data;
  std::size_t pos = 0;
};

size_t ReadUpload(char* buf, size_t size, size_t n, void* user) {
  auto* up = static_cast<Upload*>(user);
  std::size_t left = up->data->size() - up->pos;
  std::size_t count = std::min(left, size * n);
  std::memcpy(buf, up->data->data() + up->pos, count);
  up->pos += count;
  return count;
}

void CloseSession() {
  if (session.curl) curl_easy_cleanup(session.curl);  // sends QUIT on the open connection
  session.curl = nullptr;
}

}  // namespace

std::string SupportAddress() { return WIRDAN_SUPPORT_ADDRESS; }

bool EMAIL_OPEN(std::string& err) {
  CloseSession();
  std::string text;
  if (!ReadSettingsFile(text)) {
    err = "no mail settings";
    return false;
  }
  std::string why;
  auto settings = mail::ParseSettings(text, &why);
  if (!settings) {
    err = why;
    return false;
  }
  GlobalInit();
  CURL* curl = curl_easy_init();
  if (!curl) {
    err = "mail transport unavailable";
    return false;
  }
  session.curl = curl;
  session.settings = *settings;
  session.errbuf[0] = 0;
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, session.errbuf);
  curl_easy_setopt(curl, CURLOPT_URL, session.settings.server.c_str());
  // Only mail protocols, whatever the settings file says.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(curl, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_OPTIONAL));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, kTransferTimeoutSeconds);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Discard);
  // Connect, greet (and log in when netrc has an entry) with a NOOP, so that
  // an unreachable server is known now; the connection stays for the send.
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "NOOP");
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    err = CurlError(rc, session.errbuf);
    CloseSession();
    return false;
  }
  return true;
}

bool EMAIL_SEND(std::string& err, std::string_view to, std::string_view subject, std::string& body) {
  if (!session.curl) {
    err = "no mail session";
    return false;
  }
  const std::string recipient(to);
  if (!mail::IsPlainAddress(recipient)) {
    err = "bad recipient address";
    return false;
  }
  std::string message = mail::Compose(session.settings.from, recipient, subject, body, platform::Now());
  CURL* curl = session.curl;
  std::string envelopeFrom = "<" + session.settings.from + ">";
  std::string envelopeTo = "<" + recipient + ">";
  curl_slist* rcpt = curl_slist_append(nullptr, envelopeTo.c_str());
  Upload upload{&message};
  session.errbuf[0] = 0;
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, nullptr);
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, envelopeFrom.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  CURLcode rc = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
  curl_easy_setopt(curl, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L);
  curl_slist_free_all(rcpt);
  if (rc != CURLE_OK) {
    err = CurlError(rc, session.errbuf);
    return false;
  }
  return true;
}

bool EMAIL_CLOSE(std::string& err) {
  bool wasOpen = session.curl != nullptr;
  CloseSession();
  if (!wasOpen) err = "no mail session";
  return wasOpen;
}

}  // namespace orvel
