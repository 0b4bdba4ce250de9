# Installs the build tree into a fresh prefix, then builds and runs the consumer program against
# it twice: through find_package(Orvalis) and through `pkg-config --cflags --libs orvalis`; runs
# the installed command-line tracker and imports the installed Python module from where the
# module page (docs/python.md) says it is.
#
# Variables: BUILD_DIR (the build tree), WORK_DIR (scratch), CONSUMER_DIR (this directory),
# CXX (compiler), EXTRA_FLAGS (compile and link flags the library itself was built with);
# TRACK_TOOL, the file name of orvalis_track, REMOTE_TOOL, that of orvalis_remote, and PYTHON,
# the interpreter of the Python module, when those were built.

foreach(var BUILD_DIR WORK_DIR CONSUMER_DIR CXX)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunConsumerTest.cmake needs -D${var}=...")
  endif()
endforeach()
separate_arguments(extra_flags UNIX_COMMAND "${EXTRA_FLAGS}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    string(JOIN " " line ${ARGN})
    message(FATAL_ERROR "failed (${result}): ${line}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# CMake package.
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build
  -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
  "-DCMAKE_CXX_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/orvalis_consumer)
if(REMOTE_TOOL)
  run(${WORK_DIR}/cmake-build/orvalis_remote_consumer)
endif()

# pkg-config: the .pc file sits under the library directory, wherever GNUInstallDirs put it.
file(GLOB_RECURSE pc_files ${prefix}/*/orvalis.pc)
list(LENGTH pc_files pc_count)
if(NOT pc_count EQUAL 1)
  message(FATAL_ERROR "expected one installed orvalis.pc, found: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
get_filename_component(lib_dir ${pc_dir} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags --libs orvalis
  OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config --cflags --libs orvalis failed")
endif()
message(STATUS "pkg-config flags: ${pc_flags}")
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${CXX} -std=c++17 ${extra_flags} ${CONSUMER_DIR}/main.cpp -o ${WORK_DIR}/pkg-config-consumer ${pc_flags})
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib_dir} ${WORK_DIR}/pkg-config-consumer)

# The command-line tracker goes to bin/ (a shared build's libraries are found as the pkg-config
# consumer's are, installed programs carry no run path).
if(TRACK_TOOL)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${lib_dir} ${prefix}/bin/${TRACK_TOOL} --help
    OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT help MATCHES "--at")
    message(FATAL_ERROR "installed bin/${TRACK_TOOL} --help failed (${result})")
  endif()
endif()

# The programs are found on PATH once <prefix>/bin is on it, as the README's install section
# says; the licence and the documentation --help points to are installed beside them.
if(REMOTE_TOOL)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${prefix}/bin:$ENV{PATH}" LD_LIBRARY_PATH=${lib_dir}
    sh -c "command -v ${REMOTE_TOOL} && ${REMOTE_TOOL} --help" OUTPUT_VARIABLE help RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT help MATCHES "^${prefix}/bin/${REMOTE_TOOL}\n.*capture")
    message(FATAL_ERROR "${REMOTE_TOOL} is not found on PATH=${prefix}/bin (${result}): ${help}")
  endif()
endif()
foreach(doc share/doc/orvalis/copyright share/doc/orvalis/README.md share/doc/orvalis/docs/track-tool.md)
  if(NOT EXISTS ${prefix}/${doc})
    message(FATAL_ERROR "not installed: ${doc}")
  endif()
endforeach()

# The Python module: under a prefix of its own, lib/python3.X/site-packages, found through
# PYTHONPATH.
if(PYTHON)
  execute_process(COMMAND ${PYTHON} -c "import sys; print('python%d.%d' % sys.version_info[:2])"
    OUTPUT_VARIABLE python_version OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(site ${prefix}/lib/${python_version}/site-packages)
  file(GLOB_RECURSE modules ${prefix}/orvalis*.so)
  if(NOT modules MATCHES "^${site}/orvalis[^/]*\\.so$")
    message(FATAL_ERROR "expected the Python module alone in ${site}, found: ${modules}")
  endif()
  run(${CMAKE_COMMAND} -E env PYTHONPATH=${site} LD_LIBRARY_PATH=${lib_dir} ${PYTHON} -c
    "import orvalis; assert orvalis.__file__.startswith('${site}/'), orvalis.__file__; orvalis.CvTracker()")
endif()
