# The Debian package: `cpack` in a build tree makes vey_<version>_<arch>.deb from the install
# rules (scripts/package configures, builds and packs in one go).
include(GNUInstallDirs)

set(VEY_PACKAGE_MAINTAINER "vey developers <packages@vey.example>" CACHE STRING
    "Maintainer field of the Debian package")

# Debian wants a changelog with every package (changelog.gz, as the version has no Debian
# revision); this one says where the build came from. Dated to
# the day (or SOURCE_DATE_EPOCH), so reconfiguring does not rebuild the package's contents.
string(TIMESTAMP vey_changelog_date "%a, %d %b %Y 00:00:00 +0000" UTC)
set(vey_changelog ${PROJECT_BINARY_DIR}/package/changelog)
file(CONFIGURE OUTPUT ${vey_changelog} CONTENT
"vey (${PROJECT_VERSION}) unstable; urgency=medium

  * Built from the vey source tree, version ${PROJECT_VERSION}.

 -- ${VEY_PACKAGE_MAINTAINER}  ${vey_changelog_date}
")
add_custom_command(OUTPUT ${vey_changelog}.gz
  COMMAND ${GZIP} -9nkf ${vey_changelog}
  DEPENDS ${vey_changelog}
  VERBATIM)
add_custom_target(vey-changelog ALL DEPENDS ${vey_changelog}.gz)
install(FILES ${vey_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vey)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEY_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for the games an origin publishes")
# The long description below the summary; CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "vey installs a title's native build from a content-addressed depot and checks
every file's SHA-256, keeps builds current, starts them and measures playtime.
It gives the player an Ethereum identity, an encrypted local keystore or a
browser wallet reached through a pairing, and signs only with consent.

The package holds the command line client vey, the window client vey-gui,
their menu entries (vey handles vey:// links), manual pages and bash and zsh
completions.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is worked out from the shared libraries the programs link, and libcurl, which they load
# on the first transfer instead of linking it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85)")
# Opened only when needed: pictures (librsvg, loaded at run time) and the system URL opener.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "librsvg2-2, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/deb/postinst ${CMAKE_CURRENT_LIST_DIR}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
