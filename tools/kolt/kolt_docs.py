"""The op reference: one Markdown page over every op file of the build.

kolt-gen --docs OUT reads the same records as the C++ emitters and writes,
per op file (one family, one public header tavrel/brivel/<File>.h), the
family's introduction and, per op, its name, class, header, summary and
description, text form, operands, results, regions, properties, loops and
indexing maps, payload, traits and interfaces, and canonicalization
patterns.

The introduction is the file's comment lines that start with '#:' at
column 1: the first is the family's heading, the others its text (a bare
'#:' separates paragraphs). An op that parses itself gives its text form in
`syntax:`; a named op's is derived from its payload arguments and
properties. `canonicalization:` lists the op's patterns, one per line.
"""

import os
import re

from kolt_syntax import KoltError

# Property defaults as C++ expressions, in words for the reference; an
# expression matched by none is shown as written.
_DEFAULTS = (
    (re.compile(r"koltAllOnesI64Elements\(\$_ctx, (\d+)\)$"),
     lambda m: "%s ones" % m.group(1) if m.group(1) != "1" else "one 1"),
    (re.compile(r"::(?:Dense[A-Za-z0-9]*|)ArrayAttr::get\(\$_ctx, \{\}\)$"), lambda m: "`[]`"),
    (re.compile(r"\$_cls::getDefaultIndexingMaps\(\$_ctx\)\)$"), lambda m: "the op's default maps"),
    (re.compile(r"::([A-Za-z0-9_]+)::([A-Za-z0-9_]+)\)$"), lambda m: "`%s`" % m.group(2)),
)


def family_intro(path):
    """(heading, paragraphs) from the '#:' comment lines of `path`."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
    except (OSError, UnicodeDecodeError) as e:
        raise KoltError("%s: cannot read: %s" % (path, e))
    doc = [l[2:].strip() for l in lines if l.startswith("#:")]
    if not doc:
        return None, []
    paragraphs, current = [], []
    for l in doc[1:]:
        if l:
            current.append(l)
        elif current:
            paragraphs.append(" ".join(current))
            current = []
    if current:
        paragraphs.append(" ".join(current))
    return doc[0], paragraphs


def anchor(heading):
    """The link target that Markdown renderers give a heading."""
    return re.sub(r"[^a-z0-9_\- ]", "", heading.lower()).replace(" ", "-")


def default_text(expr):
    for pattern, words in _DEFAULTS:
        m = pattern.search(expr)
        if m:
            return words(m)
    return "`%s`" % expr


def _short(cxx):
    """A trait or interface without the framework's namespace prefix."""
    name = re.sub(r"(^|(?<=[<, ]))::tavrel::", "", cxx)
    return re.sub(r"^OpTrait::", "", name)


def traits_and_interfaces(op):
    """The attached traits and the interfaces (whose trait ends in ::Trait)."""
    traits, interfaces = [], []
    for t in op.traits:
        if t.startswith("~"):
            continue
        name = _short(t)
        if name.endswith("::Trait"):
            interfaces.append(name[:-len("::Trait")])
        else:
            traits.append(re.sub(r"::Impl$", "", name))
    return traits, interfaces


def _term(loops, t):
    name = loops[t.loop][0]
    if t.factor == "One":
        return name
    if t.factor == "Const":
        return "%s * %d" % (name, t.element)
    return "%s * %s[%d]" % (name, "strides" if t.factor == "Stride" else "dilations", t.element)


def map_lines(op):
    """One `ARG: (loops) -> (results)` line per payload argument."""
    d = op.named
    dims = "(%s)" % ", ".join(n for n, _ in d.loops)
    return ["%s: %s -> (%s)" % (arg, dims, ", ".join(" + ".join(_term(d.loops, t) for t in res)
                                                    for res in results))
            for arg, results in zip(d.args, d.maps)]


def named_syntax(op):
    """The common text form of a named op, its payload arguments as values."""
    d = op.named
    ins, init = d.args[:-1], d.args[-1]
    attrs = ""
    if op.properties:
        # In the order the printer writes them.
        attrs = " [{%s}]" % ", ".join("%s = ..." % p.name for p in op.record_props)
    return "%%r = %s%s ins(%s : %s) outs(%%%s : T%s) [-> T%s]" % (
        op.name, attrs, ", ".join("%" + a for a in ins), ", ".join("T" + a for a in ins),
        init, init, init)


def _cell(text):
    """Table cell text: a '|' would end the cell."""
    return text.replace("|", "\\|")


def _groups_table(o, title, groups):
    if not groups:
        return
    o("%s:" % title)
    o()
    o("| name | arity | type |")
    o("|---|---|---|")
    for g in groups:
        text = g.constraint.text if g.constraint else "any type"
        if g.arity == "variadic" and text.startswith("variadic of "):
            text = text[len("variadic of "):]
        o("| `%s` | %s | %s |" % (g.name, g.arity, _cell(text)))
    o()


def _op_section(o, op, namespace, header, level):
    o("%s %s" % (level, op.name))
    o()
    o("`%s::%s` in `%s`." % (namespace, op.cls, header))
    o()
    if op.summary:
        o(op.summary)
        o()
    for paragraph in re.split(r"\n\s*\n", op.description.strip()):
        if paragraph:
            o(" ".join(paragraph.split()))
            o()
    syntax = op.syntax.strip("\n") if op.syntax else (named_syntax(op) if op.named else "")
    if op.assembly and not syntax:
        raise KoltError("%s: '%s' parses itself; give its text form in 'syntax:' for the reference"
                        % (op.loc, op.cls))
    if syntax:
        o("```")
        for l in syntax.split("\n"):
            o(l)
        o("```")
        o()
    _groups_table(o, "Operands", op.operands)
    _groups_table(o, "Results", op.results)
    if op.regions:
        o("Regions: %s." % ", ".join(
            "`%s` (%s)" % (r.name, r.constraint.text if r.constraint else "any") for r in op.regions))
        o()
    if op.properties:
        o("Properties:")
        o()
        o("| name | kind | | default | constraint |")
        o("|---|---|---|---|---|")
        for p in op.properties:
            o("| `%s` | %s | %s | %s | %s |" % (
                p.name, p.kind.name, "required" if p.required else "optional",
                _cell(default_text(p.default)) if p.default else "",
                _cell(p.constraint.text) if p.constraint else ""))
        o()
    if op.named:
        d = op.named
        if d.loops_from_init:
            o("Loops: one %s loop per dimension of the first init. Maps: the identity for shaped "
              "operands, none for scalars and rank-0 operands." % d.loops_from_init)
            o()
        else:
            o("Loops and iterator types: %s." % ", ".join("`%s` %s" % l for l in d.loops))
            o()
            o("Indexing maps:")
            o()
            o("```")
            for l in map_lines(op):
                o(l)
            o("```")
            o()
        o("Payload: `%s = %s` (arguments %s)." % (
            d.args[-1], d.payload_text, ", ".join("`%s`" % a for a in d.args)))
        o()
    traits, interfaces = traits_and_interfaces(op)
    if traits:
        o("Traits: %s." % ", ".join("`%s`" % t for t in traits))
        o()
    if interfaces:
        o("Interfaces: %s." % ", ".join("`%s`" % i for i in interfaces))
        o()
    hooks = [w for w, on in (("its own verifier", op.verifier != "none"),
                              ("folds", op.folder != "none")) if on]
    if hooks:
        o("Also: %s." % ", ".join(hooks))
        o()
    if op.canonicalization:
        o("Canonicalization:")
        o()
        for c in op.canonicalization:
            name, sep, what = c.partition(": ")
            o("- `%s`: %s" % (name, what) if sep else "- %s" % c)
        o()
    elif op.canonicalizer:
        raise KoltError("%s: '%s' declares canonicalization patterns; list them in "
                        "'canonicalization:' for the reference" % (op.loc, op.cls))


class _Out:
    def __init__(self):
        self.lines = []

    def __call__(self, line=""):
        self.lines.append(line.rstrip())

    def text(self):
        while self.lines and not self.lines[-1]:
            self.lines.pop()
        return "\n".join(self.lines) + "\n"


def emit_docs(files, out_dir):
    """The reference of `files` ([(path, stem, defs)]), whose links are
    relative to `out_dir`."""
    o = _Out()
    families = []
    for path, stem, defs in files:
        heading, intro = family_intro(path)
        families.append((heading or stem, intro, path, stem, defs))
    total = sum(len(defs.ops) for _, _, defs in files)
    o("# Brivel op reference")
    o()
    o("Generated by `kolt-gen --docs` from the op records (`ops/**/*.kolt`); do not edit: "
      "regenerate with `cmake --build --preset debug --target brivel-docs`.")
    o()
    o("The dialect has %d ops. Every op of a family is declared in that family's public header." % total)
    o()
    o("Named ops share one text form: `OP [{attributes}] ins(INPUTS : TYPES) outs(INIT : TYPE)`, "
      "then `-> TYPE` when the init is a tensor (a stova init gives no result). Their payload is "
      "built from the record, never written in the text.")
    o()
    o("| op | class | header |")
    o("|---|---|---|")
    for heading, _, _, stem, defs in families:
        for op in defs.ops:
            o("| [%s](#%s) | `%s` | `tavrel/brivel/%s.h` |" % (op.name, anchor(op.name), op.cls, stem))
    o()
    for heading, intro, path, stem, defs in families:
        o("## %s" % heading)
        o()
        rel = os.path.relpath(path, out_dir).replace(os.sep, "/")
        o("Header `tavrel/brivel/%s.h`; records [`%s`](%s)." % (stem, os.path.basename(path), rel))
        o()
        for p in intro:
            o(p)
            o()
        for op in defs.ops:
            _op_section(o, op, defs.namespace, "tavrel/brivel/%s.h" % stem, "###")
    return o.text()
