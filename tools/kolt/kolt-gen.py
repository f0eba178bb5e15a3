#!/usr/bin/env python3
"""kolt-gen: generates the op-class layer of the Brivel dialect.

Every op of the dialect is one declarative record in a .kolt file; kolt-gen
turns one file into a C++ header (the class declarations, included by the
public op headers) and a C++ source (every generated member). The build runs
it (cmake/Kolt.cmake); its output lives in the build folder only.

    kolt-gen.py INPUT.kolt --header OUT.h.inc --source OUT.cpp
                [--header-include tavrel/brivel/OUT.h.inc] [-I DIR]...
                [--depfile OUT.d] [--functions FILE.def]
    kolt-gen.py INPUT.kolt... --op-list OUT.inc [-I DIR]... [--depfile OUT.d]
    kolt-gen.py INPUT.kolt... --docs OUT.md [-I DIR]... [--functions FILE.def]

The second form writes the dialect's registration list from every op file
of the build (see THE REGISTRATION LIST below), the third the op reference
(see THE OP REFERENCE below).

The payload functions are the rows of the dialect's scalar function list,
include/tavrel/brivel/BrivelScalarFunctions.def (another with --functions),
which the C++ enumerations expand too; a malformed row stops the generator
with `file:line: message`.

Only the Python 3 standard library is used.

THE INPUT FORMAT
================

A file is a sequence of directives and records. Lines whose first non-blank
character is '#' are comments. Indentation uses blanks; tabs are rejected.

Directives (at column 1):

    group BrivelStructuredOps        the op-definition group (required)
    namespace tavrel::brivel         C++ namespace of the classes (default)
    import "BrivelDefs.kolt"         reads definitions from another file (found
                                     beside this one or under -I); its ops are
                                     not generated here, its constraints, kinds
                                     and templates are usable, and its include
                                     and source_include lines apply here too
    include "tavrel/ir/OpDefinition.h"       #include of the generated header
    source_include "ops/core/OpClassSupport.h"  #include of the generated source

Records open at column 1 with a header line ending in '{' and close with a
'}' line at column 1 (or '{}' on the header line for an empty body):

    KIND NAME ["op.name"] [: BASE, BASE...] {
      field: value
      field:
          item
          item
      field+:
          item appended to the inherited list
      field: |
          verbatim text, kept line by line
    }

Constraint records, named by what they accept:

    type_constraint ShapedNonToken {
      pred: ::tavrel::brivel::detail::koltIsShapedOfNonToken($_self)
      text: shaped of any non-token type values
    }

  `pred` tests $_self: a Type (type_constraint), a non-null Attribute
  (attr_constraint) or a Region& (region_constraint).
  `text` is the constraint's fixed description; the messages are assembled
  around it ("operand #2 must be TEXT, but got f32", "attribute 'x' failed to
  satisfy constraint: TEXT", "region #0 ('name') failed to verify constraint:
  TEXT"). Attribute constraints never see a null attribute: null passes. Only
  the constraints an op of the file uses are emitted. In `text`,
  ${elementwise_kind_cases} stands for the ElementwiseKind values "0, 1,
  ..., N-1", one per row of the scalar function list.
  A type constraint has two forms: single and optional groups check against
  TEXT, variadic groups against "variadic of TEXT". Each form is checked by
  a file-local function named after the record: koltTypeConstraintNAME,
  koltTypeConstraintVariadicNAME, koltAttrConstraintNAME,
  koltRegionConstraintNAME.

Property kinds:

    attr_kind NAME {
      storage: ::tavrel::ArrayAttr     the handle stored in the record (required)
      value_type: ...                  what getX answers (default: storage)
      value: $_attr.getValue()         getX from the attribute (default: $_attr)
      null_value: {}                   getX of a null required attribute
      make: F($_ctx, $_value)          the attribute from a value; gives setX
                                       and the 'name:value' builder parameter
      param_type: ...                  the type of that value (default:
                                       value_type)
    }

Templates and ops take the same fields; an op or template lists templates
after ':' and inherits their fields in order (a field replaces what it
inherits; 'field+:' appends to an inherited list, and adds its lines to an
inherited extra_decls or extra_adaptor_decls). `${VAR}` is replaced by the
`vars:` entries and by ${class} and ${opname}.

    template NAME [: BASES] { ... }
    op ClassName "dialect.op_name" [: BASES] { ... }

A family whose ops differ in one field only can list them as rows: each
row is one op with the given bases and the rest of the row as the field
named in the header.

    op_rows payload : ElementwiseUnaryOp {
      ExpOp  "brivel.exp"  exp(I)
      LogOp  "brivel.log"  log(I)
    }

Op fields:

  summary, description   documentation, copied above the class.
  vars                   items 'NAME = value' for ${NAME}.
  traits                 the op's traits and interfaces in declaration order,
                         one C++ class per item.
  operands, results      groups in order, one per item:
                             NAME single|variadic|optional CONSTRAINT
                         (CONSTRAINT is a type_constraint name or 'any').
  segments               'operands': the operand groups are sized by the
                         property operandSegmentSizes (one signed 32-bit count
                         per group, kept after the attribute properties).
  operand_sizing         'default' (fixed groups have one operand and the one
                         variadic group takes the rest) or 'even_split' (two
                         variadic groups of operand count / 2 each).
  regions                one per item: NAME CONSTRAINT|any.
  properties             in declaration order (the order of the checks and of
                         the strict parse); the record keeps them in byte
                         order of their names. One per item:
                             NAME KIND required|optional [default=EXPR]
                                  [constraint=NAME] [implied]
                         EXPR builds the default in $_ctx (quote the whole
                         option when it holds blanks; $_cls is the op class).
                         The default is only read, never stored. 'implied' says
                         the constraint follows from the kind, so the
                         adaptor's verify does not repeat it.
  empty_properties       true: no record; the hooks take EmptyProperties.
  checks                 type relations tested after the groups and regions,
                         one per item: "C++ test of $_op" "message".
  infer_result_types     C++ types of $_ctx; gives inferReturnTypes and lets
                         builders without result types infer them.
  builders               build overloads, each with its two create twins
                         (inline, through koltCreate). Kinds:
      structured             (inputs, outputs, attributes = {}): the common
                             structured builder, no result types, the op's
                             regionBuilder
      structured_typed       (resultTensorTypes, inputs, outputs, attributes)
      structured_with(a, b)  (resultTensorTypes, inputs, outputs, Attribute a,
                             Attribute b, attributes): adds the named
                             attributes a, b first
      collective             (resultTypes, operands, attributes): operands,
                             attributes, result types, empty regions
      collective_convert     the same, then converts the attributes into the
                             properties; a failure stops the process with
                             "Property conversion failed."
      from_properties        (resultTypes, operands, const Properties &,
                             discardableAttributes)
                             ('(infer)' on these three drops the result types
                             and infers them)
      props(P, ...)          explicit parameters: 'result' (Type), 'result?'
                             (Type, added when non-null), 'results'
                             (TypeRange), an operand group name (Value or
                             ValueRange; an optional group adds its value when
                             non-null), a property name (its attribute) or
                             'name:value' (its value, through the kind's
                             'make'). Stores the properties, sets the segment
                             counts from the groups, adds empty regions; with
                             no result parameter the result types are inferred
                             when the op has infer_result_types.
      extern(C++ parameters) declared only; the body is written by hand with
                             the op (its create twins are inline).
  verifier               none | own (declares verify()) | own_in_invariants
                         (verify() also runs from verifyInvariants()).
  region_verifier        true: declares verifyRegions().
  assembly               true: declares parse() and print().
  folder                 none | single | multi: declares the fold hook.
  canonicalizer          true: declares getCanonicalizationPatterns().
  region_builder         true: declares the static regionBuilder (required by
                         the structured builders).
  hooks                  one line of members written by hand with the op, by
                         name; the generator declares each with its one
                         signature (HOOK_SIGNATURES in kolt_model.py):
                             hooks: reifyResultShapes getTiledImplementation
                         reifyResultShapes, decomposeOperation,
                         getLoopIteratorTypes, getIterationDomain,
                         getTiledImplementation, getResultTilePosition. A hook
                         also declared in extra_decls is an error.
  extra_decls            verbatim declarations added to the op class.
  extra_adaptor_decls    verbatim declarations added to the adaptor base.
  library_call_name      "NAME": getLibraryCallName answers this fixed text
                         instead of the structured-op interface's default
                         (the name made from the op name and operand types).

Named structured ops. An op with a `payload` field is a named op (it needs
`region_builder: true` and the hooks NamedStructuredOp declares); these
fields give its whole computation:

  loops                  one line, the loops in order: 'NAME:parallel' or
                         'NAME:reduction' each, e.g.
                             loops: n:parallel oh:parallel f:parallel kh:reduction c:reduction
                         or 'from_init parallel': one loop of that type per
                         dimension of the first init (none for scalars and
                         vectors); this goes with 'maps: elementwise'.
  payload_args           one line, the payload block arguments in order (one
                         per operand: inputs, then inits), e.g. 'I K O'.
  maps                   one item per payload argument, in their order:
                             NAME: RESULT, RESULT, ...
                         ('NAME:' alone is the map without results). A
                         RESULT is a sum of terms 'loop' or 'loop * FACTOR'
                         where FACTOR is an integer, strides[k] or
                         dilations[k] (the op's property of that name,
                         element k; the op needs the property), e.g.
                             I: n, oh * strides[0] + kh * dilations[0], c
                         'maps: elementwise' instead: the identity for every
                         shaped operand, no results for scalars, vectors and
                         rank-0 operands.
  payload                the value the payload yields, one expression (a
                         '|' block is joined into one line):
                             + - *                BinaryFn add, sub, mul
                                                  ('*' binds tighter)
                             NAME                 a payload argument
                             F(x)                 a unary row of the function
                                                  list (exp, abs, ...)
                             F(x, y)              a binary row (max_signed,
                                                  min_unsigned, div, powf, ...)
                             F(x, y, z)           a ternary row: select(c, t, f)
                                                  is t where c holds, else f
                             cast(x)              TypeFn cast_signed; also
                                                  cast_signed(x), cast_unsigned(x)
                             cast<T>(x)           to T: a payload argument's
                                                  type or iN, index, f16, bf16,
                                                  f32, f64; without <T> to the
                                                  last argument's type
                             @PROP(x)             the TypeFn held by the
                                                  attribute PROP (cast_signed
                                                  when absent), e.g. @cast(I)
                             "12345 : i64"        a numra constant
                             index(K)             brivel.index of loop K
                             ( ... )              grouping
                         The ops are built in left-to-right evaluation order
                         (operands before the op that uses them, the left
                         operand first); casts to the same type build nothing;
                         the first step that yields no value ends the payload
                         without brivel.yield. Examples:
                             payload: O + cast(I) * cast(K)
                             payload: max_signed(O, cast(I))
                             payload: O + (cast(I) - cast(IZ)) * (cast(K) - cast(KZ))
  payload_error_name     'class' (default) or 'opname': how the payload
                         argument-count message names the op.

For the op reference only (nothing in the C++ depends on them):

  syntax                 the text form of an op that parses itself, a '|'
                         block shown as written; required with
                         'assembly: true' (a named op's is derived).
  canonicalization       one item per canonicalization pattern: its name
                         and what it rewrites. An op with
                         'canonicalizer: true' must list them.

From these the generator writes the op's tables (loops, map terms, payload
argument count), regionBuilder and a doc comment stating loops, maps and
payload. The regionBuilder holds the payload as a constant table of steps in
evaluation order and hands it to one interpreter, buildPayloadFromTable
(ops/core/RegionBuilderHelper.h). getIteratorTypesArray, getIndexingMaps
(the maps are built on the first query and cached on the op under
"brivel.memoized_indexing_maps"; elementwise maps are derived each time),
getNumRegionArgs, parse and print read the tables. A map that reads strides or dilations gives
hasDynamicIndexingMaps and verifyIndexingMapRequiredAttributes (their rank
is the highest element read plus one; an op whose vars set N, as the
StridedNamedOp templates do, must read every such property up to element
N-1). Fold, getEffects and getSpeculatability come from the hooks trait
that the StructuredOp templates list.

A named op of the NamedStructuredOp template's shape (the groups inputs and
outputs with segment counts, the results result_tensors, one region, the
StructuredOpGroups traits first, the builders structured, structured_typed
and collective first, no checks) is a thin class over the class template
detail::KoltNamedOp of tavrel/brivel/NamedOpFamily.h, or over
detail::KoltStridedNamedOp when its only properties are the strides and
dilations of a StridedNamedOp template: the templates give the groups, the
standard builders, the text form, the loops and maps, the properties hooks
and the invariant checks; a convolution (ConvolutionOpInterface among its
traits) also gets image() and filter(). The class itself holds the name,
the traits after the StructuredOpGroups ones, the typed property accessors,
the builders after the standard ones (with `using Base::build;` and `using
Base::create;`), the hand-written hooks and regionBuilder; the source defines
its kKoltInfo and kKoltNamedInfo tables. Another named record gets every
member written out as below.

THE REGISTRATION LIST
=====================

`--op-list` reads every op file of the build and writes one list of all
their ops in the order the dialect registers them: the first group, then
the structured ops (those with the BrivelOp trait), then the relayout ops
(those with the RelayoutOpInterface trait), each group in byte order of the
class names. The file holds, for BRIVEL_OP_LIST_INCLUDES defined, one #include per
op file of its public header tavrel/brivel/<File>.h, and otherwise one line
per op:

    BRIVEL_OP(Class, "op.name", Group, HasRegionBuilder)

with Group First, Structured or Relayout and HasRegionBuilder true for the
ops that declare the static regionBuilder. A class or op name defined twice
across the files is an error. Each op's source ends with its registration
function, koltRegister<Class>(Dialect&), whose address the dialect's op table
takes (ops/core/OpRegistration.cpp), so that the interface models of every
op are instantiated file by file rather than in one translation unit.

THE OP REFERENCE
================

`--docs` writes one Markdown page over all inputs, a section per file in the
order given: the family's introduction, then every op with its class and
public header tavrel/brivel/<File>.h, summary and description, text form,
groups, regions, properties (kind, default, constraint), loops, indexing
maps and payload of a named op, traits, interfaces and canonicalization
patterns. The introduction is the file's comment lines starting with '#:'
at column 1; the first is the family's heading, a bare '#:' separates
paragraphs:

    #: Convolutions
    #: The convolutions without zero points or groups.

Links to the record files are relative to the output's folder.

What is generated per op outside the named-op templates: the generic
adaptor base (attribute dictionary, op name, properties copy, regions; the
property getters), the generic adaptor
over any operand range and the adaptor over values with verify(Location); the
op class with its group lookups (getKoltOperandIndexAndLength,
getKoltResultIndexAndLength, named and mutable group accessors), the property
accessors with their defaults, the properties hooks (setPropertiesFromAttr,
getPropertiesAsAttr, computePropertiesHash, getInherentAttr, setInherentAttr,
populateInherentAttrs, verifyInherentAttrs, readProperties, writeProperties,
setPropertiesFromParsedAttr), the builders with their create twins, and
verifyInvariantsImpl / verifyInvariants. An op with a properties record (and
no payload) derives from detail::KoltOp of tavrel/brivel/OpClassBase.h
instead, which gives the properties hooks and getAttributeNames from the
op's kKoltInfo table in the source.

THE LAYOUT OF THE OUTPUT
========================

The generated C++ is laid out as the tree's .clang-format would lay it out,
so that it reads like the rest of the tree: every line within 100 columns,
pointer and reference marks bound to the type. Each emitter lays out what it
writes as it writes it (kolt_wrap.py): a parameter or argument list fills
its lines after the open parenthesis, aligned with it, or, when an item
cannot align there, starts on the next line 4 columns in (8 inside an
`if (`), a parameter too wide for a line of its own breaking before its name;
a long string literal becomes adjacent literals the compiler joins back into
the same text; a comment is re-wrapped at its words. Hand-written
declarations from a record (extra_decls, hooks) are wrapped at their
parameters. The build never runs a formatter over the output.

Each file opens its namespace once, in the nested form (`namespace
tavrel::brivel {`), and the sections of its ops share that one block. Names
are spelled from inside it: a host name under `tavrel` goes bare
(`OpBuilder&`), the dialect's own relative to the namespace
(`detail::koltCreate`, `UnaryFn::exp`), and a support name bare where the
host re-exports it into `tavrel` (`ArrayRef`, `StringRef`, `LogicalResult`,
...; kolt_wrap.REEXPORTED), else with `::quarn::`. A short braced table
stays on one line.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import kolt_docs  # noqa: E402
import kolt_emit  # noqa: E402
import kolt_functions  # noqa: E402
import kolt_model  # noqa: E402
import kolt_syntax  # noqa: E402


def _write_if_changed(path, text):
    """Keeps the timestamp of unchanged output so dependents do not rebuild."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    d = os.path.dirname(path)
    if d:
        os.makedirs(d, exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main(argv):
    ap = argparse.ArgumentParser(prog="kolt-gen", description=__doc__.split("\n")[0])
    ap.add_argument("inputs", nargs="+", metavar="input")
    ap.add_argument("--header", help="the generated header")
    ap.add_argument("--source", help="the generated source")
    ap.add_argument("--op-list", help="write the registration list of all inputs")
    ap.add_argument("--docs", help="write the op reference of all inputs (Markdown)")
    ap.add_argument("--header-include", help="how the source includes the header")
    ap.add_argument("-I", dest="include_dirs", action="append", default=[],
                    help="directory searched by 'import'")
    ap.add_argument("--depfile", help="write the imported files as a make depfile")
    ap.add_argument("--functions", help="the scalar function list (default: the dialect's)")
    args = ap.parse_args(argv)
    if args.functions:
        kolt_functions.use(args.functions)
    try:
        # Read first: a broken list stops every form, as it stops the C++.
        kolt_functions.get()
    except kolt_syntax.KoltError as e:
        sys.stderr.write("kolt-gen: error: %s\n" % e)
        return 1
    if args.op_list:
        return _op_list(args)
    if args.docs:
        return _docs(args)
    if not args.header or not args.source or len(args.inputs) != 1:
        ap.error("one input with --header and --source, or --op-list, or --docs")
    args.input = args.inputs[0]
    try:
        imported, own = kolt_syntax.load(args.input, args.include_dirs)
        defs = kolt_model.build(own, imported, path=args.input)
        base = os.path.basename(args.input)
        guard = "KOLT_GENERATED_" + "".join(
            c if c.isalnum() else "_" for c in os.path.basename(args.header)).upper()
        header_include = args.header_include or os.path.basename(args.header)
        header = kolt_emit.emit_header(defs, guard, base)
        source = kolt_emit.emit_source(defs, header_include, base)
    except kolt_syntax.KoltError as e:
        sys.stderr.write("kolt-gen: error: %s\n" % e)
        return 1
    _write_if_changed(args.header, header)
    _write_if_changed(args.source, source)
    if args.depfile:
        deps = sorted({os.path.abspath(r.loc.path) for r in imported if hasattr(r, "loc")})
        deps.append(os.path.abspath(args.input))
        # Named after the header: the build lists it as the first output.
        _write_if_changed(args.depfile, "%s: %s\n" % (
            args.header.replace(" ", "\\ "), " ".join(d.replace(" ", "\\ ") for d in deps)))
    return 0


def _docs(args):
    files = []
    try:
        for path in args.inputs:
            imported, own = kolt_syntax.load(path, args.include_dirs)
            defs = kolt_model.build(own, imported, path=path)
            files.append((path, os.path.splitext(os.path.basename(path))[0], defs))
        text = kolt_docs.emit_docs(files, os.path.dirname(os.path.abspath(args.docs)))
    except kolt_syntax.KoltError as e:
        sys.stderr.write("kolt-gen: error: %s\n" % e)
        return 1
    _write_if_changed(args.docs, text)
    return 0


def _op_list(args):
    files = []
    deps = set()
    try:
        for path in args.inputs:
            imported, own = kolt_syntax.load(path, args.include_dirs)
            defs = kolt_model.build(own, imported, path=path)
            stem = os.path.splitext(os.path.basename(path))[0]
            files.append((stem, defs))
            deps.update(os.path.abspath(r.loc.path) for r in imported if hasattr(r, "loc"))
            deps.add(os.path.abspath(path))
        text = kolt_emit.emit_op_list(files)
    except kolt_syntax.KoltError as e:
        sys.stderr.write("kolt-gen: error: %s\n" % e)
        return 1
    _write_if_changed(args.op_list, text)
    if args.depfile:
        _write_if_changed(args.depfile, "%s: %s\n" % (
            args.op_list.replace(" ", "\\ "), " ".join(d.replace(" ", "\\ ") for d in sorted(deps))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
