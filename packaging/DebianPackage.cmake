# The Debian package, made by `cpack -G DEB` in the build folder.
# Its dependencies are what the installed program needs at run time and nothing
# from the build: dpkg-shlibdeps derives the shared libraries' packages from the
# binary itself (Qt 6 widgets and D-Bus, libpulse, PortAudio, libsndfile, the
# C++ runtime), and the dialog font and Qt's Japanese texts are named here
# because no library links them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nivora)
set(CPACK_PACKAGE_VENDOR "Nivora")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${NIVORA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "timer recorder for the audio input")
set(CPACK_PACKAGE_DESCRIPTION
"Nivora records the desktop's default audio input between a start and an end
time of day that the user sets in one small Japanese dialog, and saves the take
as a WAV file named after the date and time into a chosen folder. Sampling
rate, 8 or 16 bits and stereo or mono are chosen in the dialog.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NIVORA_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setcap gives the wake helper its capability when the package is configured.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, qt6-translations-l10n, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/postinst)
# Capture is a native client of the sound server (libpulse). Where no server
# answers, PortAudio opens ALSA's default device; these route it to a server
# that starts later, so the input chosen in the sound settings is recorded.
# Qt's Wayland plugin puts the window on a Wayland desktop directly; without
# it the window goes through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-alsa | libasound2-plugins, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

include(CPack)
