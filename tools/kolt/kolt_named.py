"""Named structured ops: loops, maps and payload read from the op record.

An op record with a `payload:` field is a named structured op. This module
reads its `loops:`, `payload_args:`, `maps:` and `payload:` fields (syntax in
kolt-gen.py) into a NamedDef and writes every member they determine: the
iterator types, the indexing maps (with the strided hooks where a map reads
a property), the payload argument count, the static regionBuilder and the
common parse/print hooks.
"""

import re

import kolt_functions
from kolt_syntax import KoltError, item_loc
import kolt_wrap

ITERATOR_TYPES = ("parallel", "reduction")
# The scalar functions a payload calls come from kolt_functions.
TYPE_FNS = ("cast_signed", "cast_unsigned")
# Map factors read from a property, by the property's name.
FACTOR_PROPERTIES = {"strides": "Stride", "dilations": "Dilation"}
# Cast targets by name, with their PayloadTypeKind in the payload tables.
_SCALAR_TYPES = {"index": "Index", "f16": "F16", "bf16": "BF16", "f32": "F32", "f64": "F64"}

DETAIL = "::tavrel::brivel::detail"


class Term:
    """loop * factor: factor 'One', 'Const' (value) or a property element."""

    def __init__(self, loop, factor="One", element=0):
        self.loop = loop
        self.factor = factor
        self.element = element


class NamedDef:
    def __init__(self):
        self.loops = []            # [(name, iterator type)]
        self.loops_from_init = None  # iterator type of every loop, or None
        self.args = []             # payload block argument names
        self.maps = None           # [[ [Term] per result ] per operand], or None
        self.map_text = []         # the maps as written, for the doc comment
        self.payload = None        # expression tree
        self.payload_text = ""
        self.error_name = "class"
        self.bound = {}            # property -> highest element index read

    @property
    def strided(self):
        return bool(self.bound)

    def spatial_rank(self):
        return max(self.bound.values()) + 1


def build(op, get, loc_of):
    """Fills op.named from the merged fields, or leaves it None."""
    payload = get("payload")
    named_fields = ("loops", "payload_args", "maps", "payload_error_name")
    if payload is None:
        for f in named_fields:
            if get(f) is not None:
                raise KoltError("%s: '%s' belongs to a named op, which needs 'payload'" % (loc_of(f), f))
        return
    for f in ("loops", "payload_args", "maps"):
        if get(f) is None:
            raise KoltError("%s: named op '%s' needs '%s'" % (op.loc, op.cls, f))
    d = NamedDef()
    _read_loops(d, _one_line(get("loops")), loc_of("loops"))
    d.args = _one_line(get("payload_args")).split()
    if not d.args:
        raise KoltError("%s: 'payload_args' names the payload block arguments" % loc_of("payload_args"))
    for a in d.args:
        if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", a) or d.args.count(a) > 1:
            raise KoltError("%s: bad or repeated payload argument '%s'" % (loc_of("payload_args"), a))
    _read_maps(d, get("maps"), loc_of("maps"), op)
    _check_spatial_rank(d, op, loc_of("maps"))
    d.error_name = get("payload_error_name", "class")
    if d.error_name not in ("class", "opname"):
        raise KoltError("%s: 'payload_error_name' is class or opname" % loc_of("payload_error_name"))
    text = _one_line(payload)
    d.payload_text = " ".join(text.split())
    num_loops = None if d.loops_from_init else len(d.loops)
    d.payload = _Parser(d.payload_text, d.args, loc_of("payload"), num_loops).parse()
    if not op.region_builder:
        raise KoltError("%s: named op '%s' needs 'region_builder: true'" % (op.loc, op.cls))
    op.named = d


def _check_spatial_rank(d, op, loc):
    """An op that states its spatial rank N (the strided templates do) must
    read elements 0 .. N-1 of every property its maps read: the checks of
    strides and dilations take their shape from the maps."""
    stated = op.vars.get("N")
    if stated is None or not d.bound:
        return
    for prop, highest in sorted(d.bound.items()):
        if str(highest + 1) != stated:
            raise KoltError("%s: the maps read %s up to element %d, but the op's spatial rank N is %s"
                            % (loc, prop, highest, stated))


def _one_line(v):
    if isinstance(v, list):
        return " ".join(v)
    if hasattr(v, "lines"):
        return " ".join(l.strip() for l in v.lines)
    return v


def _read_loops(d, text, loc):
    words = text.split()
    if len(words) == 2 and words[0] == "from_init":
        if words[1] not in ITERATOR_TYPES:
            raise KoltError("%s: unknown iterator type '%s'" % (loc, words[1]))
        d.loops_from_init = words[1]
        return
    for w in words:
        name, _, it = w.partition(":")
        if it not in ITERATOR_TYPES:
            raise KoltError("%s: a loop reads 'name:parallel' or 'name:reduction', not '%s'" % (loc, w))
        if not re.match(r"^[A-Za-z_][A-Za-z0-9_]*$", name) or any(n == name for n, _ in d.loops):
            raise KoltError("%s: bad or repeated loop name '%s'" % (loc, name))
        d.loops.append((name, it))


_TERM = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)(?:\[(\d+)\])?$")


def _read_maps(d, items, loc, op):
    if isinstance(items, str):
        items = [items]
    if items == ["elementwise"]:
        if d.loops_from_init is None:
            raise KoltError("%s: elementwise maps go with 'loops: from_init ...'" % loc)
        return
    if d.loops_from_init is not None:
        raise KoltError("%s: loops from the init take 'maps: elementwise'" % loc)
    if len(items) != len(d.args):
        raise KoltError("%s: %d maps for %d payload arguments" % (loc, len(items), len(d.args)))
    loops = {n: i for i, (n, _) in enumerate(d.loops)}
    props = {p.name for p in op.properties}
    d.maps = []
    field_loc = loc
    for arg, item in zip(d.args, items):
        loc = item_loc(item, field_loc)
        name, sep, rest = item.partition(":")
        if not sep or name.strip() != arg:
            raise KoltError("%s: map of '%s' expected, reads '%s'" % (loc, arg, item))
        d.map_text.append("%s(%s)" % (arg, ", ".join(r.strip() for r in rest.split(",")) if rest.strip() else ""))
        results = []
        for res in [r for r in rest.split(",")] if rest.strip() else []:
            terms = []
            for t in res.split("+"):
                factors = [f.strip() for f in t.split("*")]
                if len(factors) not in (1, 2) or not all(factors):
                    raise KoltError("%s: a map term reads 'loop' or 'loop * factor', not '%s'" % (loc, t.strip()))
                loop = [f for f in factors if f in loops]
                if len(loop) != 1:
                    raise KoltError("%s: unknown loop in map term '%s'" % (loc, t.strip()))
                term = Term(loops[loop[0]])
                others = [f for f in factors if f != loop[0]]
                if others:
                    f = others[0]
                    m = _TERM.match(f)
                    if f.isdigit():
                        term.factor, term.element = "Const", int(f)
                    elif m and m.group(2) is not None and m.group(1) in FACTOR_PROPERTIES:
                        if m.group(1) not in props:
                            raise KoltError("%s: the map reads '%s' but the op has no such property" % (loc, m.group(1)))
                        term.factor, term.element = FACTOR_PROPERTIES[m.group(1)], int(m.group(2))
                        d.bound[m.group(1)] = max(d.bound.get(m.group(1), 0), term.element)
                    else:
                        raise KoltError("%s: a map factor is an integer, strides[k] or dilations[k], not '%s'" % (loc, f))
                terms.append(term)
            results.append(terms)
        d.maps.append(results)


#===----------------------------------------------------------------------===#
# Payload expressions
#===----------------------------------------------------------------------===#

_TOKEN = re.compile(r'\s*(?:(?P<str>"[^"]*")|(?P<name>[A-Za-z_][A-Za-z0-9_]*)|(?P<int>\d+)|(?P<op>[-+*(),<>@]))')


class Node:
    def __init__(self, kind, value=None, args=(), target=None, attr=None):
        self.kind = kind      # arg, const, index, cast, unary, binary, select
        self.value = value
        self.args = list(args)
        self.target = target  # cast target: None (the last argument), an arg or a type
        self.attr = attr      # cast read from a property


class _Parser:
    """expr := term (('+'|'-') term)*; term := primary ('*' primary)*."""

    def __init__(self, text, args, loc, num_loops=None):
        self.loc = loc
        self.args = args
        # None when the loops follow the operands.
        self.num_loops = num_loops
        self.toks = []
        pos = 0
        text = text.rstrip()
        while pos < len(text):
            m = _TOKEN.match(text, pos)
            if not m or m.end() == pos:
                raise KoltError("%s: cannot read the payload at '%s'" % (loc, text[pos:].strip()))
            kind = m.lastgroup
            self.toks.append((kind, m.group(kind)))
            pos = m.end()
        self.i = 0

    def fail(self, what):
        raise KoltError("%s: payload: %s" % (self.loc, what))

    def peek(self):
        return self.toks[self.i] if self.i < len(self.toks) else (None, None)

    def take(self, value=None):
        tok = self.peek()
        if tok[0] is None or (value is not None and tok[1] != value):
            self.fail("expected '%s'" % value if value else "unexpected end")
        self.i += 1
        return tok

    def parse(self):
        e = self.expr()
        if self.peek()[0] is not None:
            self.fail("unexpected '%s'" % self.peek()[1])
        return e

    def expr(self):
        e = self.term()
        while self.peek()[1] in ("+", "-"):
            op = self.take()[1]
            e = Node("binary", "add" if op == "+" else "sub", [e, self.term()])
        return e

    def term(self):
        e = self.primary()
        while self.peek()[1] == "*":
            self.take()
            e = Node("binary", "mul", [e, self.primary()])
        return e

    def call_args(self, count, fn):
        self.take("(")
        out = [self.expr()]
        while self.peek()[1] == ",":
            self.take()
            out.append(self.expr())
        self.take(")")
        if len(out) != count:
            self.fail("'%s' takes %d argument%s" % (fn, count, "" if count == 1 else "s"))
        return out

    def primary(self):
        kind, v = self.take()
        if kind == "str":
            return Node("const", v[1:-1])
        if v == "(":
            e = self.expr()
            self.take(")")
            return e
        if v == "@":
            k, prop = self.take()
            if k != "name":
                self.fail("'@' names the property that holds the TypeFn")
            return self.cast_node(None, prop)
        if kind != "name":
            self.fail("unexpected '%s'" % v)
        if self.peek()[1] not in ("(", "<"):
            if v not in self.args:
                self.fail("unknown payload argument '%s'" % v)
            return Node("arg", self.args.index(v))
        if v == "index":
            self.take("(")
            k, n = self.take()
            if k != "int" or (self.num_loops is not None and int(n) >= self.num_loops):
                self.fail("index takes the number of one of the op's loops")
            self.take(")")
            return Node("index", int(n))
        if v in ("cast",) + TYPE_FNS:
            return self.cast_node("cast_signed" if v == "cast" else v, None)
        fns = kolt_functions.get()
        if v in fns.unary:
            return Node("unary", v, self.call_args(1, v))
        if v in fns.binary:
            return Node("binary", v, self.call_args(2, v))
        if v in fns.ternary:
            return Node("ternary", v, self.call_args(3, v))
        self.fail("unknown function '%s'" % v)

    def cast_node(self, fn, prop):
        target = None
        if self.peek()[1] == "<":
            self.take()
            _, t = self.take()
            if t in self.args:
                target = ("arg", self.args.index(t))
            elif t in _SCALAR_TYPES or re.match(r"^i\d+$", t):
                target = ("type", t)
            else:
                self.fail("unknown cast target '%s'" % t)
            self.take(">")
        (value,) = self.call_args(1, fn or "@" + prop)
        return Node("cast", fn, [value], target=target, attr=prop)


#===----------------------------------------------------------------------===#
# Emission
#===----------------------------------------------------------------------===#

def doc_lines(op):
    """The computation, derived from the same fields as the members."""
    d = op.named
    out = []
    if d.loops_from_init:
        out.append("Loops: one %s loop per dimension of the first init." % d.loops_from_init)
        out.append("Maps: the identity for shaped operands, none for scalars.")
    else:
        out.append("Loops: %s." % ", ".join("%s (%s)" % l for l in d.loops))
        out.append("Maps: %s." % ", ".join(d.map_text))
    out.append("Payload: %s = %s." % (d.args[-1], d.payload_text))
    return out


def header_decls(op):
    if not op.named.strided:
        return []
    return ["  bool hasDynamicIndexingMaps() { return true; }",
            "  /// Checks the element type and shape of strides and dilations.",
            "  ::quarn::LogicalResult verifyIndexingMapRequiredAttributes();"]


def emit_source(o, op):
    d = op.named
    cls = op.cls
    # Parse and print of every named op; fold, effects and speculation come
    # from the hooks trait its record lists.
    kolt_wrap.emit_list(o, "::quarn::ParseResult %s::parse(" % cls,
               ["::tavrel::OpAsmParser& parser", "::tavrel::OperationState& result"], ") {")
    kolt_wrap.emit_list(o, "  return %s::parseNamedStructuredOp(" % DETAIL,
               ["parser", "result", "getNumRegionArgs()", "&%s::regionBuilder" % cls], ");")
    o("}")
    o()
    o("void %s::print(::tavrel::OpAsmPrinter &p) {" % cls)
    kolt_wrap.emit_list(o, "  %s::printNamedStructuredOp(" % DETAIL,
               ["p", "getOperation()", "getInputs()", "getOutputs()",
                "{%s::kOperandSegmentSizesName, %s::kMemoizedIndexingMapsName}" % (DETAIL, DETAIL)], ");")
    o("}")
    o()
    o("unsigned %s::getNumRegionArgs() { return %d; }" % (cls, len(d.args)))
    o()
    _emit_loops_and_maps(o, op)
    _emit_region_builder(o, op)


def _emit_loops_and_maps(o, op):
    d = op.named
    cls = op.cls
    it = "::tavrel::utils::IteratorType"
    if d.loops_from_init:
        o("::quarn::SmallVector<%s> %s::getIteratorTypesArray() {" % (it, cls))
        kolt_wrap.emit_list(o, "  return ::quarn::SmallVector<%s>(" % it,
                   ["%s::getFirstInitLoopRank(getOperation(), getNumDpsInits())" % DETAIL,
                    "%s::%s" % (it, d.loops_from_init)], ");")
        o("}")
        o()
        o("::tavrel::ArrayAttr %s::getIndexingMaps() {" % cls)
        kolt_wrap.emit_list(o, "  return %s::getElementwiseFillMaps(" % DETAIL,
                   ["getOperation()", "%s::getFirstInitLoopRank(getOperation(), getNumDpsInits())" % DETAIL],
                   ");")
        o("}")
        o()
        return
    o("::quarn::SmallVector<%s> %s::getIteratorTypesArray() {" % (it, cls))
    kolt_wrap.emit_list(o, "  return {", ["%s::%s" % (it, t) for _, t in d.loops], "};")
    o("}")
    o()
    terms, result_ends, map_ends = [], [], []
    for results in d.maps:
        for res in results:
            for t in res:
                terms.append("{%d, %s::IndexingMapFactor::%s, %d}" % (t.loop, DETAIL, t.factor, t.element))
            result_ends.append(len(terms))
        map_ends.append(len(result_ends))
    o("namespace {")
    kolt_wrap.emit_list(o, "const %s::IndexingMapTerm k%sMapTerms[] = {" % (DETAIL, cls),
               terms or ["{0, %s::IndexingMapFactor::One, 0}" % DETAIL], "};")
    kolt_wrap.emit_list(o, "const unsigned k%sMapResultEnds[] = {" % cls, [str(e) for e in result_ends] or ["0"],
               "};")
    kolt_wrap.emit_list(o, "const unsigned k%sMapEnds[] = {" % cls, [str(e) for e in map_ends], "};")
    o("} // namespace")
    o()
    o("::tavrel::ArrayAttr %s::getIndexingMaps() {" % cls)
    kolt_wrap.emit_list(o, "  static const %s::IndexingMapsTable table{" % DETAIL,
               [str(len(d.loops)), "::quarn::ArrayRef<%s::IndexingMapTerm>(k%sMapTerms, %d)" % (DETAIL, cls, len(terms)),
                "::quarn::ArrayRef<unsigned>(k%sMapResultEnds, %d)" % (cls, len(result_ends)),
                "::quarn::ArrayRef<unsigned>(k%sMapEnds)" % cls], "};")
    if d.strided:
        o("  return %s::getMemoizedIndexingMaps(" % DETAIL)
        o("      getOperation(), table, [this](%s::IndexingMapFactor factor) {" % DETAIL)
        o("        return factor == %s::IndexingMapFactor::Stride" % DETAIL)
        o("                   ? ::tavrel::Attribute(getStridesAttr())")
        o("                   : ::tavrel::Attribute(getDilationsAttr());")
        o("      });")
    else:
        o("  return %s::getMemoizedIndexingMaps(getOperation(), table);" % DETAIL)
    o("}")
    o()
    if d.strided:
        # The shape rule of strides and dilations is their constraint's: the
        # one check and message that verification also runs.
        o("::quarn::LogicalResult %s::verifyIndexingMapRequiredAttributes() {" % cls)
        for p in op.properties:
            if p.name in ("strides", "dilations") and p.constraint:
                kolt_wrap.emit_list(o, "  if (::quarn::failed(%s(" % p.constraint.func,
                           ["getOperation()", "getProperties().%s" % p.name, '"%s"' % p.name], ")))", cont=8)
                o("    return ::quarn::failure();")
        o("  return ::quarn::success();")
        o("}")
        o()


def _emit_region_builder(o, op):
    """The payload as a constant table of steps, built by one interpreter."""
    d = op.named
    cls = op.cls
    kolt_wrap.emit_list(o, "void %s::regionBuilder(" % cls,
               ["::tavrel::ImplicitLocOpBuilder& b", "::tavrel::Block& block",
                "::quarn::ArrayRef<::tavrel::NamedAttribute> attrs",
                "::quarn::function_ref<::tavrel::InFlightDiagnostic()> emitError"], ") {")
    name = cls if d.error_name == "class" else op.name
    o("  namespace p = %s::payload;" % DETAIL)
    o("  static constexpr %s::PayloadStep steps[] = {" % DETAIL)
    for step in _payload_steps(d):
        for line in kolt_wrap.wrap_call("      ", step, ","):
            o(line)
    o("  };")
    kolt_wrap.emit_list(o, "  %s::buildPayloadFromTable(" % DETAIL,
               ["steps", str(len(d.args)), '"%s"' % name, "b", "block", "attrs", "emitError"], ");")
    o("}")
    o()



def _payload_steps(d):
    """The payload's steps in evaluation order (operands first, the left one
    first), the yielded value last; each block argument is one step, at its
    first use. Every other node is a step of its own, as each builds an op."""
    steps = []
    arg_steps = {}
    brivel = "::tavrel::brivel"

    def step(text):
        steps.append(text)
        return len(steps) - 1

    def target(n):
        if n.target is None:
            return "p::outputType()"
        if n.target[0] == "arg":
            return "p::argumentType(%d)" % n.target[1]
        ty = n.target[1]
        if ty in _SCALAR_TYPES:
            return "p::scalarType(%s::detail::PayloadTypeKind::%s)" % (brivel, _SCALAR_TYPES[ty])
        return "p::integerType(%s)" % ty[1:]

    def value(n):
        if n.kind == "arg":
            if n.value not in arg_steps:
                arg_steps[n.value] = step("p::argument(%d)" % n.value)
            return arg_steps[n.value]
        if n.kind == "const":
            return step('p::constant("%s")' % n.value)
        if n.kind == "index":
            return step("p::loopIndex(%d)" % n.value)
        operands = [value(x) for x in n.args]
        ops = ", ".join(map(str, operands))
        if n.kind == "unary":
            return step("p::unary(%s::UnaryFn::%s, %s)" % (brivel, n.value, ops))
        if n.kind == "binary":
            return step("p::binary(%s::BinaryFn::%s, %s)" % (brivel, n.value, ops))
        if n.kind == "ternary":
            return step("p::ternary(%s::TernaryFn::%s, %s)" % (brivel, n.value, ops))
        if n.kind == "cast":
            if n.attr:
                return step('p::typeFnFromAttr("%s", %s, %s)' % (n.attr, target(n), ops))
            return step("p::typeFn(%s::TypeFn::%s, %s, %s)" % (brivel, n.value, target(n), ops))
        raise AssertionError(n.kind)

    # The root is evaluated last, so the yielded value is the last step.
    value(d.payload)
    return steps
