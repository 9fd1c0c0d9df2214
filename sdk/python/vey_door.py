"""A game's client for the vey door: the local socket through which a game learns who is playing,
asks the player to approve a signature, gets a sign-in proof for its own server, and finds its
title's addresses. Standard library only.

    from vey_door import Door, DoorError

    with Door.connect() as door:            # where the launcher listens
        door.hello("wren")
        who = door.identity()["address"]    # None: anonymous play
        try:
            signed = door.sign("vey score\\n1200 points", why="post your score")
            print(signed["signature"])
        except DoorError as e:
            print(e.reason, "(refused by the player)" if e.refused_by else "")

Every call returns the door's whole reply as a dict. A failure raises DoorError with the door's
own reason text and, when the player refused, refused_by == "the player". A request that runs out
of time closes the connection, since a late reply would otherwise answer the next request.
"""

import json
import os
import socket
import time

__all__ = ["Door", "DoorError", "socket_path"]

# sign waits while the player decides, for up to 300 seconds.
SIGN_TIMEOUT = 310.0
MAX_REPLY = 16 * 1024 * 1024


class DoorError(Exception):
    """A request the door refused or could not answer. reason is the door's own text (or what
    went wrong on this side); refused_by is "the player" when the player said no, else None."""

    def __init__(self, reason, refused_by=None, reply=None):
        super().__init__(reason)
        self.reason = reason
        self.refused_by = refused_by
        self.reply = reply


def socket_path(environ=None):
    """Where the launcher listens: $VEY_LAUNCHER_SOCKET, else $XDG_RUNTIME_DIR/vey/launcher.sock
    (when that directory exists), else $HOME/.cache/vey/launcher/launcher.sock, else
    ./vey-launcher.sock."""
    env = os.environ if environ is None else environ
    if env.get("VEY_LAUNCHER_SOCKET"):
        return env["VEY_LAUNCHER_SOCKET"]
    runtime = env.get("XDG_RUNTIME_DIR")
    if runtime and os.path.isdir(runtime):
        return os.path.join(runtime, "vey", "launcher.sock")
    if env.get("HOME"):
        return os.path.join(env["HOME"], ".cache", "vey", "launcher", "launcher.sock")
    return "./vey-launcher.sock"


def read_reply(line):
    """The reply in one line (bytes, without its line feed): the dict when "ok" is true, else
    DoorError."""
    try:
        reply = json.loads(line.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as e:
        raise DoorError("the door's reply is not JSON: %s" % e) from None
    if not isinstance(reply, dict):
        raise DoorError("the door's reply is not a JSON object")
    if reply.get("ok") is True:
        return reply
    reason = reply.get("reason")
    refused_by = reply.get("refused_by")
    raise DoorError(reason if isinstance(reason, str) and reason else "the door failed without saying why",
                    refused_by if isinstance(refused_by, str) else None, reply)


class Door:
    """One connection to the door. Use it from one thread at a time."""

    def __init__(self, sock, timeout=10.0):
        self._sock = sock
        self._pending = b""
        self.timeout = timeout

    @classmethod
    def connect(cls, path=None, timeout=10.0):
        path = path or socket_path()
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.settimeout(timeout)
            sock.connect(path)
        except OSError as e:
            sock.close()
            raise DoorError("no door at %s (%s) — is the launcher running?" % (path, e.strerror or e)) from None
        return cls(sock, timeout)

    def close(self):
        if self._sock is not None:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def request(self, message, timeout=None):
        """Sends one request (a dict) and returns its reply."""
        if self._sock is None:
            raise DoorError("not connected to the door")
        limit = self.timeout if timeout is None else timeout
        deadline = None if not limit or limit <= 0 else time.monotonic() + limit
        line = json.dumps(message, ensure_ascii=False, separators=(",", ":")).encode("utf-8") + b"\n"
        try:
            self._sock.settimeout(limit if deadline else None)
            self._sock.sendall(line)
            while b"\n" not in self._pending:
                if len(self._pending) > MAX_REPLY:
                    raise DoorError("the door's reply is longer than %d bytes" % MAX_REPLY)
                if deadline is not None:
                    left = deadline - time.monotonic()
                    if left <= 0:
                        raise socket.timeout()
                    self._sock.settimeout(left)
                chunk = self._sock.recv(65536)
                if not chunk:
                    raise DoorError("the door closed the connection")
                self._pending += chunk
        except socket.timeout:
            self.close()
            raise DoorError("the door did not answer within %g s — the connection is closed, since a late "
                            "reply would answer the wrong request" % limit) from None
        except OSError as e:
            self.close()
            raise DoorError("the door went away (%s)" % (e.strerror or e)) from None
        except DoorError:
            self.close()
            raise
        reply, _, self._pending = self._pending.partition(b"\n")
        return read_reply(reply)

    def _op(self, op, timeout=None, **members):
        message = {"op": op}
        message.update({k: v for k, v in members.items() if v is not None})
        return self.request(message, timeout)

    def hello(self, game):
        return self._op("hello", game=game, protocol=1)

    def identity(self):
        return self._op("identity")

    def sign(self, text, why=None):
        return self._op("sign", timeout=max(self.timeout or 0, SIGN_TIMEOUT), text=text, why=why)

    def prove(self, nonce, server, issued_at=None):
        return self._op("prove", nonce=nonce, server=server, issued_at=issued_at)

    def profile(self, address=None):
        return self._op("profile", address=address)

    def title(self, slug=None):
        return self._op("title", slug=slug)

    def servers(self, slug=None):
        return self._op("servers", slug=slug)

    def open(self, url):
        return self._op("open", url=url)

    def overlay(self, slug=None):
        return self._op("overlay", slug=slug)
