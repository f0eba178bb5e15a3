"""The meaning of kolt records: templates merged into ops, fields checked.

An op record names its templates after ':'; the templates' fields are merged
in order, then the op's own fields. A plain field replaces what it inherits,
`name+:` appends items to an inherited list. After merging, `${VAR}` is
replaced everywhere by the `vars:` entries and by the built-in variables
`${class}` (the C++ class name) and `${opname}` (the full op name).
"""

import re
import shlex

from kolt_syntax import KoltError, TextBlock, Directive, item_loc, same_place
import kolt_functions
import kolt_named

SEGMENTS_NAME = "operandSegmentSizes"
LEGACY_SEGMENTS_NAME = "operand_segment_sizes"


def camel(name, upper=True):
    """indexing_maps -> IndexingMaps (upper) or indexingMaps (lower)."""
    parts = [p for p in name.split("_") if p]
    s = "".join(p[0].upper() + p[1:] for p in parts)
    if not upper and s:
        s = s[0].lower() + s[1:]
    return s


def cxx_string(text):
    """A C++ string literal holding `text`."""
    out = []
    for ch in text:
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


class Constraint:
    """One emitted constraint function: a test and its fixed text."""

    def __init__(self, func, pred, text, loc):
        self.name = func  # the emitted functions are sorted by it
        self.func = func
        self.pred = pred
        self.text = text
        self.loc = loc


CONSTRAINT_KINDS = {"type_constraint": "type", "attr_constraint": "attr",
                    "region_constraint": "region"}
class ConstraintRecord:
    """A constraint, named by what it accepts.

    A type constraint has two forms: its text for single and optional groups,
    and "variadic of " and its text for variadic groups. Each form is checked
    by a file-local function named after the record:
    kolt<Kind>Constraint<NAME> and koltTypeConstraintVariadic<NAME>."""

    def __init__(self, rec, kind, fields):
        self.name = rec.name
        self.kind = kind
        self.pred = fields["pred"]
        self.text = fields["text"]
        self.loc = rec.loc

    def form_text(self, variadic):
        return "variadic of " + self.text if variadic else self.text


class ConstraintTable:
    """The constraints of one file, found by name."""

    def __init__(self):
        self.records = {}  # (kind, name) -> ConstraintRecord
        self.group = None
        self._funcs = {}   # function name -> Constraint, one object each

    def add(self, record):
        key = (record.kind, record.name)
        first = self.records.get(key)
        if first is not None:
            raise KoltError("%s: %s constraint '%s' is defined twice (first at %s)"
                            % (record.loc, record.kind, record.name, first.loc))
        self.records[key] = record

    def lookup(self, kind, name, variadic=False):
        """The function that checks a use of `name`, or None when unknown."""
        record = self.records.get((kind, name))
        if record is None:
            return None
        func = "kolt%sConstraint%s%s" % (kind.capitalize(), "Variadic" if variadic else "", record.name)
        c = self._funcs.get(func)
        if c is None:
            c = self._funcs[func] = Constraint(func, record.pred, record.form_text(variadic), record.loc)
        return c


class AttrKind:
    """How a property kind is stored, read as a value and built from one."""

    def __init__(self, rec, fields):
        self.name = rec.name
        self.storage = fields.get("storage")
        if not self.storage:
            raise KoltError("%s: attr_kind '%s' needs 'storage'" % (rec.loc, rec.name))
        # The plain value that getX answers; the attribute itself by default.
        self.value_type = fields.get("value_type", self.storage)
        self.value = fields.get("value", "$_attr")
        # The value answered for a null attribute (required properties that
        # verification has not checked yet).
        self.null_value = fields.get("null_value", "{}")
        # Builds the attribute from a value; no value setter without it.
        self.make = fields.get("make")
        self.param_type = fields.get("param_type", self.value_type)
        self.loc = rec.loc

    @property
    def value_is_attr(self):
        return self.value == "$_attr"


class Group:
    """An operand or result group."""

    def __init__(self, name, arity, constraint, loc):
        self.name = name
        self.arity = arity  # "single", "variadic" or "optional"
        self.constraint = constraint  # a constraint object, or None for any
        self.loc = loc

    @property
    def is_variadic(self):
        return self.arity in ("variadic", "optional")


class RegionDef:
    def __init__(self, name, constraint):
        self.name = name
        self.constraint = constraint


class Property:
    def __init__(self, name, kind, required, default, constraint, implied, loc):
        self.name = name
        self.kind = kind
        self.required = required
        self.default = default  # C++ expression with $_ctx, or None
        self.constraint = constraint
        # The constraint follows from the field's kind, so the adaptor's
        # verify does not test it again.
        self.implied = implied
        self.loc = loc

    @property
    def camel(self):
        return camel(self.name)

    @property
    def param(self):
        return camel(self.name, upper=False)


class Check:
    def __init__(self, pred, message):
        self.pred = pred
        self.message = message


class Builder:
    def __init__(self, kind, args, loc, text=""):
        self.text = text
        self.kind = kind
        self.args = args  # list of str (props/structured_with) or a raw signature (extern)
        self.loc = loc


class Op:
    def __init__(self, cls, name, loc):
        self.cls = cls
        self.name = name
        self.loc = loc
        self.summary = ""
        self.description = ""
        self.traits = []
        self.operands = []
        self.results = []
        self.regions = []
        self.properties = []  # declaration order
        self.segments = False
        self.even_split = False
        self.empty_properties = False
        self.builders = []
        self.checks = []
        self.infer_result_types = []
        self.verifier = "none"
        self.region_verifier = False
        self.assembly = False
        self.folder = "none"
        self.canonicalizer = False
        self.region_builder = False
        self.extra_decls = ""
        self.extra_adaptor_decls = ""
        # The per-op C++ members named by 'hooks:', in the record's order
        # (their signatures are HOOK_SIGNATURES').
        self.hooks = []
        # The fixed getLibraryCallName answer, or None for the interface's
        # default (the name made from the op name and operand types).
        self.library_call_name = None
        self.vars = {}
        # The loops, maps and payload of a named structured op
        # (kolt_named.NamedDef), or None.
        self.named = None
        # For the op reference only: the text form of an op that parses
        # itself (named ops derive theirs) and one line per canonicalization
        # pattern.
        self.syntax = ""
        self.canonicalization = []

    @property
    def record_props(self):
        """Attribute properties in record order: ascending byte order of names."""
        return sorted(self.properties, key=lambda p: p.name.encode())

    @property
    def has_record(self):
        return not self.empty_properties and (self.segments or bool(self.properties))

    @property
    def num_segments(self):
        return len(self.operands)

    def stream_order(self):
        """Items of the pre-version-6 bytecode stream: properties in record
        order with the segment counts where their name falls."""
        items = [(p.name, p) for p in self.record_props]
        if self.segments:
            items.append((SEGMENTS_NAME, None))
        items.sort(key=lambda it: it[0].encode())
        return [it[1] for it in items]

    @property
    def adaptor_base(self):
        return self.cls + "GenericAdaptorBase"

    @property
    def generic_adaptor(self):
        return self.cls + "GenericAdaptor"

    @property
    def adaptor(self):
        return self.cls + "Adaptor"


class Definitions:
    """The definitions read from one generated file and its imports."""

    def __init__(self):
        self.name = None
        self.namespace = "tavrel::brivel"
        self.includes = []
        self.source_includes = []
        self.constraints = ConstraintTable()
        self.attr_kinds = {}
        self.templates = {}
        self.ops = []  # own ops only, in file order


_VAR = re.compile(r"\$\{([A-Za-z_][A-Za-z0-9_]*)\}")


def _text(field):
    if isinstance(field.value, TextBlock):
        return field.value.text()
    if isinstance(field.value, list):
        return "\n".join(field.value)
    return field.value


def _simple_fields(rec, allowed):
    out = {}
    for f in rec.fields:
        if f.name not in allowed:
            raise KoltError("%s: unknown field '%s' in %s '%s'" % (f.loc, f.name, rec.kind, rec.name))
        out[f.name] = _text(f)
    return out


def _split(item, loc):
    try:
        return shlex.split(item, posix=True)
    except ValueError as e:
        raise KoltError("%s: %s in '%s'" % (loc, e, item))


def build(own_items, imported_items, path=None):
    """Resolves the records of one file (with its imports) into Definitions.

    `path` names the file in errors that belong to no line of it."""
    g = Definitions()
    for item in imported_items + own_items:
        own = item in own_items
        if isinstance(item, Directive):
            if not own and item.kind not in ("include", "source_include"):
                continue
            if item.kind == "group":
                g.name = item.arg
            elif item.kind == "namespace":
                g.namespace = item.arg
            elif item.kind == "include":
                if item.arg not in g.includes:
                    g.includes.append(item.arg)
            elif item.kind == "source_include":
                if item.arg not in g.source_includes:
                    g.source_includes.append(item.arg)
            continue
        rec = item
        if rec.kind in CONSTRAINT_KINDS:
            f = _simple_fields(rec, ("pred", "text"))
            _need(rec, f, ("pred", "text"))
            if "${" in f["text"]:
                # Case lists derived from the scalar function list.
                f["text"] = _subst(f["text"], kolt_functions.variables(), rec.loc)
            g.constraints.add(ConstraintRecord(rec, CONSTRAINT_KINDS[rec.kind], f))
        elif rec.kind == "attr_kind":
            f = _simple_fields(rec, ("storage", "value_type", "value", "null_value",
                                     "make", "param_type"))
            g.attr_kinds[rec.name] = AttrKind(rec, f)
        elif rec.kind == "template":
            if rec.name in g.templates:
                raise KoltError("%s: template '%s' is defined twice" % (rec.loc, rec.name))
            g.templates[rec.name] = rec
        elif rec.kind == "op":
            if own:
                g.ops.append(rec)
    if not g.name:
        raise KoltError("%s: the file declares no 'group'" % (path or "<input>"))
    g.constraints.group = g.name
    resolved = []
    names = set()
    for rec in g.ops:
        op = _resolve_op(rec, g)
        if op.cls in names:
            raise KoltError("%s: op class '%s' is defined twice" % (rec.loc, op.cls))
        names.add(op.cls)
        resolved.append(op)
    g.ops = resolved
    return g


def _need(rec, fields, keys):
    for k in keys:
        if k not in fields:
            raise KoltError("%s: %s '%s' needs '%s'" % (rec.loc, rec.kind, rec.name, k))


OP_FIELDS = {
    "summary", "description", "traits", "operands", "results", "regions",
    "properties", "segments", "operand_sizing", "empty_properties", "builders",
    "checks", "infer_result_types", "verifier", "region_verifier", "assembly",
    "folder", "canonicalizer", "region_builder", "extra_decls",
    "extra_adaptor_decls", "vars", "library_call_name",
    "hooks", "loops", "payload_args", "maps", "payload", "payload_error_name",
    "syntax", "canonicalization",
}
LIST_FIELDS = {"traits", "operands", "results", "regions", "properties",
               "builders", "checks", "infer_result_types", "vars", "maps",
               "canonicalization"}
# Verbatim fields that 'name+:' extends with more lines.
TEXT_APPEND_FIELDS = {"extra_decls", "extra_adaptor_decls"}


def _merge(rec, g, merged, stack):
    if rec.name in stack:
        raise KoltError("%s: template cycle through '%s'" % (rec.loc, rec.name))
    stack = stack + [rec.name]
    for base in rec.bases:
        t = g.templates.get(base)
        if t is None:
            raise KoltError("%s: unknown template '%s'" % (rec.loc, base))
        _merge(t, g, merged, stack)
    for f in rec.fields:
        if f.name not in OP_FIELDS:
            raise KoltError("%s: unknown field '%s'" % (f.loc, f.name))
        if f.name in LIST_FIELDS:
            items = f.value if isinstance(f.value, list) else (
                [] if f.value in ("", "none") else [f.value])
            if isinstance(f.value, TextBlock):
                raise KoltError("%s: '%s' takes an item list" % (f.loc, f.name))
            if f.append:
                merged.setdefault(f.name, (f.loc, []))
                merged[f.name] = (f.loc, merged[f.name][1] + items)
            else:
                merged[f.name] = (f.loc, list(items))
        elif f.append:
            if f.name not in TEXT_APPEND_FIELDS:
                raise KoltError("%s: '%s+' applies to item lists and to %s only"
                                % (f.loc, f.name, ", ".join(sorted(TEXT_APPEND_FIELDS))))
            merged[f.name] = (f.loc, TextBlock(_text_lines(merged.get(f.name, (None, ""))[1]) +
                                               _text_lines(f.value)))
        else:
            merged[f.name] = (f.loc, f.value)


def _text_lines(value):
    if isinstance(value, TextBlock):
        return list(value.lines)
    if isinstance(value, list):
        return list(value)
    return [value] if value else []


def _subst(value, env, loc):
    def one(s):
        def rep(m):
            k = m.group(1)
            if k not in env:
                raise KoltError("%s: unknown variable '${%s}'" % (loc, k))
            return env[k]
        return _VAR.sub(rep, s)
    if isinstance(value, list):
        return [same_place(one(v), v) for v in value]
    if isinstance(value, TextBlock):
        return TextBlock([one(l) for l in value.lines])
    return one(value)


def _bool(loc, value, what):
    if value in ("true", "yes"):
        return True
    if value in ("false", "no"):
        return False
    raise KoltError("%s: '%s' is true or false, not '%s'" % (loc, what, value))


def _resolve_op(rec, g):
    if not rec.opname:
        raise KoltError("%s: op '%s' needs its full op name in quotes" % (rec.loc, rec.name))
    merged = {}
    _merge(rec, g, merged, [])
    env = {}
    if "vars" in merged:
        loc, items = merged["vars"]
        for it in items:
            if "=" not in it:
                raise KoltError("%s: a variable reads 'NAME = value'" % loc)
            k, v = it.split("=", 1)
            env[k.strip()] = v.strip()
    env["class"] = rec.name
    env["opname"] = rec.opname
    for k in list(merged):
        loc, v = merged[k]
        merged[k] = (loc, _subst(v, env, loc))

    op = Op(rec.name, rec.opname, rec.loc)
    op.vars = env

    def get(key, default=None):
        return merged[key][1] if key in merged else default

    def loc_of(key):
        return merged[key][0] if key in merged else rec.loc

    op.summary = _text_value(get("summary", ""))
    op.description = _text_value(get("description", ""))
    op.syntax = _text_value(get("syntax", ""))
    op.canonicalization = list(get("canonicalization", []))
    op.traits = list(get("traits", []))
    op.extra_decls = _text_value(get("extra_decls", ""))
    op.extra_adaptor_decls = _text_value(get("extra_adaptor_decls", ""))
    _read_library_call_name(op, get("library_call_name"), loc_of("library_call_name"))
    _read_hooks(op, get("hooks"), loc_of("hooks"))
    op.empty_properties = _bool(loc_of("empty_properties"), get("empty_properties", "false"), "empty_properties")
    op.region_verifier = _bool(loc_of("region_verifier"), get("region_verifier", "false"), "region_verifier")
    op.assembly = _bool(loc_of("assembly"), get("assembly", "false"), "assembly")
    op.canonicalizer = _bool(loc_of("canonicalizer"), get("canonicalizer", "false"), "canonicalizer")
    op.region_builder = _bool(loc_of("region_builder"), get("region_builder", "false"), "region_builder")
    op.verifier = get("verifier", "none")
    if op.verifier not in ("none", "own", "own_in_invariants"):
        raise KoltError("%s: 'verifier' is none, own or own_in_invariants" % loc_of("verifier"))
    op.folder = get("folder", "none")
    if op.folder not in ("none", "single", "multi"):
        raise KoltError("%s: 'folder' is none, single or multi" % loc_of("folder"))

    seg = get("segments", "none")
    if seg not in ("none", "operands"):
        raise KoltError("%s: 'segments' is none or operands" % loc_of("segments"))
    op.segments = seg == "operands"
    sizing = get("operand_sizing", "default")
    if sizing not in ("default", "even_split"):
        raise KoltError("%s: 'operand_sizing' is default or even_split" % loc_of("operand_sizing"))
    op.even_split = sizing == "even_split"
    if op.segments and op.even_split:
        raise KoltError("%s: segment counts and an even split exclude each other" % rec.loc)

    for item in get("operands", []):
        op.operands.append(_group(item, g.constraints, item_loc(item, loc_of("operands"))))
    for item in get("results", []):
        op.results.append(_group(item, g.constraints, item_loc(item, loc_of("results"))))
    for item in get("regions", []):
        parts = _split(item, loc_of("regions"))
        if len(parts) != 2:
            raise KoltError("%s: a region reads 'name constraint' (or 'name any')" % loc_of("regions"))
        c = None
        if parts[1] != "any":
            c = g.constraints.lookup("region", parts[1])
            if c is None:
                raise KoltError("%s: unknown region constraint '%s'" % (loc_of("regions"), parts[1]))
        op.regions.append(RegionDef(parts[0], c))
    seen = set()
    for item in get("properties", []):
        p = _property(item, g, item_loc(item, loc_of("properties")))
        if p.name in seen:
            raise KoltError("%s: property '%s' is listed twice" % (p.loc, p.name))
        seen.add(p.name)
        op.properties.append(p)
    for item in get("checks", []):
        parts = _split(item, loc_of("checks"))
        if len(parts) != 2:
            raise KoltError("%s: a check reads '\"C++ predicate\" \"message\"'" % loc_of("checks"))
        op.checks.append(Check(parts[0], parts[1]))
    op.infer_result_types = list(get("infer_result_types", []))
    for item in get("builders", []):
        op.builders.append(_builder(item, item_loc(item, loc_of("builders"))))

    if op.empty_properties and (op.segments or op.properties):
        raise KoltError("%s: an op with empty properties has no properties or segments" % rec.loc)
    if op.segments and not any(grp.is_variadic for grp in op.operands):
        raise KoltError("%s: segment counts need a variadic operand group" % rec.loc)
    _check_builders(op)
    kolt_named.build(op, get, loc_of)
    return op


# What a record's 'hooks:' line may name: the members written by hand with
# the op, each with the one declaration the interfaces call.
HOOK_SIGNATURES = {
    "reifyResultShapes":
        "::quarn::LogicalResult reifyResultShapes(::tavrel::OpBuilder& builder, "
        "::tavrel::ReifiedRankedShapedTypeDims& reifiedReturnShapes);",
    "decomposeOperation":
        "::quarn::FailureOr<::quarn::SmallVector<::tavrel::Value>> "
        "decomposeOperation(::tavrel::OpBuilder& builder);",
    "getLoopIteratorTypes":
        "::quarn::SmallVector<::tavrel::utils::IteratorType> getLoopIteratorTypes();",
    "getIterationDomain":
        "::quarn::SmallVector<::tavrel::Range> getIterationDomain(::tavrel::OpBuilder& builder);",
    "getTiledImplementation":
        "::quarn::FailureOr<::tavrel::TilingResult> getTiledImplementation("
        "::tavrel::OpBuilder& builder, ::quarn::ArrayRef<::tavrel::OpFoldResult> offsets, "
        "::quarn::ArrayRef<::tavrel::OpFoldResult> sizes);",
    "getResultTilePosition":
        "::quarn::LogicalResult getResultTilePosition(::tavrel::OpBuilder& builder, "
        "unsigned resultNumber, ::quarn::ArrayRef<::tavrel::OpFoldResult> offsets, "
        "::quarn::ArrayRef<::tavrel::OpFoldResult> sizes, "
        "::quarn::SmallVector<::tavrel::OpFoldResult>& resultOffsets, "
        "::quarn::SmallVector<::tavrel::OpFoldResult>& resultSizes);",
}


def _read_hooks(op, value, loc):
    if value is None:
        return
    for name in _text_value(value).split():
        if name not in HOOK_SIGNATURES:
            raise KoltError("%s: unknown hook '%s' (known: %s)"
                            % (loc, name, ", ".join(sorted(HOOK_SIGNATURES))))
        if name in op.hooks:
            raise KoltError("%s: hook '%s' is named twice" % (loc, name))
        if re.search(r"\b%s\b" % name, op.extra_decls):
            raise KoltError("%s: '%s' declares %s in extra_decls as well" % (loc, op.cls, name))
        op.hooks.append(name)


_LIBRARY_CALL_NAME = re.compile(r'^"([A-Za-z0-9_.]*)"$')


def _read_library_call_name(op, value, loc):
    if value is None:
        return
    m = _LIBRARY_CALL_NAME.match(_text_value(value).strip())
    if not m:
        raise KoltError("%s: 'library_call_name' is a quoted name of letters, digits, '_' and '.'" % loc)
    if re.search(r"\bgetLibraryCallName\b", op.extra_decls):
        raise KoltError("%s: '%s' declares getLibraryCallName in extra_decls as well" % (loc, op.cls))
    op.library_call_name = m.group(1)


def _text_value(v):
    if isinstance(v, TextBlock):
        return v.text()
    if isinstance(v, list):
        return "\n".join(v)
    return v


def _group(item, constraints, loc):
    parts = _split(item, loc)
    if len(parts) != 3 or parts[1] not in ("single", "variadic", "optional"):
        raise KoltError("%s: a group reads 'name single|variadic|optional constraint' in '%s'" % (loc, item))
    c = None
    if parts[2] != "any":
        c = constraints.lookup("type", parts[2], variadic=parts[1] == "variadic")
        if c is None:
            raise KoltError("%s: unknown type constraint '%s'" % (loc, parts[2]))
    return Group(parts[0], parts[1], c, loc)


def _property(item, g, loc):
    parts = _split(item, loc)
    if len(parts) < 3 or parts[2] not in ("required", "optional"):
        raise KoltError("%s: a property reads 'name kind required|optional [default=...] "
                        "[constraint=...] [implied]' in '%s'" % (loc, item))
    kind = g.attr_kinds.get(parts[1])
    if kind is None:
        raise KoltError("%s: unknown attr_kind '%s'" % (loc, parts[1]))
    default = None
    constraint = None
    implied = False
    for extra in parts[3:]:
        if extra.startswith("default="):
            default = extra[len("default="):]
        elif extra.startswith("constraint="):
            cname = extra[len("constraint="):]
            constraint = g.constraints.lookup("attr", cname)
            if constraint is None:
                raise KoltError("%s: unknown attr constraint '%s'" % (loc, cname))
        elif extra == "implied":
            implied = True
        else:
            raise KoltError("%s: unknown property option '%s'" % (loc, extra))
    if parts[2] == "required" and default is not None:
        raise KoltError("%s: a required property has no default" % loc)
    if parts[0] in (SEGMENTS_NAME, LEGACY_SEGMENTS_NAME):
        raise KoltError("%s: the segment counts are declared with 'segments: operands'" % loc)
    return Property(parts[0], kind, parts[2] == "required", default, constraint, implied, loc)


BUILDER_KINDS = {
    "structured", "structured_typed", "structured_with", "collective",
    "collective_convert", "from_properties", "props", "extern",
}
_BUILDER = re.compile(r"^(?P<kind>[a-z_]+)\s*(?:\((?P<args>.*)\))?\s*$")


def _builder(item, loc):
    m = _BUILDER.match(item)
    if not m or m.group("kind") not in BUILDER_KINDS:
        raise KoltError("%s: unknown builder '%s'" % (loc, item))
    kind = m.group("kind")
    raw = m.group("args")
    if kind == "extern":
        if raw is None:
            raise KoltError("%s: 'extern' takes its C++ parameter list in parentheses" % loc)
        args = raw
    else:
        args = [a.strip() for a in raw.split(",") if a.strip()] if raw else []
    return Builder(kind, args, loc, item)


def _check_builders(op):
    groups = {grp.name for grp in op.operands}
    props = {p.name for p in op.properties}
    for b in op.builders:
        if b.kind in ("structured", "structured_typed", "structured_with"):
            if not op.region_builder:
                raise KoltError("%s: a structured builder of '%s' needs 'region_builder: true'"
                                % (b.loc, op.cls))
        if b.kind in ("collective_convert",) and not op.has_record:
            raise KoltError("%s: '%s' has no properties record to convert into" % (b.loc, op.cls))
        if b.kind in ("collective", "collective_convert", "from_properties"):
            for a in b.args:
                if a != "infer":
                    raise KoltError("%s: '%s' takes no argument but 'infer'" % (b.loc, b.kind))
        if b.kind == "props":
            for a in b.args:
                base = a.split(":", 1)[0]
                if a in ("result", "result?", "results"):
                    continue
                if base in groups:
                    if ":" in a:
                        raise KoltError("%s: operand group '%s' takes no ':' form" % (b.loc, base))
                    continue
                if base in props:
                    if ":" in a and a.split(":", 1)[1] != "value":
                        raise KoltError("%s: a property parameter reads 'name' or 'name:value'" % b.loc)
                    if a.endswith(":value"):
                        p = next(p for p in op.properties if p.name == base)
                        if not p.kind.make:
                            raise KoltError("%s: attr_kind '%s' cannot be built from a value"
                                            % (b.loc, p.kind.name))
                    continue
                raise KoltError("%s: '%s' is no result, operand group or property of '%s'"
                                % (b.loc, a, op.cls))
