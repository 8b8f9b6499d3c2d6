#!/usr/bin/env python3
"""Checks JSON lines against trelmctl's JSON Schemas (Debian's python3-jsonschema).

usage: validate_json.py SCHEMA_DIR output|record FILE...
  output  every line is one object of trelmctl --json (trelmctl-output.schema.json)
  record  every line is one record object (trelmctl-record.schema.json)
Exit status 0 when every line of every FILE is valid, 1 otherwise (each
invalid line is named), 2 for a bad call.
"""
import json
import pathlib
import sys

import jsonschema


def main(argv):
    if len(argv) < 4 or argv[2] not in ("output", "record"):
        print(__doc__, file=sys.stderr)
        return 2
    folder = pathlib.Path(argv[1])
    schemas = {}
    for path in folder.glob("*.schema.json"):
        schema = json.loads(path.read_text(encoding="utf-8"))
        jsonschema.Draft202012Validator.check_schema(schema)
        schemas[schema["$id"]] = schema
    wanted = next(s for s in schemas.values() if s["$id"].endswith("trelmctl-%s.schema.json" % argv[2]))
    try:
        # jsonschema 4.18 and later resolve references through "referencing".
        import referencing
        import referencing.jsonschema

        registry = referencing.Registry().with_resources(
            (uri, referencing.jsonschema.DRAFT202012.create_resource(schema))
            for uri, schema in schemas.items())
        validator = jsonschema.Draft202012Validator(wanted, registry=registry)
    except ImportError:
        resolver = jsonschema.RefResolver.from_schema(wanted, store=schemas)
        validator = jsonschema.Draft202012Validator(wanted, resolver=resolver)
    invalid = 0
    lines = 0
    for name in argv[3:]:
        with open(name, encoding="utf-8") as stream:
            for number, line in enumerate(stream, 1):
                lines += 1
                try:
                    value = json.loads(line)
                except ValueError as error:
                    print("%s:%d: not JSON: %s" % (name, number, error))
                    invalid += 1
                    continue
                for error in validator.iter_errors(value):
                    print("%s:%d: %s: %s" % (name, number, "/".join(map(str, error.absolute_path)),
                                             error.message))
                    invalid += 1
    if lines == 0:
        print("no lines to check")
        return 1
    return 1 if invalid else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
