#!/usr/bin/env python3
"""Compiles every ```cpp block of README.md against an installed velto tree, for one architecture.

usage: readme_snippets.py <arch> <install prefix> <README.md>

A block is compiled as its own C++17 source: its #include, using and namespace-alias lines first,
then its function definitions and declarations at namespace scope, and its other statements as the
body of one function. The names a block uses for the reader's own code (work(), run(), circle, ...)
are declared in a prelude with the standard headers; velto headers come only from the block.
"""
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

PRELUDE = """\
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <random>
#include <string>
#include <typeinfo>
#include <utility>
// The reader's own code, which the snippets call.
void work();
void load();
void run();
int run_step();
struct circle {};
struct square {};
bool collide(const circle&, const square&);
extern char out[];
extern char in[];
extern unsigned out_capacity;
extern unsigned in_len;
"""

STATEMENT_KEYWORDS = {"if", "for", "while", "do", "try", "catch", "return", "else", "switch"}
# A return type and a name: "int main", "void work", "std::string to_text".
DECLARATOR = re.compile(r"^[A-Za-z_][\w:<>,]*[\s*&]+[A-Za-z_][\w:]*\s*$")
PARAMETER = re.compile(r"^(const\s+)?[A-Za-z_][\w:<>,]*(\s*[*&]+\s*|\s+)[A-Za-z_]\w*(\[\])?$")


def blocks(readme):
    heading, block, start = "", None, 0
    for number, line in enumerate(open(readme, encoding="utf-8"), 1):
        if block is None:
            if line.startswith("#"):
                heading = line.strip("# \n")
            elif line.strip() == "```cpp":
                block, start = [], number + 1
        elif line.strip() == "```":
            yield heading, start, block
            block = None
        else:
            block.append(line.rstrip("\n"))


def code_only(text):
    """The text without comments and string or character literals."""
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"\"(\\.|[^\"\\])*\"|'(\\.|[^'\\])*'", "\"\"", text)


def at_namespace_scope(chunk):
    """Whether a chunk is a function definition or declaration (which cannot go into a body)."""
    code = code_only("\n".join(chunk)).strip()
    first = re.match(r"[A-Za-z_]\w*", code)
    if not first or first.group() in STATEMENT_KEYWORDS or "(" not in code:
        return False
    open_at = code.index("(")
    if not DECLARATOR.match(code[:open_at]):
        return False
    depth, close_at = 0, None
    for i in range(open_at, len(code)):
        depth += {"(": 1, ")": -1}.get(code[i], 0)
        if depth == 0:
            close_at = i
            break
    if close_at is None:
        return False
    rest = re.sub(r"^(\s|const\b|noexcept\b|override\b)*", "", code[close_at + 1:])
    if rest.startswith("{"):
        return True
    params = code[open_at + 1:close_at].strip()
    return rest.startswith(";") and (params == "" or all(PARAMETER.match(p.strip()) for p in params.split(",")))


def wrap(lines):
    head, top, body = [], [], []
    chunk, depth = [], 0
    for line in lines:
        stripped = line.strip()
        if not chunk and depth == 0 and (stripped.startswith("#") or re.match(r"(using|namespace)\s+\w+\s*=", stripped)):
            head.append(line)
            continue
        chunk.append(line)
        code = code_only(line)
        depth += code.count("{") + code.count("(") - code.count("}") - code.count(")")
        if depth == 0 and code.strip().endswith((";", "}")):
            (top if at_namespace_scope(chunk) else body).append("\n".join(chunk))
            chunk = []
    body += chunk
    return "\n".join([PRELUDE, *head, *top, "void readme_snippet_statements()", "{", *body, "}", ""])


def main():
    arch, prefix, readme = sys.argv[1:4]
    triple = {"x86_64": "x86_64-w64-mingw32", "i686": "i686-w64-mingw32"}[arch]
    include = os.path.join(prefix, "include")
    snippets = list(blocks(readme))

    def compile_one(snippet):
        heading, start, lines = snippet
        source = os.path.join(work, f"snippet_{start}.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(wrap(lines))
        run = subprocess.run([f"{triple}-g++-posix", "-std=c++17", "-fsyntax-only", f"-I{include}",
                              f"-I{include}/velto/bzip2", source], capture_output=True, text=True)
        return heading, start, run

    failures = 0
    with tempfile.TemporaryDirectory() as work, concurrent.futures.ThreadPoolExecutor(4) as pool:
        for heading, start, run in pool.map(compile_one, snippets):
            if run.returncode != 0:
                failures += 1
                print(f"FAIL {arch} README.md:{start} ({heading})\n{run.stderr.strip()}\n")
    print(f"{'ok  ' if failures == 0 else 'FAIL'} {arch}: {len(snippets)} README snippets, {failures} failed")
    return 1 if failures or not snippets else 0


if __name__ == "__main__":
    sys.exit(main())
