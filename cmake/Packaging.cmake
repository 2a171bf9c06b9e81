# What gets installed, and the Debian package made from it.
#
# Under the install prefix the products are laid out where Linux hosts and
# shells look for them:
#
#   <prefix>/lib/vst3/Tarn Limiter 2.vst3/Contents/x86_64-linux/Tarn Limiter 2.so
#   <prefix>/lib/lv2/Tarn Limiter 2.lv2/{Tarn Limiter 2.so,*.ttl}
#   <prefix>/bin/tarn-render
#
# Three users of these rules: `cmake --install build` (prefix /usr/local),
# scripts/install.sh (installs into a staging prefix, then moves the three
# into the user's or the system's folders; it knows this layout), and the
# Debian package (`cpack -G DEB` in the build folder, or scripts/package.sh:
# prefix /usr, dependencies from dpkg-shlibdeps).
#
# The plug-in folders are lib/vst3 and lib/lv2 whatever the distribution's
# library folder (lib/x86_64-linux-gnu on Debian): hosts look there only.

set(TARN_INSTALL_VST3_DIR lib/vst3)
set(TARN_INSTALL_LV2_DIR lib/lv2)
set(TARN_INSTALL_BIN_DIR bin)

# Plug-in binaries are loaded, never run: not executable (Debian policy for
# shared objects).
set(_tarn_module_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

if(TARGET TarnLimiter2_VST3 AND TARGET TarnLimiter2_LV2)
    get_target_property(_tarn_product_name TarnLimiter2 JUCE_PRODUCT_NAME)

    # A VST3 bundle on Linux is a folder with the module in
    # Contents/<architecture>-linux.
    install(TARGETS TarnLimiter2_VST3
        LIBRARY DESTINATION "${TARN_INSTALL_VST3_DIR}/${_tarn_product_name}.vst3/Contents/${JUCE_TARGET_ARCHITECTURE}-linux"
        PERMISSIONS ${_tarn_module_permissions})

    # An LV2 bundle is the module and the Turtle files describing it, which
    # the build writes next to the module after linking it.
    install(TARGETS TarnLimiter2_LV2
        LIBRARY DESTINATION "${TARN_INSTALL_LV2_DIR}/${_tarn_product_name}.lv2"
        PERMISSIONS ${_tarn_module_permissions})
    install(DIRECTORY "$<TARGET_FILE_DIR:TarnLimiter2_LV2>/"
        DESTINATION "${TARN_INSTALL_LV2_DIR}/${_tarn_product_name}.lv2"
        FILES_MATCHING PATTERN "*.ttl")
endif()

if(TARGET tarn-render)
    install(TARGETS tarn-render RUNTIME DESTINATION "${TARN_INSTALL_BIN_DIR}")
endif()

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarn-limiter-2)
set(CPACK_PACKAGE_VENDOR "Tarn Audio")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "true-peak brick-wall limiter (VST3 and LV2 plug-in)")
set(CPACK_PACKAGE_DESCRIPTION
"Tarn Limiter 2 limits on an oversampled signal with about 9 ms of lookahead,
so that no true peak passes the threshold, and records what it did every
20 ms of host time, so that replaying a passage re-meters it.

This package holds the VST3 and LV2 plug-ins and tarn-render, which runs the
plug-in over audio files like a host's offline export.")
set(CPACK_PACKAGE_CONTACT "Tarn Audio <support@tarn-audio.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tarn-audio.example")
# Depends: from the shared libraries the binaries link (dpkg-shlibdeps),
# and the X11 libraries the framework opens at run time to show the editor,
# which dpkg-shlibdeps cannot see: Xlib and Xext it needs, the others it uses
# when present (cursors, several screens, scaling).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1")
# No source package: the repository is the source.
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
