"""Reader of the kolt op-definition language: text to records.

The language itself is documented at the top of kolt-gen.py. This module only
turns a file into a list of directives and records and reports malformed
input with the file and line; it knows nothing about what the fields mean.
"""

import os
import re


class KoltError(Exception):
    """A malformed definition; the message names the file and line."""


class Location:
    def __init__(self, path, line):
        self.path = path
        self.line = line

    def __str__(self):
        return "%s:%d" % (self.path, self.line)


class Item(str):
    """One line of an item list, which remembers where it was written."""

    def __new__(cls, text, loc):
        self = super().__new__(cls, text)
        self.loc = loc
        return self


def item_loc(item, default):
    """Where an item was written; `default` for items made from a one-line value."""
    return getattr(item, "loc", default)


def same_place(text, item):
    """`text` (rewritten from `item`) keeping the item's location."""
    loc = getattr(item, "loc", None)
    return Item(text, loc) if loc is not None else text


class TextBlock:
    """A verbatim field value (``key: |``), kept line by line."""

    def __init__(self, lines):
        self.lines = lines

    def text(self):
        return "\n".join(self.lines)


class Field:
    def __init__(self, name, value, append, loc):
        self.name = name
        # A str for `key: value`, a list of str for item lists, a TextBlock
        # for verbatim blocks.
        self.value = value
        self.append = append
        self.loc = loc


class Record:
    def __init__(self, kind, name, opname, bases, loc):
        self.kind = kind
        self.name = name
        self.opname = opname
        self.bases = bases
        self.loc = loc
        self.fields = []

    def field(self, name):
        for f in self.fields:
            if f.name == name:
                return f
        return None


class Directive:
    def __init__(self, kind, arg, loc):
        self.kind = kind
        self.arg = arg
        self.loc = loc


RECORD_KINDS = ("op", "template", "type_constraint", "attr_constraint",
                "region_constraint", "attr_kind", "op_rows")
DIRECTIVES = ("group", "import", "include", "source_include", "namespace")

_RECORD_HEADER = re.compile(
    r'^(?P<kind>[a-z_]+)\s+(?P<name>[A-Za-z_][A-Za-z0-9_]*)'
    r'(?:\s+"(?P<opname>[^"]*)")?'
    r'(?:\s*:\s*(?P<bases>[A-Za-z0-9_,\s]+?))?'
    r'\s*\{\s*(?P<close>\})?\s*$')
_FIELD = re.compile(r'^(?P<name>[A-Za-z_][A-Za-z0-9_]*)(?P<plus>\+)?:(?P<rest>.*)$')


def _indent(line):
    return len(line) - len(line.lstrip(" "))


def _strip_comment(line):
    """Whole-line comments only: '#' as the first non-blank character."""
    if line.lstrip().startswith("#"):
        return ""
    return line.rstrip()


def _read_line(raw, i, path):
    """Line i without its comment, with its location; tabs are refused."""
    loc = Location(path, i + 1)
    if "\t" in raw[i]:
        raise KoltError("%s: tabs are not allowed; indent with blanks" % loc)
    return loc, _strip_comment(raw[i])


def parse_file(path):
    """Parses one file into a list of Directive and Record objects."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise KoltError("%s: cannot read: %s" % (path, e.strerror))
    try:
        raw = data.decode("utf-8").split("\n")
    except UnicodeDecodeError as e:
        line = data[:e.start].count(b"\n") + 1
        raise KoltError("%s: the file is not UTF-8 text" % Location(path, line))
    items = []
    i = 0
    n = len(raw)
    while i < n:
        loc, line = _read_line(raw, i, path)
        if not line.strip():
            i += 1
            continue
        if _indent(line) != 0:
            raise KoltError("%s: expected a directive or a record at column 1" % loc)
        word = line.split(None, 1)[0]
        if word in DIRECTIVES:
            parts = line.split(None, 1)
            if len(parts) != 2:
                raise KoltError("%s: '%s' needs an argument" % (loc, word))
            arg = parts[1].strip()
            if word in ("import", "include", "source_include"):
                m = re.match(r'^"([^"]*)"$', arg)
                if not m:
                    raise KoltError("%s: '%s' takes a quoted path" % (loc, word))
                arg = m.group(1)
            items.append(Directive(word, arg, loc))
            i += 1
            continue
        m = _RECORD_HEADER.match(line)
        if not m or m.group("kind") not in RECORD_KINDS:
            raise KoltError("%s: cannot read '%s'" % (loc, line.strip()))
        bases = []
        if m.group("bases"):
            bases = [b.strip() for b in m.group("bases").split(",") if b.strip()]
        rec = Record(m.group("kind"), m.group("name"), m.group("opname"), bases, loc)
        i += 1
        if rec.kind == "op_rows":
            if rec.opname is not None or not bases:
                raise KoltError("%s: op_rows reads 'op_rows FIELD : BASE... {'" % loc)
            if m.group("close"):
                continue
            i = _parse_rows(raw, i, rec, path, items)
            continue
        items.append(rec)
        if m.group("close"):
            continue
        i = _parse_body(raw, i, rec, path)
    return items


_ROW = re.compile(r'^(?P<cls>[A-Za-z_][A-Za-z0-9_]*)\s+"(?P<opname>[^"]+)"\s+(?P<value>\S.*)$')


def _parse_rows(raw, i, rows, path, items):
    """One op record per row 'Class "op.name" VALUE': the bases of the
    op_rows header, and VALUE as the field the header names."""
    n = len(raw)
    while i < n:
        loc, line = _read_line(raw, i, path)
        i += 1
        if not line.strip():
            continue
        if line.strip() == "}":
            if _indent(line) != 0:
                raise KoltError("%s: the closing '}' of a record stands at column 1" % loc)
            return i
        m = _ROW.match(line.strip())
        if _indent(line) == 0 or not m:
            raise KoltError("%s: expected an indented row 'Class \"op.name\" %s'" % (loc, rows.name))
        op = Record("op", m.group("cls"), m.group("opname"), list(rows.bases), loc)
        op.fields.append(Field(rows.name, m.group("value").strip(), False, loc))
        items.append(op)
    raise KoltError("%s: op_rows '%s' is not closed with '}'" % (rows.loc, rows.name))


def _parse_body(raw, i, rec, path):
    """Reads the fields of a record up to its closing '}' line."""
    n = len(raw)
    field_indent = None
    while i < n:
        loc, line = _read_line(raw, i, path)
        if not line.strip():
            i += 1
            continue
        if line.strip() == "}":
            if _indent(line) != 0:
                raise KoltError("%s: the closing '}' of a record stands at column 1" % loc)
            return i + 1
        ind = _indent(line)
        if field_indent is None:
            field_indent = ind
        if ind != field_indent or ind == 0:
            raise KoltError("%s: expected a field at the record's field indentation" % loc)
        m = _FIELD.match(line.strip())
        if not m:
            raise KoltError("%s: expected 'name: value' or 'name:' and an item list" % loc)
        name = m.group("name")
        append = m.group("plus") is not None
        rest = m.group("rest").strip()
        i += 1
        if rest == "|":
            # Verbatim block: every following line indented deeper than the
            # field, blank lines included, dedented by the first line's indent.
            block = []
            while i < n:
                l = raw[i].rstrip()
                if l.strip() and _indent(l) <= field_indent:
                    break
                block.append(l)
                i += 1
            while block and not block[-1].strip():
                block.pop()
            body = [l for l in block if l.strip()]
            strip = min((_indent(l) for l in body), default=0)
            rec.fields.append(Field(name, TextBlock([l[strip:] for l in block]), append, loc))
            continue
        if rest:
            rec.fields.append(Field(name, rest, append, loc))
            continue
        items = []
        while i < n:
            l = _strip_comment(raw[i])
            if not l.strip():
                i += 1
                continue
            if _indent(l) <= field_indent:
                break
            items.append(Item(l.strip(), Location(path, i + 1)))
            i += 1
        rec.fields.append(Field(name, items, append, loc))
    raise KoltError("%s: record '%s' is not closed with '}'" % (rec.loc, rec.name))


def load(path, include_dirs, seen=None):
    """Parses `path` and, depth first, the files it imports.

    Returns (imported records and directives, own items) where imported items
    come first in import order; each file is read once."""
    if seen is None:
        seen = set()
    real = os.path.realpath(path)
    if real in seen:
        return [], []
    seen.add(real)
    own = parse_file(path)
    imported = []
    for item in own:
        if isinstance(item, Directive) and item.kind == "import":
            target = _resolve(item.arg, os.path.dirname(path), include_dirs)
            if target is None:
                raise KoltError("%s: cannot find imported file '%s'" % (item.loc, item.arg))
            sub_imported, sub_own = load(target, include_dirs, seen)
            imported.extend(sub_imported)
            imported.extend(sub_own)
    return imported, own


def _resolve(name, here, include_dirs):
    for d in [here] + list(include_dirs):
        cand = os.path.join(d, name)
        if os.path.isfile(cand):
            return cand
    return None
