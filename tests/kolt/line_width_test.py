#!/usr/bin/env python3
"""Checks the layout of what the op-definition generator writes: every line
of the classes generated from the dialect's own records (and the unit tests'
records) fits the tree's 100 columns with pointer and reference marks bound
to the type, each file opens its namespace once and spells names from inside
it, and the layout helpers the emitters call keep the text they wrap.

    line_width_test.py --kolt-gen PATH/kolt-gen.py

Only the Python 3 standard library is used.
"""

import glob
import os
import re
import subprocess
import sys
import tempfile
import unittest

import kolt_test_main

KOLT_GEN = None
WIDTH = 100


def _root():
    return os.path.dirname(os.path.dirname(os.path.dirname(KOLT_GEN)))


def _wrap_module():
    sys.path.insert(0, os.path.dirname(KOLT_GEN))
    import kolt_wrap
    return kolt_wrap


def _records():
    """The op files the build generates: every .kolt under ops/ but the
    import-only *Defs.kolt, and the unit tests' own records."""
    root = _root()
    files = sorted(f for f in glob.glob(os.path.join(root, "ops", "**", "*.kolt"), recursive=True)
                   if not f.endswith("Defs.kolt"))
    files.append(os.path.join(root, "tests", "unit", "kolt_test_ops.kolt"))
    return files


# A mark spaced off its type: `Type &name`, `Type *name`, `Type &,` or `Type &)`
# (a dereference after `return` is no declarator).
_LOOSE_MARK = re.compile(r"(?:\b(?!(?:return|case|else|delete|throw)\b)\w+|>) [&*]+(?=[A-Za-z_,)>])")


def _code(line):
    """`line` without its string literals and trailing comment."""
    line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    return line.split("//", 1)[0]


class RealRecordsTest(unittest.TestCase):
    """The generated files of the real records, each line checked."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.outputs = []
        root = _root()
        records = _records()
        if not any(r.endswith("BrivelOps.kolt") for r in records):
            raise AssertionError("no op records under %s" % root)
        for i, record in enumerate(records):
            name = os.path.splitext(os.path.basename(record))[0]
            header = os.path.join(cls.tmp.name, "%s.h.inc" % name)
            source = os.path.join(cls.tmp.name, "%s.cpp" % name)
            cls._run([record, "--header", header, "--source", source,
                      "--header-include", "tavrel/brivel/%s.h.inc" % name,
                      "-I", os.path.join(root, "ops", "core")])
            cls.outputs += [header, source]
        op_list = os.path.join(cls.tmp.name, "BrivelOpList.inc")
        cls._run(records[:-1] + ["--op-list", op_list, "-I", os.path.join(root, "ops", "core")])
        cls.outputs.append(op_list)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def _run(cls, args):
        r = subprocess.run([sys.executable, KOLT_GEN] + args, capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError("kolt-gen %s failed:\n%s" % (" ".join(args), r.stderr))

    def _lines(self):
        for path in self.outputs:
            with open(path, encoding="utf-8") as f:
                for n, line in enumerate(f.read().split("\n"), 1):
                    yield "%s:%d" % (os.path.basename(path), n), line

    def test_no_line_is_wider_than_the_tree(self):
        wide = ["%s: %d columns" % (where, len(line)) for where, line in self._lines()
                if len(line) > WIDTH]
        self.assertEqual(wide, [])

    def test_marks_bind_to_the_type(self):
        loose = ["%s: %s" % (where, line.strip()) for where, line in self._lines()
                 if _LOOSE_MARK.search(_code(line)) and not line.lstrip().startswith(("//", "#"))]
        self.assertEqual(loose, [])

    def test_no_line_ends_in_blanks(self):
        trailing = [where for where, line in self._lines() if line != line.rstrip()]
        self.assertEqual(trailing, [])

    def test_each_file_opens_its_namespace_once_and_spells_names_from_inside(self):
        reexported = _wrap_module().REEXPORTED
        redundant = re.compile(r"(?<![\w:])(::tavrel::|::quarn::(?:%s)\b)" % "|".join(reexported))
        faults = []
        for path in self.outputs:
            with open(path, encoding="utf-8") as f:
                lines = f.read().split("\n")
            name = os.path.basename(path)
            opens = [l for l in lines if re.fullmatch(r"namespace [\w:]+ \{", l)]
            if opens and opens[0] not in ("namespace tavrel::brivel {", "namespace tavrel::kolttest {"):
                faults.append("%s opens %r first" % (name, opens[0]))
            if opens.count(opens[0] if opens else None) > 1:
                faults.append("%s reopens %r" % (name, opens[0]))
            for n, line in enumerate(lines, 1):
                if not line.lstrip().startswith(("//", "#")) and redundant.search(_code(line)):
                    faults.append("%s:%d: %s" % (name, n, line.strip()))
        self.assertEqual(faults, [])


def _squeeze(lines):
    """The text of `lines` with the layout taken out: adjacent literals
    joined and every blank dropped."""
    text = re.sub(r'"\s*\n\s*"', "", "\n".join(lines))
    return re.sub(r"\s+", "", text)


class SpellingTest(unittest.TestCase):
    """Names lose the qualification the file's namespace makes redundant,
    and the sections of a file share one namespace block."""

    @classmethod
    def setUpClass(cls):
        cls.w = _wrap_module()
        import kolt_emit
        cls.emit = kolt_emit

    def tearDown(self):
        self.w.set_namespace("")

    def test_names_are_spelled_from_the_namespace(self):
        create = "::tavrel::brivel::detail::koltCreate<ExpOp>(b, ::tavrel::Location())"
        cases = [
            # (namespace, code, in detail, expected)
            ("tavrel::brivel", create, False, "detail::koltCreate<ExpOp>(b, Location())"),
            ("tavrel::brivel", create, True, "koltCreate<ExpOp>(b, Location())"),
            ("tavrel::brivel", "::quarn::ArrayRef<::quarn::StringRef> f(::quarn::hash_code h);", False,
             "ArrayRef<StringRef> f(hash_code h);"),
            # Not re-exported: stays qualified; a name that only starts like one too.
            ("tavrel::brivel", "::quarn::hash_combine(); ::quarn::DenseMap<int, int> m; ::quarn::isax();",
             False, "::quarn::hash_combine(); ::quarn::DenseMap<int, int> m; ::quarn::isax();"),
            # Literals and comments keep their text.
            ("tavrel::brivel", 'emit("::tavrel::Type") << ::tavrel::Type();', False,
             'emit("::tavrel::Type") << Type();'),
            ("tavrel::brivel", "// ::tavrel::Type", False, "// ::tavrel::Type"),
            # A sibling namespace under tavrel names the dialect from tavrel.
            ("tavrel::kolttest", create, True, "brivel::detail::koltCreate<ExpOp>(b, Location())"),
            ("other", create, False, create),
        ]
        for ns, code, in_detail, expected in cases:
            with self.subTest(ns=ns, code=code, in_detail=in_detail):
                self.w.set_namespace(ns)
                self.w.enter_detail(in_detail)
                self.assertEqual(self.w.shorten(code), expected)

    def test_layout_measures_the_short_spelling(self):
        self.w.set_namespace("tavrel::brivel")
        params = ["::tavrel::ImplicitLocOpBuilder& b", "::tavrel::Block& block",
                  "::quarn::ArrayRef<::tavrel::NamedAttribute> attrs"]
        self.assertEqual(self.w.wrap_list("void ExpOp::regionBuilder(", params, ") {"),
                         ["void ExpOp::regionBuilder(ImplicitLocOpBuilder& b, Block& block, "
                          "ArrayRef<NamedAttribute> attrs) {"])

    def test_sections_share_one_namespace_block(self):
        ns, detail = "namespace tavrel::brivel {", "namespace detail {"
        end, end_detail = "} // namespace tavrel::brivel", "} // namespace detail"
        cases = [
            # Closed and opened again with a banner between: one block.
            ([ns, "int a;", end, "", "// B", "", ns, "int b;", end],
             [ns, "int a;", "", "// B", "", "int b;", end]),
            # Both levels closed and opened again: the inner one stays open too.
            ([ns, detail, "int a;", end_detail, end, "", detail.replace("detail", "tavrel::brivel"),
              detail, "int b;", end_detail, end],
             [ns, detail, "int a;", "", "int b;", end_detail, end]),
            # Code between: the blocks stay apart.
            ([ns, "int a;", end, "int c;", ns, "int b;", end],
             [ns, "int a;", end, "int c;", ns, "int b;", end]),
        ]
        for lines, expected in cases:
            with self.subTest(lines=lines):
                self.assertEqual(self.emit._merge_namespaces(lines), expected)
        self.assertEqual(self.emit._join_namespaces([ns, detail, "int a;", end_detail, end]),
                         ["namespace tavrel::brivel::detail {", "int a;",
                          "} // namespace tavrel::brivel::detail"])
        kept = [ns, detail, "int a;", end_detail, "int b;", end]
        self.assertEqual(self.emit._join_namespaces(kept), kept)


class WrapHelpersTest(unittest.TestCase):
    """The helpers keep the text and lay it out the tree's way."""

    @classmethod
    def setUpClass(cls):
        cls.w = _wrap_module()
        from kolt_model import cxx_string
        cls.cxx_string = staticmethod(cxx_string)

    def test_lists(self):
        w = self.w
        long_type = "::quarn::function_ref<void(::tavrel::OpBuilder&, ::tavrel::Location, ::tavrel::ValueRange)>"
        cases = [
            # (head, items, tail, expected lines)
            ("  static void build(", ["int a", "int b"], ");", ["  static void build(int a, int b);"]),
            ("  static void build(", ["::tavrel::OpBuilder& builder", "::tavrel::OperationState& state",
                                      "::tavrel::ValueRange inputs", "::tavrel::ValueRange outputs"], ");",
             ["  static void build(::tavrel::OpBuilder& builder, ::tavrel::OperationState& state,",
              "                    ::tavrel::ValueRange inputs, ::tavrel::ValueRange outputs);"]),
            # An item too wide to align goes 4 columns in; a parameter too
            # wide for a line of its own breaks before its name.
            ("  static void build(", ["::tavrel::OpBuilder& builder", long_type + " bodyBuild", "int n = {}"],
             ");",
             ["  static void build(",
              "      ::tavrel::OpBuilder& builder,",
              "      " + long_type,
              "          bodyBuild,",
              "      int n = {});"]),
            # No head to align after: packed from the indent.
            ("", ["{1, 2}", "{3, 4}"], "};", ["{1, 2}, {3, 4}};"]),
        ]
        for head, items, tail, expected in cases:
            with self.subTest(head=head, items=items):
                lines = w.wrap_list(head, items, tail)
                self.assertEqual(lines, expected)
                self.assertEqual(_squeeze(lines), _squeeze([head + ", ".join(items) + tail]))

    def test_long_declaration_head_breaks_after_the_return_type(self):
        name = "koltTypeConstraint" + "Variadic" * 9
        lines = self.w.wrap_list("[[maybe_unused]] static ::quarn::LogicalResult %s(" % name,
                                 ["::tavrel::Operation* op", "::tavrel::Type type"], ") {")
        self.assertEqual(lines[0], "[[maybe_unused]] static ::quarn::LogicalResult")
        self.assertTrue(lines[1].startswith(name + "("))
        self.assertTrue(all(len(l) <= WIDTH for l in lines))

    def test_nested_call_wraps_inside_out(self):
        expr = ("::tavrel::IntegerAttr::get(::tavrel::IntegerType::get(builder.getContext(), 64), "
                "static_cast<int64_t>(dimensionOfTheResult))")
        lines = self.w.wrap_assign("  properties.dimension = ", expr + ";")
        self.assertTrue(all(len(l) <= WIDTH for l in lines), lines)
        self.assertEqual(_squeeze(lines), _squeeze(["  properties.dimension = " + expr + ";"]))

    def test_split_literals_concatenate_to_the_same_string(self):
        w = self.w
        texts = [
            "' failed to satisfy constraint: " + "64-bit signless int elements attribute " * 4,
            "a \"quoted\" word and a back\\slash " * 6,
            "x" * 150,  # no space to break at: one piece
            "short",
        ]
        for text in texts:
            with self.subTest(text=text[:30]):
                lines = w.stream_literal("                  << ", text, ";")
                literal = "".join(re.findall(r'"((?:\\.|[^"\\])*)"', "\n".join(lines)))
                self.assertEqual('"%s"' % literal, self.cxx_string(text))
                if " " in text:
                    self.assertTrue(all(len(l) <= WIDTH for l in lines), lines)

    def test_comments_rewrap_at_words(self):
        text = "Maps: " + ", ".join("I(n, oh * strides[%d] + kh * dilations[%d], c)" % (i, i) for i in range(5))
        lines = self.w.comment("/// ", text)
        self.assertGreater(len(lines), 1)
        self.assertTrue(all(l.startswith("/// ") and len(l) <= WIDTH for l in lines))
        self.assertEqual(" ".join(l[4:] for l in lines), text)


if __name__ == "__main__":
    kolt_test_main.run(globals())
