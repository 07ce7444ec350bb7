# 7-Zip's PPMd, BCJ2 and x86 branch converter code, which Debian ships in no library:
# scripts/build-7zip.sh builds it from Debian's source into a prefix (`make build` and `make windows`
# run it first and name the prefix). Static, so that it ends up inside lzcodec like the other coding
# libraries.
if(WIN32)
  set(lzpack_default_7zip_prefix ${PROJECT_SOURCE_DIR}/.cache/windows-deps/7zip/prefix)
else()
  set(lzpack_default_7zip_prefix ${PROJECT_SOURCE_DIR}/.cache/7zip/linux/prefix)
endif()
set(LZPACK_7ZIP_PREFIX ${lzpack_default_7zip_prefix} CACHE PATH "Prefix that scripts/build-7zip.sh filled")

# Paths are set, not searched for: a cross build's find root would hide a prefix outside it.
set(lzpack_7zip_library ${LZPACK_7ZIP_PREFIX}/lib/lib7zip-c.a)
# A prefix that an older script filled lacks the branch converter's header.
if(NOT EXISTS ${lzpack_7zip_library} OR NOT EXISTS ${LZPACK_7ZIP_PREFIX}/include/7zip/Ppmd7.h
   OR NOT EXISTS ${LZPACK_7ZIP_PREFIX}/include/7zip/Bra.h)
  message(FATAL_ERROR "No current 7-Zip library in ${LZPACK_7ZIP_PREFIX}: run scripts/build-7zip.sh first "
                      "(make build does), or set LZPACK_7ZIP_PREFIX")
endif()
add_library(SevenZip::C STATIC IMPORTED)
set_target_properties(SevenZip::C PROPERTIES
  IMPORTED_LOCATION ${lzpack_7zip_library}
  IMPORTED_LINK_INTERFACE_LANGUAGES C
  INTERFACE_INCLUDE_DIRECTORIES ${LZPACK_7ZIP_PREFIX}/include)
