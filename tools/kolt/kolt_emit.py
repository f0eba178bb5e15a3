"""C++ emission for kolt: one header (.h.inc) and one source (.cpp) per file.

The header declares, per op: the generic adaptor base with the properties
record, the generic adaptor template, the adaptor and the op class. The
source defines every generated member and the file-local constraint
functions that the invariant checks, the adaptors and verifyInherentAttrs
call. The emitters spell host names fully qualified; the layout helpers
(kolt_wrap.shorten) drop what the file's namespace makes redundant before
they measure a line, so that the output depends on no using-declaration of
the including file beyond what the host's own namespace holds.
"""

import re
import sys

from kolt_model import (HOOK_SIGNATURES, SEGMENTS_NAME, LEGACY_SEGMENTS_NAME, camel, cxx_string)
from kolt_syntax import KoltError
import kolt_family
import kolt_named
from kolt_wrap import (shortened, enter_detail, set_namespace, shorten, class_head, comment, emit_list, hang_list, inline_body, split_top, stream_literal,
                       wrap_assign, wrap_call, wrap_condition, wrap_decl, wrap_head, wrap_list)

# The properties the indexing maps read: their setters drop the maps cached
# on the op.
MAP_PROPERTIES = ("strides", "dilations", "indexing_maps", "permutation", "dimensions")

# Host spellings, in one place.
ATTR = "::tavrel::Attribute"
TYPE = "::tavrel::Type"
VALUE = "::tavrel::Value"
LOC = "::tavrel::Location"
CTX = "::tavrel::TavrelContext"
DICT = "::tavrel::DictionaryAttr"
NAMED_ATTR = "::tavrel::NamedAttribute"
NAMED_ATTR_LIST = "::tavrel::NamedAttrList"
OP_NAME = "::tavrel::OperationName"
OPERATION = "::tavrel::Operation"
STATE = "::tavrel::OperationState"
OPBUILDER = "::tavrel::OpBuilder"
ILBUILDER = "::tavrel::ImplicitLocOpBuilder"
VALUE_RANGE = "::tavrel::ValueRange"
TYPE_RANGE = "::tavrel::TypeRange"
OPERAND_RANGE = "::tavrel::OperandRange"
RESULT_RANGE = "::tavrel::ResultRange"
REGION_RANGE = "::tavrel::RegionRange"
MUTABLE_RANGE = "::tavrel::MutableOperandRange"
REGION = "::tavrel::Region"
DIAG = "::tavrel::InFlightDiagnostic"
EMITTER = "::quarn::function_ref<::tavrel::InFlightDiagnostic()>"
LRESULT = "::quarn::LogicalResult"
STRREF = "::quarn::StringRef"
ATTRS_PARAM = "::quarn::ArrayRef<::tavrel::NamedAttribute>"
READER = "::tavrel::DialectBytecodeReader"
WRITER = "::tavrel::DialectBytecodeWriter"
EMPTY_PROPS = "::tavrel::EmptyProperties"
SUCCESS = "::quarn::success()"
FAILURE = "::quarn::failure()"
DETAIL = "::tavrel::brivel::detail"


def _cbool(v):
    return "true" if v else "false"


def _group_rows(groups):
    """The KoltGroupCheck rows of operand or result groups."""
    return ["{%s, %s, %s}" % ("&" + g.constraint.func if g.constraint else "nullptr",
                              _cbool(g.arity == "optional"), _cbool(g.is_variadic))
            for g in groups]


def _lines(text):
    return [l for l in text.split("\n")] if text else []


def _sub(expr, **kw):
    for k, v in kw.items():
        expr = expr.replace("$_" + k, v)
    return expr


class Out:
    """The lines of one output file. The emitters lay each line out to the
    tree's width themselves (kolt_wrap); every line gets its pointer and
    reference marks bound to the type here."""

    def __init__(self):
        self.buf = []

    def __call__(self, line=""):
        for l in line.split("\n"):
            if l in ("namespace detail {", "} // namespace detail"):
                enter_detail(l.startswith("namespace"))
            self.buf.append(shorten(l))

    def text(self):
        lines = _join_namespaces(_merge_namespaces(self.buf))
        return "\n".join(_format_line(line) for line in lines) + "\n"


_NS_OPEN = re.compile(r"^namespace ([\w:]+) \{$")
_NS_CLOSE = re.compile(r"^\} // namespace ([\w:]+)$")


def _merge_namespaces(lines):
    """`lines` without a namespace closed and opened again with only blank
    lines and comments between: the sections of a file share one block.
    Runs of blank lines left behind become one."""
    out, closes, held = [], [], []

    def flush():
        out.extend(closes[::-1])
        out.extend(held)
        del closes[:], held[:]

    for line in lines:
        m = _NS_OPEN.match(line)
        if m and closes and _NS_CLOSE.match(closes[0]).group(1) == m.group(1):
            closes.pop(0)
            continue
        if _NS_CLOSE.match(line) and not held:
            # Closes arrive innermost first; an open matches the outermost.
            closes.insert(0, line)
            continue
        if closes and (not line.strip() or line.startswith("//")):
            held.append(line)
            continue
        flush()
        out.append(line)
    flush()
    squeezed = []
    for line in out:
        if not line.strip() and squeezed and not squeezed[-1].strip():
            continue
        squeezed.append(line)
    return squeezed


def _join_namespaces(lines):
    """`namespace a { namespace b {` holding nothing but `b` becomes
    `namespace a::b {`."""
    lines = list(lines)
    i = 0
    while i + 1 < len(lines):
        outer, inner = _NS_OPEN.match(lines[i]), _NS_OPEN.match(lines[i + 1])
        if outer and inner:
            end = _matching_close(lines, i + 1)
            if end is not None and end + 1 < len(lines) and \
                    _NS_CLOSE.match(lines[end + 1]) and _matching_close(lines, i) == end + 1:
                name = "%s::%s" % (outer.group(1), inner.group(1))
                lines[i:i + 2] = [_ns_open(name)]
                end -= 1
                lines[end:end + 2] = [_ns_close(name)]
                continue
        i += 1
    return lines


def _matching_close(lines, at):
    """Index of the line closing the namespace opened at `at`."""
    depth = 0
    for j in range(at, len(lines)):
        if _NS_OPEN.match(lines[j]):
            depth += 1
        elif _NS_CLOSE.match(lines[j]):
            depth -= 1
            if depth == 0:
                return j
    return None


# `Type& x`, `Type* p`: a pointer or reference mark binds to the type.
_DECLARATOR = re.compile(r"(\w+|>) ([&*]+)(?=[A-Za-z_])")
# Words a dereference or address-of may follow.
_NOT_TYPES = {"return", "case", "else", "delete", "throw", "co_return", "and", "or", "not"}


def _bind_marks(text):
    return _DECLARATOR.sub(
        lambda m: m.group(0) if m.group(1) in _NOT_TYPES else m.group(1) + m.group(2) + " ", text)


def _code_spans(line):
    """`line` cut into (is_code, text) pieces: string and character literals
    are not code."""
    pieces, i, start = [], 0, 0
    while i < len(line):
        ch = line[i]
        if ch in "\"'":
            pieces.append((True, line[start:i]))
            j = i + 1
            while j < len(line) and line[j] != ch:
                j += 2 if line[j] == "\\" else 1
            pieces.append((False, line[i:j + 1]))
            i = start = j + 1
            continue
        i += 1
    pieces.append((True, line[start:]))
    return pieces


def _format_line(line):
    """`line` with its declarator marks bound to the type (outside literals;
    comments and directives stay as they are). Binding keeps the width."""
    if line.lstrip().startswith(("//", "#")):
        return line
    return "".join(_bind_marks(t) if code else t for code, t in _code_spans(line))


#===----------------------------------------------------------------------===#
# Parameters of builders
#===----------------------------------------------------------------------===#


class Param:
    def __init__(self, cxx_type, name, default=None):
        # `T &` and `T *` bind their mark to the type, inside template
        # arguments too (`function_ref<void(OpBuilder&, ...)>`).
        self.type = re.sub(r"\s+([&*]+)(?=[\s,)>]|$)", r"\1", cxx_type.strip())
        self.name = name
        self.default = default

    def decl(self, with_default):
        s = "%s %s" % (self.type, self.name)
        if with_default and self.default is not None:
            s += " = " + self.default
        return s



def _parse_extern_params(raw, loc):
    params = []
    for p in split_top(raw):
        default = None
        depth = 0
        for i, ch in enumerate(p):
            if ch in "<([{":
                depth += 1
            elif ch in ">)]}":
                depth -= 1
            elif ch == "=" and depth == 0:
                default = p[i + 1:].strip()
                p = p[:i].strip()
                break
        m = re.match(r"^(.*?)([A-Za-z_][A-Za-z0-9_]*)$", p)
        if not m or not m.group(1).strip():
            raise KoltError("%s: cannot read the parameter '%s'" % (loc, p))
        params.append(Param(m.group(1).strip(), m.group(2), default))
    return params


def _group_param_type(group):
    return VALUE_RANGE if group.arity == "variadic" else VALUE


def builder_params(op, b):
    """The parameters of a build overload after the builder and the state."""
    attrs = Param(ATTRS_PARAM, "attributes", "{}")
    if b.kind == "structured":
        return [Param(VALUE_RANGE, "inputs"), Param(VALUE_RANGE, "outputs"), attrs]
    if b.kind == "structured_typed":
        return [Param(TYPE_RANGE, "resultTensorTypes"), Param(VALUE_RANGE, "inputs"),
                Param(VALUE_RANGE, "outputs"), attrs]
    if b.kind == "structured_with":
        return ([Param(TYPE_RANGE, "resultTensorTypes"), Param(VALUE_RANGE, "inputs"),
                 Param(VALUE_RANGE, "outputs")] +
                [Param(ATTR, camel(a, upper=False)) for a in b.args] + [attrs])
    if b.kind in ("collective", "collective_convert"):
        ps = [] if "infer" in b.args else [Param(TYPE_RANGE, "resultTypes")]
        return ps + [Param(VALUE_RANGE, "operands"), attrs]
    if b.kind == "from_properties":
        ps = [] if "infer" in b.args else [Param(TYPE_RANGE, "resultTypes")]
        props = EMPTY_PROPS if op.empty_properties else "Properties"
        return ps + [Param(VALUE_RANGE, "operands"), Param("const %s &" % props, "properties"),
                     Param(ATTRS_PARAM, "discardableAttributes", "{}")]
    if b.kind == "props":
        ps = []
        for a in b.args:
            if a == "result":
                ps.append(Param(TYPE, "resultType"))
            elif a == "result?":
                ps.append(Param(TYPE, "resultType"))
            elif a == "results":
                ps.append(Param(TYPE_RANGE, "resultTypes"))
            else:
                base, _, form = a.partition(":")
                grp = next((g for g in op.operands if g.name == base), None)
                if grp is not None:
                    ps.append(Param(_group_param_type(grp), camel(base, upper=False)))
                    continue
                p = next(p for p in op.properties if p.name == base)
                if form == "value":
                    ps.append(Param(p.kind.param_type, p.param))
                else:
                    ps.append(Param(p.kind.storage, p.param))
        return ps
    if b.kind == "extern":
        return _parse_extern_params(b.args, b.loc)
    raise AssertionError(b.kind)



def _ns_open(ns):
    """The namespace `ns` opened in the nested form the tree writes."""
    return "namespace %s {" % ns


def _ns_close(ns):
    return "} // namespace " + ns


def _trait_list(op):
    traits = list(op.traits)
    # The payload is the region builder's: rewrites stay out of it, and its
    # check follows every other region-stage check.
    if op.region_builder:
        traits.append("::tavrel::OpTrait::FixedRegionContents")
        traits.append("::tavrel::brivel::detail::NamedOpPayloadTrait")
    return traits


def _attribute_names(op):
    return [p.name for p in op.record_props] + ([SEGMENTS_NAME] if op.segments else [])


def _props_type(op):
    return EMPTY_PROPS if op.empty_properties else "Properties"


def _check_distinct_builders(op, builders):
    """Two overloads with the same parameter types cannot coexist."""
    seen = {}
    for b in builders:
        key = tuple(" ".join(p.type.split()) for p in builder_params(op, b))
        if key in seen:
            raise KoltError("%s: builders '%s' and '%s' of '%s' take the same parameters"
                            % (b.loc, seen[key].text, b.text, op.cls))
        seen[key] = b


def _value_getter_decl(op, p, in_adaptor):
    """Declarations of getXAttr and getX (header, inline bodies)."""
    k = p.kind
    storage = k.storage
    out = []
    field = "properties.%s" % p.name if in_adaptor else "getProperties().%s" % p.name
    ctx = "getContextForDefaults()" if in_adaptor else "getContext()"
    if p.default is not None and in_adaptor:
        # Defined in the source: a default may name the op class, which is
        # not complete inside the adaptor base.
        out.append("  /// The stored attribute, else the default.")
        out.append("  %s get%sAttr();" % (storage, p.camel))
    elif p.default is not None:
        default = _sub(p.default, ctx=ctx, cls=op.cls)
        out.append("  %s get%sAttr() {" % (storage, p.camel))
        out.append("    if (auto attr = %s)" % field)
        out.append("      return attr;")
        out += wrap_call("    return ", default, ";")
        out.append("  }")
    else:
        out += inline_body("  %s get%sAttr()" % (storage, p.camel), "return %s;" % field)
    if k.value_is_attr:
        if p.default is not None:
            out += inline_body("  %s get%s()" % (storage, p.camel), "return get%sAttr();" % p.camel)
        else:
            out += inline_body("  %s get%s()" % (storage, p.camel), "return %s;" % field)
        return out
    value_of = _sub(k.value, attr="attr")
    if p.default is not None or p.required:
        out.append("  %s get%s() {" % (k.value_type, p.camel))
        out.append("    auto attr = get%sAttr();" % p.camel)
        out.append("    if (!attr)")
        out.append("      return %s;" % k.null_value)
        out.append("    return %s;" % value_of)
        out.append("  }")
    else:
        out.append("  ::std::optional<%s> get%s() {" % (k.value_type, p.camel))
        out.append("    auto attr = get%sAttr();" % p.camel)
        out.append("    if (!attr)")
        out.append("      return ::std::nullopt;")
        out.append("    return %s;" % value_of)
        out.append("  }")
    return out


def emit_property_accessors(o, op):
    """The typed getters and setters of the op's properties."""
    for p in op.record_props:
        for l in _value_getter_decl(op, p, in_adaptor=False):
            o(l)
        if p.name in MAP_PROPERTIES:
            o("  void set%sAttr(%s attr) {" % (p.camel, p.kind.storage))
            o("    getProperties().%s = attr;" % p.name)
            o("    %s::koltDropMemoizedMaps(getOperation());" % DETAIL)
            o("  }")
        else:
            emit_lines(o, inline_body("  void set%sAttr(%s attr)" % (p.camel, p.kind.storage),
                                      "getProperties().%s = attr;" % p.name))
        if p.kind.make:
            if p.required:
                o("  void set%s(%s value);" % (p.camel, p.kind.param_type))
            else:
                o("  void set%s(::std::optional<%s> value);" % (p.camel, p.kind.param_type))


def emit_header(defs, guard, source_name):
    set_namespace(defs.namespace)
    o = Out()
    o("// Generated by kolt-gen from %s; do not edit." % source_name)
    o("//")
    o("// Op classes of the %s group: adaptors, properties records, accessors," % defs.name)
    o("// builders and invariant checks. Included by the public op headers.")
    o("#ifndef " + guard)
    o("#define " + guard)
    o()
    includes = list(defs.includes)
    if any(kolt_family.fits(op) for op in defs.ops):
        includes.append("tavrel/brivel/NamedOpFamily.h")
    for inc in includes:
        o('#include "%s"' % inc)
    o()
    o("#include <array>")
    o("#include <cstdint>")
    o("#include <optional>")
    o("#include <type_traits>")
    o("#include <utility>")
    o()
    ns = defs.namespace
    o(_ns_open(ns))
    for op in defs.ops:
        o("class %s;" % op.cls)
    o(_ns_close(ns))
    for op in defs.ops:
        o()
        _emit_op_header(o, defs, op)
    o()
    o("#endif // " + guard)
    return o.text()


class _DeclOut:
    """Emits one-line declarations wrapped at their parameters."""

    def __init__(self, o):
        self.o = o

    def __call__(self, line=""):
        emit_lines(self.o, wrap_decl(_bind_marks(line)))


@shortened
def emit_empty_body(o, head, params, body):
    """A definition with a one-statement (or empty) body: on one line when it
    fits, else the parameters wrapped and the body on its own line."""
    one = "%s%s) {%s}" % (head, ", ".join(params), " %s " % body if body else "")
    if len(one) <= 100:
        o(one)
        return
    if not body:
        emit_list(o, head, params, ") {}")
        return
    emit_list(o, head, params, ") {")
    o("  " + body)
    o("}")


def emit_lines(o, lines):
    for line in lines:
        o(line)


@shortened
def emit_lambda_call(o, head, args, lambda_head, body, close):
    """`head args..., lambda_head` then the lambda's one-line body and
    `close`: on the head's line when that fits, else the arguments on an
    8-column continuation (inside an `if (`), the body 2 in from them."""
    indent = len(head) - len(head.lstrip())
    line = head + ", ".join(args + [lambda_head])
    if len(line) <= 100:
        o(line)
        o(" " * (indent + 6) + body)
        o(" " * (indent + 4) + close)
        return
    o(head)
    emit_lines(o, wrap_list("", args + [lambda_head], "", " " * (indent + 8)))
    o(" " * (indent + 10) + body)
    o(" " * (indent + 8) + close)



@shortened
def emit_template_alias(o, name, target, indent="  "):
    """`template <typename RangeT> using name = target;`, the alias on a line
    of its own when the two do not fit on one."""
    line = indent + "template <typename RangeT> using %s = %s;" % (name, target)
    if len(line) <= 100:
        o(line)
    else:
        o(indent + "template <typename RangeT>")
        emit_lines(o, wrap_assign(indent + "using %s = " % name, target + ";"))




def emit_properties_struct(o, op, name, indent=""):
    """The record of the op's inherent attributes."""
    o(indent + "/// The op's inherent attributes: one handle per attribute in byte")
    o(indent + "/// order of the names (null when unset), then the operand counts.")
    o(indent + "struct %s {" % name)
    for p in op.record_props:
        o(indent + "  %s %s;" % (p.kind.storage, p.name))
    if op.segments:
        o(indent + "  ::std::array<int32_t, %d> %s;" % (op.num_segments, SEGMENTS_NAME))
        o()
        o(indent + "  %s() : %s() {}" % (name, SEGMENTS_NAME))
    eq = ["%s == rhs.%s" % (p.name, p.name) for p in op.record_props]
    if op.segments:
        eq.append("%s == rhs.%s" % (SEGMENTS_NAME, SEGMENTS_NAME))
    o(indent + "  bool operator==(const %s& rhs) const {" % name)
    one = indent + "    return %s;" % " && ".join(eq)
    o(one if len(one) <= 100 else indent + "    return %s;" % (" &&\n" + indent + "           ").join(eq))
    o(indent + "  }")
    o(indent + "  bool operator!=(const %s& rhs) const { return !(*this == rhs); }" % name)
    o(indent + "};")


def emit_doc_comment(o, op):
    """The summary, description and (for a named op) computation of the op."""
    if op.summary or op.description:
        for l in _lines(op.summary):
            emit_lines(o, comment("/// ", l))
        if op.description:
            if op.summary:
                o("///")
            for l in _lines(op.description):
                emit_lines(o, comment("/// ", l))
    if op.named:
        o("///")
        for l in kolt_named.doc_lines(op):
            emit_lines(o, comment("/// ", l))


def _uses_kolt_op(op):
    """Ops with a properties record take their properties hooks and
    attribute names from detail::KoltOp and the kKoltInfo table."""
    return op.has_record and not op.empty_properties and not op.named


def _emit_hook_decls(o, op):
    o = _DeclOut(o)
    o()
    o("  // Properties hooks.")
    pt = _props_type(op)
    o("  static %s setPropertiesFromAttr(%s &prop, %s attr, %s emitError);" % (LRESULT, pt, ATTR, EMITTER))
    o("  static %s getPropertiesAsAttr(%s *ctx, const %s &prop);" % (ATTR, CTX, pt))
    o("  static ::quarn::hash_code computePropertiesHash(const %s &prop);" % pt)
    o("  static ::std::optional<%s> getInherentAttr(%s *ctx, const %s &prop, %s name);" % (ATTR, CTX, pt, STRREF))
    o("  static void setInherentAttr(%s &prop, %s name, %s value);" % (pt, STRREF, ATTR))
    o("  static void populateInherentAttrs(%s *ctx, const %s &prop, %s &attrs);" % (CTX, pt, NAMED_ATTR_LIST))
    o("  static %s verifyInherentAttrs(%s opName, %s &attrs, %s emitError);" % (LRESULT, OP_NAME, NAMED_ATTR_LIST, EMITTER))
    if op.has_record:
        o("  static %s readProperties(%s &reader, %s &state);" % (LRESULT, READER, STATE))
        o("  void writeProperties(%s &writer);" % WRITER)
    o("  static %s setPropertiesFromParsedAttr(%s &prop, %s attr, %s emitError);" % (LRESULT, pt, ATTR, EMITTER))


def _emit_op_header(o, defs, op):
    ns = defs.namespace
    cls = op.cls
    o("//===----------------------------------------------------------------------===//")
    o("// %s (%s)" % (cls, op.name))
    o("//===----------------------------------------------------------------------===//")
    o()
    if kolt_family.fits(op):
        kolt_family.emit_header(o, defs, op, sys.modules[__name__])
        return
    o(_ns_open(ns))
    o("namespace detail {")
    if _uses_kolt_op(op):
        _emit_kolt_adaptor_base(o, op)
    else:
        _emit_adaptor_base(o, op)
    o("} // namespace detail")
    o()
    _emit_adaptors_and_class(o, defs, op)


def _emit_adaptor_base_tail(o, op):
    """What closes either adaptor base: the typed property getters, the
    record's extra adaptor declarations and the brace."""
    for p in op.record_props:
        for l in _value_getter_decl(op, p, in_adaptor=True):
            o(l)
    if op.extra_adaptor_decls:
        emit_block_decls(o, op.extra_adaptor_decls, "  ")
    o("};")


def _emit_kolt_adaptor_base(o, op):
    """The adaptor base over detail::KoltAdaptorBase, with the record
    beside it."""
    emit_properties_struct(o, op, "%sProperties" % op.cls)
    emit_lines(o, class_head("class " + op.adaptor_base, DETAIL + "::KoltAdaptorBase",
                             [op.cls, "%sProperties" % op.cls]))
    o("public:")
    o("  using KoltAdaptorBase::KoltAdaptorBase;")
    emit_list(o, "  ::std::pair<unsigned, unsigned> getKoltOperandIndexAndLength(",
              ["unsigned index", "unsigned odsOperandsSize"], ");")
    _emit_adaptor_base_tail(o, op)


def _emit_adaptor_base(o, op):
    cls = op.cls
    o("class %s {" % op.adaptor_base)
    o("public:")
    if op.empty_properties or not op.has_record:
        o("  using Properties = %s;" % EMPTY_PROPS)
    else:
        emit_properties_struct(o, op, "Properties", "  ")
    o()
    o("protected:")
    o("  %s odsAttrs;" % DICT)
    o("  ::std::optional<%s> odsOpName;" % OP_NAME)
    o("  Properties properties;")
    o("  %s odsRegions;" % REGION_RANGE)
    o()
    o("public:")
    emit_list(o, "  %s(" % op.adaptor_base,
              ["%s attrs = {}" % DICT, "const Properties& properties = {}", "%s regions = {}" % REGION_RANGE],
              ");")
    o("  %s(%s op);" % (op.adaptor_base, cls))
    o()
    emit_list(o, "  ::std::pair<unsigned, unsigned> getKoltOperandIndexAndLength(",
              ["unsigned index", "unsigned odsOperandsSize"], ");")
    o("  const Properties &getProperties() { return properties; }")
    o("  %s getAttributes() { return odsAttrs; }" % DICT)
    o("  %s getRegions() { return odsRegions; }" % REGION_RANGE)
    if any(p.default is not None for p in op.properties):
        o("  /// The context in which defaults are built: that of the attribute")
        o("  /// dictionary, else that of the op name.")
        o("  %s *getContextForDefaults() {" % CTX)
        o("    if (odsAttrs)")
        o("      return odsAttrs.getContext();")
        o("    return odsOpName ? odsOpName->getContext() : nullptr;")
        o("  }")
    _emit_adaptor_base_tail(o, op)


def _emit_adaptors_and_class(o, defs, op):
    ns = defs.namespace
    cls = op.cls

    # Generic adaptor.
    ga = op.generic_adaptor
    o("template <typename RangeT>")
    emit_lines(o, wrap_head("class %s : public detail::%s {" % (ga, op.adaptor_base)))
    o("  using ValueT = ::std::decay_t<decltype(*::std::declval<RangeT>().begin())>;")
    o("  using Base = detail::%s;" % op.adaptor_base)
    o()
    o("public:")
    emit_list(o, "  %s(" % ga, ["RangeT values", "%s attrs = {}" % DICT,
                                "const Properties& properties = {}", "%s regions = {}" % REGION_RANGE], ")")
    o("      : Base(attrs, properties, regions), odsOperands(values) {}")
    # The op class is not complete where the generic adaptor is declared.
    emit_list(o, "  template <", ["typename LateInst = %s" % cls,
                                  "typename = ::std::enable_if_t<::std::is_same_v<LateInst, %s>>" % cls], ">")
    emit_lines(o, wrap_head("  %s(RangeT values, LateInst op) : Base(op), odsOperands(values) {}" % ga))
    o()
    o("  ::std::pair<unsigned, unsigned> getKoltOperandIndexAndLength(unsigned index) {")
    emit_list(o, "    return Base::getKoltOperandIndexAndLength(",
              ["index", "static_cast<unsigned>(odsOperands.size())"], ");")
    o("  }")
    o("  RangeT getKoltOperands(unsigned index) {")
    o("    auto range = getKoltOperandIndexAndLength(index);")
    emit_list(o, "    return %s::koltSliceRange(" % DETAIL, ["odsOperands", "range.first", "range.second"], ");")
    o("  }")
    for i, g in enumerate(op.operands):
        if g.arity == "variadic":
            o("  RangeT get%s() { return getKoltOperands(%d); }" % (camel(g.name), i))
        else:
            o("  ValueT get%s() {" % camel(g.name))
            o("    auto group = getKoltOperands(%d);" % i)
            o("    return group.empty() ? ValueT() : *group.begin();")
            o("  }")
    o("  RangeT getOperands() { return odsOperands; }")
    o()
    o("private:")
    o("  RangeT odsOperands;")
    o("};")
    o()

    # Adaptor.
    ad = op.adaptor
    emit_lines(o, wrap_head("class %s : public %s<%s> {" % (ad, ga, VALUE_RANGE)))
    o("public:")
    o("  using %s::%s;" % (ga, ga))
    o("  %s(%s op);" % (ad, cls))
    o()
    o("  %s verify(%s loc);" % (LRESULT, LOC))
    o("};")
    o()

    # Op class.
    emit_doc_comment(o, op)
    traits = _trait_list(op)
    if _uses_kolt_op(op):
        emit_lines(o, class_head("class " + cls, DETAIL + "::KoltOp",
                                 [cls, "detail::%s::Properties" % op.adaptor_base] + traits))
        o("public:")
        o("  using KoltOp::KoltOp;")
        o("  static const %s::KoltOpInfo kKoltInfo;" % DETAIL)
    else:
        emit_lines(o, class_head("class " + cls, "::tavrel::Op", [cls] + traits))
        o("public:")
        o("  using Op::Op;")
    o("  using Adaptor = %s;" % ad)
    emit_template_alias(o, "GenericAdaptor", "%s<RangeT>" % ga)
    o("  using FoldAdaptor = GenericAdaptor<::quarn::ArrayRef<%s>>;" % ATTR)
    if op.has_record:
        o("  using Properties = detail::%s::Properties;" % op.adaptor_base)
    o()
    emit_lines(o, inline_body("  static constexpr %s getOperationName()" % STRREF,
                              "return %s;" % cxx_string(op.name)))
    if not _uses_kolt_op(op):
        o("  /// Inherent attribute names: the properties in record order, then the")
        o("  /// operand counts.")
        o("  static ::quarn::ArrayRef<%s> getAttributeNames();" % STRREF)
    for p in op.record_props:
        emit_lines(o, inline_body("  static %s get%sAttrName()" % (STRREF, p.camel),
                                  "return %s;" % cxx_string(p.name)))
    if op.segments:
        emit_lines(o, inline_body("  static %s getOperandSegmentSizesAttrName()" % STRREF,
                                  "return %s;" % cxx_string(SEGMENTS_NAME)))
    o()
    o("  // Operand and result groups.")
    o("  ::std::pair<unsigned, unsigned> getKoltOperandIndexAndLength(unsigned index);")
    o("  %s getKoltOperands(unsigned index);" % OPERAND_RANGE)
    for i, g in enumerate(op.operands):
        if g.arity == "variadic":
            o("  %s get%s() { return getKoltOperands(%d); }" % (OPERAND_RANGE, camel(g.name), i))
        else:
            o("  %s get%s() {" % (VALUE, camel(g.name)))
            o("    auto group = getKoltOperands(%d);" % i)
            o("    return group.empty() ? %s() : *group.begin();" % VALUE)
            o("  }")
    for i, g in enumerate(op.operands):
        o("  %s get%sMutable() {" % (MUTABLE_RANGE, camel(g.name)))
        emit_list(o, "    return %s::koltMutableGroup(" % DETAIL,
                  ["getOperation()", "getKoltOperandIndexAndLength(%d)" % i, str(i), _cbool(op.segments)],
                  ");")
        o("  }")
    o("  ::std::pair<unsigned, unsigned> getKoltResultIndexAndLength(unsigned index);")
    o("  %s getKoltResults(unsigned index);" % RESULT_RANGE)
    one_result = any("OneResult" in t for t in _trait_list(op))
    for i, g in enumerate(op.results):
        if one_result:
            # The trait's getResult() already names the single result.
            continue
        if g.arity == "variadic":
            o("  %s get%s() { return getKoltResults(%d); }" % (RESULT_RANGE, camel(g.name), i))
        else:
            o("  %s get%s() {" % (VALUE, camel(g.name)))
            o("    auto group = getKoltResults(%d);" % i)
            o("    return group.empty() ? %s() : %s(*group.begin());" % (VALUE, VALUE))
            o("  }")
    for i, r in enumerate(op.regions):
        emit_lines(o, inline_body("  %s& get%s()" % (REGION, camel(r.name)),
                                  "return getOperation()->getRegion(%d);" % i))

    if op.properties:
        o()
        o("  // Properties.")
        emit_property_accessors(o, op)

    pt = _props_type(op)
    if not _uses_kolt_op(op):
        _emit_hook_decls(o, op)

    if op.infer_result_types:
        o()
        emit_list(o, "  static %s inferReturnTypes(" % LRESULT,
                  ["%s* context" % CTX, "::std::optional<%s> location" % LOC, "%s operands" % VALUE_RANGE,
                   "%s attributes" % DICT, "::tavrel::OpaqueProperties properties",
                   "%s regions" % REGION_RANGE, "::quarn::SmallVectorImpl<%s>& inferredReturnTypes" % TYPE],
                  ");")

    builders = op.builders
    _check_distinct_builders(op, builders)
    if builders:
        o()
        o("  // Builders, each with its two create twins.")
    emit_builder_decls(o, op, builders)

    o()
    o("  // Verification.")
    o("  %s verifyInvariantsImpl();" % LRESULT)
    o("  %s verifyInvariants();" % LRESULT)
    hand = _hand_decls(op, named=False)
    if op.library_call_name is not None:
        o()
        o("  /// The routine this op lowers to, whatever its operands.")
        emit_lines(o, inline_body("  ::std::string getLibraryCallName()",
                                  "return %s;" % cxx_string(op.library_call_name)))
    hand += ["  " + HOOK_SIGNATURES[h] for h in op.hooks]
    if hand or op.extra_decls:
        o()
        o("  // Written by hand with the op.")
        for l in hand:
            emit_lines(o, wrap_decl(_bind_marks(l)))
        if op.extra_decls:
            emit_block_decls(o, op.extra_decls, "  ")
    if op.named:
        for l in kolt_named.header_decls(op):
            o(l)
    o("};")
    o(_ns_close(ns))


def emit_builder_decls(o, op, builders):
    """The build overloads, each with its two inline create twins."""
    cls = op.cls
    for b in builders:
        params = builder_params(op, b)
        sig = [p.decl(True) for p in params]
        args = [p.name for p in params]
        emit_list(o, "  static void build(", ["%s& builder" % OPBUILDER, "%s& state" % STATE] + sig,
                  ");")
        # The twins are inline: an unused overload of a hand-written build
        # needs no definition.
        emit_list(o, "  static %s create(" % cls, ["%s& builder" % OPBUILDER, "%s location" % LOC] + sig,
                  ") {")
        emit_list(o, "    return %s::koltCreate<%s>(" % (DETAIL, cls), ["builder", "location"] + args, ");")
        o("  }")
        emit_list(o, "  static %s create(" % cls, ["%s& builder" % ILBUILDER] + sig, ") {")
        emit_list(o, "    return create(", ["builder", "builder.getLoc()"] + args, ");")
        o("  }")


def _hand_decls(op, named):
    """Declarations of the hooks written by hand with the op; the named-op
    family template declares parse and print itself."""
    hand = []
    if op.verifier != "none":
        hand.append("  %s verify();" % LRESULT)
    if op.region_verifier:
        hand.append("  %s verifyRegions();" % LRESULT)
    if op.assembly and not named:
        hand.append("  static ::quarn::ParseResult parse(::tavrel::OpAsmParser &parser, %s &result);" % STATE)
        hand.append("  void print(::tavrel::OpAsmPrinter &p);")
    if op.folder == "single":
        hand.append("  ::tavrel::OpFoldResult fold(FoldAdaptor adaptor);")
    elif op.folder == "multi":
        hand.append("  %s fold(FoldAdaptor adaptor, ::quarn::SmallVectorImpl<::tavrel::OpFoldResult> &results);" % LRESULT)
    if op.canonicalizer:
        hand.append("  static void getCanonicalizationPatterns(::tavrel::RewritePatternSet &results, %s *context);" % CTX)
    if op.region_builder:
        hand.append("  static void regionBuilder(%s &b, ::tavrel::Block &block, %s attrs, %s emitError);"
                    % (ILBUILDER, ATTRS_PARAM, EMITTER))
    return hand


def emit_hand_decls(o, op, named):
    for line in _hand_decls(op, named) + ["  " + HOOK_SIGNATURES[h] for h in op.hooks]:
        emit_lines(o, wrap_decl(_bind_marks(line)))
    if op.library_call_name is not None:
        o("  /// The routine this op lowers to, whatever its operands.")
        emit_lines(o, inline_body("  ::std::string getLibraryCallName()",
                                  "return %s;" % cxx_string(op.library_call_name)))


def emit_block_decls(o, text, indent):
    """A record's block of hand-written declarations, one a line, each
    wrapped at its parameters (comments and the rest stay as written)."""
    for l in _lines(text):
        if not l.strip():
            o("")
        elif l.lstrip().startswith("//"):
            o(indent + l)
        else:
            emit_lines(o, wrap_decl(_bind_marks(indent + l)))


#===----------------------------------------------------------------------===#
# Source
#===----------------------------------------------------------------------===#


def emit_source(defs, header_include, source_name):
    set_namespace(defs.namespace)
    o = Out()
    o("// Generated by kolt-gen from %s; do not edit." % source_name)
    o("//")
    o("// Members of the op classes of the %s group and the constraint" % defs.name)
    o("// functions their checks share.")
    o()
    o('#include "%s"' % header_include)
    includes = list(defs.source_includes)
    if any(op.named for op in defs.ops):
        # What the members of the named ops call.
        for inc in ("ops/core/NamedOpSupport.h", "ops/core/RegionBuilderHelper.h",
                    "ops/core/StructuredOpSupport.h"):
            if inc not in includes:
                includes.append(inc)
    for inc in includes:
        o('#include "%s"' % inc)
    o()
    o("#include <algorithm>")
    o("#include <cstddef>")
    o()
    _emit_constraints(o, defs)
    ns = defs.namespace
    this = sys.modules[__name__]
    shared = kolt_family.collect_shared(defs, this)
    o()
    o(_ns_open(ns))
    _emit_kind_entries(o, defs)
    shared.emit(o)
    o(_ns_close(ns))
    for op in defs.ops:
        o()
        o("//===----------------------------------------------------------------------===//")
        o("// %s" % op.cls)
        o("//===----------------------------------------------------------------------===//")
        o()
        o(_ns_open(ns))
        if kolt_family.fits(op):
            kolt_family.emit_source(o, defs, op, shared, this)
        else:
            _emit_op_source(o, defs, op)
        o(_ns_close(ns))
    _emit_registration(o, defs)
    return o.text()


def _emit_registration(o, defs):
    """One registration function per op, whose address the dialect's op table
    takes: registering an op instantiates every model of its interfaces, and
    doing that here, file by file, keeps it off one translation unit."""
    if not defs.ops:
        return
    o()
    o("//===----------------------------------------------------------------------===//")
    o("// Registration")
    o("//===----------------------------------------------------------------------===//")
    o()
    o(_ns_open(defs.namespace))
    for op in defs.ops:
        o("void koltRegister%s(::tavrel::Dialect& dialect) {" % op.cls)
        o("  ::tavrel::RegisteredOperationName::insert<%s>(dialect);" % op.cls)
        o("}")
    o(_ns_close(defs.namespace))


def _used_constraints(defs):
    types, attrs, regions = [], [], []
    for op in defs.ops:
        for g in op.operands + op.results:
            if g.constraint and g.constraint not in types:
                types.append(g.constraint)
        for p in op.properties:
            if p.constraint and p.constraint not in attrs:
                attrs.append(p.constraint)
        for r in op.regions:
            if r.constraint and r.constraint not in regions:
                regions.append(r.constraint)
    key = lambda c: _natural_key(c.name)
    return sorted(types, key=key), sorted(attrs, key=key), sorted(regions, key=key)


def _natural_key(name):
    return [int(t) if t.isdigit() else t for t in re.split(r"(\d+)", name)]


def _emit_constraints(o, defs):
    types, attrs, regions = _used_constraints(defs)
    ns = defs.namespace
    o(_ns_open(ns))
    for c in types:
        o()
        emit_lines(o, comment("/// ", "Accepts: %s." % c.text))
        emit_list(o, "[[maybe_unused]] static %s %s(" % (LRESULT, c.func),
                  ["%s* op" % OPERATION, "%s type" % TYPE, "%s valueKind" % STRREF, "unsigned valueIndex"],
                  ") {")
        o("  if (!(%s)) {" % _sub(c.pred, self="type"))
        lead = "    return op->emitOpError() "
        o(lead + "<< valueKind << \" #\" << valueIndex")
        emit_lines(o, stream_literal(" " * len(lead) + "<< ", " must be " + c.text + ", but got ",
                                     " << type;"))
        o("  }")
        o("  return %s;" % SUCCESS)
        o("}")
    for c in attrs:
        o()
        emit_lines(o, comment("/// ", "Accepts a null attribute and: %s." % c.text))
        emit_list(o, "[[maybe_unused]] static %s %s(" % (LRESULT, c.func),
                  ["%s attr" % ATTR, "%s attrName" % STRREF, "%s emitError" % EMITTER], ") {")
        emit_lines(o, wrap_condition("  if (", "attr && !(%s)" % _sub(c.pred, self="attr"), ") {"))
        o("    if (emitError)")
        o("      emitError() << \"attribute '\" << attrName")
        emit_lines(o, stream_literal("                  << ", "' failed to satisfy constraint: " + c.text, ";"))
        o("    return %s;" % FAILURE)
        o("  }")
        o("  return %s;" % SUCCESS)
        o("}")
        emit_list(o, "[[maybe_unused]] static %s %s(" % (LRESULT, c.func),
                  ["%s* op" % OPERATION, "%s attr" % ATTR, "%s attrName" % STRREF], ") {")
        emit_list(o, "  return %s(" % c.func,
                  ["attr", "attrName", "[op]() -> %s { return op->emitOpError(); }" % DIAG], ");")
        o("}")
    for c in regions:
        o()
        emit_lines(o, comment("/// ", "Accepts: %s." % c.text))
        emit_list(o, "[[maybe_unused]] static %s %s(" % (LRESULT, c.func),
                  ["%s* op" % OPERATION, "%s& region" % REGION, "%s regionName" % STRREF,
                   "unsigned regionIndex"], ") {")
        o("  if (!(%s)) {" % _sub(c.pred, self="region"))
        o("    auto diag = op->emitOpError() << \"region #\" << regionIndex;")
        o("    if (!regionName.empty())")
        o("      diag << \" ('\" << regionName << \"') \";")
        o("    else")
        o("      diag << \" \";")
        emit_lines(o, stream_literal("    return diag << ", "failed to verify constraint: " + c.text, ";"))
        o("  }")
        o("  return %s;" % SUCCESS)
        o("}")
    o()
    o(_ns_close(ns))


def _fixed_or_rest_lookup(o, groups, count_expr, indent):
    """(start, length) of group `index` when at most one group is variadic (or none)."""
    variadic = [g.is_variadic for g in groups]
    if not any(variadic):
        o(indent + "return {index, 1u};")
        return
    flags = ", ".join("true" if v else "false" for v in variadic)
    o(indent + "static constexpr bool isVariadic[] = {%s};" % flags)
    emit_list(o, indent + "return %s::koltRestIndexAndLength(" % DETAIL,
              ["isVariadic", count_expr, "index"], ");")


def _group_lookup_body(o, op, counts_expr, count_expr, indent="  "):
    """Body of getKoltOperandIndexAndLength: (start, length) of group `index`."""
    if op.segments:
        emit_list(o, indent + "return %s::koltSegmentIndexAndLength(" % DETAIL, [counts_expr, "index"], ");")
        return
    if op.even_split:
        o(indent + "unsigned length = %s / 2;" % count_expr)
        o(indent + "return {index * length, length};")
        return
    _fixed_or_rest_lookup(o, op.operands, count_expr, indent)


def _result_lookup_body(o, op, indent="  "):
    n = "getOperation()->getNumResults()"
    if len(op.results) == 1 and op.results[0].is_variadic:
        o(indent + "unsigned count = %s;" % n)
        o(indent + "return {index * count, count};")
        return
    _fixed_or_rest_lookup(o, op.results, n, indent)


def _emit_op_source(o, defs, op):
    cls = op.cls
    ab = op.adaptor_base
    pt = _props_type(op)

    # Adaptor base and adaptor.
    if not _uses_kolt_op(op):
        emit_list(o, "detail::%s::%s(" % (ab, ab),
                  ["%s attrs" % DICT, "const Properties& properties", "%s regions" % REGION_RANGE], ")")
        o("    : odsAttrs(attrs), properties(properties), odsRegions(regions) {}")
        o()
        o("detail::%s::%s(%s op)" % (ab, ab, cls))
        o("    : odsAttrs(op->getDiscardableAttrDictionary()), odsOpName(op->getName()),")
        if op.has_record:
            o("      properties(op.getProperties()), odsRegions(op->getRegions()) {}")
        else:
            o("      properties(), odsRegions(op->getRegions()) {}")
        o()
    _emit_adaptor_defaults(o, op)
    emit_list(o, "::std::pair<unsigned, unsigned> detail::%s::getKoltOperandIndexAndLength(" % ab,
              ["unsigned index", "unsigned odsOperandsSize"], ") {")
    if op.segments or not (op.even_split or any(g.is_variadic for g in op.operands)):
        o("  (void)odsOperandsSize;")
    _group_lookup_body(o, op, "properties.%s" % SEGMENTS_NAME, "odsOperandsSize")
    o("}")
    o()
    emit_lines(o, wrap_head("%s::%s(%s op) : %s(op->getOperands(), op) {}"
                            % (op.adaptor, op.adaptor, cls, op.generic_adaptor)))
    o()
    _emit_adaptor_verify(o, op)

    # Groups.
    emit_list(o, "::std::pair<unsigned, unsigned> %s::getKoltOperandIndexAndLength(" % cls,
              ["unsigned index"], ") {")
    count = "getOperation()->getNumOperands()"
    _group_lookup_body(o, op, "getProperties().%s" % SEGMENTS_NAME, count)
    o("}")
    o()
    o("%s %s::getKoltOperands(unsigned index) {" % (OPERAND_RANGE, cls))
    o("  auto range = getKoltOperandIndexAndLength(index);")
    emit_list(o, "  return %s::koltSliceRange(" % DETAIL,
              ["getOperation()->getOperands()", "range.first", "range.second"], ");")
    o("}")
    o()
    emit_list(o, "::std::pair<unsigned, unsigned> %s::getKoltResultIndexAndLength(" % cls,
              ["unsigned index"], ") {")
    _result_lookup_body(o, op)
    o("}")
    o()
    o("%s %s::getKoltResults(unsigned index) {" % (RESULT_RANGE, cls))
    o("  auto range = getKoltResultIndexAndLength(index);")
    emit_list(o, "  return %s::koltSliceRange(" % DETAIL,
              ["getOperation()->getResults()", "range.first", "range.second"], ");")
    o("}")
    o()
    names = _attribute_names(op)
    if not _uses_kolt_op(op):
        o("::quarn::ArrayRef<%s> %s::getAttributeNames() {" % (STRREF, cls))
        if names:
            emit_list(o, "  static const %s names[] = {" % STRREF, [cxx_string(n) for n in names], "};")
            o("  return names;")
        else:
            o("  return {};")
        o("}")
        o()

    _emit_value_setters(o, op)

    if op.empty_properties or not op.has_record:
        _emit_empty_hooks(o, op)
    elif _uses_kolt_op(op):
        _emit_kolt_info(o, op)
    else:
        _emit_table_hooks(o, op)

    if op.infer_result_types:
        emit_list(o, "%s %s::inferReturnTypes(" % (LRESULT, cls),
                  ["%s* context" % CTX, "::std::optional<%s>" % LOC, VALUE_RANGE, DICT,
                   "::tavrel::OpaqueProperties", REGION_RANGE,
                   "::quarn::SmallVectorImpl<%s>& inferredReturnTypes" % TYPE], ") {")
        for t in op.infer_result_types:
            o("  inferredReturnTypes.push_back(%s);" % _sub(t, ctx="context"))
        o("  return %s;" % SUCCESS)
        o("}")
        o()

    for b in op.builders:
        if b.kind == "extern":
            continue
        _emit_builder(o, op, b)

    if op.named:
        kolt_named.emit_source(o, op)

    _emit_verify_invariants(o, op)
    o("%s %s::verifyInvariants() {" % (LRESULT, cls))
    if op.verifier == "own_in_invariants":
        o("  if (::quarn::failed(verifyInvariantsImpl()))")
        o("    return %s;" % FAILURE)
        o("  return verify();")
    else:
        o("  return verifyInvariantsImpl();")
    o("}")
    o()
    if op.empty_properties or not op.has_record:
        _emit_parsed_attr(o, op)


def _emit_adaptor_defaults(o, op):
    """The adaptor getters of properties with defaults (a default may name
    the op class, which the adaptor base cannot see complete)."""
    for p in op.record_props:
        if p.default is None:
            continue
        o("%s detail::%s::get%sAttr() {" % (p.kind.storage, op.adaptor_base, p.camel))
        o("  if (auto attr = properties.%s)" % p.name)
        o("    return attr;")
        o("  // An adaptor made from parts without a dictionary or op name has no")
        o("  // context to build the default in.")
        o("  %s* context = getContextForDefaults();" % CTX)
        o("  if (!context)")
        o("    return {};")
        emit_lines(o, wrap_call("  return ", _sub(p.default, ctx="context", cls=op.cls), ";"))
        o("}")
        o()


def _emit_value_setters(o, op):
    cls = op.cls
    for p in op.record_props:
        if not p.kind.make:
            continue
        make = _sub(p.kind.make, ctx="getContext()", value="value" if p.required else "*value")
        if p.required:
            o("void %s::set%s(%s value) {" % (cls, p.camel, p.kind.param_type))
            emit_lines(o, wrap_call("  set%sAttr(" % p.camel, make, ");"))
        else:
            o("void %s::set%s(::std::optional<%s> value) {" % (cls, p.camel, p.kind.param_type))
            line = shorten("  set%sAttr(value ? %s : %s());" % (p.camel, make, p.kind.storage))
            if len(line) <= 100:
                o(line)
            else:
                # The tree's formatter breaks a conditional before its `:`.
                head = "  set%sAttr(value ? " % p.camel
                o(head + make)
                o(" " * (len(head) - 2) + ": %s());" % p.kind.storage)
        o("}")
        o()


def _emit_adaptor_verify(o, op):
    o("%s %s::verify(%s loc) {" % (LRESULT, op.adaptor, LOC))
    checks = False
    prefix = "'%s' op " % op.name
    for p in op.record_props:
        if p.required:
            checks = True
            o("  if (!properties.%s)" % p.name)
            emit_lines(o, stream_literal("    return ::tavrel::emitError(loc, ",
                                         prefix + "requires attribute '%s'" % p.name, ");"))
    checked = [p for p in op.properties if p.constraint and not p.implied]
    for p in checked:
        checks = True
        emit_lambda_call(o, "  if (::quarn::failed(%s(" % p.constraint.func,
                         ["properties.%s" % p.name, cxx_string(p.name)], "[&]() -> %s {" % DIAG,
                         "return ::tavrel::emitError(loc) << %s;" % cxx_string(prefix), "})))")
        o("    return %s;" % FAILURE)
    if not checks:
        o("  (void)loc;")
    o("  return %s;" % SUCCESS)
    o("}")
    o()


def _emit_require_dict(o, not_dict):
    """Fails the hook (through emitError, when given) unless `attr` is a dictionary."""
    o("  if (%s) {" % not_dict)
    o("    if (emitError)")
    o("      emitError() << \"expected DictionaryAttr to set properties\";")
    o("    return %s;" % FAILURE)
    o("  }")


def _emit_convert_property(o, p):
    """Opens `if (value = dict.get(name)) {` and stores the converted value; the caller closes it."""
    o("  if (%s value = dict.get(%s)) {" % (ATTR, cxx_string(p.name)))
    o("    auto converted = ::quarn::dyn_cast<%s>(value);" % p.kind.storage)
    o("    if (!converted) {")
    o("      if (emitError)")
    o("        emitError() << %s << value;" % cxx_string("Invalid attribute `%s` in property conversion: " % p.name))
    o("      return %s;" % FAILURE)
    o("    }")
    o("    prop.%s = converted;" % p.name)


def _emit_empty_hooks(o, op):
    cls = op.cls
    pt = _props_type(op)
    emit_list(o, "%s %s::setPropertiesFromAttr(" % (LRESULT, cls),
              ["%s&" % pt, "%s attr" % ATTR, "%s emitError" % EMITTER], ") {")
    _emit_require_dict(o, "!::quarn::isa_and_nonnull<%s>(attr)" % DICT)
    o("  return %s;" % SUCCESS)
    o("}")
    o()
    for head, params, body in (
            ("%s %s::getPropertiesAsAttr(" % (ATTR, cls), ["%s*" % CTX, "const %s&" % pt], "return {};"),
            ("::quarn::hash_code %s::computePropertiesHash(" % cls, ["const %s&" % pt],
             "return ::quarn::hash_combine();"),
            ("::std::optional<%s> %s::getInherentAttr(" % (ATTR, cls),
             ["%s*" % CTX, "const %s&" % pt, STRREF], "return ::std::nullopt;"),
            ("void %s::setInherentAttr(" % cls, ["%s&" % pt, STRREF, ATTR], ""),
            ("void %s::populateInherentAttrs(" % cls, ["%s*" % CTX, "const %s&" % pt, "%s&" % NAMED_ATTR_LIST],
             ""),
            ("%s %s::verifyInherentAttrs(" % (LRESULT, cls), [OP_NAME, "%s&" % NAMED_ATTR_LIST, EMITTER],
             "return %s;" % SUCCESS)):
        emit_empty_body(o, head, params, body)
        o()


def _table_name(op):
    return "k%sProperties" % op.cls


def _kind_name(kind):
    """The file's name of the kind entry of `kind` (see _emit_kind_entries)."""
    return "kKoltKind" + re.sub(r"\W", "", kind.storage.split("::")[-1])


def _emit_kind_entries(o, defs):
    """One short name per property kind of the file's records, so that a
    table row fits on a line."""
    seen = []
    for op in defs.ops:
        for p in op.record_props:
            if _kind_name(p.kind) not in [n for n, _ in seen]:
                seen.append((_kind_name(p.kind), p.kind.storage))
    for name, storage in seen:
        head = shorten("[[maybe_unused]] static const %s::KoltAttrKind& %s =" % (DETAIL, name))
        if len(head) > 100:
            # The tree's formatter breaks before the declarator instead.
            o("[[maybe_unused]] static const %s::KoltAttrKind&" % DETAIL)
            head = "    %s =" % name
        o(head)
        o("    %s::kKoltAttrKind<%s>;" % (DETAIL, storage))
    if seen:
        o()


def emit_property_record(o, op, record, declared):
    """The property rows in record order and their declaration order."""
    rp = op.record_props
    o("static const %s::KoltPropertyInfo %s[] = {" % (DETAIL, record))
    for p in rp:
        constraint = "&" + p.constraint.func if p.constraint else "nullptr"
        emit_lines(o, hang_list("    {", [cxx_string(p.name), "offsetof(%s::Properties, %s)" % (op.cls, p.name),
                                         "&" + _kind_name(p.kind), constraint, _cbool(p.required),
                                         _cbool(p.implied)], "},"))
    o("};")
    emit_list(o, "static const uint8_t %s[] = {" % declared, [str(rp.index(p)) for p in op.properties], "};")


def _emit_properties_table(o, op):
    """The op's properties table (OpClassSupport.h), which every hook reads."""
    rp = op.record_props
    name = _table_name(op)
    if rp:
        emit_property_record(o, op, name + "Record", name + "Declared")
    stream = [str(rp.index(item)) if item is not None else "-1" for item in op.stream_order()]
    emit_list(o, "static const int8_t %sStream[] = {" % name, stream, "};")
    segments = ("offsetof(%s::Properties, %s), %d" % (op.cls, SEGMENTS_NAME, op.num_segments)
                if op.segments else "0, 0")
    arrays = "%sRecord, %sDeclared" % (name, name) if rp else "{}, {}"
    emit_list(o, "static const %s::KoltPropertiesTable %s = {" % (DETAIL, name),
              [arrays, "%sStream" % name, segments], "};")
    o()


def _emit_kolt_info(o, op):
    """The kKoltInfo table that the members of detail::KoltOp read."""
    cls = op.cls
    rp = op.record_props
    arrays = "{}, {}"
    if rp:
        emit_property_record(o, op, "k%sRecord" % cls, "k%sDeclared" % cls)
        arrays = "k%sRecord, k%sDeclared" % (cls, cls)
    stream = [str(rp.index(item)) if item is not None else "-1" for item in op.stream_order()]
    emit_list(o, "static const int8_t k%sStream[] = {" % cls, stream, "};")
    names = [cxx_string(n) for n in _attribute_names(op)]
    emit_list(o, "static const %s k%sAttributeNames[] = {" % (STRREF, cls), names, "};")
    groups = []
    for kind, rows in (("Operands", _group_rows(op.operands)), ("Results", _group_rows(op.results))):
        if rows:
            emit_list(o, "static const %s::KoltGroupCheck k%s%s[] = {" % (DETAIL, cls, kind), rows, "};")
            groups.append("k%s%s" % (cls, kind))
        else:
            groups.append("{}")
    segments = ("offsetof(%s::Properties, %s), %d" % (cls, SEGMENTS_NAME, op.num_segments)
                if op.segments else "0, 0")
    o("const %s::KoltOpInfo %s::kKoltInfo = {" % (DETAIL, cls))
    o("    %s," % cxx_string(op.name))
    emit_list(o, "    {", [arrays, "k%sStream" % cls, segments], "},")
    emit_list(o, "    ", ["k%sAttributeNames" % cls, groups[0], groups[1]], "};")
    o()


def _emit_table_hooks(o, op):
    """The properties hooks, each a call of its table-driven function."""
    cls = op.cls
    t = _table_name(op)
    _emit_properties_table(o, op)
    hooks = [
        ("%s %s::setPropertiesFromAttr(Properties &prop, %s attr, %s emitError)" % (LRESULT, cls, ATTR, EMITTER),
         "koltSetPropertiesFromAttr(%s, &prop, attr, emitError)" % t),
        ("%s %s::getPropertiesAsAttr(%s *ctx, const Properties &prop)" % (ATTR, cls, CTX),
         "koltGetPropertiesAsAttr(%s, ctx, &prop)" % t),
        ("::quarn::hash_code %s::computePropertiesHash(const Properties &prop)" % cls,
         "koltHashProperties(%s, &prop)" % t),
        ("::std::optional<%s> %s::getInherentAttr(%s *ctx, const Properties &prop, %s name)" % (ATTR, cls, CTX, STRREF),
         "koltGetInherentAttr(%s, ctx, &prop, name)" % t),
        ("void %s::setInherentAttr(Properties &prop, %s name, %s value)" % (cls, STRREF, ATTR),
         "koltSetInherentAttr(%s, &prop, name, value)" % t),
        ("void %s::populateInherentAttrs(%s *ctx, const Properties &prop, %s &attrs)" % (cls, CTX, NAMED_ATTR_LIST),
         "koltPopulateInherentAttrs(%s, ctx, &prop, attrs)" % t),
        ("%s %s::verifyInherentAttrs(%s opName, %s &attrs, %s emitError)" % (LRESULT, cls, OP_NAME, NAMED_ATTR_LIST, EMITTER),
         "koltVerifyInherentAttrs(%s, opName, attrs, emitError)" % t),
        ("%s %s::readProperties(%s &reader, %s &state)" % (LRESULT, cls, READER, STATE),
         "koltReadProperties(%s, reader, &state.getOrAddProperties<Properties>())" % t),
        ("void %s::writeProperties(%s &writer)" % (cls, WRITER),
         "koltWriteProperties(%s, writer, getContext(), &getProperties())" % t),
        ("%s %s::setPropertiesFromParsedAttr(Properties &prop, %s attr, %s emitError)" % (LRESULT, cls, ATTR, EMITTER),
         "koltSetPropertiesFromParsedAttr(%s, &prop, attr, emitError)" % t),
    ]
    for sig, call in hooks:
        ret = "" if sig.startswith("void ") else "return "
        o("%s {" % sig)
        o("  %s%s::%s;" % (ret, DETAIL, call))
        o("}")
        o()


def _emit_parsed_attr(o, op):
    cls = op.cls
    pt = _props_type(op)
    emit_list(o, "%s %s::setPropertiesFromParsedAttr(" % (LRESULT, cls),
              ["%s& prop" % pt, "%s attr" % ATTR, "%s emitError" % EMITTER], ") {")
    o("  auto dict = ::quarn::dyn_cast_or_null<%s>(attr);" % DICT)
    _emit_require_dict(o, "!dict")
    if not op.properties:
        o("  (void)prop;")
    for p in op.properties:  # declaration order
        _emit_convert_property(o, p)
        if p.required:
            o("  } else {")
            o("    if (emitError)")
            o("      emitError() << %s;" % cxx_string("expected key entry for %s in DictionaryAttr to set Properties." % p.name))
            o("    return %s;" % FAILURE)
        o("  }")
    o("  for (const %s &entry : dict) {" % NAMED_ATTR)
    known = [p.name for p in op.properties]
    if known:
        o("    %s key = entry.getName().getValue();" % STRREF)
        o("    if (%s)" % " || ".join("key == %s" % cxx_string(k) for k in known))
        o("      continue;")
    o("    if (emitError)")
    o("      emitError() << \"unknown key '\" << entry.getName() << \"' when parsing properties dictionary\";")
    o("    return %s;" % FAILURE)
    o("  }")
    o("  return %s;" % SUCCESS)
    o("}")
    o()


def _emit_verify_invariants(o, op):
    cls = op.cls
    o("%s %s::verifyInvariantsImpl() {" % (LRESULT, cls))
    if op.has_record:
        o("  auto &prop = getProperties();")
        if not op.properties:
            o("  (void)prop;")
    for p in op.record_props:
        if p.required:
            o("  if (!prop.%s)" % p.name)
            o("    return emitOpError(%s);" % cxx_string("requires attribute '%s'" % p.name))
    for p in op.properties:
        if p.constraint:
            emit_list(o, "  if (::quarn::failed(%s(" % p.constraint.func,
                      ["getOperation()", "prop.%s" % p.name, cxx_string(p.name)], ")))", cont=8)
            o("    return %s;" % FAILURE)
    for groups, kind, lookup in ((op.operands, "operand", "getKoltOperands"),
                                 (op.results, "result", "getKoltResults")):
        if not groups:
            continue
        emit_list(o, "  static const %s::KoltGroupCheck %ss[] = {" % (DETAIL, kind), _group_rows(groups),
                  "};")
        emit_list(o, "  if (::quarn::failed(%s::koltVerifyGroups(" % DETAIL,
                  ["getOperation()", "%ss" % kind, '"%s"' % kind,
                   "[this](unsigned i) -> %s { return %s(i); }" % (VALUE_RANGE, lookup)], ")))", cont=8)
        o("    return %s;" % FAILURE)
    for i, r in enumerate(op.regions):
        if not r.constraint:
            continue
        o("  if (getOperation()->getNumRegions() > %d &&" % i)
        emit_list(o, "      ::quarn::failed(%s(" % r.constraint.func,
                  ["getOperation()", "getOperation()->getRegion(%d)" % i, cxx_string(r.name), str(i)],
                  ")))")
        o("    return %s;" % FAILURE)
    for c in op.checks:
        emit_lines(o, wrap_condition("  if (!(", _sub(c.pred, op="(*this)"), "))"))
        emit_lines(o, stream_literal("    return emitOpError(", c.message, ");"))
    o("  return %s;" % SUCCESS)
    o("}")
    o()


def _emit_builder(o, op, b):
    cls = op.cls
    params = builder_params(op, b)
    emit_list(o, "void %s::build(" % cls, ["%s& builder" % OPBUILDER, "%s& state" % STATE] +
              [p.decl(False) for p in params], ") {")
    nregions = len(op.regions)
    used_builder = False
    if b.kind in ("structured", "structured_typed", "structured_with"):
        used_builder = True
        for a in (b.args if b.kind == "structured_with" else []):
            o("  state.addAttribute(%s, %s);" % (cxx_string(a), camel(a, upper=False)))
        types = "::std::nullopt" if b.kind == "structured" else "::std::optional<%s>(resultTensorTypes)" % TYPE_RANGE
        emit_list(o, "  %s::buildStructuredOp(" % DETAIL,
                  ["builder", "state", types, "inputs", "outputs", "attributes", "&%s::regionBuilder" % cls],
                  ");")
        if any(p.name in ("strides", "dilations") for p in op.properties):
            # Strides or dilations of the wrong kind never silently read as ones.
            emit_list(o, "  %s::koltConvertBuiltProperties(" % DETAIL,
                      ["state", "builder.getContext()", "&setPropertiesFromAttr"], ");")
    elif b.kind in ("collective", "collective_convert"):
        infer = "infer" in b.args
        o("  state.addOperands(operands);")
        o("  state.addAttributes(attributes);")
        for _ in range(nregions):
            o("  (void)state.addRegion();")
        if not infer:
            o("  state.addTypes(resultTypes);")
        if b.kind == "collective_convert":
            used_builder = True
            o("  if (!attributes.empty())")
            emit_list(o, "    %s::koltConvertBuiltProperties(" % DETAIL,
                      ["state", "builder.getContext()", "&setPropertiesFromAttr"], ");")
        if infer:
            used_builder = True
            _emit_infer(o, op)
    elif b.kind == "from_properties":
        infer = "infer" in b.args
        o("  state.addOperands(operands);")
        o("  state.useProperties(const_cast<%s&>(properties));" % (_props_type(op)))
        o("  state.addAttributes(discardableAttributes);")
        for _ in range(nregions):
            o("  (void)state.addRegion();")
        if infer:
            used_builder = True
            _emit_infer(o, op)
        else:
            o("  state.addTypes(resultTypes);")
    elif b.kind == "props":
        args = b.args
        by_group = {}
        for a in args:
            base = a.split(":", 1)[0]
            if any(g.name == base for g in op.operands):
                by_group[base] = camel(base, upper=False)
        for g in op.operands:
            name = by_group.get(g.name)
            if name is None:
                continue
            if g.arity == "optional":
                o("  if (%s)" % name)
                o("    state.addOperands(%s);" % name)
            else:
                o("  state.addOperands(%s);" % name)
        prop_args = [a for a in args if a.split(":", 1)[0] in {p.name for p in op.properties}]
        if op.has_record and (prop_args or op.segments):
            o("  Properties &properties = state.getOrAddProperties<Properties>();")
            for a in prop_args:
                base, _, form = a.partition(":")
                p = next(p for p in op.properties if p.name == base)
                if form == "value":
                    used_builder = True
                    emit_lines(o, wrap_assign("  properties.%s = " % p.name,
                                              _sub(p.kind.make, ctx="builder.getContext()", value=p.param) + ";"))
                else:
                    o("  properties.%s = %s;" % (p.name, p.param))
            if op.segments:
                counts = []
                for g in op.operands:
                    name = by_group.get(g.name)
                    if name is None:
                        counts.append("0")
                    elif g.arity == "variadic":
                        counts.append("static_cast<int32_t>(%s.size())" % name)
                    elif g.arity == "optional":
                        counts.append("(%s ? 1 : 0)" % name)
                    else:
                        counts.append("1")
                emit_list(o, "  properties.%s = {" % SEGMENTS_NAME, counts, "};")
        for _ in range(nregions):
            o("  (void)state.addRegion();")
        if "result" in args:
            o("  state.addTypes(%s(resultType));" % TYPE_RANGE)
        elif "result?" in args:
            o("  if (resultType)")
            o("    state.addTypes(%s(resultType));" % TYPE_RANGE)
        elif "results" in args:
            o("  state.addTypes(resultTypes);")
        elif op.infer_result_types:
            used_builder = True
            _emit_infer(o, op)
    if not used_builder:
        o("  (void)builder;")
    o("}")
    o()


def _emit_infer(o, op):
    if not op.infer_result_types:
        raise KoltError("%s: '%s' has an inferring builder but no 'infer_result_types'" % (op.loc, op.cls))
    o("  ::quarn::SmallVector<%s, 1> inferredReturnTypes;" % TYPE)
    emit_list(o, "  if (::quarn::succeeded(inferReturnTypes(",
              ["builder.getContext()", "state.location", "state.operands",
               "state.attributes.getDictionary(builder.getContext())", "state.getRawProperties()",
               "%s()" % REGION_RANGE, "inferredReturnTypes"], ")))", cont=8)
    o("    state.addTypes(%s(inferredReturnTypes));" % TYPE_RANGE)


#===----------------------------------------------------------------------===#
# Registration list
#===----------------------------------------------------------------------===#

_GROUP_ORDER = {"First": 0, "Structured": 1, "Relayout": 2}


def _registration_group(op):
    traits = [t.replace(" ", "") for t in _trait_list(op)]
    if "::tavrel::brivel::BrivelOp::Trait" in traits:
        return "Structured"
    if "::tavrel::brivel::RelayoutOpInterface::Trait" in traits:
        return "Relayout"
    return "First"


def emit_op_list(files):
    """The registration list of the ops of `files` ([(stem, defs)])."""
    rows = []
    classes, names = {}, {}
    for _, defs in files:
        for op in defs.ops:
            for key, seen in ((op.cls, classes), (op.name, names)):
                if key in seen:
                    raise KoltError("%s: '%s' is defined twice (first at %s)" % (op.loc, key, seen[key]))
                seen[key] = op.loc
            rows.append((_GROUP_ORDER[_registration_group(op)], op.cls.encode(), op))
    rows.sort(key=lambda r: (r[0], r[1]))
    set_namespace("")
    o = Out()
    emit_lines(o, comment("// ", "Generated by kolt-gen from %s; do not edit."
                          % ", ".join(stem + ".kolt" for stem, _ in files)))
    o("//")
    o("// The dialect's ops in registration order; see kolt-gen.py.")
    o("#ifdef BRIVEL_OP_LIST_INCLUDES")
    for stem, _ in files:
        o('#include "tavrel/brivel/%s.h"' % stem)
    o("#else")
    for _, _, op in rows:
        o('BRIVEL_OP(%s, "%s", %s, %s)' % (op.cls, op.name, _registration_group(op),
                                         "true" if op.region_builder else "false"))
    o("#endif")
    return o.text()


# The pieces kolt_family shares with the generic emission.
ns_open = _ns_open
ns_close = _ns_close
value_getter_decl = _value_getter_decl
attribute_names = _attribute_names
group_rows = _group_rows
cbool = _cbool
emit_builder = _emit_builder
emit_adaptor_defaults = _emit_adaptor_defaults
emit_value_setters = _emit_value_setters
kind_name = _kind_name
