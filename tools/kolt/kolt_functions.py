"""The payload scalar functions, read from the dialect's one list of them.

include/tavrel/brivel/BrivelScalarFunctions.def holds one row per function,
BRIVEL_UNARY_FN(keyword, ...), BRIVEL_BINARY_FN(keyword, ...) and
BRIVEL_TERNARY_FN(keyword, ...); the C++ enumerations and the payload
builder expand the same rows. kolt-gen reads the keywords from it: the
functions a payload may call, and the ElementwiseKind cases (the three
lists one after the other, numbered from 0). Besides rows, the file holds
blank lines, '//' comments and preprocessor lines.
"""

import os
import re

from kolt_syntax import KoltError

DEFAULT_PATH = os.path.normpath(os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "include", "tavrel", "brivel",
    "BrivelScalarFunctions.def"))

# Arity macro -> (list name, columns after the keyword).
_ROW_KINDS = {
    "BRIVEL_UNARY_FN": ("unary", ("host op",)),
    "BRIVEL_BINARY_FN": ("binary", ("complex", "float", "bool", "integer", "message")),
    "BRIVEL_TERNARY_FN": ("ternary", ("host op",)),
}
_ROW = re.compile(r"([A-Z_]+)\((.*)\)$")
_IDENT = re.compile(r"[A-Za-z_][A-Za-z0-9_]*$")
_CELL = re.compile(r'"(?:[^"\\]|\\.)*"|[^,"]+')


class ScalarFunctions:
    def __init__(self):
        self.unary = []
        self.binary = []
        self.ternary = []

    def kinds(self):
        """The ElementwiseKind keywords in value order."""
        return self.unary + self.binary + self.ternary


def _cells(text):
    """The comma-separated columns of a row; None when a quote is open."""
    cells = []
    rest = text.strip()
    while True:
        m = _CELL.match(rest)
        if not m:
            return None
        cells.append(m.group(0).strip())
        rest = rest[m.end():].lstrip()
        if not rest:
            return cells
        if rest[0] != ",":
            return None
        rest = rest[1:].lstrip()


def load(path=DEFAULT_PATH):
    """Reads the rows of `path`; a malformed row is a KoltError at its line."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError as e:
        raise KoltError("%s: cannot read the scalar function list: %s" % (path, e.strerror))
    fns = ScalarFunctions()
    seen = {}
    for number, line in enumerate(lines, 1):
        text = line.strip()
        if not text or text.startswith("//") or text.startswith("#"):
            continue
        loc = "%s:%d" % (path, number)
        m = _ROW.match(text)
        if not m or m.group(1) not in _ROW_KINDS:
            raise KoltError("%s: expected a row BRIVEL_UNARY_FN(...), BRIVEL_BINARY_FN(...) or "
                            "BRIVEL_TERNARY_FN(...)" % loc)
        macro = m.group(1)
        which, columns = _ROW_KINDS[macro]
        cells = _cells(m.group(2))
        if cells is None or len(cells) != 1 + len(columns) or not all(cells):
            raise KoltError("%s: %s takes keyword, %s" % (loc, macro, ", ".join(columns)))
        keyword = cells[0]
        if not _IDENT.match(keyword):
            raise KoltError("%s: '%s' is not a keyword" % (loc, keyword))
        if keyword in seen:
            raise KoltError("%s: function '%s' is already listed at line %d"
                            % (loc, keyword, seen[keyword]))
        seen[keyword] = number
        getattr(fns, which).append(keyword)
    return fns


_path = DEFAULT_PATH
_loaded = None


def use(path):
    """Reads the functions from `path` instead of the dialect's list."""
    global _path, _loaded
    _path, _loaded = path, None


def path():
    return _path


def get():
    """The functions of the list in use, read once."""
    global _loaded
    if _loaded is None:
        _loaded = load(_path)
    return _loaded


def variables():
    """The generator's own ${...} variables that constraint texts may use."""
    return {"elementwise_kind_cases": ", ".join(str(v) for v in range(len(get().kinds())))}
