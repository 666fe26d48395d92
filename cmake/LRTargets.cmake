# lr_layer(<target> DIR <dir> [EXCLUDE <subdir>...] DEPS <targets...>)
# Makes one static library from every .cpp/.h in <dir> (recursively, minus the
# excluded sub-folders), with the project root on the include path.
function(lr_layer target)
  cmake_parse_arguments(L "" "DIR" "EXCLUDE;DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${L_DIR}/*.cpp" "${CMAKE_SOURCE_DIR}/${L_DIR}/*.h")
  foreach(ex IN LISTS L_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${L_DIR}/${ex}/")
  endforeach()
  list(FILTER srcs EXCLUDE REGEX "/CMakeLists.txt$")
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  # Inside the tree headers are found from the project root ("core/LRBitmap.h"); installed,
  # they live under include/lumeron/<folder>/, so both spellings resolve for consumers.
  set(incs "$<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>"
           "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>"
           "$<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/lumeron>")
  if(cpp)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${incs})
    target_link_libraries(${target} PUBLIC ${L_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${incs})
    target_link_libraries(${target} INTERFACE ${L_DEPS})
  endif()
  lr_install_layer(${target} ${L_DIR} "${L_EXCLUDE}")
endfunction()

# lr_install_layer(<target> <dir> <excluded sub-folders>): installs the layer's library into
# the exported package (as Lumeron::<folder name>) and its headers under include/lumeron/<dir>/.
function(lr_install_layer target dir excluded)
  string(REPLACE "/" "_" export_name "${dir}")
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${export_name})
  install(TARGETS ${target} EXPORT LumeronTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  set(pattern_args)
  foreach(ex IN LISTS excluded)
    list(APPEND pattern_args PATTERN "${ex}" EXCLUDE)
  endforeach()
  install(DIRECTORY "${CMAKE_SOURCE_DIR}/${dir}/" DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/lumeron/${dir}"
          FILES_MATCHING PATTERN "*.h" ${pattern_args})
  set_property(GLOBAL APPEND PROPERTY LR_INSTALLED_LAYERS ${target})
endfunction()

# lr_tests(<folder> DEPS <targets...>): one GoogleTest executable per tests/<folder>.
function(lr_tests folder)
  cmake_parse_arguments(T "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp"
       "${CMAKE_SOURCE_DIR}/tests/${folder}/*.h")
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    return()
  endif()
  set(exe lr_${folder}_tests)
  add_executable(${exe} ${srcs})
  target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${exe} PRIVATE ${T_DEPS} lr_testsupport GTest::gtest)
  target_compile_definitions(${exe} PRIVATE LR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                             LR_SHARED_DIR="${CMAKE_SOURCE_DIR}/../shared")
  gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1"
               TIMEOUT 600)
endfunction()
