"""Reads a model file into a tree of located lines.

A model file is line-oriented. `#` starts a comment; the comment lines right above a line (no
blank line between) stay with it, as its `comment`. A line's children are the lines indented
deeper below it. A line is a list of words: bare words, `key=value` options, `:` and
double-quoted strings (with \\xNN, \\n, \\t, \\\\ and \\" escapes).
"""

import dataclasses
import re


class ModelError(Exception):
    """One or more located errors; str() gives them one per line."""

    def __init__(self, errors):
        self.errors = list(errors)
        super().__init__("\n".join(self.errors))


@dataclasses.dataclass(frozen=True)
class Loc:
    path: str
    line: int
    col: int

    def __str__(self):
        return "%s:%d:%d" % (self.path, self.line, self.col)

    def error(self, message):
        return "%s: error: %s" % (self, message)


@dataclasses.dataclass(frozen=True)
class Word:
    text: str
    loc: Loc
    quoted: bool = False


@dataclasses.dataclass
class Line:
    words: list
    loc: Loc
    children: list = dataclasses.field(default_factory=list)
    comment: tuple = ()    # the text of the comment lines right above it, without their `#`

    @property
    def head(self):
        return self.words[0].text


_TOKEN = re.compile(
    r'\s*(?:(?P<str>"(?:[^"\\]|\\.)*")'
    r'|(?P<colon>:(?!:))'
    r'|(?P<word>[^\s:"=]+(?:::[^\s:"=]+)*(?:="(?:[^"\\]|\\.)*"|=[^\s"]*)?))')


def unescape(body, loc):
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c != "\\":
            out.append(ord(c))
            i += 1
            continue
        nxt = body[i + 1] if i + 1 < len(body) else ""
        if nxt == "x" and re.fullmatch(r"[0-9a-fA-F]{2}", body[i + 2:i + 4]):
            out.append(int(body[i + 2:i + 4], 16))
            i += 4
        elif nxt in ('"', "\\"):
            out.append(ord(nxt))
            i += 2
        elif nxt == "n":
            out.append(10)
            i += 2
        elif nxt == "t":
            out.append(9)
            i += 2
        else:
            raise ModelError([loc.error("bad escape in string")])
    return bytes(out)


# Reading the words of a parsed line: its flags and key=value options, a `NAME : TYPE`, an
# attribute id.

def read_options(words, flags, options, errors):
    """The flags and the options among `words`: (set of flags, {key: (value, loc)}), a quoted value
    unescaped to bytes; an unknown word or option is an error."""
    found_flags, found_options = set(), {}
    for w in words:
        if "=" in w.text and not w.quoted:
            key, value = w.text.split("=", 1)
            if key not in options:
                errors.append(w.loc.error("unknown option '%s'" % key))
                continue
            if value.startswith('"'):
                value = unescape(value[1:-1], w.loc)
            found_options[key] = (value, w.loc)
        elif w.text in flags:
            found_flags.add(w.text)
        else:
            errors.append(w.loc.error("unknown word '%s'" % w.text))
    return found_flags, found_options


def split_typed(line, errors, what):
    """Reads `NAME : TYPE rest...` starting at the line's first word."""
    w = line.words
    if len(w) < 3 or w[1].text != ":":
        errors.append(line.loc.error("expected '%s NAME : TYPE'" % what))
        return None
    return w[0].text, w[2].text, w[3:]


def read_attr_id(word, errors):
    """The attribute id a line starts with (decimal or 0x hex), or None with the error noted."""
    try:
        return int(word.text, 0)
    except ValueError:
        errors.append(word.loc.error("expected an attribute id, found '%s'" % word.text))
        return None


def tokenize(text, loc_of):
    words = []
    pos = 0
    while pos < len(text):
        m = _TOKEN.match(text, pos)
        if not m or m.end() == pos:
            if text[pos:].strip() == "":
                break
            raise ModelError([loc_of(pos).error("cannot read %r" % text[pos:].strip())])
        kind = m.lastgroup
        start = m.start(kind)
        value = m.group(kind)
        if kind == "str":
            words.append(Word(value, loc_of(start), quoted=True))
        else:
            words.append(Word(value, loc_of(start)))
        pos = m.end()
    return words


def parse(text, path):
    root = Line([], Loc(path, 0, 0))
    stack = [(-1, root)]
    errors = []
    comment = []
    for number, raw in enumerate(text.split("\n"), start=1):
        if raw.lstrip().startswith("#"):
            comment.append(_comment_text(raw))
            continue
        body = raw.split("#", 1)[0] if '"' not in raw else _strip_comment(raw)
        if not body.strip():
            comment = []
            continue
        indent = len(body) - len(body.lstrip(" "))
        if "\t" in body[:indent + 1]:
            errors.append(Loc(path, number, 1).error("indent with spaces, not tabs"))
            continue
        try:
            words = tokenize(body, lambda col, n=number: Loc(path, n, col + 1))
        except ModelError as e:
            errors.extend(e.errors)
            continue
        line = Line(words, words[0].loc, comment=tuple(comment))
        comment = []
        while stack[-1][0] >= indent:
            stack.pop()
        stack[-1][1].children.append(line)
        stack.append((indent, line))
    if errors:
        raise ModelError(errors)
    return root


def _comment_text(raw):
    """A comment line's text: what follows its `#` and one space."""
    text = raw.lstrip()[1:].rstrip()
    return text[1:] if text.startswith(" ") else text


def _strip_comment(raw):
    in_string = False
    escaped = False
    for i, c in enumerate(raw):
        if escaped:
            escaped = False
        elif c == "\\" and in_string:
            escaped = True
        elif c == '"':
            in_string = not in_string
        elif c == "#" and not in_string:
            return raw[:i]
    return raw
