# Installation of the programs (trelmctl, trelm-devsim and, when it is part of
# the build, quarnui with its templates, launcher, desktop entry and icon) and
# the Debian packages. Included at the end of the top-level CMakeLists.txt, so
# every target exists already. libtrelm's own rules are in trelm/.
#
# Install components and the Debian package each one becomes:
#   library      libtrelm1      libtrelm.so.1*
#   development  libtrelm-dev   trelm.h, libtrelm.so, trelm.pc, CMake package
#   tools        trelm-tools    trelmctl, trelm-devsim, their manual pages,
#                               the udev rule for USB adapters' latency, the
#                               station's systemd unit, trelmctl's bash
#                               completion and the JSON Schemas of its output
#   program      quarnloader    quarnui, the launcher, templates, menu entry,
#                               icons, AppStream metainfo, manual pages
# Every package also holds its copyright file and the changelog in
# /usr/share/doc/PACKAGE.
include(GNUInstallDirs)

# The project's address on the web; its mail address and the AppStream id
# (the address's domain reversed) follow from it.
set(QUARN_PROJECT_DOMAIN quarnloader.example.org)
set(QUARN_HOMEPAGE https://${QUARN_PROJECT_DOMAIN})
set(QUARN_MAINTAINER "Quarn File Loader maintainers <maintainers@${QUARN_PROJECT_DOMAIN}>")
string(REPLACE "." ";" QUARN_DOMAIN_PARTS ${QUARN_PROJECT_DOMAIN})
list(REVERSE QUARN_DOMAIN_PARTS)
list(REMOVE_AT QUARN_DOMAIN_PARTS -1)
list(JOIN QUARN_DOMAIN_PARTS "." QUARN_APPSTREAM_ID)
string(APPEND QUARN_APPSTREAM_ID .quarnloader)
# The screenshots are docs/screenshot-*.png, published with the documentation.
set(QUARN_SCREENSHOT_URL ${QUARN_HOMEPAGE}/docs)

# The Qt 6 runtime packages the desktop program needs: the libraries it links
# and those Qt loads as plugins at run time (the SVG icon engine is in
# libqt6svg6; the COM port list's adapter names come from libqt6serialport6).
# The one list of them; quarnloader depends on each.
set(QUARN_PROGRAM_QT_PACKAGES
  "libqt6core6 (>= 6.4)"
  "libqt6gui6 (>= 6.4)"
  "libqt6widgets6 (>= 6.4)"
  "libqt6svg6 (>= 6.4)"
  "libqt6serialport6 (>= 6.4)")

# Under another prefix the programs that link libtrelm find it relative to
# their own folder, so such a tree works without LD_LIBRARY_PATH. Under /usr
# and /usr/local (a package, or a staged install with DESTDIR) the library
# is in the loader's standard path and the programs carry no search path.
file(RELATIVE_PATH QUARN_BIN_TO_LIB ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set(QUARN_INSTALL_RPATH "$ORIGIN/${QUARN_BIN_TO_LIB}")

# quarn_install_program(TARGET COMPONENT [USES_LIBTRELM])
function(quarn_install_program target component)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
  if(NOT "USES_LIBTRELM" IN_LIST ARGN)
    return()
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${QUARN_INSTALL_RPATH}")
  set(file "${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
  install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/*$\")
      file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\")
    endif()" COMPONENT ${component})
endfunction()

quarn_install_program(trelmctl tools USES_LIBTRELM)
quarn_install_program(trelm-devsim tools)

set(QUARN_PACKAGE_VERSION
  ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH})
set(QUARN_TEMPLATE_DIR ${CMAKE_INSTALL_DATADIR}/quarnloader)

# quarn_gzip(SOURCE OUTPUT_VAR): SOURCE.gz, compressed as Debian's policy asks
# (best compression, no name or time stamp inside), made by the build.
set(QUARN_GZIPPED)
function(quarn_gzip source out_var)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${source}.gz
    COMMAND gzip -9 -n -f -k ${source}
    DEPENDS ${source}
    COMMENT "Compressing ${name}")
  set(QUARN_GZIPPED ${QUARN_GZIPPED} ${source}.gz PARENT_SCOPE)
  set(${out_var} ${source}.gz PARENT_SCOPE)
endfunction()

# Manual pages, with the version and paths filled in.
# quarn_install_man_page(NAME.1 COMPONENT)
function(quarn_install_man_page page component)
  set(page_file ${PROJECT_BINARY_DIR}/packaging/man/${page})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/man/${page}.in ${page_file} @ONLY)
  quarn_gzip(${page_file} compressed)
  set(QUARN_GZIPPED ${QUARN_GZIPPED} PARENT_SCOPE)
  install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endfunction()
quarn_install_man_page(trelmctl.1 tools)
quarn_install_man_page(trelm-devsim.1 tools)

# The udev rule that sets the latency timer of FTDI USB serial adapters to
# 1 ms as they appear (udev reads /usr/lib/udev/rules.d, merged /usr or not).
install(FILES ${PROJECT_SOURCE_DIR}/packaging/udev/60-trelm-usb-serial-latency.rules
  DESTINATION lib/udev/rules.d COMPONENT tools)

# An unattended loading station as a service (trelmctl watch sync on a
# profile in /etc/trelm), trelmctl's bash completion, and the JSON Schemas of
# its --json output and --record lines for the systems that import them.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/systemd/trelm-station@.service
  DESTINATION lib/systemd/system COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/bash-completion/trelmctl
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT tools)
install(FILES
  ${PROJECT_SOURCE_DIR}/tools/trelmctl/schema/trelmctl-output.schema.json
  ${PROJECT_SOURCE_DIR}/tools/trelmctl/schema/trelmctl-record.schema.json
  DESTINATION ${CMAKE_INSTALL_DATADIR}/trelm COMPONENT tools)

# The copyright file (machine-readable, DEP-5) and the changelog of each
# package, as Debian's policy asks for every package.
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in
  ${PROJECT_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog
  ${PROJECT_BINARY_DIR}/packaging/changelog COPYONLY)
quarn_gzip(${PROJECT_BINARY_DIR}/packaging/changelog QUARN_CHANGELOG_GZ)
# quarn_install_package_docs(COMPONENT PACKAGE): those two files, and the
# package's lintian overrides, where packaging/lintian has any.
function(quarn_install_package_docs component package)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${QUARN_CHANGELOG_GZ}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/lintian/${package})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian/${package}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT ${component})
  endif()
endfunction()
quarn_install_package_docs(library libtrelm1)
quarn_install_package_docs(development libtrelm-dev)
quarn_install_package_docs(tools trelm-tools)

if(TARGET quarnui)
  quarn_install_program(quarnui program USES_LIBTRELM)
  # The device helper: one process per station port (see WorkerCalls), in
  # the program's own folder under libexec, where quarnui looks for it.
  set(QUARN_LINK_DIR ${CMAKE_INSTALL_LIBEXECDIR}/quarnloader)
  install(TARGETS quarnui-link RUNTIME DESTINATION ${QUARN_LINK_DIR} COMPONENT program)
  file(RELATIVE_PATH QUARN_LINK_TO_LIB ${CMAKE_INSTALL_PREFIX}/${QUARN_LINK_DIR}
    ${CMAKE_INSTALL_FULL_LIBDIR})
  set_target_properties(quarnui-link PROPERTIES INSTALL_RPATH "$ORIGIN/${QUARN_LINK_TO_LIB}")
  install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"^/usr(/local)?/*$\")
      file(RPATH_REMOVE FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${QUARN_LINK_DIR}/quarnui-link\")
    endif()" COMPONENT program)

  # What a user's start-up folder starts with; the launcher copies it there.
  file(GLOB QUARN_TEMPLATE_TEXTS CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/resources/LANG_*.txt ${PROJECT_SOURCE_DIR}/resources/ERR_*.txt)
  install(FILES
    ${PROJECT_SOURCE_DIR}/resources/quarnloader.ini
    ${QUARN_TEMPLATE_TEXTS}
    ${PROJECT_SOURCE_DIR}/resources/splash.bmp
    ${PROJECT_SOURCE_DIR}/resources/OemLogo.bmp
    DESTINATION ${QUARN_TEMPLATE_DIR} COMPONENT program)

  file(RELATIVE_PATH QUARN_BIN_TO_TEMPLATES
    ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/quarnloader)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/quarnloader.in
    ${PROJECT_BINARY_DIR}/packaging/quarnloader @ONLY)
  install(PROGRAMS ${PROJECT_BINARY_DIR}/packaging/quarnloader
    DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarnloader.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
  quarn_install_man_page(quarnui.1 program)
  quarn_install_man_page(quarnloader.1 program)
  quarn_install_package_docs(program quarnloader)

  # What software centres show: AppStream metainfo, named by its id.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/quarnloader.metainfo.xml.in
    ${PROJECT_BINARY_DIR}/packaging/${QUARN_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${QUARN_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)

  # The icon: the SVG as the scalable one, and PNGs of the icon theme's
  # sizes drawn from it by the build with Qt's SVG renderer.
  set(QUARN_ICON_SOURCE ${PROJECT_SOURCE_DIR}/resources/icons/app.svg)
  install(FILES ${QUARN_ICON_SOURCE}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME quarnloader.svg COMPONENT program)
  find_package(Qt6 REQUIRED COMPONENTS Gui Svg)
  add_executable(quarn_render_icon ${PROJECT_SOURCE_DIR}/packaging/RenderIcon.cpp)
  target_link_libraries(quarn_render_icon PRIVATE Qt6::Gui Qt6::Svg)
  quarn_strict(quarn_render_icon)
  set(QUARN_ICON_SIZES 16 24 32 48 64 128 256)
  set(icon_arguments)
  set(icon_files)
  foreach(size IN LISTS QUARN_ICON_SIZES)
    set(png ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}/apps/quarnloader.png)
    file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging/icons/${size}x${size}/apps)
    list(APPEND icon_arguments ${size} ${png})
    list(APPEND icon_files ${png})
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND quarn_render_icon ${QUARN_ICON_SOURCE} ${icon_arguments}
    DEPENDS quarn_render_icon ${QUARN_ICON_SOURCE}
    COMMENT "Drawing the program's icon at ${QUARN_ICON_SIZES} pixels")
  add_custom_target(quarn_icons ALL DEPENDS ${icon_files})
  install(DIRECTORY ${PROJECT_BINARY_DIR}/packaging/icons/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT program)
endif()
add_custom_target(quarn_gzipped_files ALL DEPENDS ${QUARN_GZIPPED})

# ---- Debian packages: `cpack` in the build folder --------------------------

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnloader)
set(CPACK_PACKAGE_VENDOR "Quarn")
set(CPACK_PACKAGE_CONTACT "${QUARN_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUARN_HOMEPAGE})
set(CPACK_PACKAGE_VERSION ${QUARN_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library development tools)
if(TARGET quarnui)
  list(APPEND CPACK_COMPONENTS_ALL program)
endif()
# name_version_architecture.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies on libc, libstdc++ and the Qt libraries are worked out by
# dpkg-shlibdeps from the binaries. libtrelm1 is not installed while its own
# packages are made, so the packages that use it name it themselves, and
# dpkg-shlibdeps looks for it in the build tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/trelm)
# Debug information stays in the build tree, not in the packages.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libtrelm1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
# A shlibs file: packages built against libtrelm.so.1 depend on
# libtrelm1 (>= this version).
# (Only libtrelm1 holds a shared library, so only it gets one.)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# And a symbols file, with which dpkg-shlibdeps gives a package built against
# the library the lowest version that has every function it uses. It lists
# every exported function with the version that first had it; the package
# test fails when it and the library's exports differ.
configure_file(${PROJECT_SOURCE_DIR}/packaging/libtrelm1.symbols
  ${PROJECT_BINARY_DIR}/packaging/libtrelm1/symbols COPYONLY)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/packaging/libtrelm1/symbols)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "serial file access library for embedded devices
libtrelm speaks the framed request/reply protocol with which an embedded
device offers its NV file store on a serial line. Through a small C API it
opens a COM port or finds the port a device answers on, reads the device
information and file statistics, lists, queries and deletes the device's
files, and copies files to and from the device with progress and cancel.

This package contains the shared library.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtrelm-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libtrelm1 (= ${QUARN_PACKAGE_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "serial file access library for embedded devices - development files
libtrelm speaks the framed request/reply protocol with which an embedded
device offers its NV file store on a serial line.

This package contains what programs built against the library need: the
header trelm.h, the libtrelm.so link, the pkg-config file trelm.pc and the
CMake package (find_package(trelm), target trelm::trelm).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME trelm-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libtrelm1 (>= ${QUARN_PACKAGE_VERSION})")
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
  "command line tool and device emulator for libtrelm
trelmctl moves files between this computer and the NV file store of an
embedded device on a serial line: it lists, queries, copies and deletes the
device's files, for terminals and scripts (JSON output, exit status per
result).

trelm-devsim emulates such a device on a pseudo-terminal and offers it as a
COM port, with scripted faults, so that everything can be tried and tested
without hardware.")

if(TARGET quarnui)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quarnloader)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION comm)
  list(JOIN QUARN_PROGRAM_QT_PACKAGES ", " QUARN_PROGRAM_QT_DEPENDS)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
    "libtrelm1 (>= ${QUARN_PACKAGE_VERSION}), ${QUARN_PROGRAM_QT_DEPENDS}")
  # Qt's Wayland plugin, so that the program runs natively on a Wayland
  # desktop; without it Qt falls back to Xwayland.
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "qt6-wayland")
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
    "desktop program that loads files into embedded devices
The Quarn File Loader shows the files of an embedded device connected on a
serial port beside the files of a local folder, and copies the selected
files between them with progress and cancel. Files can be deleted on either
side; an options sheet sets the COM port, the language and the folder, and
a service mode shows hidden files and per-file marks.

The menu entry starts it through the launcher quarnloader, which keeps the
user's settings in ~/.local/share/quarnloader.")
endif()

# What CPack cannot write itself is finished in the built packages.
set(CPACK_DEBIAN_EXTRA_FIELDS
  "libtrelm1=Multi-Arch: same"
  "libtrelm-dev=Multi-Arch: same"
  "trelm-tools=Multi-Arch: foreign")
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/DebianStrip.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/DebianControl.cmake)
include(CPack)
