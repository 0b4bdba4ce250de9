# `cpack -G DEB` in a built tree: one Debian package of everything `cmake --install` installs
# (libraries, headers, CMake and pkg-config files, the command-line tools, the remote-control
# library, the GStreamer plugin and the Python module when they are built, the licence as
# /usr/share/doc/orvalis/copyright and the documentation beside it), under /usr. The install step runs with the prefix /usr and DESTDIR set, so that the Python
# module goes to Debian's lib/python3/dist-packages.
set(CPACK_PACKAGE_NAME orvalis)
set(CPACK_PACKAGE_VENDOR "Orvalis")
set(CPACK_PACKAGE_CONTACT "Orvalis developers <orvalis-dev@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The description names what this build holds: the optional parts are there only when built.
set(orvalis_package_parts "C++17 library for single-object video tracking and its OpenCV bridge")
if(TARGET orvalis_track)
  string(APPEND orvalis_package_parts ", the command-line tracker orvalis_track")
endif()
if(TARGET orvalis_remote_control)
  string(APPEND orvalis_package_parts ", the UDP remote control (library and orvalis_remote)")
endif()
if(TARGET gstorvalis)
  string(APPEND orvalis_package_parts ", the GStreamer element orvalistrack")
endif()
if(TARGET orvalis_python)
  string(APPEND orvalis_package_parts ", the Python module orvalis")
endif()
if(ORVALIS_FFT STREQUAL "fftw")
  set(orvalis_package_licence "Built on FFTW, so bound by FFTW's GPL; the sources are MIT-licensed.")
else()
  set(orvalis_package_licence "MIT licence.")
endif()
set(CPACK_PACKAGE_DESCRIPTION "${orvalis_package_parts}; with its documentation. ${orvalis_package_licence}")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
# gzip: a fraction of xz's compression time for a package that is built and installed in CI.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
# The run-time libraries of the tools and the module come from dpkg-shlibdeps; the CMake package
# needs OpenCV's CMake files (libopencv-dev) and libsodium's pkg-config file, and the module its interpreter's ABI and numpy.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(orvalis_deb_depends "libopencv-dev (>= 4.6)")
if(TARGET orvalis_remote_control)
  # Orvalis::remote_control is static and links libsodium, which the CMake package finds.
  string(APPEND orvalis_deb_depends ", libsodium-dev")
endif()
if(ORVALIS_PYTHON_VERSION)
  string(REPLACE "." ";" python_version "${ORVALIS_PYTHON_VERSION}")
  list(GET python_version 0 python_major)
  list(GET python_version 1 python_minor)
  math(EXPR python_next_minor "${python_minor} + 1")
  string(APPEND orvalis_deb_depends ", python3 (>= ${ORVALIS_PYTHON_VERSION}), "
    "python3 (<< ${python_major}.${python_next_minor}), python3-numpy")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${orvalis_deb_depends}")
include(CPack)
