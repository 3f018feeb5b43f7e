# Warnings for product code (every target that calls kd_strict); tests keep
# the compiler's defaults. CI sets KD_WERROR (scripts/test.sh with CI=true), so
# a warning there fails the build.
option(KD_WERROR "Treat warnings in product code as errors" OFF)

function(kd_strict target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
        -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Werror=return-type)
    if(KD_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE QT_NO_CAST_FROM_ASCII
        QT_NO_CAST_TO_ASCII QT_NO_CAST_FROM_BYTEARRAY QT_NO_URL_CAST_FROM_STRING)
endfunction()
