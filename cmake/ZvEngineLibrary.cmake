# zv_engine_static_library(NAME DIR [LINK libs...])
# A static, position-independent part of the engine library built from every
# .cpp in DIR (picked up at configure time). Hidden visibility so that only the
# exports of the shared engine library are visible.
function(zv_engine_static_library name dir)
  cmake_parse_arguments(ARG "" "" "LINK" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  if(NOT srcs)
    set(srcs "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC OpenMP::OpenMP_CXX ${ARG_LINK})
endfunction()
