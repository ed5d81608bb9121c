#!/usr/bin/env python3
"""Checks the structure of VeyTavlin.bundle without a Mac.

    check_bundle.py BUNDLE LIBSYSTEM_TBD            the checks; exit 1 on any failure
    check_bundle.py --damage BUNDLE LIBSYSTEM_TBD   proves each check can fail

Every byte of the executable is accounted for: the universal header and its
padding, each slice up to its signature (page hashes) and the signature
itself (every field of the ad-hoc code directory), so changing any one byte
fails.
"""
import hashlib
import os
import plistlib
import re
import shutil
import struct
import sys
import tempfile

ENTRY_POINTS = {"_plugMain", "_SetLogCallback"}
LIBSYSTEM = "/usr/lib/libSystem.B.dylib"
LC_BUILD_VERSION = 0x32
LC_VERSION_MIN_MACOSX = 0x24
# CPU type, subtype, slice alignment (the architecture's page size, log2),
# oldest macOS and the load command that says so (macOS before 10.14 reads
# only LC_VERSION_MIN_MACOSX).
SLICES = {
    "x86_64": (0x01000007, 3, 12, (10, 13, 0), LC_VERSION_MIN_MACOSX),
    "arm64": (0x0100000C, 0, 14, (11, 0, 0), LC_BUILD_VERSION),
}

MH_MAGIC_64 = 0xFEEDFACF
MH_BUNDLE = 8
MH_WEAK_DEFINES = 0x8000
LC_SEGMENT_64 = 0x19
LC_SYMTAB = 0x2
LC_DYSYMTAB = 0xB
LC_CODE_SIGNATURE = 0x1D
LC_DYLD_INFO = 0x22
LC_DYLD_INFO_ONLY = 0x80000022
LC_DYLD_EXPORTS_TRIE = 0x80000033
LC_DYLD_CHAINED_FIXUPS = 0x80000034
DYLIB_COMMANDS = {0xC: "LC_LOAD_DYLIB", 0x80000018: "LC_LOAD_WEAK_DYLIB", 0x8000001F: "LC_REEXPORT_DYLIB",
                  0x20: "LC_LAZY_LOAD_DYLIB", 0x80000023: "LC_LOAD_UPWARD_DYLIB", 0xD: "LC_ID_DYLIB"}
PLATFORM_MACOS = 1


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def uleb(data, pos):
    value = shift = 0
    while True:
        expect(pos < len(data), "truncated ULEB128")
        byte = data[pos]
        pos += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            return value, pos


def cstring(data, pos):
    end = data.index(b"\0", pos)
    return data[pos:end].decode("utf-8", "replace"), end + 1


def version_text(v):
    return ".".join(str(x) for x in v)


def decode_version(word):
    return (word >> 16, (word >> 8) & 0xFF, word & 0xFF)


def libsystem_symbols(tbd_path):
    """Symbols the libSystem stub (and the libraries it re-exports) defines, per architecture."""
    text = open(tbd_path, encoding="utf-8").read()
    symbols = {}
    targets = []
    # Keys of an exports or re-exports entry: a bracketed list, possibly over several lines.
    for m in re.finditer(r"^\s*(?:- )?([a-z-]+):\s*\[([^\]]*)\]", text, re.M):
        key, items = m.group(1), [s.strip().strip("'") for s in m.group(2).split(",") if s.strip()]
        if key == "targets":
            targets = [t.split("-")[0] for t in items]
        elif key in ("symbols", "weak-symbols", "thread-local-symbols"):
            for arch in targets:
                symbols.setdefault(arch, set()).update(items)
        elif key in ("objc-classes", "objc-eh-types"):
            for arch in targets:
                symbols.setdefault(arch, set()).update("_OBJC_CLASS_$_" + s for s in items)
    return symbols


class Slice:
    def __init__(self, name, data):
        self.name = name
        self.data = data
        magic, self.cputype, self.cpusubtype, self.filetype, ncmds, sizeofcmds, self.flags, _ = \
            struct.unpack_from("<IiiIIIII", data, 0)
        expect(magic == MH_MAGIC_64, f"{name}: not a 64-bit Mach-O (magic {magic:#x})")
        self.commands = []
        pos = 32
        for _ in range(ncmds):
            cmd, size = struct.unpack_from("<II", data, pos)
            expect(size >= 8 and pos + size <= 32 + sizeofcmds, f"{name}: load command {cmd:#x} out of bounds")
            self.commands.append((cmd, pos, size))
            pos += size
        expect(pos == 32 + sizeofcmds, f"{name}: load commands do not fill sizeofcmds")

    def command(self, cmd):
        found = [c for c in self.commands if c[0] == cmd]
        return found[0] if found else None

    def segments(self):
        out = {}
        for cmd, pos, _ in self.commands:
            if cmd == LC_SEGMENT_64:
                segname = self.data[pos + 8:pos + 24].rstrip(b"\0").decode()
                vmaddr, vmsize, fileoff, filesize = struct.unpack_from("<QQQQ", self.data, pos + 24)
                out[segname] = (vmaddr, vmsize, fileoff, filesize)
        return out


def check_plist(bundle):
    path = os.path.join(bundle, "Contents", "Info.plist")
    try:
        with open(path, "rb") as f:
            info = plistlib.load(f)
    except Exception as e:  # any parse error is a finding
        raise Failure(f"Info.plist does not parse: {e}")
    expect(info.get("CFBundlePackageType") == "BNDL", "Info.plist: CFBundlePackageType is not BNDL")
    identifier = info.get("CFBundleIdentifier", "")
    expect(re.fullmatch(r"[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+", identifier or ""),
           f"Info.plist: CFBundleIdentifier {identifier!r} is not reverse-DNS")
    expect(re.fullmatch(r"\d+(\.\d+){0,2}", info.get("CFBundleVersion", "")), "Info.plist: CFBundleVersion missing")
    executable = info.get("CFBundleExecutable", "")
    path = os.path.join(bundle, "Contents", "MacOS", executable)
    expect(executable and "/" not in executable and os.path.isfile(path),
           f"Info.plist: CFBundleExecutable {executable!r} is not Contents/MacOS/<file>")
    return executable, path


def split_universal(data):
    """The slices of a universal file; every byte outside them must be header or zero padding."""
    magic, count = struct.unpack_from(">II", data, 0)
    expect(magic == 0xCAFEBABE, f"not a universal (fat) file (magic {magic:#x})")
    expect(count == len(SLICES), f"{count} architectures instead of {len(SLICES)}")
    covered = [(0, 8 + 20 * count)]
    slices = {}
    for i in range(count):
        cputype, subtype, offset, size, align = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        names = [n for n, s in SLICES.items() if s[0] == cputype]
        expect(names, f"unexpected CPU type {cputype:#x}")
        name = names[0]
        expect(name not in slices, f"{name} present twice")
        _, want_subtype, want_align, _, _ = SLICES[name]
        expect(subtype == want_subtype, f"{name}: CPU subtype {subtype:#x}, expected {want_subtype:#x}")
        expect(align == want_align, f"{name}: slice alignment 2^{align}, expected 2^{want_align}")
        expect(offset % (1 << align) == 0 and offset + size <= len(data), f"{name}: slice out of bounds")
        covered.append((offset, offset + size))
        slices[name] = Slice(name, data[offset:offset + size])
    covered.sort()
    for (_, end), (start, _) in zip(covered, covered[1:]):
        expect(end <= start, "slices overlap")
        expect(not any(data[end:start]), f"non-zero bytes between {end:#x} and {start:#x}")
    expect(covered[-1][1] == len(data), "bytes after the last slice")
    expect(set(slices) == set(SLICES), f"architectures {sorted(slices)}")
    return slices


def check_load_commands(s):
    dylibs = []
    for cmd, pos, _ in s.commands:
        if cmd in DYLIB_COMMANDS:
            name_off = struct.unpack_from("<I", s.data, pos + 8)[0]
            dylibs.append((DYLIB_COMMANDS[cmd], cstring(s.data, pos + name_off)[0]))
    expect(dylibs == [("LC_LOAD_DYLIB", LIBSYSTEM)], f"{s.name}: loads {dylibs}, expected only {LIBSYSTEM}")
    expect(s.command(LC_DYLD_CHAINED_FIXUPS) is None, f"{s.name}: chained fixups (expected bind opcodes)")

    _, _, _, want, carrier = SLICES[s.name]
    other = LC_BUILD_VERSION if carrier == LC_VERSION_MIN_MACOSX else LC_VERSION_MIN_MACOSX
    found = s.command(carrier)
    expect(found is not None and s.command(other) is None,
           f"{s.name}: expected the minimum macOS in load command {carrier:#x} only")
    if carrier == LC_BUILD_VERSION:
        platform, minos, sdk = struct.unpack_from("<III", s.data, found[1] + 8)
        expect(platform == PLATFORM_MACOS, f"{s.name}: platform {platform}, expected macOS")
    else:
        minos, sdk = struct.unpack_from("<II", s.data, found[1] + 8)
    expect(decode_version(minos) == want,
           f"{s.name}: minimum macOS {version_text(decode_version(minos))}, expected {version_text(want)}")
    expect(decode_version(sdk) >= want, f"{s.name}: SDK version below the minimum")


def export_trie(s):
    info = s.command(LC_DYLD_INFO_ONLY) or s.command(LC_DYLD_INFO)
    trie = s.command(LC_DYLD_EXPORTS_TRIE)
    if trie:
        off, size = struct.unpack_from("<II", s.data, trie[1] + 8)
    else:
        expect(info is not None, f"{s.name}: no export information")
        off, size = struct.unpack_from("<II", s.data, info[1] + 40)
    data = s.data[off:off + size]
    exports = {}
    pending = [(0, "")]
    seen = set()
    while pending and size:
        node, prefix = pending.pop()
        expect(node not in seen and node < len(data), f"{s.name}: malformed export trie")
        seen.add(node)
        terminal, pos = uleb(data, node)
        if terminal:
            flags, _ = uleb(data, pos)
            exports[prefix] = flags
        pos += terminal
        children = data[pos]
        pos += 1
        for _ in range(children):
            edge, pos = cstring(data, pos)
            child, pos = uleb(data, pos)
            pending.append((child, prefix + edge))
    return exports


def check_exports(s):
    exports = export_trie(s)
    expect(set(exports) == ENTRY_POINTS, f"{s.name}: exports {sorted(exports)}, expected {sorted(ENTRY_POINTS)}")
    for name, flags in exports.items():
        # Kind regular (0), not weak (0x4), not a re-export (0x8) or resolver stub (0x10).
        expect(flags == 0, f"{s.name}: export {name} has flags {flags:#x}")
    expect(not s.flags & MH_WEAK_DEFINES, f"{s.name}: header says the image exports weak definitions")

    symtab = s.command(LC_SYMTAB)
    dysymtab = s.command(LC_DYSYMTAB)
    expect(symtab and dysymtab, f"{s.name}: no symbol table")
    symoff, nsyms, stroff, strsize = struct.unpack_from("<IIII", s.data, symtab[1] + 8)
    nextdef = struct.unpack_from("<I", s.data, dysymtab[1] + 20)[0]
    external = {}
    for i in range(nsyms):
        strx, ntype, _, desc, _ = struct.unpack_from("<IBBHQ", s.data, symoff + 16 * i)
        if ntype & 0x01 and ntype & 0x0E == 0x0E:  # N_EXT, N_SECT
            external[cstring(s.data, stroff + strx)[0]] = desc
    expect(set(external) == ENTRY_POINTS and nextdef == len(ENTRY_POINTS),
           f"{s.name}: external definitions {sorted(external)}")
    expect(not any(d & 0x80 for d in external.values()), f"{s.name}: a weak definition is external")


def binds(s, data, lazy):
    """(library ordinal, symbol) of every bind in one opcode stream."""
    out = []
    ordinal, symbol, pos = None, None, 0
    while pos < len(data):
        op, imm = data[pos] & 0xF0, data[pos] & 0x0F
        pos += 1
        if op == 0x00:
            if not lazy:
                break
        elif op == 0x10:
            ordinal = imm
        elif op == 0x20:
            ordinal, pos = uleb(data, pos)
        elif op == 0x30:
            ordinal = imm - 16 if imm else 0
        elif op == 0x40:
            symbol, pos = cstring(data, pos)
        elif op == 0x50:
            pass
        elif op in (0x60, 0x70, 0x80, 0xA0):
            _, pos = uleb(data, pos)
            if op == 0xA0:
                out.append((ordinal, symbol))
        elif op in (0x90, 0xB0):
            out.append((ordinal, symbol))
        elif op == 0xC0:
            count, pos = uleb(data, pos)
            _, pos = uleb(data, pos)
            out.extend([(ordinal, symbol)] * count)
        else:
            raise Failure(f"{s.name}: bind opcode {op:#x} not understood")
    return out


def check_binds(s, libsystem):
    info = s.command(LC_DYLD_INFO_ONLY) or s.command(LC_DYLD_INFO)
    expect(info is not None, f"{s.name}: no LC_DYLD_INFO")
    fields = struct.unpack_from("<10I", s.data, info[1] + 8)
    _, _, bind_off, bind_size, _, weak_size, lazy_off, lazy_size = fields[:8]
    expect(weak_size == 0, f"{s.name}: takes part in weak-symbol coalescing (weak binds present)")
    found = binds(s, s.data[bind_off:bind_off + bind_size], False)
    found += binds(s, s.data[lazy_off:lazy_off + lazy_size], True)
    known = libsystem.get(s.name, set())
    for ordinal, symbol in found:
        expect(ordinal == 1, f"{s.name}: {symbol} bound through ordinal {ordinal}, not libSystem")
        expect(symbol in known, f"{s.name}: {symbol} is not defined by libSystem")
    return len(set(found))


def check_signature(s, identifier):
    """The ad-hoc signature: every field of its one code directory, and every page hash."""
    sig = s.command(LC_CODE_SIGNATURE)
    expect(sig is not None, f"{s.name}: not signed")
    dataoff, datasize = struct.unpack_from("<II", s.data, sig[1] + 8)
    expect(dataoff + datasize == len(s.data), f"{s.name}: signature does not end the slice")
    linkedit = s.segments().get("__LINKEDIT")
    expect(linkedit and linkedit[2] + linkedit[3] == len(s.data), f"{s.name}: __LINKEDIT does not end the slice")
    blob = s.data[dataoff:dataoff + datasize]
    magic, length, count, slot, cd_off = struct.unpack_from(">IIIII", blob, 0)
    # The code directory follows the one-entry index at the next 8-byte boundary.
    expect(magic == 0xFADE0CC0 and count == 1 and slot == 0 and cd_off == 24 and not any(blob[20:24]),
           f"{s.name}: signature is not one code directory in an embedded signature")
    expect(length <= datasize and not any(blob[length:]), f"{s.name}: bytes after the signature")
    (cd_magic, cd_length, version, flags, hash_off, ident_off, n_special, n_code, code_limit, hash_size,
     hash_type, platform, page_log2, spare2, scatter, team, spare3, limit64, exec_base, exec_limit,
     exec_flags) = struct.unpack_from(">7I2I4B4I4Q", blob, cd_off)
    expect(cd_magic == 0xFADE0C02 and version == 0x20400, f"{s.name}: code directory magic or version")
    expect(length == cd_off + cd_length, f"{s.name}: code directory length")
    # Ad hoc (0x2), signed by the linker (0x20000); no Developer ID.
    expect(flags == 0x20002, f"{s.name}: signature flags {flags:#x}, expected ad hoc and linker-signed")
    expect(hash_type == 2 and hash_size == 32 and page_log2 == 12, f"{s.name}: not SHA-256 over 4 KiB pages")
    expect((platform, spare2, scatter, team, spare3, limit64) == (0, 0, 0, 0, 0, 0),
           f"{s.name}: unexpected optional code directory fields")
    expect(n_special == 0, f"{s.name}: special slots present")
    # The identifier follows the fixed fields (88 bytes in this version), then
    # zeros up to the hashes.
    expect(ident_off == 88, f"{s.name}: identifier at {ident_off}, not after the fixed fields")
    ident, ident_end = cstring(blob, cd_off + ident_off)
    expect(ident == identifier, f"{s.name}: signature identifier {ident!r}, expected {identifier!r}")
    expect(ident_end <= cd_off + hash_off and not any(blob[ident_end:cd_off + hash_off]),
           f"{s.name}: bytes between identifier and hashes")
    text = s.segments().get("__TEXT")
    expect(text and (exec_base, exec_limit, exec_flags) == (text[2], text[3], 0),
           f"{s.name}: executable segment range is not __TEXT")
    expect(code_limit == dataoff, f"{s.name}: signature covers {code_limit} bytes, not all {dataoff} before it")
    page = 1 << page_log2
    expect(n_code == (code_limit + page - 1) // page, f"{s.name}: {n_code} page hashes for {code_limit} bytes")
    expect(cd_length == hash_off + n_code * hash_size, f"{s.name}: code directory length")
    for i in range(n_code):
        want = blob[cd_off + hash_off + i * hash_size:cd_off + hash_off + (i + 1) * hash_size]
        got = hashlib.sha256(s.data[i * page:min((i + 1) * page, code_limit)]).digest()
        expect(got == want, f"{s.name}: page {i} (bytes {i * page:#x}..) does not match its hash")
    return n_code


def check(bundle, tbd):
    """Runs every check; returns the lines to print, raises Failure on the first fault."""
    lines = []
    executable, path = check_plist(bundle)
    lines.append(f"Info.plist parses: BNDL, executable Contents/MacOS/{executable}")
    data = open(path, "rb").read()
    slices = split_universal(data)
    lines.append(f"universal file of {len(data)} bytes: {', '.join(sorted(slices))}; no stray bytes")
    libsystem = libsystem_symbols(tbd)
    for name in sorted(slices):
        s = slices[name]
        expect(s.filetype == MH_BUNDLE, f"{name}: file type {s.filetype}, expected MH_BUNDLE")
        expect((s.cputype, s.cpusubtype & 0x00FFFFFF) == SLICES[name][:2], f"{name}: CPU type differs from the fat header")
        check_load_commands(s)
        check_exports(s)
        imports = check_binds(s, libsystem)
        pages = check_signature(s, executable)
        lines.append(f"{name}: MH_BUNDLE, macOS {version_text(SLICES[name][3])}+, loads only {LIBSYSTEM} "
                     f"({imports} symbols, all defined there), exports only {', '.join(sorted(ENTRY_POINTS))} "
                     f"(none weak), ad-hoc signature with {pages} valid page hashes")
    return lines


def damage(bundle, tbd):
    """Each change below must make the check fail; exit 1 when one does not."""
    executable, path = check_plist(bundle)
    data = open(path, "rb").read()
    slices = split_universal(data)
    offsets = {}
    for i in range(len(SLICES)):
        cputype, _, offset, _, _ = struct.unpack_from(">iiIII", data, 8 + 20 * i)
        offsets[[n for n, v in SLICES.items() if v[0] == cputype][0]] = offset
    cases = [("universal header: padding byte", 8 + 20 * len(SLICES) + 1)]
    for name, s in sorted(slices.items()):
        base = offsets[name]
        dataoff, datasize = struct.unpack_from("<II", s.data, s.command(LC_CODE_SIGNATURE)[1] + 8)
        cases += [
            (f"{name}: Mach-O header byte", base + 12),
            (f"{name}: a byte in the middle of the code", base + len(s.data) // 2),
            (f"{name}: last byte before the signature", base + dataoff - 1),
            (f"{name}: signature flags", base + dataoff + 24 + 15),
            (f"{name}: signature identifier", base + dataoff + 24 + 88),
            (f"{name}: a page hash", base + dataoff + datasize // 2),
            (f"{name}: last byte of the slice", base + len(s.data) - 1),
        ]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        copy = os.path.join(tmp, os.path.basename(bundle.rstrip("/")))
        shutil.copytree(bundle, copy)
        target = os.path.join(copy, "Contents", "MacOS", executable)
        for label, offset in cases:
            changed = bytearray(data)
            changed[offset] ^= 0x01
            with open(target, "wb") as f:
                f.write(changed)
            try:
                check(copy, tbd)
                print(f"NOT DETECTED: {label} (byte {offset:#x})")
                failed += 1
            except Failure as e:
                print(f"detected: {label} (byte {offset:#x}): {e}")
        with open(target, "wb") as f:
            f.write(data)
        with open(os.path.join(copy, "Contents", "Info.plist"), "ab") as f:
            f.write(b"<broken")
        try:
            check(copy, tbd)
            print("NOT DETECTED: Info.plist that does not parse")
            failed += 1
        except Failure as e:
            print(f"detected: Info.plist that does not parse: {e}")
    return failed


def main(argv):
    args = argv[1:]
    damage_mode = bool(args) and args[0] == "--damage"
    if damage_mode:
        args = args[1:]
    if len(args) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    bundle, tbd = args
    try:
        if damage_mode:
            check(bundle, tbd)  # the untouched bundle must pass first
            return 1 if damage(bundle, tbd) else 0
        for line in check(bundle, tbd):
            print(line)
    except Failure as e:
        print(f"{bundle}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
