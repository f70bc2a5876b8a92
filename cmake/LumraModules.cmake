# Each subsystem folder becomes a static library lumra_<name> built from the
# .cpp files it holds (globbed, so adding a file needs no CMake edit).
#
#   lumra_module(<name> <folder> LAYER <n> [USES <module>...] [EXCLUDE <file>...])
#
# The folders form layers (platform at 1, the shell at 8; the README's code map
# lists them): a module may use modules of lower layers and of its own layer,
# never of a higher one. USES names exactly the modules it uses, and the
# library links exactly those, in that direction only. There is no link group
# and no rescan: a library that calls into a module it does not list, or into
# a higher one, fails to link (its program in lumra_link_checks, which the
# CTest test ModuleLinks builds). The include check (tests/layers/, the test
# ModuleLayers) reads the same table and names the file and the include that
# break it.

set(LUMRA_MODULES "" CACHE INTERNAL "")

function(lumra_module name dir)
  cmake_parse_arguments(ARG "" "LAYER" "USES;EXCLUDE" ${ARGN})
  if(NOT ARG_LAYER)
    message(FATAL_ERROR "lumra_module(${name}): LAYER is missing")
  endif()
  set_property(GLOBAL PROPERTY lumra_layer_${name} ${ARG_LAYER})
  set_property(GLOBAL PROPERTY lumra_uses_${name} ${ARG_USES})
  # Every folder is in the table, also one without sources yet, so the
  # include check knows its layer.
  string(JOIN " " uses_text ${ARG_USES})
  string(REGEX REPLACE "^src/" "" folder ${dir})
  set_property(GLOBAL APPEND PROPERTY lumra_module_table "${name} ${folder} ${ARG_LAYER} ${uses_text}")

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
    Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Svg Qt6::DBus Qt6::Sql
    PkgConfig::SQLCIPHER PkgConfig::LIBZIP PkgConfig::LIBXML2 PkgConfig::GUMBO PkgConfig::QRENCODE
    ZLIB::ZLIB OpenSSL::Crypto)
  set(LUMRA_MODULES ${LUMRA_MODULES} lumra_${name} CACHE INTERNAL "")
endfunction()

# Links each module to the modules it uses (all are declared by now), writes
# the table for the include check, and makes lumra_core, the umbrella that the
# program and the tests link.
function(lumra_finish_core)
  foreach(target IN LISTS LUMRA_MODULES)
    string(REGEX REPLACE "^lumra_" "" name ${target})
    get_property(layer GLOBAL PROPERTY lumra_layer_${name})
    get_property(uses GLOBAL PROPERTY lumra_uses_${name})
    foreach(dep IN LISTS uses)
      get_property(dep_layer GLOBAL PROPERTY lumra_layer_${dep})
      if(NOT dep_layer)
        message(FATAL_ERROR "lumra_module(${name}) uses ${dep}, which is no module")
      endif()
      if(dep_layer GREATER layer)
        message(FATAL_ERROR "lumra_module(${name}) (layer ${layer}) uses ${dep} (layer ${dep_layer}): "
                            "a module uses only lower layers and its own")
      endif()
      # A folder without sources yet has no library to link.
      if(TARGET lumra_${dep})
        target_link_libraries(${target} PUBLIC lumra_${dep})
      endif()
    endforeach()
  endforeach()
  get_property(table GLOBAL PROPERTY lumra_module_table)
  string(JOIN "\n" table_text ${table})
  file(WRITE ${PROJECT_BINARY_DIR}/lumra_modules.txt
       "# name folder layer modules-it-uses (written by cmake/LumraModules.cmake)\n${table_text}\n")

  # One small program per module, linking all of the module's objects and
  # only what it uses: a call into a module it does not list, or into a higher
  # one, has no definition there and fails to link. (In the full program such
  # a call can go unnoticed when another module pulled the object in.)
  set(check_main ${PROJECT_BINARY_DIR}/lumra_link_check_main.cpp)
  file(WRITE ${check_main} "int main() { return 0; }\n")
  add_custom_target(lumra_link_checks)
  foreach(target IN LISTS LUMRA_MODULES)
    add_executable(${target}_links EXCLUDE_FROM_ALL ${check_main})
    target_link_libraries(${target}_links PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
    add_dependencies(lumra_link_checks ${target}_links)
  endforeach()

  add_library(lumra_core INTERFACE)
  target_link_libraries(lumra_core INTERFACE ${LUMRA_MODULES})
  if(TARGET lumra_resources)
    # Object files, so the resource initialisers are never dropped by the linker.
    target_sources(lumra_core INTERFACE $<TARGET_OBJECTS:lumra_resources>)
    target_link_libraries(lumra_core INTERFACE Qt6::Core)
  endif()
endfunction()
