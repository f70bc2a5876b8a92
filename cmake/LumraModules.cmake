# Each subsystem folder becomes a static library lumra_<name> built from the
# .cpp files it holds (globbed, so adding a file needs no CMake edit). The
# libraries refer to one another in a few places (the store builds library
# objects, the library renders through the format code), so lumra_core links
# them as one rescanned group instead of declaring a dependency order.

set(LUMRA_MODULES "" CACHE INTERNAL "")

function(lumra_module name dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "/${dir}/${ex}$")
  endforeach()
  set(has_cpp FALSE)
  foreach(s IN LISTS srcs)
    if(s MATCHES "\\.cpp$")
      set(has_cpp TRUE)
    endif()
  endforeach()
  if(NOT has_cpp)
    return()
  endif()
  add_library(lumra_${name} STATIC ${srcs})
  target_include_directories(lumra_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(lumra_${name} PUBLIC SQLITE_HAS_CODEC QT_NO_KEYWORDS)
  target_compile_options(lumra_${name} PRIVATE -Wall -Wextra -Wno-unused-parameter)
  target_link_libraries(lumra_${name} PUBLIC
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Svg Qt6::DBus Qt6::WebEngineWidgets Qt6::Sql
    PkgConfig::SQLCIPHER PkgConfig::LIBZIP PkgConfig::LIBXML2 PkgConfig::GUMBO PkgConfig::QRENCODE
    ZLIB::ZLIB OpenSSL::Crypto)
  set(LUMRA_MODULES ${LUMRA_MODULES} lumra_${name} CACHE INTERNAL "")
endfunction()

function(lumra_finish_core)
  add_library(lumra_core INTERFACE)
  target_link_libraries(lumra_core INTERFACE "$<LINK_GROUP:RESCAN,${LUMRA_MODULES}>")
  foreach(m IN LISTS LUMRA_MODULES)
    target_link_libraries(lumra_core INTERFACE ${m})
  endforeach()
  if(TARGET lumra_resources)
    # Object files, so the resource initialisers are never dropped by the linker.
    target_sources(lumra_core INTERFACE $<TARGET_OBJECTS:lumra_resources>)
    target_link_libraries(lumra_core INTERFACE Qt6::Core)
  endif()
endfunction()
