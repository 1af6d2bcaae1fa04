"""Runs the README's checked examples and compares what they print with the text shown.

    readme_test.py PELLUCINE_CLI README

An example is the indented block after a line "<!-- checked example -->" (blank lines
between allowed). In it a line "$ command" runs the command with bash in a scratch folder,
where `pellucine-cli` is the program given; a command line ending in "\\" or "|" goes on
on the next line. The lines up to the next command are what it prints: its standard error,
then its standard output; it must end with status 0. A line "..." stands for any number of lines. Before comparing,
"on N threads" is read with the thread count left out, as it is the machine's; examples
whose output depends on time, or that take minutes (the battery's medium level), are not
marked, and so not run.
"""

import os
import re
import subprocess
import sys
import tempfile

MARKER = "<!-- checked example -->"
ELLIPSIS = "..."
NORMALISED = [(re.compile(r"\bon \d+ threads\b"), "on N threads")]


def examples(lines):
    """Each checked example as (line number of its marker, its block's lines unindented)."""
    found = []
    i = 0
    while i < len(lines):
        if lines[i].strip() != MARKER:
            i += 1
            continue
        start = i + 1
        i += 1
        while i < len(lines) and not lines[i].strip():
            i += 1
        block = []
        while i < len(lines) and (lines[i].startswith("    ") or not lines[i].strip()):
            block.append(lines[i][4:])
            i += 1
        while block and not block[-1].strip():
            block.pop()
        found.append((start, block))
    return found


def steps(block):
    """The block's commands, each with the lines it is shown to print."""
    result = []
    i = 0
    while i < len(block):
        line = block[i]
        if not line.startswith("$ "):
            raise ValueError("expected a '$ ' command line, got: " + line)
        command = line[2:]
        while command.rstrip().endswith(("\\", "|")) and i + 1 < len(block):
            i += 1
            command = command.rstrip() + "\n" + block[i].strip()
        i += 1
        shown = []
        while i < len(block) and not block[i].startswith("$ "):
            shown.append(block[i])
            i += 1
        result.append((command, shown))
    return result


def normalised(line):
    for pattern, text in NORMALISED:
        line = pattern.sub(text, line)
    return line.rstrip()


def matches(shown, printed):
    """Whether the printed lines are the shown ones, each "..." standing for any lines."""
    parts = [[]]
    for line in shown:
        if line.strip() == ELLIPSIS:
            parts.append([])
        else:
            parts[-1].append(normalised(line))
    printed = [normalised(line) for line in printed]
    at = 0
    for k, part in enumerate(parts):
        first, last = k == 0, k == len(parts) - 1
        if first and last:
            return printed == part
        if first:
            if printed[: len(part)] != part:
                return False
            at = len(part)
            continue
        if last:
            return len(printed) - len(part) >= at and printed[len(printed) - len(part):] == part
        found = next((j for j in range(at, len(printed) - len(part) + 1)
                      if printed[j:j + len(part)] == part), None)
        if found is None:
            return False
        at = found + len(part)
    return True


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    program, readme = os.path.abspath(sys.argv[1]), sys.argv[2]
    with open(readme, encoding="utf-8") as file:
        lines = file.read().splitlines()
    found = examples(lines)
    if not found:
        print("no checked example in " + readme)
        return 1
    failures = 0
    with tempfile.TemporaryDirectory(prefix="pellucine-readme-") as scratch:
        tools = os.path.join(scratch, "bin")
        os.mkdir(tools)
        os.symlink(program, os.path.join(tools, "pellucine-cli"))
        environment = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""),
                           LC_ALL="C.UTF-8")
        for number, block in found:
            folder = tempfile.mkdtemp(dir=scratch)
            for command, shown in steps(block):
                run = subprocess.run(["bash", "-c", command], cwd=folder, env=environment,
                                     capture_output=True, text=True, timeout=120)
                printed = (run.stderr + run.stdout).splitlines()
                if run.returncode != 0:
                    failures += 1
                    print("README line %d: '%s' exited with %d"
                          % (number, command.splitlines()[0], run.returncode))
                elif not matches(shown, printed):
                    failures += 1
                    print("README line %d: '%s' printed:" % (number, command.splitlines()[0]))
                    print("\n".join("    " + line for line in printed))
                    print("  where the README shows:")
                    print("\n".join("    " + line for line in shown))
    print("%d checked examples, %d differ" % (len(found), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
