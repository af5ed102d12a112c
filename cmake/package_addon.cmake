# Zips the Blender add-on (blender/io_scene_tmc/) as io_scene_tmc-<version>.zip, one folder
# io_scene_tmc/ inside: Blender 3.x installs it as a legacy add-on, 4.2 and later as an extension.
# The version (the project's, from CMakeLists.txt unless VERSION is given) is written into the zip's
# copies of bl_info and blender_manifest.toml.
#
#   cmake -DOUTPUT_DIR=<folder> [-DVERSION=x.y.z] -P cmake/package_addon.cmake
get_filename_component(_source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
if(NOT OUTPUT_DIR)
  message(FATAL_ERROR "package_addon: give -DOUTPUT_DIR=<folder>")
endif()
if(NOT VERSION)
  file(READ ${_source}/CMakeLists.txt _lists)
  if(NOT _lists MATCHES "project\\(tmckit VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "package_addon: no project VERSION in ${_source}/CMakeLists.txt")
  endif()
  set(VERSION ${CMAKE_MATCH_1})
endif()
string(REPLACE "." ", " _tuple ${VERSION})

get_filename_component(_out ${OUTPUT_DIR} ABSOLUTE)
set(_stage ${_out}/io_scene_tmc-stage)
file(REMOVE_RECURSE ${_stage})
file(MAKE_DIRECTORY ${_stage}/io_scene_tmc)
file(GLOB _files RELATIVE ${_source}/blender/io_scene_tmc ${_source}/blender/io_scene_tmc/*.py
     ${_source}/blender/io_scene_tmc/*.toml)
foreach(_file ${_files})
  file(READ ${_source}/blender/io_scene_tmc/${_file} _text)
  if(_file STREQUAL "__init__.py")
    string(REGEX REPLACE "\"version\": \\([0-9, ]+\\)" "\"version\": (${_tuple})" _text "${_text}")
  elseif(_file STREQUAL "blender_manifest.toml")
    string(REGEX REPLACE "\nversion = \"[^\"]*\"" "\nversion = \"${VERSION}\"" _text "${_text}")
  endif()
  file(WRITE ${_stage}/io_scene_tmc/${_file} "${_text}")
endforeach()

set(_zip ${_out}/io_scene_tmc-${VERSION}.zip)
file(REMOVE ${_zip})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${_zip} --format=zip --mtime=2000-01-01 io_scene_tmc
                WORKING_DIRECTORY ${_stage} RESULT_VARIABLE _failed)
file(REMOVE_RECURSE ${_stage})
if(_failed OR NOT EXISTS ${_zip})
  message(FATAL_ERROR "package_addon: ${_zip} was not made")
endif()
message(STATUS "${_zip}")
