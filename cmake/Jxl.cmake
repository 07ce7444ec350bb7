# libjxl, with the highway and lcms2 libraries it needs, which Debian ships only as shared
# libraries: scripts/build-jxl.sh builds all three from Debian's sources into a prefix (`make build`
# and `make windows` run it first and name the prefix). Static, so that they end up inside lzcodec
# like the other coding libraries; libjxl codes its own data with brotli, which lzcodec links anyway.
if(WIN32)
  set(lzpack_default_jxl_prefix ${PROJECT_SOURCE_DIR}/.cache/windows-deps/jxl/prefix)
else()
  set(lzpack_default_jxl_prefix ${PROJECT_SOURCE_DIR}/.cache/jxl/linux/prefix)
endif()
set(LZPACK_JXL_PREFIX ${lzpack_default_jxl_prefix} CACHE PATH "Prefix that scripts/build-jxl.sh filled")

# Paths are set, not searched for: a cross build's find root would hide a prefix outside it.
foreach(part jxl hwy lcms2)
  set(lzpack_jxl_${part}_library ${LZPACK_JXL_PREFIX}/lib/lib${part}.a)
  if(NOT EXISTS ${lzpack_jxl_${part}_library})
    message(FATAL_ERROR "No lib${part}.a in ${LZPACK_JXL_PREFIX}: run scripts/build-jxl.sh first "
                        "(make build does), or set LZPACK_JXL_PREFIX")
  endif()
endforeach()
find_package(Threads REQUIRED)
add_library(Jxl::hwy STATIC IMPORTED)
set_target_properties(Jxl::hwy PROPERTIES IMPORTED_LOCATION ${lzpack_jxl_hwy_library}
                                          IMPORTED_LINK_INTERFACE_LANGUAGES CXX)
add_library(Jxl::lcms2 STATIC IMPORTED)
set_target_properties(Jxl::lcms2 PROPERTIES IMPORTED_LOCATION ${lzpack_jxl_lcms2_library}
                                            IMPORTED_LINK_INTERFACE_LANGUAGES C)
# Global, so that the adapter's tests can reach the library too. Its headers mark the functions for
# export from a DLL unless told the library is static.
add_library(Jxl::libjxl STATIC IMPORTED GLOBAL)
set_target_properties(Jxl::libjxl PROPERTIES
  IMPORTED_LOCATION ${lzpack_jxl_jxl_library}
  IMPORTED_LINK_INTERFACE_LANGUAGES CXX
  INTERFACE_INCLUDE_DIRECTORIES ${LZPACK_JXL_PREFIX}/include
  INTERFACE_COMPILE_DEFINITIONS JXL_STATIC_DEFINE
  INTERFACE_LINK_LIBRARIES "Jxl::hwy;Jxl::lcms2;PkgConfig::BROTLI;Threads::Threads")
