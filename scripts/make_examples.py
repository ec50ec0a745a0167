#!/usr/bin/env python3
"""Writes examples/indo_european.txt: a realistic 100-language input.

The tree follows the broad subgrouping of the Indo-European languages, with
branch lengths in hundredths; the distance matrix is the tree's path length
scaled to 0..1 plus lexical noise, rounded to two decimals. Deterministic.
Also writes examples/caterpillar.txt (the deepest possible tree over the
same 100 languages: every internal node holds one leaf and one internal
child), which measures the worst case of the path distances.
"""
import pathlib
import random

FAMILIES = {
    "Germanic": {
        "North": ["Icelandic", "Faroese", "Norwegian", "Swedish", "Danish", "Gutnish", "Elfdalian"],
        "West": ["English", "Scots", "Frisian", "Dutch", "Flemish", "Afrikaans", "German",
                 "Yiddish", "Luxembourg", "Swabian", "Bavarian", "LowSaxon"],
        "East": ["Gothic", "CrimGothic"],
    },
    "Romance": {
        "Iberian": ["Spanish", "Portuguese", "Galician", "Catalan", "Asturian", "Aragonese",
                    "Ladino"],
        "Gallic": ["French", "Occitan", "Walloon", "Picard", "Franprov"],
        "Italic": ["Italian", "Sicilian", "Neapolitan", "Corsican", "Sardinian", "Venetian",
                   "Lombard", "Friulian", "Ladinian", "Romansh"],
        "Eastern": ["Romanian", "Aromanian", "Istroroman"],
    },
    "Slavic": {
        "WestSl": ["Polish", "Czech", "Slovak", "Sorbian", "Kashubian", "Silesian"],
        "EastSl": ["Russian", "Ukrainian", "Belarusian", "Rusyn"],
        "SouthSl": ["Slovene", "Croatian", "Serbian", "Bosnian", "Bulgarian", "Macedonian",
                    "OChSlavon"],
    },
    "Baltic": {"Baltic": ["Lithuanian", "Latvian", "Latgalian", "OPrussian"]},
    "Celtic": {
        "Goidelic": ["Irish", "ScGaelic", "Manx"],
        "Brythonic": ["Welsh", "Breton", "Cornish"],
    },
    "Hellenic": {"Hellenic": ["Greek", "Tsakonian", "Pontic"]},
    "Albanian": {"Albanian": ["Tosk", "Gheg", "Arvanitika"]},
    "Armenian": {"Armenian": ["EArmenian", "WArmenian", "Hemshin"]},
    "IndoIran": {
        "Iranian": ["Persian", "Tajik", "Dari", "Pashto", "Kurdish", "Balochi", "Ossetian",
                    "Zazaki"],
        "IndoAryan": ["Hindi", "Urdu", "Bengali", "Punjabi", "Gujarati", "Marathi", "Nepali",
                      "Sinhala", "Sanskrit", "Domari"],
    },
}


def names():
    out = [n for fam in FAMILIES.values() for sub in fam.values() for n in sub]
    assert len(out) == 100 and len(set(out)) == 100, len(out)
    assert all(len(n) <= 10 for n in out)
    # No name may be a prefix of an earlier one, or the lookup would take the
    # earlier language.
    for i, a in enumerate(out):
        for b in out[:i]:
            assert not b.startswith(a), (a, b)
    return out


def length(rng, low, high):
    return rng.randint(low, high) / 100


def build_tree(rng):
    """Returns (newick, parent map, branch lengths) over nested families."""
    nodes = {}  # name -> (parent, length)
    counter = [0]

    def inner(parent, low, high):
        counter[0] += 1
        node = f"#{counter[0]}"
        nodes[node] = (parent, length(rng, low, high))
        return node

    def subtree(members, parent, depth):
        # Split a list of leaves into a random binary-ish tree.
        if len(members) == 1:
            nodes[members[0]] = (parent, length(rng, 5, 40))
            return f"{members[0]}:{nodes[members[0]][1]:.2f}"
        node = inner(parent, 2, 25)
        # Mostly binary splits, some three-way ones: the tool holds at most
        # 100 internal nodes.
        ways = min(len(members), rng.choice([2, 2, 3]))
        cuts = sorted(rng.sample(range(1, len(members)), ways - 1))
        groups = [members[a:b] for a, b in zip([0] + cuts, cuts + [len(members)])]
        inner_text = ",".join(subtree(g, node, depth + 1) for g in groups)
        return f"({inner_text}):{nodes[node][1]:.2f}"

    root = "#0"
    parts = []
    for fam in FAMILIES.values():
        fam_node = inner(root, 10, 60)
        sub_parts = []
        for sub in fam.values():
            members = list(sub)
            if len(fam) == 1:
                sub_parts.append(subtree(members, fam_node, 2))
            else:
                sub_node = inner(fam_node, 5, 40)
                inner_text = subtree(members, sub_node, 3)
                sub_parts.append(f"({inner_text}):{nodes[sub_node][1]:.2f}")
        parts.append(f"({','.join(sub_parts)}):{nodes[fam_node][1]:.2f}")
    return "(" + ",".join(parts) + ");", nodes


def path(nodes, a, b):
    def up(x):
        chain = []
        while x in nodes:
            chain.append(x)
            x = nodes[x][0]
        return chain
    ua, ub = up(a), up(b)
    common = set(ua) & set(ub)
    return sum(nodes[x][1] for x in ua if x not in common) + \
        sum(nodes[x][1] for x in ub if x not in common)


def stream(langs, matrix_rows, tree):
    lines = [f" {i:4d}   {name}" for i, name in enumerate(langs, 1)]
    # A full list of 100 names has no terminating record.
    lines += (["    0"] if len(langs) < 100 else []) + ["", "", ""]
    for i, row in enumerate(matrix_rows, 2):
        lines.append(f"{i:7d}" + "".join(f"{v:7.2f}" for v in row))
    lines.append("")
    # The tree in lines of exactly 1024 characters, the last one shorter.
    lines += [tree[k:k + 1024] for k in range(0, len(tree), 1024)]
    return ("\n".join(lines) + "\n").encode()


def main():
    rng = random.Random(1786)
    langs = names()
    tree, nodes = build_tree(rng)
    dist = {}
    top = max(path(nodes, a, b) for a in langs for b in langs if a != b)
    rows = []
    for i in range(1, len(langs)):
        row = []
        for j in range(i):
            d = path(nodes, langs[i], langs[j]) / top + rng.gauss(0, 0.04)
            row.append(min(max(round(d, 2), 0.01), 0.99))
        rows.append(row)
    here = pathlib.Path(__file__).resolve().parent.parent / "examples"
    (here / "indo_european.txt").write_bytes(stream(langs, rows, tree))

    # The caterpillar over the same languages and matrix.
    text = f"{langs[-1]}:0.35"
    for name in reversed(langs[:-1]):
        text = f"({name}:{length(rng, 5, 60):.2f},{text}):{length(rng, 1, 9):.2f}"
    (here / "caterpillar.txt").write_bytes(stream(langs, rows, text[:text.rfind(':')] + ";"))


if __name__ == "__main__":
    main()
