#!/usr/bin/env python3
"""check_gl_api.py GL_XML FOLDER...: no GL entry point or enum outside 4.1 core.

Every gl* function and GL_* enum named in the C++ sources in the folders
(comments left out) must belong to the OpenGL 4.1 core profile as Khronos'
registry (gl.xml) defines it: required by a version up to 4.1 and not
removed from the core profile. Anything else fails with its file and line
and where the registry does define it. --probe shows the check failing on
names from 4.2, 4.3, 4.5, an extension and the compatibility profile.
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

LIMIT = (4, 1)
NAME = re.compile(r"\b(gl[A-Z][A-Za-z0-9]*|GL_[A-Z0-9_]+)\b")


def registry(gl_xml):
    """The names of GL 4.1 core, and for every name of the registry where it comes from."""
    root = ET.parse(gl_xml).getroot()
    core, origin = set(), {}
    for feature in root.iter("feature"):
        if feature.get("api") != "gl":
            continue
        version = tuple(int(x) for x in feature.get("number").split("."))
        for block in feature:
            names = [e.get("name") for e in block if e.tag in ("command", "enum")]
            if block.tag == "require":
                for n in names:
                    origin.setdefault(n, feature.get("name"))
                if version <= LIMIT:
                    core.update(names)
            elif block.tag == "remove" and block.get("profile", "core") == "core" and version <= LIMIT:
                core.difference_update(names)
                for n in names:
                    origin[n] = f"compatibility profile only since {feature.get('name')}"
    for extension in root.iter("extension"):
        for e in extension.iter():
            if e.tag in ("command", "enum"):
                origin.setdefault(e.get("name"), extension.get("name"))
    return core, origin


def strip_comments(text):
    """Comments blanked out, line breaks kept, so line numbers stay right."""
    def blank(m):
        return re.sub(r"[^\n]", " ", m.group(0))
    return re.sub(r"//[^\n]*|/\*.*?\*/", blank, text, flags=re.S)


def findings(path, text, core, origin):
    out = []
    for lineno, line in enumerate(strip_comments(text).splitlines(), 1):
        for name in NAME.findall(line):
            if name in core or name.startswith("glX"):
                continue  # glX*: the GLX window-system layer, not GL
            out.append(f"{path}:{lineno}: {name} ({origin.get(name, 'not in the GL registry')})")
    return out


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    core, origin = registry(argv[1])
    if argv[2] == "--probe":
        probe = ("glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);\nglDispatchCompute(1, 1, 1);\n"
                 "glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);\nGL_TEXTURE_MAX_ANISOTROPY_EXT;\n"
                 "glBegin(GL_POLYGON);\n")
        found = findings("probe", probe, core, origin)
        print("\n".join(found))
        wanted = {"glTexStorage2D", "glDispatchCompute", "glClipControl", "GL_ZERO_TO_ONE",
                  "GL_TEXTURE_MAX_ANISOTROPY_EXT", "glBegin", "GL_POLYGON"}
        return 0 if {f.split(": ")[1].split(" ")[0] for f in found} == wanted else 1
    problems, files = [], 0
    for folder in argv[2:]:
        for name in sorted(os.listdir(folder)):
            if name.endswith((".cpp", ".h")):
                path = os.path.join(folder, name)
                files += 1
                problems += findings(path, open(path, encoding="utf-8").read(), core, origin)
    for p in problems:
        print(p)
    print(f"{files} files checked; {len(problems)} names outside GL 4.1 core")
    return 1 if problems or files == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
