#!/usr/bin/env python3
"""Prints the man page's table of JSON field keys (tbl source) from the rows
of dump/dump_fields.cpp; paste it between .TS and .TE under "Field keys" in
man/quillon.8 (the dump unit tests check that every key is there)."""
import os
import re

SRC = os.path.join(os.path.dirname(__file__), "..", "dump", "dump_fields.cpp")
BUILDERS = {"Str": "string", "Int": "integer", "Hnd": "handle", "Raw": "bytes", "En": "enumeration",
            "EnFf": "enumeration", "EnOem": "enumeration", "Fl": "flags", "Bit": "boolean", "Qty": "quantity", "Prb": "quantity"}
KINDS = {"Integer": "integer", "Boolean": "boolean", "String": "string", "Bytes": "bytes", "Enum": "enumeration",
         "Flags": "flags", "Quantity": "quantity", "Handle": "handle", "Uuid": "uuid", "Object": "object",
         "List": "list"}

text = open(SRC).read()
rows_src = text[text.index("const Row kRows[] = {"):text.index("// Type 10: one device per two bytes")]
rows = []
for line in rows_src.splitlines():
    m = re.match(r'\s+(Str|Int|Hnd|Raw|EnFf|EnOem|En|Fl|Bit|Qty|Prb|Fn)\((\d+), (0x[0-9A-Fa-f]+), (?:\d+, )?"([a-z0-9_]+)"(.*)', line)
    if not m:
        continue
    builder, stype, offset, key, rest = m.groups()
    kind = KINDS[re.search(r"Kind::(\w+)", rest).group(1)] if builder == "Fn" else BUILDERS[builder]
    rows.append((int(stype), int(offset, 16), key, kind))
rows += [(10, 4, "devices[].device_type", "enumeration"), (10, 4, "devices[].enabled", "boolean"),
         (10, 5, "devices[].description", "string")]
rows.sort(key=lambda r: (r[0], r[1]))
print(".TS\nl l l l.\nType\tKey\tKind\tOffset\n_")
for stype, offset, key, kind in rows:
    print("%d\t%s\t%s\t%02Xh" % (stype, key, kind, offset))
print(".TE")
