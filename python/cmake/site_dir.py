"""Prints the package directory, relative to the install prefix given as argument, in which
the running interpreter finds modules installed under that prefix."""
import os
import site
import sys
import sysconfig


def site_dir(prefix):
    prefix = os.path.abspath(prefix)
    for directory in site.getsitepackages():
        relative = os.path.relpath(os.path.abspath(directory), prefix)
        if relative.split(os.sep)[0] == "lib":
            return relative
    platlib = sysconfig.get_path("platlib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    return os.path.relpath(platlib, prefix)


if __name__ == "__main__":
    print(site_dir(sys.argv[1]))
