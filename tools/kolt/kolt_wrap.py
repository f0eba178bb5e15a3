"""Line layout of the generated C++: the tree's 100 columns.

The emitters know what they write (a parameter list, a call's arguments, a
comment, a string literal), so they lay it out here as they make it, the
way the tree's formatter settings would: bin-packed items aligned after the
open parenthesis, else broken after it with a 4-column continuation; comments
re-wrapped at words; long literals split into adjacent literals, which the
compiler joins back into the same string. Names are shortened to how they
are spelled from inside the file's namespace before a line is measured.
"""

import functools
import re

import kolt_model

WIDTH = 100
CONTINUATION = 4
# Items align after an open parenthesis up to this column; past it the tree's
# formatter breaks after the parenthesis instead, which keeps the items from
# being squeezed into a narrow column at the right.
ALIGN_LIMIT = WIDTH // 2 + 4 * CONTINUATION


# The support names the host re-exports into its own namespace: written
# bare inside it, the rest keep `::quarn::`.
REEXPORTED = ("ArrayRef", "cast", "cast_or_null", "dyn_cast", "dyn_cast_or_null", "failed",
              "failure", "FailureOr", "function_ref", "hash_code", "isa", "isa_and_nonnull",
              "LogicalResult", "MutableArrayRef", "ParseResult", "raw_ostream", "SmallVector",
              "SmallVectorImpl", "StringRef", "succeeded", "success", "Twine")

# (pattern, replacement) pairs that drop the qualification the namespace of
# the file being written makes redundant; set by `set_namespace`.
_SHORTEN = []
# Inside the dialect's `namespace detail` its own names go bare as well.
_DETAIL = re.compile(r"(?<![\w:])detail::(?=\w)")
_in_detail = [False, False]  # (the file's namespace has it, it is open)


def set_namespace(ns):
    """Names are spelled from inside `ns` from now on: `::tavrel::X` as `X`
    anywhere under `tavrel`, and the dialect's own names relative to it."""
    del _SHORTEN[:]
    _in_detail[:] = [ns == "tavrel::brivel", False]
    if ns != "tavrel" and not ns.startswith("tavrel::"):
        return
    start = r"(?<![\w:])"
    if ns == "tavrel::brivel":
        _SHORTEN.append((re.compile(start + r"::tavrel::brivel::(?=\w)"), ""))
    elif not ns.startswith("tavrel::brivel::"):
        _SHORTEN.append((re.compile(start + r"::tavrel::(?=brivel::)"), ""))
    _SHORTEN.append((re.compile(start + r"::tavrel::(?=\w)"), ""))
    _SHORTEN.append((re.compile(start + r"::quarn::(?=(?:%s)\b)" % "|".join(REEXPORTED)), ""))


def enter_detail(is_open):
    """The emitters opened (or closed) `namespace detail`."""
    _in_detail[1] = is_open


def _shorten_code(text):
    for pattern, repl in _SHORTEN:
        text = pattern.sub(repl, text)
    if all(_in_detail):
        text = _DETAIL.sub("", text)
    return text


def shorten(text):
    """`text` (code) with the redundant qualifications dropped; string
    literals, comments and directives stay as written."""
    if not _SHORTEN or "::" not in text or text.lstrip().startswith(("//", "#")):
        return text
    out, i, start = [], 0, 0
    while i < len(text):
        ch = text[i]
        if ch in "\"'":
            out.append(_shorten_code(text[start:i]))
            j = i + 1
            while j < len(text) and text[j] != ch:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = start = j + 1
            continue
        i += 1
    out.append(_shorten_code(text[start:]))
    return "".join(out)


def shortened(fn):
    """`fn` laying out its code arguments with the short spellings, so that
    the layout measures what is written."""

    def short(v):
        if isinstance(v, str):
            return shorten(v)
        if isinstance(v, (list, tuple)):
            return [short(x) for x in v]
        return v

    @functools.wraps(fn)
    def run(*args, **kw):
        return fn(*[short(a) for a in args], **{k: short(v) for k, v in kw.items()})
    return run


def _split_declarator(piece):
    """(type, name) of a parameter `Type name,`, cut at its last top-level
    space; None when it has none."""
    depth = 0
    for i in range(len(piece) - 1, -1, -1):
        ch = piece[i]
        if ch in ">)]}":
            depth += 1
        elif ch in "<([{":
            depth -= 1
        elif ch == " " and depth == 0:
            return piece[:i], piece[i + 1:]
    return None


def _pack(lines, cur, items, tail, col, width, split=False, sep=","):
    """Appends `items` (then `tail`) to the line `cur`, starting a new line at
    column `col` whenever the next item would pass `width`. With `split`, an
    item too wide for a line of its own (a parameter of a long type) breaks
    before its name. False when an item still does not fit."""
    pad = " " * col
    fresh = True
    after_split = False
    for i, item in enumerate(items):
        piece = item + (sep if i + 1 < len(items) else tail)
        if fresh:
            cur += piece
            fresh = False
        elif not after_split and len(cur) + 1 + len(piece) <= width:
            cur += " " + piece
        else:
            lines.append(cur)
            cur = pad + piece
        if len(cur) > width:
            parts = _split_declarator(piece) if split and cur == pad + piece else None
            if parts is None or len(pad + parts[0]) > width:
                lines.append(cur)
                return False
            lines.append(pad + parts[0])
            cur = pad + " " * CONTINUATION + parts[1]
            after_split = True
            continue
        after_split = False
    lines.append(cur)
    return True


@shortened
def hang_list(head, items, tail, cont=CONTINUATION):
    """`head item, ... tail` packed from the head's line on, the further
    lines `cont` columns in from its indent (rows of a table)."""
    lines = []
    col = len(head) - len(head.lstrip()) + cont
    _pack(lines, head, items, tail, col, WIDTH, split=True)
    return lines


@shortened
def wrap_list(head, items, tail, indent="", width=WIDTH, cont=CONTINUATION, sep=","):
    """`indent + head + ", ".join(items) + tail` as lines, `head` ending with
    the open parenthesis (or brace) and `tail` starting with its close. When
    the items cannot align after the parenthesis, they go on lines `cont`
    columns in from the head's indent (8 inside an `if (`)."""
    items = list(items)
    line = indent + head + (sep + " ").join(items) + tail
    if len(line) <= width or not items:
        return [line]
    first = indent + head
    lines = []
    if not head.strip():
        # Nothing to align after: the items are packed from the indent.
        _pack(lines, first, items, tail, len(first), width, split=True, sep=sep)
        return lines
    if len(first) > width:
        # A declaration whose head alone is too wide: the return type goes
        # on a line of its own, the name starts the next at the same indent.
        parts = _split_declarator(head[:-1].rstrip())
        if parts is not None:
            lead = first[:len(first) - len(first.lstrip())]
            return [lead + parts[0].strip()] + wrap_list(parts[1] + head[-1], items, tail, lead, width,
                                                          cont, sep)
    if len(first) <= ALIGN_LIMIT and _pack(lines, first, items, tail, len(first), width, sep=sep):
        return lines
    lines = [first.rstrip()]
    col = len(first) - len(first.lstrip()) + cont
    _pack(lines, " " * col, items, tail, col, width, split=True, sep=sep)
    return lines


def comment(lead, text, width=WIDTH):
    """`text` re-wrapped at spaces after `lead`, the indent and comment mark
    (say "/// "), which every further line repeats."""
    words = text.split(" ")
    lines, cur, fresh = [], lead, True
    for w in words:
        if fresh:
            cur += w
            fresh = False
        elif len(cur) + 1 + len(w) <= width:
            cur += " " + w
        else:
            lines.append(cur)
            cur = lead + w
    lines.append(cur)
    return [l.rstrip() for l in lines]


def split_literal(s, first_col, next_col, after="", width=WIDTH):
    """The C++ literal of `s` as adjacent pieces: the first starts at column
    `first_col`, the others at `next_col`, and `after` follows the last.
    Pieces break after a space, as the tree's formatter breaks them."""
    quote = kolt_model.cxx_string
    pieces, col = [], first_col
    rest = s
    while True:
        room = width - col
        if len(quote(rest)) + len(after) <= room:
            pieces.append(quote(rest))
            return pieces
        # The last space that keeps the piece (quotes included) in the room.
        cut, used = -1, 2
        for i, ch in enumerate(rest):
            used += len(quote(ch)) - 2
            if used > room:
                break
            if ch == " ":
                cut = i + 1
        if cut <= 0 or cut >= len(rest):
            pieces.append(quote(rest))
            return pieces
        pieces.append(quote(rest[:cut]))
        rest = rest[cut:]
        col = next_col


def split_top(raw, ops=None):
    """`raw` cut at its top-level commas (outside brackets and literals), or
    after its top-level `&&` and `||` when `ops` is set."""
    out, depth, cur, quote = [], 0, "", None
    for ch in raw:
        if ops and not quote and depth == 0 and ch == " " and cur.endswith((" &&", " ||")):
            out.append(cur.strip())
            cur = ""
            continue
        if quote:
            cur += ch
            if ch == quote and not cur.endswith("\\" + quote):
                quote = None
            continue
        if ch in "\"'":
            quote = ch
        elif ch in "<([{":
            depth += 1
        elif ch in ">)]}":
            depth -= 1
        if ch == "," and depth == 0 and not ops:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    return out


@shortened
def wrap_decl(line, width=WIDTH):
    """A one-line function declaration or definition head (`ret name(params)
    rest`) wrapped at its parameters."""
    if len(line) <= width:
        return [line]
    depth, open_at = 0, -1
    for i, ch in enumerate(line):
        if ch == "<":
            depth += 1
        elif ch == ">":
            depth -= 1
        elif ch == "(" and depth == 0:
            open_at = i
            break
    if open_at < 0:
        return [line]
    depth = 0
    for close_at in range(open_at, len(line)):
        if line[close_at] == "(":
            depth += 1
        elif line[close_at] == ")":
            depth -= 1
            if depth == 0:
                break
    head = line[:open_at + 1]
    indent = head[:len(head) - len(head.lstrip())]
    return wrap_list(head[len(indent):], split_top(line[open_at + 1:close_at]), line[close_at:],
                     indent, width)


@shortened
def inline_body(head, body, indent=""):
    """`head { body }` on one line when it fits, else the body on its own line."""
    line = "%s%s { %s }" % (indent, head, body)
    if len(line) <= WIDTH:
        return [line]
    return wrap_decl("%s%s {" % (indent, head)) + [indent + "  " + body, indent + "}"]


def stream_literal(lead, text, after):
    """`lead` (ending where the literal starts, say `  << `), the literal of
    `text` split to fit, then `after` (say ` << type;`); when `after` does
    not fit behind the last piece it starts a line under the first `<<`."""
    lead, after = shorten(lead), shorten(after)
    col = len(lead)
    pieces = split_literal(text, col, col, after)
    lines = [lead + pieces[0]] + [" " * col + p for p in pieces[1:]]
    if len(lines[-1]) + len(after) <= WIDTH and (len(pieces) == 1 or
                                                  not after.lstrip().startswith("<<")):
        lines[-1] += after
    else:
        op_col = lead.rfind("<<")
        lines.append(" " * max(op_col, 0) + after.lstrip())
    return lines


@shortened
def class_head(name, base, args, tail=" {"):
    """`class name : public base<args>` plus `tail`: on one line when it
    fits, else broken before the colon, and the template arguments wrapped
    when the base is still too wide."""
    line = "%s : public %s<%s>%s" % (name, base, ", ".join(args), tail)
    if len(line) <= WIDTH:
        return [line]
    indent = name[:len(name) - len(name.lstrip())]
    head = "%s    : public %s<" % (indent, base)
    line = head + ", ".join(args) + ">" + tail
    if len(line) <= WIDTH:
        return [name, line]
    # One template argument a line, aligned after the bracket.
    pad = " " * len(head)
    lines = [name, head + args[0] + ","] + [pad + a + "," for a in args[1:-1]] + [pad + args[-1] + ">" + tail]
    if all(len(l) <= WIDTH for l in lines):
        return lines
    return [name] + wrap_list(head, args, ">" + tail)


@shortened
def wrap_head(line):
    """A class head or constructor too wide for a line, broken before its
    base clause or initializer list (the tree's formatter breaks there)."""
    if len(line) <= WIDTH:
        return [line]
    indent = line[:len(line) - len(line.lstrip())]
    for mark in (" : public ", ") : "):
        at = line.find(mark)
        if at > 0:
            at += mark.index(":")
            return [line[:at].rstrip(), indent + "    " + line[at:]]
    return [line]


def _call_parts(expr):
    """(callee, arguments) of `expr` when it is one call `name(args)` (the
    name maybe qualified or with template arguments), else None."""
    if not expr.endswith(")"):
        return None
    depth = 0
    for i in range(len(expr) - 1, -1, -1):
        if expr[i] == ")":
            depth += 1
        elif expr[i] == "(":
            depth -= 1
            if depth == 0:
                break
    callee = expr[:i]
    if not re.fullmatch(r"[\w:]+(<[^()]*>)?(::[\w]+)*", callee):
        return None
    return callee, expr[i + 1:-1]


@shortened
def wrap_call(lead, expr, tail, cont=CONTINUATION):
    """`lead expr tail` with the call `expr` wrapped at its arguments; a
    lone argument that is itself too wide a call wraps in turn."""
    line = lead + expr + tail
    parts = _call_parts(expr) if len(line) > WIDTH else None
    if parts is None:
        return [line]
    callee, args = parts
    items = split_top(args)
    lines = wrap_list(lead + callee + "(", items, ")" + tail, cont=cont)
    if len(items) == 1 and any(len(l) > WIDTH for l in lines):
        indent = len(lead) - len(lead.lstrip())
        return [lead + callee + "("] + wrap_call(" " * (indent + cont), items[0], ")" + tail)
    return lines


@shortened
def wrap_assign(lhs, rhs):
    """`lhs rhs` (lhs ending with `= `, rhs with `;`): the call on the right
    wrapped at its arguments, else the right side on a 4-column
    continuation."""
    line = lhs + rhs
    if len(line) <= WIDTH:
        return [line]
    lines = wrap_call(lhs, rhs[:-1], rhs[-1]) if rhs.endswith(";") else [line]
    if all(len(l) <= WIDTH for l in lines):
        return lines
    indent = lhs[:len(lhs) - len(lhs.lstrip())]
    return [lhs.rstrip()] + wrap_call(indent + "    ", rhs[:-1], rhs[-1]) if rhs.endswith(";") else [
        lhs.rstrip(), indent + "    " + rhs]


@shortened
def wrap_condition(head, cond, tail):
    """`if (cond) {` with a long condition broken after its top-level `&&`
    and `||`, the further lines aligned with the condition."""
    line = head + cond + tail
    if len(line) <= WIDTH:
        return [line]
    parts = split_top(cond, ops=True)
    if len(parts) == 1 and cond.endswith(")") and "(" in cond:
        # One call: its arguments wrap instead.
        at = cond.index("(")
        return wrap_list(head + cond[:at + 1], split_top(cond[at + 1:-1]), ")" + tail, cont=8)
    return wrap_list(head, parts, tail, sep="")


@shortened
def emit_list(o, head, items, tail, indent="", cont=CONTINUATION):
    """Emits through `o` the lines of `wrap_list` (a parameter or argument
    list)."""
    for line in wrap_list(head, items, tail, indent, cont=cont):
        o(line)
