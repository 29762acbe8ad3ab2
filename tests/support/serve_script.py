#!/usr/bin/env python3
"""Runs a reference script's main(argv) once per line read, in one interpreter, so that many
calls pay for starting Python and importing numpy once.

  serve_script.py SCRIPT.py

Each line on stdin is a JSON array of arguments; each answer on stdout is one line holding
the exit status main gave (an uncaught error: its traceback on stderr and status 1). The
script's own output goes to stderr.
"""
import json
import runpy
import sys
import traceback


def status_of(main, argv):
    try:
        status = main(argv)
    except SystemExit as end:
        status = end.code
    except Exception:  # pylint: disable=broad-except
        traceback.print_exc()
        return 1
    if status is None:
        return 0
    if isinstance(status, int):
        return status
    print(status, file=sys.stderr)
    return 1


def serve(path):
    main = runpy.run_path(path)["main"]
    answers = sys.stdout
    sys.stdout = sys.stderr
    for line in sys.stdin:
        status = status_of(main, json.loads(line))
        sys.stderr.flush()
        answers.write(f"{status}\n")
        answers.flush()


if __name__ == "__main__":
    serve(sys.argv[1])
