#!/usr/bin/env python3
"""Runs a command and sends it one signal when its output reaches a line.

    signal_at.py SIGNAL PATTERN COUNT -- COMMAND...

The command starts with the terminal signals at their default handling (a
background job of a shell would ignore SIGINT). Its standard output is copied
to ours; when a line containing PATTERN has been seen COUNT times, SIGNAL
(a name such as SIGINT, or a number) is sent to it once. The exit status is
the command's, or 128 + N when signal N ended it, which is also reported on
standard error as "killed by SIGNAME". A line "signal sent" on standard error
says the signal went out.
"""
import os
import signal
import subprocess
import sys


def main(argv):
    if len(argv) < 6 or argv[4] != "--":
        sys.stderr.write(__doc__)
        return 2
    name, pattern, count, command = argv[1], argv[2], int(argv[3]), argv[5:]
    signum = int(name) if name.isdigit() else int(getattr(signal, name))

    def default_signals():
        for s in (signal.SIGINT, signal.SIGHUP, signal.SIGTERM, signal.SIGQUIT, signal.SIGTSTP):
            signal.signal(s, signal.SIG_DFL)

    proc = subprocess.Popen(command, stdout=subprocess.PIPE, preexec_fn=default_signals)
    seen = 0
    sent = False
    for raw in proc.stdout:
        sys.stdout.buffer.write(raw)
        sys.stdout.flush()
        if not sent and pattern.encode() in raw:
            seen += 1
            if seen == count:
                proc.send_signal(signum)
                sent = True
                sys.stderr.write("signal sent\n")
                sys.stderr.flush()
    status = proc.wait()
    if status < 0:
        sys.stderr.write("killed by %s\n" % signal.Signals(-status).name)
        return 128 - status
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
