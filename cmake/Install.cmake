# What `cmake --install` puts under its prefix: the two shared libraries, the public headers under
# one include root of their own (include/mlag-model), a CMake package (find_package(MlagModel)
# gives MlagModel::mlag) and a pkg-config file (mlag-model).
include(CMakePackageConfigHelpers)

set(MLAG_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/MlagModel)

install(TARGETS vor mlag mlag_model EXPORT MlagModelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The headers: the framework's (Vor/...), the platform's (Orvek/..., Interface/..., ...), the
# hand-written model headers (frame/...) and the generated ones (frame/Mlag.h, mlag/Config.h,
# platform/...Enums.h, frame/ModelVersion.h).
install(DIRECTORY vor/include/ platform/include/ DESTINATION ${MLAG_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(FILES frame/MlagAgentUtil.h frame/PeerIntfDetailsProvider.h
  DESTINATION ${MLAG_INSTALL_INCLUDEDIR}/frame)
install(DIRECTORY ${GEN_DIR}/ DESTINATION ${MLAG_INSTALL_INCLUDEDIR} FILES_MATCHING PATTERN "*.h")

install(EXPORT MlagModelTargets NAMESPACE MlagModel:: DESTINATION ${MLAG_CMAKE_DIR})
configure_package_config_file(cmake/MlagModelConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/MlagModelConfig.cmake
  INSTALL_DESTINATION ${MLAG_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/MlagModelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/MlagModelConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/MlagModelConfigVersion.cmake
  DESTINATION ${MLAG_CMAKE_DIR})

# The pkg-config file finds the prefix from where it lies, so that the installed tree can move.
set(MLAG_PC_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE "${MLAG_PC_DIR}")
  set(MLAG_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  string(REGEX REPLACE "[^/]+" ".." MLAG_PC_UP "${MLAG_PC_DIR}")
  set(MLAG_PC_PREFIX "\${pcfiledir}/${MLAG_PC_UP}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(MLAG_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(MLAG_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(cmake/mlag-model.pc.in ${CMAKE_CURRENT_BINARY_DIR}/mlag-model.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/mlag-model.pc DESTINATION ${MLAG_PC_DIR})
