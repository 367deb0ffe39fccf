"""A loopback SMTP server for the tests: stores every message it receives.

Usage: smtp_sink.py FOLDER [options]
  --starttls CERT KEY   offer STARTTLS with this certificate
  --tls CERT KEY        speak TLS from the first byte (implicit TLS)
  --auth                offer AUTH (PLAIN, LOGIN) over TLS and accept any login
  --auth-in-clear       offer AUTH on a plain connection too (a careless server)
  --auth-required       refuse mail until a login succeeded
Prints the port it listens on once it is ready, then serves until killed or
until its standard input ends (the test that started it is gone).
For message number N (from 1) it writes into FOLDER:
  N.eml      the message as received
  N.rcpt     the envelope recipients, one a line
  N.subject  the Subject header decoded by the standard mail parser (UTF-8)
  N.body     the body decoded by the standard mail parser (UTF-8)
  N.charset  the body's declared character set
  N.tls      "tls" when the message came over TLS, else "plain"
Every login attempt adds a line "MECHANISM login password tls|plain" to
FOLDER/auth.log.
"""
import argparse
import email
import email.policy
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


def write_whole(folder, name, data):
    tmp = os.path.join(folder, name + ".tmp")
    with open(tmp, "wb") as f:
        f.write(data)
    os.rename(tmp, os.path.join(folder, name))


def channel(session, implicit_tls):
    return "tls" if implicit_tls or session.ssl is not None else "plain"


class Store:
    def __init__(self, folder, implicit_tls):
        self.folder = folder
        self.implicit_tls = implicit_tls
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        n = self.count
        raw = envelope.original_content or envelope.content
        if isinstance(raw, str):
            raw = raw.encode("utf-8", "surrogateescape")
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body = msg.get_content()
        files = {
            "rcpt": "\n".join(envelope.rcpt_tos).encode(),
            "subject": str(msg["subject"]).encode("utf-8"),
            "body": body.encode("utf-8"),
            "charset": str(msg.get_content_charset()).encode(),
            "tls": channel(session, self.implicit_tls).encode(),
            "eml": raw,
        }
        # The raw message last: its presence says the message is complete.
        for ext in ("rcpt", "subject", "body", "charset", "tls", "eml"):
            write_whole(self.folder, "%d.%s" % (n, ext), files[ext])
        return "250 OK"


class Logins:
    """Accepts every login and notes it, with whether it came over TLS."""

    def __init__(self, folder, implicit_tls):
        self.path = os.path.join(folder, "auth.log")
        self.implicit_tls = implicit_tls

    def __call__(self, server, session, envelope, mechanism, auth_data):
        login = auth_data.login.decode("utf-8", "replace")
        password = auth_data.password.decode("utf-8", "replace")
        with open(self.path, "a") as f:
            f.write("%s %s %s %s\n" % (mechanism, login, password, channel(session, self.implicit_tls)))
        return AuthResult(success=True)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def server_context(cert, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--auth", action="store_true")
    parser.add_argument("--auth-in-clear", action="store_true")
    parser.add_argument("--auth-required", action="store_true")
    args = parser.parse_args()

    port = free_port()
    options = {}
    if args.starttls:
        options["tls_context"] = server_context(*args.starttls)
    if args.auth or args.auth_in_clear or args.auth_required:
        options["authenticator"] = Logins(args.folder, bool(args.tls))
        # With implicit TLS the whole connection is encrypted already.
        options["auth_require_tls"] = not (args.auth_in_clear or args.tls)
        options["auth_required"] = args.auth_required
    ssl_context = server_context(*args.tls) if args.tls else None
    controller = Controller(Store(args.folder, bool(args.tls)), hostname="127.0.0.1", port=port,
                            ssl_context=ssl_context, server_hostname="localhost", **options)
    controller.start()
    print(port, flush=True)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())

    def watch_input():
        while sys.stdin.buffer.read(4096):
            pass
        done.set()

    threading.Thread(target=watch_input, daemon=True).start()
    done.wait()
    controller.stop()


if __name__ == "__main__":
    main()
