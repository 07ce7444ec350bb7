# libzpaq, which Debian ships in no library: scripts/build-zpaq.sh builds it from Debian's source
# into a prefix (`make build` and `make windows` run it first and name the prefix). Static, so that
# it ends up inside lzcodec like the other coding libraries.
if(WIN32)
  set(lzpack_default_zpaq_prefix ${PROJECT_SOURCE_DIR}/.cache/windows-deps/zpaq/prefix)
else()
  set(lzpack_default_zpaq_prefix ${PROJECT_SOURCE_DIR}/.cache/zpaq/linux/prefix)
endif()
set(LZPACK_ZPAQ_PREFIX ${lzpack_default_zpaq_prefix} CACHE PATH "Prefix that scripts/build-zpaq.sh filled")

# Paths are set, not searched for: a cross build's find root would hide a prefix outside it.
set(lzpack_zpaq_library ${LZPACK_ZPAQ_PREFIX}/lib/libzpaq.a)
if(NOT EXISTS ${lzpack_zpaq_library} OR NOT EXISTS ${LZPACK_ZPAQ_PREFIX}/include/zpaq/libzpaq.h)
  message(FATAL_ERROR "No libzpaq in ${LZPACK_ZPAQ_PREFIX}: run scripts/build-zpaq.sh first "
                      "(make build does), or set LZPACK_ZPAQ_PREFIX")
endif()
# Global, so that the adapter's tests can reach the library too.
add_library(Zpaq::libzpaq STATIC IMPORTED GLOBAL)
set_target_properties(Zpaq::libzpaq PROPERTIES
  IMPORTED_LOCATION ${lzpack_zpaq_library}
  IMPORTED_LINK_INTERFACE_LANGUAGES CXX
  INTERFACE_INCLUDE_DIRECTORIES ${LZPACK_ZPAQ_PREFIX}/include)
