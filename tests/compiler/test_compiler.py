"""Tests of the model compiler: the errors it reports, its printer, and what it generates."""

import ast
import os
import tempfile
import textwrap
import unittest

from mlagc import __main__ as mlagc_main
from mlagc import emit_units, entities, layout, model, units
from mlagc.parser import ModelError
from mlagc.printer import Column, Expr, Printer, PrinterError, code

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

HEAD = "header Test\nnamespace Test\n"
# A root entity (its attributes follow it) and a child keyed by `k`, for the entity cases.
ROOT_E = "entity E unit=U factory=ef\n"
CHILD_C = "entity C unit=U key=k\n  258 k : U32 ctorParam\n"
# A model file beside m/x.model, which a case may import: X is held by no collection of its file,
# Y by one.
IMPORTED_A = """\
header A
namespace A
entity X unit=U key=k
  258 k : U32 ctorParam
entity Y unit=U key=k
  258 k : U32 ctorParam
entity Ys unit=U factory=ysf
  258 y : A::Y children key=k:U32
"""


def load_text(text):
    """Loads `text` as m/x.model, with m/a.model (IMPORTED_A) beside it."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "m"))
        for name, body in (("x.model", text), ("a.model", IMPORTED_A)):
            with open(os.path.join(root, "m", name), "w") as f:
                f.write(textwrap.dedent(body))
        return model.load("m/x.model", root)


def render_text(text):
    """The header and the source generated from `text` (see load_text), declared in header Test."""
    files = layout.render_model(load_text(text))
    return files["m/Test.h"], files["m/Test.cpp"]


class BadModels(unittest.TestCase):
    CASES = [
        ("unknown field type",
         HEAD + "value V unit=U\n  2 a : Nope arg\n",
         "m/x.model:4:5: error: unknown type 'Nope'"),
        ("two kinds",
         HEAD + "value V unit=U\n  2 a : U32 arg derived=b\n",
         "m/x.model:4:5: error: attribute 'a' needs exactly one kind"),
        ("no kind",
         HEAD + "value V unit=U\n  2 a : U32\n",
         "m/x.model:4:5: error: attribute 'a' needs exactly one kind"),
        ("duplicate id",
         HEAD + "value V unit=U\n  2 a : U32 arg\n  2 b : U32 arg\n",
         "m/x.model:5:5: error: attribute id 2 already used by 'a'"),
        ("duplicate name",
         HEAD + "value V unit=U\n  2 a : U32 arg\n  3 a : U32 arg\n",
         "m/x.model:5:5: error: attribute 'a' declared twice"),
        ("unknown option",
         HEAD + "value V unit=U colour=red\n  2 a : U32 arg\n",
         "m/x.model:3:16: error: unknown option 'colour'"),
        ("unknown parse mode",
         HEAD + "value V unit=U\n  2 a : U32 arg parse=guess\n",
         "m/x.model:4:17: error: unknown parse mode 'guess'"),
        ("lowBits on a string",
         HEAD + "value V unit=U\n  2 a : String8 arg parse=lowBits\n",
         "m/x.model:4:5: error: parse=lowBits needs an unsigned integer, not 'String8'"),
        ("derived from nothing",
         HEAD + "value V unit=U\n  2 a : U32 derived=b.c\n",
         "m/x.model:4:5: error: 'a' is derived from 'b', which is no stored attribute"),
        ("missing unit",
         HEAD + "value V\n  2 a : U32 arg\n",
         "m/x.model:3:1: error: value 'V' names no unit"),
        ("type before header",
         "namespace Test\nvalue V unit=U\n",
         "m/x.model:2:1: error: a type needs a namespace and a header above it"),
        ("bare text with two fields",
         HEAD + "value V unit=U text=bare\n  2 a : U32 arg\n  3 b : U32 arg\n",
         "m/x.model:3:7: error: text=bare needs exactly one stored field"),
        ("enumerator twice",
         HEAD + "enum E unit=U\n  a 0\n  a 1\n",
         "m/x.model:3:6: error: enumerator 'a' declared twice"),
        ("arguments on a non-function",
         HEAD + "value V unit=U\n  2 a : U32 arg\n    x : U32\n",
         "m/x.model:5:5: error: only a model function takes arguments"),
        ("unknown declaration",
         "struct V\n",
         "m/x.model:1:1: error: unknown declaration 'struct'"),
        ("platform type without importing its declaration",
         HEAD + "value V unit=U\n  2 a : Orvek::IntfId arg\n",
         "m/x.model:4:5: error: unknown type 'Orvek::IntfId'"),
        ("unknown base",
         HEAD + "value V unit=U base=Nope\n  2 a : U32 arg\n",
         "m/x.model:3:7: error: unknown base type 'Nope'"),
        ("platform base as a field type",
         "platform base P::B header=P/B.h\n" + HEAD + "value V unit=U\n  2 a : P::B arg\n",
         "m/x.model:5:5: error: unknown type 'P::B'"),
        ("platform declaration too short",
         "platform value\n",
         "m/x.model:1:1: error: expected 'platform KIND TYPE header=PATH'"),
        ("unknown platform kind",
         "platform struct P::V header=P/V.h\n",
         "m/x.model:1:10: error: unknown platform kind 'struct' (one of value, entity, base)"),
        ("platform type without header",
         "platform value P::V\n",
         "m/x.model:1:16: error: platform type 'P::V' names no header"),
        ("platform type without namespace",
         "platform value V header=V.h\n",
         "m/x.model:1:16: error: platform type 'V' needs its namespace"),
        ("unknown platform option",
         "platform value P::V header=P/V.h colour=red\n",
         "m/x.model:1:34: error: unknown option 'colour'"),
        ("option of another platform kind",
         "platform entity P::E header=P/E.h byRef\n",
         "m/x.model:1:35: error: unknown word 'byRef'"),
        ("fixed size not a number",
         "platform value P::V header=P/V.h fixedSize=six\n",
         "m/x.model:1:34: error: fixedSize is a number of bytes"),
        ("platform declaration with lines below",
         "platform value P::V header=P/V.h\n  2 a : U32 arg\n",
         "m/x.model:2:3: error: a platform declaration has no lines below it"),
        ("platform type declared twice",
         "platform value P::V header=P/V.h\nplatform entity P::V header=P/V.h\n",
         "m/x.model:2:17: error: type 'P::V' declared twice"),
        # Entities.
        ("entity ids not from 258",
         HEAD + ROOT_E + "  259 a : U32 settable\n",
         "m/x.model:4:7: error: attribute 'a' has id 259; ids run from 258 in declaration order"),
        ("entity ids out of declaration order",
         HEAD + ROOT_E + "  258 a : U32 settable\n  260 b : U32 settable\n",
         "m/x.model:5:7: error: attribute 'b' has id 260; ids run from 258 in declaration order"),
        ("derived entity ids not from 386",
         HEAD + "entity B unit=U\n  258 x : U32 settable\nentity D unit=U base=Test::B\n  258 y : U32 settable\n",
         "m/x.model:6:7: error: attribute 'y' has id 258; ids run from 386 in declaration order"),
        ("entity attribute without kind",
         HEAD + ROOT_E + "  258 a : U32\n",
         "m/x.model:4:7: error: attribute 'a' needs exactly one kind (one of settable, counter, reference, "
         "collection, children, child, ctorParam, constant)"),
        ("counter of another type than U32",
         HEAD + ROOT_E + "  258 a : U16 counter\n",
         "m/x.model:4:7: error: a counter is a U32, not 'U16'"),
        ("virtual counter",
         HEAD + ROOT_E + "  258 a : U32 counter virtual\n",
         "m/x.model:4:7: error: only a settable attribute's setter or a value collection's members can be virtual, "
         "not 'a'"),
        ("virtual reference",
         "platform entity P::X header=P/X.h\n" + HEAD + ROOT_E + "  258 r : P::X reference virtual\n",
         "m/x.model:5:7: error: only a settable attribute's setter or a value collection's members can be virtual, "
         "not 'r'"),
        ("virtual children",
         HEAD + CHILD_C + ROOT_E + "  258 c : Test::C children key=k:U32 virtual\n",
         "m/x.model:6:7: error: only a settable attribute's setter or a value collection's members can be virtual, "
         "not 'c'"),
        ("default collection of values",
         HEAD + ROOT_E + "  258 c : U32 collection key=U32 defaultCollection\n",
         "m/x.model:4:7: error: only a collection of children can be its owner's default collection, not 'c'"),
        ("default single child",
         HEAD + CHILD_C + ROOT_E + "  258 c : Test::C child defaultCollection\n",
         "m/x.model:6:7: error: only a collection of children can be its owner's default collection, not 'c'"),
        ("two default collections",
         HEAD + CHILD_C + ROOT_E + "  258 c : Test::C children key=k:U32 defaultCollection\n"
         "  259 d : Test::C children key=k:U32 defaultCollection\n",
         "m/x.model:7:7: error: 'E' has one default collection, 'c' already"),
        ("default collection besides its base's",
         HEAD + CHILD_C + "entity B unit=U\n  258 c : Test::C children key=k:U32 defaultCollection\n"
         "entity D unit=U base=Test::B\n  386 d : Test::C children key=k:U32 defaultCollection\n",
         "m/x.model:8:7: error: 'D' has one default collection, its base's 'c' already"),
        ("collection keyed by a member of a value that is no model value",
         HEAD + ROOT_E + "  258 a : U32 collection key=k:U32\n",
         "m/x.model:4:7: error: 'a' is keyed by the member 'k' of its values, but 'U32' is no model value type"),
        ("collection keyed by a member its values lack",
         HEAD + "value V unit=U\n  2 k : U32 settable\n" + ROOT_E + "  258 a : Test::V collection key=j:U32\n",
         "m/x.model:6:7: error: 'a' is keyed by 'j', which is no stored attribute of 'Test::V'"),
        ("collection keyed by a member of another type",
         HEAD + "value V unit=U\n  2 k : U32 settable\n" + ROOT_E + "  258 a : Test::V collection key=k:U16\n",
         "m/x.model:6:7: error: 'a' is keyed by 'k', a 'U32', not a 'U16'"),
        ("unknown entity attribute type",
         HEAD + ROOT_E + "  258 a : Nope settable\n",
         "m/x.model:4:7: error: unknown type 'Nope'"),
        ("entity without unit",
         HEAD + "entity E\n  258 a : U32 settable\n",
         "m/x.model:3:1: error: entity 'E' names no unit"),
        ("reference to a value",
         HEAD + ROOT_E + "  258 r : U32 reference\n",
         "m/x.model:4:7: error: 'r' must name an entity type, not 'U32'"),
        ("value attribute holding an entity",
         HEAD + CHILD_C + ROOT_E + "  258 c : Test::C settable\n",
         "m/x.model:6:7: error: 'c' holds an entity: declare it as a reference"),
        ("unknown key type",
         HEAD + ROOT_E + "  258 c : U32 collection key=Nope\n",
         "m/x.model:4:7: error: unknown key type 'Nope'"),
        ("entity as a key",
         HEAD + CHILD_C + ROOT_E + "  258 c : U32 collection key=Test::C\n",
         "m/x.model:6:7: error: key of 'c' must be a value, not the entity 'Test::C'"),
        ("collection without key",
         HEAD + ROOT_E + "  258 c : U32 collection\n",
         "m/x.model:4:7: error: collection 'c' names no key"),
        ("key of a kind without one",
         HEAD + ROOT_E + "  258 a : U32 settable key=U32\n",
         "m/x.model:4:24: error: only a collection has a key"),
        ("children keyed without the key's name",
         HEAD + CHILD_C + ROOT_E + "  258 c : Test::C children key=U32\n",
         "m/x.model:6:28: error: children are keyed as key=NAME:TYPE"),
        ("children keyed by a name the child is not keyed by",
         HEAD + CHILD_C + ROOT_E + "  258 c : Test::C children key=x:U32\n",
         "m/x.model:6:7: error: children 'c' are keyed by 'x', but 'C' is keyed by 'k'"),
        ("children keyed by another type than the child's key",
         HEAD + CHILD_C + ROOT_E + "  258 c : Test::C children key=k:U16\n",
         "m/x.model:6:7: error: children 'c' have keys of type 'U16', but the key 'k' of 'C' is a 'U32'"),
        ("children of a type without key",
         HEAD + "entity C unit=U\n  258 w : U32 settable\n" + ROOT_E + "  258 c : Test::C children key=k:U32\n",
         "m/x.model:6:7: error: children 'c' of type 'C' need a key: declare 'C' with key=k"),
        ("children of a platform entity",
         "platform entity P::X header=P/X.h\n" + HEAD + ROOT_E + "  258 c : P::X children key=k:U32\n",
         "m/x.model:5:7: error: child 'c' must be a model entity, not 'P::X'"),
        ("children of a root entity",
         HEAD + "entity C unit=U factory=cf\n  258 w : U32 settable\n" + ROOT_E +
         "  258 c : Test::C children key=k:U32\n",
         "m/x.model:6:7: error: 'C' is a root entity (factory=cf); it cannot be a child"),
        ("single child whose type has no constructor parameters",
         HEAD + "entity P unit=U\n  258 w : U32 settable\n" + ROOT_E + "  258 p : Test::P child\n",
         "m/x.model:6:7: error: single child 'p' needs a type made from constructor parameters; 'P' has none"),
        ("single child whose type is made from a name",
         HEAD + "entity P unit=U\n  258 n : U32 ctorParam\n" + ROOT_E + "  258 p : Test::P child\n",
         "m/x.model:6:7: error: single child 'p' needs a type made from constructor parameters alone; 'P' takes a "
         "name: declare it with key=PARAMETER"),
        ("unknown base entity",
         HEAD + "entity D unit=U base=Test::Nope\n  386 y : U32 settable\n",
         "m/x.model:3:8: error: base 'Test::Nope' of 'D' is not a model entity"),
        ("entity derived from itself",
         HEAD + "entity A unit=U base=Test::A\n  386 a : U32 settable\n",
         "m/x.model:3:8: error: 'A' cannot derive from itself"),
        ("base entity declared after the derived one",
         HEAD + "entity D unit=U base=Test::B\n  386 y : U32 settable\nentity B unit=U\n  258 x : U32 settable\n",
         "m/x.model:3:8: error: base 'Test::B' of 'D' must be declared before it"),
        ("entities derived from each other",
         HEAD + "entity A unit=U base=Test::B\n  386 a : U32 settable\n"
         "entity B unit=U base=Test::A\n  386 b : U32 settable\n",
         "m/x.model:3:8: error: base 'Test::B' of 'A' must be declared before it"),
        ("base entity keyed by a constructor parameter",
         HEAD + CHILD_C + "entity D unit=U base=Test::C\n  386 y : U32 settable\n",
         "m/x.model:5:8: error: base 'Test::C' of 'D' is keyed by 'k'; a base is made from a name"),
        ("factory on an entity whose base has constructor parameters",
         HEAD + "entity B unit=U\n  258 g : U32 ctorParam\nentity D unit=U factory=df base=Test::B\n  386 y : U32 settable\n",
         "m/x.model:5:8: error: 'D' has a factory, which makes it from a name alone; it cannot have constructor "
         "parameters"),
        ("attribute name repeated from the base",
         HEAD + "entity B unit=U\n  258 x : U32 settable\nentity D unit=U base=Test::B\n  386 x : U32 settable\n",
         "m/x.model:6:7: error: attribute 'x' is already an attribute of the base 'B'"),
        ("key that is no attribute",
         HEAD + "entity C unit=U key=k\n  258 w : U32 settable\n",
         "m/x.model:3:8: error: key 'k' is not an attribute of 'C'"),
        ("key that is not a ctorParam",
         HEAD + "entity C unit=U key=k\n  258 k : U32 settable\n",
         "m/x.model:3:8: error: key 'k' must be a ctorParam"),
        ("factory on a keyed entity",
         HEAD + "entity C unit=U factory=cf key=k\n  258 k : U32 ctorParam\n",
         "m/x.model:3:8: error: 'C' is made by its owner (key=k); it cannot have a factory"),
        ("factory on an entity with constructor parameters",
         HEAD + "entity R unit=U factory=rf\n  258 n : U32 ctorParam\n",
         "m/x.model:3:8: error: 'R' has a factory, which makes it from a name alone; it cannot have constructor "
         "parameters"),
        ("entity attribute of a value without attribute-log form",
         HEAD + "value V unit=U noWire\n  2 a : U32 arg\n" + ROOT_E + "  258 v : Test::V settable\n",
         "m/x.model:6:7: error: 'v' has no attribute-log form; type 'Test::V' is declared without one"),
        ("initial value of a kind without one",
         HEAD + ROOT_E + "  258 c : U32 collection key=U32 initial=3\n",
         "m/x.model:4:34: error: 'c' takes no initial value"),
        # Values written in the model (initial=, constant=) go through their type's literal form.
        ("initial value of a type without a literal form",
         HEAD + "value V unit=U\n  2 a : U32 arg\n" + ROOT_E + "  258 v : Test::V settable initial=3\n",
         "m/x.model:6:7: error: initial= of 'v': type 'Test::V' has no literal form"),
        ("initial text without quotes",
         HEAD + ROOT_E + "  258 t : String8 settable initial=abc\n",
         "m/x.model:4:7: error: initial= of 't': a value of type 'String8' is a quoted text"),
        ("initial number in quotes",
         HEAD + ROOT_E + "  258 n : U32 settable initial=\"3\"\n",
         "m/x.model:4:7: error: initial= of 'n': a value of type 'U32' is written without quotes"),
        ("initial infinity of an integer",
         HEAD + ROOT_E + "  258 n : U32 settable initial=inf\n",
         "m/x.model:4:7: error: initial= of 'n': type 'U32' has no value 'inf'"),
        ("initial value that is no enumerator",
         HEAD + "enum Hue unit=U\n  red 0\n  blue 1\n" + ROOT_E + "  258 h : Test::Hue settable initial=purple\n",
         "m/x.model:7:7: error: initial= of 'h': type 'Test::Hue' has no value 'purple' (one of red, blue)"),
        ("constant infinity of an enumeration",
         HEAD + "enum Hue unit=U\n  red 0\n" + ROOT_E + "  258 h : Test::Hue constant=-inf\n",
         "m/x.model:6:7: error: constant= of 'h': type 'Test::Hue' has no value '-inf' (one of red)"),
        ("quoted constant of a number in a value type",
         HEAD + "value V unit=U\n  2 a : U32 constant=\"3\"\n",
         "m/x.model:4:5: error: constant= of 'a': a value of type 'U32' is written without quotes"),
        ("settable constructor parameter as a key",
         HEAD + "entity C unit=U key=k\n  258 k : U32 ctorParam settable\n",
         "m/x.model:3:8: error: key 'k' is settable; a key is a ctorParam, fixed once its entity is made"),
        ("settable constructor parameter of a type that goes in pieces",
         HEAD + CHILD_C + "  259 s : String8 ctorParam settable\n",
         "m/x.model:5:7: error: settable constructor parameter 's' goes whole in its entity's announcements; a value "
         "of type 'String8' goes in pieces"),
        ("settable constructor parameter on a root",
         HEAD + "entity R unit=U factory=rf\n  258 n : U32 ctorParam settable\n",
         "m/x.model:3:8: error: 'R' has a factory, which makes it from a name alone; it cannot have constructor "
         "parameters"),
        ("settable constructor parameter with an initial value",
         HEAD + CHILD_C + "  259 s : U32 ctorParam settable initial=2\n",
         "m/x.model:5:34: error: 's' takes no initial value"),
        ("entity attribute named as the framework's own",
         HEAD + "entity C unit=U key=name\n  258 name : String8 ctorParam\n",
         "m/x.model:4:7: error: attribute 'name' takes the name of an attribute the framework gives every entity"),
        # Nested entities, children keyed by their name, the agent's options.
        ("nested in no entity",
         HEAD + "entity N unit=U nestedIn=Nope\n  258 a : U32 settable\n",
         "m/x.model:3:8: error: 'N' is nested in 'Nope', which is no entity of namespace 'Test' declared before it in "
         "this file"),
        ("nested in an owner declared after it",
         HEAD + "entity N unit=U nestedIn=E\n  258 a : U32 settable\n" + ROOT_E + "  258 b : U32 settable\n",
         "m/x.model:3:8: error: 'N' is nested in 'E', which is no entity of namespace 'Test' declared before it"),
        ("nested in a nested type",
         HEAD + ROOT_E + "  258 b : U32 settable\nentity N unit=U nestedIn=E\n  258 a : U32 settable\n"
         "entity M unit=U nestedIn=N\n  258 a : U32 settable\n",
         "m/x.model:7:8: error: 'M' is nested in 'N', which is nested itself"),
        ("nested type with a factory",
         HEAD + ROOT_E + "  258 b : U32 settable\nentity N unit=U nestedIn=E factory=nf\n  258 a : U32 settable\n",
         "m/x.model:5:8: error: nested 'N' cannot have a factory"),
        ("nested type of another unit",
         HEAD + ROOT_E + "  258 b : U32 settable\nentity N unit=V nestedIn=E\n  258 a : U32 settable\n",
         "m/x.model:5:8: error: nested 'N' belongs to unit 'V', its owner 'E' to 'U'"),
        ("strict name without a list constructor",
         HEAD + "entity C unit=U key=k strictName\n  258 k : U32 ctorParam\n",
         "m/x.model:3:8: error: 'C' has no list constructor (no factory) for strictName to apply to"),
        ("a wrapper of no child on a type without children",
         HEAD + ROOT_E + "  258 c : U32 collection key=U32\nentity F unit=U factory=ff wrapAbsentChild\n"
         "  258 a : U32 settable\n",
         "m/x.model:5:8: error: 'F' holds no child for wrapAbsentChild to apply to"),
        ("a creator's ValidPtr on a value collection",
         HEAD + ROOT_E + "  258 c : U32 collection key=U32 validPtr\n",
         "m/x.model:4:7: error: only a collection of children has a creator that returns a ValidPtr, not 'c'"),
        ("children remounted on a value collection",
         HEAD + ROOT_E + "  258 c : U32 collection key=U32 remountChildren\n",
         "m/x.model:4:7: error: only a collection of children remounts children, not 'c'"),
        ("iteration from the next child on a value collection",
         HEAD + ROOT_E + "  258 c : U32 collection key=U32 iterateFromNext\n",
         "m/x.model:4:7: error: only a collection of children iterates from the next child, not 'c'"),
        ("children keyed by their name with another type",
         HEAD + "entity C unit=U\n  258 w : U32 settable\n" + ROOT_E + "  258 c : Test::C children key=name:String8\n",
         "m/x.model:6:7: error: children 'c' keyed by their name have keys of type 'Name', not 'String8'"),
        ("values in pieces of a scalar",
         HEAD + ROOT_E + "  258 a : String8 settable inPieces\n",
         "m/x.model:4:7: error: values in pieces are those of a collection keyed by key=TYPE, not those of 'a'"),
        ("values in pieces of a collection keyed by a member of its values",
         HEAD + "value V unit=U\n  2 k : U32 settable\n" + ROOT_E + "  258 a : Test::V collection key=k:U32 inPieces\n",
         "m/x.model:6:7: error: values in pieces are those of a collection keyed by key=TYPE, not those of 'a'"),
        ("values in pieces that are no texts",
         HEAD + ROOT_E + "  258 a : U32 collection key=String8 inPieces\n",
         "m/x.model:4:7: error: a textCollection is a String8, not 'U32'"),
        ("values in pieces under keys that are no texts",
         HEAD + ROOT_E + "  258 a : String8 collection key=U32 inPieces\n",
         "m/x.model:4:7: error: a textCollection is keyed by String8, not 'U32'"),
        ("children of its own type keyed by another key than their name",
         HEAD + ROOT_E + "  258 c : Test::E children key=name:String8\n",
         "m/x.model:4:7: error: children 'c' keyed by their name have keys of type 'Name', not 'String8'"),
        ("children of an imported type that no collection of its own file holds",
         "import m/a.model\n" + HEAD + ROOT_E + "  258 c : A::X children key=k:U32\n",
         "m/x.model:5:7: error: children 'c' of type 'A::X': no collection of its own model file m/a.model holds "
         "that type, so its header has no slot for its framework key"),
        ("children keyed by their name but the child has a key",
         HEAD + CHILD_C + ROOT_E + "  258 c : Test::C children key=name:Name\n",
         "m/x.model:6:7: error: children 'c' are keyed by 'name', but 'C' is keyed by 'k'"),
        # Patterns.
        ("pattern without parameters",
         HEAD + "pattern P\n  entity E unit=U\n  entry\n",
         "m/x.model:3:1: error: expected 'pattern NAME PARAMETER...'"),
        ("pattern without entries",
         HEAD + "pattern P T\n  entity T unit=U factory=f\n    258 a : U32 settable\n",
         "m/x.model:3:1: error: pattern 'P' has no entry"),
        ("pattern with two declarations",
         HEAD + "pattern P T\n  entity T unit=U\n  entity T unit=U\n  entry A\n",
         "m/x.model:3:1: error: pattern 'P' holds one declaration, not 2"),
        ("entry with too few values",
         HEAD + "pattern P T F\n  entity T unit=U factory=F\n    258 a : U32 settable\n  entry A\n",
         "m/x.model:6:3: error: an entry of pattern 'P' gives one word for each of its 2 parameters (T F)"),
        ("pattern parameter that is not used",
         HEAD + "pattern P T X\n  entity T unit=U factory=f\n    258 a : U32 settable\n  entry A 1\n",
         "m/x.model:3:13: error: parameter 'X' of pattern 'P' is not used"),
        ("pattern that declares no type",
         HEAD + "pattern P T\n  header T\n  entry A\n",
         "m/x.model:4:3: error: a pattern declares a type, not 'header'"),
        ("a type of an entry is located at the entry's word",
         HEAD + "pattern P T\n  entity T unit=U factory=f\n  entry A\n  entry A\n",
         "m/x.model:6:9: error: type 'Test::A' declared twice"),
    ]

    def test_each_bad_model_gives_its_error(self):
        for title, text, error in self.CASES:
            with self.subTest(title):
                with self.assertRaises(ModelError) as caught:
                    load_text(text)
                self.assertTrue(any(e.startswith(error) for e in caught.exception.errors),
                                "%s not in %s" % (error, caught.exception.errors))

    def test_every_error_is_reported_at_once(self):
        with self.assertRaises(ModelError) as caught:
            load_text(HEAD + "value V unit=U\n  2 a : Nope arg\n  3 b : Nada arg\n")
        self.assertEqual(len(caught.exception.errors), 2)


class WrittenValues(unittest.TestCase):
    """Values a model file writes (initial=, constant=), as they stand in the generated code."""

    def test_a_quoted_text_keeps_every_byte_in_an_entity_and_in_a_value(self):
        header, source = render_text(HEAD + "value V unit=U\n  2 v : String8 constant=\"v\\x00w\"\n" + ROOT_E +
                                     "  258 s : String8 settable initial=\"a\\x00b\"\n"
                                     "  259 n : Name settable initial=\"n\\x00\"\n"
                                     "  260 c : String8 constant=\"c\\x00\"\n"
                                     "  261 w : Seconds settable initial=-inf\n")
        self.assertIn('::Vor::String8 s_ = ::Vor::String8("a\\000b", 3);', header)
        self.assertIn('::Vor::Name n_ = ::Vor::Name(::Vor::String8("n\\000", 2));', header)
        self.assertIn('::Vor::String8 E::c() { return ::Vor::String8("c\\000", 2); }', source)
        self.assertIn('::Vor::String8 V::v() { return ::Vor::String8("v\\000w", 3); }', source)
        self.assertIn("::Vor::Seconds w_ = -::std::numeric_limits<double>::infinity();", header)

    def test_a_settable_constructor_parameter_is_set_as_every_settable_is(self):
        header, source = render_text(HEAD + CHILD_C + "  259 s : U64 ctorParam settable\n  260 t : U64 settable\n")
        self.assertIn("void sIs(U64 const& s);", header)
        self.assertIn("void tIs(U64 const& t);", header)
        self.assertIn('{259, "s", ::Vor::AttrKind::scalar, true, 1,', source)
        self.assertIn('{260, "t", ::Vor::AttrKind::scalar, false, 2,', source)

    def test_a_value_that_holds_a_double_compares_its_bits_beside_its_equality(self):
        header, source = render_text(HEAD + "value D unit=U\n  2 n : U32 arg\n  3 t : Seconds arg\n"
                                     "value W unit=U\n  2 d : Test::D arg\n  3 s : String8 arg\n"
                                     "value P unit=U\n  2 n : U32 arg\n")
        self.assertIn("bool vorIdentical(D const& other) const;", header)
        self.assertIn("bool D::vorIdentical(D const& other) const {\n"
                      "  return n_ == other.n_\n      && ::Vor::sameBits(t_, other.t_);\n}", source)
        self.assertIn("bool W::vorIdentical(W const& other) const {\n"
                      "  return d_.vorIdentical(other.d_)\n      && s_ == other.s_;\n}", source)
        self.assertIn("bool D::operator==(D const& other) const {\n  return n_ == other.n_\n      && t_ == other.t_;",
                      source)
        self.assertNotIn("bool vorIdentical(P const& other) const;", header)


class FrameworkKeys(unittest.TestCase):
    """Which types report and look up a framework key of their own, and where it stands."""

    BASE_D = HEAD + "entity B unit=U\n  258 b : U32 settable\nentity D unit=U base=Test::B\n  386 d : U32 settable\n"

    def lookups(self, text):
        m = load_text(text)
        return {t.qualified: entities.lookup_names(t, m.all_types()) for t in m.all_types() if t.kind == "entity"}

    def test_a_derived_child_has_a_key_of_its_own_unless_its_base_has_one(self):
        alone = self.lookups(self.BASE_D + ROOT_E + "  258 ds : Test::D children key=name:Name\n")
        self.assertEqual((alone["Test::B"][-1], alone["Test::D"][-2:]), ("b", ["d", "fwkKey"]))
        both = self.lookups(self.BASE_D + ROOT_E + "  258 bs : Test::B children key=name:Name\n"
                            "  259 ds : Test::D children key=name:Name\n")
        self.assertEqual((both["Test::B"][-2:], both["Test::D"][-1]), (["b", "fwkKey"], "d"))

    def test_an_importer_may_hold_children_of_a_type_its_own_file_holds(self):
        held = self.lookups("import m/a.model\n" + HEAD + ROOT_E + "  258 y : A::Y children key=k:U32\n")
        self.assertEqual(held["A::Y"][-1], "fwkKey")


class ChildRows(unittest.TestCase):
    """Which tables say that their entities hold children: those with a row of them, or a base with one."""

    def test_a_type_holds_children_when_it_or_a_base_has_a_row_of_them(self):
        _, source = render_text(HEAD + CHILD_C + "entity B unit=U\n  258 cs : Test::C children key=k:U32\n"
                                "entity D unit=U base=Test::B\n  386 d : U32 settable\n")

        def holds(name):
            table = source[source.index('"%s", ' % name):]
            return table[:table.index("::Vor::AbsentChild::")].rstrip().endswith("true,")

        self.assertEqual([holds(name) for name in ("Test::C", "Test::B", "Test::D")], [False, True, True])


class PlatformTypes(unittest.TestCase):
    def test_a_declaration_gives_the_type_its_trait(self):
        m = load_text("platform value P::V header=P/V.h byRef fixedSize=6\nplatform entity P::E header=P/E.h\n"
                      "platform base P::B header=P/B.h\n" + HEAD +
                      "value V unit=U base=P::B\n  2 a : P::V arg\n")
        value, entity = m.trait("P::V"), m.trait("P::E")
        self.assertEqual((value.cpp, value.header, value.by_ref, value.fixed_size), ("::P::V", "P/V.h", True, 6))
        self.assertEqual((entity.cpp, entity.is_entity), ("::Vor::Ptr<::P::E>", True))
        self.assertEqual(m.base_trait("P::B").descriptor, "::P::B::_fwkType()")

    def test_importers_see_the_platform_types_transitively(self):
        config = model.load("mlag/config.model", ROOT)
        self.assertEqual(config.trait("Orvek::IpAddr").header, "Orvek/IpAddr.h")
        self.assertTrue(config.trait("Interface::VlanIntfConfig").is_entity)
        self.assertEqual(config.base_trait("Orvek::GenericIntfId").header, "Orvek/IntfId.h")


class DependencyFile(unittest.TestCase):
    def test_a_model_depends_on_every_file_it_imports(self):
        with tempfile.TemporaryDirectory() as out:
            depfile = os.path.join(out, "deps", "frame.d")
            self.assertEqual(mlagc_main.main(["model", "frame/frame.model", "--root", ROOT, "--out", out,
                                              "--depfile", depfile]), 0)
            with open(depfile) as f:
                target, deps = f.read().split(":", 1)
        self.assertEqual(target, os.path.join(out, "frame/Mlag.cpp"))
        self.assertEqual(deps.replace("\\\n", " ").split(),
                         [os.path.join(ROOT, "frame/frame.model"), os.path.join(ROOT, "platform/platform.model")])


# The compiler's modules in layers, the lowest first: a module imports from its own layer or a lower
# one, never a private name of another module, and the imports make no circle. A new module takes its
# place here.
LAYERS = (
    ("parser", "printer", "common", "framework"),    # reading model files, writing C++, the runtime's numbers
    ("traits", "kinds", "entity_kinds"),             # the tables of types and of attribute kinds
    ("entities", "model", "units"),                  # the model: its records, validated, then derived
    ("emit_enums", "emit_types", "emit_text", "emit_wire", "emit_reflect", "emit_entity", "emit_units", "layout"),
    ("__main__",),
)


class ModuleLayers(unittest.TestCase):
    def test_modules_import_downwards_in_no_circle_and_no_private_name(self):
        package = os.path.join(ROOT, "compiler", "mlagc")
        layer = {name: i for i, names in enumerate(LAYERS) for name in names}
        imports, faults = {}, []
        for file in sorted(f for f in os.listdir(package) if f.endswith(".py") and f != "__init__.py"):
            name = file[:-len(".py")]
            self.assertIn(name, layer, "%s is in no layer" % file)
            with open(os.path.join(package, file), encoding="utf-8") as f:
                tree = ast.parse(f.read(), file)
            imports[name], modules = set(), set()
            for node in ast.walk(tree):
                if isinstance(node, ast.ImportFrom) and node.level == 1 and node.module:
                    imports[name].add(node.module)
                    faults += ["%s imports %s.%s" % (name, node.module, a.name) for a in node.names
                               if a.name.startswith("_")]
                elif isinstance(node, ast.ImportFrom) and node.level == 1:
                    imports[name].update(a.name for a in node.names)
                    modules.update(a.asname or a.name for a in node.names)
            faults += ["%s uses %s.%s" % (name, node.value.id, node.attr) for node in ast.walk(tree)
                       if isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name)
                       and node.value.id in modules and node.attr.startswith("_")]
            faults += ["%s imports %s from a layer above" % (name, m) for m in sorted(imports[name])
                       if layer.get(m, len(LAYERS)) > layer[name]]
        # Modules whose imports all lead out of the circles are taken away until none is left.
        left = dict(imports)
        while any(not deps & left.keys() for deps in left.values()):
            left = {m: deps for m, deps in left.items() if deps & left.keys()}
        faults += ["%s is in a circle of imports or imports one" % m for m in sorted(left)]
        self.assertEqual(faults, [])


class PrinterRules(unittest.TestCase):
    def test_holes_and_values_must_match(self):
        p = Printer()
        with self.assertRaises(PrinterError):
            p.emit("int $x$;")
        with self.assertRaises(PrinterError):
            p.emit("int x;", x="unused")

    def test_dedent_indent_and_dollar(self):
        p = Printer()
        with p.scope("namespace $n$ {", "}  // namespace $n$", n="A"):
            p.emit("""
                int $name$ = 0;  // $$
            """, name="x")
        self.assertEqual(p.text(), "namespace A {\n  int x = 0;  // $\n}  // namespace A\n")

    def test_pieces_of_lines_are_as_strict(self):
        self.assertEqual(Expr("out->writeU32($v$)").fill(v="x"), "out->writeU32(x)")
        for make in (lambda: Expr("out->writeU32($v$)").fill(value="x"), lambda: code("$a$", a="x\ny"),
                     lambda: code("$a$", a=True)):
            with self.assertRaises(PrinterError):
                make()

    def test_a_lone_hole_takes_lines(self):
        p = Printer()
        with p.scope("{", "}"):
            p.emit("""
                first;
                  $more$
                $none$
                last;
            """, more=["a;", "b;"], none=[])
        self.assertEqual(p.text(), "{\n  first;\n    a;\n    b;\n  last;\n}\n")
        with self.assertRaises(PrinterError):
            p.emit("x = $more$;", more=["a"])

    def test_a_column_refuses_holes_it_has_not_and_wants_all_its_values(self):
        column = Column("a", "b")
        self.assertEqual(column.pick("$a$", dict(a="1", b="2")), dict(a="1"))
        with self.assertRaises(PrinterError):
            column.check("$c$")
        with self.assertRaises(PrinterError):
            column.pick("$a$", dict(a="1"))


# The library's model files, as CMakeLists.txt lists them.
LIBRARY_MODELS = ("frame/frame.model", "mlag/config.model", "mlag/status.model", "mlag/tunnel.model",
                  "p2p/interface.model", "p2p/bridging.model", "p2p/lag.model", "p2p/igmpsnooping.model",
                  "p2p/configcheck.model")


def library_units():
    """The library's units, rendered: the generated sources by path."""
    scope = model.Scope.of([model.load(m, ROOT) for m in LIBRARY_MODELS])
    return layout.render_units(units.load("frame/units.model", ROOT, scope.types), scope, "frame/units.model")


class ModelComments(unittest.TestCase):
    def test_the_comment_lines_right_above_an_attribute_go_into_its_generated_comment(self):
        header, _ = render_text(HEAD + textwrap.dedent("""\
            value V unit=U
              # The first line,
              #   and the second.
              2 a : U32 arg
              # Parted from its attribute by a blank line.

              3 b : U32 arg
            entity E unit=U factory=ef
              # Hosts by address. # Not a second comment.
              258 n : U32 settable  # after the attribute: not kept
            """))
        self.assertIn("  // 2 a: U32, constructor argument (m/x.model:6)\n"
                      "  // The first line,\n  //   and the second.\n  U32 a() const", header)
        self.assertIn("  // 3 b: U32, constructor argument (m/x.model:9)\n  U32 b() const", header)
        self.assertNotIn("Parted", header)
        self.assertIn("  // 258 n: U32, settable (m/x.model:12)\n  // Hosts by address. # Not a second comment.\n"
                      "  U32 n() const", header)
        self.assertNotIn("not kept", header)


class GeneratedModel(unittest.TestCase):
    """A model's generated code, rendered once for the test case's methods: MODEL is the model file,
    STEM the generated files' path without their extension."""

    MODEL = None
    STEM = None
    UNITS = False  # whether the library's units are rendered too

    @classmethod
    def setUpClass(cls):
        cls.model = model.load(cls.MODEL, ROOT)
        cls.files = layout.render_model(cls.model)
        cls.header = cls.files[cls.STEM + ".h"]
        cls.source = cls.files[cls.STEM + ".cpp"]
        if cls.UNITS:
            cls.units = library_units()

    def assertInOrder(self, text, fragments):
        pos = 0
        for fragment in fragments:
            found = text.find(fragment, pos)
            self.assertNotEqual(found, -1, "missing or out of order: %r" % fragment)
            pos = found + len(fragment)


class GeneratedStatus(GeneratedModel):
    """The status model's departures from the frame, as they stand in the generated code."""

    MODEL = "mlag/status.model"
    STEM = "mlag/Status"

    def test_the_host_table_takes_its_entries_alone_through_virtual_members(self):
        self.assertInOrder(self.header, [
            "class HostTable : public ::Vor::Entity {",
            "virtual void hostEntryIs(::Mlag::HostEntry const& value);",
            "::Vor::Ptr<VorHostEntry> newHostEntry(::Mlag::HostEntry const& value);",
            "virtual void hostEntryNotify(::Mlag::HostEntryKey const& hostKey) const;",
            "virtual ::Mlag::HostEntry hostEntryDel(::Mlag::HostEntryKey const& hostKey);",
            "virtual ::Mlag::HostEntry hostEntryDel(HostEntryMap::const_iterator& it);",
            "void hostEntryDelAll();",
            "&::Mlag::HostEntry::hostKey>",
        ])
        self.assertIn('"hostKey"};', self.source)

    def test_the_counter_and_the_constant_of_the_hardware_status(self):
        self.assertInOrder(self.header, [
            "namespace Mlag::Hardware {",
            "class Status : public ::Vor::Entity {",
            "void forceReloadDelayIs(U32 forceReloadDelay);",
            "U32 forceReloadDelayInc(U32 n);",
            "double reloadDelay_ = 300.0;",
        ])
        self.assertIn("double Status::reloadDelayDefault() { return 300.0; }", self.source)
        self.assertIn("::Vor::incrementScalar(*this, forceReloadDelay_, n, vorRows[2])", self.source)

    def test_an_infinite_initial_value_and_dirty_bits_that_skip_the_constant(self):
        self.assertIn("double portsErrdisabledWhen_ = ::std::numeric_limits<double>::infinity();", self.header)
        hardware = next(t for t in self.model.types if t.qualified == "Mlag::Hardware::Status")
        self.assertEqual([(a.name, a.bit) for a in hardware.attrs],
                         [("mlagSupported", 1), ("mlagHwReady", 2), ("forceReloadDelay", 3), ("reloadDelay", 4),
                          ("reloadDelayDefault", -1), ("mlagPeerMacRoutingSupported", 5)])
        status = next(t for t in self.model.types if t.qualified == "Mlag::Status")
        self.assertEqual(status.bits, 11)
        self.assertEqual(next(a.bit for a in status.attrs if a.name == "intfStatus"), 4)


class GeneratedBridging(GeneratedModel):
    """The peer bridging model: defaults written through their types, and a constructor parameter
    that stays settable."""

    MODEL = "p2p/bridging.model"
    STEM = "p2p/Bridging"

    def test_initial_values_of_a_text_an_enumeration_and_platform_values(self):
        self.assertInOrder(self.header, [
            "::MlagP2p::Bridging::Input::SwitchportMode switchportMode_ = ::MlagP2p::Bridging::Input::access;",
            "::Bridging::VlanId accessVlan_ = ::Bridging::VlanId(1);",
            "::Bridging::VlanIdOrNone trunkNativeVlan_ = ::Bridging::VlanIdOrNone(1);",
            '::Vor::String8 trunkAllowedVlans_ = ::Vor::String8("1-4094", 6);',
            "bool defaultPrivateVlanMapping_ = true;",
        ])

    def test_the_settable_constructor_parameter(self):
        port = next(t for t in self.model.types if t.qualified == "MlagP2p::Bridging::Topology::TopoPortStatus")
        self.assertEqual([a.name for a in port.ctor_params], ["intfId", "creationNonce", "state"])
        self.assertEqual([(a.name, a.bit) for a in port.attrs],
                         [("intfId", -1), ("creationNonce", -1), ("state", 1), ("fdbFlushReport", 2),
                          ("lowerAgingTimeReport", 3)])
        self.assertInOrder(self.header, [
            "explicit TopoPortStatus(U32 intfId, U32 creationNonce, ::MlagP2p::Bridging::Topology::PortState state);",
            "::MlagP2p::Bridging::Topology::PortState state() const { return state_; }",
            "void stateIs(::MlagP2p::Bridging::Topology::PortState state);",
            "virtual void onState() {}",
            "topoPortStatusIs(U32 intfId, U32 creationNonce, ::MlagP2p::Bridging::Topology::PortState state);",
        ])
        self.assertInOrder(self.source, [
            "TopoPortStatus::TopoPortStatus(U32 intfId, U32 creationNonce, ::MlagP2p::Bridging::Topology::PortState state)"
            " : ::Vor::Entity(::Vor::Name()), intfId_(intfId), creationNonce_(creationNonce), state_(state) {}",
            '{260, "state", ::Vor::AttrKind::scalar, true, 1,',
            "&::Vor::Rows::setter<&TopoPortStatus::stateIs>, nullptr, nullptr},",
        ])


class GeneratedTunnel(GeneratedModel):
    """The tunnel model as it stands in the generated code: the counter's class inside its owner's,
    children keyed by their name, the agent's options, the pattern's two types."""

    MODEL = "mlag/tunnel.model"
    STEM = "mlag/Tunnel"

    def test_the_counter_is_a_class_inside_its_owner_made_from_its_name(self):
        self.assertInOrder(self.header, [
            "class TunnelStatus : public ::Vor::Entity {",
            "  class EncDecCounter : public ::Vor::Entity {",
            "    explicit EncDecCounter(::Vor::Name const& name);",
            "    void encPktsIs(U64 const& encPkts);",
            "  };",
            "using EncDecPktsMap = ::Vor::ChildCollection<::Vor::Name, ::Mlag::TunnelStatus::EncDecCounter>;",
            "::Vor::Ptr<::Mlag::TunnelStatus::EncDecCounter> encDecPktsIs(::Vor::Name const& name);",
            "class TunnelStatus::EncDecCounter::NotifieeConst : public ::Vor::Entity::NotifieeConst {",
        ])
        self.assertInOrder(self.source, [
            "TunnelStatus::EncDecCounter::EncDecCounter(::Vor::Name const& name) : ::Vor::Entity(name) {}",
            'TableEntityDescriptor(vorTypeTable, "EncDecCounter", ::Vor::Entity::_fwkType())',
            '"Mlag::TunnelStatus::EncDecCounter", nullptr, 258, vorRows, 2, 3, -1,',
            "&::Vor::Make::fromStream<TunnelStatus::EncDecCounter, ::Vor::Name>, nullptr, nullptr,",
        ])
        self.assertIn("vorTunnelStatusEncDecCounterType", self.source)

    def test_the_owners_options_and_its_dirty_bits(self):
        self.assertIn('"name", ::Vor::ChildRemount::withOutput, ::Vor::AbsentKeyStart::atEnd};', self.source)
        # The tunnel status answers none for an absent counter; its creator returns a counted pointer.
        self.assertInOrder(self.source, ['"Mlag::TunnelStatus", nullptr,', "::Vor::AbsentChild::none};"])
        self.assertIn("::Vor::ChildCollectionOps<TunnelStatus, ::Vor::Name, ::Mlag::TunnelStatus::EncDecCounter, "
                      "::Vor::Ptr<::Mlag::TunnelStatus::EncDecCounter>, ::Vor::Name const&>", self.header)
        self.assertIn("&::Vor::Make::fromListNamed<TunnelStatus, ::Vor::Name>", self.source)
        self.assertIn("&::Vor::Make::fromList<TunnelConfig, ::Vor::Name>", self.source)
        status = next(t for t in self.model.types if t.qualified == "Mlag::TunnelStatus")
        self.assertEqual([(a.name, a.bit) for a in status.attrs],
                         [("rxPkts", 1), ("txPkts", 2), ("encPkts", 3), ("decPkts", 4), ("encDecPkts", 5)])

    def test_the_patterns_two_types_differ_only_by_their_entries(self):
        config = next(t for t in self.model.types if t.qualified == "Mlag::TunnelConfig")
        cell = next(t for t in self.model.types if t.qualified == "Mlag::TunnelCellStatus")
        self.assertEqual((config.factory, [(a.id, a.name, a.type) for a in config.attrs]),
                         ("tunnelConfigFactory", [(258, "clearCounters", "U8")]))
        self.assertEqual((cell.factory, [(a.id, a.name, a.type) for a in cell.attrs]),
                         ("tunnelCellStatusFactory", [(258, "running", "bool")]))
        self.assertIn("void clearCountersIs(U8 clearCounters);", self.header)
        self.assertIn("void runningIs(bool running);", self.header)
        self.assertNotEqual(config.loc.line, cell.loc.line, "each type is located at its entry")

    def test_a_nested_type_is_listed_right_after_its_owner(self):
        scope = model.Scope.of([self.model])
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "f"))
            with open(os.path.join(root, "f", "u.model"), "w") as f:
                names = ["Mlag::TunnelStatus::EncDecCounter", "Mlag::TunnelCellStatus", "Mlag::TunnelStatus",
                         "Mlag::TunnelConfig"]
                listed = "".join("    %s\n" % n for n in names)
                f.write("unit Mlag registration=vorInitMlag\n  report\n" + listed + "  names\n" + listed)
            with self.assertRaises(ModelError) as caught:
                units.load("f/u.model", root, [t for t in scope.types if t.unit == "Mlag" and "Tunnel" in t.qualified])
        self.assertIn("nested type 'Mlag::TunnelStatus::EncDecCounter' must be listed under 'report' right after its "
                      "owner 'Mlag::TunnelStatus'", "\n".join(caught.exception.errors))


class GeneratedInterface(GeneratedModel):
    """The peer interface model: virtual setters, a child made with a generation id besides its name,
    and its units' records of virtual setters, default collections and a collection keyed by a member
    of its values whose members are not virtual."""

    MODEL = "p2p/interface.model"
    STEM = "p2p/Interface"
    UNITS = True

    def test_the_interface_status_has_virtual_setters_and_a_generation_id_without_one(self):
        self.assertInOrder(self.header, [
            "class EthIntfStatus : public ::Vor::Entity {",
            "explicit EthIntfStatus(::Vor::Name const& name, U32 genId);",
            "virtual void deviceNameIs(::Vor::String8 deviceName);",
            "virtual void operStatusIs(::MlagP2p::Interface::IntfOperStatus operStatus);",
            "U32 genId() const { return genId_; }",
            "virtual void addrIs(::Orvek::EthAddr addr);",
            "virtual void lagSpeedIs(U64 const& lagSpeed);",
            "::MlagP2p::Interface::IntfOperStatus operStatus_ = ::MlagP2p::Interface::intfOperUp;",
        ])
        self.assertNotIn("genIdIs", self.header)
        status = next(t for t in self.model.types if t.qualified == "MlagP2p::EthIntfStatus")
        self.assertEqual([a.bit for a in status.attrs], [1, 2, 3, 4, -1, 5, 6, 7, 8, 9, 10])
        self.assertIn("void hostEntryIs(::MlagP2p::HostEntry const& value);", self.header)
        self.assertNotIn("virtual void hostEntryIs", self.header)

    def test_the_directory_makes_its_children_from_a_name_and_a_generation_id(self):
        self.assertInOrder(self.header, [
            "class EthIntfStatusDir : public ::Vor::Entity {",
            "::Vor::ValidPtr<::MlagP2p::EthIntfStatus> intfIs(::Vor::Name const& name, U32 genId);",
            "::Vor::ChildCollectionOps<EthIntfStatusDir, ::Vor::Name, ::MlagP2p::EthIntfStatus, "
            "::Vor::ValidPtr<::MlagP2p::EthIntfStatus>, ::Vor::Name const&, U32>",
        ])
        self.assertIn("::Vor::ValidPtr<::MlagP2p::EthIntfConfig> intfIs(::Vor::Name const& name);", self.header)
        # Both directories answer a wrapper of no child for an absent one.
        self.assertInOrder(self.source, [
            '"MlagP2p::EthIntfConfigDir", nullptr,', "::Vor::AbsentChild::emptyWrapper};",
            '"MlagP2p::EthIntfStatusDir", nullptr,', "::Vor::AbsentChild::emptyWrapper};",
        ])
        self.assertIn("[&] { return newIntf(name, genId); }, genId);", self.source)

    def test_the_header_gives_every_types_api_in_model_order_and_the_framework_after_its_line(self):
        api, line, framework = self.header.partition("// The framework's part of the types above")
        self.assertTrue(line, "no marked line")
        self.assertInOrder(api, [
            "enum EthDuplex : U32 {", "EthDuplex EthDuplexInstance(U32 value);",
            "class HostEntry {", "::Vor::String8 valueToStrep(HostEntry const& value);",
            "class Status : public ::Vor::Entity {", "class Status::NotifieeConst",
            "class EthIntfStatus : public ::Vor::Entity {", "explicit EthIntfStatus(", "void deviceNameIs(",
            "class EthIntfStatus::NotifieeConst", "class EthIntfStatusDir : public ::Vor::Entity {",
            "class HostTable : public ::Vor::Entity {", "class HostTable::Notifiee ",
        ])
        for private in ("_vorInfo {", "::GenericIf_ : public", "::_Type : public", "::VorNboAttrLogSa : public",
                        "::FlowOut : public", "inline HostEntry::HostEntry(::Vor::NboAttrLog::In* in"):
            self.assertNotIn(private, api)
            self.assertIn(private, framework)
        self.assertNotIn("NotifieeConst :", framework)

    def test_the_creators_name_their_constructor_parameters_and_the_name_in_use_error(self):
        self.assertInOrder(self.header, [
            "class EthIntfStatus : public ::Vor::Entity {",
            "// 262 genId: U32, constructor parameter (p2p/interface.model:",
            "// The generation id it was made with, fixed for its life:",
            "U32 genId() const",
            "class EthIntfStatusDir : public ::Vor::Entity {",
            "// The child of that name, made first from its constructor parameters name and genId when there is\n"
            "  // none. A child of that name made with another genId raises Vor::NameInUseException and is left as\n"
            "  // it is.\n"
            "  ::Vor::ValidPtr<::MlagP2p::EthIntfStatus> intfIs(",
            "// The creation step alone, for an absent name: the child made from its constructor parameters name\n"
            "  // and genId, which nobody hears of; a present name keeps its child, returned as it is.\n"
            "  ::Vor::Ptr<::MlagP2p::EthIntfStatus> newIntf(",
        ])
        self.assertIn("// The child of that name, made first from its constructor parameter name when there is none. It\n"
                      "  // raises no Vor::NameInUseException: no other constructor parameter must match.\n"
                      "  ::Vor::ValidPtr<::MlagP2p::EthIntfConfig> intfIs(", self.header)

    def test_the_records_follow_the_attributes_options(self):
        unit = self.units["units/MlagP2p.cpp"]
        self.assertInOrder(unit, [
            '"deviceName", ::Vor::Builtin<::Vor::String8>::_fwkType(), nullptr, ::Vor::Registration::virtualMutatorAttribute, 258);',
            '"genId", ::Vor::Builtin<U32>::_fwkType(), nullptr, ::Vor::Registration::constructorArgument, 262);',
            '{{"name", "Vor::Name"}, {"genId", "U32"}}, ::Vor::Registration::defaultInstantiatingCollection);',
            'report.defaultCollection(MlagP2p_EthIntfStatusDir, "intf");',
            "::Vor::Registration::memberKeyedCollection);",
        ])
        self.assertIn("::Vor::Registration::virtualMemberKeyedCollection);", self.units["units/Mlag.cpp"])
        self.assertIn("::Vor::Registration::instantiatingCollection);", self.units["units/Mlag.cpp"])


class GeneratedLag(GeneratedModel):
    """The peer link aggregation model: the LAG interface status derives from the peer interface
    status of another model file, whose constructor takes a generation id besides the name."""

    MODEL = "p2p/lag.model"
    STEM = "p2p/Lag"
    UNITS = True

    def test_the_lag_interface_status_is_made_from_a_name_and_its_bases_generation_id(self):
        self.assertIn('#include "p2p/Interface.h"', self.header)
        self.assertInOrder(self.header, [
            "class EthLagIntfStatus : public ::MlagP2p::EthIntfStatus {",
            "explicit EthLagIntfStatus(::Vor::Name const& name, U32 genId);",
            "class EthLagIntfStatus::NotifieeConst : public ::MlagP2p::EthIntfStatus::NotifieeConst {",
            "static constexpr bool vorDerivedLevel = true;",
            "virtual void onMember(::Vor::String8 const&) {}",
        ])
        self.assertIn("EthLagIntfStatus::EthLagIntfStatus(::Vor::Name const& name, U32 genId) : "
                      "::MlagP2p::EthIntfStatus(name, genId) {}", self.source)
        self.assertNotIn("EthLagIntfStatus::NotifieeConst::notifierIs", self.source)
        self.assertIn("&::Vor::Make::fromStream<EthLagIntfStatus, ::Vor::Name, U32>, nullptr, nullptr,", self.source)
        status = next(t for t in self.model.types if t.qualified == "MlagP2p::Lag::EthLagIntfStatus")
        self.assertEqual([(a.id, a.bit, a.slot) for a in status.attrs],
                         [(386, 11, 2), (387, 12, 3), (388, 13, 4), (389, 14, 5), (390, 15, 6)])

    def test_the_three_directories_iterate_from_the_next_child(self):
        self.assertEqual(self.source.count("::Vor::ChildRemount::withoutOutput, ::Vor::AbsentKeyStart::atNext};"), 3)
        self.assertIn("[&] { return newIntfStatus(name, genId); }, genId);", self.source)

    def test_the_lag_interface_status_reports_its_own_records_alone(self):
        unit = self.units["units/MlagP2p.cpp"]
        start = unit.index("report.type(MlagP2p_Lag_EthLagIntfStatus, MlagP2p_EthIntfStatus,")
        end = unit.index("report.scopeExit();", start)
        records = unit[start:end]
        self.assertInOrder(records, [
            'report.constructorArg(MlagP2p_Lag_EthLagIntfStatus, "name", "Vor::Name");',
            'report.constructorArg(MlagP2p_Lag_EthLagIntfStatus, "genId", "U32");',
            "report.copyBaseAttributes(MlagP2p_Lag_EthLagIntfStatus);",
            '"vorHasAttrLogInterface"',
            '"member"',
        ])
        self.assertNotIn('"isNondestructing"', records)
        self.assertNotIn('"fwkKey"', records)
        self.assertInOrder(unit, [
            '::MlagP2p::Lag::EthLagIntfStatus::vorAttrSlots[0] = ::Vor::Registration::lookUp('
            '::MlagP2p::Lag::EthLagIntfStatus::_fwkType(), "vorNboAttrLogSaForMsgChannel");',
            '::MlagP2p::Lag::EthLagIntfStatus::vorAttrSlots[6] = ::Vor::Registration::lookUp('
            '::MlagP2p::Lag::EthLagIntfStatus::_fwkType(), "fallbackEnabled");',
        ])
        self.assertNotIn("EthLagIntfStatus::vorAttrSlots[7]", unit)


class GeneratedIgmpSnooping(GeneratedModel):
    """The peer IGMP snooping model: one header for its nine types, children keyed by a constructor
    parameter, the single querier, a value over a platform enumeration, and the unit's record of the
    single child by the attribute path."""

    MODEL = "p2p/igmpsnooping.model"
    STEM = "p2p/IgmpSnooping"

    def test_the_querier_is_a_single_child_made_from_its_address_and_removed_without_a_key(self):
        self.assertInOrder(self.header, [
            "class SyncVlanStatus : public ::Vor::Entity {",
            "::Vor::Ptr<::MlagP2p::IgmpSnooping::SyncQuerierStatus> querierStatusIs(::Orvek::IpAddr addr);",
            "::Vor::Ptr<::MlagP2p::IgmpSnooping::SyncQuerierStatus> querierStatusDel();",
            "::Vor::SingleChildOps<SyncVlanStatus, ::MlagP2p::IgmpSnooping::SyncQuerierStatus, ::Orvek::IpAddr>",
        ])
        self.assertIn("&::Vor::Make::fromStream<SyncVlanStatus, ::Bridging::VlanId>, nullptr, nullptr,", self.source)
        self.assertInOrder(self.header, [
            "// The child made from its constructor parameter addr: the one held when it was made with these, or\n"
            "  // a new one in its place, the old one losing its parent (this raises no Vor::NameInUseException).\n"
            "  ::Vor::Ptr<::MlagP2p::IgmpSnooping::SyncQuerierStatus> querierStatusIs(",
            "// The creation step alone, from its constructor parameter addr: the child is not held and nobody\n"
            "  // hears of it.\n"
            "  ::Vor::Ptr<::MlagP2p::IgmpSnooping::SyncQuerierStatus> newQuerierStatus(",
        ])
        self.assertIn("::Gmp::Igmp::IgmpFilterModeInstance(in->nextU32())", self.header)

    def test_the_mode_states_const_clone_is_the_wrapper_itself(self):
        self.assertInOrder(self.header, [
            "class IgmpV3ModeState::GenericIf_ : public ::Vor::ValueGenericIf<",
            "using ValueGenericIf::clone;",
            "::Vor::Ptr<::Vor::GenericIf const> clone() const override { return this; }",
            "class IgmpV3ModeState::_Type",
        ])
        self.assertEqual(self.header.count("clone() const override"), 1)

    def test_the_unit_registers_the_querier_by_the_attribute_path(self):
        scope = model.Scope.of([self.model])
        names = [t.qualified for t in self.model.types]
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "f"))
            with open(os.path.join(root, "f", "u.model"), "w") as f:
                listed = "".join("    %s\n" % n for n in names)
                f.write("unit MlagP2p registration=vorInitMlagP2p\n  report\n" + listed + "  names\n" + listed)
            files = layout.render_units(units.load("f/u.model", root, scope.types), scope, "f/u.model")
        self.assertIn('report.singleChild(MlagP2p_IgmpSnooping_SyncVlanStatus, "querierStatus", '
                      '::MlagP2p::IgmpSnooping::SyncQuerierStatus::_fwkType(), 261, {{"addr", "Orvek::IpAddr"}}, '
                      '::Vor::Registration::singleChild);',
                      files["units/MlagP2p.cpp"])


class GeneratedConfigCheck(GeneratedModel):
    """The configuration tree: a node type that holds nodes of its own type in two collections, a
    map of texts sent in pieces, and a key value with a computed hash."""

    MODEL = "p2p/configcheck.model"
    STEM = "p2p/ConfigCheck"

    def node(self):
        return next(t for t in self.model.types if t.qualified == "MlagP2p::ConfigCheck::GenericConfig")

    def test_a_node_holds_nodes_of_its_own_type(self):
        self.assertInOrder(self.header, [
            "class GenericConfig : public ::Vor::Entity {",
            "using NestedIntfConfigMap = ::Vor::ChildCollection<::Vor::Name, ::MlagP2p::ConfigCheck::GenericConfig>;",
            "~GenericConfig() override;",
            "::Vor::Ptr<::MlagP2p::ConfigCheck::GenericConfig> nestedGlobalConfigIs(::Vor::Name const& name);",
        ])
        self.assertIn("::Vor::Ptr<GenericConfig> genericConfigFactory(::Vor::Name const& name);", self.header)

    def test_the_framework_key_follows_the_first_collection_of_its_own_type(self):
        node = self.node()
        self.assertEqual(node.fwk_key_after, "nestedIntfConfig")
        types = model.Scope.of([self.model]).types
        self.assertEqual(entities.lookup_names(node, types)[3:],
                         ["paramName", "attr", "attrCollection", "nestedIntfConfig", "fwkKey", "nestedGlobalConfig"])
        # Each attribute's slot is its place in that list.
        self.assertEqual([a.slot for a in node.attrs], [3, 4, 5, 6, 8])
        self.assertIn("static ::Vor::VorAttr* vorAttrSlots[9];", self.header)
        unit = units.Unit("MlagP2p", "vorInitMlagP2p", None, tuple(t.qualified for t in self.model.types),
                          tuple(t.qualified for t in self.model.types), None)
        text = emit_units.emit_unit(unit, model.Scope.of([self.model]), "u", {"p2p/ConfigCheck.h"})
        self.assertInOrder(text, ['"attrCollection"', '"nestedIntfConfig", ::MlagP2p::ConfigCheck::GenericConfig::_fwkType()',
                                  '"fwkKey", ::Vor::Name::_fwkType()', '"nestedGlobalConfig"'])

    def test_values_in_pieces_and_values_whole(self):
        self.assertEqual([(a.name, a.kind) for a in self.node().attrs][1:3],
                         [("attr", "textCollection"), ("attrCollection", "collection")])
        self.assertInOrder(self.source, ['{259, "attr", ::Vor::AttrKind::textCollection,',
                                         '{260, "attrCollection", ::Vor::AttrKind::valueCollection,',
                                         '{258, "intfStatus", ::Vor::AttrKind::textCollection,'])

    def test_the_computed_hash_is_outside_text_wire_and_equality(self):
        self.assertIn("U32 hash() const;", self.header)
        self.assertNotIn("hash_", self.header)
        self.assertInOrder(self.source, ["return collectionName_ == other.collectionName_", "&& key_ == other.key_;"])
        self.assertNotIn('name == "hash"', self.source)


class Generated(GeneratedModel):
    MODEL = "frame/frame.model"
    STEM = "frame/Mlag"

    def test_same_input_gives_the_same_bytes(self):
        self.assertEqual(layout.render_model(model.load("frame/frame.model", ROOT)), self.files)

    def test_banner_names_the_model_and_no_absolute_path(self):
        for name, text in self.files.items():
            self.assertTrue(text.startswith("// Generated from frame/frame.model by mlagc: do not edit."), name)
            self.assertNotIn(ROOT, text, name)

    def test_host_entry_text_form_pieces_in_order(self):
        self.assertInOrder(self.files["frame/Mlag.cpp"], [
            "::Vor::String8 valueToStrep(HostEntry const& value) {",
            "\"Value('Mlag::HostEntry', ** {\"",
            "\"'hostKey': \"", "\", 'intf': \"", "\", 'moves': \"", "\", 'lastMoveTime': \"",
            "\", 'entryType': \"", "\"})\"",
        ])

    def test_host_entry_wire_reader_reads_fields_in_declaration_order(self):
        self.assertInOrder(self.files["frame/Mlag.h"], [
            "inline HostEntry::HostEntry(::Vor::NboAttrLog::In* in, ::Vor::StreamBogon)",
            "hostKey_(::Mlag::HostEntryKey(in, ::Vor::StreamBogon()))",
            "intf_(in->nextString())", "moves_(in->nextU32())", "lastMoveTime_(in->nextSeconds())",
            "entryType_(::Bridging::EntryTypeInstance(in->nextU32()))",
        ])

    def test_value_types_without_wire_form_have_no_writer(self):
        header = self.files["frame/Mlag.h"]
        self.assertNotIn("operator<<(::Vor::Ptr<::Vor::NboAttrLog::Out> const& out, Constants", header)
        self.assertNotIn("operator<<(::Vor::Ptr<::Vor::NboAttrLog::Out> const& out, StpStablePktData", header)

    def test_each_attribute_carries_its_model_line(self):
        self.assertIn("// 8 entryType: Bridging::EntryType, constructor argument, settable (frame/frame.model:",
                      self.files["frame/Mlag.h"])

    def test_units_list_every_type_of_their_unit(self):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "f"))
            with open(os.path.join(root, "f", "u.model"), "w") as f:
                f.write("unit MlagShared registration=vorInitMlagShared\n  report\n    Mlag::Constants\n"
                        "  names\n    Mlag::Constants\n")
            with self.assertRaises(ModelError) as caught:
                units.load("f/u.model", root, self.model.types)
        self.assertIn("unit 'MlagShared' does not list 'Mlag::StpStablePktData' under 'report'",
                      "\n".join(caught.exception.errors))


if __name__ == "__main__":
    unittest.main()
