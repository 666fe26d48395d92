# Installation and packaging: `cmake --install` puts the program and lrtool into bin/, the layer
# libraries into lib/, their headers under include/lumeron/<folder>/, an exported CMake package
# (find_package(Lumeron) -> Lumeron::Lumeron and one Lumeron::<layer> per layer), a pkg-config
# file and the desktop entry, MIME definition and icon.
include(CMakePackageConfigHelpers)

# The whole library as one target.
add_library(lr_lumeron INTERFACE)
set_target_properties(lr_lumeron PROPERTIES EXPORT_NAME Lumeron)
target_link_libraries(lr_lumeron INTERFACE lr_vector lr_io_ui lr_proc_ui)
if(LR_SANITIZE)
  # Libraries built with the sanitizers need their runtimes in whatever links them.
  target_link_options(lr_lumeron INTERFACE "$<INSTALL_INTERFACE:-fsanitize=address,undefined>")
  set(LR_PC_EXTRA_LIBS "-fsanitize=address,undefined")
endif()
install(TARGETS lr_lumeron EXPORT LumeronTargets)

install(TARGETS viradaruz-zuve lrtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(lr_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Lumeron)
install(EXPORT LumeronTargets NAMESPACE Lumeron:: DESTINATION ${lr_cmake_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/LumeronConfig.cmake.in
  ${CMAKE_BINARY_DIR}/LumeronConfig.cmake INSTALL_DESTINATION ${lr_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/LumeronConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/LumeronConfig.cmake ${CMAKE_BINARY_DIR}/LumeronConfigVersion.cmake
        DESTINATION ${lr_cmake_dir})

# pkg-config lists the layers' archives, users before what they use (the reverse of the order the
# layers were added in); layers without sources have no archive.
get_property(lr_layers GLOBAL PROPERTY LR_INSTALLED_LAYERS)
list(REVERSE lr_layers)
set(LR_PC_LIBS "")
foreach(layer IN LISTS lr_layers)
  get_target_property(kind ${layer} TYPE)
  if(kind STREQUAL "STATIC_LIBRARY")
    string(APPEND LR_PC_LIBS " -l${layer}")
  endif()
endforeach()
# The pkg-config file finds its prefix from its own place, so the tree can be installed anywhere.
file(RELATIVE_PATH LR_PC_TO_PREFIX "/p/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/p")
configure_file(${CMAKE_SOURCE_DIR}/cmake/lumeron.pc.in ${CMAKE_BINARY_DIR}/lumeron.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/lumeron.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(FILES ${CMAKE_SOURCE_DIR}/data/viradaruz-zuve.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/data/viradaruz-zuve.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_SOURCE_DIR}/data/icons/viradaruz-zuve.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
