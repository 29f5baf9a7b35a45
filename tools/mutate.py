#!/usr/bin/env python3
"""Mutation testing of the core, the host layer and the programs.

A table of operators makes small faults in the C++ sources (a flipped comparison, a literal moved
by one, a dropped call ...). Each mutant is applied alone to a worker's own copy of the tree, built
incrementally, and run through the test suite with a time limit: a failing test kills it, a mutant
that passes every test survives. The score, the survivors and their diffs go to a report.

Not part of the test command: a full run takes hours. Standard library only.

    tools/mutate.py --seed 1 --count 100          a sample
    tools/mutate.py --file common/core/screen.cpp every mutant of one file
    tools/mutate.py --list                        the mutants, counted, without running them
"""

import argparse
import bisect
import difflib
import hashlib
import json
import os
import queue
import random
import re
import resource
import shutil
import signal
import stat
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_FOLDERS = ["common/core", "common/host", "quotaline", "setup", "preview"]
EQUIVALENTS = "tools/mutants-equivalent.txt"
# The build's own gates and the installation check say nothing about behaviour a mutant can
# change, and each takes minutes.
EXCLUDED_TESTS = r"^(gates_.*|terminal_install)$"
EXCLUDED_NOTE = ("gates_* (the build's own gates: the host boundary in a scratch tree, the demo "
                 "build) and terminal_install (cmake --install and the installed programs); "
                 "the Debian package (tools/package.sh) is not a ctest test")

KILLED, SURVIVED, TIMED_OUT, NOT_BUILT, EQUIVALENT = (
    "killed", "survived", "timed out", "not built", "equivalent")

# ---------------------------------------------------------------------------------------------
# Lexing: just enough C++ to know code from comments, literals and directives.

IDENT_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
NUMBER_RE = re.compile(r"\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*")
PUNCTS = {
    3: {">>=", "<<=", "<=>", "->*", "..."},
    2: {"::", "->", "++", "--", "<<", ">>", "<=", ">=", "==", "!=", "&&", "||", "+=", "-=",
        "*=", "/=", "%=", "&=", "|=", "^=", ".*", "##"},
}
LITERAL_PREFIXES = {"u8", "u", "U", "L"}
RAW_PREFIXES = {"R", "u8R", "uR", "UR", "LR"}
SPACE = " \t\r\n\f\v"


class Token:
    __slots__ = ("kind", "text", "start", "end", "gap_before", "gap_after", "masked",
                 "context", "parent")

    def __init__(self, kind, text, start, end):
        self.kind, self.text, self.start, self.end = kind, text, start, end
        self.masked = False
        self.context = "decl"
        self.parent = -1


def lex_quoted(text, at):
    quote, i, n = text[at], at + 1, len(text)
    while i < n and text[i] != quote and text[i] != "\n":
        i += 2 if text[i] == "\\" else 1
    return min(i + 1, n)


def lex_raw(text, at):
    open_paren = text.find("(", at)
    delimiter = text[at + 1:open_paren]
    close = text.find(")" + delimiter + '"', open_paren)
    return len(text) if close < 0 else close + len(delimiter) + 2


def lex(text):
    tokens, i, n, line_start = [], 0, len(text), True
    while i < n:
        c = text[i]
        if c == "\n":
            line_start, i = True, i + 1
            continue
        if c in SPACE:
            i += 1
            continue
        if c == "\\" and text.startswith("\n", i + 1):
            i += 2
            continue
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        if text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            continue
        if line_start and c == "#":
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] != "\\":
                    break
                j = k + 1
            tokens.append(Token("directive", text[i:k], i, k))
            i = k
            continue
        line_start = False
        m = IDENT_RE.match(text, i)
        if m:
            word, j = m.group(), m.end()
            if j < n and text[j] == '"' and word in RAW_PREFIXES:
                end = lex_raw(text, j)
                tokens.append(Token("rawstring", text[i:end], i, end))
                i = end
                continue
            if j < n and text[j] in "\"'" and word in LITERAL_PREFIXES:
                end = lex_quoted(text, j)
                tokens.append(Token("string" if text[j] == '"' else "char", text[i:end], i, end))
                i = end
                continue
            tokens.append(Token("ident", word, i, j))
            i = j
            continue
        if c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            m = NUMBER_RE.match(text, i)
            tokens.append(Token("number", m.group(), i, m.end()))
            i = m.end()
            continue
        if c in "\"'":
            end = lex_quoted(text, i)
            tokens.append(Token("string" if c == '"' else "char", text[i:end], i, end))
            i = end
            continue
        size = next((s for s in (3, 2) if text[i:i + s] in PUNCTS[s]), 1)
        tokens.append(Token("punct", text[i:i + size], i, i + size))
        i += size
    for t in tokens:
        t.gap_before = t.start == 0 or text[t.start - 1] in SPACE
        t.gap_after = t.end >= n or text[t.end] in SPACE
    return tokens


def bracket_matches(tokens):
    """Index of the partner of every bracket; each token's innermost open parenthesis."""
    match, stack = {}, []
    for k, t in enumerate(tokens):
        t.parent = next((s for s in reversed(stack) if tokens[s].text == "("), -1)
        if t.kind != "punct":
            continue
        if t.text in "([{":
            stack.append(k)
        elif t.text in ")]}" and stack:
            opened = stack.pop()
            match[opened], match[k] = k, opened
    return match


def angle_end(tokens, k):
    """The token closing the `<` at k (a template parameter list)."""
    depth = 0
    for j in range(k, len(tokens)):
        t = tokens[j].text
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
        elif t == ">>":
            depth -= 2
        elif t in (";", "{"):
            return j
        if depth <= 0:
            return j
    return len(tokens) - 1


def mark_masked(tokens, match):
    """Tokens no operator may touch: compile-time checks, attributes, linkage, templates."""
    def mask(a, b):
        for j in range(a, min(b, len(tokens) - 1) + 1):
            tokens[j].masked = True

    for k, t in enumerate(tokens):
        nxt = tokens[k + 1] if k + 1 < len(tokens) else None
        if nxt is None:
            break
        if t.kind == "ident" and t.text in ("static_assert", "alignas") and nxt.text == "(":
            mask(k, match.get(k + 1, k + 1))
        elif t.text == "[" and nxt.text == "[":
            mask(k, match.get(k, k))
        elif t.kind == "ident" and t.text == "extern" and nxt.kind == "string":
            mask(k, k + 1)
        elif t.kind == "ident" and t.text == "template" and nxt.text == "<":
            mask(k, angle_end(tokens, k + 1))
        elif t.kind == "ident" and t.text == "operator":
            mask(k, k + 2)


CODE_OPENERS = {")", "]", "const", "noexcept", "override", "final", "mutable", "else", "do", "try"}


def mark_contexts(tokens):
    """Whether each token stands directly in a block of statements ("code")."""
    stack = []
    for k, t in enumerate(tokens):
        inner = stack[-1] if stack else "decl"
        t.context = inner
        if t.kind != "punct":
            continue
        if t.text == "{":
            before = tokens[k - 1].text if k else ""
            if before in CODE_OPENERS or (inner == "code" and before in (";", "{", "}", ":")):
                stack.append("code")
            else:
                stack.append("init" if inner != "decl" else "decl")
        elif t.text in "([":
            stack.append("paren")
        elif t.text in ")]}" and stack:
            stack.pop()


# ---------------------------------------------------------------------------------------------
# The operators.

RELATIONAL = {"<": ["<=", ">="], "<=": ["<", ">"], ">": [">=", "<="], ">=": [">", "<"]}
NOT_A_CALL = {
    "return", "throw", "delete", "new", "sizeof", "static_assert", "case", "default", "goto",
    "using", "typedef", "co_return", "co_await", "co_yield", "else", "do", "if", "while", "for",
    "switch", "break", "continue", "try", "catch", "static_cast", "reinterpret_cast",
    "const_cast", "dynamic_cast", "decltype", "alignof", "noexcept", "typeid", "operator",
    "template", "typename", "namespace", "struct", "class", "enum", "union", "public", "private",
    "protected", "friend", "virtual", "explicit", "inline", "static", "extern", "constexpr",
    "consteval", "constinit", "const", "volatile", "auto", "void", "int", "char", "bool", "long",
    "short", "unsigned", "signed", "float", "double", "mutable", "thread_local", "assert"}
SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "a": 7, "b": 8, "f": 12, "v": 11, "\\": 92,
                  "'": 39, '"': 34, "?": 63}


class Mutant:
    __slots__ = ("path", "line", "col", "op", "orig", "repl", "start", "end", "new")

    def __init__(self, path, line, col, op, start, end, orig, new):
        self.path, self.line, self.col, self.op = path, line, col, op
        self.start, self.end, self.new = start, end, new
        self.orig, self.repl = squeeze(orig), squeeze(new)

    def identity(self):
        # Backquotes never stand in C++ code, so the texts need no escaping.
        return "%s:%d:%d %s `%s` -> `%s`" % (self.path, self.line, self.col, self.op,
                                             self.orig, self.repl)

    def short_id(self):
        return hashlib.sha1(self.identity().encode()).hexdigest()[:8]

    def apply(self, text):
        return text[:self.start] + self.new + text[self.end:]


def squeeze(text):
    return re.sub(r"\s+", " ", text).strip()


def parse_integer(literal):
    """(prefix, value, digits width, suffix, upper) of an integer literal, or None."""
    body = literal.replace("'", "")
    m = re.fullmatch(r"(0[xX])([0-9a-fA-F]+)([uUlLzZ]*)", body)
    if m:
        digits = m.group(2)
        return m.group(1), int(digits, 16), len(digits), m.group(3), digits != digits.lower()
    m = re.fullmatch(r"(0[bB])([01]+)([uUlLzZ]*)", body)
    if m:
        return m.group(1), int(m.group(2), 2), len(m.group(2)), m.group(3), False
    m = re.fullmatch(r"(0|[1-9][0-9]*)([uUlLzZ]*)", body)
    if m:
        return "", int(m.group(1)), 0, m.group(2), False
    return None  # octal, floating point, user-defined


def format_integer(prefix, value, width, suffix, upper):
    if prefix in ("0x", "0X"):
        digits = "%0*x" % (width, value)
        return prefix + (digits.upper() if upper else digits) + suffix
    if prefix:
        return prefix + format(value, "0%db" % width) + suffix
    return str(value) + suffix


def literal_units(body):
    """The characters of a literal's body: (offset, length, kind, value) with kind plain/escape."""
    units, i = [], 0
    while i < len(body):
        if body[i] != "\\" or i + 1 >= len(body):
            units.append((i, 1, "plain", ord(body[i])))
            i += 1
            continue
        e = body[i + 1]
        if e == "x":
            m = re.match(r"[0-9a-fA-F]+", body[i + 2:])
            length = 2 + (len(m.group()) if m else 0)
            value = int(m.group(), 16) if m else 0
        elif e in "01234567":
            m = re.match(r"[0-7]{1,3}", body[i + 1:])
            length, value = 1 + len(m.group()), int(m.group(), 8)
        elif e in "uU":
            size = 4 if e == "u" else 8
            length, value = 2 + size, int(body[i + 2:i + 2 + size] or "0", 16)
        else:
            length, value = 2, SIMPLE_ESCAPES.get(e, ord(e))
        units.append((i, length, "escape", value))
        i += length
    return units


def char_text(value, quote, after=""):
    if 32 <= value < 127 and chr(value) not in ("\\", quote):
        return chr(value)
    if after and after in "0123456789abcdefABCDEF":
        return "\\%03o" % (value & 0xFF)  # a hex escape would swallow the digit after it
    return "\\x%02X" % (value & 0xFF)


def next_in(ch, first, count):
    return chr(ord(first) + (ord(ch) - ord(first) + 1) % count)


def string_mutants(t, text_at):
    """A text change in a string literal, and a colour change for each @Xbf code in it."""
    quote_at = t.text.index('"')
    body_start = t.start + quote_at + 1
    body = t.text[quote_at + 1:-1] if t.text.endswith('"') else t.text[quote_at + 1:]
    units = literal_units(body)
    in_code, out = set(), []
    for u in range(len(units) - 3):
        chars = [units[u + d] for d in range(4)]
        if all(c[2] == "plain" for c in chars) and chr(chars[0][3]) == "@" and \
                chr(chars[1][3]) in "Xx" and all(chr(c[3]) in "0123456789abcdefABCDEF"
                                                 for c in chars[2:]):
            in_code.update(range(u, u + 4))
            offset, _, _, value = chars[3]
            digit = chr(value)
            new = "%x" % ((int(digit, 16) + 1) % 16)
            out.append(("colour", body_start + offset, 1, new.upper() if digit.isupper() else new))

    def first(accept):
        return next((k for k, u in enumerate(units) if k not in in_code and accept(u)), None)

    def plain(pred):
        return lambda u: u[2] == "plain" and pred(chr(u[3]))

    k = first(plain(str.isalpha))
    if k is not None:
        ch = chr(units[k][3])
        new = next_in(ch, "a", 26) if ch.islower() else next_in(ch, "A", 26)
    else:
        k = first(plain(str.isdigit))
        if k is not None:
            new = next_in(chr(units[k][3]), "0", 10)
        else:
            k = first(plain(lambda ch: ch not in " \\\"" and 32 < ord(ch) < 127))
            if k is not None:
                new = char_text(ord(chr(units[k][3])) + 1, '"')
            else:
                k = first(lambda u: u[2] == "escape")
                if k is not None:
                    after = body[units[k][0] + units[k][1]:][:1]
                    new = char_text((units[k][3] + 1) & 0xFF, '"', after)
                else:
                    k = first(plain(lambda ch: ch == " "))
                    new = "."
    if k is None:  # the empty string
        out.append(("text", body_start, 0, "x"))
    else:
        out.append(("text", body_start + units[k][0], units[k][1], new))
    return out


def condition_span(tokens, match, open_at):
    """The condition inside if ( ... ) or while ( ... ): after an init-statement; none if it
    declares or assigns."""
    close = match.get(open_at)
    if close is None or close == open_at + 1:
        return None
    first, depth = open_at + 1, 0
    for j in range(open_at + 1, close):
        t = tokens[j].text
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
        elif depth == 0 and t == ";":
            first = j + 1
    for j in range(first, close):
        if tokens[j].text == "=" and tokens[j].parent == open_at:
            return None
    return (first, close - 1) if first < close else None


def statement_starts_at(tokens, match, k):
    """Whether a statement may begin at token k."""
    if tokens[k].context != "code":
        return False
    if k == 0:
        return False
    before = tokens[k - 1]
    if before.text in (";", "{", "}", "else", "do"):
        return True
    if before.text == ")":
        opened = match.get(k - 1)
        return opened is not None and opened > 0 and tokens[opened - 1].text in (
            "if", "while", "for")
    if before.text == ":":
        j = k - 2
        while j >= 0 and tokens[j].text not in (";", "{", "}"):
            if tokens[j].text in ("case", "default", "public", "private", "protected"):
                return True
            j -= 1
    return False


def call_statement_end(tokens, match, k):
    """The `;` of a statement made of one call (a.b->c(...)), or None."""
    t = tokens[k]
    if t.kind != "ident" or t.text in NOT_A_CALL:
        return None
    j, called = k + 1, False
    while j < len(tokens):
        x = tokens[j].text
        if x in (".", "->", "::") and j + 1 < len(tokens) and tokens[j + 1].kind == "ident":
            j, called = j + 2, False
        elif x == "(" and j in match:
            j, called = match[j] + 1, True
        elif x == "[" and j in match:
            j, called = match[j] + 1, False
        else:
            break
    if called and j < len(tokens) and tokens[j].text == ";":
        return j
    return None


def read_error_codes():
    try:
        with open(os.path.join(TOP, "common/core/error.h"), encoding="utf-8") as f:
            header = f.read()
    except OSError:
        return []
    m = re.search(r"enum\s+ErrorCode[^{]*\{([^}]*)\}", header)
    return re.findall(r"\b(k\w+)\s*=\s*\d+", m.group(1)) if m else []


def file_mutants(path, text, error_codes):
    tokens = [t for t in lex(text) if t.kind != "directive"]
    match = bracket_matches(tokens)
    mark_masked(tokens, match)
    mark_contexts(tokens)
    lines = [0] + [m.end() for m in re.finditer("\n", text)]
    next_code = {c: error_codes[(i + 1) % len(error_codes)] for i, c in enumerate(error_codes)}
    out, seen = [], set()

    def add(op, start, end, new):
        if (start, end, new) in seen or text[start:end] == new:
            return
        seen.add((start, end, new))
        line = bisect.bisect_right(lines, start)
        out.append(Mutant(path, line, start - lines[line - 1] + 1, op, start, end,
                          text[start:end], new))

    def binary(t):
        return t.gap_before and t.gap_after

    for k, t in enumerate(tokens):
        if t.masked:
            continue
        if t.kind == "punct":
            if t.text in RELATIONAL and binary(t):
                for new in RELATIONAL[t.text]:
                    add("relational", t.start, t.end, new)
            elif t.text in ("==", "!=") and binary(t):
                add("equality", t.start, t.end, "!=" if t.text == "==" else "==")
            elif t.text in ("&&", "||") and binary(t):
                add("logical", t.start, t.end, "||" if t.text == "&&" else "&&")
        elif t.kind == "number":
            parsed = parse_integer(t.text)
            if parsed is None:
                continue
            prefix, value, width, suffix, upper = parsed
            callee = tokens[t.parent - 1].text if t.parent > 0 else ""
            op = "colour" if re.search("Colou?r", callee) else "literal"
            for new_value in (value + 1, value - 1):
                if new_value >= 0:
                    add(op, t.start, t.end, format_integer(prefix, new_value, width, suffix,
                                                           upper))
        elif t.kind == "char":
            quote_at = t.text.index("'")
            units = literal_units(t.text[quote_at + 1:-1])
            if len(units) == 1:
                new = char_text((units[0][3] + 1) & 0xFF, "'")
                add("character", t.start, t.end, t.text[:quote_at + 1] + new + "'")
        elif t.kind == "string":
            # The whole literal is the mutant's text, so that its identity reads and stays put.
            for op, at, length, new in string_mutants(t, text):
                at -= t.start
                add(op, t.start, t.end, t.text[:at] + new + t.text[at + length:])
        elif t.kind == "ident":
            if t.text in ("true", "false"):
                add("boolean", t.start, t.end, "false" if t.text == "true" else "true")
            elif t.text in next_code and k + 1 < len(tokens) and tokens[k + 1].text != "=":
                add("error-code", t.start, t.end, next_code[t.text])
            elif t.text in ("if", "while") and k + 1 < len(tokens) and \
                    tokens[k + 1].text == "(":
                span = condition_span(tokens, match, k + 1)
                if span:
                    a, b = tokens[span[0]].start, tokens[span[1]].end
                    add("negate", a, b, "!(" + text[a:b] + ")")
            if statement_starts_at(tokens, match, k):
                end = call_statement_end(tokens, match, k)
                if end is not None and not any(tokens[j].masked for j in range(k, end + 1)):
                    add("call", t.start, tokens[end].end, ";")
    return out


def source_files():
    files = []
    for folder in SOURCE_FOLDERS:
        full = os.path.join(TOP, folder)
        if os.path.isdir(full):
            files += sorted(folder + "/" + name for name in os.listdir(full)
                            if name.endswith(".cpp"))
    return files


def read_source(path):
    with open(os.path.join(TOP, path), "rb") as f:
        return f.read().decode("utf-8", "surrogateescape")


def all_mutants():
    codes = read_error_codes()
    texts, mutants = {}, []
    for path in source_files():
        texts[path] = read_source(path)
        mutants += file_mutants(path, texts[path], codes)
    return texts, mutants


def folder_of(path):
    return next((f for f in SOURCE_FOLDERS if path.startswith(f + "/")), os.path.dirname(path))


# ---------------------------------------------------------------------------------------------
# The reviewed list of equivalent mutants: "IDENTITY -- reason", one a line.

EQUIVALENT_RE = re.compile(r"^(?P<id>\S+:\d+:\d+ \S+ `.*` -> `.*`)\s+--\s+(?P<why>\S.*)$")


def read_equivalents():
    entries, problems = {}, []
    path = os.path.join(TOP, EQUIVALENTS)
    if not os.path.exists(path):
        return entries, problems
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            m = EQUIVALENT_RE.match(line)
            if not m:
                problems.append("%s:%d: not IDENTITY -- reason: %s" % (EQUIVALENTS, number, line))
                continue
            entries[m.group("id")] = (number, m.group("why"))
    return entries, problems


# ---------------------------------------------------------------------------------------------
# Processes.

STOP = threading.Event()
PRINT_LOCK = threading.Lock()


def say(text):
    with PRINT_LOCK:
        print(text, file=sys.stderr, flush=True)


class Interrupted(Exception):
    pass


def kill_group(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass


# No test writes a file near this size; a mutant that has a program write on without end (a
# loop that never stops, a length never reached) would otherwise fill the disk that every
# worker and the journal share, and end the whole run.
LARGEST_TEST_FILE = 4 << 30


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LARGEST_TEST_FILE, LARGEST_TEST_FILE))


def kill_strays(folder):
    """Every process still running a program built in `folder`: a test that was ended, or a
    mutant that lets a program outlive its test (one started in a session of its own, out of the
    test's process group), would leave it running, on a core of its own, for the rest of the run."""
    prefix = os.path.realpath(folder) + os.sep
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink(os.path.join("/proc", entry, "exe"))
        except OSError:
            continue
        if exe.startswith(prefix):
            try:
                os.kill(int(entry), signal.SIGKILL)
            except OSError:
                pass


def run(argv, cwd=None, env=None, timeout=None, log=None):
    """Runs argv in a process group of its own; (returncode or None on timeout, output)."""
    with open(log or os.devnull, "w+b") as out:
        process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                   stderr=subprocess.STDOUT, start_new_session=True)
        deadline = None if timeout is None else time.monotonic() + timeout
        while process.poll() is None:
            if STOP.is_set():
                kill_group(process)
                raise Interrupted()
            if deadline is not None and time.monotonic() > deadline:
                kill_group(process)
                return None, ""
            time.sleep(0.02)
        if log:
            out.seek(0)
            return process.returncode, out.read().decode("utf-8", "replace")
        return process.returncode, ""


# ---------------------------------------------------------------------------------------------
# The suite, as ctest knows it, run binary by binary.

class TestGroup:
    """The tests of one binary (or one non-GoogleTest command) in one working folder."""

    def __init__(self, key, argv, cwd, names, whole, env):
        self.key, self.argv, self.cwd, self.names, self.whole = key, argv, cwd, names, whole
        self.env = env
        self.target = None
        self.gtest = names is not None

    def command(self, only=None, skip=()):
        if not self.gtest:
            return list(self.argv)
        positive = ":".join(only) if only else ("*" if self.whole else ":".join(self.names))
        pattern = positive + ("-" + ":".join(skip) if skip else "")
        return [self.argv[0], "--gtest_fail_fast", "--gtest_filter=" + pattern]


def suite_groups(build):
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, capture_output=True,
                             text=True, check=True)
    tests = json.loads(listing.stdout)["tests"]
    excluded = re.compile(EXCLUDED_TESTS)
    groups, per_binary_total, skipped = {}, {}, []
    for t in tests:
        command = t.get("command") or []
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        gtest = any(a.startswith("--gtest_filter=") for a in command[1:])
        if gtest:
            per_binary_total[command[0]] = per_binary_total.get(command[0], 0) + 1
        if excluded.search(t["name"]):
            skipped.append(t["name"])
            continue
        env = tuple(sorted(props.get("ENVIRONMENT", [])))
        cwd = props.get("WORKING_DIRECTORY", build)
        if gtest:
            key = os.path.relpath(command[0], build)
            group = groups.setdefault((key, cwd, env), TestGroup(key, command, cwd, [], False,
                                                                 env))
            group.names.append(t["name"])
        else:
            groups[(t["name"], cwd, env)] = TestGroup(t["name"], command, cwd, None, True, env)
    result = list(groups.values())
    for g in result:
        if g.gtest:
            g.whole = len(g.names) == per_binary_total[g.argv[0]]
    return result, skipped


GTEST_LINE = re.compile(r"^\[ +(RUN|OK|FAILED|SKIPPED) +\] (\S+?),?(?: \(|$| where)", re.M)


def gtest_outcome(output):
    """(names passed, names failed): a test that started and never ended counts as failed."""
    passed, failed, running = [], [], None
    for what, name in GTEST_LINE.findall(output):
        if "." not in name:
            continue
        if what == "RUN":
            running = name
        elif what == "OK":
            passed.append(name)
            running = None
        elif what == "SKIPPED":
            running = None  # after a failure, --gtest_fail_fast skips the rest
        elif name not in failed:
            failed.append(name)
            running = None
    if running and running not in failed:
        failed.append(running)
    return passed, failed


# ---------------------------------------------------------------------------------------------
# Workers: a copy of the tree, a build of it, one mutant at a time.

def tree_files():
    try:
        listing = subprocess.run(["git", "-C", TOP, "ls-files", "-z", "--cached", "--others",
                                  "--exclude-standard"], capture_output=True, check=True)
        names = [n for n in listing.stdout.decode("utf-8", "surrogateescape").split("\0") if n]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for root, dirs, files in os.walk(TOP):
            dirs[:] = [d for d in dirs if not d.startswith((".git", "build"))]
            names += [os.path.relpath(os.path.join(root, f), TOP) for f in files]
    return sorted(n for n in names if os.path.isfile(os.path.join(TOP, n))
                  and not n.startswith("build"))


def default_preset_variables():
    try:
        with open(os.path.join(TOP, "CMakePresets.json"), encoding="utf-8") as f:
            presets = {p["name"]: p for p in json.load(f).get("configurePresets", [])}
    except (OSError, ValueError, KeyError):
        return {}
    variables, name = {}, "default"
    chain = []
    while name in presets and name not in chain:
        chain.append(name)
        inherits = presets[name].get("inherits", [])
        name = inherits if isinstance(inherits, str) else (inherits[0] if inherits else None)
    for name in reversed(chain):
        for key, value in presets[name].get("cacheVariables", {}).items():
            variables[key] = value["value"] if isinstance(value, dict) else value
    return variables


def set_fresh_mtime(path):
    # Newer than anything built so far, whatever the file system's clock granularity.
    now = time.time_ns()
    os.utime(path, ns=(now, now))


class Worker:
    def __init__(self, number, work, options):
        self.number = number
        self.root = os.path.join(work, "worker-%d" % number)
        self.src = os.path.join(self.root, "src")
        self.build = os.path.join(self.root, "build")
        self.tmp = os.path.join(self.root, "tmp")
        self.logs = os.path.join(self.root, "logs")
        self.options = options
        self.groups = []
        self.env = dict(os.environ, TMPDIR=self.tmp, GTEST_COLOR="no")
        for name in ("GTEST_OUTPUT", "GTEST_FILTER", "GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS"):
            self.env.pop(name, None)
        self.nice = ["nice", "-n", "10"] if shutil.which("nice") else []

    # -- the tree and its build

    def sync(self, files):
        """Makes the copy hold the tree's files; a file already equal keeps its time stamp."""
        os.makedirs(self.src, exist_ok=True)
        wanted = set(files)
        for name in files:
            source, copy = os.path.join(TOP, name), os.path.join(self.src, name)
            with open(source, "rb") as f:
                data = f.read()
            try:
                with open(copy, "rb") as f:
                    same = f.read() == data
            except OSError:
                same = False
            if not same:
                os.makedirs(os.path.dirname(copy), exist_ok=True)
                with open(copy, "wb") as f:
                    f.write(data)
                set_fresh_mtime(copy)
            mode = os.stat(source).st_mode
            if stat.S_IMODE(os.stat(copy).st_mode) != stat.S_IMODE(mode):
                os.chmod(copy, stat.S_IMODE(mode))
        for root, _, names in os.walk(self.src):
            for n in names:
                rel = os.path.relpath(os.path.join(root, n), self.src)
                if rel not in wanted:
                    os.remove(os.path.join(root, n))

    def configure(self):
        query = os.path.join(self.build, ".cmake/api/v1/query/codemodel-v2")
        os.makedirs(os.path.dirname(query), exist_ok=True)
        open(query, "a").close()
        reply = os.path.join(self.build, ".cmake/api/v1/reply")
        if os.path.exists(os.path.join(self.build, "CMakeCache.txt")) and os.path.isdir(reply):
            return
        argv = ["cmake", "-S", self.src, "-B", self.build]
        if shutil.which("ninja"):
            argv += ["-G", "Ninja"]
        variables = default_preset_variables()
        variables["QUOTALINE_TESTS"] = "ON"
        argv += ["-D%s=%s" % item for item in sorted(variables.items())]
        code, output = run(argv, log=os.path.join(self.logs, "configure.log"))
        if code != 0:
            raise SystemExit("worker %d: cmake configure failed:\n%s" % (self.number, output))

    def build_targets(self, targets, log_name="build.log"):
        argv = self.nice + ["cmake", "--build", self.build, "-j", str(self.options.build_jobs)]
        if targets:
            argv += ["--target"] + sorted(targets)
        return run(argv, timeout=self.options.build_timeout,
                   log=os.path.join(self.logs, log_name))

    def prepare(self, files):
        for d in (self.root, self.tmp, self.logs):
            os.makedirs(d, exist_ok=True)
        self.sync(files)
        self.configure()
        self.model = BuildModel(self.build)
        code, output = self.build_targets(self.model.suite_targets() or None)
        if code != 0:
            raise SystemExit("worker %d: the unchanged tree does not build:\n%s"
                             % (self.number, output[-4000:]))
        self.groups, self.skipped = suite_groups(self.build)
        self.model.attach(self.groups)

    # -- running tests

    def clean_tmp(self):
        """After a test was killed: its programs, its tmux servers and its scratch folders."""
        kill_strays(self.build)
        tmux = shutil.which("tmux")
        for root, _, names in os.walk(self.tmp):
            for n in names:
                p = os.path.join(root, n)
                try:
                    if tmux and stat.S_ISSOCK(os.lstat(p).st_mode):
                        run([tmux, "-S", p, "kill-server"], timeout=10)
                except OSError:
                    pass
        for root, dirs, _ in os.walk(self.tmp):
            for d in dirs:
                try:
                    os.chmod(os.path.join(root, d), 0o700)
                except OSError:
                    pass
        shutil.rmtree(self.tmp, ignore_errors=True)
        os.makedirs(self.tmp, exist_ok=True)

    def start(self, group, argv, log):
        env = dict(self.env)
        for entry in group.env:
            key, _, value = entry.partition("=")
            env[key] = value
        out = open(log, "w+b")
        process = subprocess.Popen(argv, cwd=group.cwd, env=env, stdin=subprocess.DEVNULL,
                                   stdout=out, stderr=subprocess.STDOUT, start_new_session=True,
                                   preexec_fn=limit_file_size)
        return process, out

    def run_one(self, group, argv, limit, log):
        process, out = self.start(group, argv, log)
        deadline = time.monotonic() + limit
        try:
            while process.poll() is None:
                if STOP.is_set():
                    kill_group(process)
                    raise Interrupted()
                if time.monotonic() > deadline:
                    kill_group(process)
                    self.clean_tmp()
                    return None, ""
                time.sleep(0.02)
            out.seek(0)
            return process.returncode, out.read().decode("utf-8", "replace")
        finally:
            out.close()

    def limit_for(self, group, times):
        if group.key not in times:
            return 300.0
        return max(30.0, 10 * times[group.key])

    def run_groups(self, groups, deadline, times, parallel, flaky):
        """Runs the groups, `parallel` at once, until one fails for good.

        Returns (outcome, detail): outcome is "pass", "fail" (detail names the test) or
        "timeout". A failing test is run again alone; one that then passes is noted as flaky,
        and the rest of its binary is run again without it."""
        pending = [(g, ()) for g in groups]
        running = []
        ran = 0
        try:
            while pending or running:
                while pending and len(running) < parallel:
                    group, skip = pending.pop(0)
                    log = os.path.join(self.logs, "test-%d.log" % (ran % 64))
                    ran += 1
                    process, out = self.start(group, group.command(skip=skip), log)
                    limit = min(self.limit_for(group, times), deadline - time.monotonic())
                    running.append((group, skip, process, out, time.monotonic() + limit))
                time.sleep(0.02)
                if STOP.is_set():
                    raise Interrupted()
                for entry in list(running):
                    group, skip, process, out, until = entry
                    code = process.poll()
                    if code is None:
                        if time.monotonic() > until:
                            return "timeout", group.key
                        continue
                    running.remove(entry)
                    out.seek(0)
                    output = out.read().decode("utf-8", "replace")
                    out.close()
                    if code == 0:
                        continue
                    passed, failed = gtest_outcome(output) if group.gtest else ([], [])
                    verdict = self.confirm(group, failed, deadline, times)
                    if verdict != "flaky":
                        return verdict, "%s %s" % (group.key, " ".join(failed[:3])) \
                            if verdict == "fail" else group.key
                    flaky.extend(failed)
                    rest = tuple(skip) + tuple(passed) + tuple(failed)
                    pending.insert(0, (group, rest))
            return "pass", ""
        finally:
            for group, skip, process, out, until in running:
                kill_group(process)
                out.close()
            if running:
                self.clean_tmp()

    def confirm(self, group, failed, deadline, times):
        """A failure stands when each failing test fails again alone."""
        if not group.gtest or not failed:
            return "fail"  # a crash outside any test, or a plain command: no second chance
        for _ in range(self.options.confirm):
            limit = min(self.limit_for(group, times), deadline - time.monotonic())
            if limit <= 0:
                return "timeout"
            code, output = self.run_one(group, group.command(only=failed), limit,
                                        os.path.join(self.logs, "confirm.log"))
            if code is None:
                return "timeout"
            if code == 0:
                return "flaky"
        return "fail"

    def baseline(self):
        """The unchanged suite must pass; each binary's time orders the runs."""
        times, flaky = {}, []
        for group in sorted(self.groups, key=lambda g: g.key):
            began = time.monotonic()
            outcome, detail = self.run_groups([group], time.monotonic() + 900, {}, 1, flaky)
            if outcome != "pass":
                raise SystemExit("worker %d: the unchanged suite fails (%s: %s); fix that first"
                                 % (self.number, outcome, detail))
            times[group.key] = time.monotonic() - began
        return times, flaky

    # -- one mutant

    def try_mutant(self, mutant, text, times, history):
        """Applies the mutant, builds, runs the tests; always puts the file back."""
        path = os.path.join(self.src, mutant.path)
        record = {"identity": mutant.identity(), "id": mutant.short_id(), "worker": self.number,
                  "flaky": []}
        began = time.monotonic()
        kill_strays(self.build)  # what the last mutant's tests left running
        order = self.model.order(mutant.path, self.groups, times, history)
        first = self.model.first_stage(order, times)
        try:
            with open(path, "wb") as f:
                f.write(mutant.apply(text).encode("utf-8", "surrogateescape"))
            set_fresh_mtime(path)
            status, detail = None, ""
            stages = [(first, order[:len(first)]), (None, order[len(first):])]
            deadline = None
            for number, (targets, groups) in enumerate(stages):
                built = time.monotonic()
                code, output = self.build_targets(
                    self.model.targets_of(targets) if targets else self.model.suite_targets())
                record.setdefault("build_seconds", 0.0)
                record["build_seconds"] += time.monotonic() - built
                if code is None:
                    status, detail = NOT_BUILT, "the build took longer than %d s" % \
                        self.options.build_timeout
                    break
                if code != 0:
                    if self.model.compile_failed(mutant.path, output):
                        status, detail = NOT_BUILT, first_error(output)
                    else:
                        status, detail = KILLED, "the build failed after the compile: " + \
                            first_error(output)
                    break
                if deadline is None:
                    deadline = time.monotonic() + self.options.timeout
                tested = time.monotonic()
                parallel = 1 if number == 0 else self.options.test_jobs
                outcome, detail = self.run_groups(groups, deadline, times, parallel,
                                                  record["flaky"])
                record.setdefault("test_seconds", 0.0)
                record["test_seconds"] += time.monotonic() - tested
                record["stage"] = number + 1
                if outcome == "fail":
                    status = KILLED
                    break
                if outcome == "timeout":
                    status = TIMED_OUT
                    break
            if status is None:
                status, detail = SURVIVED, "%d test binaries passed" % len(order)
        finally:
            with open(path, "wb") as f:
                f.write(text.encode("utf-8", "surrogateescape"))
            # A fresh stamp, not the old one: the next build must compile the file back, or
            # the mutant's object would stay in the libraries.
            set_fresh_mtime(path)
        record.update(status=status, detail=detail, seconds=time.monotonic() - began)
        return record


def first_error(output):
    for line in output.splitlines():
        if ": error:" in line or "FAILED:" in line or "Error " in line:
            return line.strip()[:300]
    return output.strip().splitlines()[-1][:300] if output.strip() else ""


class BuildModel:
    """What the build knows: which targets hold a source and which depend on which (the CMake
    file API)."""

    def __init__(self, build):
        self.build = build
        reply = os.path.join(build, ".cmake/api/v1/reply")
        index = sorted(n for n in os.listdir(reply) if n.startswith("index-"))[-1]
        with open(os.path.join(reply, index), encoding="utf-8") as f:
            codemodel = next(o for o in json.load(f)["objects"] if o["kind"] == "codemodel")
        with open(os.path.join(reply, codemodel["jsonFile"]), encoding="utf-8") as f:
            configuration = json.load(f)["configurations"][0]
        self.targets, by_id = {}, {}
        for entry in configuration["targets"]:
            with open(os.path.join(reply, entry["jsonFile"]), encoding="utf-8") as f:
                target = json.load(f)
            by_id[target["id"]] = target["name"]
            self.targets[target["name"]] = target
        self.deps = {}
        for name, target in self.targets.items():
            self.deps[name] = {by_id[d["id"]] for d in target.get("dependencies", [])
                               if d["id"] in by_id}
        self.closure = {}
        for name in self.targets:
            seen, stack = set(), [name]
            while stack:
                for d in self.deps.get(stack.pop(), ()):
                    if d not in seen:
                        seen.add(d)
                        stack.append(d)
            self.closure[name] = seen
        self.owners = {}
        for name, target in self.targets.items():
            for s in target.get("sources", []):
                self.owners.setdefault(s["path"], set()).add(name)
        self.artifact_target = {}
        for name, target in self.targets.items():
            for a in target.get("artifacts", []):
                path = a["path"]
                if os.path.isabs(path):
                    path = os.path.relpath(path, build)
                self.artifact_target[path] = name

    def attach(self, groups):
        for g in groups:
            g.target = self.artifact_target.get(g.key)
        self.groups = groups

    def suite_targets(self):
        names = {g.target for g in getattr(self, "groups", []) if g.target}
        if not names:
            return None
        # The programs too: the end-to-end tests run them.
        for program in ("quotaline", "setup", "quotaline-preview"):
            if program in self.targets:
                names.add(program)
        return names

    def targets_of(self, groups):
        return {g.target for g in groups if g.target}

    def affected(self, path, group):
        owners = self.owners.get(path, set())
        return bool(group.target) and (group.target in owners or
                                       bool(owners & self.closure.get(group.target, set())))

    def order(self, path, groups, times, history):
        """The likeliest killers first: binaries that link the file, those that killed mutants
        of it before, those named like it, the fastest; then every other binary."""
        stem = os.path.splitext(os.path.basename(path))[0]
        folder = folder_of(path).split("/")[0]
        kills = dict(history.get(path, {}))

        def key(g):
            name = g.target or g.key
            affinity = 2 if stem in name else (1 if name.startswith(folder) else 0)
            return (not self.affected(path, g), -kills.get(g.key, 0), -affinity,
                    times.get(g.key, 1e9))
        return sorted(groups, key=key)

    def first_stage(self, order, times, budget=1.0, most=3):
        """The first few binaries, built alone and run before the rest is built."""
        chosen, spent = [], 0.0
        for g in order:
            if not g.target or len(chosen) >= most or (chosen and spent > budget):
                break
            chosen.append(g)
            spent += times.get(g.key, 1.0)
        return chosen

    def compile_failed(self, path, output):
        """Whether the failing step was the compile of the mutated source."""
        for line in output.splitlines():
            if "FAILED:" not in line and "Error" not in line:
                continue
            for obj in re.findall(r"[^\s:\[\]]+\.o\b", line):
                # CMake puts the object of dir/x.cpp at dir/CMakeFiles/<target>.dir/x.cpp.o.
                if re.sub(r"CMakeFiles/[^/]+\.dir/", "", obj)[:-2] == path:
                    return True
        return False


# ---------------------------------------------------------------------------------------------
# The run.

def parse_arguments():
    p = argparse.ArgumentParser(
        description="Mutation testing of common/core, common/host, quotaline, setup and "
        "preview: each mutant built and run through the test suite.")
    p.add_argument("--seed", type=int, default=1, help="seed of the sample (default 1)")
    p.add_argument("--count", type=int, help="a sample of this many mutants")
    p.add_argument("--file", action="append", default=[],
                   help="only the mutants of this source (repeatable)")
    p.add_argument("--jobs", type=int, default=4, help="workers, each with its own tree "
                   "and build (default 4)")
    p.add_argument("--build-jobs", type=int, default=2, help="compile jobs per worker "
                   "(default 2)")
    p.add_argument("--test-jobs", type=int, default=2, help="test binaries a worker runs side "
                   "by side after the first ones pass (default 2)")
    p.add_argument("--timeout", type=float, help="seconds of tests per mutant (default: "
                   "three times the unchanged suite, at least 120)")
    p.add_argument("--build-timeout", type=float, default=900, help=argparse.SUPPRESS)
    p.add_argument("--confirm", type=int, default=2, help="times a failing test is run again "
                   "alone before it counts (default 2)")
    p.add_argument("--report", help="the report (default build/mutate/report.md)")
    p.add_argument("--work", default=os.path.join(TOP, "build", "mutate"),
                   help="the workers' trees (default build/mutate)")
    p.add_argument("--list", action="store_true", help="list the selected mutants and count "
                   "all of them; run nothing")
    p.add_argument("--resume", action="store_true", help="take the killed, timed-out and "
                   "unbuilt mutants of earlier runs (the journal in the work folder) whose "
                   "source is unchanged as they were; survivors run again")
    args = p.parse_args()
    args.report = os.path.abspath(args.report or os.path.join(args.work, "report.md"))
    return args


def select(mutants, args):
    chosen = mutants
    if args.file:
        wanted = set()
        for f in args.file:
            rel = os.path.relpath(os.path.abspath(f), TOP) if os.path.exists(f) else f
            rel = rel.replace(os.sep, "/")
            if rel not in {m.path for m in mutants} and rel not in source_files():
                raise SystemExit("%s: not one of the sources (%s)" % (f, ", ".join(
                    d + "/*.cpp" for d in SOURCE_FOLDERS)))
            wanted.add(rel)
        chosen = [m for m in chosen if m.path in wanted]
    if args.count is not None and args.count < len(chosen):
        chosen = random.Random(args.seed).sample(chosen, args.count)
    return sorted(chosen, key=lambda m: (m.path, m.start, m.op, m.new))


def work_units(mutants, jobs):
    """Runs of mutants of one file, small enough to spread over the workers: a worker that
    stays on one file recompiles only that file between mutants."""
    by_file = {}
    for m in mutants:
        by_file.setdefault(m.path, []).append(m)
    size = max(1, min(12, len(mutants) // (jobs * 3) or 1))
    units = []
    for path, ms in by_file.items():
        units += [ms[i:i + size] for i in range(0, len(ms), size)]
    units.sort(key=len, reverse=True)
    return units


def load_json(path, default):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


def save_json(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".new", "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1, sort_keys=True)
    os.replace(path + ".new", path)


def source_hash(text):
    return hashlib.sha1(text.encode("utf-8", "surrogateescape")).hexdigest()


def read_journal(path, texts):
    """The results of earlier runs that still hold: a mutant detected in a source that has not
    changed since stays detected, as tests are added, not weakened. A survivor is not kept: a
    test added since may kill it."""
    kept = {}
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.readlines()
    except OSError:
        return kept
    for line in lines:
        try:
            r = json.loads(line)
        except ValueError:
            continue  # a line cut by a run that was killed while writing it
        if not isinstance(r, dict):
            continue
        ident, path_of = r.get("identity", ""), r.get("path", "")
        if r.get("status") not in (KILLED, TIMED_OUT, NOT_BUILT) or path_of not in texts:
            continue
        if r.get("source") == source_hash(texts[path_of]):
            kept[ident] = r
    return kept


def append_journal(path, mutant, text, record):
    entry = dict(record, identity=mutant.identity(), path=mutant.path, source=source_hash(text))
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry, sort_keys=True) + "\n")


def list_mutants(mutants, chosen, equivalents):
    for m in chosen:
        mark = "  (equivalent)" if m.identity() in equivalents else ""
        print("%s %s%s" % (m.short_id(), m.identity(), mark))
    per_file, per_op = {}, {}
    for m in mutants:
        per_file[m.path] = per_file.get(m.path, 0) + 1
        per_op[m.op] = per_op.get(m.op, 0) + 1
    print("\nall mutants: %d in %d files" % (len(mutants), len(per_file)))
    for op, n in sorted(per_op.items(), key=lambda x: -x[1]):
        print("  %-11s %5d" % (op, n))
    for path, n in sorted(per_file.items()):
        print("  %-36s %5d" % (path, n))


def main():
    args = parse_arguments()
    texts, mutants = all_mutants()
    equivalents, problems = read_equivalents()
    for p in problems:
        say("warning: " + p)
    identities = {m.identity() for m in mutants}
    stale = [(n, ident, why) for ident, (n, why) in sorted(equivalents.items(),
                                                           key=lambda x: x[1][0])
             if ident not in identities]
    chosen = select(mutants, args)
    if args.list:
        list_mutants(mutants, chosen, equivalents)
        for n, ident, _ in stale:
            print("stale: %s:%d: %s" % (EQUIVALENTS, n, ident))
        return 0
    for name in ("cmake", "ctest"):
        if not shutil.which(name):
            raise SystemExit("%s not found" % name)

    began = time.monotonic()
    work = os.path.abspath(args.work)
    history_path = os.path.join(work, "history.json")
    history = load_json(history_path, {})
    journal_path = os.path.join(work, "journal.jsonl")
    earlier = read_journal(journal_path, texts) if args.resume else {}
    to_run = [m for m in chosen if m.identity() not in equivalents]
    reused = [(m, dict(earlier[m.identity()], reused=True)) for m in to_run
              if m.identity() in earlier]
    to_run = [m for m in to_run if m.identity() not in earlier]
    jobs = max(1, min(args.jobs, len(to_run) or 1))
    workers = [Worker(n, work, args) for n in range(jobs)]
    files = tree_files()

    say("== %d mutants selected (%d equivalent, %d taken from earlier runs), %d workers x %d "
        "build jobs; preparing the trees in %s" % (
            len(chosen), len(chosen) - len(to_run) - len(reused), len(reused), jobs,
            args.build_jobs, work))
    failures = []

    def prepare(w):
        try:
            w.prepare(files)
            w.baseline_times, w.baseline_flaky = w.baseline()
        except BaseException as e:  # reported by the main thread
            failures.append(e)
    threads = [threading.Thread(target=prepare, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    if wait_for(threads):
        return 130
    if failures:
        raise failures[0]
    times = {}
    for key in workers[0].baseline_times:
        samples = sorted(w.baseline_times.get(key, 0) for w in workers)
        times[key] = samples[len(samples) // 2]
    suite_seconds = sum(times.values())
    if args.timeout is None:
        args.timeout = max(120.0, 3 * suite_seconds)
    prepared = time.monotonic()
    say("== the unchanged suite passes: %d test binaries, %.0f s one after another; %.0f s per "
        "mutant at most" % (len(times), suite_seconds, args.timeout))

    units = queue.Queue()
    for unit in work_units(to_run, jobs):
        units.put(unit)
    results, lock = list(reused), threading.Lock()
    done = [0]
    os.makedirs(work, exist_ok=True)

    def work_on(w):
        try:
            while not STOP.is_set():
                try:
                    unit = units.get_nowait()
                except queue.Empty:
                    return
                for m in unit:
                    if STOP.is_set():
                        return
                    record = w.try_mutant(m, texts[m.path], times, history)
                    with lock:
                        results.append((m, record))
                        if not STOP.is_set():  # a mutant cut short by a stop has no result
                            append_journal(journal_path, m, texts[m.path], record)
                        if record["status"] == KILLED and " " in record["detail"]:
                            # The next mutants of the file try this binary first.
                            kills = history.setdefault(m.path, {})
                            killer = record["detail"].split()[0]
                            kills[killer] = kills.get(killer, 0) + 1
                        done[0] += 1
                        n = done[0]
                    say("[%d/%d] %-9s %s (%.1f s) %s" % (n, len(to_run), record["status"],
                                                        m.identity(), record["seconds"],
                                                        record["detail"][:120]))
        except Interrupted:
            return
        except BaseException as e:
            failures.append(e)
            STOP.set()

    threads = [threading.Thread(target=work_on, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    interrupted = wait_for(threads)
    finished = time.monotonic()
    if failures:
        raise failures[0]

    save_json(history_path, history)

    run = {
        "args": args, "chosen": chosen, "results": results, "equivalents": equivalents,
        "stale": stale, "all": mutants, "texts": texts, "times": times,
        "skipped": workers[0].skipped, "setup_seconds": prepared - began,
        "mutant_seconds": finished - prepared, "jobs": jobs, "interrupted": interrupted,
        "baseline_flaky": sorted({n for w in workers for n in w.baseline_flaky}),
        "problems": problems,
    }
    report, summary = write_report(run)
    os.makedirs(os.path.dirname(args.report), exist_ok=True)
    with open(args.report, "w", encoding="utf-8") as f:
        f.write(report)
    save_json(os.path.join(os.path.dirname(args.report), "results.json"),
              [dict(r, identity=m.identity()) for m, r in results])
    print(summary)
    print("report: %s" % args.report)
    return 130 if interrupted else 0


def stop_workers(signum, frame):
    if not STOP.is_set():
        say("== stopping: the workers put their files back")
    STOP.set()


def wait_for(threads):
    """Joins the threads; Ctrl-C or SIGTERM stops the workers, which put their files back.

    The signals only set a flag while workers run: an exception raised inside Thread.join can
    leave a thread that still runs looking ended, and the run would end with a file mutated."""
    handlers = {s: signal.signal(s, stop_workers) for s in (signal.SIGINT, signal.SIGTERM)}
    try:
        while any(t.is_alive() for t in threads):
            for t in threads:
                t.join(0.2)
    finally:
        for s, handler in handlers.items():
            signal.signal(s, handler)
    return STOP.is_set()


# ---------------------------------------------------------------------------------------------
# The report.

def tally(records):
    counts = {s: 0 for s in (KILLED, SURVIVED, TIMED_OUT, NOT_BUILT, EQUIVALENT)}
    for status in records:
        counts[status] += 1
    counts["mutants"] = len(records)
    detected = counts[KILLED] + counts[TIMED_OUT]
    counts["score"] = detected / (detected + counts[SURVIVED]) \
        if detected + counts[SURVIVED] else None
    return counts


def score_text(score):
    return "-" if score is None else "%.1f %%" % (100 * score)


def table(rows, first):
    head = "| %s | mutants | killed | survived | timed out | not built | equivalent | score |" \
        % first
    lines = [head, "|" + " --- |" * 8]
    for name, c in rows:
        lines.append("| %s | %d | %d | %d | %d | %d | %d | %s |" % (
            name, c["mutants"], c[KILLED], c[SURVIVED], c[TIMED_OUT], c[NOT_BUILT],
            c[EQUIVALENT], score_text(c["score"])))
    return "\n".join(lines)


def mutant_diff(m, text, context=3):
    before = text.splitlines(keepends=True)
    after = m.apply(text).splitlines(keepends=True)
    diff = difflib.unified_diff(before, after, "a/" + m.path, "b/" + m.path, n=context)
    return "".join(diff).encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def hours(seconds):
    return "%d h %02d min" % (seconds // 3600, seconds % 3600 // 60)


def write_report(run):
    args = run["args"]
    status = {m.identity(): r["status"] for m, r in run["results"]}
    for m in run["chosen"]:
        if m.identity() in run["equivalents"]:
            status[m.identity()] = EQUIVALENT
    done = [m for m in run["chosen"] if m.identity() in status]
    overall = tally([status[m.identity()] for m in done])
    ran = [r for _, r in run["results"] if not r.get("reused")]
    n_reused = len(run["results"]) - len(ran)
    per_mutant = run["mutant_seconds"] / len(ran) if ran else 0
    worker_time = sum(r["seconds"] for r in ran) / len(ran) if ran else 0

    def grouped(key):
        groups = {}
        for m in done:
            groups.setdefault(key(m), []).append(status[m.identity()])
        return [(name, tally(v)) for name, v in sorted(groups.items())]

    try:
        commit = subprocess.run(["git", "-C", TOP, "rev-parse", "--short", "HEAD"],
                                capture_output=True, text=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", TOP, "status", "--porcelain", "--"] +
                               SOURCE_FOLDERS, capture_output=True, text=True).stdout.strip()
    except OSError:
        commit, dirty = "", ""
    if args.file:
        selection = "the mutants of %s" % ", ".join(args.file)
        if args.count is not None:
            selection += ", a sample of %d (seed %d)" % (args.count, args.seed)
    elif args.count is not None:
        selection = "a sample of %d of the %d mutants (seed %d)" % (
            len(run["chosen"]), len(run["all"]), args.seed)
    else:
        selection = "every mutant"
    by_status = {}
    for r in ran:
        by_status.setdefault(r["status"], []).append(r["seconds"])
    n_equivalent = sum(1 for m in run["all"] if m.identity() in run["equivalents"])
    full = (len(run["all"]) - n_equivalent) * per_mutant

    out = ["# Mutation run", ""]
    out.append("- tree: %s%s; %s" % (commit or "(no git)", " with changes" if dirty else "",
                                     time.strftime("%Y-%m-%d %H:%M")))
    out.append("- selection: %s%s" % (selection, " (stopped early: %d of them ran)" % len(ran)
                                      if run["interrupted"] else ""))
    out.append("- %d workers, %d build jobs and up to %d test binaries at once each; %.0f s of "
               "tests per mutant at most" % (run["jobs"], args.build_jobs, args.test_jobs,
                                             args.timeout))
    if n_reused:
        out.append("- taken from earlier runs of unchanged sources (--resume): %d mutants that "
                   "were killed, timed out or not built; every survivor ran again" % n_reused)
    out.append("- left out of the suite: %s" % EXCLUDED_NOTE)
    out.append("- the unchanged suite: %d test binaries, %.0f s one after another"
               % (len(run["times"]), sum(run["times"].values())))
    out.append("- time: %.0f s to prepare the trees and run the unchanged suite, %.0f s for "
               "%d mutants: %.1f s of wall time per mutant (%.1f s of a worker's time)"
               % (run["setup_seconds"], run["mutant_seconds"], len(ran), per_mutant,
                  worker_time))
    for s in (KILLED, SURVIVED, TIMED_OUT, NOT_BUILT):
        if s in by_status:
            v = by_status[s]
            out.append("  - %s: %d, %.1f s each on average" % (s, len(v), sum(v) / len(v)))
    out.append("- every mutant: %d (%d marked equivalent); at this pace a full run takes about "
               "%s" % (len(run["all"]), n_equivalent, hours(full)))
    out += ["", "Score = (killed + timed out) / (killed + timed out + survived): a mutant that "
            "hangs the suite is caught by the test's time limit. A mutant that does not compile "
            "counts on neither side; equivalent mutants are not run.", ""]
    out += ["## Total", "", table([("all", overall)], "selection"), ""]
    out += ["## Per folder", "", table(grouped(lambda m: folder_of(m.path)), "folder"), ""]
    out += ["## Per file", "", table(grouped(lambda m: m.path), "file"), ""]
    out += ["## Per operator", "", table(grouped(lambda m: m.op), "operator"), ""]

    survivors = [(m, r) for m, r in sorted(run["results"], key=lambda x: (x[0].path,
                                                                          x[0].start))
                 if r["status"] == SURVIVED]
    out += ["## Survivors (%d)" % len(survivors), ""]
    if survivors:
        out.append("Each ran the whole suite. To mark one equivalent, add its identity line and a "
                   "reason to %s." % EQUIVALENTS)
        out.append("")
    for m, r in survivors:
        out += ["### %s %s" % (m.short_id(), m.path), "", "    %s" % m.identity(), ""]
        if r.get("flaky"):
            out += ["A failure of %s did not repeat when run alone." % ", ".join(r["flaky"]), ""]
        out += ["```diff", mutant_diff(m, run["texts"][m.path]).rstrip("\n"), "```", ""]
    timed = [(m, r) for m, r in run["results"] if r["status"] == TIMED_OUT]
    if timed:
        out += ["## Timed out (%d)" % len(timed), ""]
        out += ["- `` %s `` in %s" % (m.identity(), r["detail"]) for m, r in timed] + [""]
    unbuilt = [(m, r) for m, r in run["results"] if r["status"] == NOT_BUILT]
    if unbuilt:
        out += ["## Not built (%d)" % len(unbuilt), ""]
        out += ["- `` %s `` (%s)" % (m.identity(), r["detail"]) for m, r in unbuilt] + [""]
    flaky = sorted({n for _, r in run["results"] for n in r.get("flaky", [])} |
                   set(run["baseline_flaky"]))
    if flaky:
        out += ["## Tests that failed once and passed alone", ""]
        out += ["- %s" % n for n in flaky] + [""]
    if run["stale"] or run["problems"]:
        out += ["## Stale lines of %s" % EQUIVALENTS, "",
                "These identities match no mutant of the current sources: the code moved or "
                "changed; review them again.", ""]
        out += ["- line %d: `` %s ``" % (n, ident) for n, ident, _ in run["stale"]]
        out += ["- %s" % p for p in run["problems"]] + [""]

    summary = ["mutants %d: killed %d, survived %d, timed out %d, not built %d, equivalent %d; "
               "score %s" % (overall["mutants"], overall[KILLED], overall[SURVIVED],
                             overall[TIMED_OUT], overall[NOT_BUILT], overall[EQUIVALENT],
                             score_text(overall["score"]))]
    summary.append("%.1f s per mutant (%d workers); a full run of %d mutants: about %s"
                   % (per_mutant, run["jobs"], len(run["all"]) - n_equivalent, hours(full)))
    for name, c in grouped(lambda m: folder_of(m.path)):
        summary.append("  %-12s %4d mutants, %4d killed, %3d survived: %s" % (
            name, c["mutants"], c[KILLED] + c[TIMED_OUT], c[SURVIVED], score_text(c["score"])))
    for m, r in survivors:
        summary.append("survived %s %s" % (m.short_id(), m.identity()))
    for n, ident, _ in run["stale"]:
        summary.append("stale %s:%d: %s" % (EQUIVALENTS, n, ident))
    return "\n".join(out) + "\n", "\n".join(summary)


def terminated(signum, frame):
    raise KeyboardInterrupt()


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, terminated)
    sys.exit(main())
