"""The named structured ops as thin classes over detail::KoltNamedOp.

Every member a named op shares with the others comes from the class
template of include/tavrel/brivel/NamedOpFamily.h; the generator writes per
op only what differs: the class with its name, its extra traits, the typed
accessors of its properties (with their adaptor base when it has any beyond
the segment counts), the builders beyond the standard three, the hand-written
hooks the record names, and in the source its constant tables (kKoltInfo,
kKoltNamedInfo) and its regionBuilder.
"""

from kolt_model import SEGMENTS_NAME, cxx_string
from kolt_wrap import shortened, WIDTH, class_head, inline_body, split_top, wrap_assign, wrap_list
import kolt_named

# The traits every named op lists first (the StructuredOp templates), which
# the family template spells itself.
FAMILY_TRAITS = (
    "::tavrel::OpTrait::OneRegion",
    "::tavrel::OpTrait::VariadicResults",
    "::tavrel::OpTrait::ZeroSuccessors",
    "::tavrel::OpTrait::VariadicOperands",
    "::tavrel::OpTrait::SingleBlockImplicitTerminator<::tavrel::brivel::YieldOp>::Impl",
    "::tavrel::OpTrait::AttrSizedOperandSegments",
    "::tavrel::OpTrait::OpInvariants",
    "::tavrel::BytecodeOpInterface::Trait",
    "::tavrel::MemoryEffectOpInterface::Trait",
    "::tavrel::ConditionallySpeculatable::Trait",
    "::tavrel::OpTrait::HasRecursiveMemoryEffects",
    "::tavrel::DestinationStyleOpInterface::Trait",
    "::tavrel::IndexingMapOpInterface::Trait",
    "::tavrel::brivel::BrivelOp::Trait",
    "::tavrel::ReifyRankedShapedTypeOpInterface::Trait",
    "::tavrel::brivel::detail::StructuredOpHooks",
)
# The builders the family template declares, in this order.
FAMILY_BUILDERS = ("structured", "structured_typed", "collective")
FAMILY_GROUPS = (("inputs", "variadic"), ("outputs", "variadic"))

DETAIL = "::tavrel::brivel::detail"
ITERATOR = "::tavrel::utils::IteratorType"


def extra_traits(op):
    """The record's traits after the family's."""
    return op.traits[len(FAMILY_TRAITS):]


def extra_builders(op):
    """The record's builders after the family's."""
    return op.builders[len(FAMILY_BUILDERS):]


def fits(op):
    """Whether `op` is a named op of the shape the family template gives
    (the NamedStructuredOp template's); another named record gets every
    member written out."""
    if not op.named:
        return False
    groups = tuple((g.name, g.arity) for g in op.operands)
    standard = op.builders[:len(FAMILY_BUILDERS)]
    return (groups == FAMILY_GROUPS and op.segments and len(op.results) == 1
            and op.results[0].is_variadic and op.results[0].name == "result_tensors"
            and len(op.regions) == 1 and op.regions[0].name == "region"
            and not op.regions[0].constraint and not op.checks
            and not op.infer_result_types and not op.empty_properties and op.assembly
            and tuple(op.traits[:len(FAMILY_TRAITS)]) == FAMILY_TRAITS
            and tuple(b.kind for b in standard) == FAMILY_BUILDERS
            and not any(b.args for b in standard))


_ONES = "::tavrel::brivel::detail::koltAllOnesI64Elements($_ctx, %d)"


def strided_rank(op):
    """N when `op` is a named op of the strided kind (KoltStridedNamedOp):
    optional strides and dilations of N elements that read as N ones when
    absent, and the builder that takes both; else None."""
    if not fits(op) or not op.named.strided:
        return None
    n = op.named.spatial_rank()
    props = op.properties
    if [p.name for p in props] != ["strides", "dilations"] or any(
            p.kind.storage != "::tavrel::DenseIntElementsAttr" or p.required or p.implied
            or p.default != _ONES % n or not p.constraint for p in props):
        return None
    builders = extra_builders(op)
    if len(builders) != 1 or builders[0].kind != "structured_with" or builders[0].args != [
            "strides", "dilations"]:
        return None
    return n


def _ns(defs):
    """How the generated text names the family's namespace."""
    return "detail" if defs.namespace == "tavrel::brivel" else DETAIL


def has_own_properties(op):
    return bool(op.record_props)


def emit_header(o, defs, op, emit):
    """The thin class of named op `op`; `emit` is kolt_emit (its shared pieces)."""
    d = _ns(defs)
    inner = d + "::"
    cls = op.cls
    rank = strided_rank(op)
    o(emit.ns_open(defs.namespace))
    o("namespace detail {")
    if rank is not None:
        emit.emit_lines(o, wrap_assign("using %s = " % op.adaptor_base,
                                       "%sKoltStridedAdaptorBase<%s, %d>;" % (inner, cls, rank)))
    elif has_own_properties(op):
        emit.emit_properties_struct(o, op, "%sProperties" % cls)
        emit.emit_lines(o, class_head("class " + op.adaptor_base, inner + "KoltAdaptorBase",
                                      [cls, "%sProperties" % cls]))
        o("public:")
        o("  using KoltAdaptorBase::KoltAdaptorBase;")
        for p in op.record_props:
            for line in emit.value_getter_decl(op, p, in_adaptor=True):
                o(line)
        if op.extra_adaptor_decls:
            emit.emit_block_decls(o, op.extra_adaptor_decls, "  ")
        o("};")
    else:
        emit.emit_lines(o, wrap_assign("using %s = " % op.adaptor_base,
                                       "%sKoltAdaptorBase<%s, %sKoltSegmentProperties<%d>>;"
                                       % (inner, cls, inner, op.num_segments)))
    o("} // namespace detail")
    o()
    emit.emit_doc_comment(o, op)
    if rank is not None:
        family, args = "KoltStridedNamedOp", [cls, str(rank)] + extra_traits(op)
    else:
        family, args = "KoltNamedOp", [cls, "detail::" + op.adaptor_base] + extra_traits(op)
    emit.emit_lines(o, class_head("class " + cls, "%s::%s" % (d, family), args))
    o("public:")
    o("  using Base::Base;")
    emit.emit_lines(o, inline_body("  static constexpr ::quarn::StringRef getOperationName()",
                                   "return %s;" % cxx_string(op.name)))
    o("  static const %s::KoltOpInfo kKoltInfo;" % d)
    o("  static const %s::KoltNamedOpInfo kKoltNamedInfo;" % d)
    if op.properties and rank is None:
        o()
        o("  // Properties.")
        for p in op.record_props:
            emit.emit_lines(o, inline_body("  static ::quarn::StringRef get%sAttrName()" % p.camel,
                                           "return %s;" % cxx_string(p.name)))
        emit.emit_property_accessors(o, op)
    builders = extra_builders(op) if rank is None else []
    if builders:
        o()
        o("  // Builders beyond the standard ones, each with its two create twins.")
        o("  using Base::build;")
        o("  using Base::create;")
        emit.emit_builder_decls(o, op, builders)
    o()
    o("  // The payload builder, and the members written by hand with the op.")
    emit.emit_hand_decls(o, op, named=True)
    if op.named.strided and rank is None:
        o("  bool hasDynamicIndexingMaps() { return true; }")
        o("  /// Checks the element type and shape of strides and dilations.")
        o("  ::quarn::LogicalResult verifyIndexingMapRequiredAttributes() {")
        emit.emit_list(o, "    return %s::koltVerifyNamedMapProperties(" % d,
                       ["getOperation()", "kKoltInfo", "&getProperties()"], ");")
        o("  }")
    if op.extra_decls:
        emit.emit_block_decls(o, op.extra_decls, "  ")
    o("};")
    emit.emit_template_alias(o, op.generic_adaptor, "%s::GenericAdaptor<RangeT>" % cls, indent="")
    o("using %s = %s::Adaptor;" % (op.adaptor, cls))
    o(emit.ns_close(defs.namespace))


class SharedTables:
    """Constant arrays several ops of a file share, each emitted once."""

    def __init__(self):
        self.rows = {}
        self.order = []

    def name(self, role, ctype, rows):
        """The array of `rows` (C++ initializers) of `ctype`, named after its role."""
        key = (ctype, tuple(rows))
        if key not in self.rows:
            count = sum(1 for k in self.order if self.rows[k].startswith("kKolt" + role))
            self.rows[key] = "kKolt%s%d" % (role, count)
            self.order.append(key)
        return self.rows[key]

    def emit(self, o):
        if any(ctype == ITERATOR for ctype, _ in self.order):
            for name in ("parallel", "reduction"):
                lhs = "[[maybe_unused]] constexpr %s kKolt%s = " % (ITERATOR, name.capitalize())
                for line in wrap_assign(lhs, "%s::%s;" % (ITERATOR, name)):
                    o(line)
        for key in self.order:
            ctype, rows = key
            _emit_rows(o, "static const %s %s[] = {" % (ctype, self.rows[key]), list(rows))
        o()


def collect_shared(defs, emit):
    """The tables the named ops of `defs` share, filled before emission."""
    shared = SharedTables()
    for op in defs.ops:
        if fits(op):
            _info_parts(op, shared, emit)
    return shared


def _info_parts(op, shared, emit):
    """The initializers of kKoltInfo: the arrays named through `shared`."""
    rp = op.record_props
    stream = [str(rp.index(i)) if i is not None else "-1" for i in op.stream_order()]
    stream_name = shared.name("Stream", "int8_t", stream)
    names = [cxx_string(n) for n in emit.attribute_names(op)]
    names_name = shared.name("AttributeNames", "::quarn::StringRef", names)
    operands = shared.name("Operands", DETAIL + "::KoltGroupCheck", emit.group_rows(op.operands))
    results = shared.name("Results", DETAIL + "::KoltGroupCheck", emit.group_rows(op.results))
    if strided_rank(op) is not None:
        _strided_record(op, shared, emit)
    if not op.named.loops_from_init:
        shared.name("Loops", ITERATOR, _loop_rows(op.named))
    return stream_name, names_name, operands, results


def _loop_rows(named):
    short = {"parallel": "kKoltParallel", "reduction": "kKoltReduction"}
    return [short[t] for _, t in named.loops]


def _strided_record(op, shared, emit):
    """The property rows of a strided op, which every op of its rank shares."""
    rows = []
    for p in op.record_props:
        rows.append("{%s, offsetof(%s::KoltStridedProperties, %s), &%s, &%s, false, false}" % (
            cxx_string(p.name), DETAIL, p.name, emit.kind_name(p.kind), p.constraint.func))
    record = shared.name("StridedRecord", DETAIL + "::KoltPropertyInfo", rows)
    declared = shared.name("StridedDeclared", "uint8_t",
                           [str(op.record_props.index(p)) for p in op.properties])
    return record, declared


def emit_source(o, defs, op, shared, emit):
    d = _ns(defs)
    cls = op.cls
    named = op.named
    rank = strided_rank(op)
    if rank is None:
        emit.emit_adaptor_defaults(o, op)
        emit.emit_value_setters(o, op)
    stream, names, operands, results = _info_parts(op, shared, emit)
    rp = op.record_props
    if rank is not None:
        arrays = "%s, %s" % _strided_record(op, shared, emit)
    elif rp:
        emit.emit_property_record(o, op, "k%sRecord" % cls, "k%sDeclared" % cls)
        arrays = "k%sRecord, k%sDeclared" % (cls, cls)
    else:
        arrays = "{}, {}"
    o("const %s::KoltOpInfo %s::kKoltInfo = {" % (d, cls))
    o("    %s," % cxx_string(op.name))
    emit.emit_list(o, "    {", [arrays, stream, "offsetof(%s::Properties, %s)" % (cls, SEGMENTS_NAME),
                                 str(op.num_segments)], "},")
    emit.emit_list(o, "    ", [names, operands, results], "};")
    if named.loops_from_init:
        loops = "{}"
        from_init = "%s::%s" % (ITERATOR, named.loops_from_init)
        maps = "{}"
    else:
        loops = shared.name("Loops", ITERATOR, _loop_rows(named))
        from_init = "::std::nullopt"
        maps = _emit_map_tables(o, op, d)
    o("const %s::KoltNamedOpInfo %s::kKoltNamedInfo = {" % (d, cls))
    tail = "%d, %s};" % (named.spatial_rank() if named.strided else 0,
                         emit.cbool(any(p.name in ("strides", "dilations") for p in op.properties)))
    if maps == "{}":
        emit.emit_list(o, "    ", [str(len(named.args)), loops, from_init, maps, tail], "")
    else:
        emit.emit_list(o, "    ", [str(len(named.args)), loops, from_init], ",")
        emit.emit_list(o, "    {", split_top(maps[1:-1]), "},")
        o("    %s" % tail)
    o()
    for b in extra_builders(op) if rank is None else []:
        if b.kind != "extern":
            emit.emit_builder(o, op, b)
    kolt_named._emit_region_builder(o, op)


def _emit_map_tables(o, op, d):
    """The terms of the op's maps; answers the IndexingMapsTable initializer."""
    cls = op.cls
    terms, result_ends, map_ends = [], [], []
    for results in op.named.maps:
        for res in results:
            for t in res:
                terms.append("{%d, %s::IndexingMapFactor::%s, %d}" % (t.loop, d, t.factor, t.element))
            result_ends.append(len(terms))
        map_ends.append(len(result_ends))
    parts = [str(len(op.named.loops))]
    for name, ctype, rows in (("MapTerms", d + "::IndexingMapTerm", terms),
                              ("ResultEnds", "unsigned", [str(e) for e in result_ends]),
                              ("MapEnds", "unsigned", [str(e) for e in map_ends])):
        if not rows:
            parts.append("{}")
            continue
        _emit_rows(o, "static const %s k%s%s[] = {" % (ctype, cls, name), rows)
        parts.append("k%s%s" % (cls, name))
    return "{%s}" % ", ".join(parts)


@shortened
def _emit_rows(o, head, rows):
    """An array initializer `head` (ending with its open brace): on one line
    when it fits, else its rows start on the next line, packed 4 columns in."""
    one = "%s%s};" % (head, ", ".join(rows))
    if len(one) <= WIDTH:
        o(one)
        return
    o(head)
    if all(len("    %s," % r) <= WIDTH for r in rows):
        for line in wrap_list("", rows, "};", "    "):
            o(line)
        return
    # A row too wide for a line: one row a line, each wrapped at its fields.
    for i, r in enumerate(rows):
        for line in wrap_list("    {", split_top(r[1:-1]), "}," if i + 1 < len(rows) else "}};"):
            o(line)
