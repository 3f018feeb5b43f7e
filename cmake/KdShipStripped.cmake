# Programs that are copied into every made installer (the stub, the
# uninstaller) ship without their debug information: it moves into
# <program>.debug beside them, which gdb finds through the debug link, so
# the build tree stays debuggable. The Windows toolchain links release
# programs with -s instead.
function(kd_ship_stripped target)
    if(WIN32 OR NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
        return()
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE_NAME:${target}> $<TARGET_FILE_NAME:${target}>.debug
        COMMAND ${CMAKE_STRIP} --strip-all $<TARGET_FILE_NAME:${target}>
        COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug $<TARGET_FILE_NAME:${target}>
        WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
        COMMENT "Moving ${target}'s debug information into ${target}.debug"
        VERBATIM)
endfunction()
