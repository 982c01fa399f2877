"""The Python package polywind, for pip: pip install --no-build-isolation .

The compiled part is built by the project's CMake build (Release, without the tests) in
build-python/cmake, for the interpreter pip runs; POLYWIND_BUILD_DIR names a build folder of
the project to take it from instead, built there for the same interpreter (nothing is
configured again; the package is staged in its pip/ folder, so that the checkout stays as it
is). Needs CMake, a C++20 compiler, pybind11 and NumPy (scripts/deps).
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
STAGE = (os.path.join(os.environ["POLYWIND_BUILD_DIR"], "pip")
         if os.environ.get("POLYWIND_BUILD_DIR") else os.path.join(ROOT, "build-python"))


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(polywind VERSION ([0-9.]+)", f.read()).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("POLYWIND_BUILD_DIR")
        if not build:
            build = os.path.join(STAGE, "cmake")
            subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                            "-DPOLYWIND_TESTS=OFF", "-DPOLYWIND_PYTHON=ON",
                            "-DPython_EXECUTABLE=" + sys.executable], check=True)
        jobs = str(min(os.cpu_count() or 2, 8))
        subprocess.run(["cmake", "--build", build, "--target", "polywind_python", "-j", jobs],
                       check=True)
        built = os.path.join(build, "python", "polywind", os.path.basename(
            self.get_ext_filename(ext.name.split(".")[-1])))
        if not os.path.exists(built):
            sys.exit("%s was not built: is %s built for %s?" % (built, build, sys.executable))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


setup(
    name="polywind",
    version=version(),
    description="Check and orient triangle meshes; read and write STL, OBJ, PLY and OFF",
    python_requires=">=3.8",
    install_requires=["numpy"],
    package_dir={"": "src/python"},
    packages=["polywind"],
    package_data={"polywind": ["py.typed", "*.pyi"]},
    ext_modules=[Extension("polywind._polywind", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": STAGE}, "egg_info": {"egg_base": STAGE}},
    zip_safe=False,
)
