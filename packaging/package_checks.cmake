# Run by cpack before it packs: a package is made only from a build fit to ship.
if(NOT CPACK_KESTRUNE_BUILD_TYPE STREQUAL "Release")
  message(FATAL_ERROR "Packages are made from a Release build; this one is \"${CPACK_KESTRUNE_BUILD_TYPE}\". "
                      "Configure with -DCMAKE_BUILD_TYPE=Release.")
endif()
if(CPACK_KESTRUNE_SANITIZE)
  message(FATAL_ERROR "Packages are not made from a build with KESTRUNE_SANITIZE on.")
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  # Without it CPack quietly leaves the libraries out of Depends.
  find_program(KESTRUNE_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT KESTRUNE_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps is needed to work out the package's dependencies: apt-get install dpkg-dev")
  endif()
endif()
