// What the host's mail transport provides to the shared SMTP code.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/mail/smtp.h"

namespace platform::smtp {

// Opens the session as Open does; `tlsRequired` is already true whenever a
// login is given.
std::unique_ptr<Session> OpenOnHost(const ServerUrl& server, const std::optional<Login>& login, bool tlsRequired,
                                    std::string& err);

// How long a connection may take to come up, and a whole exchange.
constexpr int kConnectTimeoutSeconds = 15;
constexpr int kTransferTimeoutSeconds = 120;

// The EHLO name: the one libcurl uses when the URL names none.
constexpr const char* kClientName = "localhost";

}  // namespace platform::smtp
