# Builds programs outside the tree against the library and runs them.
#
# MODE=install installs the build into a fresh prefix and builds them against that, once through
# the CMake package (with the guide's CMakeLists.txt; without optimisation and again at -O2) and
# once through pkg-config, with warnings as errors. Every link passes --as-needed, so that a
# program naming no symbol of the model library, directly or through a library in between, shows
# whether the library stays linked. It also checks that every header sits under one include
# folder, compiles alone without warnings (-Wshadow and -Wconversion among them) and stops with an
# error naming C++20 under C++17, that linking the package compiles nothing of the library's into
# the consumer, that the headers' version is the library's and the package's, that the sample
# project in examples/ builds against the install as it stands (at both levels) and its program
# runs, and that a program built with the address sanitizer against the install exits cleanly
# under its leak check.
#
# MODE=subdirectory adds the source tree to a project with add_subdirectory, as FetchContent
# does, where GoogleTest and Google Benchmark cannot be found and the project sets no C++
# standard: the library alone must configure and build, and bring C++20 to its users.
#
#   cmake -DMODE=... -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCXX=... -DGENERATOR=...
#         -DPYTHON=... [-DCXX_FLAGS=...] -P run.cmake
foreach(var MODE BUILD_DIR SOURCE_DIR WORK_DIR CXX GENERATOR PYTHON)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "run.cmake needs -D${var}=...")
  endif()
endforeach()
separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "${what} failed (${failed}):\n${ARGN}\n${out}")
  endif()
  message(STATUS "${what}: ok")
  if(out MATCHES "[^ \n]")
    message("${out}")
  endif()
endfunction()

set(prefix ${WORK_DIR}/prefix)
set(consumer ${WORK_DIR}/consumer)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${consumer})
file(COPY ${SOURCE_DIR}/tests/install/app.cpp ${SOURCE_DIR}/tests/install/unnamed.cpp DESTINATION ${consumer})

if(MODE STREQUAL "subdirectory")
  file(WRITE ${consumer}/CMakeLists.txt "cmake_minimum_required(VERSION 3.20)
project(consumer LANGUAGES CXX)
add_subdirectory(\"${SOURCE_DIR}\" mlag-model)
foreach(option TESTS BENCHMARKS FUZZ DEMO)
  if(MLAG_BUILD_\${option})
    message(FATAL_ERROR \"MLAG_BUILD_\${option} is on in a project added with add_subdirectory\")
  endif()
endforeach()
add_executable(app app.cpp)
target_link_libraries(app PRIVATE MlagModel::mlag)
add_executable(unnamed unnamed.cpp)
target_link_libraries(unnamed PRIVATE MlagModel::mlag)
")
  run("configure with add_subdirectory" ${CMAKE_COMMAND} -S ${consumer} -B ${consumer}/build -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
      "-DCMAKE_EXE_LINKER_FLAGS=-Wl,--as-needed")
  run("build with add_subdirectory" ${CMAKE_COMMAND} --build ${consumer}/build -j 4)
  run("run app (add_subdirectory)" ${consumer}/build/app)
  run("run unnamed (add_subdirectory)" ${consumer}/build/unnamed)
  return()
endif()

run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Every header sits under one folder of the include directory, and nothing else there.
file(GLOB include_entries RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT include_entries STREQUAL "mlag-model")
  message(FATAL_ERROR "the include directory holds ${include_entries}, not mlag-model alone")
endif()
set(include_root ${prefix}/include/mlag-model)
file(GLOB_RECURSE headers RELATIVE ${include_root} ${include_root}/*.h)
list(LENGTH headers count)
if(count LESS 30)
  message(FATAL_ERROR "only ${count} headers were installed: ${headers}")
endif()

# Warnings a consumer may build with: the usual ones as errors, clang's warning for global
# constructors too (nothing of the library's is compiled into the consumer); each header alone
# also with -Wshadow and -Wconversion.
execute_process(COMMAND ${CXX} --version OUTPUT_VARIABLE cxx_version)
set(strict "-Wall -Wextra -Werror")
if(cxx_version MATCHES "clang")
  string(APPEND strict " -Wglobal-constructors")
endif()
set(header_flags "-Wshadow -Wconversion")

# Each header, included with C++17, stops at once with the error that names C++20.
file(MAKE_DIRECTORY ${WORK_DIR}/cxx17)
foreach(header ${headers})
  file(WRITE ${WORK_DIR}/cxx17/header.cpp "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only -I${include_root} ${WORK_DIR}/cxx17/header.cpp
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX MATCHALL "[^\n]*error: [^\n]*" errors "${out}")
  list(GET errors 0 first)
  list(LENGTH errors count)
  if(NOT failed OR NOT first MATCHES "needs C\\+\\+20" OR count GREATER 2)
    message(FATAL_ERROR "${header} with -std=c++17 does not stop at the error that names C++20:\n${out}")
  endif()
endforeach()
message(STATUS "every header with -std=c++17 stops at the error that names C++20: ok")

# The consumer: the guide's CMakeLists.txt, which builds app.cpp, and beside it a program that
# names no symbol of the model library, one that links it only through a library in between, the
# guide's C++ blocks and one source for each installed header, alone.
set(guide ${WORK_DIR}/guide)
run("the guide's code blocks" ${PYTHON} ${SOURCE_DIR}/tests/guide/snippets.py ${SOURCE_DIR}/docs/using.md ${guide})
file(GLOB snippets RELATIVE ${guide} ${guide}/snippet-*.cpp)
foreach(snippet ${snippets})
  file(COPY ${guide}/${snippet} DESTINATION ${consumer})
endforeach()
file(COPY ${SOURCE_DIR}/tests/install/middle.cpp ${SOURCE_DIR}/tests/install/through_middle.cpp
     ${SOURCE_DIR}/tests/install/counted.cpp DESTINATION ${consumer})
set(header_sources "")
set(index 0)
foreach(header ${headers})
  math(EXPR index "${index} + 1")
  file(WRITE ${consumer}/header-${index}.cpp "#include \"${header}\"\n")
  list(APPEND header_sources header-${index}.cpp)
endforeach()
file(READ ${guide}/CMakeLists.txt lists)
string(APPEND lists "
target_compile_definitions(app PRIVATE \"PACKAGE_VERSION=\\\"\${MlagModel_VERSION}\\\"\")
add_executable(unnamed unnamed.cpp)
target_link_libraries(unnamed PRIVATE MlagModel::mlag)
add_library(middle SHARED middle.cpp)
target_link_libraries(middle PRIVATE MlagModel::mlag)
add_executable(through_middle through_middle.cpp)
target_link_libraries(through_middle PRIVATE middle)
add_executable(counted counted.cpp)
target_link_libraries(counted PRIVATE MlagModel::mlag)
add_library(snippets OBJECT ${snippets})
target_link_libraries(snippets PRIVATE MlagModel::mlag)
add_library(headers OBJECT ${header_sources})
target_link_libraries(headers PRIVATE MlagModel::mlag)
target_compile_options(headers PRIVATE ${header_flags})
# The package's include root as an ordinary one, not a system one, so that its headers' warnings show.
set_target_properties(headers snippets app counted PROPERTIES NO_SYSTEM_FROM_IMPORTED ON)
")
file(WRITE ${consumer}/CMakeLists.txt "${lists}")

# The consumer and the sample project, each built twice: without optimisation, and at -O2, where
# the compiler follows the headers' inline code further and warns of what it finds there.
foreach(level "" "-O2")
  set(build ${consumer}/build${level})
  set(example ${WORK_DIR}/example${level})
  set(at "")
  if(level)
    set(at " at ${level}")
  endif()
  run("configure with find_package${at}" ${CMAKE_COMMAND} -S ${consumer} -B ${build} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS} ${strict} ${level}"
      "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS} -Wl,--as-needed" "-DCMAKE_SHARED_LINKER_FLAGS=${CXX_FLAGS} -Wl,--as-needed"
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  run("build with find_package${at}" ${CMAKE_COMMAND} --build ${build} -j 4)
  # Linking the package compiles nothing but the consumer's own sources.
  file(READ ${build}/compile_commands.json commands)
  string(REGEX MATCHALL "\"file\": \"[^\"]*\"" compiled "${commands}")
  foreach(entry ${compiled})
    if(NOT entry MATCHES "\"file\": \"${consumer}/[^/\"]*\"")
      message(FATAL_ERROR "the consumer's build compiles a source that is not its own: ${entry}")
    endif()
  endforeach()
  foreach(program app unnamed through_middle counted)
    run("run ${program} (find_package${at})" ${build}/${program})
  endforeach()

  # The sample project, as a user builds it against the install: its own CMakeLists.txt, unchanged.
  run("configure the example${at}" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples -B ${example} -G ${GENERATOR}
      -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
      "-DCMAKE_CXX_FLAGS=${CXX_FLAGS} ${strict} ${header_flags} ${level}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
  run("build the example${at}" ${CMAKE_COMMAND} --build ${example})
  run("run the example${at}" ${example}/peer_interfaces)
endforeach()

# pkg-config, from the installed .pc file wherever the library directory is.
file(GLOB_RECURSE pc_files ${prefix}/*/mlag-model.pc)
list(LENGTH pc_files count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one mlag-model.pc under ${prefix}: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
find_program(PKG_CONFIG pkg-config REQUIRED)
function(pkg_config var)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG} ${ARGN} mlag-model
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE error OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "pkg-config ${ARGN} mlag-model failed: ${error}")
  endif()
  set(${var} "${out}" PARENT_SCOPE)
endfunction()
pkg_config(pc_flags --cflags --libs)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
pkg_config(libdir --variable=libdir)
pkg_config(pc_version --modversion)
separate_arguments(strict_flags UNIX_COMMAND "${strict}")
# app.cpp is built by the guide's own command line, through a `c++` that adds this build's
# compiler and flags, the link's --as-needed and where the libraries are.
set(bin ${WORK_DIR}/bin)
file(WRITE ${bin}/c++ "#!/bin/sh\nexec ${CXX} ${CXX_FLAGS} ${strict} -DPACKAGE_VERSION='\"${pc_version}\"' -Wl,--as-needed -Wl,-rpath,${libdir} \"$@\"\n")
file(CHMOD ${bin}/c++ PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
run("build app with the guide's pkg-config line" ${CMAKE_COMMAND} -E chdir ${consumer}
    ${CMAKE_COMMAND} -E env PATH=${bin}:$ENV{PATH} PKG_CONFIG_PATH=${pc_dir} sh ${guide}/pkg-config.sh)
run("run app (pkg-config)" ${consumer}/app)
run("build unnamed with pkg-config" ${CXX} -std=c++20 ${cxx_flags} ${strict_flags} -Wl,--as-needed
    ${consumer}/unnamed.cpp ${pc_flags} -Wl,-rpath,${libdir} -o ${consumer}/unnamed-pc)
run("run unnamed (pkg-config)" ${consumer}/unnamed-pc)
run("build the library in between with pkg-config" ${CXX} -std=c++20 ${cxx_flags} ${strict_flags} -fPIC -shared
    -Wl,--as-needed ${consumer}/middle.cpp ${pc_flags} -Wl,-rpath,${libdir} -o ${consumer}/libmiddle-pc.so)
run("build through_middle with pkg-config" ${CXX} -std=c++20 ${cxx_flags} ${strict_flags} -Wl,--as-needed
    ${consumer}/through_middle.cpp ${consumer}/libmiddle-pc.so -Wl,-rpath,${libdir} -o ${consumer}/through_middle-pc)
run("run through_middle (pkg-config)" ${consumer}/through_middle-pc)

# A program built with the address sanitizer against the install, run with its leak check.
run("build done with the address sanitizer" ${CXX} -std=c++20 ${cxx_flags} -fsanitize=address -fno-omit-frame-pointer
    ${SOURCE_DIR}/tests/install/done.cpp ${pc_flags} -Wl,-rpath,${libdir} -o ${consumer}/done-asan)
run("run done with the leak check" ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1 ${consumer}/done-asan)
