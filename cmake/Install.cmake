# What `make install` puts where: the programs in bin, the codec library in lib, the manual pages
# in share/man/man1. The header and the unversioned library link are for building against the
# library, so they form a component of their own that the Debian package leaves out.
include(GNUInstallDirs)

# The programs find the codec library relative to their own location, so an installed tree works
# wherever it lands (DESTDIR, a moved prefix) and never reaches back into the build tree, whose
# run path CMake replaces on install.
file(RELATIVE_PATH lzpack_bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
set_target_properties(lzpack lzunpack PROPERTIES INSTALL_RPATH "$ORIGIN/${lzpack_bin_to_lib}")
# Where the build tree has the same shape, the programs carry that run path from the start. CMake's
# own build path would be padded with empty entries for the rewrite on install, and an empty entry
# makes the loader look for every library in the current directory first.
file(RELATIVE_PATH lzpack_build_bin_to_lib "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}" "${CMAKE_LIBRARY_OUTPUT_DIRECTORY}")
if(lzpack_build_bin_to_lib STREQUAL lzpack_bin_to_lib)
  set_target_properties(lzpack lzunpack PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
endif()

install(TARGETS lzpack lzunpack lzcodec
        RUNTIME COMPONENT Runtime
        LIBRARY COMPONENT Runtime NAMELINK_COMPONENT Development
        ARCHIVE COMPONENT Development)
# The library that holds libjxl on Linux lies beside the codec library, which loads it from there.
if(TARGET lzcodec_jpeg)
  install(TARGETS lzcodec_jpeg LIBRARY COMPONENT Runtime NAMELINK_SKIP)
endif()
install(FILES codec/include/lzcodec.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(FILES docs/man/lzpack.1 docs/man/lzunpack.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
install(FILES docs/format.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Runtime)
