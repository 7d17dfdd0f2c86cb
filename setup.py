"""Builds the wheel of zolmi_film with the project's own CMake build.

The extension, the stand-in host library, the plug-in, zolmi-host and its
image writer are built by CMake and laid side by side in the package folder,
where the module finds the plug-in and the tool first (their run paths are
$ORIGIN). The version is the project's, from CMakeLists.txt.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\s*\S+\s+VERSION\s+([0-9.]+)", f.read())
    if found is None:
        raise RuntimeError("CMakeLists.txt names no project VERSION")
    return found.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(8, os.cpu_count() or 1)))
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DZOLMI_BUILD_TESTS=OFF",
                        "-DZOLMI_BUILD_BENCHMARKS=OFF", "-DZOLMI_BUILD_VERIFIERS=OFF",
                        f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        subprocess.run(["cmake", "--build", build, "-j", jobs, "--target", "zolmi_film_core",
                        "zolmi-host", "zolmi_image_writer"], check=True)
        package = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        os.makedirs(package, exist_ok=True)
        built = os.path.join(build, "python", "zolmi_film")
        cores = [f for f in os.listdir(built) if f.startswith("_core.") and f.endswith(".so")]
        if len(cores) != 1:
            raise RuntimeError(f"expected one built extension in {built}, found {cores}")
        shutil.copy2(os.path.join(built, cores[0]), self.get_ext_fullpath(ext.name))
        # The build names what lies beside the module: the host library by its
        # SONAME, the plug-in, zolmi-host and its image writer.
        with open(os.path.join(build, "python", "wheel-files.txt"), encoding="utf-8") as f:
            beside = [line.strip() for line in f if line.strip()]
        for name in beside:
            shutil.copy2(os.path.join(build, "bin", name), os.path.join(package, name))
        with open(os.path.join(package, "_layout.py"), "w", encoding="utf-8") as f:
            f.write("# A wheel: the plug-in and zolmi-host lie beside the package's files.\n"
                    'PLUGIN_FOLDER = ""\nTOOL_FOLDER = ""\n')


setup(
    version=project_version(),
    packages=["zolmi_film"],
    package_dir={"zolmi_film": "zolmi_film/zolmi_film"},
    package_data={"zolmi_film": ["__init__.pyi", "py.typed"]},
    ext_modules=[CMakeExtension("zolmi_film._core")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
