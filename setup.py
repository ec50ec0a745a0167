"""Builds treeagree._treeagree from the repository's C++ sources, offline:

    pip install --no-build-isolation .

with Debian's python3-pybind11, python3-setuptools and python3-numpy (see
python/README.md). CMake builds the same module beside the executables.
"""

import os
import re
from glob import glob
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

root = Path(__file__).resolve().parent
# The project's one version, from its CMakeLists.txt.
version = re.search(r"project\(treeagree VERSION ([0-9.]+)", (root / "CMakeLists.txt").read_text())[1]
# TREEAGREE_BUILD_JOBS=N compiles N sources at a time.
ParallelCompile("TREEAGREE_BUILD_JOBS", default=4).install()


def sources(pattern):
    # Relative to the repository, where pip runs the build: setuptools takes
    # no absolute source paths.
    found = sorted(glob(pattern))
    return [p for p in found if not p.endswith(("_test.cc", "_reference.cc", "/main.cc"))]


native = sources("src/*/*.cc") + sources("lib/readers/*.cc") + sources("lib/engine/*.cc")
native += sources("lib/cli/*.cc") + sources("lib/binding/*.cc") + sources("tools/stats/*.cc")

setup(
    version=version,
    ext_modules=[
        Pybind11Extension(
            "treeagree._treeagree",
            ["python/module.cc"] + native,
            include_dirs=["src", "lib", "tools/stats"],
            define_macros=[("TREEAGREE_VERSION", f'"{version}"')],
            # The same arithmetic as the executables: no fused multiply-add,
            # no reassociation.
            extra_compile_args=["-O2", "-ffp-contract=off", "-fno-fast-math"],
            extra_link_args=["-pthread"],
            cxx_std=20,
        )
    ],
    cmdclass={"build_ext": build_ext},
)
