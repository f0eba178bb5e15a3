#!/usr/bin/env python3
"""Runs the op-reference emitter (kolt-gen --docs) over small records and
checks the Markdown it writes: the family introduction, the op index, an op
section with its text form, properties, loops, maps (with the stride and
dilation terms) and payload, and the refusal of an op whose canonicalization
patterns are not listed.

    docs_test.py --kolt-gen PATH/kolt-gen.py

Only the Python 3 standard library is used.
"""

import os
import subprocess
import sys
import tempfile
import unittest

import kolt_test_main

sys.dont_write_bytecode = True
KOLT_GEN = None

DEFS = """\
attr_kind DenseIntElementsAttr {
  storage: ::tavrel::DenseIntElementsAttr
}
attr_kind TypeFnAttr {
  storage: ::tavrel::brivel::TypeFnAttr
}
type_constraint AnyShaped {
  pred: ::quarn::isa<::tavrel::ShapedType>($_self)
  text: shaped of any type values
}
attr_constraint TwoI64 {
  pred: true
  text: two i64 elements
}
template Named {
  traits:
      ::tavrel::OpTrait::OneRegion
      ::tavrel::OpTrait::SingleBlockImplicitTerminator<::tavrel::brivel::YieldOp>::Impl
      ::tavrel::DestinationStyleOpInterface::Trait
      ~::tavrel::NotYetAttached
  operands:
      inputs   variadic  AnyShaped
      outputs  variadic  AnyShaped
  region_builder: true
  assembly: true
  folder: multi
}
"""

FAMILY = """\
# A developer comment, not part of the reference.

#: Case convolutions
#: The first paragraph,
#: in two lines.
#:
#: The second paragraph.

group CaseOps
import "defs.kolt"

op CaseConvOp "case.conv" : Named {
  summary: A strided 2-D convolution.
  properties:
      strides    DenseIntElementsAttr  optional  "default=::tavrel::brivel::detail::koltAllOnesI64Elements($_ctx, 2)"  constraint=TwoI64
      dilations  DenseIntElementsAttr  optional  "default=::tavrel::brivel::detail::koltAllOnesI64Elements($_ctx, 2)"  constraint=TwoI64
  loops: oh:parallel ow:parallel kh:reduction kw:reduction
  payload_args: I K O
  maps:
      I: oh * strides[0] + kh * dilations[0], ow * strides[1] + kw * 2
      K: kh, kw
      O: oh, ow
  payload: O + cast(I) * cast(K)
}

op CaseFillOp "case.fill" : Named {
  summary: Fills.
  loops: from_init parallel
  maps: elementwise
  payload_args: V O
  payload: V
}

op CaseCopyOp "case.copy" {
  summary: Copies by hand.
  description: |
      Written by hand,
      in two lines.

      A second paragraph.
  operands:
      source  single  AnyShaped
  syntax: |
      case.copy %a : T
        into %b
  canonicalizer: true
  canonicalization:
      EraseSelf: removes a copy onto itself
}
"""

CONV_SECTION = """\
### case.conv

`tavrel::brivel::CaseConvOp` in `tavrel/brivel/CaseFamily.h`.

A strided 2-D convolution.

```
%r = case.conv [{dilations = ..., strides = ...}] ins(%I, %K : TI, TK) outs(%O : TO) [-> TO]
```

Operands:

| name | arity | type |
|---|---|---|
| `inputs` | variadic | shaped of any type values |
| `outputs` | variadic | shaped of any type values |

Properties:

| name | kind | | default | constraint |
|---|---|---|---|---|
| `strides` | DenseIntElementsAttr | optional | 2 ones | two i64 elements |
| `dilations` | DenseIntElementsAttr | optional | 2 ones | two i64 elements |

Loops and iterator types: `oh` parallel, `ow` parallel, `kh` reduction, `kw` reduction.

Indexing maps:

```
I: (oh, ow, kh, kw) -> (oh * strides[0] + kh * dilations[0], ow * strides[1] + kw * 2)
K: (oh, ow, kh, kw) -> (kh, kw)
O: (oh, ow, kh, kw) -> (oh, ow)
```

Payload: `O = O + cast(I) * cast(K)` (arguments `I`, `K`, `O`).

Traits: `OneRegion`, `SingleBlockImplicitTerminator<brivel::YieldOp>`.

Interfaces: `DestinationStyleOpInterface`.

Also: folds.

"""

COPY_SECTION = """\
### case.copy

`tavrel::brivel::CaseCopyOp` in `tavrel/brivel/CaseFamily.h`.

Copies by hand.

Written by hand, in two lines.

A second paragraph.

```
case.copy %a : T
  into %b
```

Operands:

| name | arity | type |
|---|---|---|
| `source` | single | shaped of any type values |

Canonicalization:

- `EraseSelf`: removes a copy onto itself
"""


def run_docs(tmp, family, out="docs/ops.md"):
    os.makedirs(os.path.join(tmp, "records"), exist_ok=True)
    with open(os.path.join(tmp, "records", "defs.kolt"), "w", encoding="utf-8") as f:
        f.write(DEFS)
    with open(os.path.join(tmp, "records", "CaseFamily.kolt"), "w", encoding="utf-8") as f:
        f.write(family)
    return subprocess.run([sys.executable, KOLT_GEN, "records/CaseFamily.kolt", "--docs", out],
                          cwd=tmp, capture_output=True, text=True, timeout=60)


def read(tmp, out="docs/ops.md"):
    with open(os.path.join(tmp, out), encoding="utf-8") as f:
        return f.read()


class DocsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The reference of the sample family, generated once for the tests that read it.
        with tempfile.TemporaryDirectory() as tmp:
            r = run_docs(tmp, FAMILY)
            if r.returncode != 0 or r.stderr:
                raise AssertionError("kolt-gen --docs failed: %s" % r.stderr)
            cls.family_text = read(tmp)

    def test_family_intro_index_and_link(self):
        text = self.family_text
        self.assertIn("The dialect has 3 ops.", text)
        self.assertIn("| [case.conv](#caseconv) | `CaseConvOp` | `tavrel/brivel/CaseFamily.h` |\n"
                      "| [case.fill](#casefill) | `CaseFillOp` | `tavrel/brivel/CaseFamily.h` |\n"
                      "| [case.copy](#casecopy) | `CaseCopyOp` | `tavrel/brivel/CaseFamily.h` |\n",
                      text)
        # The heading, the link relative to the output's folder, then the
        # paragraphs; the plain comment stays out.
        self.assertIn("## Case convolutions\n\n"
                      "Header `tavrel/brivel/CaseFamily.h`; records "
                      "[`CaseFamily.kolt`](../records/CaseFamily.kolt).\n\n"
                      "The first paragraph, in two lines.\n\n"
                      "The second paragraph.\n\n### case.conv\n", text)
        self.assertNotIn("developer comment", text)

    def test_named_op_section(self):
        self.assertIn(CONV_SECTION, self.family_text)

    def test_loops_from_the_init(self):
        text = self.family_text
        self.assertIn("%r = case.fill ins(%V : TV) outs(%O : TO) [-> TO]", text)
        self.assertIn("Loops: one parallel loop per dimension of the first init. Maps: the "
                      "identity for shaped operands, none for scalars and rank-0 operands.\n\n"
                      "Payload: `O = V` (arguments `V`, `O`).", text)

    def test_hand_written_op_section(self):
        self.assertTrue(self.family_text.endswith(COPY_SECTION))

    def test_missing_reference_fields_are_refused(self):
        cases = (
            ("  canonicalization:\n      EraseSelf: removes a copy onto itself\n", "",
             "'CaseCopyOp' declares canonicalization patterns; list them in 'canonicalization:' "
             "for the reference"),
            ("  syntax: |\n      case.copy %a : T\n        into %b\n", "  assembly: true\n",
             "'CaseCopyOp' parses itself; give its text form in 'syntax:' for the reference"),
        )
        for old, new, message in cases:
            with self.subTest(message=message), tempfile.TemporaryDirectory() as tmp:
                self.assertIn(old, FAMILY)
                r = run_docs(tmp, FAMILY.replace(old, new))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "kolt-gen: error: records/CaseFamily.kolt:%d: %s\n"
                                 % (FAMILY.split("\n").index('op CaseCopyOp "case.copy" {') + 1, message))
                self.assertFalse(os.path.exists(os.path.join(tmp, "docs", "ops.md")))

    def test_file_without_intro_is_headed_by_its_name(self):
        with tempfile.TemporaryDirectory() as tmp:
            family = "\n".join(l for l in FAMILY.split("\n") if not l.startswith("#:"))
            r = run_docs(tmp, family)
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertIn("## CaseFamily\n\nHeader `tavrel/brivel/CaseFamily.h`; records "
                          "[`CaseFamily.kolt`](../records/CaseFamily.kolt).\n\n### case.conv\n",
                          read(tmp))

    def test_defaults_in_words(self):
        sys.path.insert(0, os.path.dirname(KOLT_GEN))
        import kolt_docs
        cases = (
            ("::tavrel::brivel::detail::koltAllOnesI64Elements($_ctx, 3)", "3 ones"),
            ("::tavrel::brivel::detail::koltAllOnesI64Elements($_ctx, 1)", "one 1"),
            ("::tavrel::DenseI64ArrayAttr::get($_ctx, {})", "`[]`"),
            ("::tavrel::ArrayAttr::get($_ctx, {})", "`[]`"),
            ("::tavrel::brivel::TypeFnAttr::get($_ctx, ::tavrel::brivel::TypeFn::cast_signed)",
             "`cast_signed`"),
            ("::tavrel::brivel::detail::koltAffineMapArrayAttr($_ctx, $_cls::getDefaultIndexingMaps($_ctx))",
             "the op's default maps"),
            ("makeSomething($_ctx)", "`makeSomething($_ctx)`"),
        )
        for expr, words in cases:
            with self.subTest(expr=expr):
                self.assertEqual(kolt_docs.default_text(expr), words)


if __name__ == "__main__":
    kolt_test_main.run(globals())
