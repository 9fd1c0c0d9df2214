#!/usr/bin/env python3
"""wren: a terminal game that talks to the door. It says hello, shows who is playing, asks the
player to sign a "vey <family>" message with its score, and prints the signature.

    PYTHONPATH=../../sdk/python vey-dev-door -- python3 wren.py [FAMILY]
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sdk", "python"))
from vey_door import Door, DoorError  # noqa: E402


def main():
    family = sys.argv[1] if len(sys.argv) > 1 else "score"
    try:
        door = Door.connect(timeout=5)
        hello = door.hello("wren")
    except DoorError as e:
        print("wren:", e.reason, file=sys.stderr)
        return 1
    with door:
        print("hello from %s (signer: %s)" % (hello["launcher"], hello["signer"]))
        who = door.identity()["address"]
        print("playing:", who or "someone anonymous")
        text = "vey %s\nwren: 1200 points on the tower level" % family
        try:
            signed = door.sign(text, why="keep your score on the board")
        except DoorError as e:
            print("no signature: %s%s" % (e.reason, " (the player refused)" if e.refused_by else ""))
            return 2
        print("signed by", signed["address"])
        print("signature", signed["signature"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
