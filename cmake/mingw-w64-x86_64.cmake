# Cross-compiles a standalone 64-bit tmckit.exe with Debian's MinGW-w64 (packages
# g++-mingw-w64-x86-64-posix and libz-mingw-w64-dev; GLM comes from the host's libglm-dev):
#
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTMCKIT_TESTS=OFF
#   cmake --build build-win --target tmckit        # -> build-win/tmckit.exe
#
# The runtime (libgcc, libstdc++, winpthread) and zlib are linked statically: the .exe is all
# there is to ship.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TMCKIT_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TMCKIT_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TMCKIT_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TMCKIT_MINGW_TRIPLET}-windres)

# Libraries and headers come from the MinGW sysroot only, never from the host's /usr.
set(CMAKE_FIND_ROOT_PATH /usr/${TMCKIT_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(ZLIB_USE_STATIC_LIBS ON)

# GLM is header-only and the same for every target. Putting the host's /usr/include on the
# include path would pull in the host's C library headers, so the build sees a folder that
# holds nothing but a link to /usr/include/glm.
if(NOT DEFINED GLM_INCLUDE_DIR AND EXISTS /usr/include/glm/glm.hpp AND CMAKE_BINARY_DIR)
  set(_tmckit_glm_dir ${CMAKE_BINARY_DIR}/glm-include)
  if(NOT EXISTS ${_tmckit_glm_dir}/glm/glm.hpp)
    file(MAKE_DIRECTORY ${_tmckit_glm_dir})
    file(CREATE_LINK /usr/include/glm ${_tmckit_glm_dir}/glm SYMBOLIC)
  endif()
  set(GLM_INCLUDE_DIR ${_tmckit_glm_dir} CACHE PATH "Folder holding glm/glm.hpp")
endif()
