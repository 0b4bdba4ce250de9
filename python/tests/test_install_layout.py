"""Where `cmake --install` puts the module for each kind of prefix (python/cmake/site_dir.py,
run by the install step): docs/python.md promises these directories."""
import importlib.util
import os
import sys

import pytest

SCRIPT = os.path.join(os.path.dirname(__file__), os.pardir, "cmake", "site_dir.py")
location = importlib.util.spec_from_file_location("site_dir", SCRIPT)
site_dir = importlib.util.module_from_spec(location)
location.loader.exec_module(site_dir)

VERSION = "python%d.%d" % sys.version_info[:2]
DEBIAN = sys.executable == "/usr/bin/python3" and os.path.isdir("/usr/lib/python3/dist-packages")


@pytest.mark.skipif(not DEBIAN, reason="Debian's own interpreter and layout")
@pytest.mark.parametrize("prefix, directory", [
    ("/usr", "lib/python3/dist-packages"),
    ("/usr/local", f"lib/{VERSION}/dist-packages"),
])
def test_debian_prefixes_use_the_interpreters_own_directories(prefix, directory):
    assert site_dir.site_dir(prefix) == directory
    assert os.path.join(prefix, directory) in sys.path


@pytest.mark.parametrize("prefix", ["/opt/orvalis", "/tmp/some prefix", "relative/prefix"])
def test_any_other_prefix_uses_site_packages(prefix):
    assert site_dir.site_dir(prefix) == f"lib/{VERSION}/site-packages"
