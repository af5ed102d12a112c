# SPDX-License-Identifier: GPL-3.0-or-later
"""Finding and running the tmckit program, and reading what it prints.

tmckit prints its progress on standard output: error lines begin with "ERROR", warning lines with
"Warning" (in any letter case), and `convert` ends with a summary whose "failed:" and "skipped:"
lines name each model that did not convert and why. Exit status 0 is success, 1 failure, 2 a usage
error.
"""

import os
import shutil
import subprocess

_EXE_NAME = "tmckit.exe" if os.name == "nt" else "tmckit"


class TmckitError(Exception):
    """A problem to show the user as it is: the message is one line."""


class Result:
    def __init__(self, code, lines):
        self.code = code
        self.lines = lines

    def warnings(self):
        seen = []
        for line in self.lines:
            if line.lower().startswith("warning") and line not in seen:
                seen.append(line)
        return seen

    def kept_subsets(self):
        """The subsets glb2tmc kept as they were because the glTF does not hold them."""
        marks = ("Info: Subset ", " is kept as it was: not in the glTF.")
        return [line[len(marks[0]):-len(marks[1])] for line in self.lines
                if line.startswith(marks[0]) and line.endswith(marks[1])]

    def line_with(self, words):
        return next((line for line in self.lines if words in line), None)

    def error_line(self):
        """The line that says why the command failed: convert's summary line of the model, else the
        first error line, else the last line printed."""
        for line in self.lines:
            if line.startswith(("failed: ", "skipped: ")):
                return line
        for line in self.lines:
            if line.upper().startswith("ERROR"):
                return line
        if self.lines:
            return self.lines[-1]
        return "tmckit ended with exit status %d and printed nothing" % self.code


def _beside_addon():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), _EXE_NAME)
    return path if os.path.isfile(path) else None


def locate(configured):
    """The program to run: the configured path, else tmckit beside the add-on, else on PATH."""
    configured = (configured or "").strip()
    if configured:
        path = os.path.abspath(os.path.expanduser(configured))
        if not os.path.isfile(path):
            raise TmckitError("tmckit not found: %s does not exist (set the path in Edit > Preferences > "
                              "Add-ons > TMC model)" % path)
        return path
    path = _beside_addon() or shutil.which("tmckit")
    if not path:
        raise TmckitError("tmckit not found beside the add-on or on PATH: set its path in Edit > Preferences > "
                          "Add-ons > TMC model")
    return path


def _decode(data):
    encoding = "mbcs" if os.name == "nt" else "utf-8"
    return data.decode(encoding, errors="replace")


def run(exe, args, cwd=None):
    """Runs exe with args (in the folder cwd, a temporary one, so that nothing can land in Blender's
    working folder) and returns its Result (standard output and error, one list of lines)."""
    flags = getattr(subprocess, "CREATE_NO_WINDOW", 0) if os.name == "nt" else 0
    try:
        done = subprocess.run([exe] + list(args), cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, creationflags=flags)
    except OSError as e:
        raise TmckitError("cannot run %s: %s" % (exe, e.strerror or e))
    lines = [line.strip() for line in _decode(done.stdout).splitlines()]
    return Result(done.returncode, [line for line in lines if line])


def version(exe):
    """The version line of `tmckit --version`; fails when exe is not tmckit."""
    result = run(exe, ["--version"])
    first = result.lines[0] if result.lines else ""
    if result.code != 0 or not first.startswith("tmckit "):
        raise TmckitError("%s is not tmckit: `--version` printed \"%s\" (exit status %d)" % (exe, first, result.code))
    return first


def checked(configured):
    """The program to run, located and checked with `--version`."""
    exe = locate(configured)
    version(exe)
    return exe
