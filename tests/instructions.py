#!/usr/bin/env python3
"""Each x86 finder's code holds instructions only of the extensions its
choice asks the processor for, and the rest of the program only of the
baseline, read from the built program's disassembly: a target attribute
that grows, or vector code that reaches a function run everywhere, would
fault only on a processor without it.
Usage: instructions.py OBJDUMP PROGRAM"""
import re
import subprocess
import sys

objdump, program = sys.argv[1:3]

BASE = {"base", "xsave"}
# SSE and SSE2 are x86-64's baseline, not 32-bit x86's, where the three
# finders alone may take them (as "sse2").
# What each finder's choice asks for, by the demangled names of its code:
# the scanner, its classifier for the tests, their clones, and whatever
# of its instruction set's is left out of line. The first whose pattern
# matches a function holds it.
FINDERS = [
    ("avx512", re.compile(r"(scan|classify)_avx512|Avx512"),
     BASE | {"sse2", "avx", "avx2", "bmi1", "bmi2", "lzcnt",
             "avx512f", "avx512bw", "avx512vbmi"}),
    ("avx2", re.compile(r"(scan|classify)_avx2|Avx2"),
     BASE | {"sse2", "avx", "avx2", "bmi1", "bmi2", "lzcnt"}),
    ("sse2", re.compile(r"(scan|classify)_sse2|Sse2"), BASE | {"sse2"}),
]
# Where the disassembly must show the finder's own instruction set, so
# that a finder missing or compiled without it does not pass unseen.
MUST = {"avx512": {"avx512bw"}, "avx2": {"avx2"}}

SSE3 = set("addsubps addsubpd haddps haddpd hsubps hsubpd lddqu movddup "
           "movshdup movsldup fisttp".split())
SSSE3 = set("pshufb palignr pabsb pabsw pabsd phaddw phaddd phaddsw phsubw "
            "phsubd phsubsw pmaddubsw pmulhrsw psignb psignw psignd".split())
SSE41 = set("pblendvb pblendw blendps blendpd blendvps blendvpd dpps dppd "
            "extractps insertps movntdqa mpsadbw packusdw pcmpeqq pextrb "
            "pextrd pextrq phminposuw pinsrb pinsrd pinsrq pmaxsb pmaxsd "
            "pmaxud pmaxuw pminsb pminsd pminud pminuw pmuldq pmulld ptest "
            "roundps roundpd roundss roundsd".split())
SSE42 = set("pcmpgtq pcmpestri pcmpestrm pcmpistri pcmpistrm crc32".split())
# tzcnt is rep bsf, which a processor without BMI1 runs as bsf, with the
# same count of a value not zero: compilers emit it for any count there.
# lzcnt is no such thing: without it, it runs as bsr.
OTHER = {"tzcnt": "base", "lzcnt": "lzcnt", "popcnt": "popcnt",
         "andn": "bmi1", "bextr": "bmi1", "blsi": "bmi1", "blsmsk": "bmi1",
         "blsr": "bmi1", "bzhi": "bmi2", "mulx": "bmi2", "pdep": "bmi2",
         "pext": "bmi2", "rorx": "bmi2", "sarx": "bmi2", "shlx": "bmi2",
         "shrx": "bmi2", "movbe": "movbe", "adcx": "adx", "adox": "adx",
         "xgetbv": "xsave"}
# AVX-512's instructions of extensions beyond F, by name; the rest of
# its byte and word forms are BW's, found by pattern.
EVEX_NAMES = {
    "avx512vbmi": "vpermb vpermi2b vpermt2b vpmultishiftqb",
    "avx512vbmi2": "vpcompressb vpcompressw vpexpandb vpexpandw vpshldw "
                   "vpshldd vpshldq vpshrdw vpshrdd vpshrdq vpshldvw "
                   "vpshldvd vpshldvq vpshrdvw vpshrdvd vpshrdvq",
    "avx512bitalg": "vpopcntb vpopcntw vpshufbitqmb",
    "avx512vpopcntdq": "vpopcntd vpopcntq",
    "avx512cd": "vpconflictd vpconflictq vplzcntd vplzcntq "
                "vpbroadcastmb2q vpbroadcastmw2d",
    "avx512dq": "vpmullq vpmovd2m vpmovq2m vpmovm2d vpmovm2q "
                "vextracti64x2 vextractf64x2 vextracti32x8 vextractf32x8 "
                "vinserti64x2 vinsertf64x2 vinserti32x8 vinsertf32x8 "
                "vbroadcasti32x2 vbroadcastf32x2 vbroadcasti64x2 "
                "vbroadcastf64x2 vbroadcasti32x8 vbroadcastf32x8 vandps "
                "vandpd vandnps vandnpd vorps vorpd vxorps vxorpd "
                "vfpclassps vfpclasspd vfpclassss vfpclasssd vrangeps "
                "vrangepd vreduceps vreducepd vcvtqq2ps vcvtqq2pd "
                "vcvtuqq2ps vcvtuqq2pd vcvtps2qq vcvtpd2qq vcvtps2uqq "
                "vcvtpd2uqq vcvttps2qq vcvttpd2qq vcvttps2uqq vcvttpd2uqq",
    "avx512ifma": "vpmadd52luq vpmadd52huq",
    "avx512vnni": "vpdpbusd vpdpbusds vpdpwssd vpdpwssds",
    "avx512bw": "vmovdqu8 vmovdqu16 vpsadbw vdbpsadbw vpalignr vpslldq "
                "vpsrldq vpshufhw vpshuflw vpmaddubsw vpmaddwd vpacksswb "
                "vpackuswb vpackssdw vpackusdw vpunpcklbw vpunpckhbw "
                "vpunpcklwd vpunpckhwd vpmovwb vpmovswb vpmovuswb "
                "vpmovzxbw vpmovsxbw vpmovb2m vpmovw2m vpmovm2b vpmovm2w "
                "vpermw vpermi2w vpermt2w",
}
EVEX_EXT = {n: ext for ext, names in EVEX_NAMES.items()
            for n in names.split()}
EVEX_BW = re.compile(
    r"^vp(add|sub|adds|subs|addus|subus|cmpeq|cmpgt|cmp|cmpu|mins|minu|"
    r"maxs|maxu|abs|avg|sll|srl|sra|sllv|srlv|srav|mull|mulh|mulhu|mulhrs|"
    r"testm|testnm|blendm|broadcast|shuf|extr|insr)(b|w)$")
AVX2_NAMES = set("vinserti128 vextracti128 vperm2i128 vbroadcasti128 "
                 "vpblendd vpermq vpermd vpermps vpermpd vpmaskmovd "
                 "vpmaskmovq vpsllvd vpsllvq vpsrlvd vpsrlvq vpsravd "
                 "vpbroadcastb vpbroadcastw vpbroadcastd vpbroadcastq "
                 "vbroadcastss vbroadcastsd".split())
AVX_NOT_AVX2 = {"vptest", "vpermilps", "vpermilpd", "vperm2f128"}
PREFIXES = set("rep repz repnz repe repne lock notrack bnd data16 addr32 "
               "cs ds ss es fs gs {vex} {vex3} {evex}".split())
LEGACY = {0x66, 0x67, 0xf2, 0xf3, 0x2e, 0x3e, 0x26, 0x64, 0x65, 0x36, 0xf0}


def opcode(raw, wide):
    """The first byte after the legacy and REX prefixes."""
    for b in raw:
        if b in LEGACY or (wide and 0x40 <= b <= 0x4f):
            continue
        return b
    return None


def extensions(raw, text, wide):
    """The extensions an instruction needs, of its bytes and its text."""
    words = text.split()
    while words and words[0] in PREFIXES:
        words = words[1:]
    if not words:
        return {"base"}
    name = words[0]
    ops = " ".join(words[1:])
    first = opcode(raw, wide)
    if name in OTHER:
        return {OTHER[name]}
    if name in SSE3:
        return {"sse3"}
    if name in SSSE3:
        return {"ssse3"}
    if name in SSE41:
        return {"sse4.1"}
    if name in SSE42 or name.startswith("crc32"):
        return {"sse4.2"}
    if name.startswith("k") and "%k" in ops:
        # The mask instructions: words are F's, bytes DQ's, the wider BW's;
        # ktestw and kaddw are DQ's too.
        if name in ("ktestw", "kaddw") or name.endswith("b"):
            return {"avx512dq"}
        return {"avx512f"} if name.endswith("w") else {"avx512bw"}
    if not name.startswith("v"):
        if not wide and re.search(r"%x?mm", ops):
            return {"sse2"}
        return {"base"}
    if first == 0x62:
        ext = {EVEX_EXT.get(name) or ("avx512bw" if EVEX_BW.match(name)
                                      else "avx512f")}
        scalar = name in ("vmovd", "vmovq") or re.match(
            r"^v(p?extr|p?insr|.*s[sd]$)", name) is not None
        if "%zmm" not in ops and not scalar:
            ext.add("avx512vl")
        return ext
    if re.match(r"^vf(n?m(add|sub)|maddsub|msubadd)", name):
        return {"fma"}
    if name in ("vcvtph2ps", "vcvtps2ph"):
        return {"f16c"}
    if name.startswith("vpdp"):
        return {"avxvnni"}
    if name in AVX2_NAMES or "gather" in name or (
            "%ymm" in ops and name.startswith("vp") and
            name not in AVX_NOT_AVX2):
        return {"avx2"}
    return {"avx"}


def main():
    p = subprocess.run([objdump, "-d", "-C", "--insn-width=15", program],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=10)
    if p.returncode != 0:
        print(p.stderr.decode(errors="replace"))
        return 1
    listing = p.stdout.decode(errors="replace")
    # REX prefixes are 64-bit code's alone.
    wide = "file format elf64" in listing[:500]
    where = None
    allowed = BASE
    seen = {f: set() for f, _, _ in FINDERS}
    bad = {}
    for line in listing.splitlines():
        m = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if m:
            where = m.group(1)
            finder = next((f for f, pat, _ in FINDERS if pat.search(where)),
                          None)
            allowed = next((a for f, _, a in FINDERS if f == finder), BASE)
            continue
        parts = line.split("\t")
        if where is None or len(parts) < 3 or not parts[0].endswith(":"):
            continue
        raw = bytes(int(b, 16) for b in parts[1].split())
        text = parts[2].split("#")[0].strip()
        ext = extensions(raw, text, wide)
        if finder is not None:
            seen[finder] |= ext
        for e in ext - allowed:
            bad.setdefault((where, e), text)
    failures = ["%s holds %s: %s" % (w, e, t) for (w, e), t in bad.items()]
    must = dict(MUST, sse2=set() if wide else {"sse2"})
    for f, _, _ in FINDERS:
        if not seen[f]:
            failures.append("no code of the %s finder found" % f)
        for e in must.get(f, set()) - seen[f]:
            failures.append("the %s finder holds no %s" % (f, e))
    for f in failures:
        print("FAIL " + f)
    print("%s: %s" % (program, "failed" if failures else "passed"))
    return 1 if failures else 0


sys.exit(main())
