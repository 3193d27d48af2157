"""The units file: the library's source units, the types each reports and the order it names them."""

import dataclasses
from typing import Optional

from .parser import ModelError, parse


@dataclasses.dataclass(frozen=True)
class Unit:
    name: str
    registration: Optional[str]
    after: Optional[str]      # a hand-written function the start-up calls last
    report: tuple             # qualified type names, in registration order
    names: tuple              # qualified type names, in naming order
    loc: object


def load(path, source_root, types):
    import os

    with open(os.path.join(source_root, path), encoding="utf-8") as f:
        root = parse(f.read(), path)
    errors, units = [], []
    by_name = {t.qualified: t for t in types}
    for line in root.children:
        if line.head != "unit" or len(line.words) < 2:
            errors.append(line.loc.error("expected 'unit NAME'"))
            continue
        options = {}
        for w in line.words[2:]:
            key, _, value = w.text.partition("=")
            if key not in ("registration", "after") or not value:
                errors.append(w.loc.error("unknown option '%s'" % w.text))
            options[key] = value
        lists = {"report": [], "names": []}
        for child in line.children:
            if child.head not in lists:
                errors.append(child.loc.error("expected 'report' or 'names'"))
                continue
            for item in child.children:
                qualified = item.head
                if qualified not in by_name:
                    errors.append(item.loc.error("unknown type '%s'" % qualified))
                elif by_name[qualified].unit != line.words[1].text:
                    errors.append(item.loc.error("type '%s' belongs to unit '%s'" % (qualified, by_name[qualified].unit)))
                lists[child.head].append(qualified)
        name = line.words[1].text
        members = {t.qualified for t in types if t.unit == name}
        for key in ("report", "names"):
            listed = lists[key]
            if len(set(listed)) != len(listed):
                errors.append(line.loc.error("unit '%s' lists a type twice under '%s'" % (name, key)))
            for missing in sorted(members - set(listed)):
                errors.append(line.loc.error("unit '%s' does not list '%s' under '%s'" % (name, missing, key)))
        errors.extend(_nested_after_owner(lists["report"], by_name, line.loc))
        units.append(Unit(name, options.get("registration"), options.get("after"), tuple(lists["report"]),
                          tuple(lists["names"]), line.loc))
    if errors:
        raise ModelError(errors)
    return units


def _nested_after_owner(report, by_name, loc):
    """A nested type is reported inside its owner's scope: it is listed right after its owner (or
    after another type nested in the same owner)."""
    def owner_of(qualified):
        t = by_name.get(qualified)
        return "%s::%s" % (t.namespace, t.outer) if t is not None and getattr(t, "outer", None) else None

    errors = []
    for i, qualified in enumerate(report):
        owner = owner_of(qualified)
        if owner is None:
            continue
        j = i - 1
        while j >= 0 and owner_of(report[j]) == owner:
            j -= 1
        if j < 0 or report[j] != owner:
            errors.append(loc.error("nested type '%s' must be listed under 'report' right after its owner '%s'" %
                                    (qualified, owner)))
    return errors
