# A cross build (Windows programs made on Linux) runs the build-time tools
# of a native build of the same sources: kdpack packs and checks the payload,
# kdconfigcheck checks the install configuration, lrelease compiles the
# translation. KD_HOST_BUILD_DIR names that native build; scripts/build-windows.sh
# makes it first.
set(KD_HOST_BUILD_DIR "" CACHE PATH "Native build of this project whose kdpack and kdconfigcheck a cross build runs")
if(NOT KD_HOST_BUILD_DIR)
    message(FATAL_ERROR "A cross build needs KD_HOST_BUILD_DIR: a native build holding kdpack and kdconfigcheck (scripts/build-windows.sh makes one)")
endif()
foreach(tool IN ITEMS packer/kdpack configcheck/kdconfigcheck)
    get_filename_component(name "${tool}" NAME)
    set(location "${KD_HOST_BUILD_DIR}/tools/${tool}")
    if(NOT EXISTS "${location}")
        message(FATAL_ERROR "${location} is missing: build the targets kdpack and kdconfigcheck of ${KD_HOST_BUILD_DIR} first")
    endif()
    add_executable(${name} IMPORTED GLOBAL)
    set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${location}")
endforeach()

# The host's Qt tools of the same version (Debian's qttools5-dev-tools); the
# cross-built Qt has only moc, rcc and uic.
set(KD_HOST_QT_CMAKE_DIR "/usr/lib/${CMAKE_HOST_SYSTEM_PROCESSOR}-linux-gnu/cmake" CACHE PATH
    "Where the host's Qt CMake packages are")
find_package(Qt5LinguistTools 5.15 REQUIRED PATHS "${KD_HOST_QT_CMAKE_DIR}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
