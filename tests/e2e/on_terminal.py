#!/usr/bin/env python3
"""on_terminal.py [--key K] COMMAND [ARG...]

Runs a command as a person at a console would: its standard input and output
are a terminal (a pseudo-terminal in raw mode, so the bytes it writes arrive
unchanged and nothing typed is echoed), and a key (K, else the space bar) is
pressed at each page prompt it shows. The command's output is copied to standard output; its
standard error is left as it is. Ends with the command's status; prints the
number of keys pressed to standard error as "on_terminal: N keys".
"""
import os
import select
import subprocess
import sys
import tty

PROMPTS = (b"-- More --\n", b"<Press any key to continue>\r")


def count_prompts(data):
    return sum(data.count(p) for p in PROMPTS)


def main():
    args = sys.argv[1:]
    key = b" "
    if len(args) >= 2 and args[0] == "--key":
        key = args[1].encode()
        args = args[2:]
    if not args:
        sys.exit("usage: on_terminal.py [--key K] COMMAND [ARG...]")
    master, slave = os.openpty()
    tty.setraw(slave)
    child = subprocess.Popen(args, stdin=slave, stdout=slave, start_new_session=True)
    os.close(slave)

    seen = b""  # all output so far (the prompts are counted over it)
    keys = 0
    out = sys.stdout.buffer
    while True:
        ready, _, _ = select.select([master], [], [], 60)
        if not ready:
            child.kill()
            sys.exit("on_terminal: no output for 60 s; command killed")
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: the last holder of the terminal closed it
            chunk = b""
        if not chunk:
            break
        out.write(chunk)
        out.flush()
        seen += chunk
        while keys < count_prompts(seen):
            os.write(master, key)
            keys += 1
    os.close(master)
    status = child.wait()
    sys.stderr.write("on_terminal: %d keys\n" % keys)
    sys.exit(status if status >= 0 else 128 - status)


if __name__ == "__main__":
    main()
