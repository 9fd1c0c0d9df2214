# The Debian packages: `cpack` in a build tree makes vey_<version>_<arch>.deb (the players' programs)
# and vey-dev_<version>_<arch>.deb (the game developers' kit) from the install rules, one package per
# install component (scripts/package configures, builds and packs in one go).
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
set(dev_changelog ${PROJECT_BINARY_DIR}/package/dev/changelog)
file(CONFIGURE OUTPUT ${dev_changelog} CONTENT
"vey-dev (${PROJECT_VERSION}) unstable; urgency=medium

  * Built from the vey source tree, version ${PROJECT_VERSION}.

 -- ${VEY_PACKAGE_MAINTAINER}  ${vey_changelog_date}
")
add_custom_command(OUTPUT ${vey_changelog}.gz ${dev_changelog}.gz
  COMMAND ${GZIP} -9nkf ${vey_changelog} ${dev_changelog}
  DEPENDS ${vey_changelog} ${dev_changelog}
  VERBATIM)
add_custom_target(vey-changelog ALL DEPENDS ${vey_changelog}.gz ${dev_changelog}.gz)
install(FILES ${vey_changelog}.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The kit's files beside its programs (each program installs itself with COMPONENT dev).
set(dev_docdir ${CMAKE_INSTALL_DATADIR}/doc/vey-dev)
install(FILES ${dev_changelog}.gz DESTINATION ${dev_docdir} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/sdk/c/vey_door.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/sdk/python/vey_door.py DESTINATION lib/python3/dist-packages COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/door.md ${PROJECT_SOURCE_DIR}/docs/making-a-game.md
        DESTINATION ${dev_docdir} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/examples/door-game/wren.c ${PROJECT_SOURCE_DIR}/examples/door-game/wren.py
        DESTINATION ${dev_docdir}/examples COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL vey dev)
set(CPACK_DEBIAN_VEY_PACKAGE_NAME vey)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME vey-dev)
set(CPACK_PACKAGE_NAME vey)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VEY_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Each package's description: its summary line, then the long text (CPack indents it). No
# CPACK_PACKAGE_DESCRIPTION_SUMMARY, which CPack would put above both.
set(CPACK_DEBIAN_VEY_DESCRIPTION "desktop client for the games an origin publishes
vey installs a title's native build from a content-addressed depot and checks
every file's SHA-256, keeps builds current, starts them and measures playtime.
It gives the player an Ethereum identity, an encrypted local keystore or a
browser wallet reached through a pairing, and signs only with consent.

The package holds the command line client vey, the window client vey-gui,
their menu entries (vey handles vey:// links), manual pages and bash and zsh
completions.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "game developers' kit for vey: pack a build, test the door, read the guide
vey-dev is for studios making games that vey installs and that talk to its
game door. vey-pack turns a build folder into its depot document and shows
the patch size of a new build; vey-dev-door is the door without a window, for
testing a game's door calls on a terminal; vey-dev-origin and vey-dev-relay
stand in for the origin and the relay on this machine.

It also holds the door clients for games, vey_door.h (C99, one header) and
the Python module vey_door, two example games, the door protocol and a guide
from an empty folder to a published title.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "vey, python3")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "gcc | c-compiler")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is worked out from the shared libraries the programs link, and libcurl, which they load
# on the first transfer instead of linking it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85)")
# Opened only when needed: pictures (librsvg, loaded at run time) and the system URL opener.
set(CPACK_DEBIAN_VEY_PACKAGE_RECOMMENDS "librsvg2-2, xdg-utils")
set(CPACK_DEBIAN_VEY_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/deb/postinst ${CMAKE_CURRENT_LIST_DIR}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
