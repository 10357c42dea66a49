#!/usr/bin/env python3
"""Checks the translations of po/: every LANG.po compiles with msgfmt --check,
has no fuzzy entry, names its language, and keeps in each translation the
placeholders (%1 ... %9) of its English text. With --complete, also every
message of the template is translated. (The mnemonics: scripts/check-mnemonics.)

  check_catalogs.py PO_DIR [--complete]
"""
import glob
import os
import re
import subprocess
import sys

PLACEHOLDER = re.compile(r"%[1-9]")


def unquote(s):
    out, i = [], 0
    s = s[1:-1]
    escapes = {"n": "\n", "t": "\t", '"': '"', "\\": "\\"}
    while i < len(s):
        if s[i] == "\\" and i + 1 < len(s):
            out.append(escapes.get(s[i + 1], s[i + 1]))
            i += 2
        else:
            out.append(s[i])
            i += 1
    return "".join(out)


def entries(path):
    """The entries of a PO file: dicts with flags, msgctxt, msgid, msgid_plural,
    msgstr (a list: one form, or every plural form); obsolete ones left out."""
    result, cur, field = [], None, None

    def finish():
        if cur is not None and "msgid" in cur:
            result.append(cur)

    with open(path, encoding="utf-8") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if line.startswith("#~"):
                continue
            if line.startswith("#,"):
                if cur is not None and "msgid" in cur:
                    finish()
                    cur = None
                cur = cur or {"flags": set(), "msgstr": []}
                cur["flags"].update(x.strip() for x in line[2:].split(","))
                continue
            if line.startswith("#") or not line.strip():
                if not line.strip() and cur is not None and "msgid" in cur:
                    finish()
                    cur = None
                continue
            m = re.match(r'^(msgctxt|msgid_plural|msgid|msgstr(?:\[(\d+)\])?)\s+(".*")$', line)
            if m:
                key = m.group(1)
                if key in ("msgctxt", "msgid") and cur is not None and "msgid" in cur:
                    finish()
                    cur = None
                cur = cur or {"flags": set(), "msgstr": []}
                if key.startswith("msgstr"):
                    cur["msgstr"].append(unquote(m.group(3)))
                    field = ("msgstr", len(cur["msgstr"]) - 1)
                else:
                    cur[key] = unquote(m.group(3))
                    field = (key, None)
            elif line.startswith('"') and cur is not None and field is not None:
                if field[0] == "msgstr":
                    cur["msgstr"][field[1]] += unquote(line)
                else:
                    cur[field[0]] += unquote(line)
    finish()
    return result


def main():
    po_dir = sys.argv[1]
    complete = "--complete" in sys.argv[2:]
    template = {(e.get("msgctxt"), e["msgid"]) for e in entries(os.path.join(po_dir, "korvelin.pot"))}
    template.discard((None, ""))
    problems = []
    catalogs = sorted(glob.glob(os.path.join(po_dir, "*.po")))
    for po in catalogs:
        lang = os.path.basename(po)[:-3]
        say = lambda text: problems.append(f"{os.path.relpath(po)}: {text}")
        run = subprocess.run(["msgfmt", "--check", "-o", os.devnull, po], capture_output=True, text=True)
        if run.returncode != 0:
            say("msgfmt --check fails:\n" + run.stderr.strip())
            continue
        translated = {}
        for e in entries(po):
            key = (e.get("msgctxt"), e["msgid"])
            if e["msgid"] == "":
                if f"Language: {lang}\n" not in "".join(e["msgstr"]):
                    say(f'the header does not say "Language: {lang}"')
                continue
            where = f'"{e["msgid"]}"' + (f' (context "{e["msgctxt"]}")' if e.get("msgctxt") else "")
            if "fuzzy" in e["flags"]:
                say(f"{where} is marked fuzzy")
            forms = [s for s in e["msgstr"] if s]
            if not forms:
                continue
            translated[key] = forms[0]
            english = [e["msgid"]] + ([e["msgid_plural"]] if "msgid_plural" in e else [])
            wanted = set().union(*(set(PLACEHOLDER.findall(t)) for t in english))
            for form in forms:
                have = set(PLACEHOLDER.findall(form))
                # A singular form may leave out the count (%1) that English writes.
                if have != wanted and not ("msgid_plural" in e and have | {"%1"} == wanted):
                    say(f"{where}: the translation has {sorted(have)}, the English {sorted(wanted)}")
        if complete:
            missing = sorted((t for t in template if t not in translated), key=lambda t: (t[0] or "", t[1]))
            for ctx, msgid in missing[:20]:
                say(f'"{msgid}" is not translated' + (f' (context "{ctx}")' if ctx else ""))
            if len(missing) > 20:
                say(f"and {len(missing) - 20} more are not translated")
    problems = list(dict.fromkeys(problems))
    for p in problems:
        print("FAIL:", p)
    print(f"{len(catalogs)} catalogs checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
