# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-builds Tesilka for Windows against the Qt that scripts/build-qt-windows.sh builds, and
# runs the cross-built programs (tests, test discovery) under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

if(NOT TESILKA_QT_WINDOWS)
    if(DEFINED ENV{TESILKA_QT_WINDOWS})
        set(TESILKA_QT_WINDOWS $ENV{TESILKA_QT_WINDOWS})
    else()
        set(TESILKA_QT_WINDOWS /var/cache/tesilka/qt6-mingw-6.8.2)
    endif()
endif()
set(TESILKA_QT_WINDOWS ${TESILKA_QT_WINDOWS} CACHE PATH "Qt built for Windows")
list(APPEND CMAKE_FIND_ROOT_PATH ${TESILKA_QT_WINDOWS})
list(APPEND CMAKE_PREFIX_PATH ${TESILKA_QT_WINDOWS})

# Qt's tools (moc, uic) are the build machine's.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh
    ${TESILKA_QT_WINDOWS}/bin)
