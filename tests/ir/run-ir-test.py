#!/usr/bin/env python3
"""Runs one text test file (or several) through the driver and checks the result.

A test file carries its commands on `// RUN:` lines and its expectations beside the input:

  // RUN: tavrel-ir %s
  // RUN: tavrel-ir %s --generic | check GEN
  // RUN: not tavrel-ir %s --canonicalize 2>&1 | check ERR
  // RUN: tavrel-ir %s --split-input-file --verify-diagnostics

A RUN line is a pipeline of driver calls (`%s` is the test file, `-` reads the previous stage),
optionally prefixed by `not` (the last call must then fail), optionally merging standard error into
the output (`2>&1`), and optionally ending in `| check PREFIX`. `%t` is a scratch directory of the
file, shared by its RUN lines. A stage may redirect its own streams: `<PATH` reads standard input
from PATH, `>PATH` writes standard output there, `<&-` and `>&-` run it with the stream closed. The output is checked against the
file's PREFIX lines (`CHECK` when no `| check` is given and the file has CHECK lines):

  // CHECK: text          the text occurs on some later line
  // CHECK-NEXT: text     ... on the line right after the previous match
  // CHECK-SAME: text     ... on the previous match's line, after it
  // CHECK-EMPTY:         the next line is empty
  // CHECK-NOT: text      the text occurs nowhere between the surrounding matches
  // CHECK-LABEL: text    like CHECK, and the checks between two labels stay between them

Text matches as a substring after trimming; `{{regex}}` embeds a regular expression.
With `--verify-diagnostics` the driver itself checks the `expected-error` annotations.

Round trips: every run that succeeds and prints IR is printed, parsed and printed again, in the form
it was printed in and in the generic form, and each second print must equal the first; it is also
written as bytecode at versions 6 and 5 and read back, which must give the same text; and when
the run canonicalized, canonicalizing its output again must change nothing. The list
ROUND_TRIPS holds these checks; later formats add an entry there. Each structured op must also
keep its indexing maps: the maps the run's ops answer (`--test-brivel-maps` added to its last
stage) must be those of the ops read back from the printed text, from its generic form and from
its bytecode. A file may opt out with a line `// NO-ROUND-TRIP: reason`.

`--update` rewrites the CHECK lines of each file from the actual output of its RUN lines.
"""

import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile

SEPARATOR = "// -----"
CHECK_KINDS = ("LABEL", "NEXT", "SAME", "NOT", "EMPTY")
# Driver options that shape the printed text; they carry over into the round trips.
PRINT_OPTIONS = ("--generic", "--print-locations", "--split-input-file", "--no-verify",
                 "--allow-unregistered-dialect")
TIMEOUT_SECONDS = 120


class TestFailure(Exception):
    pass


# ----------------------------------------------------------------------------------------------
# RUN lines


class Stage:
    def __init__(self, args, stdin_path=None, stdout_path=None, close_stdin=False,
                 close_stdout=False):
        self.args = args  # driver arguments, without the program name
        self.stdin_path = stdin_path
        self.stdout_path = stdout_path
        self.close_stdin = close_stdin
        self.close_stdout = close_stdout


def split_redirections(words):
    """The stage's arguments and its stream redirections."""
    args, redirections = [], {}
    for word in words:
        if word == "<&-":
            redirections["close_stdin"] = True
        elif word == ">&-":
            redirections["close_stdout"] = True
        elif word.startswith("<") and len(word) > 1:
            redirections["stdin_path"] = word[1:]
        elif word.startswith(">") and len(word) > 1:
            redirections["stdout_path"] = word[1:]
        else:
            args.append(word)
    return args, redirections


class RunLine:
    def __init__(self, line_no, text, stages, expect_failure, merge_stderr, prefix):
        self.line_no = line_no
        self.text = text
        self.stages = stages
        self.expect_failure = expect_failure
        self.merge_stderr = merge_stderr
        self.prefix = prefix  # None: the default, decided by the file's contents

    def has_option(self, option):
        return any(option in stage.args for stage in self.stages)


def parse_run_lines(lines):
    runs = []
    pending = None
    for number, line in enumerate(lines, start=1):
        match = re.search(r"//\s*RUN:(.*)$", line)
        if not match:
            continue
        body = match.group(1).strip()
        if pending is not None:
            pending = (pending[0], pending[1] + " " + body)
        else:
            pending = (number, body)
        if pending[1].endswith("\\"):
            pending = (pending[0], pending[1][:-1].rstrip())
            continue
        runs.append(parse_run_line(*pending))
        pending = None
    return runs


def parse_run_line(line_no, text):
    parts = [p.strip() for p in text.split("|")]
    prefix = None
    if parts and parts[-1].split()[:1] == ["check"]:
        words = parts.pop().split()
        prefix = words[1] if len(words) > 1 else "CHECK"
    expect_failure = False
    merge_stderr = False
    stages = []
    for index, part in enumerate(parts):
        words = shlex.split(part)
        if index == 0 and words[:1] == ["not"]:
            expect_failure = True
            words = words[1:]
        if "2>&1" in words:
            words = [w for w in words if w != "2>&1"]
            merge_stderr = True
        if not words or words[0] != "tavrel-ir":
            raise TestFailure("line %d: a RUN stage must call tavrel-ir: %r" % (line_no, part))
        args, redirections = split_redirections(words[1:])
        stages.append(Stage(args, **redirections))
    if not stages:
        raise TestFailure("line %d: empty RUN line" % line_no)
    return RunLine(line_no, text, stages, expect_failure, merge_stderr, prefix)


# ----------------------------------------------------------------------------------------------
# Running the driver


class Result:
    def __init__(self, returncode, stdout, stderr):
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr


def call_tool(tool, args, stdin_text, stage=None, scratch=None):
    def expand(path):
        return path.replace("%t", scratch) if scratch else path

    streams = {}
    opened = []
    close = []
    if stage is not None and stage.stdin_path:
        # os.open: a directory is a valid standard input for the driver to refuse.
        streams["stdin"] = os.open(expand(stage.stdin_path), os.O_RDONLY)
        opened.append(streams["stdin"])
        stdin_text = None
    if stage is not None and stage.stdout_path:
        opened.append(open(expand(stage.stdout_path), "wb"))
        streams["stdout"] = opened[-1]
    if stage is not None and stage.close_stdin:
        close.append(0)
        stdin_text = None
    if stage is not None and stage.close_stdout:
        close.append(1)

    def close_streams():
        for fd in close:
            os.close(fd)

    try:
        if streams or close:
            proc = subprocess.run([tool] + args, input=None if "stdin" in streams else
                                  (stdin_text.encode() if stdin_text is not None else None),
                                  stdin=streams.get("stdin"),
                                  stdout=streams.get("stdout", subprocess.PIPE),
                                  stderr=subprocess.PIPE, timeout=TIMEOUT_SECONDS,
                                  preexec_fn=close_streams if close else None)
            stdout = (proc.stdout or b"").decode(errors="replace")
            return Result(proc.returncode, stdout, proc.stderr.decode(errors="replace"))
        proc = subprocess.run([tool] + args, input=stdin_text, capture_output=True, text=True,
                              timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        raise TestFailure("timeout: %s %s" % (tool, " ".join(args)))
    except OSError as error:
        raise TestFailure("cannot run %s: %s" % (tool, error))
    finally:
        for handle in opened:
            if isinstance(handle, int):
                os.close(handle)
            else:
                handle.close()
    return Result(proc.returncode, proc.stdout, proc.stderr)


def execute(tool, path, run, scratch=None):
    text = None
    result = None
    stderr_all = ""
    for index, stage in enumerate(run.stages):
        args = [path if a == "%s" else a for a in stage.args]
        if scratch:
            args = [a.replace("%t", scratch) for a in args]
        result = call_tool(tool, args, text, stage, scratch)
        stderr_all += result.stderr
        last = index == len(run.stages) - 1
        if not last and result.returncode != 0:
            raise TestFailure("RUN line %d: stage %d failed (exit %d):\n%s" %
                              (run.line_no, index + 1, result.returncode, result.stderr))
        text = result.stdout
    output = result.stdout + (stderr_all if run.merge_stderr else "")
    if run.expect_failure and result.returncode == 0:
        raise TestFailure("RUN line %d: expected the driver to fail, but it succeeded" %
                          run.line_no)
    if not run.expect_failure and result.returncode != 0:
        raise TestFailure("RUN line %d: driver failed (exit %d):\n%s" %
                          (run.line_no, result.returncode, stderr_all))
    return result, output


# ----------------------------------------------------------------------------------------------
# Line checks


class Check:
    def __init__(self, kind, pattern, line_no):
        self.kind = kind  # "", "LABEL", "NEXT", "NOT", "EMPTY"
        self.pattern = pattern
        self.line_no = line_no
        self.regex = compile_pattern(pattern)


def compile_pattern(pattern):
    out = []
    pos = 0
    while pos < len(pattern):
        start = pattern.find("{{", pos)
        if start < 0:
            out.append(re.escape(pattern[pos:]))
            break
        end = pattern.find("}}", start + 2)
        if end < 0:
            raise TestFailure("unterminated {{ in pattern %r" % pattern)
        out.append(re.escape(pattern[pos:start]))
        out.append("(?:" + pattern[start + 2:end] + ")")
        pos = end + 2
    return re.compile("".join(out))


def collect_checks(lines, prefix):
    checks = []
    regex = re.compile(r"//\s*" + re.escape(prefix) + r"(?:-(LABEL|NEXT|SAME|NOT|EMPTY))?:(.*)$")
    for number, line in enumerate(lines, start=1):
        match = regex.search(line)
        if match:
            checks.append(Check(match.group(1) or "", match.group(2).strip(), number))
    return checks


def file_prefixes(lines):
    prefixes = set()
    for line in lines:
        match = re.search(r"//\s*([A-Z][A-Z0-9_]*)(?:-(?:LABEL|NEXT|SAME|NOT|EMPTY))?:", line)
        if match and match.group(1) not in ("RUN", "NO-ROUND-TRIP"):
            prefixes.add(match.group(1))
    return prefixes


def check_output(output, checks, path):
    out_lines = output.split("\n")
    # Labels first: they cut the output into independent sections.
    bounds = []
    pos = 0
    for check in checks:
        if check.kind != "LABEL":
            continue
        found = find_line(out_lines, check, pos, len(out_lines))
        if found < 0:
            fail_check(path, check, out_lines, pos)
        bounds.append((check, found, check.regex.search(out_lines[found]).end()))
        pos = found + 1
    sections = []
    label_index = 0
    current = []
    start = 0
    for check in checks:
        if check.kind == "LABEL":
            sections.append((start, bounds[label_index][1], current))
            start = bounds[label_index][1] + 1
            current = []
            label_index += 1
            # A following NEXT is relative to the label's own line.
            current.append(("anchor", bounds[label_index - 1][1], bounds[label_index - 1][2]))
        else:
            current.append(check)
    sections.append((start, len(out_lines), current))
    for begin, end, items in sections:
        check_section(out_lines, begin, end, items, path)


def find_line(out_lines, check, begin, end):
    for index in range(begin, end):
        if check.regex.search(out_lines[index]):
            return index
    return -1


def check_section(out_lines, begin, end, items, path):
    last = None  # index of the last matched line
    last_col = 0  # where the last match ended on that line
    pos = begin
    pending_not = []
    for item in items:
        if isinstance(item, tuple):
            last = item[1]
            last_col = item[2]
            continue
        check = item
        if check.kind == "NOT":
            pending_not.append(check)
            continue
        if check.kind == "SAME":
            if last is None:
                raise TestFailure("%s:%d: CHECK-SAME without a previous match" %
                                  (path, check.line_no))
            match = check.regex.search(out_lines[last], last_col)
            if not match:
                fail_check(path, check, out_lines, last, exact=True)
            last_col = match.end()
            continue
        if check.kind in ("NEXT", "EMPTY"):
            target = (last + 1) if last is not None else pos
            if target >= end:
                fail_check(path, check, out_lines, target)
            match = None if check.kind == "EMPTY" else check.regex.search(out_lines[target])
            ok = (out_lines[target].strip() == "") if check.kind == "EMPTY" else bool(match)
            if not ok:
                fail_check(path, check, out_lines, target, exact=True)
            found = target
        else:
            found = find_line(out_lines, check, pos, end)
            if found < 0:
                fail_check(path, check, out_lines, pos)
            match = check.regex.search(out_lines[found])
        verify_nots(out_lines, pending_not, pos, found, path)
        pending_not = []
        last = found
        last_col = match.end() if match else 0
        pos = found + 1
    verify_nots(out_lines, pending_not, pos, end, path)


def verify_nots(out_lines, nots, begin, end, path):
    for check in nots:
        for index in range(begin, end):
            if check.regex.search(out_lines[index]):
                raise TestFailure("%s:%d: CHECK-NOT pattern %r found on output line %d:\n  %s" %
                                  (path, check.line_no, check.pattern, index + 1, out_lines[index]))


def fail_check(path, check, out_lines, pos, exact=False):
    where = "on output line %d" % (pos + 1) if exact else "from output line %d on" % (pos + 1)
    context = "\n".join("  %4d | %s" % (i + 1, out_lines[i])
                        for i in range(max(0, pos - 2), min(len(out_lines), pos + 6)))
    kind = "CHECK" + ("-" + check.kind if check.kind else "")
    raise TestFailure("%s:%d: %s pattern %r not matched %s\n%s" %
                      (path, check.line_no, kind, check.pattern, where, context))


# ----------------------------------------------------------------------------------------------
# Round trips


def print_options(run):
    """The options of the last stage that shape the printed text."""
    last = run.stages[-1].args
    return [option for option in PRINT_OPTIONS if option in last]


def text_round_trip(tool, run, printed):
    """Parse what was printed, print it again in the same form: the text must not change."""
    options = print_options(run)
    again = call_tool(tool, options + ["-"], printed)
    expect_same(printed, again, "reprinting the output (%s)" % " ".join(options or ["custom"]))


def generic_round_trip(tool, run, printed):
    """Print the output generically, parse that and print it generically again; then print it
    in the custom form, which must give the first output back."""
    options = [o for o in print_options(run) if o != "--generic"]
    generic = call_tool(tool, options + ["--generic", "-"], printed)
    if generic.returncode != 0:
        raise TestFailure("round trip: the generic print failed:\n" + generic.stderr)
    again = call_tool(tool, options + ["--generic", "-"], generic.stdout)
    expect_same(generic.stdout, again, "reprinting the generic form")
    if "--generic" not in run.stages[-1].args:
        custom = call_tool(tool, options + ["-"], generic.stdout)
        expect_same(printed, custom, "printing the generic form in the custom form")


def bytecode_round_trip(tool, run, printed):
    """Write what was printed as bytecode at each supported version and read it back: the text
    must come back unchanged. Chunks of a split file go through one by one."""
    options = [o for o in print_options(run) if o != "--split-input-file"]
    read_options = [o for o in options if o in ("--allow-unregistered-dialect", "--no-verify")]
    chunks = printed.split(SEPARATOR + "\n") if run.has_option("--split-input-file") else [printed]
    for version in (6, 5):
        for chunk in chunks:
            if not chunk.strip():
                continue
            what = "bytecode version %d" % version
            try:
                written = subprocess.run(
                    [tool] + read_options + ["--emit-bytecode", "--bytecode-version=%d" % version,
                                             "-"],
                    input=chunk.encode("utf-8"), capture_output=True, timeout=TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                raise TestFailure("timeout: writing %s" % what)
            if written.returncode != 0:
                raise TestFailure("round trip: writing %s failed:\n%s" %
                                  (what, written.stderr.decode("utf-8", "replace")))
            try:
                back = subprocess.run([tool] + options + ["-"], input=written.stdout,
                                      capture_output=True, timeout=TIMEOUT_SECONDS)
            except subprocess.TimeoutExpired:
                raise TestFailure("timeout: reading %s" % what)
            expect_same(chunk, Result(back.returncode, back.stdout.decode("utf-8", "replace"),
                                      back.stderr.decode("utf-8", "replace")),
                        "reading back " + what)


def canonicalize_fixed_point(tool, run, printed):
    """Canonicalization reaches a fixed point: running it again on its output changes nothing."""
    if not any("--canonicalize" in stage.args for stage in run.stages):
        return
    options = [o for o in print_options(run) if o != "--split-input-file"]
    chunks = printed.split(SEPARATOR + "\n") if run.has_option("--split-input-file") else [printed]
    for chunk in chunks:
        if chunk.strip():
            again = call_tool(tool, options + ["--canonicalize", "-"], chunk)
            expect_same(chunk, again, "canonicalizing the output again")


ROUND_TRIPS = [text_round_trip, generic_round_trip, bytecode_round_trip, canonicalize_fixed_point]


MAPS_OPTION = "--test-brivel-maps"
MAPS_REMARK = ": remark: maps="


def maps_in(stderr):
    """The maps of each structured op, in IR order, from the remarks of MAPS_OPTION."""
    return [line.split(MAPS_REMARK, 1)[1] for line in stderr.splitlines() if MAPS_REMARK in line]


def read_maps(tool, options, stdin, what):
    """The maps of the structured ops that the driver reads from `stdin` (text or bytes)."""
    binary = isinstance(stdin, bytes)
    try:
        proc = subprocess.run([tool] + options + [MAPS_OPTION, "-"], input=stdin,
                              capture_output=True, text=not binary, timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        raise TestFailure("timeout: reading the maps of %s" % what)
    stderr = proc.stderr.decode("utf-8", "replace") if binary else proc.stderr
    if proc.returncode != 0:
        raise TestFailure("round trip: reading the maps of %s failed:\n%s" % (what, stderr))
    return maps_in(stderr)


def expect_same_maps(before, after, what):
    if before == after:
        return
    for index, (first, second) in enumerate(zip(before, after)):
        if first != second:
            raise TestFailure("round trip: %s changed the indexing maps of structured op #%d:\n"
                              "  before: %s\n  after:  %s" % (what, index, first, second))
    raise TestFailure("round trip: %s has %d structured ops with maps instead of %d" %
                      (what, len(after), len(before)))


def check_maps_kept(tool, path, run, printed, scratch):
    """The maps of every structured op as the run had them, against those read back from the
    printed text, its generic form and its bytecode at each version."""
    last = run.stages[-1]
    if "--emit-bytecode" in last.args:
        return
    # After every transformation of the stage, and before a `--` that ends the options.
    args = list(last.args)
    args.insert(args.index("--") if "--" in args else len(args), MAPS_OPTION)
    queried = RunLine(run.line_no, run.text, run.stages[:-1] + [
        Stage(args, last.stdin_path, None, last.close_stdin, False)],
        run.expect_failure, False, run.prefix)
    result, _ = execute(tool, path, queried, scratch)
    before = maps_in(result.stderr)
    if not before:
        return
    options = [o for o in print_options(run) if o != "--generic"]
    expect_same_maps(before, read_maps(tool, options, printed, "the printed text"),
                     "reading the printed text")
    generic = call_tool(tool, options + ["--generic", "-"], printed)
    if generic.returncode != 0:
        raise TestFailure("round trip: the generic print failed:\n" + generic.stderr)
    expect_same_maps(before, read_maps(tool, options, generic.stdout, "the generic form"),
                     "reading the generic form")
    read_options = [o for o in options if o in ("--allow-unregistered-dialect", "--no-verify")]
    chunks = printed.split(SEPARATOR + "\n") if run.has_option("--split-input-file") else [printed]
    for version in (6, 5):
        what = "bytecode version %d" % version
        after = []
        for chunk in chunks:
            if not chunk.strip():
                continue
            written = subprocess.run(
                [tool] + read_options + ["--emit-bytecode", "--bytecode-version=%d" % version, "-"],
                input=chunk.encode("utf-8"), capture_output=True, timeout=TIMEOUT_SECONDS)
            if written.returncode != 0:
                raise TestFailure("round trip: writing %s failed:\n%s" %
                                  (what, written.stderr.decode("utf-8", "replace")))
            after += read_maps(tool, read_options, written.stdout, what)
        expect_same_maps(before, after, "reading back " + what)


def expect_same(expected, result, what):
    if result.returncode != 0:
        raise TestFailure("round trip: %s failed (exit %d):\n%s" %
                          (what, result.returncode, result.stderr))
    if result.stdout != expected:
        import difflib
        diff = "".join(difflib.unified_diff(expected.splitlines(True),
                                            result.stdout.splitlines(True),
                                            "first print", "second print"))
        raise TestFailure("round trip: %s changed the text:\n%s" % (what, diff))


def prints_ir(run, result):
    # Error tests (expected diagnostics) print only what did not fail.
    return (not run.expect_failure and not run.merge_stderr and result.returncode == 0 and
            result.stdout.strip() != "" and not run.has_option("--help") and not run.has_option("--version") and
            not run.has_option("--verify-diagnostics"))


# ----------------------------------------------------------------------------------------------
# Driving one file


def read_lines(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read().split("\n")


def run_file(tool, path):
    lines = read_lines(path)
    runs = parse_run_lines(lines)
    if not runs:
        raise TestFailure("%s: no RUN line" % path)
    round_trip = not any("NO-ROUND-TRIP:" in line for line in lines)
    has_default_checks = "CHECK" in file_prefixes(lines)
    with tempfile.TemporaryDirectory(prefix="ir-test-") as scratch:
        run_lines_of_file(tool, path, lines, runs, round_trip, has_default_checks, scratch)


def run_lines_of_file(tool, path, lines, runs, round_trip, has_default_checks, scratch):
    for run in runs:
        result, output = execute(tool, path, run, scratch)
        prefix = run.prefix or ("CHECK" if has_default_checks else None)
        if prefix:
            checks = collect_checks(lines, prefix)
            if not checks:
                raise TestFailure("%s: RUN line %d checks prefix %s, but the file has no %s lines"
                                  % (path, run.line_no, prefix, prefix))
            check_output(output, checks, path)
        if round_trip and prints_ir(run, result):
            for step in ROUND_TRIPS:
                step(tool, run, result.stdout)
            check_maps_kept(tool, path, run, result.stdout, scratch)


# ----------------------------------------------------------------------------------------------
# Rewriting expectations


def escape_check_text(text):
    return text.replace("{{", "{{[{][{]}}")


def update_file(tool, path):
    lines = read_lines(path)
    runs = parse_run_lines(lines)
    has_default_checks = "CHECK" in file_prefixes(lines)
    outputs = {}
    with tempfile.TemporaryDirectory(prefix="ir-test-") as scratch:
        for run in runs:
            if run.has_option("--verify-diagnostics") and run.prefix is None:
                continue
            prefix = run.prefix or "CHECK"
            if run.prefix is None and not has_default_checks and len(runs) > 1 and outputs:
                continue
            _, output = execute(tool, path, run, scratch)
            outputs.setdefault(prefix, (run, output))
    if not outputs:
        return False
    prefix_regex = re.compile(r"^\s*//\s*(" + "|".join(re.escape(p) for p in outputs) +
                              r")(?:-(?:LABEL|NEXT|SAME|NOT|EMPTY))?:")
    kept = [line for line in lines if not prefix_regex.search(line)]
    split = any(run.has_option("--split-input-file") for run, _ in outputs.values())
    # The input chunks (lines of the file cut at separators) receive the matching output chunks.
    chunk_starts = [0] + [i + 1 for i, line in enumerate(kept) if line.strip() == SEPARATOR]
    insert = {}
    for prefix, (run, output) in outputs.items():
        out_chunks = split_output(output) if split else [output.rstrip("\n").split("\n")]
        for index, chunk in enumerate(out_chunks):
            at = chunk_starts[index] if index < len(chunk_starts) else len(kept)
            if index == 0:
                at = after_header(kept)
            insert.setdefault(at, []).extend(check_lines(prefix, chunk))
    result = []
    for index, line in enumerate(kept + [None]):
        if index in insert:
            result.extend(insert[index])
        if line is not None:
            result.append(line)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write("\n".join(result))
    return True


def split_output(output):
    chunks = [[]]
    for line in output.rstrip("\n").split("\n"):
        if line.strip() == SEPARATOR:
            chunks.append([])
        else:
            chunks[-1].append(line)
    return chunks


def after_header(lines):
    """The index after the last RUN (or NO-ROUND-TRIP) line of the first chunk."""
    last = -1
    for index, line in enumerate(lines):
        if line.strip() == SEPARATOR:
            break
        if re.search(r"//\s*(RUN|NO-ROUND-TRIP):", line):
            last = index
    return last + 1


def check_lines(prefix, chunk):
    out = []
    first = True
    for line in chunk:
        text = line.rstrip()
        if first:
            out.append("// %s: %s" % (prefix, escape_check_text(text.strip())) if text.strip()
                       else "// %s-EMPTY:" % prefix)
            first = False
        elif text.strip() == "":
            out.append("// %s-EMPTY:" % prefix)
        else:
            out.append("// %s-NEXT: %s" % (prefix, escape_check_text(text.strip())))
    return out


def main():
    parser = argparse.ArgumentParser(description="Run text tests through tavrel-ir.")
    parser.add_argument("--tool", required=True, help="path of the tavrel-ir driver")
    parser.add_argument("--update", action="store_true",
                        help="rewrite the CHECK lines of each file from the actual output")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    failures = 0
    for path in args.files:
        try:
            if args.update:
                if update_file(tool, path):
                    print("updated %s" % path)
            else:
                run_file(tool, path)
        except TestFailure as error:
            failures += 1
            print("FAIL %s\n%s" % (path, error), file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
