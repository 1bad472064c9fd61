#!/usr/bin/env python3
"""Fails on a product string literal that holds a non-ASCII byte without being
a Windows-1252 literal ("..."_w), and on a source file that is not UTF-8.

Every text the module writes is Windows-1252; a plain literal written in a
UTF-8 source file would put UTF-8 bytes into those files. Comments, tests,
benchmarks, fuzz targets and the Qt front end (whose strings are UTF-8 on
purpose) are not checked.
"""
import os
import re
import sys

RACINE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
# Folders whose strings are product text. gui/ hands UTF-8 to Qt by design.
DOSSIERS = ["core", "dispatch", "exchange", "sesam", "cards", "invoicing",
            "teletrans", "history", "remote", "module", "platform", "tools",
            "logs", "dialogs"]
EXTENSIONS = (".cc", ".h", ".cpp")
# Files whose accented literals are printed on a terminal, so UTF-8 is right.
UTF8_VOULU = {
    "module/main.cc": "the --help text, read on a terminal and by help2man",
    "tools/qvmsg.cc": "its messages go to the terminal's standard error",
}


def litteraux(texte):
    """Yields (line, bytes, suffix) for each string literal of a C++ source."""
    i, n, ligne = 0, len(texte), 1
    while i < n:
        c = texte[i]
        if c == "\n":
            ligne += 1
            i += 1
        elif texte.startswith("//", i):
            j = texte.find("\n", i)
            i = n if j < 0 else j
        elif texte.startswith("/*", i):
            j = texte.find("*/", i + 2)
            j = n if j < 0 else j + 2
            ligne += texte.count("\n", i, j)
            i = j
        elif c == "'":
            # A digit separator (1'000) or a character literal.
            if i > 0 and texte[i - 1].isalnum() and not re.match(r"(?:u8|u|U|L)$", texte[max(0, i - 2):i]):
                i += 1
                continue
            j = i + 1
            while j < n and texte[j] != "'":
                j += 2 if texte[j] == "\\" else 1
            corps = texte[i + 1:j]
            if any(ord(ch) > 127 for ch in corps):
                yield ligne, corps, "char"
            i = j + 1
        elif c == '"':
            brut = re.search(r'(?:u8|u|U|L)?R$', texte[max(0, i - 3):i])
            if brut:
                m = re.match(r'"([^(\s]*)\(', texte[i:])
                fin = ")" + m.group(1) + '"'
                j = texte.find(fin, i)
                j = n if j < 0 else j
                corps = texte[i + len(m.group(0)):j]
                debut = ligne
                ligne += texte.count("\n", i, j)
                i = j + len(fin)
            else:
                j = i + 1
                while j < n and texte[j] != '"' and texte[j] != "\n":
                    j += 2 if texte[j] == "\\" else 1
                corps = texte[i + 1:j]
                debut = ligne
                i = j + 1
            m = re.match(r"[A-Za-z_][A-Za-z0-9_]*", texte[i:])
            suffixe = m.group(0) if m else ""
            yield debut, corps, suffixe
        else:
            i += 1


# Every source is UTF-8, so that "..."_w converts the same text everywhere.
SOURCES = DOSSIERS + ["tests", "bench", "fuzz", "gui", "scripts"]


def sources_hors_utf8():
    for dossier in SOURCES:
        for racine, _, fichiers in os.walk(os.path.join(RACINE, dossier)):
            for nom in sorted(fichiers):
                if not nom.endswith(EXTENSIONS + (".txt", ".sh", ".py")):
                    continue
                chemin = os.path.join(racine, nom)
                with open(chemin, "rb") as f:
                    try:
                        f.read().decode("utf-8")
                    except UnicodeDecodeError as e:
                        yield "%s: not UTF-8 (byte %d)" % (os.path.relpath(chemin, RACINE), e.start)


def main():
    hors_utf8 = list(sources_hors_utf8())
    fautes = []
    for dossier in DOSSIERS:
        base = os.path.join(RACINE, dossier)
        for racine, _, fichiers in os.walk(base):
            for nom in sorted(fichiers):
                if not nom.endswith(EXTENSIONS):
                    continue
                chemin = os.path.join(racine, nom)
                if os.path.relpath(chemin, RACINE) in UTF8_VOULU:
                    continue
                with open(chemin, encoding="utf-8", errors="surrogateescape") as f:
                    texte = f.read()
                for ligne, corps, suffixe in litteraux(texte):
                    if suffixe == "_w" or all(ord(ch) < 128 for ch in corps):
                        continue
                    fautes.append("%s:%d: non-ASCII literal without _w: \"%s\""
                                  % (os.path.relpath(chemin, RACINE), ligne, corps[:60]))
    for f in hors_utf8 + fautes:
        print(f)
    if fautes:
        print("%d literal(s) would write UTF-8 bytes into Windows-1252 text" % len(fautes))
    return 1 if hors_utf8 or fautes else 0


if __name__ == "__main__":
    sys.exit(main())
