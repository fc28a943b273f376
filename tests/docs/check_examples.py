#!/usr/bin/env python3
"""Runs every example of the user's guide or of the manual page with the
built program.

    check_examples.py TURVEK SOURCE_DIR README.md|docs/turvek.1 [--only KIND]

With --only, only the blocks of that kind are checked.

Each example block carries a marker that says what it is: in README.md a line

    <!-- example: KIND OPTION... -->

before an indented code block, in docs/turvek.1 a comment line

    .\\" example: KIND OPTION...

before the .EX of the block (.RS and .PP may stand between). A code block
without a marker fails the check, so that no new example goes untested.

The examples run in one scratch folder that starts as a copy of examples/.
First every block with file=NAME is written there as NAME (SPECMAP blocks
shown in two halves of 40 columns are joined first); then the blocks are
checked in the order of the document. A run passes when it exits with 0,
writes nothing to standard error but the run's summary, and prints no "Error:" line, nor a
"Warning:" line unless its block says warnings-allowed.

Kinds and their options:
  run-description  run as it stands. same-as=PATH: the block is also exactly
                   the file PATH of the source tree.
  rules            the rule file, run on the data file data=NAME (default
                   modern.txt) of format format=FMT (default tab). same-as as
                   above.
  FORMAT           a file of the format FORMAT that serves as raw data and
                   meta data (specmap, napd-ascii), loaded so for a modern
                   and a fossil data base. SPECMAP cards may be shown in
                   halves: half=left|right: columns 1-40 or 41-80 of the
                   cards; skip=N: the first N lines are a column ruler.
  FORMAT-data      a raw data file of FORMAT (tab-data), loaded as a modern
                   and a fossil data base with the FORMAT-meta block whose
                   data= names it. aligned: the fields are shown aligned
                   with blanks (two or more blanks stand for one tab).
  FORMAT-meta      a meta data file of the FORMAT-data block data=NAME.
                   aligned as above.
                   The formats are the rows of the format table
                   (src/database/formats.cpp), so a new format's examples
                   are checked without a change here.
  report NAME      the first lines of the report NAME that an earlier run
                   wrote. aligned as above.
  synopsis         command-line forms; each is run with every optional part
                   (its first alternative), with each other alternative in
                   turn, and with no optional part. PLACEHOLDER=VALUE fills a
                   placeholder.
  r, python        code that reads a report: run when Rscript, or Python with
                   pandas, is installed.
  r-package        code that uses the R package: run when TURVEK_R_PACKAGE
                   is set (R_LIBS then names the library that holds it).
  shell, text      commands for the shell, or other text; not checked.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

failures = []

FORMAT_TABLE = "src/database/formats.cpp"


def format_names(source):
    """The names of the rows of format_table() in the table's source: one row
    a line, its name first, as fuzz/CMakeLists.txt reads them too."""
    text = open(os.path.join(source, FORMAT_TABLE), encoding="utf-8").read()
    rows = re.search(r"format_table\(\) \{[^;]*;", text)
    names = re.findall(r'\{"([^"]+)"', rows.group(0)) if rows else []
    if not names:
        failures.append(f"{FORMAT_TABLE}: no rows of format_table() found")
    return names


def format_of(kind, formats):
    """(format, part) for a block of a format: part is "data" or "meta" for
    FORMAT-data and FORMAT-meta, "" for a file that serves as both; None for
    a kind that is no format."""
    for name in formats:
        for part in ("", "data", "meta"):
            if kind == (f"{name}-{part}" if part else name):
                return name, part
    return None


class Block:
    def __init__(self, where, marker, lines):
        self.where = where
        words = marker.split()
        self.kind = words[0] if words else ""
        self.args = [w for w in words[1:] if "=" not in w]
        self.options = dict(w.split("=", 1) for w in words[1:] if "=" in w)
        self.lines = lines

    def text(self):
        return "".join(line + "\n" for line in self.lines)

    def fail(self, reason):
        failures.append(f"{self.where} ({self.kind}): {reason}")


def readme_blocks(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks, i = [], 0
    while i < len(lines):
        marker = re.fullmatch(r"<!-- example: (.*) -->", lines[i])
        starts_code = lines[i].startswith("    ") and (i == 0 or lines[i - 1] == "")
        if starts_code:
            failures.append(f"{path}:{i + 1}: code block without an example marker")
        if not marker:
            i += 1
            continue
        where = f"{os.path.basename(path)}:{i + 1}"
        i += 1
        while i < len(lines) and lines[i] == "":
            i += 1
        body = []
        while i < len(lines) and (lines[i].startswith("    ") or lines[i] == ""):
            body.append(lines[i][4:])
            i += 1
        while body and body[-1] == "":
            body.pop()
        if not body:
            failures.append(f"{where}: example marker without a code block")
        blocks.append(Block(where, marker.group(1), body))
    return blocks


ROFF_ESCAPES = {"\\-": "-", "\\e": "\\", "\\&": "", "\\(aq": "'", "\\(dq": '"'}


def unescape_roff(line, where):
    out, i = [], 0
    while i < len(line):
        if line[i] != "\\":
            out.append(line[i])
            i += 1
            continue
        for escape, text in ROFF_ESCAPES.items():
            if line.startswith(escape, i):
                out.append(text)
                i += len(escape)
                break
        else:
            failures.append(f"{where}: escape {line[i:i + 4]!r} in an example; the check knows only "
                            + " ".join(ROFF_ESCAPES))
            return line
    return "".join(out)


def man_blocks(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    blocks, marker, i = [], None, 0
    name = os.path.basename(path)
    while i < len(lines):
        found = re.fullmatch(r'\.\\" example: (.*)', lines[i])
        if found:
            if marker:
                failures.append(f"{name}:{marker[1]}: example marker without its .EX")
            marker = (found.group(1), i + 1)
        elif lines[i] == ".EX":
            start = i + 1
            i += 1
            body = []
            while i < len(lines) and lines[i] != ".EE":
                if lines[i][:1] in (".", "'"):
                    failures.append(f"{name}:{i + 1}: request inside an example")
                body.append(unescape_roff(lines[i], f"{name}:{i + 1}"))
                i += 1
            if marker:
                blocks.append(Block(f"{name}:{marker[1]}", marker[0], body))
            else:
                failures.append(f"{name}:{start}: .EX without an example marker")
            marker = None
        elif marker and lines[i] not in (".RS 4", ".RS", ".PP"):
            failures.append(f"{name}:{marker[1]}: example marker not right before its .EX")
            marker = None
        i += 1
    return blocks


def aligned_to_tabs(lines):
    return ["\t".join(re.split(r" {2,}", line.rstrip())) if line.strip() else "" for line in lines]


def block_content(block):
    lines = block.lines
    if "aligned" in block.args:
        lines = aligned_to_tabs(lines)
    return lines[int(block.options.get("skip", "0")):]


def run(turvek, arguments, work, block, warnings_allowed=False):
    """Runs turvek in work; records a failure and returns None when the run fails."""
    done = subprocess.run([turvek] + arguments, cwd=work, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120)
    out = done.stdout.decode("utf-8", "replace")
    bad = [line for line in out.split("\n")
           if line.startswith("Error:") or (line.startswith("Warning:") and not warnings_allowed)]
    # Standard error holds at most the run's summary.
    err = done.stderr.decode("utf-8", "replace")
    if err and not err.startswith("Run of "):
        bad.append("standard error: " + err)
    if done.returncode != 0 or bad:
        block.fail(f"turvek {' '.join(arguments)} exited with {done.returncode}:\n"
                   + "\n".join(bad or out.split("\n")[-20:]) + done.stderr.decode("utf-8", "replace"))
        return None
    return out


def write_files(blocks, work):
    """Writes every block with file= into work; returns the names and their blocks."""
    files, halves = {}, {}
    for block in blocks:
        name = block.options.get("file")
        if not name:
            continue
        if "half" in block.options:
            halves.setdefault(name, {})[block.options["half"]] = block
            files.setdefault(name, block)
            continue
        files[name] = block
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in block_content(block)))
    for name, parts in halves.items():
        left = block_content(parts["left"]) if "left" in parts else []
        right = block_content(parts["right"]) if "right" in parts else []
        if "left" not in parts or "right" not in parts:
            files[name].fail(f"{name} needs a left and a right half")
        cards = []
        for k in range(max(len(left), len(right))):
            first = left[k] if k < len(left) else ""
            second = right[k] if k < len(right) else ""
            if len(first) > 40 or len(second) > 40:
                files[name].fail(f"line {k + 1} of a half of {name} is wider than 40 columns")
            cards.append(first.ljust(40) + second if second else first)
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write("".join(card + "\n" for card in cards))
    return files


def same_as(block, source):
    path = block.options.get("same-as")
    if path and open(os.path.join(source, path), encoding="utf-8").read() != block.text():
        block.fail(f"differs from {path}")


def check_format(turvek, block, fmt, work, blocks, count):
    """Loads a data file example, with its meta data, as a modern and a fossil data base."""
    name = block.options.get("file")
    if not name:
        block.fail("no file= option")
        return
    meta = name
    if block.kind == f"{fmt}-data":
        metas = [b.options.get("file") for b in blocks
                 if b.kind == f"{fmt}-meta" and b.options.get("data") == name]
        meta = metas[0] if metas else None
    entries = f"data {name} : {fmt}" + (f" meta {meta} : {fmt}" if meta else "")
    run_name = f"format-{count}.run"
    with open(os.path.join(work, run_name), "w", encoding="utf-8") as f:
        f.write(f"basis {{ {entries} }}\nsample {{ {entries} }}\n"
                f"report {{ name format-{count}.txt closest 1 meta all }}\nverbose\n")
    run(turvek, [run_name], work, block)


def check_rules(turvek, block, work, count):
    name = block.options.get("file") or f"rules-{count}.rules"
    if "file" not in block.options:
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write(block.text())
    data = block.options.get("data", "modern.txt")
    fmt = block.options.get("format", "tab")
    run_name = f"rules-{count}.run"
    with open(os.path.join(work, run_name), "w", encoding="utf-8") as f:
        f.write(f"basis {{ data {data} : {fmt} transform {name} }}\nverbose\n")
    run(turvek, [run_name], work, block, "warnings-allowed" in block.args)


def check_report(block, work):
    if not block.args:
        block.fail("no report file named")
        return
    path = os.path.join(work, block.args[0])
    if not os.path.exists(path):
        block.fail(f"no earlier run wrote {block.args[0]}")
        return
    report = open(path, encoding="utf-8").read().split("\n")
    shown = block_content(block)
    if report[:len(shown)] != shown:
        block.fail(f"is not the beginning of {block.args[0]}, which is:\n"
                   + "\n".join(report[:len(shown)]))


def synopsis_forms(line):
    """Expands one synopsis line into argument lists: every optional part,
    each other alternative in turn, and no optional part."""
    words = line.replace("[", " [ ").replace("]", " ] ").split()[1:]
    items, k = [], 0  # each item: list of alternatives, optional or not
    while k < len(words):
        if words[k] == "[":
            end = words.index("]", k)
            items.append((True, " ".join(words[k + 1:end]).split(" | ")))
            k = end + 1
        else:
            items.append((False, [words[k]]))
            k += 1
    # "a | b" at top level: alternatives of the whole line after the command.
    if any(w == "|" for o, alts in items if not o for w in alts):
        return [[w] for w in " ".join(w for o, alts in items for w in alts).split(" | ")]
    whole = [alts[0] for _, alts in items]
    forms = [whole]
    for n, (_, alts) in enumerate(items):
        forms += [whole[:n] + [alt] + whole[n + 1:] for alt in alts[1:]]
    forms.append([alts[0] for optional, alts in items if not optional])
    return [" ".join(form).split() for form in forms]


def check_synopsis(turvek, block, work):
    for line in block.lines:
        for form in synopsis_forms(line):
            arguments = [block.options.get(word, word) for word in form]
            run(turvek, arguments, work, block)


def check_reader(block, work, count):
    if block.kind == "r-package":
        command = shutil.which("Rscript") if os.environ.get("TURVEK_R_PACKAGE") else None
        suffix = ".R"
    elif block.kind == "r":
        command = shutil.which("Rscript")
        suffix = ".R"
    else:
        command = sys.executable
        suffix = ".py"
        if subprocess.run([command, "-c", "import pandas"], capture_output=True).returncode != 0:
            command = None
    if not command:
        print(f"{block.where}: {block.kind} not installed, not run")
        return
    script = f"reader-{count}{suffix}"
    with open(os.path.join(work, script), "w", encoding="utf-8") as f:
        f.write(block.text())
    done = subprocess.run([command, script], cwd=work, capture_output=True, timeout=300)
    if done.returncode != 0:
        block.fail(f"exited with {done.returncode}:\n" + done.stderr.decode("utf-8", "replace"))


def main():
    turvek, source, document = sys.argv[1], sys.argv[2], sys.argv[3]
    only = sys.argv[5] if len(sys.argv) > 5 and sys.argv[4] == "--only" else None
    turvek = os.path.abspath(turvek)
    path = os.path.join(source, document)
    blocks = man_blocks(path) if document.endswith(".1") else readme_blocks(path)
    if only:
        blocks = [block for block in blocks if block.kind == only]
    formats = format_names(source)
    work = tempfile.mkdtemp(prefix="turvek-examples-")
    try:
        examples = os.path.join(source, "examples")
        for name in os.listdir(examples):
            if not name.endswith("_report.txt"):
                shutil.copy(os.path.join(examples, name), work)
        write_files(blocks, work)
        joined = set()
        for count, block in enumerate(blocks, 1):
            same_as(block, source)
            if block.kind == "run-description":
                name = block.options.get("file") or f"example-{count}.run"
                if "file" not in block.options:
                    with open(os.path.join(work, name), "w", encoding="utf-8") as f:
                        f.write(block.text())
                run(turvek, [name], work, block, "warnings-allowed" in block.args)
            elif block.kind == "rules":
                check_rules(turvek, block, work, count)
            elif fmt_part := format_of(block.kind, formats):
                fmt, part = fmt_part
                if part == "meta":
                    data = block.options.get("data")
                    if not any(b.kind == f"{fmt}-data" and b.options.get("file") == data for b in blocks):
                        block.fail(f"data={data} names no {fmt}-data block")
                elif block.options.get("file") not in joined:
                    joined.add(block.options.get("file"))
                    check_format(turvek, block, fmt, work, blocks, count)
            elif block.kind == "report":
                check_report(block, work)
            elif block.kind == "synopsis":
                check_synopsis(turvek, block, work)
            elif block.kind in ("r", "r-package", "python"):
                check_reader(block, work, count)
            elif block.kind not in ("shell", "text"):
                block.fail("unknown kind of example")
    finally:
        shutil.rmtree(work)
    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(blocks)} examples in {document}, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
