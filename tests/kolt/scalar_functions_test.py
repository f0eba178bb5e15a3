#!/usr/bin/env python3
"""Runs the op-definition generator over small scalar function lists: the
functions a payload may call and the ElementwiseKind cases of a constraint
text come from the list's rows, and a malformed row is refused with exit
status 1 and one `file:line: message`, writing nothing.

    scalar_functions_test.py --kolt-gen PATH/kolt-gen.py

Only the Python 3 standard library is used.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import kolt_test_main

KOLT_GEN = None

# A list of each arity, with the comment and preprocessor lines the real one has.
FUNCTIONS = """\
// The case list.
#ifdef BRIVEL_UNARY_FN
BRIVEL_UNARY_FN(twice, TwiceOp)
BRIVEL_UNARY_FN(halve, HalveOp)
#undef BRIVEL_UNARY_FN
#endif

#ifdef BRIVEL_BINARY_FN
BRIVEL_BINARY_FN(add, CAddOp, FAddOp, Refused, IAddOp, "unsupported operation: add, of bools")
#endif
#ifdef BRIVEL_TERNARY_FN
BRIVEL_TERNARY_FN(pick, PickOp)
#endif
"""

# One named op whose payload calls a function of each arity, and a property
# whose constraint lists the kinds.
RECORDS = """\
group CaseOps
attr_kind ArrayAttr {
  storage: ::tavrel::ArrayAttr
}
attr_constraint KindCase {
  pred: true
  text: allowed cases: ${elementwise_kind_cases}
}
type_constraint AnyShaped {
  pred: ::quarn::isa<::tavrel::ShapedType>($_self)
  text: shaped of any type values
}
op KindOp "case.kind" {
  operands:
      inputs   variadic  AnyShaped
      outputs  variadic  AnyShaped
  properties:
      kind  ArrayAttr  optional  constraint=KindCase
  builders:
      structured
  region_builder: true
  assembly: true
  loops: i:parallel
  payload_args: A B O
  maps:
      A: i
      B: i
      O: i
  payload: PAYLOAD
}
"""


def run_gen(tmp, functions, payload="pick(A, twice(B), O) + halve(O)"):
    with open(os.path.join(tmp, "fns.def"), "w", encoding="utf-8") as f:
        f.write(functions)
    with open(os.path.join(tmp, "main.kolt"), "w", encoding="utf-8") as f:
        f.write(RECORDS.replace("PAYLOAD", payload))
    return subprocess.run(
        [sys.executable, KOLT_GEN, "main.kolt", "--header", "out.h.inc", "--source", "out.cpp",
         "--functions", "fns.def"],
        cwd=tmp, capture_output=True, text=True, timeout=60)


def read(tmp, name):
    with open(os.path.join(tmp, name), encoding="utf-8") as f:
        return f.read()


class ScalarFunctions(unittest.TestCase):
    def test_payload_functions_and_kind_cases_come_from_the_rows(self):
        # (case, list, the kind cases the constraint text states)
        cases = [
            ("as listed", FUNCTIONS, "0, 1, 2, 3"),
            ("one more unary row", FUNCTIONS.replace(
                "#undef BRIVEL_UNARY_FN", "BRIVEL_UNARY_FN(third, ThirdOp)\n#undef BRIVEL_UNARY_FN"),
             "0, 1, 2, 3, 4"),
        ]
        for name, functions, kinds in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                r = run_gen(tmp, functions)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                source = read(tmp, "out.cpp")
                self.assertIn('constraint: allowed cases: %s";' % kinds, source)
                for call in ("UnaryFn::twice", "UnaryFn::halve", "BinaryFn::add",
                             "TernaryFn::pick"):
                    self.assertIn(call, source)

    def test_a_function_missing_from_the_list_is_refused_at_the_payload(self):
        # exp is a function of the dialect's list, not of this one.
        with tempfile.TemporaryDirectory() as tmp:
            r = run_gen(tmp, FUNCTIONS, payload="exp(A)")
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertRegex(r.stderr, r"^kolt-gen: error: main\.kolt:\d+: .*unknown function 'exp'")

    def test_each_bad_row_names_its_line(self):
        # (case, the line replacing the binary row (line 9), message)
        row = 'BRIVEL_BINARY_FN(add, CAddOp, FAddOp, Refused, IAddOp, "unsupported operation: ' \
              'add, of bools")'
        cases = [
            ("unknown arity", "BRIVEL_QUATERNARY_FN(add, X)",
             "expected a row BRIVEL_UNARY_FN(...), BRIVEL_BINARY_FN(...) or BRIVEL_TERNARY_FN(...)"),
            ("plain text", "add = 1",
             "expected a row BRIVEL_UNARY_FN(...), BRIVEL_BINARY_FN(...) or BRIVEL_TERNARY_FN(...)"),
            ("missing column", 'BRIVEL_BINARY_FN(add, CAddOp, FAddOp, IAddOp, "")',
             "BRIVEL_BINARY_FN takes keyword, complex, float, bool, integer, message"),
            ("empty column", 'BRIVEL_BINARY_FN(add, CAddOp, , Refused, IAddOp, "")',
             "BRIVEL_BINARY_FN takes keyword, complex, float, bool, integer, message"),
            ("open quote", 'BRIVEL_BINARY_FN(add, CAddOp, FAddOp, Refused, IAddOp, "never closed)',
             "BRIVEL_BINARY_FN takes keyword, complex, float, bool, integer, message"),
            ("keyword not a name", 'BRIVEL_BINARY_FN(a-b, CAddOp, FAddOp, Refused, IAddOp, "")',
             "'a-b' is not a keyword"),
            ("keyword of another arity", "BRIVEL_BINARY_FN(twice, A, B, C, D, \"\")",
             "function 'twice' is already listed at line 3"),
        ]
        self.assertEqual(FUNCTIONS.split("\n")[8], row)
        for name, line, message in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                r = run_gen(tmp, FUNCTIONS.replace(row, line))
                self.assertEqual((r.returncode, r.stderr),
                                 (1, "kolt-gen: error: fns.def:9: %s\n" % message))
                self.assertFalse(os.path.exists(os.path.join(tmp, "out.cpp")))
                self.assertFalse(os.path.exists(os.path.join(tmp, "out.h.inc")))

    def test_a_missing_list_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            run_gen(tmp, FUNCTIONS)
            r = subprocess.run(
                [sys.executable, KOLT_GEN, "main.kolt", "--op-list", "list.inc",
                 "--functions", "nowhere.def"],
                cwd=tmp, capture_output=True, text=True, timeout=60)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertEqual(r.stderr, "kolt-gen: error: nowhere.def: cannot read the scalar "
                                       "function list: No such file or directory\n")
            self.assertFalse(os.path.exists(os.path.join(tmp, "list.inc")))


if __name__ == "__main__":
    kolt_test_main.run(globals())
