"""A loopback SMTP server for the tests: stores every message it receives.

Usage: smtp_sink.py FOLDER
Prints the port it listens on once it is ready, then serves until killed.
For message number N (from 1) it writes into FOLDER:
  N.eml      the message as received
  N.rcpt     the envelope recipients, one a line
  N.subject  the Subject header decoded by the standard mail parser (UTF-8)
  N.body     the body decoded by the standard mail parser (UTF-8)
  N.charset  the body's declared character set
"""
import email
import email.policy
import os
import signal
import socket
import sys
import time

from aiosmtpd.controller import Controller


class Store:
    def __init__(self, folder):
        self.folder = folder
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
            "eml": raw,
        }
        # The raw message last: its presence says the message is complete.
        for ext in ("rcpt", "subject", "body", "charset", "eml"):
            tmp = os.path.join(self.folder, "%d.%s.tmp" % (n, ext))
            with open(tmp, "wb") as f:
                f.write(files[ext])
            os.rename(tmp, os.path.join(self.folder, "%d.%s" % (n, ext)))
        return "250 OK"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    folder = sys.argv[1]
    port = free_port()
    controller = Controller(Store(folder), hostname="127.0.0.1", port=port)
    controller.start()
    print(port, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: (controller.stop(), sys.exit(0)))
    while True:
        time.sleep(1)


if __name__ == "__main__":
    main()
