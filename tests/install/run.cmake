# Builds programs outside the tree against the library and runs them.
#
# MODE=install installs the build into a fresh prefix and builds them against that, once through
# the CMake package (with the guide's CMakeLists.txt) and once through pkg-config. Every link
# passes --as-needed, so that a program naming no symbol of the model library shows whether the
# library stays linked.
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

# The consumer: the guide's CMakeLists.txt, which builds app.cpp, and beside it a program that
# names no symbol of the model library, the guide's C++ blocks and one source that includes every
# installed header.
set(guide ${WORK_DIR}/guide)
run("the guide's code blocks" ${PYTHON} ${SOURCE_DIR}/tests/guide/snippets.py ${SOURCE_DIR}/docs/using.md ${guide})
file(GLOB snippets RELATIVE ${guide} ${guide}/snippet-*.cpp)
foreach(snippet ${snippets})
  file(COPY ${guide}/${snippet} DESTINATION ${consumer})
endforeach()
file(READ ${guide}/CMakeLists.txt lists)
string(APPEND lists "
add_executable(unnamed unnamed.cpp)
target_link_libraries(unnamed PRIVATE MlagModel::mlag)
add_library(headers OBJECT headers.cpp ${snippets})
target_link_libraries(headers PRIVATE MlagModel::mlag)
")
file(WRITE ${consumer}/CMakeLists.txt "${lists}")
file(GLOB_RECURSE headers RELATIVE ${prefix}/include ${prefix}/include/*.h)
list(LENGTH headers count)
if(count LESS 30)
  message(FATAL_ERROR "only ${count} headers were installed: ${headers}")
endif()
set(includes "")
foreach(header ${headers})
  string(APPEND includes "#include \"${header}\"\n")
endforeach()
file(WRITE ${consumer}/headers.cpp "${includes}")

run("configure with find_package" ${CMAKE_COMMAND} -S ${consumer} -B ${consumer}/build -G ${GENERATOR}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS} -Wall -Wextra -Werror"
    "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS} -Wl,--as-needed")
run("build with find_package" ${CMAKE_COMMAND} --build ${consumer}/build)
run("run app (find_package)" ${consumer}/build/app)
run("run unnamed (find_package)" ${consumer}/build/unnamed)

# pkg-config, from the installed .pc file wherever the library directory is.
file(GLOB_RECURSE pc_files ${prefix}/*/mlag-model.pc)
list(LENGTH pc_files count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one mlag-model.pc under ${prefix}: ${pc_files}")
endif()
get_filename_component(pc_dir ${pc_files} DIRECTORY)
find_program(PKG_CONFIG pkg-config REQUIRED)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG} --cflags --libs mlag-model
  RESULT_VARIABLE failed OUTPUT_VARIABLE pc_flags ERROR_VARIABLE pc_error OUTPUT_STRIP_TRAILING_WHITESPACE)
if(failed)
  message(FATAL_ERROR "pkg-config mlag-model failed: ${pc_error}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} ${PKG_CONFIG} --variable=libdir mlag-model
  OUTPUT_VARIABLE libdir OUTPUT_STRIP_TRAILING_WHITESPACE)
# app.cpp is built by the guide's own command line, through a `c++` that adds this build's
# compiler and flags, the link's --as-needed and where the libraries are.
set(bin ${WORK_DIR}/bin)
file(WRITE ${bin}/c++ "#!/bin/sh\nexec ${CXX} ${CXX_FLAGS} -Wall -Wextra -Werror -Wl,--as-needed -Wl,-rpath,${libdir} \"$@\"\n")
file(CHMOD ${bin}/c++ PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
run("build app with the guide's pkg-config line" ${CMAKE_COMMAND} -E chdir ${consumer}
    ${CMAKE_COMMAND} -E env PATH=${bin}:$ENV{PATH} PKG_CONFIG_PATH=${pc_dir} sh ${guide}/pkg-config.sh)
run("run app (pkg-config)" ${consumer}/app)
run("build unnamed with pkg-config" ${CXX} -std=c++20 ${cxx_flags} -Wall -Wextra -Werror -Wl,--as-needed
    ${consumer}/unnamed.cpp ${pc_flags} -Wl,-rpath,${libdir} -o ${consumer}/unnamed-pc)
run("run unnamed (pkg-config)" ${consumer}/unnamed-pc)
