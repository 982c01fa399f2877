"""The README's two examples of the library, run as written: the C++ program built against a
scratch install of this build, and the Python one in a scratch virtual environment that pip
installs the package into. Both run in a scratch folder laid out as the checkout is, its
build folder this build."""

import json
import os
import re
import subprocess

import pytest

from conftest import MESH_BIN, ROOT

BUILD = os.environ.get("POLYWIND_BUILD_DIR", os.path.join(ROOT, "build"))


def section(title):
    """The fenced blocks of the README's section of this title: (language, text) in order."""
    with open(os.path.join(ROOT, "README.md")) as f:
        text = f.read()
    start = text.index("\n### %s\n" % title)
    later = re.search(r"\n##", text[start + 1:])
    end = start + 1 + later.start() if later else len(text)
    return re.findall(r"```(\w*)\n(.*?)```", text[start:end], re.S)


@pytest.fixture(scope="module")
def checkout(tmp_path_factory):
    """A folder that looks like the checkout, with this build as its build/."""
    at = tmp_path_factory.mktemp("checkout")
    for name in os.listdir(ROOT):
        if not name.startswith("build") and not name.startswith("."):
            os.symlink(os.path.join(ROOT, name), at / name)
    os.symlink(BUILD, at / "build")
    return at


def run_lines(block, cwd, env=None):
    """Each line of a shell block in turn; the output of the last."""
    lines = [line for line in block.splitlines() if line.strip()]
    for line in lines:
        r = subprocess.run(["bash", "-c", line], cwd=cwd, env=env, capture_output=True,
                           text=True)
        assert r.returncode == 0, "%s\n%s%s" % (line, r.stdout[-3000:], r.stderr[-3000:])
    return r.stdout


def test_the_cpp_example_builds_against_the_install_and_runs(checkout):
    blocks = section("From C++")
    assert [b[0] for b in blocks] == ["sh", "", "cmake", "cpp"]
    shell, output, cmake, cpp = (b[1] for b in blocks)
    consumer = os.path.join(ROOT, "examples", "consumer")
    with open(os.path.join(consumer, "CMakeLists.txt")) as f:
        assert cmake == f.read()
    with open(os.path.join(consumer, "fix_winding.cpp")) as f:
        assert cpp == f.read()
    assert run_lines(shell, checkout) == output
    # The install holds the face's headers alone, and the package for find_package.
    prefix = checkout / "build-prefix"
    assert sorted(os.listdir(prefix / "include")) == ["polywind"]
    assert sorted(os.listdir(prefix / "include" / "polywind")) == [
        "check.h", "mesh.h", "orient.h", "polywind.h", "version.h"]
    assert os.path.exists(prefix / "lib" / "cmake" / "polywind" / "polywindConfig.cmake")


def test_the_python_example_runs_in_a_virtual_environment(checkout):
    blocks = section("From Python")
    assert [b[0] for b in blocks] == ["sh", "python", ""]
    shell, example, output = (b[1] for b in blocks)
    (checkout / "example.py").write_text(example)
    # pip takes the module from this build rather than building it again.
    env = dict(os.environ, POLYWIND_BUILD_DIR=BUILD)
    env.pop("PYTHONPATH", None)
    assert run_lines(shell, checkout, env) == output
    venv_python = str(checkout / "build-venv" / "bin" / "python")
    where = subprocess.run([venv_python, "-c", "import polywind; print(polywind.__file__)"],
                           capture_output=True, text=True, env=env, check=True).stdout
    assert where.startswith(str(checkout / "build-venv"))
    # The installed package gives the command line's report on the bundled examples.
    for name in sorted(os.listdir(os.path.join(ROOT, "examples"))):
        path = os.path.join(ROOT, "examples", name)
        if not name.endswith(".txt"):
            continue
        ours = subprocess.run(
            [venv_python, "-c", "import json, sys, polywind; "
             "print(json.dumps(polywind.check(polywind.read(sys.argv[1]))))", path],
            capture_output=True, text=True, env=env, check=True).stdout
        theirs = subprocess.run([MESH_BIN, "check", "--json", path], capture_output=True,
                                text=True).stdout
        assert json.loads(ours) == json.loads(theirs), name
