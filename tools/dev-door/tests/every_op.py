"""Calls every op of the door once through the Python module and prints one line per op, in the
same words as every_op.c, so a test can hold the two clients to each other and to the door.

    python3 every_op.py ISSUED_AT     (under vey-dev-door, which gives the socket's path)
"""
import sys

from vey_door import Door, DoorError


def text(value):
    return "null" if value is None else value


def main():
    issued_at = int(sys.argv[1])
    door = Door.connect(timeout=5.0)
    last = {}

    def said(op, call, key=None):
        nonlocal last
        try:
            last = call()
        except DoorError as e:
            last = {}
            refused = " | refused by " + e.refused_by if e.refused_by else ""
            print(f"{op} failed: {e.reason}{refused}")
            return
        print(f"{op} ok" if key is None else f"{op} ok {key}={text(last.get(key))}")

    said("hello", lambda: door.hello("wren"), "signer")
    said("identity", door.identity, "address")
    said("sign", lambda: door.sign("vey score\nevery op", why="to check every op"), "signature")
    said("prove", lambda: door.prove("n0nce1234567", "127.0.0.1:7000", issued_at=issued_at), "signature")
    print(f"prove message={text(last.get('message'))}")
    said("profile", door.profile, "address")
    print("profile is " + ("absent" if "profile" not in last else "null" if last["profile"] is None else "given"))
    said("title", door.title, "url")
    said("servers", lambda: door.servers("wren"), "url")
    said("servers", lambda: door.servers("bare"), "url")
    said("open", lambda: door.open("http://wren.example"))
    said("overlay", door.overlay)
    overlay = last.get("overlay") or {}
    title = overlay.get("title") or {}
    print(f"overlay signer={text(overlay.get('signer'))} servers={text(title.get('servers'))}")
    said("raw", lambda: door.request({"op": "fly"}))
    door.close()


if __name__ == "__main__":
    main()
