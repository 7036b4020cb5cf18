# Outside libraries, all from Debian packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(zu_rapidjson INTERFACE)
target_include_directories(zu_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})

pkg_check_modules(LIBUV REQUIRED IMPORTED_TARGET libuv)
pkg_check_modules(HIDAPI REQUIRED IMPORTED_TARGET hidapi-hidraw)
# sd-bus: the playback thread asks RealtimeKit for real-time scheduling.
pkg_check_modules(LIBSYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# Debian's core and imgproc packages ship no CMake or pkg-config files: find them directly.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_library(OPENCV_CORE_LIB opencv_core REQUIRED)
find_library(OPENCV_IMGPROC_LIB opencv_imgproc REQUIRED)
add_library(zu_opencv INTERFACE)
target_include_directories(zu_opencv SYSTEM INTERFACE ${OPENCV_INCLUDE_DIR})
target_link_libraries(zu_opencv INTERFACE ${OPENCV_IMGPROC_LIB} ${OPENCV_CORE_LIB})
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

if(ZU_BUILD_GUI)
  find_package(Qt6 COMPONENTS Widgets)
  if(NOT Qt6_FOUND)
    message(WARNING "Qt 6 Widgets not found: the Stagora program is not built")
    set(ZU_BUILD_GUI OFF)
  else()
    # The download dialog reads the kind of a card's FAT file system.
    pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
  endif()
endif()

if(ZU_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(ZU_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Sources of a folder, picked up as files are added.
function(zu_glob_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
