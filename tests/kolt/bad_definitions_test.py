#!/usr/bin/env python3
"""Feeds the op-definition generator broken definitions and checks that each
is refused with exit status 1 and one `file:line: message` naming the line
at fault, never with a traceback or a partly written output.

    bad_definitions_test.py --kolt-gen PATH/kolt-gen.py

Each case is a small main.kolt (importing defs.kolt below). The line the
error must name is marked by a leading '@@', which is removed before the
file is written. Only the Python 3 standard library is used.
"""

import concurrent.futures
import os
import subprocess
import sys
import tempfile
import unittest

import kolt_test_main

KOLT_GEN = None

# Imported by every case: just enough kinds, constraints and templates for a
# plain op and a strided named op to generate.
DEFS = """\
attr_kind ArrayAttr {
  storage: ::tavrel::ArrayAttr
}
attr_kind DenseIntElementsAttr {
  storage: ::tavrel::DenseIntElementsAttr
}
type_constraint AnyShaped {
  pred: ::quarn::isa<::tavrel::ShapedType>($_self)
  text: shaped of any type values
}
attr_constraint MapArray {
  pred: ::quarn::isa<::tavrel::ArrayAttr>($_self)
  text: AffineMap array attribute
}
template Plain {
  traits:
      ::tavrel::OpTrait::ZeroRegions
  operands:
      inputs  variadic  AnyShaped
}
template Named {
  operands:
      inputs   variadic  AnyShaped
      outputs  variadic  AnyShaped
  builders:
      structured
  region_builder: true
  assembly: true
  folder: multi
}
template Strided2D : Named {
  properties:
      strides    DenseIntElementsAttr  optional
      dilations  DenseIntElementsAttr  optional
}
"""

HEAD = 'group CaseOps\nimport "defs.kolt"\n'

# A valid named op; most cases below change one line of it.
CONV = HEAD + """\
op ConvOp "case.conv" : Strided2D {
  loops: oh:parallel ow:parallel kh:reduction kw:reduction
  payload_args: I K O
  maps:
      I: oh * strides[0] + kh * dilations[0], ow * strides[1] + kw
      K: kh, kw
      O: oh, ow
  payload: O + cast(I) * cast(K)
}
"""


def conv_with(old, new):
    """CONV with one line replaced; the new line is the one at fault."""
    assert old in CONV, old
    return CONV.replace(old, "@@" + new, 1)


# (case name, main.kolt text, message). The message follows 'main.kolt:LINE: '.
CASES = [
    # Reading the file.
    ("tab in a record", HEAD + 'op TabOp "case.tab" {\n@@\ttraits:\n}\n',
     "tabs are not allowed; indent with blanks"),
    ("tab in a comment", HEAD + "@@#\tcomment\n", "tabs are not allowed; indent with blanks"),
    ("unclosed record", HEAD + '@@op OpenOp "case.open" : Plain {\n  summary: open\n',
     "record 'OpenOp' is not closed with '}'"),
    ("indented closing brace", HEAD + 'op B "case.b" : Plain {\n  summary: s\n@@ }\n',
     "the closing '}' of a record stands at column 1"),
    ("unknown record kind", HEAD + "@@operation X {\n}\n", "cannot read 'operation X {'"),
    ("indented directive", HEAD + "@@ group Other\n",
     "expected a directive or a record at column 1"),
    ("directive without argument", HEAD + "@@namespace\n", "'namespace' needs an argument"),
    ("import without quotes", "group G\n@@import defs.kolt\n", "'import' takes a quoted path"),
    ("conditional import", 'group G\n@@import "defs.kolt" if x\n', "'import' takes a quoted path"),
    ("missing import", 'group G\n@@import "nowhere.kolt"\n',
     "cannot find imported file 'nowhere.kolt'"),
    ("misindented field", HEAD + 'op F "case.f" : Plain {\n  summary: s\n@@    traits: x\n}\n',
     "expected a field at the record's field indentation"),
    ("not a field", HEAD + 'op F "case.f" : Plain {\n@@  just words\n}\n',
     "expected 'name: value' or 'name:' and an item list"),
    # Records and templates.
    ("unknown op field", HEAD + 'op F "case.f" : Plain {\n@@  colour: red\n}\n',
     "unknown field 'colour'"),
    ("unknown constraint field", HEAD + "type_constraint T {\n  pred: true\n@@  txt: t\n}\n",
     "unknown field 'txt' in type_constraint 'T'"),
    ("constraint without text", HEAD + "@@type_constraint T {\n  pred: true\n}\n",
     "type_constraint 'T' needs 'text'"),
    ("template cycle",
     HEAD + "@@template A : B {}\ntemplate B : A {}\n"
     'op C "case.c" : A {\n}\n', "template cycle through 'A'"),
    ("unknown template", HEAD + '@@op C "case.c" : Missing {\n}\n', "unknown template 'Missing'"),
    ("template defined twice", HEAD + "template A {}\n@@template A {}\n",
     "template 'A' is defined twice"),
    ("op defined twice", HEAD + 'op C "case.c" : Plain {}\n@@op C "case.d" : Plain {}\n',
     "op class 'C' is defined twice"),
    ("op without op name", HEAD + "@@op C : Plain {}\n", "op 'C' needs its full op name in quotes"),
    ("unknown variable", HEAD + 'op C "case.c" : Plain {\n@@  summary: ${WHAT}\n}\n',
     "unknown variable '${WHAT}'"),
    ("unknown type constraint",
     HEAD + 'op C "case.c" : Plain {\n  operands:\n@@      x single Nothing\n}\n',
     "unknown type constraint 'Nothing'"),
    ("unknown hook", HEAD + 'op C "case.c" : Plain {\n@@  hooks: reifyResultShapes tileIt\n}\n',
     "unknown hook 'tileIt' (known: decomposeOperation, getIterationDomain, "
     "getLoopIteratorTypes, getResultTilePosition, getTiledImplementation, reifyResultShapes)"),
    ("hook named twice", HEAD + 'op C "case.c" : Plain {\n@@  hooks: getIterationDomain '
     'getIterationDomain\n}\n', "hook 'getIterationDomain' is named twice"),
    ("hook declared by hand too",
     HEAD + 'op C "case.c" : Plain {\n  extra_decls: |\n      void getIterationDomain();\n'
     '@@  hooks: getIterationDomain\n}\n',
     "'C' declares getIterationDomain in extra_decls as well"),
    ("unknown attr kind",
     HEAD + 'op C "case.c" : Plain {\n  properties:\n@@      p NoKind required\n}\n',
     "unknown attr_kind 'NoKind'"),
    ("unknown property constraint",
     HEAD + 'op C "case.c" : Plain {\n  properties:\n@@      p ArrayAttr optional constraint=Nope\n}\n',
     "unknown attr constraint 'Nope'"),
    ("bad boolean", HEAD + 'op C "case.c" : Plain {\n@@  assembly: maybe\n}\n',
     "'assembly' is true or false, not 'maybe'"),
    ("unknown builder", HEAD + 'op C "case.c" : Plain {\n  builders:\n@@      sideways\n}\n',
     "unknown builder 'sideways'"),
    ("append to a plain field", HEAD + 'op C "case.c" : Plain {\n@@  summary+: more\n}\n',
     "'summary+' applies to item lists and to extra_adaptor_decls, extra_decls only"),
    ("unquoted library call name",
     HEAD + 'op C "case.c" : Plain {\n@@  library_call_name: my_routine\n}\n',
     "'library_call_name' is a quoted name of letters, digits, '_' and '.'"),
    ("library call name that would escape its string",
     HEAD + 'op C "case.c" : Plain {\n@@  library_call_name: "a\\" + b"\n}\n',
     "'library_call_name' is a quoted name of letters, digits, '_' and '.'"),
    ("library call name declared twice",
     HEAD + 'op C "case.c" : Plain {\n@@  library_call_name: "x"\n  extra_decls: |\n'
     '      ::std::string getLibraryCallName();\n}\n',
     "'C' declares getLibraryCallName in extra_decls as well"),
    ("constraint defined twice", HEAD + "@@type_constraint AnyShaped {\n  pred: true\n  text: t\n}\n",
     "type constraint 'AnyShaped' is defined twice (first at defs.kolt:7)"),
    ("constraint with a function name",
     HEAD + "type_constraint A {\n  pred: true\n  text: a\n@@  function: checkA\n}\n",
     "unknown field 'function' in type_constraint 'A'"),
    ("variadic form of an attribute constraint",
     HEAD + "attr_constraint A {\n  pred: true\n  text: a\n@@  variadic_function: checkA\n}\n",
     "unknown field 'variadic_function' in attr_constraint 'A'"),
    # Named ops: loops, maps and payload.
    ("unknown loop in a map", conv_with("      K: kh, kw", "      K: kh, kz"),
     "unknown loop in map term 'kz'"),
    ("map past the op's loops", conv_with("      K: kh, kw", "      K: kh, kw * 2, k9"),
     "unknown loop in map term 'k9'"),
    ("map of the wrong argument", conv_with("      K: kh, kw", "      X: kh, kw"),
     "map of 'K' expected, reads 'X: kh, kw'"),
    ("too few maps", conv_with("  maps:", "  maps:").replace("      O: oh, ow\n", ""),
     "2 maps for 3 payload arguments"),
    ("bad map factor", conv_with("      K: kh, kw", "      K: kh, kw * pads[0]"),
     "a map factor is an integer, strides[k] or dilations[k], not 'pads[0]'"),
    ("map term of three factors", conv_with("      K: kh, kw", "      K: kh * 2 * 3, kw"),
     "a map term reads 'loop' or 'loop * factor', not 'kh * 2 * 3'"),
    ("strides on an op without them",
     HEAD + 'op C "case.c" : Named {\n  loops: i:parallel\n  payload_args: I O\n'
     "  maps:\n@@      I: i * strides[0]\n      O: i\n  payload: I\n}\n",
     "the map reads 'strides' but the op has no such property"),
    ("unknown iterator type", conv_with("  loops: oh:parallel ow:parallel kh:reduction kw:reduction",
                                        "  loops: oh:parallel ow:window"),
     "a loop reads 'name:parallel' or 'name:reduction', not 'ow:window'"),
    ("repeated loop", conv_with("  loops: oh:parallel ow:parallel kh:reduction kw:reduction",
                                "  loops: oh:parallel oh:parallel kh:reduction kw:reduction"),
     "bad or repeated loop name 'oh'"),
    ("repeated payload argument", conv_with("  payload_args: I K O", "  payload_args: I K I"),
     "bad or repeated payload argument 'I'"),
    ("named op without loops", conv_with(
        "  loops: oh:parallel ow:parallel kh:reduction kw:reduction\n", "").replace(
            "@@", "").replace('op ConvOp', '@@op ConvOp'),
     "named op 'ConvOp' needs 'loops'"),
    ("loops without payload",
     HEAD + 'op C "case.c" : Plain {\n@@  loops: i:parallel\n}\n',
     "'loops' belongs to a named op, which needs 'payload'"),
    ("unknown function in a payload", conv_with("  payload: O + cast(I) * cast(K)",
                                                "  payload: O + cast(I) * frobnicate(K)"),
     "payload: unknown function 'frobnicate'"),
    ("unknown payload argument", conv_with("  payload: O + cast(I) * cast(K)",
                                           "  payload: O + cast(I) * cast(Q)"),
     "payload: unknown payload argument 'Q'"),
    ("'@' without a property name", conv_with("  payload: O + cast(I) * cast(K)",
                                              "  payload: O + @(I) * cast(K)"),
     "payload: '@' names the property that holds the TypeFn"),
    ("index past the op's loops", conv_with("  payload: O + cast(I) * cast(K)",
                                            "  payload: O + cast<O>(index(4))"),
     "payload: index takes the number of one of the op's loops"),
    ("wrong argument count", conv_with("  payload: O + cast(I) * cast(K)",
                                       "  payload: max_signed(O)"),
     "payload: 'max_signed' takes 2 arguments"),
    ("unknown cast target", conv_with("  payload: O + cast(I) * cast(K)",
                                      "  payload: O + cast<f13>(I)"),
     "payload: unknown cast target 'f13'"),
    ("unclosed payload", conv_with("  payload: O + cast(I) * cast(K)",
                                   "  payload: O + (cast(I) * cast(K)"),
     "payload: expected ')'"),
    ("trailing payload", conv_with("  payload: O + cast(I) * cast(K)",
                                   "  payload: O + cast(I) K"),
     "payload: unexpected 'K'"),
    ("unreadable payload", conv_with("  payload: O + cast(I) * cast(K)",
                                     "  payload: O + cast(I) / cast(K)"),
     "cannot read the payload at '/ cast(K)'"),
    ("bad error name", conv_with("  payload: O + cast(I) * cast(K)",
                                 "  payload_error_name: both\n  payload: O + cast(I) * cast(K)"),
     "'payload_error_name' is class or opname"),
]


def run_gen(tmp, main_text, extra_args=()):
    with open(os.path.join(tmp, "defs.kolt"), "w", encoding="utf-8") as f:
        f.write(DEFS)
    with open(os.path.join(tmp, "main.kolt"), "w", encoding="utf-8") as f:
        f.write(main_text)
    return subprocess.run(
        [sys.executable, KOLT_GEN, "main.kolt", "--header", "out.h.inc", "--source", "out.cpp",
         *extra_args],
        cwd=tmp, capture_output=True, text=True, timeout=60)


def marked_line(text):
    lines = text.split("\n")
    marked = [i + 1 for i, l in enumerate(lines) if l.startswith("@@")]
    assert len(marked) == 1, "a case marks exactly one line"
    return marked[0], "\n".join(l[2:] if l.startswith("@@") else l for l in lines)


class BadDefinitions(unittest.TestCase):
    def test_the_valid_op_generates(self):
        with tempfile.TemporaryDirectory() as tmp:
            r = run_gen(tmp, CONV + 'op FixedOp "case.fixed" : Plain {\n'
                        '  library_call_name: "no_name"\n}\n')
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            with open(os.path.join(tmp, "out.cpp"), encoding="utf-8") as f:
                self.assertIn("ConvOp::regionBuilder", f.read())
            with open(os.path.join(tmp, "out.h.inc"), encoding="utf-8") as f:
                header = f.read()
            self.assertIn('::std::string getLibraryCallName() { return "no_name"; }', header)
            self.assertEqual(header.count("getLibraryCallName"), 1)

    def test_each_bad_definition_names_its_line(self):
        def run(case):
            _, text, _ = case
            with tempfile.TemporaryDirectory() as tmp:
                line, text = marked_line(text)
                r = run_gen(tmp, text)
                wrote = [f for f in ("out.cpp", "out.h.inc") if os.path.exists(os.path.join(tmp, f))]
                return line, r, wrote

        # One generator process per case, run side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            results = list(pool.map(run, CASES))
        for (name, _, message), (line, r, wrote) in zip(CASES, results):
            with self.subTest(name):
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(r.stderr, "kolt-gen: error: main.kolt:%d: %s\n" % (line, message))
                self.assertEqual(wrote, [])

    def test_named_ops_of_the_template_shape_are_thin_classes_over_tables(self):
        # Records over the dialect's own templates: an elementwise op, a
        # strided convolution and an op with a property of its own.
        ops_core = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(KOLT_GEN))),
                                "ops", "core")
        main = """group FamilyOps
import "BrivelDefs.kolt"
op NegOp "case.neg" : ElementwiseUnaryOp {
  payload: negf(I)
}
op ConvOp "case.conv" : StridedConvolutionOp2D, MultiplyAccumulatePayload {
  loops: oh:parallel ow:parallel kh:reduction kw:reduction
  maps:
      I: oh * strides[0] + kh * dilations[0], ow * strides[1] + kw * dilations[1]
      K: kh, kw
      O: oh, ow
}
op CastOp "case.cast" : NamedStructuredOp {
  properties:
      cast  TypeFnAttr  optional  constraint=TypeFnCase  implied
  builders+:
      structured_with(cast)
  loops: from_init parallel
  maps: elementwise
  payload_args: I O
  payload: @cast(I)
}
op SumOp "case.sum" : NamedStructuredOp {
  hooks: getIterationDomain
  loops: i:parallel k:reduction
  payload_args: I O
  maps:
      I: i, k
      O: i
  payload: O + I
}
"""
        with tempfile.TemporaryDirectory() as tmp:
            r = run_gen(tmp, main, ("-I", ops_core))
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            with open(os.path.join(tmp, "out.h.inc"), encoding="utf-8") as f:
                header = f.read()
            with open(os.path.join(tmp, "out.cpp"), encoding="utf-8") as f:
                source = f.read()
        self.assertIn('#include "tavrel/brivel/NamedOpFamily.h"', header)
        expected_header = [
            # A shared record, the family template, the adaptor names.
            "using NegOpGenericAdaptorBase = KoltAdaptorBase<NegOp, KoltSegmentProperties<2>>;",
            "class NegOp : public detail::KoltNamedOp<NegOp, detail::NegOpGenericAdaptorBase> {",
            "template <typename RangeT> using NegOpGenericAdaptor = NegOp::GenericAdaptor<RangeT>;",
            "using NegOpAdaptor = NegOp::Adaptor;",
            # Strides and dilations of rank 2 come from the strided template;
            # the record's own traits follow.
            "using ConvOpGenericAdaptorBase = KoltStridedAdaptorBase<ConvOp, 2>;",
            "class ConvOp : public detail::KoltStridedNamedOp<ConvOp, 2, ConvolutionOpInterface::Trait> {",
            # A property of its own: its record, typed accessors and builder.
            "struct CastOpProperties {",
            "class CastOpGenericAdaptorBase : public KoltAdaptorBase<CastOp, CastOpProperties> {",
            "  static StringRef getCastAttrName() { return \"cast\"; }",
            "  using Base::build;\n  using Base::create;\n  static void build(",
            # A hook by name gets its one signature.
            "  SmallVector<Range> getIterationDomain(OpBuilder& builder);",
        ]
        for text in expected_header:
            with self.subTest(text):
                self.assertIn(text, header)
        for absent in ("getPropertiesAsAttr", "verifyInvariantsImpl", "getIndexingMaps",
                       "getStridesAttr", "image()"):
            with self.subTest(absent):
                self.assertNotIn(absent, header)
        expected_source = [
            "const detail::KoltOpInfo NegOp::kKoltInfo = {",
            # Elementwise loops follow the init: no loop or map tables.
            "const detail::KoltNamedOpInfo NegOp::kKoltNamedInfo = {\n"
            "    2, {}, utils::IteratorType::parallel, {}, 0, false};",
            # Fixed loops name a table the ops share; the strided op reads its
            # rank and converts built properties.
            "kKoltParallel, kKoltReduction",
            "offsetof(detail::KoltStridedProperties, dilations)",
            "    {4, kConvOpMapTerms, kConvOpResultEnds, kConvOpMapEnds},\n    2, true};",
            "{\"cast\", offsetof(CastOp::Properties, cast), &kKoltKindTypeFnAttr,\n"
            "        &koltAttrConstraintTypeFnCase, false, true},",
            "void CastOp::build(",
            "void SumOp::regionBuilder(",
        ]
        for text in expected_source:
            with self.subTest(text):
                self.assertIn(text, source)
        # Formatted like the tree: marks bound to the type, declarations in
        # at most 100 columns.
        for name, text in (("header", header), ("source", source)):
            with self.subTest(name):
                self.assertNotIn("Properties &", text)
                self.assertNotIn("Operation *", text)
        code = [l for l in header.split("\n") if not l.lstrip().startswith("//")]
        self.assertEqual([l for l in code if len(l) > 100], [])

    def test_errors_outside_a_line_name_the_file(self):
        cases = [
            ("no group", 'import "defs.kolt"\n', "main.kolt: the file declares no 'group'"),
            ("not UTF-8", b"group G\n# \xff\n", "main.kolt:2: the file is not UTF-8 text"),
        ]
        for name, text, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                r = run_gen(tmp, "")
                with open(os.path.join(tmp, "main.kolt"), "wb") as f:
                    f.write(text if isinstance(text, bytes) else text.encode())
                r = subprocess.run(
                    [sys.executable, KOLT_GEN, "main.kolt", "--header", "h", "--source", "s"],
                    cwd=tmp, capture_output=True, text=True, timeout=60)
                self.assertEqual((r.returncode, r.stderr), (1, "kolt-gen: error: %s\n" % message))

    def test_an_error_in_an_imported_file_names_that_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "broken.kolt"), "w", encoding="utf-8") as f:
                f.write("attr_kind K {\n  storage: x\n")
            r = run_gen(tmp, HEAD + 'import "broken.kolt"\n')
            self.assertEqual((r.returncode, r.stderr),
                             (1, "kolt-gen: error: broken.kolt:1: record 'K' is not closed with '}'\n"))

    def test_constraint_functions_are_named_after_the_record_and_the_form(self):
        # (case, how the operand uses the constraint, the function it checks
        #  with, the text of its message)
        defs = """\
type_constraint Shaped {
  pred: isShaped($_self)
  text: shaped values
}
"""
        cases = [
            ("single", "x single Shaped", "koltTypeConstraintShaped", "shaped values"),
            ("optional takes the single form", "x optional Shaped", "koltTypeConstraintShaped",
             "shaped values"),
            ("variadic form", "x variadic Shaped", "koltTypeConstraintVariadicShaped",
             "variadic of shaped values"),
        ]
        for name, use, func, text in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                main = 'group AOps\nimport "more.kolt"\nop C "case.c" {\n  operands:\n      %s\n}\n' % use
                with open(os.path.join(tmp, "more.kolt"), "w", encoding="utf-8") as f:
                    f.write(defs)
                r = run_gen(tmp, main)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                with open(os.path.join(tmp, "out.cpp"), encoding="utf-8") as f:
                    source = f.read()
                self.assertIn("static LogicalResult %s(" % func, source)
                self.assertIn('" must be %s, but got "' % text, source)
                # The invariant checks name it in their table of groups.
                self.assertIn("{&%s, " % func, source)
                # Only the one function is emitted.
                self.assertEqual(source.count("static LogicalResult "), 1)

    def test_the_properties_table_keeps_record_declaration_and_stream_orders(self):
        # CONV declares strides before dilations; the record keeps byte order
        # of the names, and the pre-version-6 stream puts the segment counts
        # (-1) where their name falls.
        segmented = CONV.replace('" : Strided2D {\n', '" : Strided2D {\n  segments: operands\n', 1)
        with tempfile.TemporaryDirectory() as tmp:
            r = run_gen(tmp, segmented)
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            with open(os.path.join(tmp, "out.cpp"), encoding="utf-8") as f:
                source = f.read()
            dilations = source.index('{"dilations", offsetof(ConvOp::Properties, dilations), ')
            strides = source.index('{"strides", offsetof(ConvOp::Properties, strides), ')
            self.assertLess(dilations, strides)
            self.assertIn("static const uint8_t kConvOpPropertiesDeclared[] = {1, 0};", source)
            self.assertIn("static const int8_t kConvOpPropertiesStream[] = {0, -1, 1};", source)
            self.assertIn("offsetof(ConvOp::Properties, operandSegmentSizes), 2};", source)
            # The bytecode hooks read that one table.
            self.assertIn("koltReadProperties(kConvOpProperties, reader, ", source)
            self.assertIn("koltWriteProperties(kConvOpProperties, writer, ", source)

    def test_the_op_list_reports_a_name_defined_in_two_files(self):
        with tempfile.TemporaryDirectory() as tmp:
            run_gen(tmp, HEAD)
            for stem, cls in (("a", "AOp"), ("b", "BOp")):
                with open(os.path.join(tmp, stem + ".kolt"), "w", encoding="utf-8") as f:
                    f.write(HEAD + '\nop %s "case.same" : Plain {}\n' % cls)
            r = subprocess.run([sys.executable, KOLT_GEN, "a.kolt", "b.kolt", "--op-list", "list.inc"],
                               cwd=tmp, capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertEqual(r.stderr, "kolt-gen: error: b.kolt:4: 'case.same' is defined twice "
                                       "(first at a.kolt:4)\n")
            self.assertFalse(os.path.exists(os.path.join(tmp, "list.inc")))


if __name__ == "__main__":
    kolt_test_main.run(globals())
